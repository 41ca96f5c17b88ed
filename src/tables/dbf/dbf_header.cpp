/*
 * Translates between the bytes of a .dbf header and a Header value, in both directions. parse
 * reads and cross-checks the bytes of an existing file, layout builds a Header from field
 * definitions, and serialize turns a Header into bytes through write_prefix and write_descriptor.
 * parse and layout put user fields through the same name and type checks and must hand out null
 * and varlen bits in the same order, or a table would be read back with its bits shifted. Field
 * offsets start at 1 because byte 0 of a row holds the deletion mark.
 */
#include "tables/dbf/dbf_header.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/text.h"
#include "tables/dbf/byte_order.h"

namespace tables::dbf {

namespace {

Error damaged(std::string what) { return base::make_error(err::not_a_table, "not a table or damaged: " + what); }

bool valid_name(std::string_view n) {
    if (n.empty() || n.size() > 10) return false;
    // The cast matters: std::isalpha is undefined for negative values, which a plain char above
    // 0x7F can give.
    if (!(std::isalpha(static_cast<unsigned char>(n[0])) || n[0] == '_')) return false;
    return std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// Checks one field's type, width and decimals.
std::string field_problem(const FieldDef& f) {
    // The first broken rule supplies the message; an empty string means the field passed.
    if (!known_type(f.type)) return fmt::format("field {} has an unknown type '{}'", f.name, f.type);
    int fw = fixed_width(f.type);
    switch (f.type) {
        case 'C': case 'V': case 'Q':
            if (f.width < 1 || f.width > 254) return fmt::format("field {} has width {}", f.name, f.width);
            break;
        case 'N': case 'F':
            if (f.width < 1 || f.width > 20) return fmt::format("field {} has width {}", f.name, f.width);
            // Decimals must stay below the width: width 5 allows up to 4 of them, width 1 allows
            // none.
            if (f.decimals < 0 || (f.decimals > 0 && f.decimals >= f.width))
                return fmt::format("field {} has {} decimals in width {}", f.name, f.decimals, f.width);
            break;
        case 'M': case 'G':
            // W also counts as a memo type in is_memo, but it goes to the default branch, which
            // accepts width 4 only.
            if (f.width != 4 && f.width != 10) return fmt::format("field {} has width {}", f.name, f.width);
            break;
        default:
            if (f.width != fw) return fmt::format("field {} of type {} has width {}", f.name, f.type, f.width);
    }
    if (f.autoinc && f.type != 'I') return fmt::format("field {} is auto-increment but not an integer", f.name);
    return {};
}

}  // namespace

bool known_type(char t) {
    switch (t) {
        case 'C': case 'N': case 'F': case 'D': case 'L': case 'M': case 'I': case 'B':
        case 'Y': case 'T': case 'G': case 'V': case 'Q': case 'W':
            return true;
        default:
            return false;
    }
}

// M and G report 4 although field_problem also accepts 10, so layout has to treat these two apart
// from the other fixed types.
int fixed_width(char t) {
    switch (t) {
        case 'D': case 'B': case 'Y': case 'T': return 8;
        case 'L': return 1;
        case 'M': case 'G': case 'I': case 'W': return 4;
        default: return 0;
    }
}

bool Header::has_memo_fields() const {
    return std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) { return f.is_memo(); });
}

MemoKind Header::memo_kind() const {
    if (!has_memo_fields()) return MemoKind::None;
    // dBASE III/IV tables keep their memos in .dbt files; tables of this engine in .fpt files.
    if (version == 0x83 || version == 0x8B || version == 0xCB) return MemoKind::Dbt;
    return MemoKind::Fpt;
}

