/*
 * Builds an XML document from table values and template formulas. xml_fa_valoarea evaluates what
 * the template's current row asks for, and xml_fac_copil and xml_fac_atribut write a value as an
 * element or an attribute. Their parent is a node or the name of an element made earlier, looked
 * up among the names the document remembers, so parents must be made before their children. Both
 * writers turn values into text through xml_text. Failures are reported at once and answered with
 * an empty text or false, leaving the caller to decide whether to go on.
 */
#include "calcule/partners/xmlbuild.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "base/codepage.h"
#include "base/date.h"
#include "base/text.h"
#include "calcule/partners/office.h"
#include "platform/ui.h"
#include "tables/expr/expr.h"
#include "tables/workspace.h"

namespace partners {

using tables::Kind;
using tables::Value;

// The declaration is appended first so that it stays ahead of every element added later.
xml_document::xml_document() {
    auto decl = doc_.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
}

// An unknown name gives an empty node, which tests as false; find_parent relies on this.
pugi::xml_node xml_document::remembered(std::string_view name) const {
    auto it = names_.find(std::string(name));
    return it == names_.end() ? pugi::xml_node() : it->second;
}

// A repeated name replaces the earlier node, so children added by name go under the latest element
// of that name.
void xml_document::remember(const std::string& name, pugi::xml_node node) { names_[name] = node; }

std::string xml_document::text() const {
    std::ostringstream out;
    doc_.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

bool xml_document::save(const std::filesystem::path& file) const {
    return doc_.save_file(file.c_str(), "  ", pugi::format_default, pugi::encoding_utf8);
}

namespace {

std::string number_text(double n) {
    if (!std::isfinite(n)) return n > 0 ? "INF" : (n < 0 ? "-INF" : "NaN");
    // Catches negative zero too, which would otherwise print as "-0".
    if (n == 0) return "0";
    char buf[40];
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 gives "0.3". From 1e15 up
    // the result takes exponent form, "1e+15".
    std::snprintf(buf, sizeof buf, "%.15g", n);
    return buf;
}

// Texts of the tables are Windows-1250; a text that is valid UTF-8 is taken as it is.
std::string utf8_cut(std::string_view bytes, size_t max_chars) {
    // The limit counts characters, not bytes: the lead byte tells the length, so a cut never
    // splits a character. In Windows-1250 one byte is one character, so there the cut can precede
    // the conversion.
    if (base::valid_utf8(bytes)) {
        size_t i = 0, chars = 0;
        while (i < bytes.size() && chars < max_chars) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            ++chars;
        }
        return std::string(bytes.substr(0, std::min(i, bytes.size())));
    }
    return base::to_utf8(bytes.substr(0, std::min(bytes.size(), max_chars)), base::CodePage::cp1250);
}

std::string iso_date(base::Date d) { return base::to_iso(d); }

// The date in texts while the helpers run: year, month and day with "-", four-digit years.
tables::Settings iso_settings(const tables::Settings& s) {
    tables::Settings out = s;
    out.date_order = tables::DateOrder::YMD;
    out.date_sep = '-';
    out.century = true;
    return out;
}

// The caller's workspace as formulas see it: its tables by alias and its variables, under the
// helpers' date setting. The workspace object itself is out of reach of the functions called.
class template_context : public tables::EvalContext {
public:
    // The settings are copied and changed here, so the workspace keeps its own date format.
    explicit template_context(tables::Workspace& ws) : ws_(ws), settings_(iso_settings(ws.settings())) {}
    const tables::Settings& settings() const override { return settings_; }
    tables::Table* table(std::string_view alias) override { return ws_.table(alias); }
    std::optional<Value> variable(std::string_view name) override { return ws_.variable(name); }

private:
    tables::Workspace& ws_;
    tables::Settings settings_;
};

// Compiled texts are kept for the template's next rows.
base::Result<Value> evaluate_cached(std::string_view text, tables::EvalContext& ctx) {
    // Only the compiled form is kept, one cache per thread; each call evaluates it anew against
    // the current rows. A text that fails to compile is not stored.
    thread_local std::unordered_map<std::string, tables::Expr> cache;
    auto it = cache.find(std::string(text));
    if (it == cache.end()) {
        auto e = tables::Expr::compile(text);
        if (!e) return e.error();
        // Clearing comes before the insertion, so the iterator taken from emplace stays valid for
        // the evaluation below.
        if (cache.size() > 4096) cache.clear();
        it = cache.emplace(std::string(text), std::move(*e)).first;
    }
    return it->second.eval(ctx);
}

// A missing field or a failed read gives an empty text, which xml_fa_valoarea treats as a field
// not filled in.
std::string field_text(tables::Table& t, std::string_view name) {
    int f = t.field_index(name);
    if (f < 0) return {};
    auto v = t.get(f);
    if (!v) return {};
    return std::string(base::trim(v->as_text()));
}

// Warns with the formula's text and returns an empty text, so one bad formula does not stop the
// building of the document.
Value formula_failed(const std::string& text) {
    platform::ui().message("eroare in formula " + base::display_utf8(text), platform::Icon::Warning,
                           platform::Buttons::Ok, "fac_copii_nodului");
    return Value(std::string());
}

// The parent node: the node given, or the element remembered under the name.
pugi::xml_node find_parent(calcule::proc& p, const xml_document& doc, const xml_parent& parent,
                           std::string_view method) {
    if (auto* n = std::get_if<pugi::xml_node>(&parent)) {
        if (*n) return *n;
        p.Error(base::make_error(tables::err::no_table, "nodul parinte lipseste"), method);
        return {};
    }
    const auto& name = std::get<std::string>(parent);
    auto node = doc.remembered(name);
    if (!node) p.Error(base::make_error(tables::err::field_not_found, "nodul " + name + " nu exista in document"), method);
    return node;
}

}  // namespace

// Null and empty dates give an empty text. `max_chars` limits only texts and blobs, not numbers or
// dates.
std::string xml_text(const Value& v, size_t max_chars) {
    if (v.is_null()) return {};
    switch (v.kind()) {
        case Kind::Date:
            return data_gol(v) ? std::string() : iso_date(v.as_date());
        case Kind::DateTime: {
            if (data_gol(v)) return {};
            auto t = v.as_datetime();
            char buf[16];
            // Milliseconds are dropped: 52265900 ms gives s = 52265, written as T14:31:05.
            int s = t.ms / 1000;
            std::snprintf(buf, sizeof buf, "T%02d:%02d:%02d", s / 3600 % 24, s / 60 % 60, s % 60);
            return iso_date(base::Date{t.jdn}) + buf;
        }
        case Kind::Number: return number_text(v.as_number());
        case Kind::Logical: return v.as_bool() ? "true" : "false";
        case Kind::Text:
        case Kind::Blob: return utf8_cut(v.as_text(), max_chars);
        case Kind::Null: break;
    }
    return {};
}

// `formula` takes precedence over `cimp`, and its result is returned as it comes. `cimp` is
// evaluated as an expression too, but its result is tidied: null and empty dates become an empty
// text, texts are trimmed and dates become ISO texts. With both empty the value is an empty text.
Value xml_fa_valoarea(calcule::proc& p, tables::Workspace& ws, std::string_view template_alias) {
    tables::Table* t = ws.table(template_alias);
    if (!t) {
        p.Error(base::make_error(tables::err::alias_not_found, "Alias '" + std::string(template_alias) + "' is not found."),
                "xml_fa_valoarea");
        return Value(std::string());
    }
    std::string formula = field_text(*t, "formula");
    std::string cimp = field_text(*t, "cimp");
    template_context ctx(ws);
    if (!formula.empty()) {
        auto r = evaluate_cached(formula, ctx);
        if (!r) return formula_failed(formula);
        return std::move(*r);
    }
    if (cimp.empty()) return Value(std::string());
    auto r = evaluate_cached(cimp, ctx);
    if (!r) return formula_failed(cimp);
    const Value& v = *r;
    if (v.is_null()) return Value(std::string());
    if (v.kind() == Kind::Text) return Value(std::string(base::trim(v.as_text())));
    if (v.kind() == Kind::Date) return Value(data_gol(v) ? std::string() : iso_date(v.as_date()));
    return v;
}

bool xml_fac_copil(calcule::proc& p, xml_document& doc, const xml_parent& parent, std::string_view element,
                   const Value& value, std::string_view, bool) {
    pugi::xml_node up = find_parent(p, doc, parent, "xml_fac_copil");
    if (!up) return false;
    std::string name(element);
    pugi::xml_node child = up.append_child(name.c_str());
    // Remembered even when the value is empty, so an element without text can serve as parent for
    // the next calls.
    doc.remember(name, child);
    Value v = value;
    // Trimming before the cut keeps leading blanks from using up the 200 characters; the second
    // trim removes blanks left at the end by the cut.
    if (v.kind() == Kind::Text && !v.is_null()) v = Value(std::string(base::trim(v.as_text())));
    std::string text(base::trim(xml_text(v, 200)));
    if (!text.empty()) up.last_child().text().set(text.c_str());
    return true;
}

// Without `always` a zero or a blank text writes nothing and still returns true; false means only
// that the parent was not found. With `always` they are written, zero as "0".
bool xml_fac_atribut(calcule::proc& p, xml_document& doc, const xml_parent& parent, std::string_view name,
                     const Value& value, bool always) {
    pugi::xml_node up = find_parent(p, doc, parent, "xml_fac_atribut");
    if (!up) return false;
    std::string text = xml_text(value, 200);
    if (!always) {
        if (value.is_number() && value.as_number() == 0) return true;
        if (base::trim(text).empty()) return true;
    }
    std::string n(name);
    // An existing attribute of that name is overwritten, since XML does not allow the same
    // attribute twice on an element.
    pugi::xml_attribute a = up.attribute(n.c_str());
    if (!a) a = up.append_attribute(n.c_str());
    a.set_value(text.c_str());
    return true;
}

}  // namespace partners
