/*
 * Reads a spreadsheet, text or dbf file into one grid of typed cells, so that the import need not
 * know where they came from. read picks a reader by extension; the xlsx and xls readers place
 * cells by position through at, which keeps the size within bounds, while the csv and dbf readers
 * append whole rows. A successful read ends with trim, which sets the last used column. Texts are
 * brought to Windows-1250 on the way in, and date serials pass through from_serial. Failures come
 * back as errors built by unreadable, which names the file.
 */
#include <freexl.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include "base/codepage.h"
#include "base/text.h"
#include "calcule/partners/sheet.h"
#include "calcule/partners/zipfile.h"
#include "tables/dbf/table.h"
#include "tables/errors.h"

namespace partners::sheet {
namespace fs = std::filesystem;
using base::Date;
using base::DateTime;

namespace {

base::Error unreadable(const fs::path& file, const std::string& why) {
    return base::make_error(tables::err::not_a_table, "fisierul " + file.string() + " nu se poate citi: " + why);
}

std::string to_1250(std::string_view utf8) { return base::from_utf8(utf8, base::CodePage::cp1250); }

// The cell at (row, col), made room for; nullptr when the sheet would outgrow max_cells.
cell* at(grid& g, size_t row, size_t col) {
    // Checked first so that the slot arithmetic below works on small numbers and cannot wrap
    // round.
    if (row >= max_cells || col >= max_cells) return nullptr;
    if (g.rows.size() <= row) {
        // Slots count row entries as well as cells: in an empty grid, row index 4 and column index
        // 2 take 5 + 3 = 8. The limit is tested before the resize, so one far-off cell is refused
        // before its memory is taken. The returned pointer holds only until a later call enlarges
        // the grid.
        g.slots += row + 1 - g.rows.size();
        if (g.slots > max_cells) return nullptr;
        g.rows.resize(row + 1);
    }
    auto& r = g.rows[row];
    if (r.size() <= col) {
        g.slots += col + 1 - r.size();
        if (g.slots > max_cells) return nullptr;
        r.resize(col + 1);
    }
    return &r[col];
}

base::Error too_large(const fs::path& file) {
    return unreadable(file, "foaia are peste " + std::to_string(max_cells) + " de celule");
}

// Day 0 for serials from 61 on. Below that the 1900 system runs one day behind, because it counts
// a 29 February 1900 that did not exist.
int jdn_1899_12_30() { return base::make_date(1899, 12, 30).jdn; }

// --- xlsx

// "B12" -> column 2 (1-based), row 12; 0 when absent.
void parse_ref(const char* ref, int& col, int& row) {
    // Letters are digits in base 26 with A as 1, so "AB7" gives 1 * 26 + 2 = 28 and row 7. A part
    // that is absent stays 0, which read_xlsx replaces by its running position.
    col = 0;
    row = 0;
    const char* p = ref;
    while (*p && std::isalpha(static_cast<unsigned char>(*p))) {
        col = col * 26 + (std::toupper(static_cast<unsigned char>(*p)) - 'A' + 1);
        ++p;
    }
    while (*p && std::isdigit(static_cast<unsigned char>(*p))) {
        row = row * 10 + (*p - '0');
        ++p;
    }
}

// These ids may be used without a format code in the styles, so the number alone has to decide.
// read_xlsx asks here only when the file defines no format under the id.
bool builtin_date_format(int id) { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58); }

// A custom number format shows a date when it holds a day, month or year part outside quotes,
// escapes and brackets (colour and condition sections).
bool custom_date_format(std::string_view f) {
    // A day or year letter decides; a month letter is passed over because it may mean minutes.
    // "dd/mm/yyyy" is a date at its first letter, "hh:mm" is not, and in "[Red]0.00" the bracket
    // hides the d of the colour.
    bool in_quote = false, in_bracket = false;
    for (size_t i = 0; i < f.size(); ++i) {
        char c = f[i];
        if (in_quote) {
            if (c == '"') in_quote = false;
            continue;
        }
        if (in_bracket) {
            if (c == ']') in_bracket = false;
            continue;
        }
        if (c == '"') in_quote = true;
        else if (c == '[') in_bracket = true;
        else if (c == '\\') ++i;
        else if (c == 'd' || c == 'D' || c == 'y' || c == 'Y' || c == 'm' || c == 'M') {
            if (c == 'm' || c == 'M') {
                // "m" next to "h" or "s" is minutes; a format with only that is a time.
                continue;
            }
            return true;
        }
    }
    return false;
}

// A string is either one plain "t" or a series of formatted runs "r", whose texts are joined.
// Other children, such as phonetic readings, are left out so that they do not mix with the text.
std::string si_text(pugi::xml_node si) {
    std::string out;
    for (pugi::xml_node n : si.children()) {
        std::string_view name = n.name();
        if (name == "t") out += n.text().get();
        else if (name == "r") out += n.child("t").text().get();
    }
    return out;
}

// A relationship target is relative to the "xl" folder or, with a leading slash, to the root of
// the package. Both "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" become
// "xl/worksheets/sheet1.xml", as zip member names have no leading slash.
std::string resolve_target(std::string_view target) {
    if (!target.empty() && target.front() == '/') return std::string(target.substr(1));
    std::string t(target);
    if (t.rfind("xl/", 0) == 0) return t;
    return "xl/" + t;
}

base::Result<pugi::xml_document> load_member(const fs::path& file, std::string_view member, bool required,
                                             bool* present = nullptr) {
    auto bytes = zipfile::read_member(file, member);
    if (!bytes) return bytes.error();
    pugi::xml_document doc;
    if (present) *present = bytes->has_value();
    // A missing optional member gives an empty document. Lookups in it find nothing, so the
    // callers' loops simply do not run.
    if (!bytes->has_value()) {
        if (required) return unreadable(file, "lipseste " + std::string(member));
        return doc;
    }
    auto r = doc.load_buffer((*bytes)->data(), (*bytes)->size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r) return unreadable(file, std::string(member) + ": " + r.description());
    return doc;
}

// --- csv

char guess_separator(std::string_view text) {
    // Only the first line is examined; without a line end that is the whole text. Separators
    // inside quotes are not counted. "a;b;c,d" has two semicolons against one comma and gives a
    // semicolon.
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    size_t counts[3] = {0, 0, 0};
    const char seps[3] = {';', ',', '\t'};
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        for (int i = 0; i < 3; ++i)
            if (c == seps[i]) ++counts[i];
    }
    int best = 1;  // a comma unless another separator is more frequent
    for (int i = 0; i < 3; ++i)
        if (counts[i] > counts[best]) best = i;
    return seps[best];
}

