#pragma once
// Small readers and writers of the current row, for the application object's table work:
// a missing field or an unreadable value reads as 0, an empty text or the empty date.
#include <string>
#include <string_view>

#include "base/text.h"
#include "tables/dbf/table.h"

namespace core::rows {

inline double num(tables::Table& t, std::string_view f) {
    auto v = t.get(f);
    return v ? v->as_number() : 0.0;
}
inline int inum(tables::Table& t, std::string_view f) { return static_cast<int>(num(t, f)); }
inline std::string txt(tables::Table& t, std::string_view f) {
    auto v = t.get(f);
    return v ? v->as_text() : std::string();
}
inline std::string trimmed(tables::Table& t, std::string_view f) { return std::string(base::trim(txt(t, f))); }
inline std::string rtrimmed(tables::Table& t, std::string_view f) { return std::string(base::rtrim(txt(t, f))); }
inline bool flag(tables::Table& t, std::string_view f) {
    auto v = t.get(f);
    return v && v->as_bool();
}
inline base::Date date(tables::Table& t, std::string_view f) {
    auto v = t.get(f);
    return v ? v->as_date() : base::Date{};
}
inline bool has(tables::Table& t, std::string_view f) { return t.field_index(f) >= 0; }

// Whether the table has a tag of that name.
inline bool has_tag(const tables::Table& t, std::string_view tag) {
    for (const auto& ti : t.tags())
        if (base::iequal(ti.name, tag)) return true;
    return false;
}

}  // namespace core::rows

namespace core::rows {

// Puts the table on the first row whose field equals the value (texts compared without trailing
// blanks): by the tag when the table has it, else by a scan from the top. False (and end of
// file) when there is none.
inline bool find(tables::Table& t, std::string_view tag, std::string_view field, const tables::Value& v) {
    int fi = t.field_index(field);
    if (fi < 0) return false;
    if (has_tag(t, tag) && t.set_order(tag)) {
        tables::Value key = v;
        if (v.is_text()) {
            std::string k(base::rtrim(v.as_text()));
            int w = t.structure()[static_cast<size_t>(fi)].width;
            if (static_cast<int>(k.size()) < w) k.append(static_cast<size_t>(w) - k.size(), ' ');
            key = tables::Value(k);
        }
        if (t.seek(key) && t.found()) return true;
        return false;
    }
    if (!t.go_top()) return false;
    while (!t.eof()) {
        auto got = t.get(fi);
        if (got) {
            if (v.is_text() ? base::rtrim(got->as_text()) == base::rtrim(v.as_text())
                            : got->as_number() == v.as_number())
                return true;
        }
        if (!t.skip(1)) return false;
    }
    return false;
}

}  // namespace core::rows
