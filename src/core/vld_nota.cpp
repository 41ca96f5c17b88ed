/*
 * Checks the debit and the credit side of one accounting entry against the chart of accounts and
 * records the findings in the entry itself. For each side the account is reduced to its bare
 * characters, looked up by a scan of the chart, and the flags of the row found are compared with
 * what the entry has filled in. The findings of both sides gather in one text, written at the end
 * together with the error flag. The returned status tells of missing tables or fields, not of a
 * faulty entry. The scan moves the chart's record position.
 */
#include "core/vld_nota.h"

#include <string>

#include "base/text.h"
#include "tables/errors.h"
#include "tables/workspace.h"

namespace core {

namespace {

using tables::Table;
using tables::Value;

// Decides what counts as not filled in: null, false, zero, blank text or an empty date. It serves
// the chart's flags as well as the entry's fields, so neither depends on one field type.
bool empty_value(const Value& v) {
    if (v.is_null()) return true;
    switch (v.kind()) {
        case tables::Kind::Logical: return !v.as_bool();
        case tables::Kind::Number: return v.as_number() == 0;
        case tables::Kind::Text: return base::trim(v.as_text()).empty();
        case tables::Kind::Date: return v.as_date().empty();
        case tables::Kind::DateTime: return v.as_datetime().empty();
        default: return v.as_text().empty();
    }
}

// Drops dots and blanks wherever they stand: "401.01 " becomes "40101". The chart's `kont` is only
// trimmed before the comparison, so it has to be stored without dots to match.
std::string account_of(const Value& v) {
    std::string out;
    for (char c : v.as_text())
        if (c != '.' && c != ' ') out += c;
    return out;
}

// The defaults describe an account that is not in the chart: no flag is set.
struct ChartRow {
    bool found = false;
    bool editabil = false, vn = false, ch = false;
};

// Scans from the top and takes the first row whose account matches. An unknown account is a normal
// result with `found` false; an error means that a field is missing or the table could not be
// moved.
base::Result<ChartRow> find_account(Table& planc, const std::string& account) {
    ChartRow row;
    int kont = planc.field_index("kont");
    if (kont < 0) return base::Error{tables::err::field_not_found, "planc: field kont not found"};
    if (auto st = planc.go_top(); !st) return st.error();
    while (!planc.eof()) {
        auto k = planc.get(kont);
        if (k && std::string(base::trim(k->as_text())) == account) {
            row.found = true;
            auto e = planc.get("editabil");
            auto vn = planc.get("vn");
            auto ch = planc.get("ch");
            if (!e || !vn || !ch) return base::Error{tables::err::field_not_found, "planc: editabil, vn or ch missing"};
            row.editabil = !empty_value(*e);
            row.vn = !empty_value(*vn);
            row.ch = !empty_value(*ch);
            return row;
        }
        if (auto st = planc.skip(1); !st) return st.error();
    }
    return row;  // at end of file the chart's fields read empty
}

}  // namespace

base::Status vld_nota(tables::Workspace& ws) {
    Table* entry = ws.current();
    if (!entry) return base::Error{tables::err::no_table, "vld_nota: no table in the current area"};
    Table* planc = ws.table("planc");
    if (!planc) return base::Error{tables::err::alias_not_found, "vld_nota: the chart planc is not open"};
    int area = ws.current_area();

    // Clears the outcome of an earlier check. If a later step returns an error, the row keeps
    // e_err false and an empty text, so the caller has to test the status first.
    if (auto st = entry->replace("e_err", Value(false)); !st) return st;
    if (auto st = entry->replace("txt_err", Value(std::string())); !st) return st;

    std::string text;
    struct Side {
        const char* account;
        const char* venit;
        const char* chelt;
        const char* tag;
    } sides[] = {{"sint_db", "vn_db", "ch_db", "DB"}, {"sint_cr", "vn_cr", "ch_cr", "CR"}};
    for (const Side& s : sides) {
        auto account = entry->get(s.account);
        auto venit = entry->get(s.venit);
        auto chelt = entry->get(s.chelt);
        if (!account) return account.error();
        if (!venit) return venit.error();
        if (!chelt) return chelt.error();
        bool has_venit = !empty_value(*venit);
        bool has_chelt = !empty_value(*chelt);
        auto row = find_account(*planc, account_of(*account));
        if (!row) return row.error();
        std::string tag = s.tag;
        // An unknown account also fails the next test, because its `editabil` is false: an unknown
        // debit account gives "cont DB inexistent ,cont DB nu trebuie folosit".
        if (!row->found) text += (text.empty() ? "" : " ,") + std::string("cont ") + tag + " inexistent";
        if (!row->editabil) text += " ,cont " + tag + " nu trebuie folosit";
        // Checked in both directions: a flag in the chart demands the field, and a missing flag
        // forbids it. The same holds for `ch` below.
        if (row->vn && !has_venit) text += " ,e necesar Venit/" + tag;
        if (!row->vn && has_venit) text += " ,NU e necesar Venit/" + tag;
        if (row->ch && !has_chelt) text += " ,e necesar Cheltuiala/" + tag;
        if (!row->ch && has_chelt) text += " ,NU e necesar Cheltuiala/" + tag;
    }

    ws.select(area);
    if (auto st = entry->replace("txt_err", Value(text)); !st) return st;
    return entry->replace("e_err", Value(!text.empty()));
}

}  // namespace core
