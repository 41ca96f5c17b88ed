#pragma once
// One index interface: ordered keys computed from an expression, kept up to date by every write.
// Cursors use the in-memory implementation; tables with a structural .cdx use the .cdx one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tables/errors.h"
#include "tables/value.h"

namespace tables {

// Keys are byte strings that sort with memcmp in the index's ascending order, encoded as the
// host encodes them: text as its bytes padded with blanks to the key width, numbers, dates and
// date-times as order-preserving 8-byte doubles, logicals as "T"/"F".
std::string encode_key(const Value& v, int text_width);

struct TagInfo {
    std::string name;        // tag name, upper case
    std::string key_text;    // key expression as written
    std::string for_text;    // filter expression, empty when none
    bool unique = false;     // first row of each key only
    bool candidate = false;  // no two rows with one key (1884)
    bool descending = false;
    Kind key_kind = Kind::Text;
    int key_width = 0;       // bytes of an encoded key
};

// A position walker over one index, in key order (descending tags walk backwards).
class IndexCursor {
public:
    virtual ~IndexCursor() = default;
    // Each returns the record number reached, or 0 past either end.
    virtual uint32_t first() = 0;
    virtual uint32_t last() = 0;
    virtual uint32_t next() = 0;
    virtual uint32_t prev() = 0;
    // Positions on the first key >= key (in the tag's order); `partial` lets a shorter key match a prefix.
    // Returns the record number there (0 at end) and whether the key matched.
    virtual std::pair<uint32_t, bool> seek(std::string_view key, bool partial) = 0;
    // Positions on the given key and record (after navigation by record number).
    virtual bool locate(std::string_view key, uint32_t recno) = 0;
    // The error that stopped the last call (a damaged index file), ok otherwise.
    virtual Status status() const { return {}; }
};

class Index {
public:
    virtual ~Index() = default;
    virtual const TagInfo& info() const = 0;
    // The key of a value as this index stores it (its type and width; integer keys of a .cdx
    // take 4 bytes, keys on nullable fields a leading null mark). Defaults to encode_key.
    virtual std::string make_key(const Value& v) const { return encode_key(v, info().key_width); }
    // The key a seek looks for: with `partial` (exact comparison off) a text shorter than the key
    // is looked up as a prefix, without its padding.
    virtual std::string make_seek_key(const Value& v, bool partial) const {
        std::string k = make_key(v);
        if (partial && v.is_text() && v.as_text().size() < k.size()) k.resize(v.as_text().size());
        return k;
    }

    virtual Status insert(std::string_view key, uint32_t recno) = 0;
    virtual Status erase(std::string_view key, uint32_t recno) = 0;
    virtual Status clear() = 0;
    // Whether a key is present for another record (candidate checks).
    virtual bool contains(std::string_view key, uint32_t except_recno) = 0;
    virtual std::unique_ptr<IndexCursor> cursor() = 0;
};

std::unique_ptr<Index> make_memory_index(TagInfo info);

}  // namespace tables
