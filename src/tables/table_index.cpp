// Table: index tags, their keys and their upkeep on every write.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "tables/table_impl.h"

namespace tables {

namespace {
// In bytes of the encoded key; add_tag refuses a wider one.
constexpr int kMaxKeyWidth = 240;

std::string upper(std::string_view s) {
    std::string u(s);
    // The cast matters because toupper is undefined for negative char values, which bytes above
    // 127 can be.
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}
}  // namespace

// Works on the current row, so the caller must have loaded it. There are three outcomes: an error,
// no value when the filter refuses the row, or the key. A null key value still counts as a key and
// gets indexed.
Result<std::optional<std::string>> Table::Impl::tag_key(size_t t) {
    auto& tag = tags[t];
    if (!tag.cond.empty()) {
        auto c = tag.cond.test(*this);
        if (!c) return c.error();
        if (!*c) return std::optional<std::string>();
    }
    auto v = tag.key.eval(*this);
    if (!v) return v.error();
    return std::optional<std::string>(tag.index->make_key(*v));
}

// Must run while the row still has its former content, as update_indexes compares against these
// keys to know which entries to remove.
Status Table::Impl::take_old_keys() {
    old_keys.assign(tags.size(), std::nullopt);
    for (size_t t = 0; t < tags.size(); ++t) {
        auto k = tag_key(t);
        if (!k) return k.error();
        old_keys[t] = std::move(*k);
    }
    return {};
}

// Works in two passes. The first computes the new keys and checks candidates without touching an
// index, so a violated candidate or a failing expression leaves the indexes as they were.
Status Table::Impl::update_indexes() {
    if (tags.empty()) return {};
    std::vector<std::optional<std::string>> now(tags.size());
    for (size_t t = 0; t < tags.size(); ++t) {
        auto k = tag_key(t);
        if (!k) return k.error();
        now[t] = std::move(*k);
        const TagInfo& info = tags[t].index->info();
        // An unchanged key is not looked up, and the row's own record is excepted, so a row never
        // conflicts with itself.
        if (info.candidate && now[t] && now[t] != old_keys[t] && tags[t].index->contains(*now[t], recno))
            return base::make_error(err::unique_violated, "uniqueness of index " + info.name + " is violated");
    }
    for (size_t t = 0; t < tags.size(); ++t) {
        // No value on both sides also counts as equal. A row that enters the filter is only
        // inserted, one that leaves it is only erased, and one whose key changed gets both.
        if (now[t] == old_keys[t]) continue;
        if (old_keys[t])
            if (auto s = tags[t].index->erase(*old_keys[t], recno); !s) return s;
        if (now[t])
            if (auto s = tags[t].index->insert(*now[t], recno); !s) return s;
        // The row may now stand elsewhere in the order, so the cursor's place no longer counts as
        // current.
        cursor_synced = false;
    }
    return {};
}

Status Table::Impl::rebuild_indexes() {
    if (tags.empty()) return {};
    // The loop below moves the current row, so the position is noted here and restored at the end.
    bool was_eof = at_eof;
    uint32_t keep = recno;
    for (auto& t : tags)
        if (auto s = t.index->clear(); !s) return s;
    for (uint32_t r = 1; r <= hdr.row_count; ++r) {
        if (auto s = load(r); !s) return s;
        // The key expressions read the current row, so the record number and the end-of-file state
        // must match the loaded row before tag_key runs. Rows marked deleted are not left out
        // here.
        recno = r;
        at_eof = false;
        for (size_t t = 0; t < tags.size(); ++t) {
            auto k = tag_key(t);
            if (!k) return k.error();
            if (*k)
                if (auto s = tags[t].index->insert(**k, r); !s) return s;
        }
    }
    cursor_synced = false;
    // The former row is restored only if it still exists; otherwise the table stands at end of
    // file.
    if (!was_eof && keep <= hdr.row_count) return set_position(keep);
    set_eof();
    return {};
}

std::vector<TagInfo> Table::tags() const {
    std::vector<TagInfo> out;
    for (const auto& t : impl_->tags) out.push_back(t.index->info());
    return out;
}

Status Table::add_tag(const TagInfo& tag_in) {
    auto& m = *impl_;
    // The build loads other rows in place of the current one, so a pending change is committed
    // first.
    if (auto s = m.commit(); !s) return s;
    TagInfo info = tag_in;
    info.name = upper(info.name);
    if (info.name.empty() || info.name.size() > 10)
        return base::make_error(err::syntax, "invalid tag name \"" + info.name + "\"");
    auto key = Expr::compile(info.key_text);
    if (!key) return key.error();
    if (key->empty()) return base::make_error(err::syntax, "the index key expression is empty");
    Expr cond;
    // A filter of blanks alone counts as none and leaves cond empty, which tag_key takes as
    // accepting the row.
    if (info.for_text.find_first_not_of(' ') != std::string::npos) {
        auto c = Expr::compile(info.for_text);
        if (!c) return c.error();
        cond = std::move(*c);
    }
    // The key's type and width come from its value on the current row (a blank row at end of file).
    auto probe = key->eval(m);
    if (!probe) return probe.error();
    Kind kind = probe->kind();
    // An untyped null tells nothing about the type, so the key is taken as text.
    if (kind == Kind::Null) kind = Kind::Text;
    info.key_kind = kind;
    // A width given by the caller is kept. Otherwise a text value of 12 bytes gives 12, a logical
    // 1, and numbers and dates 8, matching what encode_key produces.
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

    Impl::Tag t{make_memory_index(info), std::move(*key), std::move(cond)};
    auto same = std::find_if(m.tags.begin(), m.tags.end(), [&](const Impl::Tag& x) { return x.index->info().name == info.name; });
    size_t pos;
    if (same != m.tags.end()) {
        // A replaced tag keeps its position, so the numbers that set_order takes still name the
        // same tags.
        pos = static_cast<size_t>(same - m.tags.begin());
        m.tags[pos] = std::move(t);
    } else {
        pos = m.tags.size();
        m.tags.push_back(std::move(t));
    }
    // Build over every row.
    for (uint32_t r = 1; r <= m.hdr.row_count; ++r) {
        if (auto s = m.load(r); !s) return s;
        m.recno = r;
        m.at_eof = false;
        auto k = m.tag_key(pos);
        if (!k) {
            // A key that cannot be computed takes the tag out again and returns to record order.
            // The caller gets the key's error, whatever go_top returns.
            m.tags.erase(m.tags.begin() + static_cast<long>(pos));
            m.order = -1;
            m.cursor.reset();
            (void)m.go_top();
            return k.error();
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
    std::string n = upper(name);
    for (size_t i = 0; i < m.tags.size(); ++i) {
        if (m.tags[i].index->info().name != n) continue;
        // The order is a position in the tag list, so removing an earlier tag shifts it: with
        // order 2, deleting tag 0 makes it 1. The cursor can stay, because the index is held by
        // pointer and does not move with the list.
        int cur = m.order;
        m.tags.erase(m.tags.begin() + static_cast<long>(i));
        if (cur == static_cast<int>(i)) {
            m.order = -1;
            m.cursor.reset();
        } else if (cur > static_cast<int>(i)) {
            m.order = cur - 1;
        }
        return {};
    }
    return base::make_error(err::index_tag_missing, "index tag " + n + " is not found");
}

Status Table::set_order(std::string_view tag) {
    auto& m = *impl_;
    if (auto s = m.commit(); !s) return s;
    std::string n = upper(tag);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    // An empty or all-blank name selects record order.
    if (n.empty()) return set_order(0);
    for (size_t i = 0; i < m.tags.size(); ++i)
        if (m.tags[i].index->info().name == n) return set_order(static_cast<int>(i) + 1);
    return base::make_error(err::index_tag_missing, "index tag " + n + " is not found");
}

Status Table::set_order(int n) {
    auto& m = *impl_;
    if (auto s = m.commit(); !s) return s;
    if (n < 0 || n > static_cast<int>(m.tags.size()))
        return base::make_error(err::index_tag_missing, fmt::format("index tag {} is not found", n));
    // Callers count from 1 and the order from 0, so 2 becomes 1, and 0 becomes -1 with no cursor.
    // The row pointer is not sent to the top, as add_tag does.
    m.order = n - 1;
    m.cursor = n ? m.tags[static_cast<size_t>(n - 1)].index->cursor() : nullptr;
    m.cursor_synced = false;
    return {};
}

std::string Table::order() const {
    return impl_->order >= 0 ? impl_->tags[static_cast<size_t>(impl_->order)].index->info().name : std::string();
}

}  // namespace tables
