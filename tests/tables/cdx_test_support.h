#pragma once
// Helpers of the .cdx tests: a minimal .dbf row reader (to compute the keys a fixture's tags must
// hold) and scans of an index in its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/date.h"
#include "support/test_support.h"
#include "tables/cdx/cdx.h"

namespace cdxtest {

using Entry = std::pair<std::string, uint32_t>;  // key, record

// Record numbers of a whole walk in the cursor's order (forwards from first(), or backwards).
inline std::vector<uint32_t> scan(tables::Index& ix, bool backwards = false) {
    auto c = ix.cursor();
    std::vector<uint32_t> out;
    for (uint32_t r = backwards ? c->last() : c->first(); r; r = backwards ? c->prev() : c->next()) {
        out.push_back(r);
        if (out.size() > 10'000'000) break;
    }
    EXPECT_TRUE(c->status().ok()) << c->status().error().message;
    return out;
}

// The records of entries in (key, record) order, reversed for a descending tag.
inline std::vector<uint32_t> expected_order(std::vector<Entry> e, bool descending = false) {
    std::sort(e.begin(), e.end());
    std::vector<uint32_t> out;
    for (auto& x : e) out.push_back(x.second);
    if (descending) std::reverse(out.begin(), out.end());
    return out;
}

// Rows of a .dbf file as stored (deletion mark first), with its field layout.
struct MiniDbf {
    struct Field {
        std::string name;
        char type = 'C';
        int offset = 0;
        int length = 0;
        uint8_t flags = 0;
        int null_bit = -1;
    };
    std::vector<Field> fields;
    std::vector<std::string> rows;
    int nullflags = -1;  // index of _NullFlags

    static MiniDbf read(const std::filesystem::path& p) {
        const std::string b = testsupport::read_file(p);
        auto le = [&](size_t o, int n) {
            uint32_t v = 0;
            for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[o + i]);
            return v;
        };
        MiniDbf d;
        const uint32_t count = le(4, 4), hlen = le(8, 2), rlen = le(10, 2);
        int off = 1, bit = 0;
        for (size_t o = 32; o + 32 <= hlen && b[o] != '\x0d'; o += 32) {
            Field f;
            f.name = std::string(b.data() + o, strnlen(b.data() + o, 11));
            f.type = b[o + 11];
            f.length = static_cast<unsigned char>(b[o + 16]);
            f.flags = static_cast<uint8_t>(b[o + 18]);
            f.offset = off;
            off += f.length;
            if (f.type == '0') d.nullflags = static_cast<int>(d.fields.size());
            else if (f.flags & 0x02) f.null_bit = bit++;
            d.fields.push_back(f);
        }
        for (uint32_t r = 0; r < count; ++r) d.rows.push_back(b.substr(hlen + size_t(r) * rlen, rlen));
        return d;
    }
    const Field& field(const std::string& name) const {
        for (auto& f : fields)
            if (f.name == name) return f;
        ADD_FAILURE() << "no field " << name;
        return fields.at(0);
    }
    bool deleted(size_t r) const { return rows[r][0] == '*'; }
    std::string raw(size_t r, const Field& f) const { return rows[r].substr(f.offset, f.length); }
    bool is_null(size_t r, const Field& f) const {
        if (f.null_bit < 0 || nullflags < 0) return false;
        const std::string nf = raw(r, fields[nullflags]);
        return (static_cast<unsigned char>(nf[f.null_bit / 8]) >> (f.null_bit % 8)) & 1;
    }
    // The key of one field of a row as the host indexes it.
    std::string key(size_t r, const Field& f) const {
        const std::string v = raw(r, f);
        auto le32 = [&](size_t o) {
            uint32_t x = 0;
            for (int i = 3; i >= 0; --i) x = (x << 8) | static_cast<unsigned char>(v[o + i]);
            return x;
        };
        std::string k;
        switch (f.type) {
            case 'N':
            case 'F': {
                const auto s = v.find_first_not_of(' ');
                k = tables::cdx_make_key(def(tables::Kind::Number, 8), tables::Value(s == std::string::npos ? 0.0 : std::stod(v.substr(s))));
                break;
            }
            case 'D': {
                const auto d = base::from_dtos(v);
                k = tables::cdx_make_key(def(tables::Kind::Date, 8), tables::Value(d.value_or(base::Date{})));
                break;
            }
            case 'I':
                k = tables::cdx_make_key(def(tables::Kind::Number, 4), tables::Value(static_cast<int>(static_cast<int32_t>(le32(0)))));
                break;
            case 'T':
                k = tables::cdx_make_key(def(tables::Kind::DateTime, 8),
                                         tables::Value(base::DateTime{static_cast<int32_t>(le32(0)), static_cast<int32_t>(le32(4))}));
                break;
            default:
                k = v;
        }
        if (f.null_bit >= 0) k = is_null(r, f) ? std::string(k.size() + 1, '\0') : '\x80' + k;
        return k;
    }
    static tables::CdxTagDef def(tables::Kind k, int width) {
        tables::CdxTagDef d;
        d.info.key_kind = k;
        d.info.key_width = width;
        return d;
    }
};

// A tag definition for tests.
inline tables::CdxTagDef tag_def(const std::string& name, tables::Kind kind, int width, bool descending = false,
                                 bool nullable = false) {
    tables::CdxTagDef d;
    d.info.name = name;
    d.info.key_text = name;
    d.info.key_kind = kind;
    d.info.key_width = width;
    d.info.descending = descending;
    d.nullable = nullable;
    return d;
}

inline std::string hex(std::string_view s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Debian's libdbd-xbase-perl reader of compound index files.
inline constexpr const char* kIndexDump = "/usr/bin/index_dump";

// index_dump's lines "key recno" for one tag of a .cdx (`type` char or num).
inline std::vector<std::string> index_dump(const std::filesystem::path& cdx, const std::string& tag,
                                           const std::string& type) {
    std::istringstream out(testsupport::command_output(std::string(kIndexDump) + " --type " + type + " '" +
                                                       cdx.string() + "' " + tag + " 2>&1"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
}

// One line of a numeric tag's dump: the key's value and its record number.
struct NumLine {
    double value = 0;
    uint32_t recno = 0;
};
inline NumLine num_line(const std::string& line) {
    std::istringstream in(line);
    NumLine l;
    in >> l.value >> l.recno;
    return l;
}

}  // namespace cdxtest
