#pragma once
// A table: a .dbf file (with its .fpt memo and its structural .cdx) read and written in place.
// Cursors are tables too, over a temporary file removed when they close.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/codepage.h"
#include "tables/errors.h"
#include "tables/expr/expr.h"
#include "tables/dbf/field.h"
#include "tables/index.h"
#include "tables/value.h"

namespace tables {

class Workspace;

struct OpenOptions {
    bool exclusive = false;
    bool read_only = false;
    bool validate_header = true;  // off: a damaged table opens and reads as far as it goes
};

// Buffering of changes per alias, the host's numbering.
enum class Buffering : int { none = 1, row_pessimistic = 2, row_optimistic = 3, table_pessimistic = 4, table_optimistic = 5 };

// Change state of a field of the current row, the host's numbering.
enum class FieldState : int { unchanged = 1, changed = 2, appended = 3, appended_changed = 4 };

struct RowState {
    bool changed = false;           // a field was changed
    bool appended = false;          // the row was appended and is not committed yet
    bool deletion_changed = false;  // deleted or recalled
};

struct CreateOptions {
    uint8_t codepage_mark = 0xC8;  // Windows-1250; 0 for the invoices' own UTF-8 (efact)
    bool temporary = false;        // a cursor: removed when closed
    bool exclusive = true;         // the new table stays open exclusively (else shared)
    std::string backlink;          // database container name, empty for a free table
    uint64_t memory_limit = 0;     // a cursor's rows stay in memory up to this size, then move to its file
};

class Table {
public:
    // Errors: file_not_found, access_denied (held exclusively elsewhere), read_only (asked for
    // writing on a file whose write bits are clear is not an error: the table opens read-only),
    // not_a_table / memo_file_missing for damaged files.
    static Result<std::unique_ptr<Table>> open(const std::filesystem::path& dbf, const OpenOptions& opt = {});
    // Fails with file_exists when the file is there already (creation is atomic between processes).
    static Result<std::unique_ptr<Table>> create(const std::filesystem::path& dbf, const Structure& fields,
                                                 const CreateOptions& opt = {});
    // One process creates, any other racing it opens the winner's table (shared).
    static Result<std::unique_ptr<Table>> create_or_open(const std::filesystem::path& dbf, const Structure& fields,
                                                         const CreateOptions& copt = {}, const OpenOptions& oopt = {});
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // --- the file
    const std::filesystem::path& path() const;
    const Structure& structure() const;   // the structure as rows: name, type, width, decimals, null, autoinc
    int field_count() const;              // user fields (the _NullFlags system field is not counted)
    int field_index(std::string_view name) const;  // -1 when there is none; case-insensitive
    uint8_t version() const;
    uint8_t codepage_mark() const;
    base::CodePage codepage() const;
    Date last_update() const;
    const std::string& backlink() const;
    bool read_only() const;
    bool exclusive() const;
    bool temporary() const;
    bool has_memo() const;
    bool flags_structural_index() const;  // header flag 0x01
    uint16_t header_length() const;
    uint16_t row_length() const;
    // Writes what waits in memory (the current row's change, rows and header kept in exclusive use).
    Status flush();

    // --- navigation (honours the workspace's deleted setting, the filter and the order)
    uint32_t row_count();                 // rows in the file now (re-read from the header when shared)
    uint32_t recno() const;               // current row; row_count()+1 at end of file
    bool eof() const;
    bool bof() const;
    bool found() const;                   // result of the last seek or locate
    Status go(uint32_t recno);            // any row, hidden or not; record_out_of_range otherwise
    Status go_top();
    Status go_bottom();
    Status skip(long n = 1);
    // Scan from the current row (from the top when `from_top`) to the first row matching `cond`
    // (and while `while_cond` holds); found() tells. An empty condition matches every row.
    Status locate(const Expr& cond, bool from_top = true, const Expr* while_cond = nullptr);
    Status continue_locate();
    // Runs `body` on every row matching `for_cond` (an empty one matches all) from the top, or from
    // the current row when `rest` is set or a while condition is given, while `while_cond` holds;
    // after the body the scan goes on from wherever the body left the row pointer. An error of
    // the body or a condition ends the scan and is returned.
    Status scan(const Expr& for_cond, const std::function<Status(Table&)>& body, const Expr* while_cond = nullptr,
                bool rest = false);

