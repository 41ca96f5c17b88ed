// Key encoding and the in-memory index (cursors, tags added at run time).
#include <cstring>
#include <set>

#include "tables/dbf/byte_order.h"
#include "tables/index.h"

namespace tables {

namespace {

// An 8-byte big-endian image of a double that sorts with memcmp in numeric order.
std::string ordered_double(double d) {
    if (d == 0.0) d = 0.0;  // -0 sorts with 0
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    // A positive number only gets its top bit set, which puts it above the negatives. A negative
    // one has its bits flipped, so that a larger magnitude sorts lower. 1.0 goes from
    // 3FF0000000000000 to BFF0000000000000 and -1.0 from BFF0000000000000 to 400FFFFFFFFFFFFF.
    bits = (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
    std::string out(8, '\0');
    // The most significant byte goes first, because the string comparison decides on the first
    // byte that differs.
    for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<char>(bits >> (8 * (7 - i)));
    return out;
}

}  // namespace

std::string encode_key(const Value& v, int text_width) {
    // A null of whatever kind becomes the empty key, which sorts before the non-empty ones.
    if (v.is_null()) return {};
    switch (v.kind()) {
        case Kind::Text: case Kind::Blob: {
            std::string s = v.as_text();
            // The resize cuts as well as pads: with width 4, "AB" becomes "AB" and two blanks, and
            // "ABCDE" becomes "ABCD". Width 0 leaves the bytes at their own length.
            if (text_width > 0) s.resize(static_cast<size_t>(text_width), v.kind() == Kind::Text ? ' ' : '\0');
            return s;
        }
        case Kind::Number: return ordered_double(v.as_number());
        case Kind::Date: return ordered_double(static_cast<double>(v.as_date().jdn));
        case Kind::DateTime: {
            DateTime t = v.as_datetime();
            // The time becomes a fraction of the day added to the day number, so noon (43200000
            // ms) adds 0.5 and midnight gives the same key as the plain date.
            return ordered_double(static_cast<double>(t.jdn) + static_cast<double>(t.ms) / 86400000.0);
        }
        case Kind::Logical: return v.as_bool() ? "T" : "F";
        default: return {};
    }
}

namespace {

struct Entry {
    std::string key;
    uint32_t recno;
    // Rows with equal keys are ordered by record number, so they stay separate entries. Since
    // table rows count from 1, an entry with record 0 is a search bound just before the first row
    // of its key.
    bool operator<(const Entry& o) const {
        int c = key.compare(o.key);
        return c != 0 ? c < 0 : recno < o.recno;
    }
};
using Set = std::set<Entry>;

class MemoryIndex;

// Walks the set in the tag's order; unique tags show the first row of each key only.
class MemoryCursor final : public IndexCursor {
public:
    explicit MemoryCursor(MemoryIndex& ix);
    uint32_t first() override;
    uint32_t last() override;
    uint32_t next() override;
    uint32_t prev() override;
    std::pair<uint32_t, bool> seek(std::string_view key, bool partial) override;
    bool locate(std::string_view key, uint32_t recno) override;

private:
    uint32_t at() const;
    // Forward and backward in ascending key order.
    void fwd();
    void back();
    bool first_of_key(Set::const_iterator it) const;
    // The entry reached, kept so that a walk carries on after the index changed.
    uint32_t settle();
    // After a change: back where the entry stood; whether it is still there.
    bool refind();
    // Held by reference, so the index must outlive its cursors.
    MemoryIndex& ix_;
    // Erasing an entry can invalidate this iterator, so it may be used only while generation_
    // equals the index's counter.
    Set::const_iterator it_;
    bool valid_ = false;
    uint64_t generation_ = 0;
    // A copy and not a reference, because the original may be erased from the set. It is
    // meaningful only while placed_ is true.
    Entry here_;
    bool placed_ = false;
};

// Keeps every row's entry even for a unique tag. Hiding the later rows is left to the cursor, so
// when the first row of a key is erased the next one shows up without a rebuild.
class MemoryIndex final : public Index {
public:
    explicit MemoryIndex(TagInfo info) : info_(std::move(info)) {}
    const TagInfo& info() const override { return info_; }
    Status insert(std::string_view key, uint32_t recno) override {
        set_.insert(Entry{std::string(key), recno});
        ++generation_;
        return {};
    }
    Status erase(std::string_view key, uint32_t recno) override {
        set_.erase(Entry{std::string(key), recno});
        ++generation_;
        return {};
    }
    Status clear() override {
        set_.clear();
        ++generation_;
        return {};
    }
    bool contains(std::string_view key, uint32_t except) override {
        for (auto it = set_.lower_bound(Entry{std::string(key), 0}); it != set_.end() && it->key == key; ++it)
            if (it->recno != except) return true;
        return false;
    }
    std::unique_ptr<IndexCursor> cursor() override { return std::make_unique<MemoryCursor>(*this); }

