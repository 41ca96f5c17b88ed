/*
 * Turns a line-based text into a table file with its index. `write_list` first reads the whole
 * text into memory, so a syntax error is reported before the folder is touched. It then builds the
 * table under names starting with "~" and renames the finished files into place. `write_lists`
 * feeds it the sources of a folder and stops at the first failure, leaving the lists already
 * written.
 */
#include "core/install_lists.h"

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "tables/dbf/table.h"
#include "tables/errors.h"
#include "tables/index.h"

namespace fs = std::filesystem;

namespace core {

namespace {

// The message has the form origin:line: text, for example "lace.txt:7: unknown line".
base::Error bad(std::string_view origin, int line, const std::string& what) {
    return base::Error{tables::err::syntax, std::string(origin) + ":" + std::to_string(line) + ": " + what};
}

// Empty pieces are kept, so values stay aligned with their fields: "1||x" gives three pieces, and
// an empty text gives one empty piece.
std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        out.emplace_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) break;
        start = p + 1;
    }
    return out;
}

// 0 means the type has no fixed width; `write_list` then refuses a field line that gives none.
int fixed_width(char type) {
    switch (type) {
        case 'D': case 'B': case 'Y': case 'T': return 8;
        case 'L': return 1;
        case 'M': case 'I': case 'G': return 4;
        default: return 0;
    }
}

}  // namespace

base::Status write_list(std::string_view source, std::string_view origin, const fs::path& dir) {
    std::string name;
    tables::Structure fields;
    std::vector<std::pair<std::string, std::string>> tags;
    std::vector<std::vector<std::string>> rows;
    std::istringstream in{std::string(source)};
    std::string raw;
    int lineno = 0;
    while (std::getline(in, raw)) {
        ++lineno;
        std::string_view line = base::trim(raw);
        if (line.empty() || line[0] == '#') continue;
        size_t sp = line.find(' ');
        std::string_view word = line.substr(0, sp);
        std::string_view rest = sp == std::string_view::npos ? std::string_view() : base::trim(line.substr(sp + 1));
        if (word == "file") {
            name = std::string(rest);
        } else if (word == "field") {
            std::istringstream f{std::string(rest)};
            tables::FieldDef d;
            std::string type;
            f >> d.name >> type;
            if (d.name.empty() || type.size() != 1) return bad(origin, lineno, "bad field line");
            d.name = base::ascii_upper(d.name);
            d.type = base::ascii_upper(type[0]);
            // When the width is missing the stream stays in its failed state, so the decimals fail
            // too and become 0. "crt N 3" gives width 3 and no decimals.
            if (!(f >> d.width)) d.width = fixed_width(d.type);
            if (!(f >> d.decimals)) d.decimals = 0;
            if (d.width <= 0) return bad(origin, lineno, "field without a width");
            fields.push_back(d);
        } else if (word == "index") {
            // The first hyphen separates tag and key, so the key expression may hold hyphens but
            // the tag may not.
            size_t h = rest.find('-');
            if (h == std::string_view::npos) return bad(origin, lineno, "index line without a hyphen");
            tags.emplace_back(base::ascii_upper(base::trim(rest.substr(0, h))), std::string(base::trim(rest.substr(h + 1))));
        } else if (word == "row") {
            auto vals = split(rest, '|');
            // The count is taken against the fields read so far, so field lines must stand before
            // the rows that use them. Fewer values are accepted.
            if (vals.size() > fields.size()) return bad(origin, lineno, "more values than fields");
            rows.push_back(std::move(vals));
        } else {
            return bad(origin, lineno, "unknown line");
        }
    }
    if (name.empty() || fields.empty()) return bad(origin, lineno, "a list needs its file line and fields");
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::path tmp_dbf = dir / ("~" + name + ".dbf");
    fs::path tmp_cdx = dir / ("~" + name + ".cdx");
    // Files left by an interrupted run must go: an old temporary index would otherwise be renamed
    // into place below for a list without tags.
    fs::remove(tmp_dbf, ec);
    fs::remove(tmp_cdx, ec);
    {
        // The inner block ends the table object's life before the renames, because Windows may
        // refuse to rename a file that is still open.
        auto t = tables::Table::create(tmp_dbf, fields);
        if (!t) return t.error();
        tables::Table& tb = **t;
        for (const auto& r : rows) {
            if (auto s = tb.append_blank(); !s) return s;
            for (size_t i = 0; i < fields.size(); ++i) {
                const tables::FieldDef& f = fields[i];
                std::string v(i < r.size() ? base::trim(r[i]) : std::string_view());
                // A missing number of type N or F is stored as 0, while other missing values keep
                // what `append_blank` left. Past the next line `r[i]` is read only for a value the
                // row really has.
                if (v.empty() && (f.type == 'N' || f.type == 'F')) v = "0";
                if (v.empty()) continue;
                tables::Value val;
                switch (f.type) {
                    case 'N': case 'F': case 'I': case 'B': case 'Y': val = tables::Value(std::stod(v)); break;
                    case 'D': val = tables::Value(base::from_dmy(v)); break;
                    // These three spellings, in capitals, mean true; any other text, such as "t"
                    // or "1", is stored as false.
                    case 'L': val = tables::Value(v == "T" || v == "Y" || v == ".T."); break;
                    default: val = tables::Value(r[i]); break;  // texts as written
                }
                if (auto s = tb.replace(static_cast<int>(i), val); !s) return s;
            }
        }
        for (const auto& [tag, expr] : tags) {
            tables::TagInfo ti;
            ti.name = tag;
            ti.key_text = expr;
            if (auto s = tb.add_tag(ti); !s) return s;
        }
        if (auto s = tb.flush(); !s) return s;
    }
    fs::path dbf = dir / (name + ".dbf");
    fs::rename(tmp_dbf, dbf, ec);
    if (ec) return base::Error{tables::err::file_not_found, ec.message()};
    // Without a new index, one from an earlier build is removed, so that it does not stay beside a
    // table it was not made for.
    if (fs::exists(tmp_cdx)) {
        fs::rename(tmp_cdx, dir / (name + ".cdx"), ec);
        if (ec) return base::Error{tables::err::file_not_found, ec.message()};
    } else {
        fs::remove(dir / (name + ".cdx"), ec);
    }
    return {};
}

base::Status write_lists(const fs::path& src_dir, const fs::path& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(src_dir, ec)) {
        if (e.path().extension() != ".txt") continue;
        std::ifstream f(e.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // A source that cannot be opened reads as empty text and fails here for want of its file
        // line.
        if (auto s = write_list(text, e.path().filename().string(), dir); !s) return s;
    }
    // A folder that cannot be opened gives an empty loop, and its error is reported here.
    if (ec) return base::Error{tables::err::file_not_found, ec.message()};
    return {};
}

}  // namespace core
