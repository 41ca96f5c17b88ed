/*
 * Keeps a form's typed values in declaration order and turns the settings among them into one text
 * and back. locale_text formats each value by its kind. locale_apply cuts the text at unescaped
 * bars, read_value infers a value from its spelling alone, and set() stores it if its kind fits
 * the declared type. A piece that fails leaves its property as it was and adds a report, so the
 * pieces after it are still read. Writer and reader share one format and have to change together.
 */
#include "forms/properties.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "base/date.h"
#include "base/round.h"
#include "base/text.h"
#include "tables/errors.h"

namespace forms {

using tables::Kind;
using tables::Value;

namespace {

// Integer and number share one kind; what sets them apart is the rounding in set() and the
// decimals in locale_text.
Kind kind_of(prop_type t) {
    switch (t) {
        case prop_type::text: return Kind::Text;
        case prop_type::integer:
        case prop_type::number: return Kind::Number;
        case prop_type::logical: return Kind::Logical;
        case prop_type::date: return Kind::Date;
        case prop_type::datetime: return Kind::DateTime;
    }
    return Kind::Null;
}

std::string number_text(double d, int decimals) {
    double r = base::round_to(d, decimals);
    std::string s = fmt::format("{:.{}f}", r, decimals);
    // Drops the sign of a value that rounded to zero: -0.00001 with 4 decimals prints as "-0.0000"
    // and becomes "0.0000", while "-0.5000" contains a 5 and keeps its minus.
    if (s == "-0" || s.rfind("-0.", 0) == 0) {
        bool zero = s.find_first_not_of("-0.") == std::string::npos;
        if (zero) s.erase(0, 1);
    }
    return s;
}

std::string time_text(int ms) {
    // Milliseconds below a full second are cut off: 3723999 gives 3723 seconds, hence "01:02:03".
    int s = ms / 1000;
    return fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

std::string escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '|' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as a plain character.
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        out += s[i];
    }
    return out;
}

// Splits at each "|" that no "\" escapes; the escapes stay in the pieces.
std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            // Steps over the escaped character, so in a\|b the bar does not end the piece.
            ++i;
            continue;
        }
        if (text[i] == '|') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last piece counts even without a closing bar.
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

bool parse_number(std::string_view s, double& out) {
    if (s.empty()) return false;
    const char* b = s.data();
    // std::from_chars does not accept a leading plus, so it is skipped by hand.
    if (*b == '+') ++b;
    auto [p, ec] = std::from_chars(b, s.data() + s.size(), out);
    // The whole text has to be consumed, so "12abc" is no number; isfinite turns away "inf" and
    // "nan", which from_chars would accept.
    return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

bool parse_date(std::string_view s, base::Date& out) {
    // dd/mm/yyyy exactly, as written.
    if (s.size() != 10 || s[2] != '/' || s[5] != '/') return false;
    for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 8u, 9u})
        if (s[i] < '0' || s[i] > '9') return false;
    int d = (s[0] - '0') * 10 + (s[1] - '0'), m = (s[3] - '0') * 10 + (s[4] - '0');
    // The digit check above guarantees that std::stoi cannot throw here.
    int y = std::stoi(std::string(s.substr(6)));
    if (!base::valid_ymd(y, m, d)) return false;
    out = base::make_date(y, m, d);
    return true;
}

bool parse_time(std::string_view s, int& ms) {
    if (s.size() != 8 || s[2] != ':' || s[5] != ':') return false;
    for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
        if (s[i] < '0' || s[i] > '9') return false;
    int h = (s[0] - '0') * 10 + (s[1] - '0'), mi = (s[3] - '0') * 10 + (s[4] - '0'), se = (s[6] - '0') * 10 + (s[7] - '0');
    if (h > 23 || mi > 59 || se > 59) return false;
    ms = ((h * 60 + mi) * 60 + se) * 1000;
    return true;
}

// The value a stored value text gives, by its own form; an empty text means it has none.
std::string read_value(std::string_view t, Value& v) {
    // The length test keeps a single apostrophe from serving as both the opening and the closing
    // one.
    if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'') {
        v = Value(unescape(t.substr(1, t.size() - 2)));
        return {};
    }
    std::string low = base::ascii_lower(t);
    if (low == ".t." || low == ".f.") {
        v = Value(low == ".t.");
        return {};
    }
    double d;
    if (parse_number(t, d)) {
        v = Value(d);
        return {};
    }
    base::Date date;
    if (parse_date(t, date)) {
        v = Value(date);
        return {};
    }
    int ms;
    // 19 is 10 characters of date, one space and 8 of time.
    if (t.size() == 19 && t[10] == ' ' && parse_date(t.substr(0, 10), date) && parse_time(t.substr(11), ms)) {
        v = Value(base::DateTime{date.jdn, ms});
        return {};
    }
    // An empty text is what locale_text writes for a null, so a stored null is reported as missing
    // and the property keeps its current value.
    return t.empty() ? "valoare lipsa" : "valoare necunoscuta";
}

}  // namespace