    TagInfo info_;
    Set set_;
    // Raised by every insert, erase and clear, even one that changed nothing; a cursor that sees
    // another number looks its entry up again.
    uint64_t generation_ = 0;
};

MemoryCursor::MemoryCursor(MemoryIndex& ix) : ix_(ix) {}

// The generation is tested before the iterator, since an iterator to an erased entry must not even
// be compared.
uint32_t MemoryCursor::at() const { return valid_ && generation_ == ix_.generation_ && it_ != ix_.set_.end() ? it_->recno : 0; }

uint32_t MemoryCursor::settle() {
    placed_ = valid_ && it_ != ix_.set_.end();
    if (placed_) here_ = *it_;
    return at();
}

bool MemoryCursor::refind() {
    generation_ = ix_.generation_;
    // Lands on the entry itself, or on the one that followed it if it was erased. next and prev
    // rely on this to choose whether a further step is needed.
    it_ = ix_.set_.lower_bound(here_);
    return it_ != ix_.set_.end() && it_->key == here_.key && it_->recno == here_.recno;
}

bool MemoryCursor::first_of_key(Set::const_iterator it) const {
    if (!ix_.info_.unique || it == ix_.set_.begin()) return true;
    return std::prev(it)->key != it->key;
}

void MemoryCursor::fwd() {
    if (it_ == ix_.set_.end()) return;
    ++it_;
    while (it_ != ix_.set_.end() && !first_of_key(it_)) ++it_;
}

// Stepping back from the first entry gives end(), so both ends of the walk share one "past the
// end" state. The skipping loop needs no bound of its own, as first_of_key is true at begin().
void MemoryCursor::back() {
    if (it_ == ix_.set_.begin()) {
        it_ = ix_.set_.end();
        return;
    }
    --it_;
    while (!first_of_key(it_)) --it_;
}

uint32_t MemoryCursor::first() {
    generation_ = ix_.generation_;
    valid_ = true;
    if (ix_.info_.descending) {
        it_ = ix_.set_.end();
        back();
    } else {
        it_ = ix_.set_.begin();
    }
    return settle();
}

uint32_t MemoryCursor::last() {
    generation_ = ix_.generation_;
    valid_ = true;
    if (ix_.info_.descending) {
        it_ = ix_.set_.begin();
    } else {
        it_ = ix_.set_.end();
        back();
    }
    return settle();
}

// If the current entry was erased, refind has already moved to its successor, so an ascending walk
// must not step again. With keys A, B, C and B erased under the cursor, ascending returns C, while
// descending steps back from C to A.
uint32_t MemoryCursor::next() {
    if (!valid_) return 0;
    if (generation_ != ix_.generation_) {
        if (!placed_) return 0;
        // The entry went: the walk goes on from where it stood.
        if (!refind()) {
            if (ix_.info_.descending) back();
            else while (it_ != ix_.set_.end() && !first_of_key(it_)) ++it_;
            return settle();
        }
    }
    // Once past an end the cursor stays there, until first, last, seek or locate places it anew.
    if (it_ == ix_.set_.end()) return 0;
    if (ix_.info_.descending) back(); else fwd();
    return settle();
}

uint32_t MemoryCursor::prev() {
    if (!valid_) return 0;
    if (generation_ != ix_.generation_) {
        if (!placed_) return 0;
        if (!refind()) {
            if (ix_.info_.descending) {
                while (it_ != ix_.set_.end() && !first_of_key(it_)) ++it_;
            } else {
                back();
            }
            return settle();
        }
    }
    if (it_ == ix_.set_.end()) return 0;
    if (ix_.info_.descending) fwd(); else back();
    return settle();
}

std::pair<uint32_t, bool> MemoryCursor::seek(std::string_view key, bool partial) {
    generation_ = ix_.generation_;
    valid_ = true;
    auto matches = [&](const Entry& e) {
        // A partial match compares only the leading bytes, so "AB" matches a stored "ABCD", and an
        // empty key matches whatever entry it meets.
        return partial ? e.key.compare(0, key.size(), key) == 0 : e.key == key;
    };
    if (!ix_.info_.descending) {
        it_ = ix_.set_.lower_bound(Entry{std::string(key), 0});
        while (it_ != ix_.set_.end() && !first_of_key(it_)) ++it_;
        return {settle(), it_ != ix_.set_.end() && matches(*it_)};
    }
    // Descending: the first key <= key going down; for a match, the first row of that key.
    auto hi = ix_.set_.lower_bound(Entry{std::string(key), 0});
    // lo stays at the start of the matching run while hi walks to just after it. With AA, AB, AC,
    // B, a partial seek for "A" stops hi at B and steps back to AC. A seek for "AD" finds no run
    // and steps back from B to AC, unmatched.
    auto lo = hi;
    while (hi != ix_.set_.end() && matches(*hi)) ++hi;
    if (hi != lo) {
        it_ = hi;
        back();  // the last entry of the matching run, shown first when descending
        return {settle(), true};
    }
    it_ = lo;
    back();
    return {settle(), false};
}

bool MemoryCursor::locate(std::string_view key, uint32_t recno) {
    generation_ = ix_.generation_;
    valid_ = true;
    // Both key and record must agree. A miss leaves the cursor past the end, not at a neighbour.
    it_ = ix_.set_.find(Entry{std::string(key), recno});
    settle();
    return it_ != ix_.set_.end();
}

}  // namespace

std::unique_ptr<Index> make_memory_index(TagInfo info) { return std::make_unique<MemoryIndex>(std::move(info)); }

}  // namespace tables
