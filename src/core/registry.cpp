/*
 * Turns the text description of the tables into install.dbf and the empty shipped tables, and
 * decodes index lines for whoever reads the registry back. read_folder feeds the files to parse in
 * name order, parse gathers them in one source, and write_install writes that source out through
 * write_table. Successive parse calls share the source, so a repeated table number or a second
 * version row is caught across files too. Index lines travel as plain text: parse checks them,
 * write_install joins them into the taguri memo, and memo_lines with tag_of take them apart again.
 */
#include "core/registry.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

#include <fmt/format.h>

#include "base/text.h"
#include "tables/dbf/dbf_header.h"
#include "tables/dbf/table.h"
#include "tables/errors.h"

namespace fs = std::filesystem;

namespace core::registry {

namespace {

std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t b = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Trailing blanks leave i equal to b at the end of the line; the test keeps that from
        // adding an empty word.
        if (i > b) out.emplace_back(line.substr(b, i - b));
    }
    return out;
}

// Accepts one to six plain digits, so std::stoi cannot overflow or throw, and a sign is refused.
// On failure v keeps its old value, which lets parse try an optional number directly on a field of
// the row.
bool to_int(const std::string& s, int& v) {
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    v = std::stoi(s);
    return true;
}

base::Error bad(std::string_view origin, int line, const std::string& what) {
    return base::Error{tables::err::syntax, fmt::format("{}:{}: {}", origin, line, what)};
}

}  // namespace