// A number written with a point as decimal separator (the whole trimmed text).
bool parse_number(std::string_view s, double& out) {
    // from_chars ignores the locale and takes no leading plus, hence its removal. The whole text
    // must be used up, so "1,5" and "12 buc" are not numbers while "1e3" is 1000; infinities and
    // NaN are refused. `out` may be changed even when the result is false.
    s = base::trim(s);
    if (s.empty()) return false;
    if (s.front() == '+') s.remove_prefix(1);
    const char* b = s.data();
    const char* e = b + s.size();
    auto r = std::from_chars(b, e, out, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == e && std::isfinite(out);
}

}  // namespace

// Only the tails go: an empty row or cell between used ones stays, so that positions still match
// the sheet. Cells must be placed before this, since last_col is computed here and nowhere else.
void grid::trim() {
    last_col = 0;
    size_t last_row = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        auto& row = rows[r];
        while (!row.empty() && row.back().k == kind::empty) row.pop_back();
        if (!row.empty()) {
            last_row = r + 1;
            last_col = std::max(last_col, static_cast<int>(row.size()));
        }
    }
    rows.resize(last_row);
}

// In the 1900 system serial 1 becomes day 2 after 30 December 1899, which is 1 January 1900; from
// 61, 1 March 1900, no shift is needed. 45292.5 gives 1 January 2024 with 43200000 ms, noon. In
// the 1904 system serial 0 is 1 January 1904.
DateTime from_serial(double serial, bool d1904) {
    double day = std::floor(serial);
    double frac = serial - day;
    int32_t base_jdn = d1904 ? base::make_date(1904, 1, 1).jdn : jdn_1899_12_30();
    int32_t d = static_cast<int32_t>(day);
    if (!d1904 && d < 61) d += 1;  // before the spreadsheet's 29 February 1900
    int32_t ms = static_cast<int32_t>(std::llround(frac * 86400000.0));
    // A fraction just below 1 can round up to a full day; it is carried over so that ms stays
    // below 86400000.
    if (ms >= 86400000) {
        ms -= 86400000;
        d += 1;
    }
    return DateTime{base_jdn + d, ms};
}

