/*
 * Translates index headers and tree nodes between their page bytes and memory, and turns values
 * into keys whose plain byte order is the order of the values. Decoding checks lengths, pointers
 * and key order as it goes, so damage comes back as an error and not as a broken node. Leaf keys
 * are compressed by leaving out bytes shared with the previous key and trailing fill bytes; the
 * helpers in `detail` measure both. Most numbers on a page are little-endian, but the header
 * counter and the record and child numbers of interior nodes are big-endian.
 */
#include "tables/cdx/cdx_format.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace tables::cdx {

namespace {

// Numbers are put together byte by byte, so neither the host's byte order nor the alignment of the
// page matters.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void putbe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * (3 - i)));
}

Error corrupt_header(const char* why) { return base::make_error(err::index_corrupt, std::string("index header damaged: ") + why); }
Error corrupt_node(uint32_t page, const char* why) {
    return base::make_error(err::index_tag_corrupt, "index node at " + std::to_string(page) + " damaged: " + why);
}

// Ascending (key, record) order of two entries.
bool ordered(const char* a, uint32_t ra, const char* b, uint32_t rb, int kl) {
    const int c = std::memcmp(a, b, static_cast<size_t>(kl));
    return c < 0 || (c == 0 && ra < rb);
}

}  // namespace

namespace detail {
// Low byte first, the order in which decode_node gathers an entry again.
void put_entry(uint8_t* p, int eb, uint64_t v) {
    for (int i = 0; i < eb; ++i) p[i] = uint8_t(v >> (8 * i));
}
int bit_width_of(uint32_t v) { return static_cast<int>(std::bit_width(v)); }
int trailing(const char* k, int kl, char fill) {
    // Eight bytes at a time from the end, then byte by byte.
    const uint64_t pattern = 0x0101010101010101ULL * static_cast<unsigned char>(fill);
    int t = 0;
    while (kl - t >= 8) {
        uint64_t w;
        std::memcpy(&w, k + kl - t - 8, 8);
        // Every byte of the pattern is the same, so the comparison works in either byte order.
        if (w != pattern) break;
        t += 8;
    }
    while (t < kl && k[kl - 1 - t] == fill) ++t;
    return t;
}
// Leading bytes taken from the previous key: never its trailing fill bytes, which some readers
// do not restore before they copy the prefix.
int shared_prefix(const char* prev, const char* cur, int kl, int prev_trail, int cur_trail, bool borrow) {
    if (!prev) return 0;
    // With width 10, "AB" followed by "AB  X" agrees in four bytes, but two of those are fill in
    // the earlier key, so the limit is 2. With `borrow` the earlier key's fill may be used and the
    // result is 4.
    const int limit = borrow ? kl - cur_trail : std::min(kl - cur_trail, kl - prev_trail);
    int d = 0;
    while (limit - d >= 8) {
        uint64_t a, b;
        std::memcpy(&a, prev + d, 8);
        std::memcpy(&b, cur + d, 8);
        if (a != b) {  // the first differing byte, in memory order
            // The lowest address is the low end of the word on a little-endian host and the high
            // end on a big-endian one. If two bytes agree and the third differs, the first set bit
            // is among 16 to 23, and dividing by 8 gives 2.
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(a ^ b) : std::countl_zero(a ^ b);
            return d + bit / 8;
        }
        d += 8;
    }
    while (d < limit && prev[d] == cur[d]) ++d;
    return d;
}
}  // namespace detail