void form_properties::declare(std::string name, prop_type type, Value value) {
    if (property* p = find(name)) {
        p->type = type;
        p->value = std::move(value);
        return;
    }
    // Appending can move the vector's elements, so pointers obtained from find() must not be kept
    // across a declare().
    props_.push_back({std::move(name), type, std::move(value)});
}

const property* form_properties::find(std::string_view name) const {
    for (const auto& p : props_)
        if (base::iequal(p.name, name)) return &p;
    return nullptr;
}

property* form_properties::find(std::string_view name) {
    return const_cast<property*>(static_cast<const form_properties*>(this)->find(name));
}

Value form_properties::get(std::string_view name) const {
    const property* p = find(name);
    return p ? p->value : Value();
}

base::Status form_properties::set(std::string_view name, const Value& v) {
    property* p = find(name);
    if (!p) return base::make_error(tables::err::field_not_found, "Property " + std::string(name) + " is not found.");
    Kind want = kind_of(p->type);
    if (v.is_null()) {
        // A null takes on the declared kind, so the property stays typed even without a value.
        p->value = Value::null_of(want);
        return {};
    }
    // These three conversions are the ones allowed; any other difference in kind is an error and
    // leaves the old value in place.
    Value nv = want == Kind::Date && v.kind() == Kind::DateTime   ? Value(v.as_date())
               : want == Kind::DateTime && v.kind() == Kind::Date ? Value(v.as_datetime())
               : want == Kind::Text && v.kind() == Kind::Blob     ? Value(v.as_text())
                                                                  : v;
    if (nv.kind() != want)
        return base::make_error(tables::err::data_type_mismatch, "Data type mismatch for property " + p->name + ".");
    // std::round takes halves away from zero: 2.5 is stored as 3 and -2.5 as -3.
    if (p->type == prop_type::integer) nv = Value(std::round(nv.as_number()));
    p->value = std::move(nv);
    return {};
}

bool is_setting(std::string_view name) { return name.size() >= 2 && base::ascii_lower(name.substr(0, 2)) == "l_"; }

std::string locale_text(const form_properties& props) {
    std::string out;
    for (const auto& p : props.all()) {
        if (!is_setting(p.name)) continue;
        const Value& v = p.value;
        std::string text;
        if (!v.is_null()) {
            switch (v.kind()) {
                case Kind::Text:
                    text += '\'';
                    text += escape(base::trim(v.as_text()));
                    text += '\'';
                    break;
                case Kind::Number:
                    text = p.type == prop_type::integer ? number_text(v.as_number(), 0) : number_text(v.as_number(), 4);
                    break;
                case Kind::Logical: text = v.as_bool() ? ".t." : ".f."; break;
                case Kind::Date: text = base::to_dmy(v.as_date()); break;
                case Kind::DateTime:
                    text = base::to_dmy(v.as_date()) + " " + time_text(v.as_datetime().ms);
                    break;
                default: break;
            }
        }
        out += base::ascii_lower(p.name) + "=" + text + "|";
    }
    return out;
}

std::vector<std::string> locale_apply(form_properties& props, std::string_view text) {
    std::vector<std::string> issues;
    for (std::string_view piece : pieces(text)) {
        size_t eq = piece.find('=');
        // The first "=" separates name and value, so a text value may contain more of them. Pieces
        // without one, such as the empty piece between two bars, are skipped without a report.
        if (eq == std::string_view::npos) continue;
        std::string_view name = piece.substr(0, eq), value = piece.substr(eq + 1);
        property* p = props.find(name);
        if (!p || !is_setting(p->name)) continue;
        auto report = [&](std::string_view reason) { issues.push_back(std::string(piece) + "\r" + std::string(reason)); };
        // The limit covers the whole piece in bytes: name, equals sign and value with its escapes.
        if (piece.size() > 999) {
            report("prea lung");
            continue;
        }
        if (value.find_first_of("\r\n") != std::string_view::npos) {
            report("contine sfirsit de rind");
            continue;
        }
        Value v;
        if (std::string why = read_value(value, v); !why.empty()) {
            report(why);
            continue;
        }
        // Stricter than set(), which would turn a date into a date-time. Since just matching kinds
        // get past this point, the status of set() can be ignored.
        if (v.kind() != kind_of(p->type)) {
            report("tip diferit");
            continue;
        }
        (void)props.set(p->name, v);
    }
    return issues;
}

}  // namespace forms