    // --- the current row
    Result<Value> get(int field);
    Result<Value> get(std::string_view name);
    // The same into `out`, reusing the text buffer it holds (a scan without an allocation per
    // text value).
    Status get(int field, Value& out);
    // The bytes of a field as stored in the current row (a blank row at end of file), without
    // a copy: valid until the row pointer moves or the row changes. Empty for a bad position.
    std::string_view field_bytes(int field) const;
    bool deleted();
    // Typed replace: texts cut at the width, numbers stored with the field's decimals
    // (numeric_overflow when too wide), nulls refused on non-nullable fields (null_not_allowed).
    Status replace(int field, const Value& v);
    Status replace(std::string_view name, const Value& v);
    // Appends one blank row (auto-increment fields take their next value) and moves to it.
    Status append_blank();
    // Appends one row holding `values` (other fields blank, auto-increment fields their next
    // value), written and committed at once in every buffering mode: the same row and keys as
    // append_blank, replace of each value and table_update, with one change of the index file
    // instead of two. A bad field or value appends nothing. Moves to the new row.
    struct FieldValue {
        std::string_view field;
        Value value;
    };
    Status append_row(const std::vector<FieldValue>& values);
    Status delete_row();
    Status recall();
    Status pack();  // needs exclusive use
    Status zap();   // needs exclusive use

    // --- filter and order
    Status set_filter(std::string_view expr);  // empty clears it
    const std::string& filter_text() const;
    std::vector<TagInfo> tags() const;         // in creation order
    // Builds the tag over every row, makes it the order and goes to the top; a tag of the same
    // name is replaced. A table's tags live in its structural index file (.cdx), which the first
    // tag creates (setting the header flag); creating and deleting them needs exclusive use (110).
    // A cursor's tags live in memory. The key's type comes from its value on the current row;
    // its width too when key_width is 0 (a key that is one field takes the field's width).
    Status add_tag(const TagInfo& tag);
    // Deleting the last tag of a .cdx removes the file and clears the header flag.
    Status delete_tag(std::string_view name);
    // Builds every tag again from the rows (a .cdx is written anew: exclusive use).
    Status reindex();
    // What opening the structural index met: ok, structural_index_missing (1707: the header flags
    // an index file that is not there) or index_corrupt (114); the table then opened without tags.
    // A read-only table whose index file is missing does not open (1707).
    Status index_status() const;
    Status set_order(std::string_view tag);    // empty: record order
    Status set_order(int tag_number);          // 1-based; 0: record order
    std::string order() const;
    // Seek in the current order; found() tells. A miss goes to end of file, or to the next key when near is set.
    Status seek(const Value& key);

    // --- buffering (per alias: each Table of a workspace has its own)
    // 1 none: a change is written at the row's commit point (above) under an automatic lock.
    // 2, 3 row buffering (pessimistic, optimistic): the current row's change is kept until the row
    //   is left, then committed unforced (the move fails with 1585 on a conflict and the row stays).
    // 4, 5 table buffering: changes of any number of rows are kept until table_update.
    // Pessimistic modes lock a row at its first change; optimistic ones only while writing it.
    // Table buffering needs multilocks. Changing the mode with changes kept: 1545.
    Status set_buffering(int mode);
    Status set_buffering(Buffering mode) { return set_buffering(static_cast<int>(mode)); }
    int buffering() const;
    // Commits the current row's change (all_rows: every row's, in record order, stopping at the
    // first failure). Each row is locked and read as the file holds it now: unforced, a row
    // changed by another user since it was read fails with update_conflict (1585) and stays
    // buffered; forced, the fields this user changed are written over the row as it is now.
    Status table_update(bool all_rows = false, bool force = false);
    // Throws away the current row's change (all_rows: every row's); the number of rows reverted.
    // An appended row keeps its record number: it stays blank and marked deleted, except the
    // last row of an exclusive table, which goes.
    uint32_t table_revert(bool all_rows = false);
    // The walk over changed rows: the first row with a kept change after `after` (0 from the
    // start), 0 when there is none.
    uint32_t next_modified(uint32_t after = 0) const;
    // The change state of a field of the current row; field -1 is the deletion mark.
    FieldState field_state(int field) const;
    RowState row_state() const;
    // A field of the current row as it was read (before its kept change), and as the file holds
    // it now (another user's committed change included). get() gives the buffered value.
    Result<Value> old_value(int field);
    Result<Value> old_value(std::string_view name);
    Result<Value> current_value(int field);
    Result<Value> current_value(std::string_view name);

    // --- locks (automatic for writes; explicit locks stay until unlocked)
    // A write locks its row until the row's commit point (the next move, flush, unlock or close).
    // Handles of one process cooperate: a row locked through one is writable through another.
    Status lock_row(uint32_t recno);
    Status unlock_row(uint32_t recno);
    // Whether this handle holds the row's lock (always false in exclusive use).
    bool row_locked(uint32_t recno) const;
    Status lock_table();
    void unlock_all();

    // --- structure as data
    // Appends every row of `src` (not deleted ones when the workspace hides them) by field name,
    // converting types; fields without a namesake stay blank.
    Status append_from(Table& src);
    // Turns an integer field into an auto-increment field with a next value and step.
    Status set_autoinc(std::string_view field, uint32_t next, uint8_t step);

    // The workspace the table belongs to (settings, aliases seen by its expressions); may be null.
    Workspace* workspace() const;
    void attach(Workspace* ws, std::string alias);
    const std::string& alias() const;

    struct Impl;

private:
    friend class Workspace;  // transactions reach every table of the workspace
    explicit Table(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tables