// Reads the prefix, walks the descriptors while adding up their widths, then compares the sum with
// the stored row length and assigns the bits. The first problem ends the parse, so the caller gets
// either a complete Header or an error.
Result<Header> parse(std::string_view b) {
    // The shortest possible header is the prefix and its terminator; this test also covers the
    // fixed positions read below.
    if (b.size() < kPrefixSize + 1) return damaged("the file is shorter than a table header");
    Header h;
    const auto* u = reinterpret_cast<const unsigned char*>(b.data());
    h.version = u[0];
    switch (h.version) {
        case 0x02: case 0x03: case 0x04: case 0x05: case 0x30: case 0x31: case 0x32: case 0x43: case 0x63:
        case 0x83: case 0x8B: case 0xCB: case 0xF5: case 0xFB:
            break;
        default:
            return damaged(fmt::format("unknown version byte 0x{:02X}", h.version));
    }
    // The year byte is years since 1900; some tools write a two-digit year.
    h.year = u[1] < 80 ? 2000 + u[1] : 1900 + u[1];
    h.month = u[2];
    h.day = u[3];
    h.row_count = get_le32(u + 4);
    h.header_length = get_le16(u + 8);
    h.row_length = get_le16(u + 10);
    h.flags = u[28];
    h.codepage_mark = u[29];
    if (h.header_length < kPrefixSize + 1) return damaged(fmt::format("header length {}", h.header_length));
    // From here on, a position below header_length is also inside the buffer, so the loop needs to
    // test only against header_length.
    if (b.size() < h.header_length) return damaged("the file ends inside its header");
    if (h.row_length < 1) return damaged("row length 0");

    size_t pos = kPrefixSize;
    int offset = 1;
    int descriptor = 0;
    bool terminated = false;
    while (pos < h.header_length) {
        // Terminators are looked for before the size test below, since a terminator takes one byte
        // and not a whole descriptor.
        if (u[pos] == kTerminator) {
            terminated = true;
            break;
        }
        // dBASE II-era files end their descriptors with a NUL byte
        if (u[pos] == 0 && h.version != 0x30 && h.version != 0x31 && h.version != 0x32) {
            terminated = true;
            break;
        }
        if (pos + kDescriptorSize > h.header_length) return damaged("a field descriptor runs past the header");
        const unsigned char* d = u + pos;
        // The name ends at its first NUL. Without one all 11 bytes are taken, and valid_name then
        // refuses a user field for exceeding 10 characters.
        size_t nlen = 0;
        while (nlen < 11 && d[nlen] != 0) ++nlen;
        FieldDef f;
        f.name = base::ascii_upper(std::string_view(reinterpret_cast<const char*>(d), nlen));
        f.type = base::ascii_upper(static_cast<char>(d[11]));
        uint32_t stored_offset = get_le32(d + 12);
        f.width = d[16];
        f.decimals = d[17];
        uint8_t fl = d[18];
        bool system = (fl & kFieldSystem) != 0 && f.type == '0';
        if (system || f.type == '0') {
            // A type '0' descriptor is accepted only under this name (upper-cased above), only
            // once, and at least one byte wide. It is recorded in the Header and never enters
            // fields, so field indexes and descriptor positions can differ; descriptor_of converts
            // between them.
            if (f.name != "_NULLFLAGS" || h.nullflags_offset >= 0 || f.width < 1)
                return damaged(fmt::format("system field {} in descriptor {}", f.name, descriptor + 1));
            h.nullflags_offset = offset;
            h.nullflags_width = f.width;
            h.nullflags_descriptor = descriptor;
        } else {
            f.nullable = (fl & kFieldNullable) != 0;
            if (f.type == 'I' && (fl & kFieldAutoinc) == kFieldAutoinc) {
                f.autoinc = true;
                f.autoinc_next = get_le32(d + 19);
                f.autoinc_step = d[23];
            } else {
                f.binary = (fl & kFieldBinary) != 0;
            }
            if (!valid_name(f.name)) return damaged(fmt::format("field name \"{}\" in descriptor {}", f.name, descriptor + 1));
            if (auto p = field_problem(f); !p.empty()) return damaged(p);
            f.offset = offset;
            h.fields.push_back(std::move(f));
        }
        // The stored offset is compared but never used: the field keeps the computed one. Zero
        // passes as not filled in, and versions other than 0x30 to 0x32 are not compared.
        if (h.visual() && stored_offset != 0 && stored_offset != static_cast<uint32_t>(offset))
            return damaged(fmt::format("descriptor {} places its field at {} instead of {}", descriptor + 1, stored_offset, offset));
        // Taken from the raw bytes so that it serves both branches, _NullFlags included, without
        // touching f, which may have been moved from.
        offset += d[16];
        pos += kDescriptorSize;
        ++descriptor;
    }
    // The loop also ends when pos reaches header_length, and then no terminator was seen.
    if (!terminated) return damaged("the field descriptors have no terminator");
    if (h.fields.empty()) return damaged("no fields");
    // The sum includes the deletion mark: a C field of 10 and an N field of 5 need a row length of
    // 1 + 10 + 5 = 16.
    if (offset != h.row_length) return damaged(fmt::format("row length {} but the fields take {}", h.row_length, offset));
    // Names were upper-cased above, so this plain comparison ignores case.
    for (size_t i = 0; i < h.fields.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (h.fields[i].name == h.fields[j].name) return damaged("field " + h.fields[i].name + " appears twice");

    // Null and varlen bits, in field order: a V/Q field's length bit, then its null bit.
    int bit = 0;
    // For a nullable V field followed by a nullable C field, V gets length bit 0 and null bit 1,
    // and C gets null bit 2.
    for (auto& f : h.fields) {
        if (f.type == 'V' || f.type == 'Q') f.varlen_bit = bit++;
        if (f.nullable) f.null_bit = bit++;
    }
    // Each byte holds eight bits, so nine bits in a one-byte _NullFlags are refused. A table that
    // needs no bits may do without the field.
    if (bit > 0 && (h.nullflags_offset < 0 || h.nullflags_width * 8 < bit))
        return damaged("the _NullFlags field is missing or too narrow");

    size_t after = pos + 1;
    // The area is read only if all its bytes fit into the header. A missing or shorter one is no
    // error: the flag stays false and the backlink empty.
    if (h.visual() && h.header_length >= after + kBacklinkSize) {
        h.has_backlink_area = true;
        const char* bl = b.data() + after;
        // The backlink ends at its first NUL; without one the whole area is taken.
        size_t n = 0;
        while (n < kBacklinkSize && bl[n] != 0) ++n;
        h.backlink.assign(bl, n);
    }
    return h;
}

// Normalizes each definition first and checks it afterwards, so that the checks see what will be
// stored. The date and row count of the result stay zero.
Result<Header> layout(const Structure& fields, uint8_t codepage_mark, std::string_view backlink) {
    if (fields.empty()) return base::make_error(err::not_a_table, "a table needs at least one field");
    if (fields.size() > 255) return base::make_error(err::not_a_table, "a table holds at most 255 fields");
    if (backlink.size() > kBacklinkSize) return base::make_error(err::invalid_path, "backlink too long");
    Header h;
    h.codepage_mark = codepage_mark;
    h.backlink = std::string(backlink);
    h.has_backlink_area = true;
    bool varlen = false, autoinc = false;
    int offset = 1, bit = 0;
    for (const auto& in : fields) {
        FieldDef f = in;
        f.name = base::ascii_upper(f.name);
        f.type = base::ascii_upper(f.type);
        // Fixed types get their one legal width whatever the definition says. M and G keep a
        // requested 10 and otherwise become 4.
        if (int fw = fixed_width(f.type); fw && !(f.type == 'M' || f.type == 'G')) f.width = fw;
        if ((f.type == 'M' || f.type == 'G') && f.width != 10) f.width = 4;
        if (f.type == 'Y') f.decimals = 4;  // currency: four decimals, as every reader scales it
        else if (f.type != 'N' && f.type != 'F' && f.type != 'B') f.decimals = 0;
        if (!valid_name(f.name)) return base::make_error(err::not_a_table, "invalid field name \"" + f.name + "\"");
        if (auto p = field_problem(f); !p.empty()) return base::make_error(err::not_a_table, p);
        for (const auto& g : h.fields)
            if (g.name == f.name) return base::make_error(err::not_a_table, "field " + f.name + " appears twice");
        if (f.type == 'V' || f.type == 'Q') {
            varlen = true;
            f.varlen_bit = bit++;
        } else {
            f.varlen_bit = -1;
        }
        f.null_bit = f.nullable ? bit++ : -1;
        if (f.autoinc) {
            autoinc = true;
            if (f.autoinc_step == 0) f.autoinc_step = 1;
        } else {
            f.autoinc_next = 0;
            f.autoinc_step = 0;
        }
        if (f.type == 'Y' || f.type == 'B' || f.type == 'T' || f.type == 'Q' || f.type == 'W' || f.type == 'G')
            f.binary = false;  // these carry the binary flag on disk anyway
        f.offset = offset;
        offset += f.width;
        h.fields.push_back(std::move(f));
    }
    if (bit > 0) {
        // Rounds up to whole bytes: 8 bits take one byte, 9 take two.
        h.nullflags_width = (bit + 7) / 8;
        h.nullflags_offset = offset;
        // _NullFlags goes behind all user fields, so its position equals their number.
        h.nullflags_descriptor = static_cast<int>(h.fields.size());
        offset += h.nullflags_width;
    }
    // This has to come before the cast below, which would silently cut a longer row to 16 bits.
    if (offset > 65500) return base::make_error(err::not_a_table, "row too long");
    h.row_length = static_cast<uint16_t>(offset);
    // Variable-length fields take precedence: a table with both a V field and an auto-increment
    // field gets 0x32.
    h.version = varlen ? 0x32 : autoinc ? 0x31 : 0x30;
    size_t descriptors = h.fields.size() + (h.nullflags_descriptor >= 0 ? 1 : 0);
    // At 255 fields plus _NullFlags this reaches 32 + 32 * 256 + 1 + 263 = 8488, well within 16
    // bits.
    h.header_length = static_cast<uint16_t>(kPrefixSize + kDescriptorSize * descriptors + 1 + kBacklinkSize);
    if (h.has_memo_fields()) h.flags |= kFlagMemo;
    // 0x04 marks a database container itself (set when one is created), not its member tables.
    return h;
}

// Rewrites all 32 bytes: in an in-place update, bytes that no Header member stands for become
// zero.
void write_prefix(const Header& h, char* o) {
    auto* u = reinterpret_cast<unsigned char*>(o);
    std::memset(u, 0, kPrefixSize);
    u[0] = h.version;
    // The year is stored as years since 1900: 2024 becomes 124, which parse turns back into 1900 +
    // 124. The clamp keeps an unset year of 0 from wrapping.
    u[1] = static_cast<unsigned char>(std::clamp(h.year - 1900, 0, 255));
    u[2] = static_cast<unsigned char>(h.month);
    u[3] = static_cast<unsigned char>(h.day);
    put_le32(u + 4, h.row_count);
    put_le16(u + 8, h.header_length);
    put_le16(u + 10, h.row_length);
    u[28] = h.flags;
    u[29] = h.codepage_mark;
}

void write_descriptor(const FieldDef& f, char* o) {
    auto* u = reinterpret_cast<unsigned char*>(o);
    std::memset(u, 0, kDescriptorSize);
    // At most 10 bytes go into a cleared space of 11, so a NUL always follows the name.
    std::memcpy(u, f.name.data(), std::min<size_t>(f.name.size(), 10));
    u[11] = static_cast<unsigned char>(f.type);
    put_le32(u + 12, static_cast<uint32_t>(f.offset));
    u[16] = static_cast<unsigned char>(f.width);
    u[17] = static_cast<unsigned char>(f.decimals);
    uint8_t fl = 0;
    if (f.nullable) fl |= kFieldNullable;
    // kFieldAutoinc already contains the binary bit, so an auto-increment field needs no part of
    // the other branch. There the listed types get the bit from their letter alone, since layout
    // clears their binary member.
    if (f.autoinc) {
        fl |= kFieldAutoinc;
        put_le32(u + 19, f.autoinc_next);
        u[23] = f.autoinc_step;
    } else if (f.binary || f.type == 'Y' || f.type == 'B' || f.type == 'T' || f.type == 'Q' || f.type == 'W' ||
               f.type == 'G') {
        fl |= kFieldBinary;
    }
    u[18] = fl;
}

std::string serialize(const Header& h) {
    // header_length must already cover the descriptors and the terminator, because the writes
    // below do not test it.
    std::string out(h.header_length, '\0');
    write_prefix(h, out.data());
    size_t pos = kPrefixSize;
    // Runs one step past the last field so that _NullFlags can come last. With two fields and
    // nullflags_descriptor 2, the third round writes only the system descriptor; with position 0
    // it would come before the first field.
    for (size_t i = 0; i <= h.fields.size(); ++i) {
        if (static_cast<int>(i) == h.nullflags_descriptor) {
            FieldDef nf;
            nf.name = "_NullFlags";
            nf.type = '0';
            nf.width = h.nullflags_width;
            nf.offset = h.nullflags_offset;
            write_descriptor(nf, out.data() + pos);
            // write_descriptor knows nothing of the system flag and leaves the flag byte 0 for
            // type '0', so it is set here afterwards.
            out[pos + 18] = static_cast<char>(kFieldSystem | kFieldBinary);
            pos += kDescriptorSize;
        }
        if (i < h.fields.size()) {
            write_descriptor(h.fields[i], out.data() + pos);
            pos += kDescriptorSize;
        }
    }
    out[pos++] = static_cast<char>(kTerminator);
    if (h.has_backlink_area && pos + kBacklinkSize <= out.size())
        std::memcpy(out.data() + pos, h.backlink.data(), std::min(h.backlink.size(), kBacklinkSize));
    return out;
}

}  // namespace tables::dbf
