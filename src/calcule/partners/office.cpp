/*
 * Moves table data to and from office files. `export_xl` walks a table row by row into a new
 * workbook, puts it in the program folder under its final name when complete, and opens it.
 * `xl_import` goes the other way: it reads a sheet into a grid, appends a row to `tmpxl` for each
 * grid row, and passes cells through `convert`, collecting the refused ones for one message at the
 * end. The word-processor part turns values into text with `word_text` and puts them in place of
 * placeholders in a document.
 */
#include "calcule/partners/office.h"

#include <xlsxwriter.h>

#include <cmath>
#include <cstdio>
#include <system_error>

#include "base/codepage.h"
#include "base/date.h"
#include "base/text.h"
#include "calcule/partners/sheet.h"
#include "core/app.h"
#include "core/constants.h"
#include "core/tempdir.h"
#include "platform/os.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace partners {
namespace fs = std::filesystem;
using platform::Buttons;
using platform::Icon;
using tables::Kind;
using tables::Value;

namespace {

// Fifteen significant digits hide binary rounding, so 0.1 + 0.2 gives "0.3"; from 1e15 up the
// result has an exponent. The test for zero also keeps negative zero from printing as "-0".
std::string number_text(double n) {
    if (!std::isfinite(n)) return "***";
    if (n == 0) return "0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", n);
    return buf;
}

std::string utf8_of(std::string_view bytes) { return base::display_utf8(bytes); }

fs::path program_folder() {
    fs::path dir = core::goapp().cale_prg;
    if (dir.empty()) {
        std::error_code ec;
        dir = fs::current_path(ec);
    }
    return dir;
}

}  // namespace

// A null or a date anywhere in 1900 counts as empty; a value of another kind does not, even an
// empty text.
bool data_gol(const Value& date) {
    if (date.is_null()) return true;
    if (date.kind() != Kind::Date && date.kind() != Kind::DateTime) return false;
    base::Date d = date.as_date();
    return d.empty() || base::ymd(d).year == 1900;
}

// --- export

namespace {

// A field of type N with 2 decimals gets "0.00". An empty result means the column is written
// without a number format.
std::string number_format(const tables::FieldDef& f) {
    if (f.type == 'I') return "0";
    if (f.type == 'Y') return "0.0000";
    if ((f.type == 'N' || f.type == 'F') && f.decimals > 0) return "0." + std::string(static_cast<size_t>(f.decimals), '0');
    if (f.type == 'N' || f.type == 'F') return "0";
    return {};
}

}  // namespace

