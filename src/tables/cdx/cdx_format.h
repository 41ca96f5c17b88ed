#pragma once
// Byte layout of a compound index file (.cdx): 512-byte nodes, 1024-byte headers (the tag
// directory at offset 0 and one per tag), interior nodes with whole keys, compact leaves.
// Pure functions over page images; no file access here.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tables/errors.h"
#include "tables/value.h"

namespace tables::cdx {

constexpr uint32_t kPage = 512;
constexpr uint32_t kHeaderSize = 1024;
constexpr uint32_t kNone = 0xFFFFFFFFu;  // no node (sibling pointers)
constexpr int kMaxKeyLength = 240;
constexpr int kDirectoryKeyLength = 10;  // tag names
constexpr int kLeafArea = 488;           // bytes 24..511 of a leaf
constexpr int kInteriorArea = 500;       // bytes 12..511 of an interior node
constexpr int kExprPool = 512;           // key and FOR expression texts, each ending in a NUL

// Header byte 14.
constexpr uint8_t kOptUnique = 0x01;
constexpr uint8_t kOptNullable = 0x02;   // keys carry a leading null mark
constexpr uint8_t kOptCandidate = 0x04;
constexpr uint8_t kOptFor = 0x08;
constexpr uint8_t kOptCompact = 0x20;
constexpr uint8_t kOptCompound = 0x40;
constexpr uint8_t kOptDirectory = 0x80;

// Node attribute bits (bytes 0-1).
constexpr uint16_t kAttrRoot = 0x01;
constexpr uint16_t kAttrLeaf = 0x02;

struct Header {
    uint32_t root = 0;
    uint32_t free_list = 0;    // kept as found; this engine never links free nodes
    uint32_t counter = 0;      // bytes 8-11: bumped by every change (the tag directory's)
    uint16_t key_length = 0;
    uint8_t options = kOptCompact | kOptCompound;
    uint8_t signature = 1;
    bool descending = false;
    std::string key_expr;
    std::string for_expr;
};

// Parses and checks a header image of kHeaderSize bytes (index_corrupt when implausible).
Result<Header> parse_header(const uint8_t* p);
// Writes a full header image; bytes the engine does not use are zero.
void write_header(const Header& h, uint8_t* p);
// Offset of the counter within a header.
constexpr uint32_t kCounterOffset = 8;

// A node, decoded: keys are whole (kl bytes each), in ascending (key, record) order.
struct Node {
    uint32_t page = 0;
    bool leaf = true;
    bool root = false;
    uint32_t left = kNone;
    uint32_t right = kNone;
    int kl = 0;
    char fill = ' ';               // trailing fill byte of the tag's keys
    int n = 0;
    std::string keys;              // n * kl bytes
    std::vector<uint32_t> recs;    // record number of each key (interior: of the child's last key)
    std::vector<uint32_t> kids;    // interior: child node of each key
    int data_bytes = 0;            // leaf: key bytes left after compression
    uint32_t max_rec = 0;          // leaf: bound on the record numbers (for the entry width)
    bool rewritable = true;        // leaf: encodes in a page as it stands (false: damaged layout)

    // Engine bookkeeping, not stored.
    int level = 0;                 // depth below the root when last reached
    bool dirty = false;
    bool fresh = false;            // allocated by the operation in progress
    bool used = false;             // reached since the cache last made room
    size_t cached_bytes = 0;       // memory the cache counts for it

