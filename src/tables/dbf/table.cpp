// Table: opening, creating and closing the files; the header; metadata.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "base/clock.h"
#include "base/text.h"
#include "tables/dbf/byte_order.h"
#include "tables/dbf/row_codec.h"
#include "tables/dbf/table_impl.h"
#include "tables/workspace.h"

namespace tables {

namespace fs = std::filesystem;

namespace {

constexpr size_t kWindowBytes = 256 * 1024;

// Used in place of a workspace's settings while the table is attached to none.
const Settings& default_settings() {
    static const Settings s;
    return s;
}

// True when owner, group and others all lack write permission. The mode bits tell what a
// successful open does not: root can open such a file for writing. A file that stat cannot reach
// counts as not protected.
bool write_bits_clear(const fs::path& p) {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Rebuilds the lookup behind field_index, so it has to run again whenever the names or the order
// of hdr.fields change.
void index_names(Table::Impl& m) {
    m.names.clear();
    for (size_t i = 0; i < m.hdr.fields.size(); ++i) m.names.emplace(m.hdr.fields[i].name, static_cast<int>(i));
}

// Needs the parsed header, since the buffers are sized by its row length. Only an exclusive table
// gets a window: with rows of 100 bytes it holds 262144 / 100 = 2621 of them, and it holds at
// least one row however long rows are. The current row starts on the blank one, so the pointer is
// valid before the first positioning.
void prepare_buffers(Table::Impl& m) {
    size_t rl = m.hdr.row_length;
    m.own.assign(rl, ' ');
    m.blank.assign(rl, ' ');
    rowcodec::blank_row(m.hdr, m.blank.data());
    m.old_row.assign(rl, ' ');
    if (m.exclusive) {
        m.win_capacity = static_cast<uint32_t>(std::max<size_t>(1, kWindowBytes / rl));
        m.win.assign(static_cast<size_t>(m.win_capacity) * rl, 0);
    }
    m.row = m.blank.data();
}

// The final path stays in front, so the temporary file lies in the same directory, as link and
// rename need both names on one file system. The process id and a random number keep creators
// apart.
std::string temp_name(const fs::path& final) {
    static std::mt19937_64 rng(std::random_device{}() ^ static_cast<uint64_t>(getpid()));
    return final.string() + fmt::format(".~{}-{:x}", getpid(), rng());
}

}  // namespace

// --- EvalContext of the table itself

const Settings& Table::Impl::settings() const { return ws ? ws->settings() : default_settings(); }

// Resolves a qualifier in a fixed order: none or the table's own alias means this table, then come
// the workspace's tables, then this file's name without its extension. Another table's alias in
// the workspace therefore wins over this file name. Null when nothing answers.
Table* Table::Impl::table(std::string_view a) {
    if (a.empty()) return self;
    const std::string u = base::ascii_upper(a);
    if (!alias.empty() && u == base::ascii_upper(alias)) return self;
    if (ws)
        if (Table* t = ws->table(a)) return t;
    // A table also answers to its file's name (index keys written elsewhere qualify fields so).
    if (u == base::ascii_upper(path.stem().string())) return self;
    return nullptr;
}

std::optional<Value> Table::Impl::variable(std::string_view name) { return ws ? ws->variable(name) : std::nullopt; }

int Table::Impl::lock_wait() const { return settings().lock_wait_ms; }

// close returns at once when the file is already released, so a table closed earlier goes through
// it again without effect.
Table::Impl::~Impl() { close(); }

// --- header and buffers

Status Table::Impl::refuse_write() const {
    if (!read_only) return {};
    return base::make_error(err::read_only, "cannot update the table " + path.filename().string() + ": " + read_only_reason);
}

// An exclusive table is the file's only user, so its count in memory stands; a shared one reads
// bytes 4 to 7 again. With a header of 296 bytes, rows of 10 and a file of 331, (331 - 296) / 10 =
// 3 rows fit, and a count of 5 becomes 3.
Status Table::Impl::refresh_count() {
    if (exclusive) return {};
    unsigned char b[4];
    if (auto s = file->read_at(b, 4, 4); !s) return s;
    uint32_t n = get_le32(b);
    // A count beyond the rows that the file holds is not believed (a writer that died mid-append).
    auto sz = file->size();
    if (!sz) return sz.error();
    uint64_t fits = *sz > hdr.header_length ? (*sz - hdr.header_length) / hdr.row_length : 0;
    hdr.row_count = static_cast<uint32_t>(std::min<uint64_t>(n, fits));
    return {};
}

// Changes the header in memory only; write_date_once or write_header_prefix takes the date to the
// file.
void Table::Impl::stamp_date() {
    base::Ymd t = base::ymd(base::today());
    hdr.year = t.year;
    hdr.month = t.month;
    hdr.day = t.day;
}

// Writes the date at most once per open table. The year goes out as one byte counted from 1900, so
// 2024 is stored as 124. A failed write is ignored and still sets the flag, so the date never
// stops the caller's own write.
void Table::Impl::write_date_once() {
    if (date_written) return;
    stamp_date();
    unsigned char d[3] = {static_cast<unsigned char>(std::clamp(hdr.year - 1900, 0, 255)),
                          static_cast<unsigned char>(hdr.month), static_cast<unsigned char>(hdr.day)};
    (void)write_file(d, 3, 1);
    date_written = true;
}

Status Table::Impl::write_header_prefix() {
    char p[dbf::kPrefixSize];
    dbf::write_prefix(hdr, p);
    // Only the bytes this engine owns: version, date, count, lengths stay where they are in
    // files written by others, the rest of the prefix (reserved bytes, flags) is left as read.
    if (auto s = write_file(p, 12, 0); !s) return s;
    // Moves only after the write succeeded: flush_window compares with it to tell new rows from
    // those the header on disk already counts.
    disk_rows = hdr.row_count;
    return {};
}

// For each auto-increment field five bytes of its descriptor are written: the next value, low byte
// first, at 19 to 22 and the step at 23. The rest of the descriptor is left alone.
Status Table::Impl::write_autoinc_descriptors() {
    for (size_t i = 0; i < hdr.fields.size(); ++i) {
        const auto& f = hdr.fields[i];
        if (!f.autoinc) continue;
        unsigned char b[5];
        put_le32(b, f.autoinc_next);
        b[4] = f.autoinc_step;
        size_t off = dbf::Header::descriptor_offset(hdr.descriptor_of(static_cast<int>(i))) + 19;
        if (auto s = write_file(b, 5, off); !s) return s;
    }
    return {};
}

// The changed rows run from dirty_lo to dirty_hi, both included; rows are numbered from 1, so 0
// means none. win_first is the number of the window's first row: with win_first 101 and lo 103 the
// source starts two rows in. An error returns before the range is cleared, so a later flush writes
// it again.
Status Table::Impl::flush_window() {
    if (dirty_lo == 0) return {};
    uint32_t lo = dirty_lo, hi = dirty_hi;
    size_t rl = hdr.row_length;
    const unsigned char* src = win.data() + static_cast<size_t>(lo - win_first) * rl;
    size_t n = static_cast<size_t>(hi - lo + 1) * rl;
    if (hi == hdr.row_count) {
        // The last rows go out with the end-of-file mark in one write. Rows past the count on
        // disk keep the old end-of-file mark over the first one's deletion mark until the new
        // count is written: a reader that stops at the end mark never sees a row the count
        // leaves out.
        std::vector<unsigned char> buf(n + 1);
        std::memcpy(buf.data(), src, n);
        buf[n] = dbf::kEofMark;
        // With 10 rows on disk and rows 9 to 12 changed, 11 and 12 are new: at 50 bytes a row,
        // first_new is (10 + 1 - 9) * 50 = 100, the start of row 11. When only rows already
        // counted are rewritten, nothing is masked and the header is not touched here.
        const bool grows = hi > disk_rows && disk_rows + 1 >= lo;
        const size_t first_new = grows ? static_cast<size_t>(disk_rows + 1 - lo) * rl : 0;
        if (grows) buf[first_new] = dbf::kEofMark;
        if (auto s = write_file(buf.data(), buf.size(), row_offset(lo)); !s) return s;
        if (grows) {
            if (auto s = write_header_prefix(); !s) return s;
            if (auto s = write_autoinc_descriptors(); !s) return s;
            // The window still has the true deletion mark, as only the copy in buf was
            // overwritten. This write must stay last: before the new count is on disk it would
            // uncover a row that the header leaves out.
            if (auto s = write_file(src + first_new, 1, row_offset(lo) + first_new); !s) return s;
        }
    } else {
        if (auto s = write_file(src, n, row_offset(lo)); !s) return s;
    }
    dirty_lo = dirty_hi = 0;
    // A change of the current row went out with the window: its revert has the row to write.
    if (dirty) saved_dirty_lo = saved_dirty_hi = recno;
    return {};
}

// commit and ensure_indexed run before the window, header, memo and index are written, so what
// they change there goes out in the same call. The first failure ends the call and leaves the
// later stages to the next flush.
Status Table::Impl::flush_all() {
    if (auto s = commit(); !s) return s;
    if (auto s = ensure_indexed(); !s) return s;
    if (auto s = flush_window(); !s) return s;
    if (header_dirty) {
        if (auto s = write_header_prefix(); !s) return s;
        if (auto s = write_autoinc_descriptors(); !s) return s;
        // Cleared only after both writes succeeded, so a failed flush tries the header again next
        // time.
        header_dirty = false;
    }
    if (memo)
        if (auto s = memo->flush(); !s) return s;
    if (cdx) return cdx->flush();
    return {};
}

// Does no harm when nothing is mapped. map_rows drops to 0 together with the pointer, so no row
// counts as mapped afterwards.
void Table::Impl::unmap() {
    if (map) ::munmap(const_cast<unsigned char*>(map), map_len);
    map = nullptr;
    map_len = 0;
    map_rows = 0;
}

// Maps the file at its present size, so rows appended later lie beyond map_rows until the next
// call. Row pointers into the old map are dead after the unmap and have to be set again. Shared
// tables are not mapped, nor is a file with nothing after its header, and one failed mmap stops
// later attempts.
void Table::Impl::remap() {
    unmap();
    if (map_failed || !exclusive) return;
    auto sz = file->size();
    if (!sz || *sz <= hdr.header_length) return;
    void* p = ::mmap(nullptr, *sz, PROT_READ, MAP_SHARED, file->fd(), 0);
    if (p == MAP_FAILED) {
        map_failed = true;  // reads go through the window instead
        return;
    }
    map = static_cast<const unsigned char*>(p);
    map_len = *sz;
    map_rows = static_cast<uint32_t>(std::min<uint64_t>((*sz - hdr.header_length) / hdr.row_length, kMaxLockedRow));
}

void Table::Impl::close() {
    if (!file) return;
    // A table closed inside a transaction leaves it: what it wrote stays.
    if (!txn.empty()) {
        txn.clear();
        txn_release();
    }
    // Changes still kept in the buffer are committed, unforced: a conflict loses them.
    while (!pending.empty()) {
        // The loop ends when pending is empty, so each pass relies on commit_pending or
        // revert_pending to take its first row out.
        uint32_t r = pending.begin()->first;
        if (!commit_pending(r, false)) (void)revert_pending(r);
    }
    // Has to come before the resets below, which release the memo, index and file it writes to.
    // Its error is dropped, so a caller that must know the outcome calls flush first.
    if (!read_only) (void)flush_all();
    unmap();
    // The owner is this Impl's address, the same one that open and create gave to join.
    if (joined) file->leave(this);
    joined = false;
    // Taken while the memo is still open, for removing a temporary table's files below.
    fs::path memo_path = memo ? memo->path() : fs::path{};
    cursor.reset();
    tags.clear();
    cdx.reset();
    memo.reset();
    file.reset();
    if (temporary) {
        std::error_code ec;
        fs::remove(path, ec);
        if (!memo_path.empty()) fs::remove(memo_path, ec);
    }
}

// --- opening and creating

Result<std::unique_ptr<Table>> Table::open(const fs::path& dbf, const OpenOptions& opt) {
    // Early returns need no cleanup of their own: m owns what has been opened so far, and its
    // destructor closes it.
    auto m = std::make_unique<Impl>();
    m->path = dbf;
    auto f = SharedFile::open(dbf);
    if (!f) return f.error();
    m->file = std::move(*f);

    unsigned char prefix[dbf::kPrefixSize];
    size_t got = 0;
    if (auto s = m->file->read_at(prefix, sizeof prefix, 0, &got); !s) return s.error();
    if (got < sizeof prefix)
        return base::make_error(err::not_a_table, "not a table or damaged: " + dbf.string() + " is shorter than a table header");
    // Bytes 8 and 9 give the whole header's length, so the header is read again in full. At least
    // a prefix is read, even when the stored length is smaller.
    uint16_t hl = get_le16(prefix + 8);
    std::string head(std::max<size_t>(hl, dbf::kPrefixSize), '\0');
    if (auto s = m->file->read_at(head.data(), head.size(), 0, &got); !s) return s.error();
    // A file that ends inside its header leaves head shorter than declared, so parse sees only
    // bytes that were really read.
    head.resize(got);
    auto h = dbf::parse(head);
    if (!h) return base::make_error(h.code(), h.error().message + " (" + dbf.string() + ")");
    m->hdr = std::move(*h);
    m->disk_rows = m->hdr.row_count;

    auto sz = m->file->size();
    if (!sz) return sz.error();
    uint64_t fits = *sz > m->hdr.header_length ? (*sz - m->hdr.header_length) / m->hdr.row_length : 0;
    if (fits < m->hdr.row_count) {
        if (opt.validate_header)
            return base::make_error(err::not_a_table,
                                    fmt::format("not a table or damaged: {} holds {} rows but its header counts {}",
                                                dbf.string(), fits, m->hdr.row_count));
        // The lowered count describes what can be read. Making the table read-only as well keeps
        // close from flushing, so the count in the file is not replaced.
        m->hdr.row_count = static_cast<uint32_t>(fits);
        m->read_only = true;
        m->read_only_reason = "the file is damaged (opened without header validation)";
    }

    // A protected file refuses exclusive use, while a shared open goes on and becomes read-only
    // further down.
    bool protected_file = write_bits_clear(dbf) || !m->file->writable();
    if (opt.exclusive && protected_file)
        return base::make_error(err::access_denied, "file access denied, the file is write-protected: " + dbf.string());
    // The Impl's address stands for this handle. It stays the same when the Table takes m over
    // below, so leave finds the same owner.
    if (auto s = m->file->join(m.get(), opt.exclusive); !s) return s.error();
    m->joined = true;
    m->exclusive = opt.exclusive;
    m->validated = opt.validate_header;

    if (m->hdr.has_memo_fields()) {
        if (m->hdr.memo_kind() == dbf::MemoKind::Dbt)
            return base::make_error(err::memo_file_missing,
                                    "memo file is missing or invalid: dBASE memo files (.dbt) are not read: " + dbf.string());
        auto mf = MemoFile::open(companion_file(dbf, memo_extension(dbf)));
        if (!mf) return mf.error();
        m->memo = std::move(*mf);
        if (m->exclusive) m->memo->set_exclusive(true);
    }

    // The first reason found is kept: damage comes before the caller's wish, and that before the
    // file's protection.
    if (opt.read_only && !m->read_only) {
        m->read_only = true;
        m->read_only_reason = "it was opened for reading only";
    }
    if (protected_file && !m->read_only) {
        m->read_only = true;
        m->read_only_reason = "the file is read-only";
    }
    if (!m->read_only && m->hdr.row_count > 0) {
        // An append stopped between its row count and the row's deletion mark leaves the old
        // end-of-file mark there: the row is counted, so it gets its mark.
        unsigned char mark = 0;
        size_t n = 0;
        const uint64_t at = m->row_offset(m->hdr.row_count);
        if (m->file->read_at(&mark, 1, at, &n).ok() && n == 1 && mark == dbf::kEofMark) {
            mark = ' ';
            if (auto s = m->file->write_at(&mark, 1, at); !s) return s.error();
        }
    }
    index_names(*m);
    prepare_buffers(*m);
    std::unique_ptr<Table> t(new Table(std::move(m)));
    // m has been moved into the Table by now. The back pointer must be set before the index is
    // opened and the first row sought, because table() hands it out for names that mean this
    // table.
    t->impl_->self = t.get();
    if (t->impl_->hdr.flags & dbf::kFlagStructuralIndex)
        if (auto s = t->impl_->open_structural_index(); !s) return s.error();
    if (auto s = t->impl_->go_top(); !s) return s.error();
    return t;
}

// Lays the header out in memory, writes table and memo under temporary names, then links the table
// and renames the memo into place. The existence check only ends hopeless calls early; the link
// decides between processes. The new table stands at the beginning and the end of the file at
// once, as it has no rows.
Result<std::unique_ptr<Table>> Table::create(const fs::path& dbf, const Structure& fields, const CreateOptions& opt) {
    auto h = dbf::layout(fields, opt.codepage_mark, opt.backlink);
    if (!h) return h.error();
    std::error_code ec;
    if (fs::exists(dbf, ec)) return base::make_error(err::file_exists, "file already exists: " + dbf.string());

    auto m = std::make_unique<Impl>();
    m->path = dbf;
    m->hdr = std::move(*h);
    m->exclusive = opt.exclusive;
    m->temporary = opt.temporary;
    // The flag has to be set before serialize turns the header into bytes.
    if (is_container(dbf)) m->hdr.flags |= dbf::kFlagDatabase;
    base::Ymd t = base::ymd(base::today());
    m->hdr.year = t.year;
    m->hdr.month = t.month;
    m->hdr.day = t.day;

    // The table is written under a temporary name and linked into place: the link either makes
    // the whole file appear at once, or fails because another process created it first.
    fs::path tmp = temp_name(dbf);
    auto f = SharedFile::create(tmp);
    if (!f) return f.error();
    m->file = std::move(*f);
    if (opt.temporary && opt.exclusive && opt.memory_limit > 0) {
        m->file->keep_in_memory(opt.memory_limit);
        m->map_failed = m->file->in_memory();  // rows are read through the window, from memory
    }
    std::string bytes = dbf::serialize(m->hdr);
    bytes.push_back(static_cast<char>(dbf::kEofMark));
    auto cleanup = [&] { fs::remove(tmp, ec); };
    if (auto s = m->file->write_at(bytes.data(), bytes.size(), 0); !s) {
        cleanup();
        return s.error();
    }
    // Joining before the link means that the table is already in use when other processes first
    // see its name, so none of them can take it in between.
    if (auto s = m->file->join(m.get(), opt.exclusive); !s) {
        cleanup();
        return s.error();
    }
    m->joined = true;

    std::unique_ptr<MemoFile> memo;
    fs::path memo_tmp;
    if (m->hdr.has_memo_fields()) {
        fs::path memo_final = dbf;
        memo_final.replace_extension(memo_extension(dbf));
        memo_tmp = temp_name(memo_final);
        auto mf = MemoFile::create(memo_tmp);
        if (!mf) {
            cleanup();
            return mf.error();
        }
        memo = std::move(*mf);
    }
    if (::link(tmp.c_str(), dbf.c_str()) != 0) {
        // errno is saved first, since removing the temporary files can change it.
        int e = errno;
        cleanup();
        if (!memo_tmp.empty()) fs::remove(memo_tmp, ec);
        if (e == EEXIST) return base::make_error(err::file_exists, "file already exists: " + dbf.string());
        return io_error("cannot create", dbf, e);
    }
    // The link gave the file a second name, so removing the temporary one leaves the table in
    // place.
    cleanup();
    if (memo) {
        fs::path memo_final = dbf;
        memo_final.replace_extension(memo_extension(dbf));
        // The table is already visible here while its memo is not, a gap that create_or_open waits
        // out. Unlike link, rename replaces a file that already has the name.
        if (::rename(memo_tmp.c_str(), memo_final.c_str()) != 0) {
            int e = errno;
            fs::remove(memo_tmp, ec);
            return io_error("cannot create", memo_final, e);
        }
        memo.reset();  // reopened under its own name
        auto mf = MemoFile::open(memo_final);
        if (!mf) return mf.error();
        m->memo = std::move(*mf);
        if (m->exclusive) m->memo->set_exclusive(true);
    }
    index_names(*m);
    prepare_buffers(*m);
    std::unique_ptr<Table> tab(new Table(std::move(m)));
    tab->impl_->self = tab.get();
    tab->impl_->set_eof();
    tab->impl_->at_bof = true;
    return tab;
}

// Creating comes first and only file_exists leads to opening, so of several processes one creates
// the table and the others open it. A table that vanished in between or a memo not yet in place
// sends the loop round again after 5 ms, until 2 seconds have passed; other errors are returned at
// once.
Result<std::unique_ptr<Table>> Table::create_or_open(const fs::path& dbf, const Structure& fields, const CreateOptions& copt,
                                                     const OpenOptions& oopt) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        auto c = create(dbf, fields, copt);
        if (c || c.code() != err::file_exists) return c;
        auto o = open(dbf, oopt);
        if (o) return o;
        // The winner may still be putting its memo file in place.
        bool transient = o.code() == err::memo_file_missing || o.code() == err::file_not_found;
        if (!transient || std::chrono::steady_clock::now() > deadline) return o;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

Table::Table(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Table::~Table() = default;

// --- metadata

const fs::path& Table::path() const { return impl_->path; }
const Structure& Table::structure() const { return impl_->hdr.fields; }
int Table::field_count() const { return static_cast<int>(impl_->hdr.fields.size()); }
// The argument may be in any ASCII case, as it is upper-cased before the lookup. An unknown name
// gives -1, which callers test before using the index.
int Table::field_index(std::string_view name) const {
    auto it = impl_->names.find(base::ascii_upper(name));
    return it == impl_->names.end() ? -1 : it->second;
}
uint8_t Table::version() const { return impl_->hdr.version; }
uint8_t Table::codepage_mark() const { return impl_->hdr.codepage_mark; }
base::CodePage Table::codepage() const {
    return base::codepage_from_mark(impl_->hdr.codepage_mark);
}
Date Table::last_update() const { return base::make_date(impl_->hdr.year, impl_->hdr.month, impl_->hdr.day); }
const std::string& Table::backlink() const { return impl_->hdr.backlink; }
bool Table::read_only() const { return impl_->read_only; }
bool Table::exclusive() const { return impl_->exclusive; }
bool Table::temporary() const { return impl_->temporary; }
bool Table::has_memo() const { return impl_->memo != nullptr; }
bool Table::flags_structural_index() const { return (impl_->hdr.flags & dbf::kFlagStructuralIndex) != 0; }
uint16_t Table::header_length() const { return impl_->hdr.header_length; }
uint16_t Table::row_length() const { return impl_->hdr.row_length; }

Status Table::flush() { return impl_->flush_all(); }

Workspace* Table::workspace() const { return impl_->ws; }
// Only the pointer is kept, and settings, variable and table go through it while it is set, so the
// workspace must stay alive until another attach replaces it or the table is gone.
void Table::attach(Workspace* ws, std::string alias) {
    impl_->ws = ws;
    impl_->alias = std::move(alias);
}
const std::string& Table::alias() const { return impl_->alias; }

// A step of 0 turns auto-increment off and clears the next value. The checks come before the first
// change, so a refused call leaves the header as it was.
Status Table::set_autoinc(std::string_view field, uint32_t next, uint8_t step) {
    auto& m = *impl_;
    int i = field_index(field);
    if (i < 0) return base::make_error(err::field_not_found, "field " + std::string(field) + " not found");
    if (!m.exclusive) return base::make_error(err::exclusive_required, "the table must be opened exclusively: " + m.path.string());
    if (auto s = m.refuse_write(); !s) return s;
    if (auto s = m.refuse_in_transaction("changing the auto-increment"); !s) return s;
    FieldDef& f = m.hdr.fields[static_cast<size_t>(i)];
    if (f.type != 'I') return base::make_error(err::data_type_mismatch, "field " + f.name + " is not an integer field");
    // Changes still held back are written out before the field's settings change, and a failure
    // here leaves those settings as they were.
    if (auto s = m.flush_all(); !s) return s;
    f.autoinc = step > 0;
    f.autoinc_next = step > 0 ? next : 0;
    f.autoinc_step = step;
    bool any = std::any_of(m.hdr.fields.begin(), m.hdr.fields.end(), [](const FieldDef& g) { return g.autoinc; });
    // The version follows the fields: 0x30 becomes 0x31 once one of them counts up, and goes back
    // when the last one stops. Other versions stay. The prefix written at the end takes the new
    // value to the file.
    if (any && m.hdr.version == 0x30) m.hdr.version = 0x31;
    if (!any && m.hdr.version == 0x31) m.hdr.version = 0x30;
    char d[dbf::kDescriptorSize];
    dbf::write_descriptor(f, d);
    if (auto s = m.write_file(d, sizeof d, dbf::Header::descriptor_offset(m.hdr.descriptor_of(i))); !s) return s;
    return m.write_header_prefix();
}

}  // namespace tables
