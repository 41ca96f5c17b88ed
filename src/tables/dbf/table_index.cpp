// Table: index tags, their keys and their upkeep on every write.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "tables/dbf/table_impl.h"

namespace tables {

namespace {
// Works out the key of each tag for a row and keeps the tags in step with the rows, and lets
// callers add, delete, rebuild and select tags. A row's bytes come from peek, keys_on turns them
// into one optional key per tag, and apply_keys moves the row from its old keys to its new ones.
// The public methods commit the current row before they touch the tags, and send tags of the index
// file to the disk versions. They share the tag list, the current order with its cursor, and
// unindexed_from, the first appended row whose keys still wait.
constexpr int kMaxKeyWidth = 240;

// A list shorter than the tags reads as no key for the rest, so a caller can pass {} for a row
// that is in no tag yet. The static empty value outlives the call, which lets a reference be
// returned either way.
const std::optional<std::string>& key_at(const Table::Impl::Keys& k, size_t t) {
    static const std::optional<std::string> none;
    return t < k.size() ? k[t] : none;
}
}  // namespace

// With the alias CUST, "cust.name" and "CUST->name" both give the position of NAME, while
// "upper(name)" gives -1 because of its parentheses. The result is an index into hdr.fields.
int Table::Impl::sole_field(std::string_view text) const {
    std::string_view s = base::trim(text);
    // The arrow is looked for first; a dot counts only when there is no arrow. Only the first
    // separator is cut, so a second dot stays in the rest and fails the identifier test below.
    size_t cut = s.find("->");
    size_t skip = 2;
    if (cut == std::string_view::npos) {
        cut = s.find('.');
        skip = 1;
    }
    if (cut != std::string_view::npos) {
        std::string a = base::ascii_upper(base::trim(s.substr(0, cut)));
        // The prefix may be the alias or the file name without its extension, in either case.
        // Another prefix names some other table, whose field must not be mistaken for one of this
        // table's.
        if (a != base::ascii_upper(alias) && a != base::ascii_upper(path.stem().string())) return -1;
        s = base::trim(s.substr(cut + skip));
    }
    auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    if (s.empty() || !std::all_of(s.begin(), s.end(), ident)) return -1;
    auto it = names.find(base::ascii_upper(s));
    return it == names.end() ? -1 : it->second;
}

// Needs the tag's index and key_error already set, as it reads both, and must run again for a new
// Tag before its keys are computed.
void Table::Impl::prepare_tag(Tag& t) {
    // A key that is a character field alone is the field's bytes: no evaluation needed.
    t.raw_field = -1;
    if (!t.key_error.ok()) return;
    int f = sole_field(t.index->info().key_text);
    if (f < 0) return;
    const FieldDef& fd = hdr.fields[static_cast<size_t>(f)];
    // The widths must match exactly and neither side may carry a null mark; otherwise the stored
    // bytes differ from the key that make_key builds, and lookups would miss the row.
    if (fd.type == 'C' && !fd.nullable && !t.nullable && fd.width == t.index->info().key_width &&
        t.index->info().key_kind == Kind::Text)
        t.raw_field = f;
}

// Works on whatever row the table points at, so for another row the caller first sets an
// ImageScope. An empty optional means that the filter leaves the row out, which is not an error.
Result<std::optional<std::string>> Table::Impl::tag_key(size_t t) {
    auto& tag = tags[t];
    // A tag that cannot be computed here fails the whole write instead of being passed over, since
    // it would otherwise fall behind the rows.
    if (!tag.key_error.ok()) return tag.key_error.error();
    if (!tag.cond.empty()) {
        auto c = tag.cond.test(*this);
        if (!c) return c.error();
        if (!*c) return std::optional<std::string>();
    }
    if (tag.raw_field >= 0) {
        const FieldDef& fd = hdr.fields[static_cast<size_t>(tag.raw_field)];
        // The bytes are copied, so the key stays good after the row image is replaced or its
        // buffer is reused.
        return std::optional<std::string>(std::string(reinterpret_cast<const char*>(row + fd.offset), static_cast<size_t>(fd.width)));
    }
    auto v = tag.key.eval(*this);
    if (!v) return v.error();
    return std::optional<std::string>(tag.index->make_key(*v));
}

// The output always gets one slot per tag, at the same positions as tags. On an error the slots
// from the failing tag on are still empty, so the list must not be used.
Status Table::Impl::keys_on(const unsigned char* image, uint32_t r, Keys& out) {
    out.assign(tags.size(), std::nullopt);
    if (tags.empty()) return {};
    ImageScope scope(*this, image, r);
    for (size_t t = 0; t < tags.size(); ++t) {
        auto k = tag_key(t);
        if (!k) return k.error();
        out[t] = std::move(*k);
    }
    return {};
}

// Exclusive use has no other writers to hold off, so neither this nor unlock_header does anything
// then.
Status Table::Impl::lock_header() {
    if (exclusive) return {};
    return file->lock(this, kHeaderLockOffset, 1, lock_wait());
}

void Table::Impl::unlock_header() {
    if (!exclusive) file->unlock(this, kHeaderLockOffset, 1);
}

// The pointer leads into the window, the map or peek_buf and is not the caller's to keep: the next
// peek may overwrite the buffer or replace the map. Use or copy the bytes before asking for
// another row.
Status Table::Impl::peek(uint32_t r, const unsigned char*& out) {
    const size_t rl = hdr.row_length;
    if (exclusive) {
        // The window comes first because it holds changed and appended rows that may not be in the
        // file yet. With win_first 11 and win_count 5 it serves rows 11 to 15, and row 13 starts
        // two row lengths in.
        if (win_count && r >= win_first && r < win_first + win_count) {
            out = win.data() + static_cast<size_t>(r - win_first) * rl;
            return {};
        }
        if (!map_failed) {
            if (r > map_rows) {
                // The current row may stand in the old map.
                const bool in_map = map && row >= map && row < map + map_len;
                remap();
                if (in_map) row = map && !at_eof && recno <= map_rows ? const_cast<unsigned char*>(map + row_offset(recno)) : blank.data();
            }
            if (map && r <= map_rows) {
                out = map + row_offset(r);
                return {};
            }
        }
    }
    // Reached in shared use, and in exclusive use when the map is unavailable or still too short
    // for the row. A read that comes back short is reported as corruption, so a partial row is
    // never handed out.
    peek_buf.resize(rl);
    size_t got = 0;
    if (auto s = file->read_at(peek_buf.data(), rl, row_offset(r), &got); !s) return s;
    if (got < rl) return base::make_error(err::table_corrupt, fmt::format("table has become corrupted: row {} cannot be read", r));
    out = peek_buf.data();
    return {};
}

// Keys may wait only where nothing needs them at once: a candidate tag must refuse a duplicate as
// the row is written, and a key that cannot be computed must fail the write then.
bool Table::Impl::defer_keys() const {
    if (!exclusive || tags.empty() || !txn.empty()) return false;
    return std::none_of(tags.begin(), tags.end(), [](const Tag& t) { return t.index->info().candidate || !t.key_error.ok(); });
}

// Must run before a tag is read or changed. It costs nothing when no row waits, and also clears a
// mark that points past the last row.
Status Table::Impl::ensure_indexed() {
    if (!unindexed_from) return {};
    const uint32_t from = unindexed_from;
    if (from > hdr.row_count) {
        unindexed_from = 0;
        return {};
    }
    const uint32_t waiting = hdr.row_count - from + 1;
    // Many rows at once: one pass builds every tag again (a new file for a .cdx).
    if (waiting > 2000 && waiting > (from - 1) / 4) return cdx ? rebuild_disk_tags() : rebuild_indexes();
    // Cleared before the loop because apply_keys calls back into this method; with the mark still
    // set, the two would call each other without end.
    unindexed_from = 0;
    Keys k;
    for (uint32_t r = from; r <= hdr.row_count; ++r) {
        const unsigned char* img = nullptr;
        Status st = peek(r, img);
        if (st) st = keys_on(img, r, k);
        if (st) st = apply_keys(r, {}, k);
        if (!st) {
            // The mark goes back to the row that failed, so the rows before it are not inserted
            // again and a later call carries on from here.
            unindexed_from = r;
            return st;
        }
    }
    return {};
}

Status Table::Impl::apply_keys(uint32_t r, const Keys& before, const Keys& after, const std::function<Status()>& then) {
    if (auto s = ensure_indexed(); !s) return s;
    auto run_then = [&]() -> Status { return then ? then() : Status{}; };
    // The walk in the current order stands on the row's entry before it changes, so that it
    // carries on from there when the row leaves the tag.
    const bool current = order >= 0 && r == recno && !at_eof;
    if (current && !cursor_synced)
        if (const auto& b = key_at(before, static_cast<size_t>(order)); b && cursor->locate(*b, r)) cursor_synced = true;
    // Tags whose key stays the same are left alone. If none changes, only the row's write in then
    // remains, with no lock and no index update.
    bool any = false, disk = false;
    for (size_t t = 0; t < tags.size(); ++t) {
        if (key_at(before, t) == key_at(after, t)) continue;
        any = true;
        disk = disk || tags[t].on_disk;
    }
    if (!any) return run_then();
    // All candidate tags are checked before any tag is changed, so a refusal here leaves every tag
    // as it was and the row unwritten. A tag the row leaves, or whose key is unchanged, needs no
    // check.
    for (size_t t = 0; t < tags.size(); ++t) {
        const auto& now = key_at(after, t);
        if (!now || now == key_at(before, t)) continue;
        const TagInfo& info = tags[t].index->info();
        if (info.candidate && tags[t].index->contains(*now, r))
            return base::make_error(err::unique_violated, "uniqueness of index " + info.name + " is violated");
    }
    // Tags of one file change together, under the header lock that every writer of the file takes.
    bool locked = false;
    if (disk && !exclusive) {
        if (auto s = lock_header(); !s) return s;
        locked = true;
        cdx->revalidate();
    }
    std::vector<size_t> lost;  // unique tags of the file whose key may have lost its only row
    // Handles either the tags of the index file or those in memory, as on_disk says. The old key
    // is erased before the new one goes in.
    auto change = [&](bool on_disk) -> Status {
        for (size_t t = 0; t < tags.size(); ++t) {
            if (tags[t].on_disk != on_disk) continue;
            const auto& b = key_at(before, t);
            const auto& a = key_at(after, t);
            if (b == a) continue;
            if (b) {
                if (auto s = tags[t].index->erase(*b, r); !s) return s;
                if (on_disk && tags[t].index->info().unique) lost.push_back(t);
            }
            if (a)
                if (auto s = tags[t].index->insert(*a, r); !s) return s;
        }
        return {};
    };
    // From the lock on, failures are kept in st and not returned, so that control reaches the
    // unlock near the end.
    Status st;
    if (disk) {
        st = cdx->update([&] { return change(true); }, then);
        if (!st && !exclusive && st.code() == err::index_tag_corrupt) {
            // Left stale by a writer that stopped: rebuilt from the rows, then the change again.
            auto stale = cdx->stale();
            if (stale && *stale) {
                // The first attempt may already have noted tags here, and the repeated change
                // notes them again.
                lost.clear();
                st = repair_stale_index();
                if (st) st = cdx->update([&] { return change(true); }, then);
            }
        }
    }
    if (st) st = change(false);
    // For disk tags the update was given then to run; here it runs only when memory tags alone
    // changed, so the row is not written twice.
    if (st && !disk) st = run_then();
    // A unique tag on disk holds one row per key: when the row that held a key leaves it, the
    // next row with that key (in record order) takes its place.
    for (size_t i = 0; st && i < lost.size(); ++i) {
        const size_t t = lost[i];
        const std::string& key = *key_at(before, t);
        // The 0 leaves no row out of the search: if some row holds the key, there is no gap to
        // fill.
        if (tags[t].index->contains(key, 0)) continue;
        if (auto s = refresh_count(); !s) {
            st = s;
            break;
        }
        // If rows 3, 5 and 9 share a key that row 3 held, then once row 3 leaves it the scan stops
        // at row 5 and inserts that one alone. Row r is skipped because it has just given the key
        // up.
        for (uint32_t q = 1; q <= hdr.row_count; ++q) {
            if (q == r) continue;
            const unsigned char* img = nullptr;
            if (st = peek(q, img); !st) break;
            Result<std::optional<std::string>> k = std::optional<std::string>();
            {
                ImageScope scope(*this, img, q);
                k = tag_key(t);
            }
            if (!k) {
                st = k.error();
                break;
            }
            if (*k && **k == key) {
                st = cdx->update([&] { return tags[t].index->insert(key, q); });
                break;
            }
        }
    }
    if (locked) unlock_header();
    // A row with a new key in the current order is found again at its new place.
    if (current && key_at(after, static_cast<size_t>(order)) && key_at(after, static_cast<size_t>(order)) != key_at(before, static_cast<size_t>(order)))
        cursor_synced = false;
    return st;
}

// Tags in an index file are rebuilt as a new file, while memory tags are cleared and filled again
// in place. The inserts go straight to the indexes, so nothing may be left waiting in
// unindexed_from.
Status Table::Impl::rebuild_indexes() {
    if (tags.empty()) {
        unindexed_from = 0;
        return {};
    }
    if (cdx) return rebuild_disk_tags();
    unindexed_from = 0;
    for (auto& t : tags)
        if (auto s = t.index->clear(); !s) return s;
    Keys k;
    for (uint32_t r = 1; r <= hdr.row_count; ++r) {
        const unsigned char* img = nullptr;
        if (auto s = peek(r, img); !s) return s;
        if (auto s = keys_on(img, r, k); !s) return s;
        for (size_t t = 0; t < tags.size(); ++t)
            if (k[t])
                if (auto s = tags[t].index->insert(*k[t], r); !s) return s;
    }
    cursor_synced = false;
    return {};
}

bool Table::Impl::has_candidate_tag() const {
    return std::any_of(tags.begin(), tags.end(), [](const Tag& t) { return t.index->info().candidate; });
}

std::vector<TagInfo> Table::tags() const {
    std::vector<TagInfo> out;
    for (const auto& t : impl_->tags) out.push_back(t.index->info());
    return out;
}

Status Table::index_status() const { return impl_->index_status; }

// A filter made only of spaces yields an empty condition, which tag_key takes as letting every row
// in.
Result<TagExprs> compile_tag(const TagInfo& info) {
    auto key = Expr::compile(info.key_text);
    if (!key) return key.error();
    if (key->empty()) return base::make_error(err::syntax, "the index key expression is empty");
    Expr cond;
    if (info.for_text.find_first_not_of(' ') != std::string::npos) {
        auto c = Expr::compile(info.for_text);
        if (!c) return c.error();
        cond = std::move(*c);
    }
    return TagExprs{std::move(*key), std::move(cond)};
}

// The new tag becomes the current order and the table moves to its top. A name is stored in upper
// case and must have 1 to 10 characters.
Status Table::add_tag(const TagInfo& tag_in) {
    auto& m = *impl_;
    if (auto s = m.commit(); !s) return s;
    TagInfo info = tag_in;
    info.name = base::ascii_upper(info.name);
    if (info.name.empty() || info.name.size() > 10)
        return base::make_error(err::syntax, "invalid tag name \"" + info.name + "\"");
    // A table's tags live in its structural index file; a cursor's in memory.
    if (!m.temporary) {
        if (auto s = m.add_disk_tag(std::move(info)); !s) return s;
        return m.go_top();
    }
    auto ex = compile_tag(info);
    if (!ex) return ex.error();
    Expr& cond = ex->cond;
    Expr& key = ex->key;
    // The key's type and width come from its value on the current row (a blank row at end of file).
    auto probe = key.eval(m);
    if (!probe) return probe.error();
    Kind kind = probe->kind();
    if (kind == Kind::Null) kind = Kind::Text;
    info.key_kind = kind;
    // A width given by the caller is kept. Otherwise a text key takes the length of its value on
    // this row, so "SMITH" gives 5; logical keys take 1 and other kinds 8.
    if (info.key_width <= 0) {
        switch (kind) {
            case Kind::Text: case Kind::Blob:
                info.key_width = static_cast<int>(probe->as_text().size());
                break;
            case Kind::Logical: info.key_width = 1; break;
            default: info.key_width = 8;
        }
    }
    if (info.key_width > kMaxKeyWidth)
        return base::make_error(err::key_too_long, fmt::format("index key exceeds the maximum length ({} bytes)", info.key_width));

    Impl::Tag t;
    t.index = make_memory_index(info);
    t.key = std::move(key);
    t.cond = std::move(cond);
    m.prepare_tag(t);
    // A memory tag is replaced at its own position, so the numbers of the other tags stay the
    // same; add_disk_tag puts the replacement last instead.
    auto same = std::find_if(m.tags.begin(), m.tags.end(), [&](const Impl::Tag& x) { return x.index->info().name == info.name; });
    size_t pos;
    if (same != m.tags.end()) {
        pos = static_cast<size_t>(same - m.tags.begin());
        m.tags[pos] = std::move(t);
    } else {
        pos = m.tags.size();
        m.tags.push_back(std::move(t));
    }
    // Build over every row.
    for (uint32_t r = 1; r <= m.hdr.row_count; ++r) {
        const unsigned char* img = nullptr;
        Status st = m.peek(r, img);
        Result<std::optional<std::string>> k = std::optional<std::string>();
        if (st) {
            // The scope closes before the error branch below, so the table's real position is back
            // before go_top moves it.
            Impl::ImageScope scope(m, img, r);
            k = m.tag_key(pos);
        }
        if (!st || !k) {
            m.tags.erase(m.tags.begin() + static_cast<long>(pos));
            m.order = -1;
            m.cursor.reset();
            (void)m.go_top();
            return st ? Status(k.error()) : st;
        }
        if (*k)
            if (auto s = m.tags[pos].index->insert(**k, r); !s) return s;
    }
    m.order = static_cast<int>(pos);
    m.cursor = m.tags[pos].index->cursor();
    m.cursor_synced = false;
    return m.go_top();
}

Status Table::delete_tag(std::string_view name) {
    auto& m = *impl_;
    if (auto s = m.commit(); !s) return s;
    std::string n = base::ascii_upper(name);
    for (size_t i = 0; i < m.tags.size(); ++i) {
        if (m.tags[i].index->info().name != n) continue;
        if (m.tags[i].on_disk) return m.delete_disk_tag(i);
        int cur = m.order;
        m.tags.erase(m.tags.begin() + static_cast<long>(i));
        if (cur == static_cast<int>(i)) {
            m.order = -1;
            m.cursor.reset();
        } else if (cur > static_cast<int>(i)) {
            // Deleting the first tag while the third is current turns order 2 into 1. The cursor
            // can stay, since each index is held by pointer and does not move when the list closes
            // up.
            m.order = cur - 1;
        }
        return {};
    }
    return base::make_error(err::index_tag_missing, "index tag " + n + " is not found");
}

Status Table::reindex() {
    auto& m = *impl_;
    if (auto s = m.commit(); !s) return s;
    if (m.tags.empty()) return {};
    if (auto s = m.rebuild_indexes(); !s) return s;
    // A rebuild can put new index objects in the tags, so the cursor is taken again from the
    // current one.
    if (m.order >= 0) m.cursor = m.tags[static_cast<size_t>(m.order)].index->cursor();
    m.cursor_synced = false;
    return {};
}

Status Table::set_order(std::string_view tag) {
    auto& m = *impl_;
    if (auto s = m.commit(); !s) return s;
    std::string n = base::ascii_upper(tag);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    if (n.empty()) return set_order(0);
    for (size_t i = 0; i < m.tags.size(); ++i)
        if (m.tags[i].index->info().name == n) return set_order(static_cast<int>(i) + 1);
    return base::make_error(err::index_tag_missing, "index tag " + n + " is not found");
}

// Tags count from 1 here and 0 means no order: 2 sets order to 1, while 0 sets it to -1 and drops
// the cursor. The row does not move; the cursor is only marked as needing to find it.
Status Table::set_order(int n) {
    auto& m = *impl_;
    if (auto s = m.commit(); !s) return s;
    if (n < 0 || n > static_cast<int>(m.tags.size()))
        return base::make_error(err::index_tag_missing, fmt::format("index tag {} is not found", n));
    m.order = n - 1;
    m.cursor = n ? m.tags[static_cast<size_t>(n - 1)].index->cursor() : nullptr;
    m.cursor_synced = false;
    return {};
}

std::string Table::order() const {
    return impl_->order >= 0 ? impl_->tags[static_cast<size_t>(impl_->order)].index->info().name : std::string();
}

}  // namespace tables
