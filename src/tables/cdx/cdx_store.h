#pragma once
// Internals of a .cdx file: page I/O, the node cache and its validation between processes, and
// the B-tree algorithms over one tag. Used by cdx_file.cpp only.
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/cdx/cdx.h"
#include "tables/cdx/cdx_format.h"

namespace tables::cdx {

using NodeP = std::shared_ptr<Node>;

// memcmp of key bytes, eight at a time: keys are short, and the library call costs more than
// the comparison.
inline int key_compare(const char* a, const char* b, size_t n) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are compared after a byte swap");
    while (n >= 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
        a += 8;
        b += 8;
        n -= 8;
    }
    for (; n; --n, ++a, ++b)
        if (*a != *b) return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b) ? -1 : 1;
    return 0;
}

// The order of a tag's entries: by key bytes (of one length), then by record.
inline bool entry_less(std::string_view a, uint32_t ra, std::string_view b, uint32_t rb) {
    const int c = key_compare(a.data(), b.data(), a.size());
    return c < 0 || (c == 0 && ra < rb);
}

// One tag (or the tag directory, whose header sits at offset 0).
struct TagState {
    std::string name;           // upper case
    uint32_t header = 0;        // offset of the tag's header
    Header hdr;
    Kind kind = Kind::Text;     // kind of the keys: decides the trailing fill byte
    char fill = ' ';
    bool root_dirty = false;    // header's root pointer to be written
    bool alive = true;          // false once the tag left the directory
    int kl() const { return hdr.key_length; }
    bool nullable() const { return (hdr.options & kOptNullable) != 0; }
};
using TagP = std::shared_ptr<TagState>;

// A leaf position: an entry of a leaf, or none (past either end).
struct Pos {
    NodeP leaf;
    int idx = 0;
    bool valid() const { return leaf && idx >= 0 && idx < leaf->n; }
};

struct PathStep {
    NodeP node;
    int idx = 0;  // child taken (interior) or entry position (leaf)
};
using Path = std::vector<PathStep>;

// Decoded nodes by page number, within a bound on their count.
class NodeCache {
public:
    const NodeP& find(uint32_t page) const {
        const size_t i = page / kPage;
        return i < slots_.size() ? slots_[i] : none_;
    }
    void put(const NodeP& n);
    void erase(uint32_t page);
    void clear();
    size_t size() const { return count_; }
    size_t bytes() const { return bytes_; }
    // Counts a cached node's memory again after a change.
    void recount(Node& n);
    // Lets go of nodes not reached since the last call (interior nodes last, changed ones never)
    // until at most `keep` remain, taking at most `keep_bytes`.
    void make_room(size_t keep, size_t keep_bytes);
    template <class F>
    void each(F f) {
        for (auto& n : slots_)
            if (n) f(n);
    }

private:
    std::vector<NodeP> slots_;
    size_t count_ = 0;
    size_t bytes_ = 0;
    static inline const NodeP none_{};
};

class Store {
public:
    static Result<std::shared_ptr<Store>> open(const std::filesystem::path& p, const CdxOptions& opt);
    static Result<std::shared_ptr<Store>> create(const std::filesystem::path& p, const CdxOptions& opt);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::filesystem::path& path() const { return path_; }
    bool read_only() const { return read_only_; }
    bool exclusive() const { return exclusive_; }
    uint64_t generation() const { return gen_; }
    uint64_t page_count() const { return eof_ / kPage; }
    TagState& directory() { return dir_; }
    const std::vector<TagP>& tags() const { return tags_; }
    TagP find(std::string_view name) const;
    void adopt(const TagP& t);          // a tag just linked into the directory (replacing its namesake)
    void drop(const TagP& t);           // a tag just unlinked
    void set_kind(TagState& t, Kind k); // the kind of the tag's keys, told by its user

