// The layout format: one statement a line, "keyword name=value ...", bands between "band ..."
// and "end". See docs/report-format.md.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

#include "base/text.h"
#include "platform/report.h"

namespace platform::report {
namespace {

using tables::Expr;

// One name=value pair of a statement. The value is stored with its quotes already removed, so
// later code cannot tell x=5 from x="5".
struct Attr {
    std::string key;    // lower case
    std::string value;
    // Set by Parser::find when a reader asks for the key. What is still false once the readers
    // have run is reported as an unknown attribute by check_unused.
    bool used = false;
};

// One tokenized line. An empty keyword means the line was blank or held just a comment, and
// parse() skips it.
struct Statement {
    int line = 0;
    std::string keyword;  // lower case
    std::vector<Attr> attrs;
};

// Builds a Layout line by line. parse() opens bands itself and hands other statements to apply(),
// which fills layout_ or adds objects to band_; "end" moves band_ into its list. References to
// groups and column widths are settled after the last line, because they may depend on statements
// further down. The first error ends the parse, and a Parser serves for one parse() because the
// layout is moved out at the end.
class Parser {
public:
    // text_ is a view, so the caller's text must stay alive until parse() returns. The path is
    // copied and may be empty when the text did not come from a file.
    Parser(std::string_view text, const std::filesystem::path& file) : text_(text), file_(file) {}

    Result<Layout> parse();

private:
    // Prefixes the message with the file name, without its directory, and the line number, for
    // example "sales.txt, linia 12: ...". Without a path the word "raport" stands in for the name.
    base::Error fail(int line, const std::string& msg) const {
        std::string where = file_.empty() ? std::string("raport") : file_.filename().string();
        return base::make_error(tables::err::syntax, where + ", linia " + std::to_string(line) + ": " + msg);
    }

    Result<Statement> tokenize(std::string_view line, int no) const;
    Status apply(Statement& st);
    Status finish_band();
    Status check_unused(const Statement& st) const;

    // attribute readers; each marks the attribute as used
    Attr* find(Statement& st, std::string_view key) const {
        for (auto& a : st.attrs)
            if (a.key == key) {
                a.used = true;
                return &a;
            }
        return nullptr;
    }
    // The readers share one contract: a missing attribute is success and leaves out untouched, so
    // the caller's default stays. A present but wrong value is an error that carries the
    // statement's line.
    Status get_number(Statement& st, std::string_view key, double& out, bool non_negative = true) const;
    Status get_int(Statement& st, std::string_view key, int& out, int min_value) const;
    Status get_bool(Statement& st, std::string_view key, bool& out) const;
    Status get_color(Statement& st, std::string_view key, Color& out) const;
    Status get_text(Statement& st, std::string_view key, std::string& out) const {
        if (auto* a = find(st, key)) out = a->value;
        return {};
    }
    Status get_expr(Statement& st, std::string_view key, Expr& out) const;
    Status get_font(Statement& st, Font& f) const;
    // A keyword among `choices` (in any case); another value fails with `message`.
    template <class E>
    Status get_choice(Statement& st, std::string_view key, std::initializer_list<std::pair<std::string_view, E>> choices,
                      E& out, const char* message) const {
        auto* a = find(st, key);
        if (!a) return {};
        for (const auto& [word, value] : choices)
            if (base::iequal(a->value, word)) {
                out = value;
                return {};
            }
        return fail(st.line, message);
    }
    Status get_char(Statement& st, std::string_view key, char& out) const;

    Status object(Statement& st, ObjectKind kind);