    std::string_view key(int i) const { return {keys.data() + static_cast<size_t>(i) * kl, static_cast<size_t>(kl)}; }
};

// Bytes of one leaf entry (record number, duplicate and trailing counts) for a key length and
// the largest record number of the node.
int leaf_entry_bytes(int kl, uint32_t max_rec);
// Key bytes stored for `cur` after the leading bytes it shares with `prev` (none for the first
// key of a node; never the fill bytes that end `prev`) and its trailing fill bytes.
int stored_length(const char* prev, const char* cur, int kl, char fill);
inline bool leaf_fits(int n, int data_bytes, int kl, uint32_t max_rec) {
    return n * leaf_entry_bytes(kl, max_rec) + data_bytes <= kLeafArea;
}
inline int interior_capacity(int kl) { return kInteriorArea / (kl + 8); }
// Recomputes data_bytes and max_rec of a leaf from its keys.
void recount_leaf(Node& n);

// Decodes a page image of kPage bytes; index_tag_corrupt when it is not a plausible node.
Status decode_node(const uint8_t* p, uint32_t page, int kl, char fill, Node& out);
// Encodes a node into a page image; false when it does not fit in one.
bool encode_node(const Node& n, uint8_t* p);

// Encodes a leaf straight from sorted entries (bulk build): entries [0, count) of the accessors.
// False (and the page not written) when they do not fit.
template <class KeyAt, class RecAt>
bool encode_leaf_entries(uint8_t* p, int kl, char fill, int count, KeyAt key_at, RecAt rec_at, bool root,
                         uint32_t left, uint32_t right);

// The fill byte of trailing compression: blanks for character keys, zeros for the others
// (binary values among them, as the in-memory index pads them).
inline char fill_for(Kind k) { return k == Kind::Text ? ' ' : '\0'; }

// Key encodings as the host writes them.
std::string encode_double(double d);             // order-preserving 8-byte double
std::string encode_int32(int32_t v);             // 4-byte integer key (I fields)
// The key of a value for a tag of this kind, width (whole key length) and null marking.
std::string make_key(const Value& v, Kind kind, int width, bool nullable);

// --- template body
namespace detail {
void put_entry(uint8_t* p, int eb, uint64_t v);
int bit_width_of(uint32_t v);
int trailing(const char* k, int kl, char fill);
// Leading bytes `cur` takes from `prev` (whose trailing fill count is prev_trail).
int shared_prefix(const char* prev, const char* cur, int kl, int prev_trail, int cur_trail, bool borrow = false);
}  // namespace detail

// Writes a leaf whose entries' shared-prefix and trailing counts are known and fit the page.
template <class KeyAt, class RecAt, class DupAt, class TrailAt>
void encode_leaf_prepared(uint8_t* p, int kl, int count, KeyAt key_at, RecAt rec_at, DupAt dup_at, TrailAt trail_at,
                          bool root, uint32_t left, uint32_t right) {
    uint32_t max_rec = 0;
    for (int i = 0; i < count; ++i) max_rec = std::max<uint32_t>(max_rec, rec_at(i));
    const int kbits = detail::bit_width_of(static_cast<uint32_t>(kl));
    const int eb = leaf_entry_bytes(kl, max_rec);
    const int rbits = std::min(32, eb * 8 - 2 * kbits);
    std::fill(p, p + kPage, uint8_t{0});
    auto put16 = [&](int off, uint32_t v) { p[off] = uint8_t(v); p[off + 1] = uint8_t(v >> 8); };
    auto put32 = [&](int off, uint32_t v) { for (int b = 0; b < 4; ++b) p[off + b] = uint8_t(v >> (8 * b)); };
    put16(0, kAttrLeaf | (root ? kAttrRoot : 0));
    put16(2, static_cast<uint32_t>(count));
    put32(4, left);
    put32(8, right);
    put32(14, rbits >= 32 ? 0xFFFFFFFFu : ((1u << rbits) - 1));
    p[18] = uint8_t((1u << kbits) - 1);
    p[19] = uint8_t((1u << kbits) - 1);
    p[20] = uint8_t(rbits);
    p[21] = uint8_t(kbits);
    p[22] = uint8_t(kbits);
    p[23] = uint8_t(eb);
    int kp = kPage;
    uint8_t* entry = p + 24;
    for (int i = 0; i < count; ++i, entry += eb) {
        const char* k = key_at(i);
        const int dup = i ? dup_at(i) : 0;
        const int trail = trail_at(i);
        const int len = kl - dup - trail;
        kp -= len;
        std::copy(k + dup, k + dup + len, p + kp);
        detail::put_entry(entry, eb, uint64_t(rec_at(i)) | (uint64_t(dup) << rbits) | (uint64_t(trail) << (rbits + kbits)));
    }
    put16(12, static_cast<uint32_t>(kp - 24 - count * eb));
}

template <class KeyAt, class RecAt>
bool encode_leaf_entries(uint8_t* p, int kl, char fill, int count, KeyAt key_at, RecAt rec_at, bool root,
                         uint32_t left, uint32_t right) {
    if (count < 0 || count > kLeafArea) return false;  // an entry takes a byte at least
    uint32_t max_rec = 0;
    for (int i = 0; i < count; ++i) max_rec = std::max<uint32_t>(max_rec, rec_at(i));
    const int eb = leaf_entry_bytes(kl, max_rec);
    uint8_t dup[kLeafArea], trail[kLeafArea];
    // Prefixes leave out the fill bytes that end the previous key. A node that fits only when
    // they may be taken too (as a file written elsewhere may have them) keeps that form.
    auto measure = [&](bool borrow) {
        int d = 0;
        for (int i = 0; i < count; ++i) {
            trail[i] = static_cast<uint8_t>(detail::trailing(key_at(i), kl, fill));
            dup[i] = static_cast<uint8_t>(i ? detail::shared_prefix(key_at(i - 1), key_at(i), kl, trail[i - 1], trail[i], borrow) : 0);
            d += kl - trail[i] - dup[i];
        }
        return count * eb + d <= kLeafArea;
    };
    if (!measure(false) && !measure(true)) return false;
    encode_leaf_prepared(
        p, kl, count, key_at, rec_at, [&](int i) { return dup[i]; }, [&](int i) { return trail[i]; }, root, left,
        right);
    return true;
}

}  // namespace tables::cdx