// Stops at the first bad line and returns its error; blocks added before that line stay in `into`.
// A block cannot continue from one text to the next, since cur starts out null on each call.
base::Status parse(std::string_view text, std::string_view origin, source& into) {
    std::istringstream in{std::string(text)};
    std::string raw;
    table_entry* cur = nullptr;
    std::set<int> seen;
    // Numbers from texts parsed earlier count as taken, so a duplicate is found even when the two
    // blocks stand in different files.
    for (const auto& t : into.tables) seen.insert(t.crt);
    for (int no = 1; std::getline(in, raw); ++no) {
        std::string_view line = base::trim(raw);
        // getline splits at LF and leaves the CR of a CR LF line at the end.
        if (!line.empty() && line.back() == '\r') line = base::trim(line.substr(0, line.size() - 1));
        if (line.empty() || line[0] == '#') continue;
        // A comment may follow a line, except an index line (its expression may hold "#").
        std::string_view head = line.substr(0, line.find_first_of(" \t"));
        std::string kw = base::ascii_lower(head);
        std::string rest(base::trim(line.substr(head.size())));
        if (kw != "index")
            if (auto h = rest.find('#'); h != std::string::npos) rest = std::string(base::trim(rest.substr(0, h)));
        auto w = words(rest);
        if (kw == "version") {
            if (w.size() != 1) return bad(origin, no, "expected: version <text>");
            if (!into.version.empty()) return bad(origin, no, "a second version row");
            into.version = w[0];
            continue;
        }
        if (kw == "table") {
            int n = 0;
            // to_int must run before the range tests, as it fills n. The limit of 999 matches the
            // three digits of the crt column and of the index key.
            if (w.size() != 2 || !to_int(w[0], n) || n < 1 || n > 999)
                return bad(origin, no, "expected: table <number 1..999> <base name>");
            if (!seen.insert(n).second) return bad(origin, no, fmt::format("table {} is entered twice", n));
            table_entry e;
            e.crt = n;
            e.nume = base::ascii_lower(w[1]);
            e.origin = fmt::format("{}:{}", origin, no);
            into.tables.push_back(std::move(e));
            // push_back may move the vector's elements, so cur is taken afresh after each
            // insertion and must not be kept across one.
            cur = &into.tables.back();
            continue;
        }
        // The rows below describe the table that cur points to, so they need a table line before
        // them in the same text.
        if (!cur) return bad(origin, no, "\"" + kw + "\" outside a table block");
        if (kw == "folder") {
            static const std::map<std::string, int> names = {{"temp", folder_temp},
                                                             {"install", folder_install},
                                                             {"filters", folder_filters},
                                                             {"companies", folder_companies},
                                                             {"data", folder_data}};
            int n = 0;
            if (w.size() != 1) return bad(origin, no, "expected: folder <kind>");
            if (auto it = names.find(base::ascii_lower(w[0])); it != names.end())
                cur->tip_fis = it->second;
            else if (to_int(w[0], n) && n <= 9)
                cur->tip_fis = n;
            else
                return bad(origin, no, "unknown folder kind " + w[0]);
        } else if (kw == "period") {
            // A wrong number of words becomes an empty string, which matches no period and ends in
            // the error below.
            std::string p = w.size() == 1 ? base::ascii_lower(w[0]) : "";
            // Month and year exclude each other; a later period line replaces what an earlier one
            // set.
            if (p == "month")
                cur->lunar = true, cur->anual = false;
            else if (p == "year")
                cur->anual = true, cur->lunar = false;
            else if (p == "none")
                cur->anual = cur->lunar = false;
            else
                return bad(origin, no, "expected: period none | month | year");
        } else if (kw == "shipped") {
            if (!w.empty()) return bad(origin, no, "\"shipped\" takes nothing");
            cur->shipped = true;
        } else if (kw == "field") {
            if (w.size() < 2) return bad(origin, no, "expected: field <name> <type> [width] [decimals] [null] [nocp] [step n]");
            field_row f;
            f.name = base::ascii_upper(w[0]);
            // Ten characters is the width of the field_name column in install.dbf.
            if (f.name.size() > 10) return bad(origin, no, "field name over 10 characters: " + w[0]);
            if (w[1].size() != 1 || !tables::dbf::known_type(base::ascii_upper(w[1][0])))
                return bad(origin, no, "unknown field type " + w[1]);
            f.type = base::ascii_upper(w[1][0]);
            // k walks the words after name and type. For "field nr_lucr N 2 0" the width takes
            // w[2], the decimals take w[3], and k ends at 4 with no options left.
            size_t k = 2;
            // Zero stands for a type whose width the source has to give.
            int fixed = tables::dbf::fixed_width(f.type);
            if (k < w.size() && to_int(w[k], f.width)) {
                ++k;
                if (fixed && f.width != fixed && !((f.type == 'M' || f.type == 'G') && f.width == 10))
                    return bad(origin, no, fmt::format("type {} is {} wide here", f.type, fixed));
                if (k < w.size() && to_int(w[k], f.decimals)) ++k;
            } else if (fixed) {
                f.width = fixed;
            } else {
                return bad(origin, no, "the width is missing");
            }
            // What is left after the numbers must be options, in free order. "step" takes the next
            // word as well, so k moves twice for it; a step outside 1..255 is refused as an
            // unknown option. The upper limit lets structure_of store the step in a uint8_t.
            for (; k < w.size(); ++k) {
                std::string o = base::ascii_lower(w[k]);
                if (o == "null")
                    f.nullable = true;
                else if (o == "nocp")
                    f.binary = true;
                else if (o == "step" && k + 1 < w.size() && to_int(w[k + 1], f.step) && f.step >= 1 && f.step <= 255)
                    ++k;
                else
                    return bad(origin, no, "unknown field option " + w[k]);
            }
            if (f.step && f.type != 'I') return bad(origin, no, "an auto-increment step needs type I");
            // Names were put in upper case above, so spellings that differ only in case count as
            // the same field.
            for (const auto& o : cur->fields)
                if (o.name == f.name) return bad(origin, no, "field " + f.name + " is entered twice");
            // Lays the field out alone as a trial, so that a width or number of decimals the table
            // layer refuses is reported with its source line here and not later, when the table is
            // created.
            tables::FieldDef check{f.name, f.type, f.width, f.decimals, f.nullable};
            if (auto lay = tables::dbf::layout({check}, 0xC8, ""); !lay) return bad(origin, no, lay.error().message);
            cur->fields.push_back(std::move(f));
        } else if (kw == "index") {
            // The split serves only to check the line; what is stored is the text as written, and
            // tag_of splits it again when the tag is needed.
            index_line il = split_index_line(rest);
            if (il.tag.empty() || il.expr.empty()) return bad(origin, no, "expected: index <TAG>-<key expression> [UNIQ]");
            if (il.tag.size() > 10) return bad(origin, no, "tag name over 10 characters: " + il.tag);
            if (rest.size() > static_cast<size_t>(index_line_width))
                return bad(origin, no, fmt::format("index line over {} characters", index_line_width));
            // Tested before the insertion, so ten lines are accepted and the eleventh is refused.
            if (cur->taguri.size() == static_cast<size_t>(max_index_lines))
                return bad(origin, no, fmt::format("more than {} index lines", max_index_lines));
            cur->taguri.push_back(rest);
        } else {
            return bad(origin, no, "unknown line \"" + kw + "\"");
        }
    }
    return {};
}

