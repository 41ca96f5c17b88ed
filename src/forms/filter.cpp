/*
 * Turns the texts typed in a filter row into conditions and tests rows against them, in two modes.
 * In table mode build_table_filter returns an expression and its variables, which must be set in
 * the workspace before the expression is evaluated; GRDFILTRU then leads through column_passes and
 * comparison_text to like. In SQL mode build_sql_terms returns terms, and sql_terms_match tests
 * the current row with sql_text and sql_like. Both modes share one wildcard matcher and rely on
 * the typed text and the field's text being normalised alike.
 */
#include "forms/filter.h"

#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "base/round.h"
#include "base/text.h"
#include "forms/errlog.h"
#include "tables/dbf/table.h"
#include "tables/expr/expr.h"

namespace forms {

using tables::Kind;
using tables::Value;

// Code 6 and codes out of range also lead to 1, so stepping never arrives at the clearing entry.
int next_operator(int code) { return code >= 1 && code < 5 ? code + 1 : 1; }

std::string_view operator_caption(int code) {
    return code >= 1 && code <= 6 ? den_filtre[static_cast<size_t>(code - 1)] : den_filtre[0];
}

// Separators alone do not count: a date text of just blanks and slashes filters nothing.
bool takes_part(std::string_view typed) { return typed.find_first_not_of(" /") != std::string_view::npos; }

std::string lower_text(std::string_view bytes, base::CodePage cp) {
    // Bytes of multibyte UTF-8 characters are all above the ASCII range, so changing A to Z alone
    // cannot damage them.
    if (cp != base::CodePage::utf8) return base::lower_1250(bytes);
    std::string r(bytes);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

namespace {
// A wildcard match: `any` stands for any run of characters, `one` for one character.
bool wildcard_match(std::string_view p, std::string_view t, char any, char one) {
    // `star` is the last run wildcard met and `mark` the text position where its run ends. On a
    // mismatch the run grows by one and matching resumes after the wildcard: "*ab" against "aab"
    // fails at the second a, then succeeds with the run covering the first. Earlier wildcards need
    // no retry.
    size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
    while (ti < t.size()) {
        // The test against `any` keeps a literal "*" in the text from using up the pattern's
        // wildcard as an ordinary character.
        if (pi < p.size() && (p[pi] == one || (p[pi] != any && p[pi] == t[ti]))) {
            ++pi;
            ++ti;
        } else if (pi < p.size() && p[pi] == any) {
            star = pi++;
            mark = ti;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == any) ++pi;
    // Wildcards left over match an empty run; any other leftover means the text ended too soon.
    return pi == p.size();
}
}  // namespace

bool like(std::string_view p, std::string_view t) { return wildcard_match(p, t, '*', '?'); }

namespace {

std::string whole_number(double v) {
    double r = base::round_to(v, 0);
    // Negative zero compares equal to 0 and is replaced by plain zero, so -0.4 compares as "0".
    if (r == 0) r = 0;  // no "-0"
    return fmt::format("{:.0f}", r);
}
}  // namespace

bool filterable_type(char type) {
    switch (type) {
        case 'C': case 'M': case 'I': case 'N': case 'D': case 'T': case 'L': return true;
        default: return false;
    }
}

std::optional<std::string> comparison_text(const Value& v, char type, base::CodePage cp) {
    if (v.is_null()) return std::nullopt;
    switch (type) {
        case 'C':
        case 'M': return lower_text(base::trim(v.as_text()), cp);
        case 'I':
        case 'N': return whole_number(v.as_number());
        case 'D': return base::to_dmy(v.as_date(), true, '/');
        case 'T': {
            auto dt = v.as_datetime();
            // An empty value keeps the width and colons of a filled one, with blanks for the
            // digits.
            if (dt.empty()) return base::to_dmy(base::Date{}, true, '/') + "   :  :  ";
            return datetime_text(dt);
        }
        case 'L': return std::string(v.as_bool() ? "1" : "0");
        default: return std::nullopt;
    }
}

bool column_passes(const Value& v, char type, int op, std::string_view typed, base::CodePage cp) {
    auto text = comparison_text(v, type, cp);
    // With these two operators "nil" asks whether the field is empty or filled, and a null counts
    // as empty. Under the other operators it is ordinary text.
    if (typed == "nil" && (op == op_equals || op == op_not_contains)) {
        bool empty = !text || text->empty();
        return op == op_equals ? empty : !empty;
    }
    // Past the "nil" test a null fails every operator, "not contains" included.
    if (!text) return false;
    std::string t(typed);
    switch (op) {
        // In the pattern operators a typed "*" or "?" acts as a wildcard; op_equals compares it
        // literally.
        case op_starts: return like(t + "*", *text);
        case op_ends: return like("*" + t, *text);
        case op_equals: return *text == typed;
        case op_contains: return like("*" + t + "*", *text);
        case op_not_contains: return !like("*" + t + "*", *text);
        default: return true;
    }
}

void register_filter_function() {
    static std::once_flag once;
    // Each build calls this function, but the registration happens once, even with several
    // threads.
    std::call_once(once, [] {
        tables::register_function(
            "GRDFILTRU", 5, 5, [](tables::EvalContext&, std::span<const Value> a) -> tables::Result<Value> {
                std::string_view type = a[1].as_text();
                auto cp = static_cast<base::CodePage>(static_cast<int>(a[4].as_number()));
                return Value(column_passes(a[0], type.empty() ? 'C' : type[0], static_cast<int>(a[2].as_number()),
                                           a[3].as_text(), cp));
            });
    });
}

table_filter build_table_filter(const std::vector<filter_column>& cols, int instance, base::CodePage cp) {
    // The function must be known to the engine before the returned condition is evaluated.
    register_filter_function();
    table_filter out;
    for (size_t i = 0; i < cols.size(); ++i) {
        const auto& c = cols[i];
        if (!takes_part(c.typed)) continue;
        if (!filterable_type(c.type)) {
            out.unsupported = c.type;
            break;
        }
        // The same code page, trimming and lower case as comparison_text gives text fields, so
        // both sides compare byte by byte.
        std::string typed = lower_text(base::trim(base::from_utf8(c.typed, cp)), cp);
        // The number is the column's position, gaps included. The underscore separates the parts:
        // instance 1, column 12 gives _grdfiltru1_12, and instance 11, column 2 gives
        // _grdfiltru11_2.
        std::string var = fmt::format("_grdfiltru{}_{}", instance, i + 1);
        if (!out.condition.empty()) out.condition += " AND ";
        out.condition += fmt::format("GRDFILTRU({}, '{}', {}, {}, {})", c.field, c.type, c.op, var,
                                     static_cast<int>(cp));
        out.variables.emplace_back(var, Value(std::move(typed)));
    }
    return out;
}

std::string combine_filters(std::string_view row, std::string_view form) {
    if (row.empty()) return std::string(form);
    if (form.empty()) return std::string(row);
    // The parentheses keep an OR in the form's filter from escaping the AND. The row's condition,
    // as built here, joins its calls with AND alone and needs none.
    return std::string(row) + " AND (" + std::string(form) + ")";
}

std::vector<sql_term> build_sql_terms(const std::vector<filter_column>& cols) {
    std::vector<sql_term> out;
    for (const auto& c : cols) {
        if (!takes_part(c.typed)) continue;
        std::string typed(base::trim(c.typed));
        for (char& ch : typed)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        // sql_text drops the slashes too: "05/03" under op_starts becomes "0503%", which finds 5
        // March of any year.
        if (c.type == 'D' || c.type == 'T') std::erase(typed, '/');
        sql_term t{c.field, c.type, sql_term::compare::like, {}};
        switch (c.op) {
            case op_ends: t.value = "%" + typed; break;
            case op_equals: t.how = sql_term::compare::equal; t.value = typed; break;
            case op_contains: t.value = "%" + typed + "%"; break;
            case op_not_contains: t.how = sql_term::compare::not_like; t.value = "%" + typed + "%"; break;
            default: t.value = typed + "%"; break;
        }
        out.push_back(std::move(t));
    }
    return out;
}

bool sql_like(std::string_view p, std::string_view t) { return wildcard_match(p, t, '%', '_'); }

namespace {
// The text a field compares as in the SQL mode: texts trimmed, dates as ddmmyyyy, numbers with
// their decimals, logicals 1 or 0; UTF-8 and lower case. nullopt for a null.
std::optional<std::string> sql_text(const Value& v, const tables::FieldDef& f, base::CodePage cp) {
    if (v.is_null()) return std::nullopt;
    switch (f.type) {
        case 'D':
        case 'T': {
            // An empty date gives an empty text, not a null, so it can still pass a "not contains"
            // term.
            std::string d = v.as_date().empty() ? std::string() : base::to_dmy(v.as_date());
            std::erase(d, '/');
            return d;
        }
        case 'L': return std::string(v.as_bool() ? "1" : "0");
        case 'I': return fmt::format("{:.0f}", v.as_number());
        case 'N':
        case 'F':
        case 'B':
        // Numbers keep the field's decimals, unlike table mode: 12.5 in a field with two compares
        // as "12.50".
        case 'Y': return fmt::format("{:.{}f}", v.as_number(), f.type == 'Y' ? 4 : f.decimals);
        default: return lower_text(base::to_utf8(base::trim(v.as_text()), cp), base::CodePage::utf8);
    }
}
}  // namespace

bool sql_terms_match(const std::vector<sql_term>& terms, tables::Table& t) {
    for (const auto& term : terms) {
        int i = t.field_index(term.field);
        if (i < 0) return false;
        auto v = t.get(i);
        if (!v) return false;
        auto text = sql_text(*v, t.structure()[static_cast<size_t>(i)], t.codepage());
        // A null fails before the inversion below, as in SQL, where NOT LIKE on a null is not
        // true.
        if (!text) return false;
        bool pass = term.how == sql_term::compare::equal ? *text == term.value : sql_like(term.value, *text);
        if (term.how == sql_term::compare::not_like) pass = !pass;
        if (!pass) return false;
    }
    // With no terms each row passes.
    return true;
}

}  // namespace forms
