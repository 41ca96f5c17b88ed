/*
 * Lists the record numbers a table lets through and keeps a second, sorted copy of them, so the
 * table itself is never reordered. `requery` runs `scan` to fill `base_` and then `sort` to derive
 * `recnos_`; row lookups, moves and value reads go through `recnos_`. Code that walks the table
 * does so under a `pointer_keeper`, because the record pointer is shared with the table's other
 * users. The position map and the value cache are filled on demand and dropped when their source
 * changes.
 */
#include "forms/rowset.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>

namespace forms {

using tables::Kind;
using tables::Value;

pointer_keeper::pointer_keeper(tables::Table& t) : t_(t), recno_(t.recno()), eof_(t.eof()) {}

namespace {
// Past the last row: in record order from the last record (no scan back over hidden rows).
void to_end(tables::Table& t) {
    // With no order set, the last record number is the end of the walk, so one skip from it
    // reaches the end even when many rows before it are hidden. With an order, or when that
    // attempt does not end at eof, the bottom row is found first and then skipped.
    uint32_t n = t.row_count();
    if (n > 0 && t.order().empty() && t.go(n)) {
        if (!t.eof()) (void)t.skip(1);
        if (t.eof()) return;
    }
    (void)t.go_bottom();
    if (!t.eof()) (void)t.skip(1);
}
}  // namespace

pointer_keeper::~pointer_keeper() {
    // A record that can no longer be reached is treated like an end-of-file start: the pointer
    // goes past the last row.
    if (!eof_ && t_.go(recno_)) return;
    to_end(t_);
}

rowset::rowset(tables::Table& t) : t_(&t) {}

void rowset::set_fields(std::vector<int> fields) {
    fields_ = std::move(fields);
    cache_.clear();
}

// A read error ends the walk and is returned, but the rows gathered so far still become the list,
// so `size` may then be short of the table.
base::Status rowset::scan() {
    cache_.clear();
    pos_valid_ = false;
    base_.clear();
    pointer_keeper keep(*t_);
    base::Status s = t_->go_top();
    while (s && !t_->eof()) {
        base_.push_back(t_->recno());
        s = t_->skip(1);
    }
    recnos_ = base_;
    return s;
}

base::Status rowset::requery() {
    if (auto s = scan(); !s) return s;
    if (spec_.empty()) return {};
    sort_spec spec = spec_;
    return sort(spec);
}

namespace {
std::string_view trimmed_text(const Value& v, bool cut50) {
    std::string_view s = v.as_text();
    // The cut comes before the trim, so blanks that end up last after cutting to 50 are dropped
    // too.
    if (cut50 && s.size() > 50) s = s.substr(0, 50);
    size_t n = s.find_last_not_of(' ');
    return n == std::string_view::npos ? std::string_view() : s.substr(0, n + 1);
}

double number_key(const Value& v) {
    switch (v.kind()) {
        case Kind::Number: return v.as_number();
        case Kind::Logical: return v.as_bool() ? 1 : 0;
        // Days are turned into milliseconds so that dates and date-times share one scale: day 2
        // gives 172800000, and day 2 at 1 ms gives 172800001. A date therefore equals a date-time
        // at midnight of that day.
        case Kind::Date: return static_cast<double>(v.as_date().jdn) * 86400000.0;
        case Kind::DateTime: {
            auto dt = v.as_datetime();
            return static_cast<double>(dt.jdn) * 86400000.0 + dt.ms;
        }
        default: return 0;
    }
}

bool text_kind(const Value& v) { return v.kind() == Kind::Text || v.kind() == Kind::Blob; }
}  // namespace

int compare_sort_values(const Value& a, const Value& b, bool cut50) {
    if (a.is_null() || b.is_null()) return a.is_null() == b.is_null() ? 0 : a.is_null() ? -1 : 1;
    if (text_kind(a) || text_kind(b)) {
        int c = trimmed_text(a, cut50).compare(trimmed_text(b, cut50));
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    double x = number_key(a), y = number_key(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

base::Status rowset::sort(const sort_spec& spec) {
    spec_ = spec;
    pos_valid_ = false;
    // Ties keep the table's own order, as an index keeps equal keys by record number.
    recnos_ = base_;
    if (spec.empty()) return {};

    // One column of keys per part: numbers as doubles, texts as trimmed byte strings.
    struct part_keys {
        // `num` or `txt` is filled according to `text`; the other stays empty. `null` has one flag
        // per row in both cases.
        bool text = false;
        std::vector<double> num;
        std::vector<std::string> txt;
        std::vector<uint8_t> null;
    };
    const size_t n = recnos_.size();
    std::vector<part_keys> keys(spec.size());
    for (size_t p = 0; p < spec.size(); ++p) {
        char t = spec[p].type;
        keys[p].text = t == 'C' || t == 'V' || t == 'M' || t == 'Q' || t == 'W' || t == 'G';
        if (keys[p].text) keys[p].txt.resize(n);
        else keys[p].num.resize(n);
        keys[p].null.assign(n, 0);
    }
    {
        pointer_keeper keep(*t_);
        for (size_t i = 0; i < n; ++i) {
            // A row that cannot be reached gets null in each part, so it sorts first instead of
            // failing the sort.
            if (!t_->go(recnos_[i])) {
                for (auto& k : keys) k.null[i] = 1;
                continue;
            }
            for (size_t p = 0; p < spec.size(); ++p) {
                auto v = t_->get(spec[p].field);
                if (!v || v->is_null()) {
                    keys[p].null[i] = 1;
                    continue;
                }
                if (keys[p].text) keys[p].txt[i] = std::string(trimmed_text(*v, spec[p].cut50));
                else keys[p].num[i] = number_key(*v);
            }
        }
    }
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // Row indexes are sorted rather than the keys, which stay in place. A null goes before a
    // value; two nulls are equal and leave the decision to the next part. Stability is what keeps
    // the order of `base_` for ties.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        for (auto& k : keys) {
            if (k.null[a] != k.null[b]) return k.null[a] > k.null[b];
            if (k.null[a]) continue;
            if (k.text) {
                int c = k.txt[a].compare(k.txt[b]);
                if (c != 0) return c < 0;
            } else if (k.num[a] != k.num[b]) {
                return k.num[a] < k.num[b];
            }
        }
        return false;
    });
    std::vector<uint32_t> sorted(n);
    for (size_t i = 0; i < n; ++i) sorted[i] = recnos_[order[i]];
    recnos_ = std::move(sorted);
    return {};
}

std::optional<size_t> rowset::row_of(uint32_t recno) const {
    // `scan` and `sort` only clear the flag; the map is rebuilt here at the first lookup after
    // them.
    if (!pos_valid_) {
        pos_.clear();
        pos_.reserve(recnos_.size());
        for (size_t i = 0; i < recnos_.size(); ++i) pos_.emplace(recnos_[i], i);
        pos_valid_ = true;
    }
    auto it = pos_.find(recno);
    if (it == pos_.end()) return std::nullopt;
    return it->second;
}

void rowset::read_row(uint32_t recno, std::vector<Value>& out) {
    out.assign(fields_.size(), Value());
    // When the pointer already stands on the row, no move is made.
    bool here = !t_->eof() && t_->recno() == recno;
    std::optional<pointer_keeper> keep;
    if (!here) {
        keep.emplace(*t_);
        if (!t_->go(recno)) return;
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
        auto v = t_->get(fields_[i]);
        if (v) out[i] = std::move(*v);
    }
}

// The cache is keyed by record number, so a new sort does not invalidate it. The returned
// reference lasts until the cache is cleared, which a miss does once 512 rows are held. A row
// outside the list throws `std::out_of_range`.
const std::vector<Value>& rowset::values(size_t row) {
    uint32_t r = recnos_.at(row);
    auto it = cache_.find(r);
    if (it != cache_.end()) return it->second;
    if (cache_.size() >= 512) cache_.clear();
    auto& slot = cache_[r];
    read_row(r, slot);
    return slot;
}

void rowset::forget_values() { cache_.clear(); }

base::Status rowset::go(size_t row) {
    if (row >= recnos_.size()) return go_past_end();
    return t_->go(recnos_[row]);
}

base::Status rowset::go_past_end() {
    to_end(*t_);
    return {};
}

std::optional<size_t> rowset::current_row() const {
    if (t_->eof() || t_->bof()) return std::nullopt;
    return row_of(t_->recno());
}

}  // namespace forms