fs::path export_xl(calcule::proc& p, tables::Workspace& ws, std::string_view alias, std::string_view file_name) {
    std::string name(base::trim(file_name));
    // The name must be a bare file name: a separator, "." or ".." could lead out of the program
    // folder.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." ||
        name == "..") {
        p.err("nume de fisier nepermis: " + utf8_of(name));
        return {};
    }
    tables::Table* t = ws.table(alias);
    if (!t) {
        p.Error(base::make_error(tables::err::alias_not_found, "Alias '" + std::string(alias) + "' is not found."),
                "export_xl");
        return {};
    }
    fs::path folder = program_folder();
    fs::path target = folder / name;
    std::string ext = base::ascii_lower(target.extension().string());
    // "raport" and "raport.xls" both become "raport.xlsx"; another extension is kept as given.
    if (ext.empty() || ext == ".xls") target.replace_extension(".xlsx");
    const std::string shown = utf8_of(target.string());
    auto copy_failed = [&] {
        platform::ui().message("nu se poate copia " + shown + "\ncauza posibila: este deja deschis in XL", Icon::Warning,
                               Buttons::Ok, std::string(core::atentie));
        return fs::path();
    };

    // Written beside the target, then renamed over it: a failed write leaves an earlier file whole.
    std::error_code ec;
    // The suffix goes after the whole name, as in "raport.xlsx.part~". Staying in the same folder
    // keeps the final rename within one file system.
    fs::path tmp = target;
    tmp += ".part~";
    auto tmpdir = core::user_temp_dir();
    std::string tmpdir_text = tmpdir ? tmpdir->string() : std::string();
    lxw_workbook_options opt{};
    // In this mode the library holds just the current row in memory and cannot go back to an
    // earlier one, so the header comes first and the rows follow in rising order.
    opt.constant_memory = LXW_TRUE;
    opt.tmpdir = tmpdir ? tmpdir_text.data() : nullptr;
    lxw_workbook* wb = workbook_new_opt(tmp.c_str(), &opt);
    if (!wb) return copy_failed();
    // From here until `workbook_close` there must be no early return, since that call is what
    // frees the workbook, its sheet and its formats.
    lxw_worksheet* sheet = workbook_add_worksheet(wb, nullptr);
    const auto& st = t->structure();
    std::vector<lxw_format*> formats(st.size(), nullptr);
    lxw_format* date_fmt = workbook_add_format(wb);
    format_set_num_format(date_fmt, "dd/mm/yyyy");
    lxw_format* datetime_fmt = workbook_add_format(wb);
    format_set_num_format(datetime_fmt, "dd/mm/yyyy hh:mm:ss");
    for (size_t f = 0; f < st.size(); ++f) {
        std::string nf = number_format(st[f]);
        if (st[f].type == 'D') formats[f] = date_fmt;
        else if (st[f].type == 'T') formats[f] = datetime_fmt;
        else if (!nf.empty()) {
            formats[f] = workbook_add_format(wb);
            format_set_num_format(formats[f], nf.c_str());
        }
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(f), base::ascii_lower(st[f].name).c_str(), nullptr);
    }
    lxw_row_t row = 1;
    // The walk moves the caller's row pointer, so its place is noted here and restored below if it
    // was on an existing row.
    const uint32_t was_at = t->recno();
    base::Status walk = t->go_top();
    std::string buf;
    while (walk && !t->eof()) {
        for (size_t f = 0; f < st.size(); ++f) {
            auto v = t->get(static_cast<int>(f));
            // A null or unreadable field leaves its cell empty; the row is still written.
            if (!v || v->is_null()) continue;
            auto col = static_cast<lxw_col_t>(f);
            switch (v->kind()) {
                case Kind::Number: worksheet_write_number(sheet, row, col, v->as_number(), formats[f]); break;
                case Kind::Logical: worksheet_write_boolean(sheet, row, col, v->as_bool(), nullptr); break;
                case Kind::Date:
                case Kind::DateTime: {
                    auto d = v->as_datetime();
                    if (d.empty()) break;
                    // A date cell must hold a whole serial number, as the fraction is the time of
                    // day.
                    if (v->kind() == Kind::Date) d.ms = 0;
                    worksheet_write_number(sheet, row, col, sheet::to_serial(d), formats[f]);
                    break;
                }
                case Kind::Text: {
                    // Drops the blanks that pad fixed-width fields; a text of blanks leaves the
                    // cell empty.
                    std::string_view s = base::rtrim(v->as_text());
                    if (s.empty()) break;
                    buf = utf8_of(s);
                    worksheet_write_string(sheet, row, col, buf.c_str(), nullptr);
                    break;
                }
                default: break;
            }
        }
        ++row;
        walk = t->skip(1);
    }
    if (was_at >= 1 && was_at <= t->row_count()) (void)t->go(was_at);
    // Called even when the walk failed, because it also releases the workbook. Either failure then
    // discards the partial file, and an earlier target stays as it was.
    lxw_error closed = workbook_close(wb);
    if (!walk || closed != LXW_NO_ERROR) {
        fs::remove(tmp, ec);
        if (!walk) p.Error(walk.error(), "export_xl");
        return copy_failed();
    }
    fs::rename(tmp, target, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return copy_failed();
    }
    // Results up to 32 mean failure, as with `ShellExecute` on Windows. The workbook exists by
    // then, so its path is still returned, and the user gets its name and the open folder instead.
    int opened = platform::shellexecute(target.string());
    if (opened <= 32) {
        p.Error(base::make_error(tables::err::file_not_found, "nu se poate deschide " + shown + " (" +
                                                                  std::to_string(opened) + ")"),
                "export_xl");
        platform::ui().message("s-a generat fisierul " + shown, Icon::Warning, Buttons::Ok, std::string(core::atentie));
        platform::shellexecute(folder.string(), {}, "open", 1);
    }
    return target;
}

// --- import