    std::string_view text_;
    std::filesystem::path file_;
    // Filled as statements arrive, so it also holds the current defaults, such as the font that
    // later objects copy.
    Layout layout_;
    // The band being filled; its contents count only while in_band_ is true.
    Band band_;
    bool in_band_ = false;
    int group_index_ = -1;        // the group the open band belongs to
    bool group_footer_ = false;
    // A variable with reset=group whose group is looked up after the last line, since the variable
    // may stand above the band that creates the group. The line is kept so that a failed lookup
    // points at the variable.
    struct PendingReset {
        // An index rather than a pointer, because layout_.variables may reallocate as more
        // variables are added.
        size_t variable;
        std::string group;
        int line;
    };
    std::vector<PendingReset> resets_;
    // Runs parallel to layout_.groups: entry i is the key of group i, so both must grow together
    // and in the same order.
    std::vector<std::string> group_keys_;  // expression texts, lower case, trimmed
};

// Splits one line in a single pass, with i as the shared cursor. Carriage return counts as blank,
// so lines ending in CR LF read the same as lines ending in LF.
Result<Statement> Parser::tokenize(std::string_view s, int no) const {
    Statement st;
    st.line = no;
    size_t i = 0;
    auto blank = [&](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    // Stops at a blank, '=' or '#' and may return an empty word; the callers turn that into an
    // error.
    auto read_word = [&]() {
        size_t b = i;
        while (i < s.size() && !blank(s[i]) && s[i] != '=' && s[i] != '#') ++i;
        return s.substr(b, i - b);
    };
    while (i < s.size() && blank(s[i])) ++i;
    if (i >= s.size() || s[i] == '#') return st;
    st.keyword = base::ascii_lower(read_word());
    // Reached when the line starts with '='.
    if (st.keyword.empty()) return fail(no, "lipseste cuvantul de inceput");
    while (true) {
        while (i < s.size() && blank(s[i])) ++i;
        // A '#' here starts a comment. Inside a quoted value it is ordinary text, because the
        // quoted loop below does not look for it.
        if (i >= s.size() || s[i] == '#') break;
        Attr a;
        a.key = base::ascii_lower(read_word());
        if (a.key.empty()) return fail(no, "atribut fara nume");
        // The '=' must touch the name: "x =5" fails here because the word ends at the blank.
        if (i >= s.size() || s[i] != '=') return fail(no, "lipseste '=' dupa " + a.key);
        ++i;
        // The closing quote must be the same character as the opening one, so a value in single
        // quotes can hold double quotes as they are.
        if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
            char q = s[i++];
            bool closed = false;
            while (i < s.size()) {
                if (s[i] == q) {
                    // Looking one character ahead separates a doubled quote from the closing one:
                    // "a""b" gives a"b, while "" gives an empty value because no third quote
                    // follows.
                    if (i + 1 < s.size() && s[i + 1] == q) {  // doubled quote: one literal quote
                        a.value += q;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                a.value += s[i++];
            }
            if (!closed) return fail(no, "text neinchis la " + a.key);
        } else {
            // An unquoted value ends at a blank or '#', so color=#ff0000 yields an empty value and
            // hex colors must be written in quotes. The value may be empty, as in "name=" at the
            // end of a line.
            size_t b = i;
            while (i < s.size() && !blank(s[i]) && s[i] != '#') ++i;
            a.value = std::string(s.substr(b, i - b));
        }
        // Without this check find() would mark just the first of two equal keys, and the second
        // would be reported as unknown instead of repeated.
        for (auto& o : st.attrs)
            if (o.key == a.key) return fail(no, "atributul " + a.key + " apare de doua ori");
        st.attrs.push_back(std::move(a));
    }
    return st;
}

Status Parser::get_number(Statement& st, std::string_view key, double& out, bool non_negative) const {
    auto* a = find(st, key);
    if (!a) return {};
    double v = 0;
    auto* b = a->value.data();
    auto* e = b + a->value.size();
    // from_chars ignores the locale, so the decimal separator is a point on every machine. It also
    // skips no leading blanks and takes no plus sign.
    auto r = std::from_chars(b, e, v);
    // The end pointer must reach the end of the value, which refuses "12mm". from_chars accepts
    // "nan" and "inf", so v == v rejects the first and the bounds of one million reject the
    // second.
    if (r.ec != std::errc() || r.ptr != e || !(v == v) || v > 1e6 || v < -1e6)
        return fail(st.line, "numar gresit la " + a->key + ": " + a->value);
    if (non_negative && v < 0) return fail(st.line, a->key + " nu poate fi negativ");
    out = v;
    return {};
}

Status Parser::get_int(Statement& st, std::string_view key, int& out, int min_value) const {
    auto* a = find(st, key);
    if (!a) return {};
    int v = 0;
    auto* b = a->value.data();
    auto* e = b + a->value.size();
    auto r = std::from_chars(b, e, v);
    // The upper limit of 1000 holds for every integer attribute; the lower one comes from the
    // caller. A value such as "2.5" fails because parsing stops at the point.
    if (r.ec != std::errc() || r.ptr != e || v < min_value || v > 1000)
        return fail(st.line, "numar intreg gresit la " + a->key + ": " + a->value);
    out = v;
    return {};
}

Status Parser::get_bool(Statement& st, std::string_view key, bool& out) const {
    auto* a = find(st, key);
    if (!a) return {};
    auto v = base::ascii_lower(a->value);
    if (v == "yes" || v == "true" || v == "da" || v == "1") out = true;
    else if (v == "no" || v == "false" || v == "nu" || v == "0") out = false;
    else return fail(st.line, "valoare logica gresita la " + a->key + ": " + a->value);
    return {};
}

// Takes "none", one of six names, or '#' with six hex digits. "none" sets all four components to
// zero, while a hex color gets 255 as its fourth.
Status Parser::get_color(Statement& st, std::string_view key, Color& out) const {
    auto* a = find(st, key);
    if (!a) return {};
    auto v = base::ascii_lower(a->value);
    if (v == "none") {
        out = Color{0, 0, 0, 0};
        return {};
    }
    static const std::map<std::string, Color> named = {
        {"black", {0, 0, 0}}, {"white", {255, 255, 255}}, {"gray", {128, 128, 128}},
        {"lightgray", {211, 211, 211}}, {"red", {255, 0, 0}}, {"blue", {0, 0, 255}}};
    if (auto it = named.find(v); it != named.end()) {
        out = it->second;
        return {};
    }
    // The digit check must come before the conversion: std::stoi throws on text that is not a
    // number, and these functions report errors through Status.
    if (v.size() == 7 && v[0] == '#' &&
        std::all_of(v.begin() + 1, v.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        // p is the position in the whole string, after the '#'. For "#ff8000" the pairs at 1, 3
        // and 5 give 255, 128 and 0.
        auto hex = [&](int p) { return static_cast<uint8_t>(std::stoi(v.substr(p, 2), nullptr, 16)); };
        out = Color{hex(1), hex(3), hex(5), 255};
        return {};
    }
    return fail(st.line, "culoare gresita la " + a->key + ": " + a->value);
}

// The text is compiled while the layout is read, so a malformed expression is reported with its
// line. A value of nothing but spaces is refused, so an attribute that is present cannot silently
// act like a missing one.
Status Parser::get_expr(Statement& st, std::string_view key, Expr& out) const {
    auto* a = find(st, key);
    if (!a) return {};
    if (a->value.find_first_not_of(' ') == std::string::npos) return fail(st.line, "expresie goala la " + a->key);
    auto e = Expr::compile(a->value);
    if (!e) return fail(st.line, "expresie gresita la " + a->key + ": " + e.error().message);
    out = std::move(*e);
    return {};
}

Status Parser::get_char(Statement& st, std::string_view key, char& out) const {
    auto* a = find(st, key);
    if (!a) return {};
    // The size is in bytes, so a character that takes several bytes in UTF-8 is refused, as is an
    // empty value.
    if (a->value.size() != 1) return fail(st.line, a->key + " trebuie sa fie un singur caracter");
    out = a->value[0];
    return {};
}

// Changes just the attributes that are present. The caller passes a font already holding defaults:
// layout_.font itself for a font statement, or an object's copy of it.
Status Parser::get_font(Statement& st, Font& f) const {
    if (auto s = get_text(st, "family", f.family); !s) return s;
    if (auto s = get_number(st, "size", f.size); !s) return s;
    if (f.size < 1 || f.size > 200) return fail(st.line, "marimea fontului trebuie sa fie intre 1 si 200");
    if (auto s = get_bool(st, "bold", f.bold); !s) return s;
    if (auto s = get_bool(st, "italic", f.italic); !s) return s;
    if (auto s = get_bool(st, "underline", f.underline); !s) return s;
    return {};
}

// Must run after every reader of the statement, since it reports what none of them asked for. This
// catches misspelled names and also attributes that do not fit the case, such as fill on a line.
Status Parser::check_unused(const Statement& st) const {
    for (auto& a : st.attrs)
        if (!a.used) return fail(st.line, "atribut necunoscut la " + st.keyword + ": " + a.key);
    return {};
}

// Reads one object into a local and adds it to the open band only when everything has passed.
// Placement and common attributes come first, then those of the kind.
Status Parser::object(Statement& st, ObjectKind kind) {
    if (!in_band_) return fail(st.line, st.keyword + " in afara unei benzi");
    Object o;
    o.kind = kind;
    o.source_line = st.line;
    // Copied at this moment, so a font statement affects the objects after it and not those
    // already read.
    o.font = layout_.font;
    Status s;
    if (kind == ObjectKind::Line) {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (!(s = get_number(st, "x1", x1)) || !(s = get_number(st, "y1", y1)) || !(s = get_number(st, "x2", x2)) ||
            !(s = get_number(st, "y2", y2)))
            return s;
        // a line keeps its direction through the signs of w and h
        o.x = x1;
        o.y = y1;
        o.w = x2 - x1;
        o.h = y2 - y1;
    } else {
        if (!(s = get_number(st, "x", o.x)) || !(s = get_number(st, "y", o.y)) || !(s = get_number(st, "w", o.w)) ||
            !(s = get_number(st, "h", o.h)))
            return s;
    }
    if (!(s = get_color(st, "color", o.color)) || !(s = get_bool(st, "stretch", o.stretch)) ||
        !(s = get_expr(st, "when", o.when)))
        return s;
    switch (kind) {
        case ObjectKind::Text:
        case ObjectKind::Field: {
            if (!(s = get_font(st, o.font)) ||
                !(s = get_choice(st, "align", {{"left", Align::Left}, {"center", Align::Center}, {"right", Align::Right}},
                                 o.align, "align: left, center sau right")) ||
                !(s = get_choice(st, "valign", {{"top", VAlign::Top}, {"middle", VAlign::Middle}, {"bottom", VAlign::Bottom}},
                                 o.valign, "valign: top, middle sau bottom")))
                return s;
            if (kind == ObjectKind::Text) {
                // Tests for presence, not content: value="" is accepted, while a missing value is
                // an error.
                if (!find(st, "value")) return fail(st.line, "text fara value");
                if (!(s = get_text(st, "value", o.value))) return s;
            } else {
                if (!find(st, "expr")) return fail(st.line, "field fara expr");
                if (!(s = get_expr(st, "expr", o.expr)) || !(s = get_text(st, "format", o.format)) ||
                    !(s = get_bool(st, "blankzero", o.blankzero)))
                    return s;
            }
            break;
        }
        case ObjectKind::Line:
            if (!(s = get_number(st, "width", o.pen))) return s;
            break;
        case ObjectKind::Box:
            if (!(s = get_number(st, "width", o.pen)) || !(s = get_color(st, "fill", o.fill))) return s;
            break;
        case ObjectKind::Image: {
            std::string file;
            if (!(s = get_text(st, "file", file)) || !(s = get_expr(st, "expr", o.expr))) return s;
            // The two sides are equal when both are given or both are missing, so exactly one
            // source passes.
            if (file.empty() == o.expr.empty()) return fail(st.line, "image cere file sau expr (unul singur)");
            if (!(s = get_choice(st, "scale",
                                 {{"stretch", ImageScale::Stretch}, {"fit", ImageScale::Fit}, {"clip", ImageScale::Clip}},
                                 o.scale, "scale: stretch, fit sau clip")))
                return s;
            if (!file.empty()) {
                // A relative name is taken from the layout file's directory, not the working
                // directory. An absolute name replaces the directory, as operator/ does for paths.
                auto p = file_.parent_path() / std::filesystem::path(file);
                std::ifstream in(p, std::ios::binary);
                if (!in) return fail(st.line, "nu gasesc imaginea " + p.string());
                std::ostringstream buf;
                buf << in.rdbuf();
                // The bytes are read now, so a missing picture fails the parse. Copies of the
                // object share one buffer through the pointer.
                o.picture = std::make_shared<const std::string>(buf.str());
            }
            break;
        }
    }
    if (auto c = check_unused(st); !c) return c;
    band_.objects.push_back(std::move(o));
    return {};
}

// Closes the open band and files it by kind. It relies on apply() having checked that a band is
// open, and for group bands on group_index_ set when the band was opened.
Status Parser::finish_band() {
    // A band is at least as tall as its objects.
    for (auto& o : band_.objects) band_.height = std::max(band_.height, std::max(o.y, o.y + o.h));
    Band b = std::move(band_);
    // Moving leaves band_ in an unspecified state, so it is reset.
    band_ = Band{};
    in_band_ = false;
    switch (b.kind) {
        case BandKind::Title: layout_.title.push_back(std::move(b)); break;
        case BandKind::PageHeader: layout_.page_header.push_back(std::move(b)); break;
        case BandKind::Detail: layout_.detail.push_back(std::move(b)); break;
        case BandKind::DetailHeader: layout_.detail_header.push_back(std::move(b)); break;
        case BandKind::Summary: layout_.summary.push_back(std::move(b)); break;
        case BandKind::PageFooter:
            for (auto& o : b.objects) o.stretch = false;  // the footer's place is fixed
            layout_.page_footer.push_back(std::move(b));
            break;
        case BandKind::GroupHeader: layout_.groups[group_index_].header.push_back(std::move(b)); break;
        case BandKind::GroupFooter: layout_.groups[group_index_].footer.push_back(std::move(b)); break;
    }
    return {};
}

// Handles every statement except the opening of a band. The order matters: "end" and the objects
// are tried first, and whatever else appears inside a band is then refused.
Status Parser::apply(Statement& st) {
    Status s;
    const auto& k = st.keyword;
    if (k == "end") {
        if (!in_band_) return fail(st.line, "end fara band");
        if (auto c = check_unused(st); !c) return c;
        return finish_band();
    }
    if (k == "text") return object(st, ObjectKind::Text);
    if (k == "field") return object(st, ObjectKind::Field);
    if (k == "line") return object(st, ObjectKind::Line);
    if (k == "box") return object(st, ObjectKind::Box);
    if (k == "image") return object(st, ObjectKind::Image);
    if (in_band_) return fail(st.line, k + " in interiorul unei benzi (lipseste end?)");

    if (k == "report") {
        if (!(s = get_text(st, "name", layout_.name)) || !(s = get_text(st, "alias", layout_.alias)) ||
            !(s = get_expr(st, "filename", layout_.file_name)))
            return s;
    } else if (k == "page") {
        // The order of the steps decides the result: the named size first, then width and height
        // that may override it, then the orientation, which turns the outcome.
        if (auto* a = find(st, "size")) {
            static const std::map<std::string, std::pair<double, double>> sizes = {
                {"a3", {297, 420}}, {"a4", {210, 297}}, {"a5", {148, 210}},
                {"letter", {215.9, 279.4}}, {"legal", {215.9, 355.6}}};
            auto it = sizes.find(base::ascii_lower(a->value));
            if (it == sizes.end()) return fail(st.line, "format de pagina necunoscut: " + a->value);
            layout_.page_width = it->second.first;
            layout_.page_height = it->second.second;
        }
        if (!(s = get_number(st, "width", layout_.page_width)) || !(s = get_number(st, "height", layout_.page_height)))
            return s;
        if (auto* a = find(st, "orientation")) {
            auto v = base::ascii_lower(a->value);
            bool landscape = v == "landscape";
            if (!landscape && v != "portrait") return fail(st.line, "orientation: portrait sau landscape");
            // Sorting the sides first makes the result independent of how they were given. For a4,
            // w is 210 and h is 297, so landscape yields 297 by 210 and portrait 210 by 297.
            const double w = std::min(layout_.page_width, layout_.page_height);
            const double h = std::max(layout_.page_width, layout_.page_height);
            layout_.page_width = landscape ? h : w;
            layout_.page_height = landscape ? w : h;
        }
        if (!(s = get_number(st, "top", layout_.margin_top)) || !(s = get_number(st, "bottom", layout_.margin_bottom)) ||
            !(s = get_number(st, "left", layout_.margin_left)) || !(s = get_number(st, "right", layout_.margin_right)) ||
            !(s = get_int(st, "columns", layout_.columns, 1)) ||
            !(s = get_number(st, "colwidth", layout_.column_width)) ||
            !(s = get_number(st, "colgap", layout_.column_gap)))
            return s;
        // Checked after every page statement, against the values gathered so far. The comparison
        // is >=, so margins that leave exactly no room also fail.
        if (layout_.page_width < 10 || layout_.page_height < 10 ||
            layout_.margin_left + layout_.margin_right >= layout_.page_width ||
            layout_.margin_top + layout_.margin_bottom >= layout_.page_height)
            return fail(st.line, "pagina prea mica pentru marginile ei");
    } else if (k == "font") {
        if (!(s = get_font(st, layout_.font))) return s;
    } else if (k == "formats") {
        if (!(s = get_char(st, "decimal", layout_.decimal_point)) ||
            !(s = get_char(st, "thousands", layout_.thousands_sep)) || !(s = get_text(st, "date", layout_.date_format)))
            return s;
    } else if (k == "variable") {
        Variable v;
        if (!(s = get_text(st, "name", v.name))) return s;
        if (v.name.empty()) return fail(st.line, "variabila fara nume");
        if (!(s = get_expr(st, "expr", v.expr)) || !(s = get_expr(st, "initial", v.initial))) return s;
        if (auto* a = find(st, "calc")) {
            static const std::map<std::string, VarCalc> calcs = {{"none", VarCalc::None}, {"count", VarCalc::Count},
                                                                 {"sum", VarCalc::Sum},   {"avg", VarCalc::Average},
                                                                 {"min", VarCalc::Min},   {"max", VarCalc::Max}};
            auto it = calcs.find(base::ascii_lower(a->value));
            if (it == calcs.end()) return fail(st.line, "calc necunoscut: " + a->value);
            v.calc = it->second;
        }
        // A count can do without an expression; the other kinds, including none, need one.
        if (v.expr.empty() && v.calc != VarCalc::Count) return fail(st.line, "variabila " + v.name + " fara expr");
        if (auto* a = find(st, "reset")) {
            auto r = base::ascii_lower(a->value);
            if (r == "report") v.reset = Variable::Reset::Report;
            else if (r == "page") v.reset = Variable::Reset::Page;
            else if (r == "group") {
                v.reset = Variable::Reset::Group;
                // The group attribute is read in this branch alone, so with another reset it stays
                // unused and is refused as unknown.
                std::string g;
                if (!(s = get_text(st, "group", g))) return s;
                if (g.empty()) return fail(st.line, "reset=group cere group=\"expresia grupului\"");
                // The variable is appended further down, so the current size is the index it will
                // get.
                resets_.push_back({layout_.variables.size(), g, st.line});
            } else return fail(st.line, "reset: report, page sau group");
        }
        layout_.variables.push_back(std::move(v));
    } else {
        return fail(st.line, "cuvant necunoscut: " + k);
    }
    return check_unused(st);
}

// Gives one key to texts that differ in case or outer blanks, so " Client.City" and "client.city"
// name the same group. Bands and variable resets must both go through it to match.
std::string group_key(std::string_view expr) { return base::ascii_lower(base::trim(expr)); }

// Walks the lines, then resolves what needed the whole text: group resets, the default name,
// column widths and the page total flag.
Result<Layout> Parser::parse() {
    int no = 0;
    size_t pos = 0;
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;  // UTF-8 byte order mark
    // The <= lets empty text count as one empty line. After the last line pos becomes size + 1,
    // which ends the loop.
    while (pos <= text_.size()) {
        size_t nl = text_.find('\n', pos);
        if (nl == std::string_view::npos) nl = text_.size();
        std::string_view line = text_.substr(pos, nl - pos);
        pos = nl + 1;
        ++no;
        auto first = line.find_first_not_of(" \t\r");
        // The length test guards the read of the character after "band", and requiring a blank
        // there keeps a word such as "bands" out of this branch.
        bool is_band = first != std::string_view::npos && line.size() - first > 4 &&
                       base::iequal(line.substr(first, 4), "band") &&
                       (line[first + 4] == ' ' || line[first + 4] == '\t');
        if (is_band) {
            if (in_band_) return fail(no, "band in interiorul altei benzi (lipseste end?)");
            // the word after "band"
            auto rest = line.substr(first + 4);
            auto wb = rest.find_first_not_of(" \t");
            if (wb == std::string_view::npos) return fail(no, "band fara tip");
            auto we = rest.find_first_of(" \t#\r", wb);
            std::string kind = base::ascii_lower(rest.substr(wb, we == std::string_view::npos ? rest.size() - wb : we - wb));
            // The kind has no '=', which the tokenizer would reject, so it is cut out first. "band
            // detail height=8" is tokenized as "band", the blank and "height=8". A '#' directly
            // after the kind stays in the rest and starts a comment.
            auto st2 = tokenize("band " + std::string(we == std::string_view::npos ? "" : rest.substr(we)), no);
            if (!st2) return st2.error();
            Statement& bs = *st2;
            static const std::map<std::string, BandKind> kinds = {
                {"title", BandKind::Title},          {"pageheader", BandKind::PageHeader},
                {"groupheader", BandKind::GroupHeader}, {"detail", BandKind::Detail},
                {"detailheader", BandKind::DetailHeader},
                {"groupfooter", BandKind::GroupFooter}, {"summary", BandKind::Summary},
                {"pagefooter", BandKind::PageFooter}};
            auto it = kinds.find(kind);
            if (it == kinds.end()) return fail(no, "tip de banda necunoscut: " + kind);
            // Filled before in_band_ is set; an error in between ends the parse, so a half-read
            // band is never used.
            band_ = Band{};
            band_.kind = it->second;
            band_.source_line = no;
            Status s;
            if (!(s = get_number(bs, "height", band_.height)) || !(s = get_expr(bs, "when", band_.when)))
                return s.error();
            if (auto* a = find(bs, "newpage")) {
                auto v = base::ascii_lower(a->value);
                if (v == "before") band_.newpage_before = true;
                else if (v == "after") band_.newpage_after = true;
                else if (v == "yes" || v == "true") band_.newpage_before = true;
                else if (!(v == "no" || v == "false")) return fail(no, "newpage: before, after sau no");
            }
            // Read for these two kinds only; on another band the attribute stays unused and is
            // refused.
            if (band_.kind == BandKind::Title || band_.kind == BandKind::Summary) {
                if (!(s = get_text(bs, "rows", band_.rows_alias))) return s.error();
            }
            if (band_.kind == BandKind::Detail) {
                std::string alias;
                if (!(s = get_text(bs, "alias", alias))) return s.error();
                Expr w;
                if (!(s = get_expr(bs, "while", w))) return s.error();
                if (!alias.empty()) {
                    // Several detail bands may repeat the alias in any case, or leave it out, but
                    // may not name a different one.
                    if (!layout_.detail_alias.empty() && !base::iequal(layout_.detail_alias, alias))
                        return fail(no, "benzile detail trebuie sa fie peste acelasi alias");
                    layout_.detail_alias = alias;
                }
                // One condition serves the detail bands together, so a later one replaces an
                // earlier one.
                if (!w.empty()) layout_.detail_while = std::move(w);
            }
            // Header and footer bands find their shared group by key, and the first to mention it
            // creates it. The groups therefore stand in the order of first mention in the text.
            if (band_.kind == BandKind::GroupHeader || band_.kind == BandKind::GroupFooter) {
                auto* a = find(bs, "expr");
                if (!a) return fail(no, "banda de grup fara expr");
                auto key = group_key(a->value);
                auto g = std::find(group_keys_.begin(), group_keys_.end(), key);
                if (g == group_keys_.end()) {
                    Group grp;
                    // get_expr sets the mark again. When the group already exists, the find()
                    // above has marked the attribute and the text is not compiled a second time.
                    a->used = false;
                    if (!(s = get_expr(bs, "expr", grp.expr))) return s.error();
                    group_keys_.push_back(key);
                    layout_.groups.push_back(std::move(grp));
                    g = group_keys_.end() - 1;
                }
                group_index_ = static_cast<int>(g - group_keys_.begin());
                // Taken after the possible push_back, which could have moved the groups and left
                // an earlier reference dangling.
                auto& grp = layout_.groups[group_index_];
                if (!(s = get_bool(bs, "repeat", grp.repeat))) return s.error();
                if (band_.kind == BandKind::GroupHeader) {
                    // newpage on a group header starts every group but the first on a new page
                    grp.newpage = grp.newpage || band_.newpage_before;
                    band_.newpage_before = false;
                }
            }
            if (auto c = check_unused(bs); !c) return c.error();
            in_band_ = true;
            continue;
        }
        auto st = tokenize(line, no);
        if (!st) return st.error();
        if (st->keyword.empty()) continue;
        // A bare "band" has no blank after it, so it misses the branch above and is caught here.
        if (st->keyword == "band") return fail(no, "band fara tip");
        if (auto s = apply(*st); !s) return s.error();
    }
    if (in_band_) return fail(no, "banda de la linia " + std::to_string(band_.source_line) + " nu are end");
    for (auto& r : resets_) {
        auto g = std::find(group_keys_.begin(), group_keys_.end(), group_key(r.group));
        if (g == group_keys_.end()) return fail(r.line, "nu exista grupul " + r.group);
        layout_.variables[r.variable].reset_group = static_cast<int>(g - group_keys_.begin());
    }
    // The default is the file name without its extension; with no path the name stays empty.
    if (layout_.name.empty() && !file_.empty()) layout_.name = file_.stem().string();
    // Done at the end because the page and its margins may be set by several statements.
    if (layout_.columns > 1) {
        double printable = layout_.page_width - layout_.margin_left - layout_.margin_right;
        // A width of zero means it is derived. With 190 printable, 2 columns and a gap of 10, each
        // gets (190 - 10) / 2 = 90.
        if (layout_.column_width <= 0)
            layout_.column_width = (printable - layout_.column_gap * (layout_.columns - 1)) / layout_.columns;
        // Gaps wider than the page make the derived width zero or negative, which the first test
        // catches. The 0.01 absorbs rounding, since a derived width fills the printable area
        // exactly.
        if (layout_.column_width <= 0 ||
            layout_.column_width * layout_.columns + layout_.column_gap * (layout_.columns - 1) > printable + 0.01)
            return fail(no, "coloanele nu incap in latimea paginii");
    }
    // _pagetotal needs a first pass that counts the pages
    auto mentions = [](const Expr& e) { return base::ascii_lower(e.text()).find("_pagetotal") != std::string::npos; };
    auto scan = [&](const std::vector<Band>& bands) {
        for (auto& b : bands) {
            if (mentions(b.when)) layout_.uses_page_total = true;
            for (auto& o : b.objects)
                if (mentions(o.expr) || mentions(o.when)) layout_.uses_page_total = true;
        }
    };
    for (auto* v : {&layout_.title, &layout_.page_header, &layout_.detail, &layout_.summary, &layout_.page_footer})
        scan(*v);
    for (auto& g : layout_.groups) {
        scan(g.header);
        scan(g.footer);
    }
    layout_.file = file_;
    // layout_ is a member, so without std::move it would be copied.
    return std::move(layout_);
}

}  // namespace

// Parses text from memory. The path may be empty; otherwise it serves error messages, the default
// name and the directory of relative image names.
Result<Layout> parse_layout(std::string_view text, const std::filesystem::path& file) {
    Parser p(text, file);
    return p.parse();
}

// Reads the whole file in binary mode, so the parser sees the bytes unchanged, and then parses
// them. Failing to open and failing while reading give different error codes.
Result<Layout> load_layout(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return base::make_error(tables::err::file_not_found, "nu pot citi raportul " + file.string());
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return base::make_error(tables::err::io_error, "nu pot citi raportul " + file.string());
    return parse_layout(buf.str(), file);
}

}  // namespace platform::report
