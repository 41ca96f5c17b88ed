/*
 * Writes the rows of a rowset to delimited text or to a spreadsheet. Both exports walk the same
 * way: rows.go positions the table on a row, then the fields are read from the table itself, so
 * nothing else may move the record between the two steps. They also share the choice of code page
 * and the decoding by shown_text, which keeps their texts alike.
 */
#include "forms/export.h"

#include <xlsxwriter.h>

#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "base/text.h"
#include "tables/errors.h"

namespace forms {

using tables::Kind;
using tables::Value;

namespace {

std::string number_text(double v, int decimals) {
    std::string s = fmt::format("{:.{}f}", v, decimals < 0 ? 0 : decimals);
    // With two decimals, -0.004 formats as "-0.00" and loses its sign; -0.05 contains a 5 and
    // keeps it.
    if (s.starts_with('-') && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);  // no "-0"
    return s;
}

// A spreadsheet cell holds at most 32767 characters.
constexpr size_t cell_text_max = 32767;

base::Error write_failed(const std::filesystem::path& p) {
    return base::make_error(tables::err::io_error, "cannot write " + p.string());
}
}  // namespace

std::string shown_text(std::string_view bytes, base::CodePage cp) {
    if (cp != base::CodePage::utf8) return base::to_utf8(bytes, cp);
    return base::valid_utf8(bytes) ? std::string(bytes) : base::display_utf8(bytes);
}

std::string delimited_value(const Value& v, const tables::FieldDef& f, base::CodePage cp) {
    // A null leaves the field bare, while an empty text is written as a pair of quotes, so the two
    // remain distinguishable.
    if (v.is_null()) return {};
    switch (v.kind()) {
        case Kind::Text: {
            std::string t = shown_text(base::rtrim(v.as_text()), cp);
            std::string q = "\"";
            for (char c : t) {
                // Doubling keeps a quote inside the text from ending the field: ab"c is written as
                // "ab""c".
                if (c == '"') q += '"';
                q += c;
            }
            return q + '"';
        }
        case Kind::Number: return number_text(v.as_number(), f.type == 'I' ? 0 : f.decimals);
        case Kind::Logical: return v.as_bool() ? "T" : "F";
        case Kind::Date: return base::to_dtos(v.as_date());
        case Kind::DateTime: {
            auto dt = v.as_datetime();
            if (dt.empty()) return {};
            int s = dt.ms / 1000;
            // Date and time run together as fourteen digits without a separator.
            return base::to_dtos(base::Date{dt.jdn}) + fmt::format("{:02}{:02}{:02}", s / 3600, s / 60 % 60, s % 60);
        }
        default: return {};
    }
}

base::Status export_text(rowset& rows, const std::filesystem::path& file, std::optional<base::CodePage> cp) {
    auto& t = rows.table();
    const base::CodePage text_cp = cp.value_or(t.codepage());
    const auto& st = t.structure();
    // Binary mode leaves the CR LF line ends as written. The owner closes the file on each return
    // path.
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(file.c_str(), "wb"), &std::fclose);
    if (!out) return write_failed(file);
    pointer_keeper keep(t);
    std::string line;
    for (size_t r = 0; r < rows.size(); ++r) {
        // A row that cannot be reached is left out entirely, with no blank line in its place.
        if (!rows.go(r)) continue;
        line.clear();
        for (int i = 0; i < t.field_count(); ++i) {
            // The comma is added before the value is read, so a field that fails to read still
            // holds its column.
            if (i) line += ',';
            auto v = t.get(i);
            if (v) line += delimited_value(*v, st[static_cast<size_t>(i)], text_cp);
        }
        line += "\r\n";
        if (std::fwrite(line.data(), 1, line.size(), out.get()) != line.size()) return write_failed(file);
    }
    // Buffered data may fail only when it is flushed, and the result of the closing fclose is
    // discarded, so success is decided here.
    if (std::fflush(out.get()) != 0) return write_failed(file);
    return {};
}

base::Status export_xlsx(rowset& rows, const std::filesystem::path& file, std::optional<base::CodePage> cp) {
    auto& t = rows.table();
    const base::CodePage text_cp = cp.value_or(t.codepage());
    const auto& st = t.structure();
    lxw_workbook* wb = workbook_new(file.c_str());
    if (!wb) return write_failed(file);
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    lxw_format* date_fmt = workbook_add_format(wb);
    format_set_num_format(date_fmt, "dd/mm/yyyy");
    lxw_format* dt_fmt = workbook_add_format(wb);
    format_set_num_format(dt_fmt, "dd/mm/yyyy hh:mm:ss");

    for (int i = 0; i < t.field_count(); ++i)
        worksheet_write_string(ws, 0, static_cast<lxw_col_t>(i), st[static_cast<size_t>(i)].name.c_str(), nullptr);

    // One sheet row is taken by the field names; rows beyond the remaining room are not written.
    const lxw_row_t max_rows = LXW_ROW_MAX - 1;
    {
        pointer_keeper keep(t);
        for (size_t r = 0; r < rows.size() && r < max_rows; ++r) {
            if (!rows.go(r)) continue;
            // Row 0 holds the names, so record r goes to r + 1. The number comes from the index,
            // so a skipped record leaves its sheet row blank.
            auto row = static_cast<lxw_row_t>(r + 1);
            for (int i = 0; i < t.field_count(); ++i) {
                auto v = t.get(i);
                if (!v || v->is_null()) continue;
                auto col = static_cast<lxw_col_t>(i);
                switch (v->kind()) {
                    case Kind::Text: {
                        std::string s = shown_text(base::rtrim(v->as_text()), text_cp);
                        // The size counts UTF-8 bytes, never fewer than the characters, so a text
                        // that passes uncut fits the cell.
                        if (s.size() > cell_text_max) s.resize(base::utf8_cut(s, cell_text_max));
                        if (!s.empty()) worksheet_write_string(ws, row, col, s.c_str(), nullptr);
                        break;
                    }
                    case Kind::Number: worksheet_write_number(ws, row, col, v->as_number(), nullptr); break;
                    case Kind::Logical: worksheet_write_boolean(ws, row, col, v->as_bool(), nullptr); break;
                    case Kind::Date:
                    case Kind::DateTime: {
                        auto dt = v->as_datetime();
                        if (dt.empty()) break;
                        auto ymd = base::ymd(base::Date{dt.jdn});
                        int s = dt.ms / 1000;
                        // The seconds carry the milliseconds as a fraction: 61500 ms gives minute
                        // 1 and 1.5 seconds.
                        lxw_datetime x{ymd.year, ymd.month, ymd.day, s / 3600, s / 60 % 60, (dt.ms % 60000) / 1000.0};
                        worksheet_write_datetime(ws, row, col, &x, v->kind() == Kind::Date ? date_fmt : dt_fmt);
                        break;
                    }
                    default: break;
                }
            }
        }
    }
    // Closing assembles and writes the workbook and frees it with its sheet and formats, so write
    // errors surface here and none of those pointers may be used afterwards.
    if (workbook_close(wb) != LXW_NO_ERROR) return write_failed(file);
    return {};
}

}  // namespace forms