namespace {

using sheet::cell;
using sheet::kind;

enum class target { text, number, date, datetime, logical, other };

// Reduces field types to the groups that `convert` tells apart. A type that is not listed becomes
// `other`, for which a filled cell is reported rather than stored.
target target_of(char type) {
    switch (type) {
        case 'C': case 'V': case 'M': case 'G': case 'W': return target::text;
        case 'I': case 'Y': case 'N': case 'F': case 'B': return target::number;
        case 'D': return target::date;
        case 'T': return target::datetime;
        case 'L': return target::logical;
        default: return target::other;
    }
}

// The text a cell shows (dates as day/month/year).
std::string cell_text(const cell& c) {
    switch (c.k) {
        case kind::empty: return {};
        // The text that came with a number cell is preferred; the number is formatted only when
        // there is none.
        case kind::number: return c.text.empty() ? number_text(c.number) : c.text;
        case kind::text: return c.text;
        case kind::logical: return c.number != 0 ? "TRUE" : "FALSE";
        case kind::date: return base::to_dmy(base::Date{c.when.jdn});
        case kind::datetime: {
            char buf[16];
            // The time is kept in milliseconds: 45296000 gives 45296 seconds, shown as "
            // 12:34:56".
            int s = c.when.ms / 1000;
            std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
            return base::to_dmy(base::Date{c.when.jdn}) + buf;
        }
    }
    return {};
}

bool parse_number(std::string_view s, double& out) {
    s = base::trim(s);
    if (s.empty()) return false;
    std::string t(s);
    char* end = nullptr;
    out = std::strtod(t.c_str(), &end);
    // The whole text must be used up, so "12 lei" fails while "1e3" gives 1000. `strtod` also
    // takes hexadecimal forms such as "0x10", which the search for x and p refuses. `out` may be
    // changed even when the result is false.
    return end == t.c_str() + t.size() && std::isfinite(out) && t.find_first_of("xXpP") == std::string::npos &&
           t.find("nan") == std::string::npos && t.find("inf") == std::string::npos;
}

std::optional<bool> parse_logical(std::string_view s) {
    std::string u = base::ascii_upper(base::trim(s));
    if (u == "T" || u == ".T." || u == "TRUE" || u == "Y" || u == "DA" || u == "1") return true;
    if (u == "F" || u == ".F." || u == "FALSE" || u == "N" || u == "NU" || u == "0") return false;
    return std::nullopt;
}

// The value a cell gives its field, or nullopt (with the reason) when it gives none.
std::optional<Value> convert(const cell& c, target to, bool as_stored, std::string& why) {
    // A blank cell returns without touching `why`, which may still hold the reason of an earlier
    // cell; the caller therefore tests for blanks again before it reports.
    const bool blank = c.k == kind::empty || (c.k == kind::text && base::trim(c.text).empty());
    if (blank) return std::nullopt;
    why = "nu se poate converti";
    // In this mode the cell's kind must already fit the field: the text "12" is refused for a
    // number field, and text is stored untrimmed. The one easing is between dates and datetimes,
    // where a date field drops the time.
    if (as_stored) {
        switch (to) {
            case target::text:
                if (c.k == kind::text) return Value(c.text);
                return std::nullopt;
            case target::number:
                if (c.k == kind::number) return Value(c.number);
                return std::nullopt;
            case target::date:
            case target::datetime:
                if (c.k != kind::date && c.k != kind::datetime) return std::nullopt;
                if (to == target::date) return Value(base::Date{c.when.jdn});
                return Value(c.when);
            case target::logical:
                if (c.k == kind::logical) return Value(c.number != 0);
                return std::nullopt;
            case target::other: why = "tip neprevazut"; return std::nullopt;
        }
        return std::nullopt;
    }
    switch (to) {
        case target::text: return Value(std::string(base::trim(cell_text(c))));
        case target::number: {
            if (c.k == kind::number) return Value(c.number);
            double n = 0;
            if (c.k == kind::text && parse_number(c.text, n)) return Value(n);
            return std::nullopt;
        }
        case target::date:
        case target::datetime: {
            // A number is read as a date serial when it is at least 1 and below 2958466; a text
            // goes through `parse_date`. Whatever yields no date is refused. For a datetime field,
            // date and text cells get midnight, while numbers and datetime cells keep their time.
            base::DateTime when;
            if (c.k == kind::date || c.k == kind::datetime) when = c.when;
            else if (c.k == kind::number && c.number >= 1 && c.number < 2958466) when = sheet::from_serial(c.number);
            else if (c.k == kind::text) when = base::DateTime{sheet::parse_date(c.text).jdn, 0};
            if (when.empty()) return std::nullopt;
            if (to == target::date) return Value(base::Date{when.jdn});
            if (c.k == kind::date || c.k == kind::text) when.ms = 0;
            return Value(when);
        }
        case target::logical: {
            if (c.k == kind::logical || c.k == kind::number) return Value(c.number != 0);
            if (c.k == kind::text) {
                if (auto b = parse_logical(c.text)) return Value(*b);
            }
            return std::nullopt;
        }
        case target::other: why = "tip neprevazut"; return std::nullopt;
    }
    return std::nullopt;
}

void show_bad_cells(const fs::path& file, const std::vector<xl_bad_cell>& bad) {
    std::string text = "celule neimportate din " + utf8_of(file.string()) + ":";
    size_t shown = 0;
    for (const auto& b : bad) {
        // With 25 bad cells, 20 are listed and the line "... (25 in total)" follows; with exactly
        // 20 that line is not added.
        if (shown == 20) {
            text += "\n... (" + std::to_string(bad.size()) + " in total)";
            break;
        }
        text += "\nrand " + std::to_string(b.row) + ", coloana " + std::to_string(b.column) + ": \"" +
                utf8_of(b.text) + "\" (" + b.why + ")";
        ++shown;
    }
    platform::ui().message(text, Icon::Warning, Buttons::Ok, std::string(core::atentie));
}

}  // namespace