Result<Header> parse_header(const uint8_t* p) {
    Header h;
    h.root = le32(p);
    h.free_list = le32(p + 4);
    h.counter = be32(p + kCounterOffset);
    h.key_length = le16(p + 12);
    h.options = p[14];
    h.signature = p[15];
    h.descending = le16(p + 502) != 0;
    const int key_pool = le16(p + 510);
    const int for_pool = le16(p + 506);
    // These checks come before the texts are read: they keep both expressions within the pool and
    // the root on a page boundary past the first page.
    if (h.key_length < 1 || h.key_length > kMaxKeyLength) return corrupt_header("key length");
    if (h.root < kPage || h.root % kPage != 0) return corrupt_header("root pointer");
    if (key_pool < 0 || for_pool < 0 || key_pool + for_pool > kExprPool) return corrupt_header("expression lengths");
    auto text = [&](int off, int len) {
        const char* s = reinterpret_cast<const char*>(p + kExprPool + off);
        // The stored length includes the closing zero, so the text ends at the first zero, or at
        // the full length if there is none.
        const void* nul = std::memchr(s, 0, static_cast<size_t>(len));
        return std::string(s, nul ? static_cast<const char*>(nul) - s : len);
    };
    h.key_expr = text(0, key_pool);
    h.for_expr = text(key_pool, for_pool);
    return h;
}

// The caller must have checked that both texts fit, as add_tag does. Each length counts a closing
// zero, supplied by the clearing: "NAME" and "AGE>1" give 5 and 6, and the second text starts 5
// bytes into the pool.
void write_header(const Header& h, uint8_t* p) {
    std::memset(p, 0, kHeaderSize);
    put32(p, h.root);
    put32(p + 4, h.free_list);
    putbe32(p + kCounterOffset, h.counter);
    put16(p + 12, h.key_length);
    p[14] = h.options;
    p[15] = h.signature;
    put16(p + 502, h.descending ? 1 : 0);
    const auto key_pool = static_cast<uint32_t>(h.key_expr.size() + 1);
    const auto for_pool = static_cast<uint32_t>(h.for_expr.size() + 1);
    put16(p + 504, key_pool);
    put16(p + 506, for_pool);
    put16(p + 510, key_pool);
    std::memcpy(p + kExprPool, h.key_expr.data(), h.key_expr.size());
    std::memcpy(p + kExprPool + key_pool, h.for_expr.data(), h.for_expr.size());
}

// An entry packs the record number and two counts of up to `kl` into whole bytes. For width 10 and
// records up to 1000 that is 10 + 4 + 4 = 18 bits, so 3 bytes.
int leaf_entry_bytes(int kl, uint32_t max_rec) {
    const int kbits = detail::bit_width_of(static_cast<uint32_t>(kl));
    const int rbits = std::max(1, detail::bit_width_of(max_rec));
    return (rbits + 2 * kbits + 7) / 8;
}

// The bytes a key really takes in a leaf. With width 10 and blank fill, "ABD" after "ABC" shares 2
// bytes and ends in 7 blanks, so 1 byte is stored.
int stored_length(const char* prev, const char* cur, int kl, char fill) {
    const int trail = detail::trailing(cur, kl, fill);
    return kl - (prev ? detail::shared_prefix(prev, cur, kl, detail::trailing(prev, kl, fill), trail) : 0) - trail;
}

void recount_leaf(Node& n) {
    n.data_bytes = 0;
    n.max_rec = 0;
    for (int i = 0; i < n.n; ++i) {
        n.data_bytes += stored_length(i ? n.key(i - 1).data() : nullptr, n.key(i).data(), n.kl, n.fill);
        n.max_rec = std::max(n.max_rec, n.recs[i]);
    }
}

