#pragma once
// A table's structure as rows of a structure-description table (one row per field: FIELD_NAME,
// FIELD_TYPE, FIELD_LEN, FIELD_DEC, FIELD_NULL, FIELD_NOCP, ..., FIELD_NEXT, FIELD_STEP), and a
// structure read back from such rows, so that a structure can be edited as data and a table
// created from it.
#include "tables/errors.h"
#include "tables/dbf/field.h"

namespace tables {

class Table;

// The fields of a structure-description table, in the host's layout.
Structure structure_description_layout();
// Appends one row per field of `s` to `dest` (columns matched by name; missing ones are skipped).
Status write_structure_rows(const Structure& s, Table& dest);
// The structure that the rows of `src` describe, in row order (deleted rows follow the
// workspace's setting). Columns other than FIELD_NAME, FIELD_TYPE, FIELD_LEN, FIELD_DEC may be
// absent. A row with an unknown type or bad width gives err::not_a_table.
Result<Structure> read_structure_rows(Table& src);

}  // namespace tables