bool xl_import(calcule::proc& p, tables::Workspace& ws, const fs::path& file_name, std::vector<xl_bad_cell>* bad) {
    fs::path file = file_name;
    if (file.empty()) {
        file = platform::ui().open_file({}, "xls, csv, xlsx, dbf");
        // A cancelled file dialog ends the import without a message.
        if (file.empty()) return false;
    }
    tables::Table* t = ws.used("tmpxl") ? ws.table("tmpxl") : nullptr;
    if (!t) {
        p.err("creati fisierul TMPXL");
        return false;
    }
    auto g = sheet::read(file);
    if (!g) {
        platform::ui().message(utf8_of(g.error().message), Icon::Warning, Buttons::Ok, std::string(core::atentie));
        return false;
    }
    const auto& st = t->structure();
    std::vector<target> to;
    for (const auto& f : st) to.push_back(target_of(f.type));
    // Cells are matched to fields by position, not by name, so sheet columns beyond the last field
    // are ignored and fields beyond the last column stay blank.
    const size_t cols = std::min(st.size(), static_cast<size_t>(g->last_col));
    const bool as_stored = p.xl_import_metoda == 1;
    std::vector<xl_bad_cell> found;
    std::string why;
    for (size_t r = 0; r < g->rows.size(); ++r) {
        // Rows are added behind those already in `tmpxl`, a blank sheet row included. If this
        // fails midway, the rows added so far remain.
        if (!p.check(t->append_blank(), "xl_import")) return false;
        const auto& row = g->rows[r];
        for (size_t c = 0; c < cols && c < row.size(); ++c) {
            auto v = convert(row[c], to[c], as_stored, why);
            if (!v) {
                if (row[c].k != kind::empty && !(row[c].k == kind::text && base::trim(row[c].text).empty()))
                    found.push_back({static_cast<int>(r + 1), static_cast<int>(c + 1), cell_text(row[c]), why});
                continue;
            }
            // The table can still refuse a converted value; the cell is then listed with the
            // table's own message and the import goes on.
            auto s = t->replace(static_cast<int>(c), *v);
            if (!s) found.push_back({static_cast<int>(r + 1), static_cast<int>(c + 1), cell_text(row[c]), s.error().message});
        }
    }
    p.check(t->flush(), "xl_import");
    if (!found.empty()) show_bad_cells(file, found);
    // Moving empties `found`, so the message above has to come first.
    if (bad) *bad = std::move(found);
    return true;
}

// --- word processor

std::string word_text(const Value& value) {
    // Null, empty dates and empty texts give one blank, so a placeholder is replaced by a space
    // rather than by nothing.
    if (value.is_null()) return " ";
    switch (value.kind()) {
        case Kind::Date:
            if (data_gol(value)) return " ";
            return base::to_dmy(value.as_date());
        case Kind::DateTime: {
            if (data_gol(value)) return " ";
            auto t = value.as_datetime();
            char buf[16];
            int s = t.ms / 1000;
            std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
            return base::to_dmy(base::Date{t.jdn}) + buf;
        }
        case Kind::Text: return value.as_text().empty() ? std::string(" ") : value.as_text();
        case Kind::Number: return number_text(value.as_number());
        // Logical and blob values have no printed form here; a visible marker lands in the
        // document instead of an error.
        case Kind::Logical: return "!!! tip eronat L!!!";
        case Kind::Blob: return "!!! tip eronat Q!!!";
        case Kind::Null: return " ";
    }
    return " ";
}

void word_inlocuieste(std::string_view placeholder, const Value& value, word_document& doc) {
    if (placeholder.empty()) return;
    // Both sides are converted to UTF-8 before the document is searched.
    doc.replace_all(utf8_of(placeholder), utf8_of(word_text(value)));
}

void word_listeaza(calcule::proc& p) {
    std::error_code ec;
    // Works in the current folder, not the program folder. The result is saved under another name,
    // which leaves word2.docx usable as a template for the next call.
    fs::path dir = fs::current_path(ec);
    auto doc = word_document::open(dir / "word2.docx");
    if (!doc) {
        p.Error(doc.error(), "word_listeaza");
        return;
    }
    word_inlocuieste("<var1>", Value("text pentru var1"), *doc);
    word_inlocuieste("<var3>", Value("text pentru var3"), *doc);
    p.check(doc->save_as(dir / "word3.docx"), "word_listeaza");
}

}  // namespace partners