// Unpacks one page into full-width keys. On an error `out` may be partly filled and must not be
// used.
Status decode_node(const uint8_t* p, uint32_t page, int kl, char fill, Node& out) {
    const uint16_t attr = le16(p);
    if (attr > 7) return corrupt_node(page, "attributes");
    const int n = le16(p + 2);
    out.page = page;
    out.leaf = (attr & kAttrLeaf) != 0;
    out.root = (attr & kAttrRoot) != 0;
    out.left = le32(p + 4);
    out.right = le32(p + 8);
    out.kl = kl;
    out.fill = fill;
    out.n = n;
    out.keys.resize(static_cast<size_t>(n) * kl);
    out.recs.resize(static_cast<size_t>(n));
    out.dirty = out.fresh = false;
    out.rewritable = true;
    char* keys = out.keys.data();
    if (!out.leaf) {
        out.kids.resize(static_cast<size_t>(n));
        // Tested before any entry is read, so a damaged count cannot lead past the page.
        if (n * (kl + 8) > kInteriorArea) return corrupt_node(page, "key count");
        for (int i = 0; i < n; ++i) {
            const uint8_t* e = p + 12 + i * (kl + 8);
            std::memcpy(keys + static_cast<size_t>(i) * kl, e, static_cast<size_t>(kl));
            out.recs[i] = be32(e + kl);
            out.kids[i] = be32(e + kl + 4);
            if (out.kids[i] < kPage || out.kids[i] % kPage != 0) return corrupt_node(page, "child pointer");
            // The order is strict, so a repeated (key, record) pair counts as damage as well.
            if (i && !ordered(keys + static_cast<size_t>(i - 1) * kl, out.recs[i - 1], keys + static_cast<size_t>(i) * kl,
                              out.recs[i], kl))
                return corrupt_node(page, "key order");
        }
        out.data_bytes = 0;
        out.max_rec = 0;
        return {};
    }
    out.kids.clear();
    const uint32_t rmask = le32(p + 14);
    const uint32_t dmask = p[18], tmask = p[19];
    const int rbits = p[20], dbits = p[21], tbits = p[22], eb = p[23];
    // Widths come from the page itself, so other layouts than this code's own can be read. The
    // three fields must fit the entry, which also keeps the shifts below within 64 bits.
    if (eb < 1 || eb > 8 || rbits > 32 || dbits > 8 || tbits > 8 || rbits + dbits + tbits > eb * 8)
        return corrupt_node(page, "entry layout");
    if (n * eb > kLeafArea) return corrupt_node(page, "key count");
    // Entries grow upwards from the page header while key bytes grow downwards from the page's
    // end; the two must not meet.
    int kp = kPage;
    const int entries_end = 24 + n * eb;
    uint32_t max_rec = 0;
    for (int i = 0; i < n; ++i) {
        uint64_t v = 0;
        for (int b = eb - 1; b >= 0; --b) v = (v << 8) | p[24 + i * eb + b];
        const uint32_t rec = static_cast<uint32_t>(v & rmask);
        const int dup = static_cast<int>((v >> rbits) & dmask);
        const int trail = static_cast<int>((v >> (rbits + dbits)) & tmask);
        // The first key has nothing to borrow from, and shared and trailing bytes together cannot
        // exceed the key, or the stored length would be negative.
        if (dup + trail > kl || (i == 0 && dup != 0)) return corrupt_node(page, "key compression");
        const int len = kl - dup - trail;
        kp -= len;
        if (kp < entries_end) return corrupt_node(page, "key data");
        char* k = keys + static_cast<size_t>(i) * kl;
        // The previous key is already restored in full just before this one. With width 10, 2
        // shared and 7 trailing bytes, one byte comes from the page and seven are fill.
        if (dup) std::memcpy(k, k - kl, static_cast<size_t>(dup));
        std::memcpy(k + dup, p + kp, static_cast<size_t>(len));
        std::memset(k + kl - trail, fill, static_cast<size_t>(trail));
        out.recs[i] = rec;
        max_rec = std::max(max_rec, rec);
        if (i && !ordered(k - kl, out.recs[i - 1], k, rec, kl)) return corrupt_node(page, "key order");
    }
    out.data_bytes = 0;
    out.max_rec = max_rec;
    // Counts the bytes by this code's own compression, which may differ from how the page was
    // packed.
    recount_leaf(out);
    out.rewritable = true;
    // A page packed more tightly than this code would do it may not fit when written back. A trial
    // run into a scratch page settles it, and `rewritable` carries the answer.
    if (!leaf_fits(out.n, out.data_bytes, kl, out.max_rec)) {
        uint8_t scratch[kPage];
        out.rewritable = encode_node(out, scratch);
    }
    return {};
}

