// Table: the current row, its changes and their commit point, appends, deletes, locks, pack and zap.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/clock.h"
#include "tables/dbf/byte_order.h"
#include "tables/dbf/row_codec.h"
#include "tables/dbf/table_impl.h"
#include "tables/workspace.h"

namespace tables {

namespace {
// Returned by begin_change at end of file. There row points at the shared blank row, and a change
// written to it would show up in later appended rows, which are copied from it.
Error no_row() { return base::make_error(err::eof_reached, "end of file encountered: there is no current row"); }
}  // namespace

// --- the current row

Status Table::Impl::load(uint32_t r) {
    // A row with buffered changes is served from its buffer entry before window, map or file are
    // tried, because those still hold the row as stored.
    if (Pending* p = pending_row(r)) {
        row = p->cur.data();
        return {};
    }
    size_t rl = hdr.row_length;
    size_t got = 0;
    if (exclusive) {
        // The window comes before the map: it may hold changed rows that have not been flushed,
        // which the mapped file would show in their old state.
        if (win_count && r >= win_first && r < win_first + win_count) {
            row = win.data() + static_cast<size_t>(r - win_first) * rl;
            return {};
        }
        if (!map_failed) {
            if (r > map_rows) remap();  // the file grew since it was mapped
            if (map && r <= map_rows) {
                // Read-only bytes: a change copies the row into the window first (into_window).
                row = const_cast<unsigned char*>(map + row_offset(r));
                // Scans walk forward: ask for the rows a few cache lines ahead.
                size_t ahead = row_offset(r) + 16 * rl;
                // The hint is given only while the address 16 rows further on lies inside the
                // mapping, so near the end of the file it is left out.
                if (ahead < map_len) __builtin_prefetch(map + ahead);
                return {};
            }
        }
        // The window is about to be refilled, so its changed rows go to the file first. If that
        // fails the window is kept as it is.
        if (auto s = flush_window(); !s) return s;
        uint32_t first = r;
        // When the walk goes backwards the window is placed to end at r, so the next steps back
        // find their rows in it. With a capacity of 100, r = 500 gives first = 401 and rows 401 to
        // 500; r = 60 gives first = 1.
        if (win_count && r < win_first) first = r > win_capacity ? r - win_capacity + 1 : 1;  // walking backwards
        // Limits the read to the rows the header counts. The subtraction is unsigned, so r must
        // not lie beyond the row count.
        uint32_t n = std::min(win_capacity, hdr.row_count - first + 1);
        // Emptied before the read: if the read fails, the half-filled buffer must not pass for
        // loaded rows on the next call.
        win_count = 0;
        if (auto s = file->read_at(win.data(), static_cast<size_t>(n) * rl, row_offset(first), &got); !s) return s;
        win_first = first;
        // After a short read only whole rows count: 950 bytes with a row length of 100 give 9
        // rows, and a request for the tenth is reported as corruption below.
        win_count = static_cast<uint32_t>(got / rl);
        if (r >= first + win_count)
            return base::make_error(err::table_corrupt, fmt::format("table has become corrupted: row {} cannot be read", r));
        row = win.data() + static_cast<size_t>(r - first) * rl;
        return {};
    }
    // A row from the shared view starts with its deletion mark; other bytes there may be the
    // zeros of a page that a shortened file no longer holds: the file itself tells.
    if (file->read_mapped(own.data(), rl, row_offset(r)) && (own[0] == ' ' || own[0] == '*')) {
        got = rl;
    } else if (auto s = file->read_at(own.data(), rl, row_offset(r), &got); !s) {
        return s;
    }
    // A partial row is refused rather than shown with bytes of the previously loaded row at its
    // end, since own is reused for each row.
    if (got < rl) return base::make_error(err::table_corrupt, fmt::format("table has become corrupted: row {} cannot be read", r));
    row = own.data();
    // Remembers whether these bytes were read while this handle held the row lock. begin_change
    // reads the row again unless they were, as another user could have changed it in between.
    loaded_under_lock = file->holds(this, row_lock_offset(r));
    return {};
}

// Makes row point into the window, the writable copy that flush_window writes out, before the
// exclusive handle changes it. It expects row to hold the bytes of record recno.
void Table::Impl::into_window() {
    size_t rl = hdr.row_length;
    unsigned char* base = win.data();
    if (win_count && row >= base && row < base + static_cast<size_t>(win_count) * rl) return;
    // The window holds consecutive rows, so a row can be added only directly behind the last one
    // and while there is room. With win_first = 10 and win_count = 3, record 13 goes into slot 3;
    // any other record starts a new window.
    if (!(win_count && recno == win_first + win_count && win_count < win_capacity)) {
        (void)flush_window();  // a failed write stays dirty and is retried with the next flush
        // Rows still unwritten must not be overwritten, so row is left outside the window.
        // begin_change notices this and reports the write error.
        if (dirty_lo) return;
        win_first = recno;
        win_count = 0;
    }
    unsigned char* slot = base + static_cast<size_t>(win_count) * rl;
    std::memcpy(slot, row, rl);
    ++win_count;
    row = slot;
}

// Loads first and updates the position afterwards, so a failed load leaves recno and the end flags
// as they were. The index cursor counts as out of step from here; callers that got r from the
// cursor set cursor_synced again themselves.
Status Table::Impl::set_position(uint32_t r) {
    if (auto s = load(r); !s) return s;
    recno = r;
    at_eof = at_bof = false;
    cursor_synced = false;
    return {};
}

// Stands one past the last row with the blank row as current data, so reading fields here yields
// blanks. at_bof is left alone; callers that find no row at all set it afterwards.
void Table::Impl::set_eof() {
    recno = hdr.row_count + 1;
    at_eof = true;
    row = blank.data();
    cursor_synced = false;
}

// Tells the workspace, if the table belongs to one, that the position or row may have changed.
// Navigation calls it once at the end rather than for each row passed over.
void Table::Impl::notify() {
    if (ws) ws->moved(*self);
}

// The deletion mark is tested first, so the filter is not evaluated for deleted rows that are
// hidden anyway. An error from the filter is handed to the caller and ends the walk.
Result<bool> Table::Impl::visible() {
    if (settings().deleted_hidden && row[0] == '*') return false;
    if (!filter.empty()) return filter.test(*this);
    return true;
}

// Has to run before any byte of the current row is changed: it secures the lock or the window slot
// and keeps a copy of the row for commit and revert.
Status Table::Impl::begin_change() {
    if (buffering > 1) return begin_buffered();
    // A second change to the same row must not renew old_row, which has to keep the state before
    // the first change: commit takes the old index keys from it.
    if (dirty) return {};
    if (auto s = refuse_write(); !s) return s;
    if (at_eof) return no_row();
    if (!exclusive) {
        // A lock the caller already holds is left in place later; auto_locked is set only for a
        // lock taken here, and commit or revert releases just that one.
        bool held = file->holds(this, row_lock_offset(recno));
        if (!held) {
            if (auto s = file->lock(this, row_lock_offset(recno), 1, lock_wait()); !s) return s;
            auto_locked = true;
        }
        // The change applies to the row as it is now, not as it was when we moved to it.
        if (!held || !loaded_under_lock) {
            if (auto s = load(recno); !s) {
                if (auto_locked) file->unlock(this, row_lock_offset(recno), 1);
                auto_locked = false;
                return s;
            }
        }
    } else {
        into_window();
        if (dirty_lo && !(row >= win.data() && row < win.data() + win.size()))
            return base::make_error(err::io_error, "cannot write the table " + path.filename().string());
    }
    // Commit compares keys against this copy and revert puts it back, so it is taken after the
    // reload above and before the first change.
    std::memcpy(old_row.data(), row, hdr.row_length);
    if (exclusive) {
        // The range as it was before this change, for revert to restore.
        saved_dirty_lo = dirty_lo;
        saved_dirty_hi = dirty_hi;
        // Rows count from 1, so dirty_lo = 0 means that nothing waits to be written. With a range
        // of 5 to 8, a change to row 9 makes it 5 to 9; with no range it becomes 9 to 9.
        dirty_lo = dirty_lo ? std::min(dirty_lo, recno) : recno;
        dirty_hi = std::max(dirty_hi, recno);
    }
    dirty = true;
    return {};
}

// Drops the uncommitted change of the current row. An appended row is not taken back; it stays in
// the table as it was before the change.
void Table::Impl::revert() {
    if (dirty) {
        std::memcpy(row, old_row.data(), hdr.row_length);
        // The window has nothing more to write than before the change.
        if (exclusive) {
            dirty_lo = saved_dirty_lo;
            dirty_hi = saved_dirty_hi;
        }
    }
    dirty = false;
    if (!in_index) {
        // An appended row keeps its place in the file: its keys as it stands go into the tags.
        in_index = true;
        // The row has no old keys to remove, hence the empty set as the state before. Failures are
        // ignored here, as revert has no way to report them.
        Keys k;
        if (!tags.empty() && keys_on(row, recno, k)) (void)apply_keys(recno, {}, k);
    }
    (void)write_pending_mark();
    // The lock goes last, after the deletion mark of an appended row has been written under it.
    if (auto_locked) file->unlock(this, row_lock_offset(recno), 1);
    auto_locked = false;
}

// Writes just the first byte of the row, its deletion mark, which append_row held back. The flag
// is cleared only after success, so a failed write is tried again at the next commit.
Status Table::Impl::write_pending_mark() {
    if (!mark_pending) return {};
    if (auto s = write_file(row, 1, row_offset(recno)); !s) return s;
    mark_pending = false;
    return {};
}

// Settles the current row before the position changes or a lock is given up. Keys are moved first,
// then the row is written, then the lock is released; a failure returns early with dirty still
// set, so the change can be committed again or reverted.
Status Table::Impl::commit() {
    if (buffering > 1) return commit_point_buffered();
    if (!dirty && mark_pending)
        if (auto s = write_pending_mark(); !s) return s;
    // A row appended but not changed also enters here when its keys are not in the tags yet.
    if (dirty || !in_index) {
        // The tags move from the row as it was to the row as it is, before the row is written.
        Keys before, after;
        // Rows that wait to be indexed in one go take their keys as they stand then.
        const bool waiting = unindexed_from && recno >= unindexed_from;
        // Shared use: the row is written while the index file is marked as being changed, so
        // that a writer stopped between its keys and its row leaves the index stale, not wrong.
        bool wrote = false;
        // Kept apart from the result of apply_keys, so that a failed row write can be told from
        // refused keys: only after a failed write are the keys moved back here.
        Status write_status;
        auto write_row = [&]() -> Status {
            // An exclusive handle writes nothing at this point; the changed row stays in the
            // window until the window is flushed.
            if (!dirty || exclusive) return {};
            wrote = true;
            write_status = write_file(row, hdr.row_length, row_offset(recno));
            return write_status;
        };
        if (!tags.empty() && !waiting) {
            Status st;
            // For a row not yet in the index, before stays empty, so apply_keys has keys to add
            // and none to remove.
            if (in_index) st = keys_on(old_row.data(), recno, before);
            if (st) st = keys_on(row, recno, after);
            if (st) st = apply_keys(recno, before, after, write_row);
            if (!st) {
                // Refused (a key not computed here, a uniqueness violation, a failed write, whose
                // keys go back): the change stays pending and the file keeps the row as stored.
                if (wrote && !write_status) (void)apply_keys(recno, after, before);
                return st;
            }
        }
        in_index = true;
        if (!dirty) {
            if (auto s = write_pending_mark(); !s) return s;
            if (auto_locked) file->unlock(this, row_lock_offset(recno), 1);
            auto_locked = false;
            return {};
        }
        if (!exclusive) {
            // Without tags, or for a row waiting for bulk indexing, apply_keys was not called and
            // the row has to be written here.
            if (!wrote)
                if (auto s = write_row(); !s) return s;  // the change stays pending
            // The whole row has been written, its deletion mark included, so there is no separate
            // mark left to write.
            mark_pending = false;
            write_date_once();
        } else if (!date_written) {
            // Only the first change through an exclusive handle stamps the date. It is set in
            // memory, and header_dirty leaves the writing for later.
            stamp_date();
            header_dirty = true;
            date_written = true;
        }
        // Cleared only now, after keys and row have both gone through.
        dirty = false;
    }
    if (auto_locked) {
        file->unlock(this, row_lock_offset(recno), 1);
        auto_locked = false;
    }
    return {};
}

// Adds a blank row and makes it current. In shared use it is written to the file at once under the
// header lock; in exclusive use it stays in the window. Callers do the notifying, so that
// append_from can add many rows and notify once.
Status Table::Impl::append_row() {
    if (auto s = refuse_write(); !s) return s;
    if (auto s = commit(); !s) return s;
    size_t rl = hdr.row_length;
    // Gives the row its auto-increment values and advances the counters in memory: with next 7 and
    // step 2 the row gets 7 and the counter becomes 9. If the append fails afterwards, the step
    // has to be subtracted again.
    auto assign_autoinc = [&](unsigned char* r) {
        for (auto& f : hdr.fields) {
            if (!f.autoinc) continue;
            put_le32(r + f.offset, f.autoinc_next);
            f.autoinc_next += f.autoinc_step;
        }
    };
    uint32_t r;
    const bool candidate = has_candidate_tag();
    if (!exclusive) {
        // One appender at a time: the count read below stays valid until the new one is written,
        // so two processes cannot take the same record number.
        if (auto s = file->lock(this, kHeaderLockOffset, 1, lock_wait()); !s) return s;
        auto done = [&](Status st) {
            file->unlock(this, kHeaderLockOffset, 1);
            return st;
        };
        // Under the header lock: the count and the auto-increment values as other processes left them.
        bool autoinc = std::any_of(hdr.fields.begin(), hdr.fields.end(), [](const FieldDef& f) { return f.autoinc; });
        // The count ends at byte 7, so 8 bytes are enough. With auto-increment fields the whole
        // header is read, because their next value and step stand in the field descriptors.
        std::string head(autoinc ? hdr.header_length : 8, '\0');
        if (auto s = file->read_at(head.data(), head.size(), 0); !s) return done(s);
        const auto* u = reinterpret_cast<const unsigned char*>(head.data());
        uint32_t count = get_le32(u + 4);
        for (size_t i = 0; autoinc && i < hdr.fields.size(); ++i) {
            auto& f = hdr.fields[i];
            if (!f.autoinc) continue;
            size_t off = dbf::Header::descriptor_offset(hdr.descriptor_of(static_cast<int>(i)));
            f.autoinc_next = get_le32(u + off + 19);
            f.autoinc_step = u[off + 23];
        }
        // Based on the count just read, not on hdr.row_count, which may be behind: if another
        // process has brought the file from 10 to 12 rows, the new row is 13.
        r = count + 1;
        if (r > kMaxLockedRow) return done(base::make_error(err::io_error, "the table is full"));
        std::memcpy(own.data(), blank.data(), rl);
        assign_autoinc(own.data());
        auto undo_autoinc = [&] {
            for (auto& f : hdr.fields)
                if (f.autoinc) f.autoinc_next -= f.autoinc_step;
        };
        // The new row is locked before the count makes it reachable for others, so nobody can
        // change it before its first commit.
        if (auto s = file->lock(this, row_lock_offset(r), 1, lock_wait()); !s) {
            undo_autoinc();
            return done(s);
        }
        auto_locked = true;
        // The blank row's keys go into the tags with the row, as one change of the index file
        // (candidate tags refuse a second blank key): at every moment each tag holds the rows the
        // file counts, and a writer stopped midway leaves the index marked stale.
        auto write_new_row = [&]() -> Status {
            // The row's bytes after its deletion mark and the end-of-file mark first, then the
            // count, then the deletion mark over the old end-of-file mark: a reader that stops at
            // the end mark, like one that trusts the count, never sees a row the count leaves out.
            const uint64_t at = row_offset(r);
            // eof_mark_row is the record position where this handle last wrote the end mark. If
            // that is where the new row goes, the mark is known to be there and the size query is
            // saved.
            if (eof_mark_row != r) {
                // Not the end mark this handle wrote after the last row: the file may lack one.
                auto sz = file->size();
                if (!sz) return sz.error();
                // The file ends at or before the place of the new row. The next write starts one
                // byte later, so without this the first byte would be left as a gap.
                if (*sz <= at) {
                    unsigned char eof = dbf::kEofMark;
                    if (auto s = write_file(&eof, 1, at); !s) return s;
                }
            }
            // The row shifted by one byte: everything after its deletion mark, then the end mark.
            // With a row length of 10 and at = 1000, bytes 1001 to 1010 are written and the end
            // mark lands on 1010, where row r + 1 would start.
            std::vector<unsigned char> buf(rl);
            std::memcpy(buf.data(), own.data() + 1, rl - 1);
            buf[rl - 1] = dbf::kEofMark;
            if (auto s = write_file(buf.data(), buf.size(), at + 1); !s) return s;
            // From here on hdr.row_count equals r, which the code after apply_keys takes as the
            // sign that the row counts: its keys and auto-increment values are then kept even if a
            // later write fails.
            hdr.row_count = r;
            stamp_date();
            date_written = true;
            // Date and count lie side by side in header bytes 1 to 7 and go out in one write. The
            // year is stored as an offset from 1900 in one byte: 2024 becomes 124, and years
            // outside 1900 to 2155 are clamped.
            unsigned char p[7];
            p[0] = static_cast<unsigned char>(std::clamp(hdr.year - 1900, 0, 255));
            p[1] = static_cast<unsigned char>(hdr.month);
            p[2] = static_cast<unsigned char>(hdr.day);
            put_le32(p + 3, r);
            if (auto s = write_file(p, 7, 1); !s) return s;
            if (auto s = write_autoinc_descriptors(); !s) return s;
            eof_mark_row = r + 1;
            // Without buffering the row's commit writes it whole, its mark with it (or the mark
            // alone when nothing changed); until then readers that stop at the end mark stop
            // before the row in flight.
            if (buffering == 1) {
                mark_pending = true;
                return {};
            }
            return write_file(own.data(), 1, at);
        };
        Status st;
        if (!tags.empty()) {
            Keys keys;
            st = keys_on(own.data(), r, keys);
            if (st) st = apply_keys(r, {}, keys, write_new_row);
            // Not counted: the keys go again. Counted, the row and its keys stay as they are.
            if (!st && hdr.row_count != r) (void)apply_keys(r, keys, {});
        } else {
            st = write_new_row();
        }
        if (!st) {
            // The counters are stepped back only if the row was not counted; otherwise the next
            // row would get the same values again.
            if (hdr.row_count != r) undo_autoinc();
            file->unlock(this, row_lock_offset(r), 1);
            auto_locked = false;
            return done(st);
        }
        (void)done({});
        row = own.data();
        // The buffer holds the row as made under its lock, so begin_change does not read it again.
        // In the file its first byte may still be the end mark, and a reload would bring that in
        // as the deletion mark.
        loaded_under_lock = true;
    } else {
        r = hdr.row_count + 1;
        // The new row must directly follow the last one in the window and find a free slot. With
        // 20 rows, window rows 11 to 20 and a capacity of 64, row 21 takes slot 10; otherwise the
        // window is flushed and starts anew at r.
        if (win_count == 0 || win_first + win_count != r || win_count == win_capacity) {
            if (auto s = flush_window(); !s) return s;
            win_first = r;
            win_count = 0;
        }
        unsigned char* slot = win.data() + static_cast<size_t>(win_count) * rl;
        std::memcpy(slot, blank.data(), rl);
        assign_autoinc(slot);
        // Candidate tags must refuse a duplicate blank key now, before the row counts. The window
        // and row counts are raised only after this, so a refused row leaves them unchanged.
        if (candidate) {
            Keys keys;
            Status k = keys_on(slot, r, keys);
            if (k) k = apply_keys(r, {}, keys);
            if (!k) {
                for (auto& f : hdr.fields)
                    if (f.autoinc) f.autoinc_next -= f.autoinc_step;
                return k;
            }
        }
        row = slot;
        ++win_count;
        hdr.row_count = r;
        header_dirty = true;
        if (!date_written) {
            stamp_date();
            date_written = true;
        }
        dirty_lo = dirty_lo ? std::min(dirty_lo, r) : r;
        dirty_hi = std::max(dirty_hi, r);
    }
    recno = r;
    at_eof = at_bof = false;
    cursor_synced = false;
    // Keys are left for indexing in one go. unindexed_from keeps the first such row, commit skips
    // keys from there on, and in_index is set so that commit does not add them one by one.
    if (exclusive && defer_keys()) {
        if (!unindexed_from) unindexed_from = r;
        in_index = true;
    } else {
        // False only for an exclusive append with tags but no candidate tag: commit then adds the
        // keys from the row as filled in, which saves inserting blank keys and removing them
        // again.
        in_index = !exclusive || candidate || tags.empty();
    }
    if (buffering > 1) {
        // The new row is kept in the buffer; the file holds it blank until its commit.
        Pending p;
        p.old.assign(row, row + rl);
        p.cur = p.old;
        p.touched.assign(hdr.fields.size() + 1, false);
        p.appended = true;
        p.indexed = in_index;
        // The entry takes over the index state and the lock. The flags of the current row are
        // reset, so that leaving the row does not release a lock its buffered changes still need.
        p.locked = auto_locked;
        auto_locked = false;
        in_index = true;
        // row must point at the copy stored in the map, not at the local p, which is moved from
        // here.
        row = pending.insert_or_assign(r, std::move(p)).first->second.cur.data();
    }
    return {};
}

// --- the public row operations

Result<Value> Table::get(int field) {
    auto& m = *impl_;
    if (field < 0 || field >= field_count()) return base::make_error(err::field_not_found, fmt::format("field {} not found", field + 1));
    const FieldDef& f = m.hdr.fields[static_cast<size_t>(field)];
    // Checked after the field number, so an unknown field is an error at end of file too.
    if (m.at_eof) return rowcodec::blank_value(f);
    return rowcodec::decode(f, m.row, m.hdr.nullflags_offset, m.memo.get());
}

// Handles plain character, numeric and integer fields directly from the row bytes. Nulls, other
// types, end of file, bad field numbers and unreadable numbers all go on to the general get below,
// which supplies the value or the error.
Status Table::get(int field, Value& out) {
    auto& m = *impl_;
    if (field >= 0 && static_cast<size_t>(field) < m.hdr.fields.size() && !m.at_eof) {
        const FieldDef& f = m.hdr.fields[static_cast<size_t>(field)];
        if (!rowcodec::null_flag(f, m.row, m.hdr.nullflags_offset)) {
            const unsigned char* p = m.row + f.offset;
            switch (f.type) {
                case 'C':
                    out.assign_text({reinterpret_cast<const char*>(p), static_cast<size_t>(f.width)});
                    return {};
                case 'N': case 'F': {
                    double d;
                    if (!rowcodec::parse_number(p, f.width, &d)) break;  // the error from decode
                    out = Value(d);
                    return {};
                }
                case 'I':
                    // The cast to a signed type comes before the conversion to double: the bytes
                    // FF FF FF FF give -1, not 4294967295.
                    out = Value(static_cast<double>(static_cast<int32_t>(get_le32(p))));
                    return {};
                default:
                    break;
            }
        }
    }
    auto v = get(field);
    if (!v) return v.error();
    out = std::move(*v);
    return {};
}

Result<Value> Table::get(std::string_view name) {
    int i = field_index(name);
    if (i < 0) return base::make_error(err::field_not_found, "variable or field " + std::string(name) + " not found");
    return get(i);
}

// Returns a view of the raw bytes without decoding or a null check. It points into the current row
// buffer, so it is to be used before the table moves or the row changes.
std::string_view Table::field_bytes(int field) const {
    const auto& m = *impl_;
    if (field < 0 || field >= field_count()) return {};
    const FieldDef& f = m.hdr.fields[static_cast<size_t>(field)];
    return {reinterpret_cast<const char*>(m.row + f.offset), static_cast<size_t>(f.width)};
}

bool Table::deleted() { return !impl_->at_eof && impl_->row[0] == '*'; }

Status Table::replace(int field, const Value& v) {
    auto& m = *impl_;
    if (field < 0 || field >= field_count()) return base::make_error(err::field_not_found, fmt::format("field {} not found", field + 1));
    const FieldDef& f = m.hdr.fields[static_cast<size_t>(field)];
    if (f.autoinc) return base::make_error(err::field_read_only, "field " + f.name + " is read-only (auto-increment)");
    // Comes after the field checks, so a refused field takes no lock and leaves the row unmarked.
    if (auto s = m.begin_change(); !s) return s;
    // Has to come before encode, which is handed the memo file and may write the new text to it.
    if (f.is_memo() && !m.txn.empty())
        if (auto s = m.txn_before_memo(); !s) return s;
    if (auto s = rowcodec::encode(f, v, m.row, m.hdr.nullflags_offset, m.memo.get(), m.lock_wait()); !s) return s;
    m.touch_field(field);
    return {};
}

Status Table::replace(std::string_view name, const Value& v) {
    int i = field_index(name);
    if (i < 0) return base::make_error(err::field_not_found, "variable or field " + std::string(name) + " not found");
    return replace(i, v);
}

Status Table::append_blank() {
    if (auto s = impl_->append_row(); !s) return s;
    impl_->notify();
    return {};
}

// Only sets the deletion mark; the row keeps its number and contents until pack, and recall can
// bring it back. The -1 passed to touch_field stands for the mark instead of a field.
Status Table::delete_row() {
    auto& m = *impl_;
    if (auto s = m.begin_change(); !s) return s;
    m.row[0] = '*';
    m.touch_field(-1);
    return {};
}

Status Table::recall() {
    auto& m = *impl_;
    if (auto s = m.begin_change(); !s) return s;
    m.row[0] = ' ';
    m.touch_field(-1);
    return {};
}

// Removes deleted rows for good by moving the remaining ones towards the start of the file, chunk
// by chunk, and then cutting the file. Record numbers change, so the indexes are rebuilt
// afterwards.
Status Table::pack() {
    auto& m = *impl_;
    if (auto s = m.refuse_in_transaction("pack"); !s) return s;
    if (!m.exclusive) return base::make_error(err::exclusive_required, "the table must be opened exclusively: " + m.path.string());
    if (auto s = m.refuse_write(); !s) return s;
    // The rows are read straight from the file below, so changes still in memory must be written
    // first.
    if (auto s = m.flush_all(); !s) return s;
    if (!m.pending.empty())
        return base::make_error(err::uncommitted_changes, "the table buffer of " + m.path.filename().string() + " holds uncommitted changes");
    size_t rl = m.hdr.row_length;
    // About 1 MiB of whole rows per read: a row length of 200 gives 5242 rows. A row longer than
    // that still gets a chunk of one.
    const uint32_t chunk = std::max<uint32_t>(1, static_cast<uint32_t>((1u << 20) / rl));
    std::vector<unsigned char> in(static_cast<size_t>(chunk) * rl);
    uint32_t w = 1, count = m.hdr.row_count;
    for (uint32_t r = 1; r <= count; r += chunk) {
        uint32_t n = std::min(chunk, count - r + 1);
        if (auto s = m.file->read_at(in.data(), static_cast<size_t>(n) * rl, m.row_offset(r)); !s) return s;
        size_t keep = 0;
        // Closes the gaps inside the chunk: if rows 1 and 3 stay and row 2 is deleted, row 3 moves
        // to slot 1 and keep ends at 2.
        for (uint32_t i = 0; i < n; ++i) {
            const unsigned char* p = in.data() + static_cast<size_t>(i) * rl;
            if (p[0] == '*') continue;
            if (keep != i) std::memmove(in.data() + keep * rl, p, rl);
            ++keep;
        }
        // Rows only move towards the start, behind what has been read.
        if (keep && !(w == r && keep == n))
            if (auto s = m.file->write_at(in.data(), keep * rl, m.row_offset(w)); !s) return s;
        // w is the record number the next kept row will get, so after the loop w - 1 rows remain
        // and the end mark belongs at the place of row w.
        w += static_cast<uint32_t>(keep);
    }
    m.hdr.row_count = w - 1;
    unsigned char eof = dbf::kEofMark;
    if (auto s = m.file->write_at(&eof, 1, m.row_offset(w)); !s) return s;
    if (auto s = m.file->truncate(m.row_offset(w) + 1); !s) return s;
    m.stamp_date();
    if (auto s = m.write_header_prefix(); !s) return s;
    // Window and mapping still show the rows at their old places and must go before anything loads
    // a row again.
    m.win_count = 0;
    m.unmap();
    if (auto s = m.rebuild_indexes(); !s) return s;
    return go_top();
}

Status Table::zap() {
    auto& m = *impl_;
    if (auto s = m.refuse_in_transaction("zap"); !s) return s;
    if (!m.exclusive) return base::make_error(err::exclusive_required, "the table must be opened exclusively: " + m.path.string());
    if (auto s = m.refuse_write(); !s) return s;
    m.pending.clear();
    // Must run before the window is reset: it copies the old row back and restores the saved dirty
    // range, which the next line then clears.
    m.revert();
    // With no dirty range left, a later flush cannot write removed rows back into the emptied
    // file.
    m.dirty_lo = m.dirty_hi = 0;
    m.win_count = 0;
    m.unmap();
    m.hdr.row_count = 0;
    m.stamp_date();
    unsigned char eof = dbf::kEofMark;
    if (auto s = m.file->truncate(m.hdr.header_length); !s) return s;
    if (auto s = m.file->write_at(&eof, 1, m.hdr.header_length); !s) return s;
    if (auto s = m.write_header_prefix(); !s) return s;
    if (m.memo)
        if (auto s = m.memo->reset(); !s) return s;
    for (auto& t : m.tags) (void)t.index->clear();
    m.unindexed_from = 0;
    // With a row count of 0 this gives recno 1; together with at_bof the empty table stands at
    // both ends at once.
    m.set_eof();
    m.at_bof = true;
    m.notify();
    return {};
}

// --- locks

Status Table::lock_row(uint32_t r) {
    auto& m = *impl_;
    if (m.exclusive) return {};
    if (r > m.hdr.row_count)
        if (auto s = m.refresh_count(); !s) return s;
    if (r < 1 || r > m.hdr.row_count) return base::make_error(err::record_out_of_range, fmt::format("record {} is out of range", r));
    if (m.file->holds(&m, row_lock_offset(r))) {
        // The caller now asks for a lock that was taken only for a change. Clearing the flag stops
        // commit from releasing it.
        if (r == m.recno && m.auto_locked) m.auto_locked = false;  // now kept until unlocked
        if (auto* p = m.pending_row(r)) p->locked = false;
        return {};
    }
    // Without multiple locks a new lock replaces the old ones. The current change is committed
    // first, while its row is still locked.
    if (!m.settings().multilocks) {
        if (auto s = m.commit(); !s) return s;
        m.file->unlock_all(&m);
    }
    return m.file->lock(&m, row_lock_offset(r), 1, m.lock_wait());
}

Status Table::unlock_row(uint32_t r) {
    auto& m = *impl_;
    if (m.exclusive) return {};
    // A change must reach the file before other users can lock the row. If the commit fails the
    // lock is kept along with the change.
    if (r == m.recno && (m.dirty || m.auto_locked))
        if (auto s = m.commit(); !s) return s;
    m.file->unlock(&m, row_lock_offset(r), 1);
    return {};
}

bool Table::row_locked(uint32_t r) const {
    const auto& m = *impl_;
    return !m.exclusive && m.file && m.file->holds(&m, row_lock_offset(r));
}

Status Table::lock_table() {
    auto& m = *impl_;
    if (m.exclusive) return {};
    if (m.file->holds(&m, kTableLockOffset)) return {};
    return m.file->lock(&m, kTableLockOffset, kTableLockLength, m.lock_wait());
}

void Table::unlock_all() {
    auto& m = *impl_;
    (void)m.commit();
    // Comes after the commit, so the row is written while its lock is still held. Buffered rows
    // then forget the locks they had, but keep their changes.
    if (m.file) m.file->unlock_all(&m);
    m.auto_locked = false;
    for (auto& [r, p] : m.pending) p.locked = false;
}

// --- structure as data

namespace {

// Fits a source value to the kind of the target field. Values with no sensible counterpart become
// blank, zero or false instead of an error, so one odd field does not stop append_from.
Result<Value> convert(const Value& v, const FieldDef& to, const Settings& st) {
    Kind want = to.kind();
    // A null stays null only where the target field allows it; elsewhere it becomes the blank
    // value.
    if (v.is_null()) return to.nullable ? Value::null_of(want) : rowcodec::blank_value(to);
    if (v.kind() == want || (want == Kind::Text && v.kind() == Kind::Blob) || (want == Kind::Blob && v.kind() == Kind::Text))
        return want == Kind::Blob ? Value::blob(v.as_text()) : want == Kind::Text && v.kind() == Kind::Blob ? Value(v.as_text()) : v;
    auto trim = [](std::string s) {
        size_t a = s.find_first_not_of(' ');
        if (a == std::string::npos) return std::string();
        return s.substr(a, s.find_last_not_of(' ') - a + 1);
    };
    switch (want) {
        case Kind::Text: case Kind::Blob:
            switch (v.kind()) {
                case Kind::Number: {
                    char buf[64];
                    // The decimals apply to targets of type C, at most 15; other text targets get
                    // the number rounded to a whole one.
                    int dec = to.type == 'C' ? std::min(to.decimals, 15) : 0;
                    std::snprintf(buf, sizeof buf, "%.*f", dec, v.as_number());
                    std::string s = buf;
                    // Zeros are stripped only behind a decimal point: 12.50 becomes 12.5 and 3.00
                    // becomes 3, while 100 keeps its zeros.
                    if (s.find('.') != std::string::npos) {
                        while (s.back() == '0') s.pop_back();
                        if (s.back() == '.') s.pop_back();
                    }
                    return Value(s);
                }
                case Kind::Date: return Value(base::to_dmy(v.as_date(), st.century, st.date_sep));
                case Kind::DateTime: return Value(base::to_dmy(v.as_date(), st.century, st.date_sep));
                case Kind::Logical: return Value(std::string(v.as_bool() ? "T" : "F"));
                default: return rowcodec::blank_value(to);
            }
        case Kind::Number:
            switch (v.kind()) {
                case Kind::Text: {
                    std::string s = trim(v.as_text());
                    double d = 0;
                    if (!s.empty() && !rowcodec::parse_number(reinterpret_cast<const unsigned char*>(s.data()),
                                                              static_cast<int>(s.size()), &d)) {
                        d = std::strtod(s.c_str(), nullptr);  // the leading numeric part, as VAL reads it
                    }
                    // strtod can return infinity or not-a-number, for instance for 1e999; these
                    // are stored as 0.
                    return Value(std::isfinite(d) ? d : 0.0);
                }
                case Kind::Logical: return Value(v.as_bool() ? 1.0 : 0.0);
                default: return Value(0.0);
            }
        case Kind::Date: case Kind::DateTime: {
            Date d{};
            if (v.kind() == Kind::Date || v.kind() == Kind::DateTime) {
                d = v.as_date();
                if (want == Kind::DateTime && v.kind() == Kind::DateTime) return v;
            } else if (v.kind() == Kind::Text) {
                std::string s = trim(v.as_text());
                // The from_dtos form is tried first, and only text it does not accept is read by
                // from_dmy.
                auto ds = base::from_dtos(s);
                d = ds ? *ds : base::from_dmy(s);
            }
            // A date turned into a date and time gets 0 as its time part.
            return want == Kind::Date ? Value(d) : Value(DateTime{d.jdn, 0});
        }
        case Kind::Logical:
            switch (v.kind()) {
                case Kind::Number: return Value(v.as_number() != 0);
                case Kind::Text: {
                    std::string s = trim(v.as_text());
                    // Apart from the exact text .T. only the first character decides, so Yes and
                    // true count as true, and 1 counts as false.
                    return Value(!s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y' || s == ".T."));
                }
                default: return Value(false);
            }
        default:
            return rowcodec::blank_value(to);
    }
}

}  // namespace

// Copies the rows of src to the end of this table, one append and commit per row. An error stops
// the run, and rows already appended stay.
Status Table::append_from(Table& src) {
    auto& m = *impl_;
    if (auto s = m.refuse_write(); !s) return s;
    if (auto s = m.commit(); !s) return s;
    if (auto s = src.impl_->commit(); !s) return s;
    // Field pairs by name; auto-increment fields take their own next values.
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < field_count(); ++i) {
        if (m.hdr.fields[static_cast<size_t>(i)].autoinc) continue;
        // Target fields without a namesake in the source are left out of the pairs and keep their
        // blank value.
        int j = src.field_index(m.hdr.fields[static_cast<size_t>(i)].name);
        if (j >= 0) pairs.emplace_back(i, j);
    }
    const Settings& st = m.settings();
    auto& s = *src.impl_;
    if (auto r = s.refresh_count(); !r) return r;
    // Record numbers start at 1, so 0 can stand for end of file when the position is restored.
    uint32_t saved = s.at_eof ? 0 : s.recno;
    // The count is taken once, so rows added to the source during the copy are not read.
    uint32_t n = s.hdr.row_count;
    Status result;
    for (uint32_t r = 1; r <= n && result; ++r) {
        // Loads the row without moving the source: its recno stays, its filter is not applied and
        // its workspace is not notified.
        if (auto l = s.load(r); !l) {
            result = l;
            break;
        }
        // When deleted rows are not hidden they are copied too, but as normal rows, because only
        // field values are carried over.
        if (st.deleted_hidden && s.row[0] == '*') continue;
        // All values are decoded and converted before the append, so a source row that cannot be
        // read leaves no blank row behind in the target.
        std::vector<Value> vals;
        vals.reserve(pairs.size());
        for (auto [to, from] : pairs) {
            auto v = rowcodec::decode(s.hdr.fields[static_cast<size_t>(from)], s.row, s.hdr.nullflags_offset, s.memo.get());
            if (!v) {
                result = base::make_error(v.code(), fmt::format("{} (row {})", v.error().message, r));
                break;
            }
            auto c = convert(*v, m.hdr.fields[static_cast<size_t>(to)], st);
            if (!c) {
                result = c.error();
                break;
            }
            vals.push_back(std::move(*c));
        }
        if (!result) break;
        if (auto a = m.append_row(); !a) {
            result = a;
            break;
        }
        for (size_t k = 0; k < pairs.size() && result; ++k) {
            Status w = replace(pairs[k].first, vals[k]);
            if (!w) result = base::make_error(w.code(), fmt::format("{} (row {} of {})", w.error().message, r, src.path().filename().string()));
        }
        // Runs even after a failed replace, so the appended row is settled with the fields that
        // were stored. The first error is the one returned.
        if (auto c = m.commit(); !c && result) result = c;
    }
    if (saved)
        (void)s.set_position(saved);
    else
        s.set_eof();
    m.notify();
    return result;
}

}  // namespace tables