// The first error ends the reading, and the caller then gets no partly filled source.
base::Result<source> read_folder(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path());
    if (ec) return base::Error{tables::err::file_not_found, dir.string() + ": " + ec.message()};
    // Directory order is unspecified; sorting makes the order of the tables, and which of two
    // duplicates is reported, the same on each run.
    std::sort(files.begin(), files.end());
    source src;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        // A file that did not open leaves `in` failed. An empty file sets the fail bit on ss
        // instead, so it passes and adds nothing.
        if (!in) return base::Error{tables::err::file_not_found, "cannot read " + f.string()};
        if (auto st = parse(ss.str(), f.filename().string(), src); !st) return st.error();
    }
    return src;
}

// One layout serves three kinds of row, told apart by tip_art: header rows fill nume to taguri,
// field rows fill the field_ columns, and the version row keeps its text in nume. Columns a row
// does not use stay blank.
tables::Structure install_structure() {
    using namespace tables;
    return {fnum("tip_art", 1),       fnum("crt", 3),          fchar("nume", 20),       fnum("tip_fis", 1),
            flogical("lunar"),        flogical("anual"),       fmemo("taguri"),         fchar("field_name", 10),
            fchar("field_type", 1),   fnum("field_len", 3),    fnum("field_dec", 3),    flogical("field_null"),
            flogical("field_nocp"),   fnum("field_step", 3)};
}

tables::Structure structure_of(const table_entry& t) {
    tables::Structure s;
    for (const auto& f : t.fields) {
        tables::FieldDef d{f.name, f.type, f.width, f.decimals, f.nullable, f.binary};
        if (f.step > 0) {
            d.autoinc = true;
            d.autoinc_next = 1;
            d.autoinc_step = static_cast<uint8_t>(f.step);
        }
        s.push_back(std::move(d));
    }
    return s;
}

// Has to give the same text as crt_tag_expr: key(2, 45) is "2 45" and key(9, 0) is "9  0". A
// number over 999 would widen the key and match no row.
std::string key(int row_kind, int crt) { return fmt::format("{:1d}{:3d}", row_kind, crt); }

std::optional<tables::TagInfo> tag_of(std::string_view line) {
    index_line il = split_index_line(line);
    if (il.tag.empty() || il.expr.empty()) return std::nullopt;
    tables::TagInfo ti;
    ti.name = il.tag;
    ti.key_text = il.expr;
    ti.unique = il.unique;
    return ti;
}

// Only the first hyphen separates, so a minus inside the key survives. "crt-str(crt,3) uniq" gives
// tag CRT, key STR(CRT,3) and unique set; a line without a hyphen gives an empty result.
index_line split_index_line(std::string_view line) {
    index_line out;
    size_t h = line.find('-');
    if (h == std::string_view::npos) return out;
    out.tag = base::ascii_upper(base::trim(line.substr(0, h)));
    std::string e = base::ascii_upper(line.substr(h + 1));
    // Removes each occurrence, wherever it stands in the expression; the loop ends because every
    // pass shortens the text by four characters.
    for (size_t p; (p = e.find("UNIQ")) != std::string::npos;) {
        e.erase(p, 4);
        out.unique = true;
    }
    out.expr = std::string(base::trim(e));
    return out;
}

std::vector<std::string> memo_lines(std::string_view memo) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < memo.size()) {
        size_t e = memo.find_first_of("\r\n", i);
        if (e == std::string_view::npos) e = memo.size();
        out.emplace_back(memo.substr(i, e - i));
        i = e;
        // The two tests in this order take CR LF as one break. A break at the end of the memo adds
        // no empty line, while a blank line in the middle comes out as an empty string, which
        // tag_of turns down.
        if (i < memo.size() && memo[i] == '\r') ++i;
        if (i < memo.size() && memo[i] == '\n') ++i;
    }
    return out;
}

namespace {

base::Status add_tags(tables::Table& t, const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
        auto ti = tag_of(l);
        // Lines that describe no tag are passed over without an error.
        if (!ti) continue;
        if (auto st = t.add_tag(*ti); !st) return st;
    }
    return {};
}

void remove_table_files(const fs::path& dbf) {
    std::error_code ec;
    // A missing file is no error to fs::remove, so the same call clears complete and partial sets;
    // other errors are ignored here.
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) fs::remove(fs::path(dbf).replace_extension(ext), ec);
}

