#pragma once
// Field values in row bytes: reading a field as a Value and writing a Value into a field, with
// the type rules of the host (texts cut at the width, numbers stored with the field's decimals).
#include <cstdint>
#include <string>

#include "tables/dbf/dbf_header.h"
#include "tables/errors.h"
#include "tables/value.h"

namespace tables {

class MemoFile;

namespace rowcodec {

// Reads one field. Memo fields read their value from `memo` (nullptr: err::memo_file_missing).
Result<Value> decode(const FieldDef& f, const unsigned char* row, int nullflags_offset, const MemoFile* memo);
bool null_flag(const FieldDef& f, const unsigned char* row, int nullflags_offset);

// Writes one field. Memo values are written to new blocks of `memo` first.
// Errors: data_type_mismatch, numeric_overflow, null_not_allowed, read_only, io_error.
Status encode(const FieldDef& f, const Value& v, unsigned char* row, int nullflags_offset, MemoFile* memo, int wait_ms);

// A blank row: blanks in texts, numbers, dates and logicals, zeros in binary fields, no nulls.
void blank_row(const dbf::Header& h, unsigned char* row);
// The value a blank field reads as (values at end of file).
Value blank_value(const FieldDef& f);

// Number text of a field (right-aligned, with its decimals); false when it does not fit.
bool format_number(double v, int width, int decimals, char* out);
// The number a numeric field's bytes read as; false when they are not a number.
bool parse_number(const unsigned char* p, int width, double* out);

// The block number a memo field points to (0: empty); false when the pointer is unreadable.
bool memo_pointer(const FieldDef& f, const unsigned char* row, uint32_t* block);

}  // namespace rowcodec
}  // namespace tables
