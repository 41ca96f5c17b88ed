// Table: its part in a workspace's transaction. Writes go to the files as always; before each
// one, what it overwrites is kept (the .dbf and the .cdx range by range, the memo file's header
// and size), so that a rollback puts every file back as it was. In shared use the header lock
// and the locks of the rows written are kept until the transaction ends: no other station
// appends, changes the index or writes those rows meanwhile.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tables/cdx/cdx_format.h"
#include "tables/dbf/table_impl.h"

namespace tables {

namespace fs = std::filesystem;

Status Table::Impl::refuse_in_transaction(const char* what) const {
    if (txn.empty()) return {};
    return base::make_error(err::in_transaction, std::string(what) + " cannot be undone by a transaction: end it first (" +
                                                     path.filename().string() + ")");
}

Status Table::Impl::write_file(const void* buf, size_t n, uint64_t off) {
    if (!txn.empty())
        if (auto s = txn_before_dbf(off, n); !s) return s;
    // An exclusive user writes rows ahead of its index changes (kept until the flush): the index
    // file is marked as being changed first, so that a crash leaves it stale rather than wrong.
    if (exclusive && cdx && !tags.empty())
        if (auto s = cdx->begin_change(); !s) return s;
    return file->write_at(buf, n, off);
}

Status Table::Impl::txn_before_dbf(uint64_t off, size_t n) {
    if (!exclusive && !txn_header) {
        if (auto s = file->lock(&txn_owner, kHeaderLockOffset, 1, lock_wait()); !s) return s;
        txn_header = true;
    }
    // The undo reads the file through a descriptor of its own: a cursor kept in memory moves there.
    if (file->in_memory())
        if (auto s = file->spill(); !s) return s;
    for (auto& l : txn) {
        if (!l->dbf.started())
            if (auto s = l->dbf.start(path); !s) return s;
        if (auto s = l->dbf.before_write(off, n); !s) return s;
    }
    // A row written stays locked until the transaction ends.
    if (!exclusive && off >= hdr.header_length && n >= hdr.row_length) {
        const uint32_t r = static_cast<uint32_t>((off - hdr.header_length) / hdr.row_length + 1);
        if (file->holds(this, row_lock_offset(r)) && !file->holds(&txn_owner, row_lock_offset(r)))
            (void)file->lock(&txn_owner, row_lock_offset(r), 1, 0);
    }
    return {};
}

Status Table::Impl::txn_before_memo() {
    if (txn.empty() || !memo) return {};
    if (!exclusive && !txn_memo_file) {
        // No other station adds memo blocks until the end: the file can be cut back.
        auto f = SharedFile::open(memo->path());
        if (!f) return f.error();
        if (auto s = (*f)->lock(&txn_owner, kHeaderLockOffset, 1, lock_wait()); !s) return s;
        txn_memo_file = std::move(*f);
    }
    for (auto& l : txn) {
        if (l->memo.started()) continue;
        if (auto s = l->memo.start(memo->path()); !s) return s;
        if (auto s = l->memo.before_write(0, 512); !s) return s;
    }
    return {};
}

void Table::Impl::txn_before_cdx(const fs::path& p, uint64_t off, size_t n) {
    if (txn.empty()) return;
    if (!exclusive && !txn_header) {
        // The index changes under the header lock the table holds now: kept from here on.
        if (file->lock(&txn_owner, kHeaderLockOffset, 1, 0)) txn_header = true;
    }
    for (auto& l : txn) {
        Status s;
        if (!l->cdx.started()) s = l->cdx.start(p);
        if (s) s = l->cdx.before_write(off, n);
        if (!s && txn_fault.ok()) txn_fault = s;
    }
}

void Table::Impl::txn_watch_index() {
    if (!cdx) return;
    if (txn.empty()) {
        cdx->set_write_observer({});
        return;
    }
    fs::path p = cdx->path();
    cdx->set_write_observer([this, p](uint64_t off, size_t n) { txn_before_cdx(p, off, n); });
}

Status Table::Impl::txn_begin() {
    // What came before the transaction is in the files first.
    if (!read_only)
        if (auto s = flush_all(); !s) return s;
    auto l = std::make_unique<TxnLevel>();
    l->hdr = hdr;
    l->date_written = date_written;
    l->pending = pending;
    txn.push_back(std::move(l));
    txn_watch_index();
    return {};
}

void Table::Impl::txn_release() {
    if (file) file->unlock_all(&txn_owner);
    txn_header = false;
    if (txn_memo_file) {
        txn_memo_file->unlock_all(&txn_owner);
        txn_memo_file.reset();
    }
    txn_fault = {};
    txn_watch_index();
}

Status Table::Impl::txn_end() {
    if (txn.empty()) return {};
    txn.pop_back();
    if (txn.empty()) txn_release();
    return {};
}

Status Table::Impl::txn_rollback() {
    if (txn.empty()) return {};
    TxnLevel& l = *txn.back();
    // Nothing this table holds in memory reaches the files any more.
    pending = l.pending;
    for (auto& [r, p] : pending) p.locked = false;
    dirty = false;
    in_index = true;
    if (auto_locked) file->unlock(this, row_lock_offset(recno), 1);
    auto_locked = false;
    if (exclusive) {
        dirty_lo = dirty_hi = 0;
        win_count = 0;
        header_dirty = false;
    }
    unmap();
    const std::string order_name = order >= 0 ? tags[static_cast<size_t>(order)].index->info().name : std::string();
    fs::path cdx_path;
    if (cdx) {
        // Closed (an exclusive user's last index changes pass the journal on their way out).
        cdx_path = cdx->path();
        cursor.reset();
        tags.clear();
        order = -1;
        cdx.reset();
    }
    fs::path memo_path = memo ? memo->path() : fs::path();
    memo.reset();

    // A shared index file's change counter moves on past every value other stations saw.
    uint32_t latest = 0;
    const bool bump = !exclusive && l.cdx.started();
    int cfd = bump ? ::open(cdx_path.c_str(), O_RDWR | O_CLOEXEC) : -1;
    if (cfd >= 0) {
        unsigned char b[4];
        if (::pread(cfd, b, 4, cdx::kCounterOffset) == 4) latest = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    }
    Status st = txn_fault;
    for (FileUndo* u : {&l.dbf, &l.memo, &l.cdx}) {
        Status s = u->restore();
        if (!s && st.ok()) st = s;
    }
    if (cfd >= 0) {
        const uint32_t c = (latest | 1u) + 1u;
        const unsigned char b[4] = {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
        if (::pwrite(cfd, b, 4, cdx::kCounterOffset) != 4 && st.ok()) st = io_error("cannot write", cdx_path, errno);
        ::close(cfd);
    }
    hdr = l.hdr;
    date_written = l.date_written;
    unindexed_from = 0;
    txn.pop_back();

    if (!memo_path.empty()) {
        auto m = MemoFile::open(memo_path);
        if (m) {
            memo = std::move(*m);
            if (exclusive) memo->set_exclusive(true);
        } else if (st.ok()) {
            st = m.error();
        }
    }
    if (!cdx_path.empty()) {
        Status s = open_structural_index();
        if (!s && st.ok()) st = s;
        for (size_t i = 0; i < tags.size(); ++i)
            if (tags[i].index->info().name == order_name) {
                order = static_cast<int>(i);
                cursor = tags[i].index->cursor();
            }
    } else if (!tags.empty()) {
        // A cursor's tags live in memory: built again from the rows as they are back.
        Status s = rebuild_indexes();
        if (!s && st.ok()) st = s;
        if (order >= 0) cursor = tags[static_cast<size_t>(order)].index->cursor();
    }
    cursor_synced = false;
    if (txn.empty())
        txn_release();
    else
        txn_watch_index();
    if (exclusive) remap();
    if (!at_eof && recno <= hdr.row_count) {
        if (!set_position(recno)) set_eof();
    } else {
        set_eof();
    }
    return st;
}

}  // namespace tables