// The reverse of from_serial for the 1900 system. 1 January 1900 lies 2 days after the base and
// gives 1; 1 March 1900 gives 61, so 60 is not produced for a whole day.
double to_serial(DateTime t) {
    int32_t d = t.jdn - jdn_1899_12_30();
    if (d < 61) d -= 1;
    return d + t.ms / 86400000.0;
}

// The place of the four-digit group tells the order: "2024-03-05" and "05.03.2024" are both 5
// March 2024. A two-digit year, a missing part or a group of more than four digits gives an empty
// date. Reading stops at the first blank or T, so a time after the date does no harm.
Date parse_date(std::string_view text) {
    std::string_view s = base::trim(text);
    int parts[3] = {0, 0, 0};
    int lens[3] = {0, 0, 0};
    int n = 0;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            if (n > 2 || lens[n] >= 4) return {};
            parts[n] = parts[n] * 10 + (c - '0');
            ++lens[n];
        } else if ((c == '/' || c == '-' || c == '.') && n < 2 && lens[n] > 0) {
            ++n;
        } else if (c == ' ' || c == 'T') {
            break;  // a time may follow
        } else {
            return {};
        }
    }
    if (n != 2 || lens[2] == 0) return {};
    if (lens[0] == 4) return base::make_date(parts[0], parts[1], parts[2]);
    if (lens[2] == 4) return base::make_date(parts[2], parts[1], parts[0]);
    return {};
}

