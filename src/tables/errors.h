#pragma once
// The host table engine's error numbers, as the rest of the system tests them.
#include "base/result.h"

namespace tables {

using base::Error;
using base::Result;
using base::Status;

namespace err {
constexpr int file_not_found = 1;           // file does not exist
constexpr int not_a_table = 15;             // damaged or not a table file (header, descriptors, lengths)
constexpr int index_not_found = 19;         // index does not match the table / tag not found
constexpr int memo_file_missing = 41;       // memo file is missing or invalid
constexpr int no_table = 52;                // no table is open in the work area
constexpr int numeric_overflow = 39;        // a number too wide for its field
constexpr int field_not_found = 12;         // variable or field not found
constexpr int alias_not_found = 13;         // alias is not found
constexpr int alias_in_use = 24;            // alias name is already in use
constexpr int not_numeric = 11;             // function argument value, type or count invalid
constexpr int syntax = 10;                  // syntax error in an expression
constexpr int data_type_mismatch = 9;       // operator/operand type mismatch
constexpr int eof_reached = 4;              // end of file encountered
constexpr int bof_reached = 38;             // beginning of file encountered
constexpr int record_out_of_range = 5;      // record is out of range
constexpr int file_in_use = 3;              // file is in use
constexpr int record_locked = 109;          // row locked by another user
constexpr int exclusive_required = 110;     // file must be opened exclusively
constexpr int read_only = 111;              // cannot update the file: read-only
constexpr int key_too_long = 112;           // index key exceeds the maximum length
constexpr int index_corrupt = 114;          // index does not match the table; reindex
constexpr int invalid_path = 202;           // invalid path or file name
constexpr int table_corrupt = 2091;         // table has become corrupted (row data unreadable)
constexpr int file_exists = 7;              // file already exists
constexpr int view_changed = 1494;
constexpr int trigger_failed = 1539;
constexpr int uncommitted_changes = 1545;   // the table buffer holds uncommitted changes
constexpr int null_not_allowed = 1581;
constexpr int field_rule = 1582;
constexpr int row_rule = 1583;
constexpr int update_conflict = 1585;       // row changed by another user since it was read
constexpr int index_tag_missing = 1683;
constexpr int index_tag_corrupt = 1684;
constexpr int row_in_use = 1700;
constexpr int access_denied = 1705;         // held exclusively elsewhere, or write-protected
constexpr int structural_index_missing = 1707;
constexpr int unique_violated = 1884;
constexpr int no_order = 26;                // the table has no index order set
constexpr int field_read_only = 2088;       // field is read-only (auto-increment)
constexpr int io_error = 1104;              // error reading or writing the file (disk full, ...)
// This engine's own numbers for transactions.
constexpr int not_in_transaction = 1592;    // end or rollback without a transaction
constexpr int in_transaction = 1594;        // a command that a transaction cannot undo (pack, zap, tags)
}  // namespace err

}  // namespace tables
