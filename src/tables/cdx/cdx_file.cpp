/*
 * Offers index tags to callers as cursors, single-tag indexes and whole-file operations, all
 * working on one shared store. Reads and changes run as callbacks inside the store's read or
 * write; the callbacks that work on a tag's tree first check that the tag is still alive, then
 * build a short-lived Tree over it. A shared read may be repeated, so state that a repeat would
 * spoil is put back by a second callback. Bulk loads take another path: keys gathered in a CdxKeys
 * are sorted, packed into pages in memory and written in one piece, and only then does the tag get
 * its new root.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>

#include "base/text.h"
#include "tables/cdx/cdx.h"
#include "tables/cdx/cdx_store.h"

namespace tables {

using cdx::entry_less;
using cdx::kNone;
using cdx::kPage;
using cdx::Node;
using cdx::NodeP;
using cdx::Pos;
using cdx::Store;
using cdx::TagState;
using cdx::Tree;

namespace {

Error tag_missing(std::string_view name) {
    return base::make_error(err::index_tag_missing, "index tag not found: " + std::string(name));
}

// The unsigned char casts matter: passing a negative char to the character tests is undefined. The
// length limit keeps a name within a directory key.
bool valid_tag_name(std::string_view s) {
    if (s.empty() || s.size() > static_cast<size_t>(cdx::kDirectoryKeyLength)) return false;
    if (!std::isalpha(static_cast<unsigned char>(s[0])) && s[0] != '_') return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The directory is itself a tree, keyed by upper-case names padded with blanks. Every insert and
// erase there must build its key here, or an erase would miss the entry that an insert made.
std::string directory_key(const TagState& dir, std::string_view name) {
    std::string k = base::ascii_upper(name);
    k.resize(static_cast<size_t>(dir.kl()), ' ');
    return k;
}

// Copies the tag's description out of the shared state, so a TagInfo does not follow later changes
// to the tag.
TagInfo info_of(const TagState& t) {
    TagInfo i;
    i.name = t.name;
    i.key_text = t.hdr.key_expr;
    i.for_text = t.hdr.for_expr;
    i.unique = (t.hdr.options & cdx::kOptUnique) != 0;
    i.candidate = (t.hdr.options & cdx::kOptCandidate) != 0;
    i.descending = t.hdr.descending;
    i.key_kind = t.kind;
    i.key_width = t.kl();
    return i;
}

// Kind and fill byte have to change together, since the fill byte is derived from the kind and is
// used to pad and compress keys.
void set_kind(TagState& t, Kind k) {
    t.kind = k;
    t.fill = cdx::fill_for(k);
}

}  // namespace

// Goes through the same encoder as CdxIndex::make_key, so keys gathered for a bulk build match the
// ones inserted later for the same kind, width and nullability.
std::string cdx_make_key(const CdxTagDef& def, const Value& v) {
    return cdx::make_key(v, def.info.key_kind, def.info.key_width, def.nullable);
}

// ---------------------------------------------------------------- CdxKeys

CdxKeys::CdxKeys(const CdxTagDef& def) : width_(def.info.key_width), fill_(cdx::fill_for(def.info.key_kind)) {}

// A negative width counts as zero, because the size conversion would otherwise turn it into a huge
// number.
void CdxKeys::reserve(size_t n) {
    bytes_.reserve(n * static_cast<size_t>(std::max(width_, 0)));
    recs_.reserve(n);
}

// Keys are stored back to back with a fixed stride, which lets build_into find key i at i * width.
// A longer key is cut and a shorter one padded: with width 5, "AB" takes two bytes plus three fill
// bytes.
void CdxKeys::add(std::string_view key, uint32_t recno) {
    const size_t w = static_cast<size_t>(std::max(width_, 0));
    const size_t n = std::min(w, key.size());
    bytes_.append(key.data(), n);
    bytes_.append(w - n, fill_);
    recs_.push_back(recno);
}

// ---------------------------------------------------------------- cursor

namespace {

// Walks one tag in the tag's own order, where a descending tag reverses the tree's ascending
// order. It remembers the entry's key and record as well as its tree position, so a walk can go on
// after the tree has changed. Holding shared pointers keeps the store and tag state in existence
// even when the tag is dropped; the alive check in run() then reports the tag as missing.
class CdxCursor final : public IndexCursor {
public:
    CdxCursor(std::shared_ptr<Store> s, std::shared_ptr<TagState> t) : s_(std::move(s)), t_(std::move(t)) {}

    // The tree is stored ascending in either case, so the first entry of a descending tag is the
    // tree's last one.
    uint32_t first() override { return run([&](Tree& tr) { return place(t_->hdr.descending ? tr.last() : tr.first(), true); }); }
    uint32_t last() override { return run([&](Tree& tr) { return place(t_->hdr.descending ? tr.first() : tr.last(), false); }); }
    uint32_t next() override { return step(true); }
    uint32_t prev() override { return step(false); }

    // Stands on the first entry, in the tag's order, that is at or past the sought key, and tells
    // whether it matches. A full seek pads the key to the tag's width; a partial one compares just
    // the bytes given. On a miss the cursor still stands on the following entry, if there is one.
    std::pair<uint32_t, bool> seek(std::string_view key, bool partial) override {
        bool found = false;
        const uint32_t rec = run([&](Tree& tr) -> Result<uint32_t> {
            const int kl = t_->kl();
            std::string& s = want_;  // reused: no allocation per seek
            s.assign(key.substr(0, static_cast<size_t>(kl)));
            if (!partial) s.resize(static_cast<size_t>(kl), t_->fill);
            const size_t m = s.size();
            auto prefix = [&](const char* k) { return cdx::key_compare(k, s.data(), m); };
            Result<Pos> p = Pos{};
            // An ascending tag takes the first entry not below the key, which for a partial key is
            // the first of those sharing the prefix.
            if (!t_->hdr.descending) {
                p = tr.lower_bound([&](const char* k, uint32_t) { return prefix(k) >= 0; });
            } else {
                // The first key at or below the sought one, walking downwards.
                p = tr.lower_bound([&](const char* k, uint32_t) { return prefix(k) > 0; });
                // Stepping back from the first greater key gives the largest one not above it.
                // With 10, 20 and 30 stored, seeking 25 finds 30 and steps back to 20. If no key
                // is greater, the tree's last entry is the answer.
                if (p && p->valid()) {
                    if (auto st = tr.backward(*p); !st) p = st.error();
                } else if (p) {
                    p = tr.last();
                }
            }
            if (!p) return p.error();
            // Must be worked out before place() takes the position over by move.
            found = p->valid() && prefix(p->leaf->key(p->idx).data()) == 0;
            return place(std::move(p), true);
        });
        // A failed read returns record 0, so a match noted before the failure does not count.
        return {rec, found && rec != 0};
    }

    // Looks for one exact (key, record) pair. Entries with equal keys are ordered by record
    // number, so a single lower-bound search reaches the pair without walking through duplicates.
    bool locate(std::string_view key, uint32_t recno) override {
        const uint32_t rec = run([&](Tree& tr) -> Result<uint32_t> {
            const int kl = t_->kl();
            std::string& k = want_;
            k.assign(key.substr(0, static_cast<size_t>(kl)));
            k.resize(static_cast<size_t>(kl), t_->fill);
            auto p = tr.lower_bound([&](const char* x, uint32_t r) {
                const int c = cdx::key_compare(x, k.data(), k.size());
                return c > 0 || (c == 0 && r >= recno);
            });
            if (!p) return p.error();
            if (!p->valid() || p->leaf->key(p->idx) != k || p->leaf->recs[p->idx] != recno) {
                // A miss leaves the cursor past the end: next() then gives 0, and prev() starts
                // again at the last entry in the tag's order.
                at_ = At::After;
                return 0u;
            }
            return place(std::move(p), true);
        });
        return rec != 0;
    }

    Status status() const override { return err_; }

private:
    // With None, a step in either direction starts at the matching end. Before and After are the
    // two sides of the whole range: a step back into it lands on the nearest end, and a step
    // further out returns 0.
    enum class At { None, Before, On, After };

    // Everything a positioning step may alter, kept so that a repeated read starts from the same
    // place as the first try.
    struct Saved {
        At at;
        std::string key;
        uint32_t rec;
        Pos pos;
        uint64_t gen;
    };

    // Runs a positioning step inside a read of the store; 0 and the error kept on failure.
    template <class F>
    uint32_t run(F f) {
        uint32_t out = 0;
        // Only a shared read is ever repeated: the state to go back to is kept for it alone.
        std::optional<Saved> saved;
        if (!s_->exclusive()) saved = Saved{at_, key_, rec_, pos_, gen_};
        const Status s = s_->read(
            [&]() -> Status {
                // Tested inside the read, because the tag may have been dropped since this cursor
                // was made.
                if (!t_->alive) return tag_missing(t_->name);
                Tree tr(*s_, *t_);
                Result<uint32_t> r = f(tr);
                if (!r) return r.error();
                out = *r;
                return {};
            },
            [&] {
                // Without this, a repeated step would set out from where the abandoned try ended
                // and could skip an entry.
                if (!saved) return;
                at_ = saved->at;
                key_ = saved->key;
                rec_ = saved->rec;
                pos_ = saved->pos;
                gen_ = saved->gen;
            });
        // A failure forgets the position, so the next step starts at an end again; status() keeps
        // the reason. A plain end of the walk also returns 0 but leaves the status good.
        err_ = s;
        if (!s) {
            at_ = At::None;
            pos_ = Pos{};
            return 0;
        }
        return out;
    }

    // Takes a position reached: `forward_end` tells which end a miss stands at (in the tag's order).
    Result<uint32_t> place(Result<Pos> p, bool forward_end) {
        if (!p) return p.error();
        if (!p->valid()) {
            at_ = forward_end ? At::After : At::Before;
            pos_ = Pos{};
            return 0u;
        }
        pos_ = std::move(*p);
        at_ = At::On;
        // The key is copied because step() needs it to find the place again once the store's
        // generation has moved on and the held leaf can no longer be relied on.
        key_.assign(pos_.leaf->key(pos_.idx));
        rec_ = pos_.leaf->recs[pos_.idx];
        gen_ = s_->generation();
        return rec_;
    }

    // One step in the tag's order.
    uint32_t step(bool ahead) {
        return run([&](Tree& tr) -> Result<uint32_t> {
            const bool desc = t_->hdr.descending;
            // Ahead in an ascending tag and back in a descending one both start at the tree's
            // first entry; the other two cases start at its last.
            if (at_ == At::None || (ahead && at_ == At::Before) || (!ahead && at_ == At::After))
                return place(ahead != desc ? tr.first() : tr.last(), ahead);
            if (at_ != At::On) return 0u;
            // After a change the entry may have moved or gone: find where it stood.
            bool exact = true;
            // The held position counts only while the generation is unchanged. Otherwise the
            // remembered key and record are searched for, and `exact` tells whether that very
            // entry is still there.
            if (gen_ != s_->generation() || !pos_.valid()) {
                const std::string& k = key_;
                const uint32_t r0 = rec_;
                auto lb = tr.lower_bound([&](const char* x, uint32_t r) {
                    const int c = cdx::key_compare(x, k.data(), k.size());
                    return c > 0 || (c == 0 && r >= r0);
                });
                if (!lb) return lb.error();
                pos_ = *lb;
                exact = pos_.valid() && pos_.leaf->key(pos_.idx) == k && pos_.leaf->recs[pos_.idx] == r0;
            }
            Pos p = pos_;
            // If the entry is gone, the lower bound is already the one after it. With 10, 20, 30
            // and the cursor on an erased 20, the search gives 30: moving up the tree takes 30 as
            // it stands, while moving down steps back once to 10. Stepping forward without the
            // `exact` test would skip 30.
            if (ahead != desc) {
                if (exact)
                    if (auto s = tr.forward(p); !s) return s.error();
            } else if (!p.valid()) {
                // The search ran off the end, so everything left in the tree lies before the old
                // place and its last entry is the neighbour.
                auto l = tr.last();
                if (!l) return l.error();
                p = *l;
            } else if (auto s = tr.backward(p); !s) {
                return s.error();
            }
            return place(p, ahead);
        });
    }

    std::shared_ptr<Store> s_;
    std::shared_ptr<TagState> t_;
    At at_ = At::None;
    std::string key_;
    uint32_t rec_ = 0;
    Pos pos_;
    uint64_t gen_ = 0;
    Status err_;
    std::string want_;  // the key sought
};

}  // namespace

// ---------------------------------------------------------------- CdxIndex

CdxIndex::CdxIndex(std::shared_ptr<Store> s, std::shared_ptr<TagState> t)
    : s_(std::move(s)), t_(std::move(t)), info_(info_of(*t_)) {}

CdxIndex::~CdxIndex() = default;

bool CdxIndex::nullable() const { return t_->nullable(); }

std::string CdxIndex::make_key(const Value& v) const {
    return cdx::make_key(v, t_->kind, t_->kl(), t_->nullable());
}

// A partial text key loses its padding, so that it matches every key beginning with that text. In
// a nullable tag the leading marker byte counts too: "AB" in an 11-byte key is cut to 3 bytes.
// Other kinds keep their full width, since their encoded bytes have no meaningful prefix.
std::string CdxIndex::make_seek_key(const Value& v, bool partial) const {
    std::string k = make_key(v);
    if (partial && v.is_text()) {
        const size_t want = v.as_text().size() + (t_->nullable() ? 1 : 0);
        if (want < k.size()) k.resize(want);
    }
    return k;
}

// Brings a caller's key to exactly the tag's width, which the fixed-length comparisons below
// depend on. A key that is too long is refused, not cut, because cutting could make two different
// keys equal.
Result<std::string> CdxIndex::normal_key(std::string_view key) const {
    if (static_cast<int>(key.size()) > t_->kl())
        return base::make_error(err::key_too_long, "index key longer than the key of tag " + t_->name);
    std::string k(key);
    k.resize(static_cast<size_t>(t_->kl()), t_->fill);
    return k;
}

Status CdxIndex::insert(std::string_view key, uint32_t recno) {
    auto k = normal_key(key);
    if (!k) return k.error();
    return s_->write([&]() -> Status {
        if (!t_->alive) return tag_missing(t_->name);
        Tree tr(*s_, *t_);
        const uint8_t opt = t_->hdr.options;
        // The search goes by key alone, so it meets an existing entry whatever its record. The
        // same record again is accepted without a change. Another record is an error for a
        // candidate tag, while a unique tag reports success and goes on holding the record it has.
        if (opt & (cdx::kOptUnique | cdx::kOptCandidate)) {
            auto p = tr.lower_bound([&](const char* x, uint32_t) { return std::memcmp(x, k->data(), k->size()) >= 0; });
            if (!p) return p.error();
            if (p->valid() && p->leaf->key(p->idx) == *k) {
                if (p->leaf->recs[p->idx] == recno) return {};
                if (opt & cdx::kOptCandidate)
                    return base::make_error(err::unique_violated, "uniqueness of index " + t_->name + " is violated");
                return {};
            }
        }
        return tr.insert(*k, recno);
    });
}

Status CdxIndex::erase(std::string_view key, uint32_t recno) {
    auto k = normal_key(key);
    // No stored key is longer than the tag's width, so there is nothing to erase and that is not
    // an error.
    if (!k) return {};
    return s_->write([&]() -> Status {
        if (!t_->alive) return tag_missing(t_->name);
        return Tree(*s_, *t_).erase(*k, recno);
    });
}

Status CdxIndex::clear() {
    return s_->write([&]() -> Status {
        if (!t_->alive) return tag_missing(t_->name);
        return Tree(*s_, *t_).clear();
    });
}

// Tells whether a record other than `except_recno` holds the key. A read error also returns false,
// so the caller has to look at the status kept in `last_` to tell the two apart.
bool CdxIndex::contains(std::string_view key, uint32_t except_recno) {
    auto k = normal_key(key);
    if (!k) return false;
    bool found = false;
    last_ = s_->read(
        [&]() -> Status {
            if (!t_->alive) return tag_missing(t_->name);
            Tree tr(*s_, *t_);
            auto p = tr.lower_bound([&](const char* x, uint32_t) { return std::memcmp(x, k->data(), k->size()) >= 0; });
            if (!p) return p.error();
            Pos pos = *p;
            // Equal keys lie next to each other, and the excluded record may come first among
            // them, so the walk goes on until another record or another key turns up.
            while (pos.valid() && pos.leaf->key(pos.idx) == *k) {
                if (pos.leaf->recs[pos.idx] != except_recno) {
                    found = true;
                    return {};
                }
                if (auto s = tr.forward(pos); !s) return s;
            }
            return {};
        },
        [&] { found = false; });
    return found && last_.ok();
}

std::unique_ptr<IndexCursor> CdxIndex::cursor() { return std::make_unique<CdxCursor>(s_, t_); }

Result<CdxTreeStats> CdxIndex::verify() {
    CdxTreeStats n;
    const Status s = s_->read([&]() -> Status {
        if (!t_->alive) return tag_missing(t_->name);
        auto r = Tree(*s_, *t_).verify();
        if (!r) return r.error();
        n = *r;
        return {};
    });
    if (!s) return s.error();
    return n;
}

// ---------------------------------------------------------------- CdxFile

Result<std::unique_ptr<CdxFile>> CdxFile::open(const std::filesystem::path& p, const CdxOptions& opt) {
    auto s = Store::open(p, opt);
    if (!s) return s.error();
    return std::unique_ptr<CdxFile>(new CdxFile(std::move(*s)));
}

Result<std::unique_ptr<CdxFile>> CdxFile::create(const std::filesystem::path& p, const CdxOptions& opt) {
    auto s = Store::create(p, opt);
    if (!s) return s.error();
    return std::unique_ptr<CdxFile>(new CdxFile(std::move(*s)));
}

// A destructor cannot return the status, so a caller who must know whether the last changes were
// written calls flush() beforehand.
CdxFile::~CdxFile() { (void)s_->flush(); }

const std::filesystem::path& CdxFile::path() const { return s_->path(); }
bool CdxFile::read_only() const { return s_->read_only(); }
Status CdxFile::flush() { return s_->flush(); }
Status CdxFile::update(const std::function<Status()>& changes) { return s_->write(changes); }
Status CdxFile::update(const std::function<Status()>& changes, const std::function<Status()>& then) {
    return s_->write(changes, then);
}
Result<bool> CdxFile::stale() { return s_->stale(); }
Status CdxFile::begin_change() { return s_->begin_busy(); }
// The repairing flag is up just while the rebuilds are written. The stale state is cleared after
// they succeed, so a failed repair does not pass for a finished one.
Status CdxFile::repair(const std::function<Status()>& rebuilds) {
    s_->repairing_ = true;
    Status s = s_->write(rebuilds);
    s_->repairing_ = false;
    if (s) s = s_->clear_stale();
    return s;
}
void CdxFile::revalidate() { s_->revalidate(); }
void CdxFile::set_write_observer(std::function<void(uint64_t off, size_t n)> fn) { s_->set_write_observer(std::move(fn)); }

Result<std::vector<CdxTagDef>> CdxFile::tags() {
    std::vector<CdxTagDef> out;
    const Status s = s_->read(
        [&]() -> Status {
            for (const auto& t : s_->tags()) out.push_back(CdxTagDef{info_of(*t), t->nullable()});
            // A repeated read runs the loop again, and without the clearing below each tag would
            // be listed twice.
            return {};
        },
        [&] { out.clear(); });
    if (!s) return s.error();
    return out;
}

// The kind is optional: when the caller passes one that differs from the tag's, the shared tag
// state is switched, which affects every index and cursor holding that tag.
Result<std::unique_ptr<CdxIndex>> CdxFile::open_tag(std::string_view name, std::optional<Kind> kind) {
    std::shared_ptr<TagState> t;
    const Status s = s_->read([&]() -> Status {
        t = s_->find(name);
        return t ? Status{} : Status{tag_missing(name)};
    });
    if (!s) return s.error();
    if (kind && *kind != t->kind) {
        // Keys of another kind decompress with another fill byte: what was decoded goes.
        if (auto f = s_->flush(); !f) return f.error();
        s_->set_kind(*t, *kind);
    }
    return std::unique_ptr<CdxIndex>(new CdxIndex(s_, t));
}

// Writes a tag's tree from its keys at the end of the file; `root` receives its root node.
Status CdxFile::build_into(TagState& t, CdxKeys& keys, uint32_t& root) {
    const int kl = t.kl();
    const size_t n = keys.recs_.size();
    const char* kb = keys.bytes_.data();
    const uint32_t* rb = keys.recs_.data();
    // The keys in (key, record) order, laid out one after the other so that every later pass
    // reads them in sequence; repeated pairs go, a unique tag keeps the first record of a key and
    // a candidate tag allows one.
    const bool unique = t.hdr.options & cdx::kOptUnique;
    const bool candidate = t.hdr.options & cdx::kOptCandidate;
    std::string sk;
    std::vector<uint32_t> sr;
    sk.reserve(n * kl);
    sr.reserve(n);
    // Returns false just for a violation; a dropped entry counts as success. It compares with the
    // last kept entry alone, so input must arrive in (key, record) order. For a unique tag, (A,3)
    // and (A,7) leave (A,3).
    auto keep = [&](const char* k, uint32_t r) -> bool {
        if (!sr.empty() && std::memcmp(sk.data() + sk.size() - kl, k, size_t(kl)) == 0) {
            if (sr.back() == r || unique) return true;
            if (candidate) return false;
        }
        sk.append(k, size_t(kl));
        sr.push_back(r);
        return true;
    };
    auto violated = [&] { return base::make_error(err::unique_violated, "uniqueness of index " + t.name + " is violated"); };
    // Input already in order skips the sort. The comparison is strict, so a repeated pair sends
    // the input through the sort, which is harmless since keep() drops the repeat.
    bool sorted = true;
    for (size_t i = 1; i < n && sorted; ++i)
        sorted = entry_less({kb + (i - 1) * kl, size_t(kl)}, rb[i - 1], {kb + i * kl, size_t(kl)}, rb[i]);
    if (sorted) {
        for (size_t i = 0; i < n; ++i)
            if (!keep(kb + i * kl, rb[i])) return violated();
    } else {
        // Sort on the first sixteen key bytes as two numbers, the rest only among equals.
        struct Item {
            uint64_t h0, h1;
            uint32_t rec;
            uint32_t idx;
        };
        std::vector<Item> items(n);
        for (size_t i = 0; i < n; ++i) {
            const auto* k = reinterpret_cast<const unsigned char*>(kb + i * kl);
            uint64_t h0 = 0, h1 = 0;
            // The first byte goes to the top, so comparing numbers orders like comparing bytes.
            // Positions past the key's end are zero in every item: a 10-byte key fills h0, puts
            // bytes 8 and 9 at the top of h1 and leaves the other six zero.
            for (int b = 0; b < 8; ++b) h0 = (h0 << 8) | (b < kl ? k[b] : 0u);
            for (int b = 8; b < 16; ++b) h1 = (h1 << 8) | (b < kl ? k[b] : 0u);
            items[i] = Item{h0, h1, rb[i], static_cast<uint32_t>(i)};
        }
        std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
            if (a.h0 != b.h0) return a.h0 < b.h0;
            if (a.h1 != b.h1) return a.h1 < b.h1;
            if (kl > 16) {
                const int c = std::memcmp(kb + size_t(a.idx) * kl + 16, kb + size_t(b.idx) * kl + 16, size_t(kl - 16));
                if (c) return c < 0;
            }
            // Records break ties, which makes the lowest record number the one a unique tag keeps.
            return a.rec < b.rec;
        });
        char k[cdx::kMaxKeyLength];
        for (const Item& it : items) {
            if (kl <= 16) {
                // The key is in the item already.
                for (int b = 0; b < kl; ++b) k[b] = static_cast<char>(b < 8 ? it.h0 >> (8 * (7 - b)) : it.h1 >> (8 * (15 - b)));
                if (!keep(k, it.rec)) return violated();
            } else if (!keep(kb + size_t(it.idx) * kl, it.rec)) {
                return violated();
            }
        }
    }
    const size_t kept = sr.size();
    auto key_at = [&](size_t i) { return sk.data() + i * kl; };
    auto rec_at = [&](size_t i) { return sr[i]; };

    // Leaves packed full, then each interior level, in consecutive pages.
    struct Child {
        uint32_t page;
        size_t last;  // entry whose key and record the parent holds
    };
    std::vector<uint8_t> img;
    std::vector<Child> level;
    // Page addresses are file offsets counted from the present end of the file, so links between
    // pages can be filled in before anything is written. This holds only if the later reserve()
    // returns this same offset.
    const uint32_t base = static_cast<uint32_t>(s_->page_count() * kPage);
    // Growing the image may move it, so pointers from page_at() must be taken again after each new
    // page.
    auto new_page = [&]() {
        img.resize(img.size() + kPage);
        return static_cast<uint32_t>(base + img.size() - kPage);
    };
    auto page_at = [&](uint32_t page) { return img.data() + (page - base); };
    auto set_right = [&](uint32_t page, uint32_t right) {
        uint8_t* p = page_at(page) + 8;
        for (int b = 0; b < 4; ++b) p[b] = uint8_t(right >> (8 * b));
    };
    // Each key's trailing fill and the bytes it shares with the key before it.
    std::vector<uint8_t> trail(kept), dup(kept);
    for (size_t i = 0; i < kept; ++i) {
        trail[i] = static_cast<uint8_t>(cdx::detail::trailing(key_at(i), kl, t.fill));
        dup[i] = static_cast<uint8_t>(i ? cdx::detail::shared_prefix(key_at(i - 1), key_at(i), kl, trail[i - 1], trail[i]) : 0);
    }
    size_t i = 0;
    // The body runs at least once, so a tag without keys still gets one empty leaf as its root.
    do {
        const size_t start = i;
        int data = 0, cnt = 0;
        uint32_t mx = 0;
        while (i < kept) {
            // The first entry of a leaf has no key before it on the page, so its shared bytes are
            // counted as stored.
            const int len = kl - trail[i] - (cnt ? dup[i] : 0);
            const uint32_t m2 = std::max(mx, rec_at(i));
            // The largest record number matters too, because it decides how many bits each entry
            // needs. One entry is accepted without the test, so the loop always moves on.
            if (cnt && !cdx::leaf_fits(cnt + 1, data + len, kl, m2)) break;
            data += len;
            mx = m2;
            ++cnt;
            ++i;
        }
        const uint32_t page = new_page();
        cdx::encode_leaf_prepared(
            page_at(page), kl, cnt, [&](int j) { return key_at(start + j); }, [&](int j) { return rec_at(start + j); },
            [&](int j) { return dup[start + j]; }, [&](int j) { return trail[start + j]; }, false,
            level.empty() ? kNone : level.back().page, page + kPage);
        level.push_back({page, i ? i - 1 : 0});
    } while (i < kept);
    // Each leaf was linked to the page after it on the assumption that another leaf follows; for
    // the last one that is not so.
    set_right(level.back().page, kNone);
    const int cap = cdx::interior_capacity(kl);
    // Each round puts up to `cap` children under one parent, whose entry repeats the child's last
    // key and record. With a capacity of 100, 250 leaves give 3 parents and then a single root. An
    // empty tree has one leaf and skips this, so its placeholder `last` is not read.
    while (level.size() > 1) {
        std::vector<Child> up;
        for (size_t j = 0; j < level.size(); j += static_cast<size_t>(cap)) {
            const size_t e = std::min(level.size(), j + static_cast<size_t>(cap));
            const uint32_t page = new_page();
            Node node;
            node.leaf = false;
            node.kl = kl;
            node.n = static_cast<int>(e - j);
            node.left = up.empty() ? kNone : up.back().page;
            node.right = page + kPage;
            for (size_t c = j; c < e; ++c) {
                node.keys.append(key_at(level[c].last), static_cast<size_t>(kl));
                node.recs.push_back(rec_at(level[c].last));
                node.kids.push_back(level[c].page);
            }
            cdx::encode_node(node, page_at(page));
            up.push_back({page, level[e - 1].last});
        }
        set_right(up.back().page, kNone);
        level = std::move(up);
    }
    root = level[0].page;
    page_at(root)[0] |= cdx::kAttrRoot;
    const uint32_t at = s_->reserve(static_cast<uint32_t>(img.size()));
    // If space was handed out since `base` was taken, every link in the image would be off by the
    // difference, so nothing is written.
    if (at != base) return base::make_error(err::io_error, "index pages allocated twice");
    return s_->write_raw(img.data(), img.size(), base);
}

Status CdxFile::add_tag(const CdxTagDef& def, CdxKeys keys) {
    const TagInfo& in = def.info;
    if (!valid_tag_name(in.name))
        return base::make_error(err::not_numeric, "invalid index tag name: " + in.name);
    // A nullable key spends its first byte on the null marker and needs at least one more for the
    // value.
    const int min_width = def.nullable ? 2 : 1;
    if (in.key_width < min_width || in.key_width > cdx::kMaxKeyLength)
        return base::make_error(err::key_too_long, "index key of " + std::to_string(in.key_width) + " bytes for tag " + in.name);
    // The two extra bytes are the zero that ends each text in the header.
    if (in.key_text.empty() || in.key_text.size() + in.for_text.size() + 2 > static_cast<size_t>(cdx::kExprPool))
        return base::make_error(err::key_too_long, "index expression too long for tag " + in.name);
    // build_into steps through the key bytes by the tag's width, so keys of another width would be
    // split in the wrong places.
    if (keys.width_ != in.key_width) return base::make_error(err::key_too_long, "keys of another width for tag " + in.name);
    return s_->write([&]() -> Status {
        auto t = std::make_shared<TagState>();
        t->name = base::ascii_upper(in.name);
        set_kind(*t, in.key_kind);
        t->hdr.key_length = static_cast<uint16_t>(in.key_width);
        t->hdr.options = cdx::kOptCompact | cdx::kOptCompound | (in.unique ? cdx::kOptUnique : 0) |
                         (in.candidate ? cdx::kOptCandidate : 0) | (def.nullable ? cdx::kOptNullable : 0) |
                         (in.for_text.empty() ? 0 : cdx::kOptFor);
        t->hdr.descending = in.descending;
        t->hdr.key_expr = in.key_text;
        t->hdr.for_expr = in.for_text;
        // The header first, so that headers lie in creation order; its tree behind it.
        t->header = s_->reserve(cdx::kHeaderSize);
        // Building comes before writing the header because it supplies the root address that the
        // header holds.
        if (auto s = build_into(*t, keys, t->hdr.root); !s) return s;
        if (auto s = s_->write_header(*t); !s) return s;
        TagState& dir = s_->directory();
        Tree dt(*s_, dir);
        // A tag of the same name is replaced: its directory entry is removed using its own header
        // address as the record, then the new one goes in under the same key.
        if (auto old = s_->find(t->name)) {
            if (auto s = dt.erase(directory_key(dir, old->name), old->header); !s) return s;
        }
        if (auto s = dt.insert(directory_key(dir, t->name), t->header); !s) return s;
        s_->adopt(t);
        return {};
    });
}

Status CdxFile::rebuild_tag(std::string_view name, CdxKeys keys) {
    return s_->write([&]() -> Status {
        auto t = s_->find(name);
        if (!t) return tag_missing(name);
        if (keys.width_ != t->kl()) return base::make_error(err::key_too_long, "keys of another width for tag " + t->name);
        uint32_t root = 0;
        if (auto s = build_into(*t, keys, root); !s) return s;
        // The root changes after the new tree is written in full, so a uniqueness violation or
        // write error leaves the tag on its old root.
        t->hdr.root = root;
        t->root_dirty = true;
        return {};
    });
}

Status CdxFile::delete_tag(std::string_view name) {
    return s_->write([&]() -> Status {
        auto t = s_->find(name);
        if (!t) return tag_missing(name);
        TagState& dir = s_->directory();
        // The directory entry goes first, while the tag's name and header address are at hand to
        // identify it.
        if (auto s = Tree(*s_, dir).erase(directory_key(dir, t->name), t->header); !s) return s;
        s_->drop(t);
        return {};
    });
}

}  // namespace tables