    // A read: revalidated against the file's counter in shared use and repeated when a writer of
    // another process changed the file meanwhile. `undo` restores caller state before a repeat.
    template <class Op, class Undo>
    Status read(Op&& op, Undo&& undo);
    template <class Op>
    Status read(Op&& op) {
        return read(std::forward<Op>(op), [] {});
    }
    // A change: made on the cached nodes, then written (shared use) or kept until flush().
    // Changes made inside another are written with it, as one. `then` (shared use) runs once the
    // nodes are written and before the change counter turns even again: a writer that stops
    // inside it leaves the file marked stale.
    Status write(const std::function<Status()>& op, const std::function<Status()>& then = {});
    Status flush();

    // The counter is odd while a writer changes the file (an exclusive user: from its first
    // change until its flush), and the writer holds a lock on a byte beyond the pages meanwhile.
    // An odd counter that nobody holds that lock for was left by a writer that stopped midway:
    // the tags may not match the table.
    Result<bool> stale();
    // Marks the file as being changed (exclusive use: until the next flush).
    Status begin_busy();
    // After a rebuild of every tag: the file matches its table again.
    Status clear_stale();
    Error stale_error() const;

    // Node access for the tree algorithms (inside read/write).
    Result<NodeP> load(TagState& t, uint32_t page, int level);
    // The same node, left in the cache: it stays there until the read or change ends.
    Status load_in_place(TagState& t, uint32_t page, int level, Node*& out);
    const NodeP& cached(uint32_t page) const { return cache_.find(page); }
    NodeP alloc(TagState& t, bool leaf, int level);
    void touch(const NodeP& n);
    void forget(const NodeP& n);  // a node left its tree (its page is not reused)

    // Space at the end of the file for a bulk write; the pages are written by write_raw.
    uint32_t reserve(uint32_t bytes);
    Status write_raw(const void* buf, size_t n, uint64_t off);
    void set_write_observer(std::function<void(uint64_t, size_t)> fn) { observer_ = std::move(fn); }
    void revalidate();
    Status write_header(const TagState& t);      // the whole header image
    Status reload_tags();                        // directory and headers, after a change

    // Used only to build a new tag's first leaf through the cache.
    Status read_at(void* buf, size_t n, uint64_t off) const;

private:
    Store() = default;
    Status sync();
    // After a read in shared use: whether what it saw is one state of the file.
    bool settled(uint64_t loads_before, int attempt, bool failed);
    Status read_counter(uint32_t& c) const;
    Kind sniff_kind(const Header& h) const;
    Status end_busy();
    bool busy_held_elsewhere() const;
    Status write_counter(uint32_t c);
    Status encode_all(const std::vector<NodeP>& nodes, std::vector<uint8_t>& img) const;
    Status write_run(const std::vector<NodeP>& nodes, const std::vector<uint8_t>& img, size_t from, size_t to);
    Status write_back();
    Status write_roots();
    Status commit(const std::function<Status()>& then);
    void drop_cache();
    void trim();
    Status refresh_size();

    std::filesystem::path path_;
    int fd_ = -1;
    const uint8_t* head_map_ = nullptr;  // the first page mapped shared (local files in shared use): the counter
    bool read_only_ = false;
    bool exclusive_ = false;
    size_t cache_nodes_ = 0;
    size_t cache_bytes_ = 0;
    uint64_t eof_ = 0;          // allocation point
    uint32_t counter_ = 0;      // the directory header's counter as last seen or written
    uint64_t stuck_ = ~uint64_t{0};  // an odd counter left by a writer that stopped midway
    Status deferred_;           // a write-back failure to report with the next flush
    int depth_ = 0;             // changes in progress (nested ones join the outermost)
    bool busy_ = false;         // this process marked the file as being changed
public:
    bool repairing_ = false;    // a rebuild of stale tags: changes go ahead on the odd counter
private:
    bool stale_ = false;        // the cache may not match the file: reload at the next sync
    uint64_t gen_ = 1;          // bumped by every change made or seen
    TagState dir_;
    std::vector<TagP> tags_;    // creation order (header offsets ascending)
    NodeCache cache_;
    uint64_t loads_ = 0;        // nodes read from the file
    std::vector<NodeP> dirty_;
    std::function<void(uint64_t, size_t)> observer_;  // told of every write before it happens
};