base::Result<grid> read_xlsx(const fs::path& file) {
    auto wb = load_member(file, "xl/workbook.xml", true);
    if (!wb) return wb.error();
    pugi::xml_node workbook = wb->child("workbook");
    bool d1904 = workbook.child("workbookPr").attribute("date1904").as_bool();
    int active = workbook.child("bookViews").child("workbookView").attribute("activeTab").as_int(0);
    std::string rid;
    int i = 0;
    for (pugi::xml_node s : workbook.child("sheets").children("sheet")) {
        // The first sheet's id is kept as a fallback, for an active index that lies beyond the
        // list.
        if (i == 0 || i == active) rid = s.attribute("r:id").value();
        if (i == active) break;
        ++i;
    }
    if (rid.empty()) return unreadable(file, "nu are foi");
    // The workbook names its sheets by relationship id; this member maps the id to the sheet's
    // file.
    auto rels = load_member(file, "xl/_rels/workbook.xml.rels", true);
    if (!rels) return rels.error();
    std::string target;
    for (pugi::xml_node r : rels->child("Relationships").children("Relationship"))
        if (rid == r.attribute("Id").value()) target = r.attribute("Target").value();
    if (target.empty()) return unreadable(file, "foaia activa lipseste");

    // Text cells hold an index into this list, so its order must be that of the file, empty
    // strings included.
    std::vector<std::string> shared;
    {
        auto sst = load_member(file, "xl/sharedStrings.xml", false);
        if (!sst) return sst.error();
        for (pugi::xml_node si : sst->child("sst").children("si")) shared.push_back(to_1250(si_text(si)));
    }
    // Indexed by the position of the "xf" entry, which is the number a cell carries in its "s"
    // attribute. A format defined in the file goes before the built-in meaning of its id.
    std::vector<bool> date_style;
    {
        auto styles = load_member(file, "xl/styles.xml", false);
        if (!styles) return styles.error();
        pugi::xml_node ss = styles->child("styleSheet");
        std::unordered_map<int, bool> custom;
        for (pugi::xml_node f : ss.child("numFmts").children("numFmt"))
            custom[f.attribute("numFmtId").as_int()] = custom_date_format(f.attribute("formatCode").value());
        for (pugi::xml_node xf : ss.child("cellXfs").children("xf")) {
            int id = xf.attribute("numFmtId").as_int();
            auto it = custom.find(id);
            date_style.push_back(it != custom.end() ? it->second : builtin_date_format(id));
        }
    }

    auto sheet = load_member(file, resolve_target(target), true);
    if (!sheet) return sheet.error();
    grid g;
    int next_row = 1;
    for (pugi::xml_node row : sheet->child("worksheet").child("sheetData").children("row")) {
        // The row number is optional in the file; a row without one follows the previous row.
        // Cells do the same below: one without a reference after C lands in D.
        int rnum = row.attribute("r").as_int(next_row);
        next_row = rnum + 1;
        int next_col = 1;
        for (pugi::xml_node c : row.children("c")) {
            int col = 0, r = 0;
            parse_ref(c.attribute("r").value(), col, r);
            if (col == 0) col = next_col;
            if (r == 0) r = rnum;
            next_col = col + 1;
            // The format's own limits, 1048576 rows and 16384 columns. A cell outside them is
            // skipped without failing the import.
            if (r < 1 || col < 1 || r > 1048576 || col > 16384) continue;
            std::string_view t = c.attribute("t").value();
            pugi::xml_node v = c.child("v");
            cell out;
            if (t == "s") {
                // A cell without a value element has formatting only and stays empty; the other
                // types test the same. For a formula, the result saved with it is read and nothing
                // is calculated.
                if (!v) continue;
                size_t k = static_cast<size_t>(v.text().as_ullong());
                out.k = kind::text;
                // An index beyond the list gives an empty text instead of reading past its end.
                out.text = k < shared.size() ? shared[k] : std::string();
            } else if (t == "inlineStr") {
                out.k = kind::text;
                out.text = to_1250(si_text(c.child("is")));
            } else if (t == "str" || t == "e") {
                if (!v) continue;
                out.k = kind::text;
                out.text = to_1250(v.text().get());
            } else if (t == "b") {
                if (!v) continue;
                out.k = kind::logical;
                out.number = v.text().as_int() != 0 ? 1 : 0;
            } else if (t == "d") {
                if (!v) continue;
                std::string_view iso = v.text().get();
                Date d = parse_date(iso.substr(0, 10));
                if (d.empty()) {
                    out.k = kind::text;
                    out.text = to_1250(iso);
                } else {
                    out.k = iso.size() > 10 ? kind::datetime : kind::date;
                    out.when = DateTime{d.jdn, 0};
                }
            } else {
                if (!v) continue;
                std::string_view txt = v.text().get();
                double n = 0;
                // Cells of the remaining types should hold a number; content that does not parse
                // is kept as text so that it is not lost.
                if (!parse_number(txt, n)) {
                    out.k = kind::text;
                    out.text = to_1250(txt);
                } else {
                    size_t s = c.attribute("s").as_uint(0);
                    // The file stores dates as plain numbers, so only the style tells them apart.
                    // With a date style 45292 is a date and 45292.5 a date-time; without one both
                    // stay numbers.
                    if (s < date_style.size() && date_style[s]) {
                        out.when = from_serial(n, d1904);
                        out.k = out.when.ms != 0 ? kind::datetime : kind::date;
                    } else {
                        out.k = kind::number;
                        out.number = n;
                    }
                }
            }
            cell* slot = at(g, static_cast<size_t>(r - 1), static_cast<size_t>(col - 1));
            if (!slot) return too_large(file);
            *slot = std::move(out);
        }
    }
    g.trim();
    return g;
}

