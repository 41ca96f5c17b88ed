// Table: buffering of changes (the host's modes 2 to 5). A buffered row keeps the row as it was
// read and the row as changed apart from the file; its commit locks the row, reads it as the
// file holds it now and writes it, refusing (1585) when another user changed it since it was read.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "tables/dbf/row_codec.h"
#include "tables/dbf/table_impl.h"

namespace tables {

namespace {

Error no_row() { return base::make_error(err::eof_reached, "end of file encountered: there is no current row"); }

// Bits of the null flags field count from the low end of each byte: bit 10 is bit 2 of the byte at
// nf + 1.
bool get_bit(const unsigned char* row, int nf, int b) { return (row[nf + b / 8] >> (b % 8)) & 1; }
void put_bit(unsigned char* row, int nf, int b, bool on) {
    unsigned char& c = row[nf + b / 8];
    c = static_cast<unsigned char>(on ? c | (1u << (b % 8)) : c & ~(1u << (b % 8)));
}

}  // namespace

bool Table::Impl::row_buffered() const { return buffering == 2 || buffering == 3; }
bool Table::Impl::pessimistic() const { return buffering == 2 || buffering == 4; }

// The pointer reaches into the kept entry itself, so it must not be used after commit_pending or
// revert_pending has erased that entry.
Table::Impl::Pending* Table::Impl::pending_row(uint32_t r) {
    if (pending.empty()) return nullptr;
    auto it = pending.find(r);
    return it == pending.end() ? nullptr : &it->second;
}

// Readies the current row for a change by pointing `row` at a private copy, so later edits land in
// the buffer and not in the file. A row that already has a copy keeps it, along with its first
// `old` image.
Status Table::Impl::begin_buffered() {
    if (auto s = refuse_write(); !s) return s;
    if (at_eof) return no_row();
    if (Pending* p = pending_row(recno)) {
        row = p->cur.data();
        return {};
    }
    Pending p;
    if (pessimistic() && !exclusive) {
        // The row is locked at its first change and read again under the lock.
        if (!file->holds(this, row_lock_offset(recno))) {
            if (auto s = file->lock(this, row_lock_offset(recno), 1, lock_wait()); !s) return s;
            // Marks a lock taken by the buffering itself. One that was held before, such as an
            // explicit lock, leaves this false and so outlives the commit or revert.
            p.locked = true;
        }
        // The row may have changed between the first read and the lock. If the new read fails, the
        // lock goes back and no entry is kept.
        if (auto s = load(recno); !s) {
            if (p.locked) file->unlock(this, row_lock_offset(recno), 1);
            return s;
        }
    }
    // Optimistic: the row as it was read when the table moved to it.
    p.old.assign(row, row + hdr.row_length);
    p.cur = p.old;
    // One flag per field and a last one for the deletion mark: with 12 fields, 0 to 11 are the
    // fields and 12 is the mark.
    p.touched.assign(hdr.fields.size() + 1, false);
    auto [it, fresh] = pending.emplace(recno, std::move(p));
    // Must point into the stored entry, since `p` has been moved from and ends with this call.
    row = it->second.cur.data();
    return {};
}

// A negative field stands for the deletion mark. Without a kept entry for the current row nothing
// is recorded, so begin_buffered has to come first.
void Table::Impl::touch_field(int field) {
    if (buffering == 1) return;
    if (Pending* p = pending_row(recno)) p->touched[field < 0 ? hdr.fields.size() : static_cast<size_t>(field)] = true;
}

// Writes a row image into the file (shared use) or the window of rows (exclusive use).
Status Table::Impl::put_row(uint32_t r, const unsigned char* bytes) {
    const size_t rl = hdr.row_length;
    if (!exclusive) {
        if (auto s = write_file(bytes, rl, row_offset(r)); !s) return s;
        write_date_once();
        return {};
    }
    // With a window of rows 101 to 120, row 110 overwrites slot 9 and row 121 extends the window
    // if capacity allows. Row 300 makes the window flush and start again at 300; the flush comes
    // first because the new row takes the first slot.
    unsigned char* slot;
    if (win_count && r >= win_first && r < win_first + win_count) {
        slot = win.data() + static_cast<size_t>(r - win_first) * rl;
    } else if (win_count && r == win_first + win_count && win_count < win_capacity) {
        slot = win.data() + static_cast<size_t>(win_count) * rl;
        ++win_count;
    } else {
        if (auto s = flush_window(); !s) return s;
        win_first = r;
        win_count = 1;
        slot = win.data();
    }
    std::memcpy(slot, bytes, rl);
    // Zero means no dirty rows, which works because record numbers start at 1. Writing row 7 and
    // then row 4 gives the range 7 to 7, then 4 to 7.
    dirty_lo = dirty_lo ? std::min(dirty_lo, r) : r;
    dirty_hi = std::max(dirty_hi, r);
    if (!date_written) {
        stamp_date();
        header_dirty = true;
        date_written = true;
    }
    return {};
}

// On any failure the entry stays in `pending`, so the change is not lost and the commit can be
// tried again. A row without an entry counts as success.
Status Table::Impl::commit_pending(uint32_t r, bool force) {
    auto it = pending.find(r);
    if (it == pending.end()) return {};
    Pending& p = it->second;
    const size_t rl = hdr.row_length;
    bool took = false;
    // `took` covers a lock needed only for this commit; it is released on every way out, while one
    // held from the first change stays if the commit fails.
    if (!exclusive && !file->holds(this, row_lock_offset(r))) {
        if (auto s = file->lock(this, row_lock_offset(r), 1, lock_wait()); !s) return s;
        took = true;
    }
    auto release = [&] {
        if (took) file->unlock(this, row_lock_offset(r), 1);
    };
    const unsigned char* disk = nullptr;
    if (auto s = peek(r, disk); !s) {
        release();
        return s;
    }
    std::vector<unsigned char> now(disk, disk + rl);
    std::vector<unsigned char> write = p.cur;
    // The whole row is compared, so another user's change to a field untouched here is a conflict
    // too. An appended row skips the comparison.
    if (!p.appended && now != p.old) {
        if (!force) {
            release();
            return base::make_error(err::update_conflict, fmt::format("record {} of {} was changed by another user since it was read", r,
                                                                      path.filename().string()));
        }
        // Forced: the fields this user changed go over the row as it is now.
        write = now;
        // Null and length bits sit in a shared flags field outside the field's own bytes. They are
        // copied bit by bit, so that a forced write carries them along without overwriting the
        // other user's bits for other fields.
        const int nf = hdr.nullflags_offset;
        for (size_t f = 0; f < hdr.fields.size(); ++f) {
            if (!p.touched[f]) continue;
            const FieldDef& fd = hdr.fields[f];
            std::memcpy(write.data() + fd.offset, p.cur.data() + fd.offset, static_cast<size_t>(fd.width));
            if (nf >= 0 && fd.null_bit >= 0) put_bit(write.data(), nf, fd.null_bit, get_bit(p.cur.data(), nf, fd.null_bit));
            if (nf >= 0 && fd.varlen_bit >= 0) put_bit(write.data(), nf, fd.varlen_bit, get_bit(p.cur.data(), nf, fd.varlen_bit));
        }
        // Byte 0 of a row is its deletion mark, replaced only if this user deleted or recalled the
        // row.
        if (p.touched[hdr.fields.size()]) write[0] = p.cur[0];
    }
    Keys before, after;
    // A nonzero unindexed_from is the first row whose keys are left alone here: at 50, row 49
    // updates the tags and row 50 does not.
    const bool waiting = unindexed_from && r >= unindexed_from;
    if (!tags.empty() && !waiting) {
        Status st;
        // The old keys come from the row as the file holds it now, not from p.old: after another
        // user's change the tags follow that newer row. A row not yet indexed has no old keys to
        // remove.
        if (p.indexed) st = keys_on(now.data(), r, before);
        if (st) st = keys_on(write.data(), r, after);
        if (st) st = apply_keys(r, before, after);
        if (!st) {
            release();
            return st;
        }
    }
    // Keys change before the row does, so a failed write swaps the two key sets to put the tags
    // back.
    if (auto s = put_row(r, write.data()); !s) {
        if (!tags.empty() && !waiting) (void)apply_keys(r, after, before);
        release();
        return s;
    }
    // `p` refers into the entry, so its lock is dealt with before the erase below.
    if (p.locked && file->holds(this, row_lock_offset(r))) file->unlock(this, row_lock_offset(r), 1);
    release();
    pending.erase(it);
    return {};
}

// For a row that was already in the file, dropping the entry is enough, as the file never saw the
// change. Unlike a commit, the entry goes even when the returned status is an error.
Status Table::Impl::revert_pending(uint32_t r) {
    auto it = pending.find(r);
    if (it == pending.end()) return {};
    Pending& p = it->second;
    Status st;
    if (p.appended) {
        // The row was given its place in the file when it was appended: the last row of an
        // exclusive table goes again; elsewhere it stays, blank and marked deleted.
        const bool waiting = unindexed_from && r >= unindexed_from;
        // The row can go only if it ends both the file and the window. With rows 101 to 103 in the
        // window and 103 in the table, reverting 103 leaves 102 in the table and two in the
        // window.
        if (exclusive && r == hdr.row_count && win_count && r == win_first + win_count - 1) {
            Keys k;
            if (!tags.empty() && !waiting && p.indexed && keys_on(p.old.data(), r, k)) (void)apply_keys(r, k, {});
            --win_count;
            --hdr.row_count;
            header_dirty = true;
            // The dirty range must not reach past the new end: 103 to 103 becomes 103 to 102,
            // which is empty and is reset to 0.
            if (dirty_hi >= r) dirty_hi = r - 1;
            if (dirty_lo > dirty_hi) dirty_lo = dirty_hi = 0;
            if (unindexed_from > hdr.row_count) unindexed_from = 0;
        } else {
            // The marked row gets its keys computed afresh, so the tags match what is written. If
            // it was never indexed, this is where its keys are first applied.
            std::vector<unsigned char> gone = p.old;
            gone[0] = '*';
            Keys before, after;
            if (!tags.empty() && !waiting) {
                if (p.indexed) st = keys_on(p.old.data(), r, before);
                if (st) st = keys_on(gone.data(), r, after);
                if (st) st = apply_keys(r, before, after);
            }
            if (st) st = put_row(r, gone.data());
        }
    }
    if (p.locked && file->holds(this, row_lock_offset(r))) file->unlock(this, row_lock_offset(r), 1);
    pending.erase(it);
    return st;
}

// Back on the row the table stands on, as the file or the buffer holds it now.
void Table::Impl::reload_current() {
    // Has to follow a commit or revert of the current row, because `row` may still point into the
    // erased entry. A reverted append can also leave recno past the last row, which becomes end of
    // file.
    if (at_eof) return;
    if (recno > hdr.row_count) {
        set_eof();
        return;
    }
    if (!load(recno)) set_eof();
}

Status Table::Impl::commit_point_buffered() {
    if (!row_buffered() || pending.empty()) return {};
    // Row buffering: leaving the row (or any commit point) writes it, unforced.
    uint32_t r = pending.begin()->first;
    // Only the first entry is taken, which relies on row buffering keeping one changed row at a
    // time. On failure the entry and `row` stay as they are.
    Status s = commit_pending(r, false);
    if (s && r == recno) reload_current();
    return s;
}

// --- the public buffering operations

Status Table::set_buffering(int mode) {
    auto& m = *impl_;
    if (mode < 1 || mode > 5) return base::make_error(err::not_numeric, fmt::format("buffering mode {} is not one of 1 to 5", mode));
    if (mode == m.buffering) return {};
    if (mode >= 4 && !m.settings().multilocks)
        return base::make_error(err::not_numeric, "table buffering needs several record locks at once (multilocks)");
    // Leaving mode 1 first writes the change waiting there, since that mode does not keep it in
    // `pending`. Between the other modes kept changes block the switch, so going from 3 to 5 on a
    // changed row is refused.
    if (m.buffering == 1)
        if (auto s = m.commit(); !s) return s;
    if (!m.pending.empty())
        return base::make_error(err::uncommitted_changes, "the table buffer of " + m.path.filename().string() + " holds uncommitted changes");
    m.buffering = mode;
    return {};
}

int Table::buffering() const { return impl_->buffering; }

Status Table::table_update(bool all_rows, bool force) {
    auto& m = *impl_;
    if (m.buffering == 1) return m.commit();
    std::vector<uint32_t> rows;
    if (all_rows || m.row_buffered()) {
        // Row numbers are collected first because commit_pending erases entries, which would break
        // a loop over `pending` itself.
        for (const auto& [r, p] : m.pending) rows.push_back(r);
    } else if (!m.at_eof && m.pending_row(m.recno)) {
        rows.push_back(m.recno);
    }
    Status st;
    // Rows already written are not undone: with 3, 8 and 12 kept and a conflict on 8, row 3 is in
    // the file while 8 and 12 stay buffered.
    for (uint32_t r : rows)
        if (st = m.commit_pending(r, force); !st) break;
    m.reload_current();
    return st;
}

uint32_t Table::table_revert(bool all_rows) {
    auto& m = *impl_;
    if (m.buffering == 1) {
        bool had = m.dirty;
        m.revert();
        return had ? 1 : 0;
    }
    std::vector<uint32_t> rows;
    if (all_rows || m.row_buffered()) {
        for (const auto& [r, p] : m.pending) rows.push_back(r);
    } else if (!m.at_eof && m.pending_row(m.recno)) {
        rows.push_back(m.recno);
    }
    // Last rows first, so that appended rows at the end of an exclusive table go again.
    std::reverse(rows.begin(), rows.end());
    // With 101 to 103 appended, 103 goes first and each row is then the last in its turn. Errors
    // are dropped, so the result counts the rows attempted.
    for (uint32_t r : rows) (void)m.revert_pending(r);
    m.reload_current();
    return static_cast<uint32_t>(rows.size());
}

uint32_t Table::next_modified(uint32_t after) const {
    const auto& m = *impl_;
    // The search is strictly after the given row, so passing each result back in walks the changes
    // in record order: with 3 and 8 kept, 0 gives 3, 3 gives 8 and 8 gives 0.
    auto it = m.pending.upper_bound(after);
    return it == m.pending.end() ? 0 : it->first;
}

FieldState Table::field_state(int field) const {
    const auto& m = *impl_;
    if (m.at_eof || m.buffering == 1) return FieldState::unchanged;
    auto it = m.pending.find(m.recno);
    if (it == m.pending.end()) return FieldState::unchanged;
    const auto& p = it->second;
    size_t i = field < 0 ? m.hdr.fields.size() : static_cast<size_t>(std::min<int>(field, static_cast<int>(m.hdr.fields.size())));
    bool touched = p.touched[i];
    if (p.appended) return touched ? FieldState::appended_changed : FieldState::appended;
    return touched ? FieldState::changed : FieldState::unchanged;
}

RowState Table::row_state() const {
    const auto& m = *impl_;
    RowState s;
    if (m.at_eof) return s;
    auto it = m.pending.find(m.recno);
    if (it == m.pending.end()) return s;
    const auto& p = it->second;
    s.appended = p.appended;
    // The last flag is left out because it is the deletion mark, reported separately.
    s.changed = std::any_of(p.touched.begin(), p.touched.end() - 1, [](bool b) { return b; });
    s.deletion_changed = p.touched.back();
    return s;
}

Result<Value> Table::old_value(int field) {
    auto& m = *impl_;
    if (field < 0 || field >= field_count()) return base::make_error(err::field_not_found, fmt::format("field {} not found", field + 1));
    const FieldDef& f = m.hdr.fields[static_cast<size_t>(field)];
    if (m.at_eof) return rowcodec::blank_value(f);
    const auto* p = m.pending_row(m.recno);
    return rowcodec::decode(f, p ? p->old.data() : m.row, m.hdr.nullflags_offset, m.memo.get());
}

// Reads past the buffer. If a field was read as 5, changed here to 7 and committed by another user
// as 6, get() gives 7, old_value 5 and current_value 6, and an unforced commit would be refused.
Result<Value> Table::current_value(int field) {
    auto& m = *impl_;
    if (field < 0 || field >= field_count()) return base::make_error(err::field_not_found, fmt::format("field {} not found", field + 1));
    const FieldDef& f = m.hdr.fields[static_cast<size_t>(field)];
    if (m.at_eof) return rowcodec::blank_value(f);
    const unsigned char* disk = nullptr;
    if (auto s = m.peek(m.recno, disk); !s) return s.error();
    return rowcodec::decode(f, disk, m.hdr.nullflags_offset, m.memo.get());
}

Result<Value> Table::old_value(std::string_view name) {
    int i = field_index(name);
    if (i < 0) return base::make_error(err::field_not_found, "variable or field " + std::string(name) + " not found");
    return old_value(i);
}

Result<Value> Table::current_value(std::string_view name) {
    int i = field_index(name);
    if (i < 0) return base::make_error(err::field_not_found, "variable or field " + std::string(name) + " not found");
    return current_value(i);
}

}  // namespace tables
