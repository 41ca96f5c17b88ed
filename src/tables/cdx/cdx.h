#pragma once
// Compound index files (.cdx) as the host writes them: a directory of named tags, each a B-tree of
// keys with their record numbers (compact leaves, machine collation).
//
// Several processes may use one file. In shared use every call checks a change counter in the
// file before it trusts what it has cached, repeats a read that overlapped another process's
// write, and writes each change so that the tree stays valid for a reader at every step (new
// nodes before the nodes that link them); the caller holds the table's lock around each change.
// In exclusive use changes stay in memory until flush() (or the file is closed).
//
// Pages that leave a tree (an emptied node, a replaced or deleted tag) are not reused: no free
// list is kept in the file. Creating the file again reclaims them.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/index.h"

namespace tables {

namespace cdx {
class Store;
struct TagState;
}  // namespace cdx

struct CdxOptions {
    bool read_only = false;
    bool exclusive = false;      // no other process uses the file
    size_t cache_nodes = 40000;  // decoded nodes kept in memory, at most
    size_t cache_bytes = 32u << 20;  // and the memory they take, about (long keys decode large)
};

// A tag as the file describes it. key_width counts the null mark of a nullable key.
struct CdxTagDef {
    TagInfo info;
    bool nullable = false;   // keys on a nullable field: a leading 0x80, or all zeros for null
};

// The key of a value for a tag: character keys padded with blanks, numbers, dates and date-times
// as order-preserving 8-byte doubles (dates as their Julian day), integer keys of 4 bytes,
// logicals "T"/"F", each after a null mark when the tag is nullable.
std::string cdx_make_key(const CdxTagDef& def, const Value& v);

// Keys of a bulk build, in any order.
class CdxKeys {
public:
    explicit CdxKeys(const CdxTagDef& def);
    void reserve(size_t n);
    void add(std::string_view key, uint32_t recno);  // cut or filled to the key width
    size_t size() const { return recs_.size(); }

private:
    friend class CdxFile;
    int width_ = 0;
    char fill_ = ' ';
    std::string bytes_;
    std::vector<uint32_t> recs_;
};

// What a full check of a tag's tree found.
struct CdxTreeStats {
    size_t keys = 0;
    size_t leaves = 0;
    int depth = 0;  // levels, the leaves included
};

// One tag as a tables::Index. Descending tags keep their keys ascending in the file; their
// cursors walk backwards.
class CdxIndex final : public Index {
public:
    ~CdxIndex() override;
    const TagInfo& info() const override { return info_; }
    std::string make_key(const Value& v) const override;
    // A shorter text sought as a prefix keeps the null mark of a nullable key before it.
    std::string make_seek_key(const Value& v, bool partial) const override;
    // A unique tag keeps the first record of each key (a later one is not added); a candidate
    // tag refuses a second record with a key (unique_violated).
    Status insert(std::string_view key, uint32_t recno) override;
    Status erase(std::string_view key, uint32_t recno) override;  // a pair that is not there: no change
    Status clear() override;
    bool contains(std::string_view key, uint32_t except_recno) override;
    std::unique_ptr<IndexCursor> cursor() override;

    bool nullable() const;
    // Checks the whole tree: order, parent keys, sibling links, equal depth of the leaves.
    Result<CdxTreeStats> verify();
    // The error met by the last call that cannot return one (contains); ok otherwise.
    const Status& status() const { return last_; }

private:
    friend class CdxFile;
    CdxIndex(std::shared_ptr<cdx::Store> s, std::shared_ptr<cdx::TagState> t);
    Result<std::string> normal_key(std::string_view key) const;

    std::shared_ptr<cdx::Store> s_;
    std::shared_ptr<cdx::TagState> t_;
    TagInfo info_;
    Status last_;
};

class CdxFile {
public:
    // file_not_found, access_denied, index_corrupt (a damaged header or tag directory).
    static Result<std::unique_ptr<CdxFile>> open(const std::filesystem::path& p, const CdxOptions& opt = {});
    // A new file without tags; file_exists when there is one.
    static Result<std::unique_ptr<CdxFile>> create(const std::filesystem::path& p, const CdxOptions& opt = {});
    ~CdxFile();  // flushes
    CdxFile(const CdxFile&) = delete;
    CdxFile& operator=(const CdxFile&) = delete;

    const std::filesystem::path& path() const;
    bool read_only() const;

    // Tags in creation order. The file does not record the kind of a key: until a tag is opened
    // with its kind, 4-byte keys count as numbers (integer fields), 8-byte keys as numbers when
    // the tag's tree reads in order only so, and the others as text.
    Result<std::vector<CdxTagDef>> tags();
    // The tag as an index; `kind` is the kind of its key expression (index_tag_missing, 1683,
    // when there is no such tag).
    Result<std::unique_ptr<CdxIndex>> open_tag(std::string_view name, std::optional<Kind> kind = {});
    // Creates a tag from its keys (a tag of the same name is replaced; the new one comes last).
    Status add_tag(const CdxTagDef& def, CdxKeys keys);
    // Builds a tag's tree again from its keys; the tag keeps its place.
    Status rebuild_tag(std::string_view name, CdxKeys keys);
    Status delete_tag(std::string_view name);
    // Runs several changes to this file's tags (inserts, erasures of its indexes) as one: in
    // shared use they are written together, or, when one fails, none is.
    Status update(const std::function<Status()>& changes);
    // The same, with `then` run once the changes are written (shared use) and before the file
    // is marked whole again: a writer killed inside it leaves the file stale (below).
    Status update(const std::function<Status()>& changes, const std::function<Status()>& then);
    // Writes what an exclusive user has changed.
    Status flush();
    // Whether a writer stopped midway through a change (its change counter left odd with no
    // writer alive): the tags may not match the table, and a writable user rebuilds them.
    Result<bool> stale();
    // Runs the rebuilds of every tag of a stale file (rebuild_tag calls); the file is whole again
    // when they succeed.
    Status repair(const std::function<Status()>& rebuilds);
    // Marks the file as being changed until the next flush (an exclusive user about to write its
    // table ahead of the index).
    Status begin_change();
    // Takes and drops a lock on the file (shared use): a network file system then drops what it
    // cached of the file, so that the next change starts from the file as it is. The table calls
    // it under its header lock, before a change.
    void revalidate();
    // Called before every write to the file with the range it covers (a transaction keeps what
    // is overwritten); empty: none.
    void set_write_observer(std::function<void(uint64_t off, size_t n)> fn);

private:
    explicit CdxFile(std::shared_ptr<cdx::Store> s) : s_(std::move(s)) {}
    Status build_into(cdx::TagState& t, CdxKeys& keys, uint32_t& root);
    std::shared_ptr<cdx::Store> s_;
};

}  // namespace tables