// Writes a table under a temporary name in `dir`, then renames its files to `name`.
template <class Fill>
base::Status write_table(const fs::path& dir, const std::string& name, const tables::Structure& s,
                         const std::vector<std::string>& index_lines, Fill fill) {
    // The process number keeps two runs in the same folder from writing to the same temporary
    // files. With process 123, "install" is built as install_gen123.dbf.
    fs::path tmp = dir / fmt::format("{}_gen{}.dbf", name, ::getpid());
    remove_table_files(tmp);
    bool memo = false, cdx = false;
    {
        auto t = tables::Table::create(tmp, s);
        if (!t) return t.error();
        if (auto st = fill(**t); !st) return st;
        if (auto st = add_tags(**t, index_lines); !st) return st;
        if (auto st = (*t)->flush(); !st) return st;
        memo = (*t)->has_memo();
        cdx = !(*t)->tags().empty();
    }
    fs::path out = dir / (name + ".dbf");
    // Old companions must go too: a new table without a memo or tags would otherwise be left
    // beside the .fpt or .cdx of the earlier one.
    remove_table_files(out);
    std::error_code ec;
    if (memo) fs::rename(fs::path(tmp).replace_extension(".fpt"), fs::path(out).replace_extension(".fpt"), ec);
    if (!ec && cdx) fs::rename(fs::path(tmp).replace_extension(".cdx"), fs::path(out).replace_extension(".cdx"), ec);
    // The .dbf moves last, so it does not appear under its final name before its companions are
    // there.
    if (!ec) fs::rename(tmp, out, ec);
    if (ec) return base::Error{tables::err::file_not_found, "cannot write " + out.string() + ": " + ec.message()};
    return {};
}

}  // namespace

// The version is checked before anything is written. Rows go out sorted by table number, so
// install.dbf does not depend on how the source is divided into files.
base::Status write_install(const source& src, const fs::path& dir) {
    if (src.version.empty()) return base::Error{tables::err::syntax, "the registry has no version row"};
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Sorts pointers because src is const; they stay valid as long as src.tables is not changed.
    std::vector<const table_entry*> order;
    for (const auto& t : src.tables) order.push_back(&t);
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->crt < b->crt; });

    auto fill = [&](tables::Table& t) -> base::Status {
        // Appends a blank row and sets the named columns; the first failure ends the whole fill.
        auto row = [&](std::initializer_list<std::pair<const char*, tables::Value>> vals) -> base::Status {
            if (auto st = t.append_blank(); !st) return st;
            for (const auto& [f, v] : vals)
                if (auto st = t.replace(f, v); !st) return st;
            return {};
        };
        for (const auto* e : order) {
            std::string memo;
            // Ends each line with CR LF, the form memo_lines takes apart.
            for (const auto& l : e->taguri) memo += l + "\r\n";
            if (auto st = row({{"tip_art", tables::Value(row_header)},
                               {"crt", tables::Value(e->crt)},
                               {"nume", tables::Value(e->nume)},
                               {"tip_fis", tables::Value(e->tip_fis)},
                               {"lunar", tables::Value(e->lunar)},
                               {"anual", tables::Value(e->anual)},
                               {"taguri", tables::Value(memo)}});
                !st)
                return st;
            // The field rows of one table share the same key, so their order rests on being
            // appended in the order of the source.
            for (const auto& f : e->fields)
                if (auto st = row({{"tip_art", tables::Value(row_field)},
                                   {"crt", tables::Value(e->crt)},
                                   {"field_name", tables::Value(base::ascii_lower(f.name))},
                                   {"field_type", tables::Value(std::string(1, f.type))},
                                   {"field_len", tables::Value(f.width)},
                                   {"field_dec", tables::Value(f.decimals)},
                                   {"field_null", tables::Value(f.nullable)},
                                   {"field_nocp", tables::Value(f.binary)},
                                   {"field_step", tables::Value(f.step)}});
                    !st)
                    return st;
        }
        // Table numbers start at 1, so number 0 is free for the version row.
        return row({{"tip_art", tables::Value(row_version)}, {"crt", tables::Value(0)}, {"nume", tables::Value(src.version)}});
    };
    if (auto st = write_table(dir, "install", install_structure(), {"CRT-" + std::string(crt_tag_expr)}, fill); !st)
        return st;
    // install.dbf is already in place here; an error in this loop leaves it and the shipped tables
    // written so far.
    for (const auto* e : order) {
        if (!e->shipped) continue;
        if (e->fields.empty()) return base::Error{tables::err::syntax, e->origin + ": a shipped table without fields"};
        auto st = write_table(dir, e->nume, structure_of(*e), e->taguri, [](tables::Table&) { return base::Status{}; });
        if (!st) return st;
    }
    return {};
}

}  // namespace core::registry
