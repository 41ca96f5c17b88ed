/*
 * Carries a table's field list to and from rows of another table, one row per field. Writing
 * appends a blank row, fills its columns by name and flushes once after the last field; reading
 * walks from the first row to the end of the file and rebuilds a field from each. Both work on the
 * current row of the table they are given, so a call moves its position. The first error ends
 * either call, and rows appended before it are not taken back.
 */
#include "tables/dbf/structure_rows.h"

#include "base/text.h"
#include "tables/dbf/dbf_header.h"
#include "tables/dbf/table.h"

namespace tables {

Structure structure_description_layout() {
    return {fchar("field_name", 128), fchar("field_type", 1), fnum("field_len", 3),  fnum("field_dec", 3),
            flogical("field_null"),   flogical("field_nocp"), fmemo("field_defa"),   fmemo("field_rule"),
            fmemo("field_err"),       fmemo("table_rule"),    fmemo("table_err"),    fchar("table_name", 128),
            fmemo("ins_trig"),        fmemo("upd_trig"),      fmemo("del_trig"),     fmemo("table_cmt"),
            fnum("field_next", 10),   fnum("field_step", 10)};
}

// Eight columns are filled here; the others stay as append_blank left them.
Status write_structure_rows(const Structure& s, Table& dest) {
    for (const auto& f : s) {
        if (auto st = dest.append_blank(); !st) return st;
        auto put = [&](const char* col, const Value& v) -> Status {
            if (dest.field_index(col) < 0) return {};
            return dest.replace(col, v);
        };
        Status st = put("field_name", Value(f.name));
        if (st) st = put("field_type", Value(std::string(1, f.type)));
        if (st) st = put("field_len", Value(f.width));
        if (st) st = put("field_dec", Value(f.decimals));
        if (st) st = put("field_null", Value(f.nullable));
        if (st) st = put("field_nocp", Value(f.binary));
        if (st) st = put("field_next", Value(static_cast<double>(f.autoinc ? f.autoinc_next : 0)));
        if (st) st = put("field_step", Value(static_cast<double>(f.autoinc ? f.autoinc_step : 0)));
        if (!st) return st;
    }
    return dest.flush();
}

Result<Structure> read_structure_rows(Table& src) {
    for (const char* col : {"field_name", "field_type", "field_len"})
        if (src.field_index(col) < 0)
            return base::make_error(err::field_not_found, std::string("the structure rows have no column ") + col);
    // An absent column or a failed read gives empty text, 0 or false in these three helpers, so
    // optional columns need no checks of their own below.
    auto text = [&](const char* col) -> std::string {
        if (src.field_index(col) < 0) return {};
        auto v = src.get(col);
        return v ? v->as_text() : std::string();
    };
    auto number = [&](const char* col) -> double {
        if (src.field_index(col) < 0) return 0;
        auto v = src.get(col);
        return v ? v->as_number() : 0;
    };
    auto logical = [&](const char* col) -> bool {
        if (src.field_index(col) < 0) return false;
        auto v = src.get(col);
        return v && v->as_bool();
    };
    Structure out;
    if (auto st = src.go_top(); !st) return st.error();
    while (!src.eof()) {
        FieldDef f;
        f.name = base::ascii_upper(base::trim(text("field_name")));
        std::string type = base::ascii_upper(base::trim(text("field_type")));
        f.type = type.empty() ? ' ' : type[0];
        f.width = static_cast<int>(number("field_len"));
        f.decimals = static_cast<int>(number("field_dec"));
        f.nullable = logical("field_null");
        f.binary = logical("field_nocp");
        double step = number("field_step");
        // Auto-increment comes back only for an integer field with a positive step. The step is
        // kept in one byte, so 300 becomes 255.
        if (f.type == 'I' && step > 0) {
            f.autoinc = true;
            f.autoinc_step = static_cast<uint8_t>(step > 255 ? 255 : step);
            f.autoinc_next = static_cast<uint32_t>(number("field_next"));
        }
        if (!dbf::known_type(f.type))
            return base::make_error(err::not_a_table, "field " + f.name + " has an unknown type \"" + type + "\"");
        // A width of 0 is filled in when the type has a fixed one; a width that the row gives is
        // kept.
        if (int fw = dbf::fixed_width(f.type); fw && f.width == 0) f.width = fw;
        out.push_back(std::move(f));
        if (auto st = src.skip(); !st) return st.error();
    }
    return out;
}

}  // namespace tables