base::Result<grid> read_xls(const fs::path& file) {
    const void* h = nullptr;
    int rc = freexl_open(file.c_str(), &h);
    if (rc != FREEXL_OK) {
        // The handle may be set even when opening fails, so it is released here, before the guard
        // below exists.
        if (h) freexl_close(h);
        return unreadable(file, "nu este un fisier xls (" + std::to_string(rc) + ")");
    }
    // Closes the workbook on each later return. Texts obtained through the handle are copied into
    // the cells before that.
    struct closer {
        const void* h;
        ~closer() { freexl_close(h); }
    } close_it{h};
    unsigned int password = 0;
    if (freexl_get_info(h, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED)
        return unreadable(file, "este protejat cu parola");
    unsigned int sheets = 0;
    if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
        return unreadable(file, "nu are foi");
    if (freexl_select_active_worksheet(h, 0) != FREEXL_OK) return unreadable(file, "foaia 1");
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK) return unreadable(file, "dimensiunile foii");
    grid g;
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            // A cell that cannot be read is passed over and stays empty; the rest of the sheet is
            // still read.
            if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK) continue;
            cell out;
            switch (v.type) {
                case FREEXL_CELL_INT:
                    out.k = kind::number;
                    out.number = v.value.int_value;
                    break;
                case FREEXL_CELL_DOUBLE:
                    out.k = kind::number;
                    out.number = v.value.double_value;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    out.k = kind::text;
                    out.text = to_1250(v.value.text_value ? v.value.text_value : "");
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME: {
                    // FreeXL hands dates over as text, "2024-01-01" or "2024-01-01 08:30:15". The
                    // first ten characters give the day.
                    std::string_view s = v.value.text_value ? v.value.text_value : "";
                    Date d = parse_date(s.substr(0, 10));
                    if (d.empty()) break;
                    out.k = v.type == FREEXL_CELL_DATE ? kind::date : kind::datetime;
                    out.when = DateTime{d.jdn, 0};
                    // Long enough to hold a time, with hours at 11, minutes at 14 and seconds at
                    // 17. 08:30:15 gives ((8 * 60 + 30) * 60 + 15) * 1000 = 30615000 ms.
                    if (s.size() >= 19) {
                        int hh = std::atoi(std::string(s.substr(11, 2)).c_str());
                        int mm = std::atoi(std::string(s.substr(14, 2)).c_str());
                        int ss = std::atoi(std::string(s.substr(17, 2)).c_str());
                        out.when.ms = ((hh * 60 + mm) * 60 + ss) * 1000;
                    }
                    break;
                }
                case FREEXL_CELL_TIME:
                    // A cell has no kind for a time without a day, so it is passed on as text.
                    out.k = kind::text;
                    out.text = v.value.text_value ? v.value.text_value : "";
                    break;
                default: break;
            }
            // Empty cells are not placed, so a wide but sparsely used sheet takes fewer slots.
            if (out.k == kind::empty) continue;
            cell* slot = at(g, r, c);
            if (!slot) return too_large(file);
            *slot = std::move(out);
        }
    }
    g.trim();
    return g;
}

base::Result<grid> read_csv(const fs::path& file) {
    // Binary mode leaves line ends as they are in the file; the loop below deals with them.
    std::ifstream in(file, std::ios::binary);
    if (!in) return unreadable(file, std::strerror(errno));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return unreadable(file, "eroare de citire");
    // The byte order mark must go first, or it would become part of the first field and hide a
    // quote at its start.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    // Decided once for the whole file: valid UTF-8 is converted, other bytes are taken as
    // Windows-1250 already.
    bool utf8 = base::valid_utf8(text);
    char sep = guess_separator(text);
    grid g;
    std::vector<std::string> fields;
    std::string field;
    // `quoted` is true between the quotes. `was_quoted` remembers that the field began with one,
    // so that an empty quoted field still counts and a second opening quote is not accepted.
    bool quoted = false, was_quoted = false;
    auto end_field = [&] {
        fields.push_back(std::move(field));
        field.clear();
    };
    auto end_row = [&] {
        std::vector<cell> row;
        for (auto& f : fields) {
            cell c;
            std::string v = utf8 ? to_1250(f) : f;
            double n = 0;
            // A blank field keeps its place as an empty cell, so the fields after it stay in their
            // columns.
            if (base::trim(v).empty()) {
            } else if (parse_number(v, n)) {
                c.k = kind::number;
                c.number = n;
                c.text = std::string(base::trim(v));  // "007" stays "007" in a text field
            } else {
                c.k = kind::text;
                c.text = std::move(v);
            }
            row.push_back(std::move(c));
        }
        g.rows.push_back(std::move(row));
        fields.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"') {
                // Inside quotes a doubled quote stands for one: "a""b" reads as a"b. Separators
                // and line ends there belong to the field.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty() && !was_quoted) {
            quoted = was_quoted = true;
        } else if (c == sep) {
            end_field();
            was_quoted = false;
        } else if (c == '\n' || c == '\r') {
            // A carriage return with a line feed is one line end, and either alone is one too. A
            // blank line still makes a row, which keeps the later row numbers right.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            end_field();
            end_row();
            was_quoted = false;
        } else {
            field += c;
        }
    }
    // Takes in a last line without a line end. After a final line end nothing is pending, so no
    // extra row appears.
    if (!field.empty() || !fields.empty() || was_quoted) {
        end_field();
        end_row();
    }
    g.trim();
    return g;
}

