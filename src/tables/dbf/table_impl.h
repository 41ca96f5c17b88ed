#pragma once
// Internals of Table, shared by its source files (files, rows, navigation, indexes).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tables/cdx/cdx.h"
#include "tables/dbf/dbf_header.h"
#include "tables/dbf/file_undo.h"
#include "tables/dbf/memo_file.h"
#include "tables/dbf/shared_file.h"
#include "tables/dbf/table.h"

namespace tables {

struct Table::Impl final : EvalContext {
    Table* self = nullptr;
    std::filesystem::path path;
    std::shared_ptr<SharedFile> file;
    std::unique_ptr<MemoFile> memo;
    dbf::Header hdr;
    std::unordered_map<std::string, int> names;  // upper-case field name -> position

    bool joined = false;
    bool read_only = false;
    std::string read_only_reason;
    bool exclusive = false;
    bool temporary = false;
    bool validated = true;  // opened with its header checked (off: read as far as it goes)

    // Position. recno is row_count+1 at end of file.
    uint32_t recno = 1;
    bool at_eof = true, at_bof = true, found = false;

    // The current row's bytes: inside the block window (exclusive use) or `own` (shared use).
    unsigned char* row = nullptr;
    std::vector<unsigned char> own;
    std::vector<unsigned char> blank;

    // A change of the current row waits for its commit point (the next move, flush, unlock, close).
    bool dirty = false;
    bool auto_locked = false;
    // false: the current row was appended and its keys go into the tags at its commit point.
    bool in_index = true;
    std::vector<unsigned char> old_row;             // the row as it was before the change
    bool date_written = false;
    // Shared appends: the row whose offset holds the end mark this handle wrote last, and whether
    // the current (appended) row's deletion mark waits for its commit (the old end mark there).
    uint32_t eof_mark_row = 0;
    bool mark_pending = false;

    // Exclusive use: rows are read through a read-only map of the file; changed and appended rows
    // live in a window of consecutive rows, written back in one piece. Without a map the window
    // also serves reads.
    std::vector<unsigned char> win;
    uint32_t win_first = 1, win_count = 0, win_capacity = 0;
    uint32_t dirty_lo = 0, dirty_hi = 0;  // dirty_lo == 0: nothing to write
    uint32_t saved_dirty_lo = 0, saved_dirty_hi = 0;  // the range before the current row's change
    bool header_dirty = false;
    uint32_t disk_rows = 0;  // the row count the header on disk holds (exclusive use)
    const unsigned char* map = nullptr;
    size_t map_len = 0;
    uint32_t map_rows = 0;
    bool map_failed = false;
    // Shared use: the current image was read (or written) while this handle held the row's lock.
    bool loaded_under_lock = false;

    // Filter and order.
    std::string filter_text;
    Expr filter;
    struct Tag {
        std::unique_ptr<Index> index;
        Expr key;
        Expr cond;
        bool on_disk = false;   // a tag of the structural .cdx
        bool nullable = false;  // its keys carry a null mark
        Status key_error;       // its key or filter cannot be computed here: writes are refused
        int raw_field = -1;     // the key is this character field's bytes as stored
    };
    std::vector<Tag> tags;
    // The structural index file, and what its opening met (1707 missing, 114 damaged: the
    // table then opened without its tags).
    std::unique_ptr<CdxFile> cdx;
    Status index_status;
    std::vector<unsigned char> peek_buf;
    // Buffering (the host's modes: 1 none, 2/3 row, 4/5 table; even pessimistic). Changed rows
    // of modes 2 to 5 are kept here, apart from the file, until they are committed.
    struct Pending {
        std::vector<unsigned char> old;  // the row as it was read (pessimistic: under its lock)
        std::vector<unsigned char> cur;  // the row as changed
        std::vector<bool> touched;       // per field, and last the deletion mark
        bool appended = false;
        bool indexed = true;             // the file's image of the row is in the tags
        bool locked = false;             // holds its row's lock (pessimistic, appended rows)
    };
    int buffering = 1;
    std::map<uint32_t, Pending> pending;

    // Transactions of the workspace (table_txn.cpp): one level per open begin, each keeping what
    // the files held before the level's writes to them, and the table's state at its begin.
    struct TxnLevel {
        FileUndo dbf, memo, cdx;
        dbf::Header hdr;
        bool date_written = false;
        std::map<uint32_t, Pending> pending;
    };
    std::vector<std::unique_ptr<TxnLevel>> txn;
    char txn_owner = 0;     // owner of the locks a transaction keeps until its end
    bool txn_header = false;
    std::shared_ptr<SharedFile> txn_memo_file;
    Status txn_fault;       // a pre-image that could not be kept

    // Exclusive use: rows from this one on were appended and their keys wait until a tag is
    // used (or the table flushed), then go in one by one or by a rebuild; 0 when none wait.
    uint32_t unindexed_from = 0;
    int order = -1;
    std::unique_ptr<IndexCursor> cursor;
    bool cursor_synced = false;

    Expr loc_cond, loc_while;
    bool loc_has_while = false;

    Workspace* ws = nullptr;
    std::string alias;

    ~Impl() override;

