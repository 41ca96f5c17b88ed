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
#include "tables/expr.h"
#include "tables/field.h"
#include "tables/index.h"
#include "tables/value.h"

namespace tables {

class Workspace;

struct OpenOptions {
    bool exclusive = false;
    bool read_only = false;
    bool validate_header = true;  // off: a damaged table opens and reads as far as it goes
};

struct CreateOptions {
    uint8_t codepage_mark = 0xC8;  // Windows-1250; 0 for the invoices' own UTF-8 (efact)
    bool temporary = false;        // a cursor: removed when closed
    bool exclusive = true;         // the new table stays open exclusively (else shared)
    std::string backlink;          // database container name, empty for a free table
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

    // --- locks (automatic for writes; explicit locks stay until unlocked)
    // A write locks its row until the row's commit point (the next move, flush, unlock or close).
    // Handles of one process cooperate: a row locked through one is writable through another.
    Status lock_row(uint32_t recno);
    Status unlock_row(uint32_t recno);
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
    explicit Table(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tables