base::Result<grid> read_dbf(const fs::path& file) {
    tables::OpenOptions opt;
    opt.read_only = true;
    auto t = tables::Table::open(file, opt);
    if (!t) return unreadable(file, t.error().message);
    tables::Table& tab = **t;
    base::CodePage cp = tab.codepage();
    // Converted by way of UTF-8 unless the table is in the cursors' code page already.
    auto text_of = [&](const std::string& bytes) {
        if (cp == base::CodePage::cp1250) return bytes;
        return to_1250(base::to_utf8(bytes, cp));
    };
    grid g;
    const auto& st = tab.structure();
    // The field names make row 1, in lower case, so the records begin at row 2.
    std::vector<cell> heading;
    for (const auto& f : st) {
        cell c;
        c.k = kind::text;
        c.text = base::ascii_lower(f.name);
        heading.push_back(std::move(c));
    }
    g.rows.push_back(std::move(heading));
    for (auto s = tab.go_top(); s && !tab.eof(); s = tab.skip(1)) {
        std::vector<cell> row;
        for (int f = 0; f < tab.field_count(); ++f) {
            cell c;
            auto v = tab.get(f);
            // Null values, blank texts and empty dates leave the cell empty, but it is still added
            // so that columns match the fields.
            if (v && !v->is_null()) {
                switch (v->kind()) {
                    case tables::Kind::Number:
                        c.k = kind::number;
                        c.number = v->as_number();
                        break;
                    case tables::Kind::Logical:
                        c.k = kind::logical;
                        c.number = v->as_bool() ? 1 : 0;
                        break;
                    case tables::Kind::Text:
                        if (!base::rtrim(v->as_text()).empty()) {
                            c.k = kind::text;
                            // Character fields are padded with blanks at the end, so these are
                            // cut; leading blanks stay.
                            c.text = text_of(std::string(base::rtrim(v->as_text())));
                        }
                        break;
                    case tables::Kind::Date:
                        if (!v->as_date().empty()) {
                            c.k = kind::date;
                            c.when = v->as_datetime();
                        }
                        break;
                    case tables::Kind::DateTime:
                        if (!v->as_datetime().empty()) {
                            c.k = kind::datetime;
                            c.when = v->as_datetime();
                        }
                        break;
                    default: break;
                }
            }
            row.push_back(std::move(c));
        }
        g.rows.push_back(std::move(row));
    }
    g.trim();
    return g;
}

// The extension alone chooses the reader; the content is not examined. Besides the usual four,
// .xlsm is read as xlsx and .txt as csv. A folder or a missing path is refused before that.
base::Result<grid> read(const fs::path& file) {
    std::string ext = base::ascii_lower(file.extension().string());
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return unreadable(file, "nu exista");
    if (ext == ".xlsx" || ext == ".xlsm") return read_xlsx(file);
    if (ext == ".xls") return read_xls(file);
    if (ext == ".csv" || ext == ".txt") return read_csv(file);
    if (ext == ".dbf") return read_dbf(file);
    return unreadable(file, "tip de fisier necunoscut");
}

}  // namespace partners::sheet