    // Points the current row at an image for the time of an evaluation (keys of a row that is
    // not the current one, of the row before a change, of the row on disk).
    struct ImageScope {
        Impl& m;
        unsigned char* row;
        uint32_t recno;
        bool eof, bof;
        ImageScope(Impl& im, const unsigned char* image, uint32_t r)
            : m(im), row(im.row), recno(im.recno), eof(im.at_eof), bof(im.at_bof) {
            m.row = const_cast<unsigned char*>(image);
            m.recno = r;
            m.at_eof = m.at_bof = false;
        }
        ~ImageScope() {
            m.row = row;
            m.recno = recno;
            m.at_eof = eof;
            m.at_bof = bof;
        }
        ImageScope(const ImageScope&) = delete;
        ImageScope& operator=(const ImageScope&) = delete;
    };

    // EvalContext: the table's own keys, filter and conditions see the table as the default.
    const Settings& settings() const override;
    Table* table(std::string_view alias) override;
    std::optional<Value> variable(std::string_view name) override;

    int lock_wait() const;
    uint64_t row_offset(uint32_t r) const { return hdr.header_length + static_cast<uint64_t>(r - 1) * hdr.row_length; }

    // --- files (table.cpp)
    Status refresh_count();
    Status write_header_prefix();
    Status write_autoinc_descriptors();
    Status flush_window();
    Status flush_all();
    Status refuse_write() const;
    void stamp_date();
    // Today's date into the header on disk, once per opening (the first row written in shared use).
    void write_date_once();
    void close();
    void remap();
    void unmap();

    // --- rows (table_rows.cpp)
    Status load(uint32_t r);
    Status begin_change();
    void into_window();
    Status commit();
    Status write_pending_mark();
    void revert();
    // image: the new row's bytes (auto-increment fields still to fill), written and committed
    // at once; null: a blank row.
    Status append_row(const unsigned char* image = nullptr);
    Result<bool> visible();
    Status set_position(uint32_t r);
    void set_eof();
    void notify();

    // --- transactions (table_txn.cpp)
    Status write_file(const void* buf, size_t n, uint64_t off);  // every write of the .dbf
    Status txn_before_dbf(uint64_t off, size_t n);
    Status txn_before_memo();
    void txn_before_cdx(const std::filesystem::path& p, uint64_t off, size_t n);
    void txn_watch_index();
    Status txn_begin();
    Status txn_end();
    Status txn_rollback();
    void txn_release();
    Status refuse_in_transaction(const char* what) const;

    // --- buffering (table_buffer.cpp)
    bool row_buffered() const;
    bool pessimistic() const;
    Pending* pending_row(uint32_t r);
    Status begin_buffered();
    void touch_field(int field);  // -1: the deletion mark
    Status put_row(uint32_t r, const unsigned char* bytes);
    Status commit_pending(uint32_t r, bool force);
    Status revert_pending(uint32_t r);
    Status commit_point_buffered();
    void reload_current();

    // --- navigation (table_nav.cpp)
    Status go_top();
    Status go_bottom();
    Status go_end(bool top);
    Status skip(long n);
    Status step(bool forward, bool* moved);
    Status sync_cursor();
    bool past_rows(uint32_t rn);
    Status scan_locate(bool check_current);

    // --- indexes (table_index.cpp)
    using Keys = std::vector<std::optional<std::string>>;  // per tag; nullopt: not in the tag
    Result<std::optional<std::string>> tag_key(size_t t);
    // The keys of every tag for a row image (evaluated as if it were row r).
    Status keys_on(const unsigned char* image, uint32_t r, Keys& out);
    // Moves row r from the `before` keys to the `after` keys in every tag (empty: none), under the
    // header lock in shared use; candidate tags refuse a key another row holds (1884).
    // `then` runs once, after the keys changed and before the index file is marked whole again
    // (the row's write at its commit point), so that a writer stopped between the two leaves
    // the index stale rather than wrong.
    Status apply_keys(uint32_t r, const Keys& before, const Keys& after, const std::function<Status()>& then = {});
    // Rebuilds the tags of an index file that a stopped writer left stale (1684 when it cannot).
    Status repair_stale_index();
    Status rebuild_indexes();
    // A row's bytes as the file holds them now (the exclusive window first), without moving.
    Status peek(uint32_t r, const unsigned char*& out);
    Status lock_header();
    void unlock_header();
    bool defer_keys() const;
    Status ensure_indexed();
    // The field a key expression names alone ("name", "alias.name", "alias->name"), or -1.
    int sole_field(std::string_view key_text) const;
    void prepare_tag(Tag& t);

    // --- the structural index (table_cdx.cpp)
    Status open_structural_index();
    Status load_disk_tags();
    Status add_disk_tag(TagInfo info);
    Status delete_disk_tag(size_t t);
    Status rebuild_disk_tags();
    Status set_structural_flag(bool on);
    bool has_candidate_tag() const;
};

// A tag's key and filter compiled: an empty key is an error, a blank filter is none.
struct TagExprs {
    Expr key;
    Expr cond;
};
Result<TagExprs> compile_tag(const TagInfo& info);

}  // namespace tables
