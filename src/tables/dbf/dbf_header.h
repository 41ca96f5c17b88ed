#pragma once
// The .dbf header: the 32-byte prefix, the field descriptors, the _NullFlags system field and the
// backlink area. Parsing checks every length against the others; serializing writes what a new
// table or a changed header holds.
#include <cstdint>
#include <string>
#include <string_view>

#include "tables/errors.h"
#include "tables/dbf/field.h"

namespace tables::dbf {

constexpr size_t kPrefixSize = 32;
constexpr size_t kDescriptorSize = 32;
constexpr size_t kBacklinkSize = 263;
constexpr uint8_t kTerminator = 0x0D;
constexpr uint8_t kEofMark = 0x1A;

// Table flags (byte 28).
constexpr uint8_t kFlagStructuralIndex = 0x01;
constexpr uint8_t kFlagMemo = 0x02;
constexpr uint8_t kFlagDatabase = 0x04;

// Field descriptor flags (byte 18).
constexpr uint8_t kFieldSystem = 0x01;
constexpr uint8_t kFieldNullable = 0x02;
constexpr uint8_t kFieldBinary = 0x04;
constexpr uint8_t kFieldAutoinc = 0x0C;

// Where the memo pointers of a table point.
enum class MemoKind { None, Fpt, Dbt };

struct Header {
    uint8_t version = 0x30;
    int year = 0, month = 0, day = 0;  // last update
    uint32_t row_count = 0;
    uint16_t header_length = 0;
    uint16_t row_length = 0;
    uint8_t flags = 0;
    uint8_t codepage_mark = 0xC8;
    Structure fields;                 // user fields, offsets and null bits filled
    int nullflags_offset = -1;        // offset of _NullFlags in the row, -1 when absent
    int nullflags_width = 0;
    int nullflags_descriptor = -1;    // position of the _NullFlags descriptor among all descriptors
    std::string backlink;             // without its padding
    bool has_backlink_area = false;

    bool visual() const { return version == 0x30 || version == 0x31 || version == 0x32; }
    bool has_memo_fields() const;
    MemoKind memo_kind() const;
    // Offset in the file of descriptor i (counting _NullFlags where it stands).
    static size_t descriptor_offset(int i) { return kPrefixSize + kDescriptorSize * static_cast<size_t>(i); }
    // Descriptor position of user field i.
    int descriptor_of(int field) const {
        return nullflags_descriptor >= 0 && field >= nullflags_descriptor ? field + 1 : field;
    }
};

// Parses a whole header (its first header_length bytes, or fewer when the file is shorter).
// Damaged headers give err::not_a_table with a message naming what is wrong.
Result<Header> parse(std::string_view bytes);

// Lays out a new table: offsets, null and varlen bits, _NullFlags, lengths, version byte.
// Bad definitions (names, types, widths) give err::not_a_table... with a message.
Result<Header> layout(const Structure& fields, uint8_t codepage_mark, std::string_view backlink);

// The header bytes (header_length of them).
std::string serialize(const Header& h);

// The 32-byte prefix alone and one descriptor alone, for in-place updates.
void write_prefix(const Header& h, char* out32);
void write_descriptor(const FieldDef& f, char* out32);

// Widths of the fixed types; 0 for types whose width is free.
int fixed_width(char type);
bool known_type(char type);

}  // namespace tables::dbf