template <class Op, class Undo>
Status Store::read(Op&& op, Undo&& undo) {
    for (int attempt = 0;; ++attempt) {
        const uint64_t loads = loads_;
        Status s = sync();
        if (s) s = op();
        if (settled(loads, attempt, !s)) {
            trim();
            return s;
        }
        undo();
    }
}

// B-tree algorithms over one tag; every call runs inside Store::read or Store::write.
class Tree {
public:
    Tree(Store& s, TagState& t) : s_(s), t_(t) {}

    // First entry (file order) for which at(key, rec) holds; `at` is false then true along the order.
    template <class At>
    Result<Pos> lower_bound(const At& at);
    Result<Pos> first();
    Result<Pos> last();
    Status forward(Pos& p);   // p becomes invalid past the end
    Status backward(Pos& p);

    Status insert(std::string_view key, uint32_t rec);
    Status erase(std::string_view key, uint32_t rec);
    Status clear();
    // Full check of the tree.
    Result<CdxTreeStats> verify();

private:
    template <class At>
    Status descend(const At& at, Path& path);
    Error corrupt(const std::string& why) const;
    Result<NodeP> sibling(const Node& n, uint32_t page);
    void leaf_insert(Node& n, int pos, std::string_view key, uint32_t rec);
    void leaf_remove(Node& n, int pos);
    bool leaf_fits_with(const Node& n, int pos, std::string_view key, uint32_t rec) const;
    void fix_max(Path& path, int level);
    void split(Path& path, int level, bool append, std::vector<NodeP>& rights);
    int split_point(const Node& n) const;

    Store& s_;
    TagState& t_;
};

template <class At>
Status Tree::descend(const At& at, Path& path) {
    path.clear();
    auto r = s_.load(t_, t_.hdr.root, 0);
    if (!r) return r.error();
    NodeP n = std::move(*r);
    for (int level = 0;; ++level) {
        int lo = 0, hi = n->n;
        const char* keys = n->keys.data();
        const size_t kl = static_cast<size_t>(n->kl);
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (at(keys + mid * kl, n->recs[mid]))
                hi = mid;
            else
                lo = mid + 1;
        }
        if (n->leaf) {
            path.push_back({std::move(n), lo});
            return {};
        }
        if (n->n == 0) return corrupt("empty interior node");
        const int i = std::min(lo, n->n - 1);
        const uint32_t child = n->kids[i];
        path.push_back({std::move(n), i});
        auto c = s_.load(t_, child, level + 1);
        if (!c) return c.error();
        n = std::move(*c);
    }
}

template <class At>
Result<Pos> Tree::lower_bound(const At& at) {
    // Down to the leaf over the cached nodes, where their keys lie: no path kept, no node
    // shared until the leaf is reached.
    Node* n = nullptr;
    if (auto s = s_.load_in_place(t_, t_.hdr.root, 0, n); !s) return s.error();
    int lo = 0;
    for (int level = 0;; ++level) {
        lo = 0;
        int hi = n->n;
        const char* keys = n->keys.data();
        const size_t kl = static_cast<size_t>(n->kl);
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (at(keys + mid * kl, n->recs[mid]))
                hi = mid;
            else
                lo = mid + 1;
        }
        if (n->leaf) break;
        if (n->n == 0) return corrupt("empty interior node");
        const uint32_t child = n->kids[std::min(lo, n->n - 1)];
        if (auto s = s_.load_in_place(t_, child, level + 1, n); !s) return s.error();
    }
    Pos p{s_.cached(n->page), lo};
    if (p.idx < p.leaf->n) return p;
    // Past this leaf's keys: the next leaf's first key (parent keys above their child's last one).
    p.idx = p.leaf->n - 1;
    if (auto s = forward(p); !s) return s.error();
    return p;
}

}  // namespace tables::cdx