// Returns false when the node does not fit in one page, so callers have to check the result; an
// interior node that is too big leaves the page untouched.
bool encode_node(const Node& n, uint8_t* p) {
    if (n.leaf) {
        return encode_leaf_entries(
            p, n.kl, n.fill, n.n, [&](int i) { return n.key(i).data(); }, [&](int i) { return n.recs[i]; }, n.root,
            n.left, n.right);
    }
    if (n.n * (n.kl + 8) > kInteriorArea) return false;
    std::memset(p, 0, kPage);
    put16(p, n.root ? kAttrRoot : 0);
    put16(p + 2, static_cast<uint32_t>(n.n));
    put32(p + 4, n.left);
    put32(p + 8, n.right);
    for (int i = 0; i < n.n; ++i) {
        uint8_t* e = p + 12 + i * (n.kl + 8);
        std::memcpy(e, n.key(i).data(), static_cast<size_t>(n.kl));
        putbe32(e + n.kl, n.recs[i]);
        putbe32(e + n.kl + 4, n.kids[i]);
    }
    return true;
}

std::string encode_double(double d) {
    if (d == 0.0) d = 0.0;  // -0 sorts as 0
    uint64_t bits = std::bit_cast<uint64_t>(d);
    // Setting the sign bit puts positive numbers above negative ones, and inverting negatives
    // reverses their order, since a larger magnitude must sort lower. The top bytes become 3F FF
    // for -2, 40 0F for -1 and BF F0 for 1.
    bits = (bits >> 63) ? ~bits : (bits | (uint64_t(1) << 63));
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(bits >> (8 * (7 - i)));
    return out;
}

std::string encode_int32(int32_t v) {
    // Flipping the sign bit makes unsigned byte order match signed order: -1 becomes 7FFFFFFF and
    // 0 becomes 80000000.
    const uint32_t u = static_cast<uint32_t>(v) ^ 0x80000000u;
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(u >> (8 * (3 - i)));
    return out;
}

std::string make_key(const Value& v, Kind kind, int width, bool nullable) {
    if (width <= 0) return {};
    // A null is all zero bytes and any other value starts with 80 hex, so nulls sort first. The
    // value gets one byte less, so a nullable number 5 bytes wide uses the 4-byte integer form.
    if (nullable) {
        if (v.is_null()) return std::string(static_cast<size_t>(width), '\0');
        std::string k(1, '\x80');
        k += make_key(v, kind, width - 1, false);
        return k;
    }
    std::string k;
    switch (kind) {
        case Kind::Number:
            if (width == 4) {
                // Converting a double outside the integer range is undefined, so it is clamped
                // first and a NaN becomes 0. Thus 3.9 gives 3 and 1e12 gives 2147483647.
                const double d = std::trunc(v.as_number());
                const double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
                k = encode_int32(static_cast<int32_t>(std::isnan(d) ? 0.0 : std::clamp(d, lo, hi)));
            } else {
                k = encode_double(v.as_number());
            }
            break;
        case Kind::Date:
            k = encode_double(static_cast<double>(v.as_date().jdn));
            break;
        case Kind::DateTime: {
            const DateTime t = v.as_datetime();
            // The time becomes a fraction of the day's 86400000 milliseconds, so noon adds 0.5 to
            // the day number.
            k = encode_double(static_cast<double>(t.jdn) + static_cast<double>(t.ms) / 86400000.0);
            break;
        }
        case Kind::Logical:
            k.assign(1, v.as_bool() ? 'T' : 'F');
            break;
        default:
            k = v.as_text();
            break;
    }
    // Text longer than the key is cut here, so values that differ only beyond the width share one
    // key.
    k.resize(static_cast<size_t>(width), fill_for(kind));
    return k;
}

}  // namespace tables::cdx
