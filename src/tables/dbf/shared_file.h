#pragma once
// One open file description per file per process, shared by every handle of the process that
// opens the file, and the byte-range locks taken through it (open-file-description locks).
//
// Locks of one process cooperate: a range that one handle of this process holds is granted at
// once to another handle of the process (one process is one user), and the range stays locked
// at the system level until the last of them releases it. Other processes see one holder.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tables/errors.h"

namespace tables {

// The lock scheme, beyond the data so that readers are never blocked.
constexpr uint64_t kHeaderLockOffset = 0x7FFFFFFE;             // header and file lock
constexpr uint64_t kUseLockOffset = 0x7FFFFFFF;                // shared (read) / exclusive (write) use
constexpr uint64_t kMaxLockedRow = 0x3FFFFFFE;                 // rows locked at 0x7FFFFFFE - r
constexpr uint64_t kTableLockOffset = kHeaderLockOffset - kMaxLockedRow - 1;  // the table lock covers every row
constexpr uint64_t kTableLockLength = kMaxLockedRow + 2;
inline uint64_t row_lock_offset(uint32_t recno) { return kHeaderLockOffset - recno; }

// Called before every write to a table, memo or index file, when set: tests stop a process there
// to see what a crash at that point leaves.
using WriteHook = void (*)(const std::filesystem::path& file, uint64_t off, size_t n);
void set_write_hook(WriteHook hook);
void before_write(const std::filesystem::path& file, uint64_t off, size_t n);

class SharedFile {
public:
    // Joins this process's description of the file, or opens one (read-write when the system
    // allows it, else read-only). file_not_found, access_denied, io_error.
    static Result<std::shared_ptr<SharedFile>> open(const std::filesystem::path& p);
    // Creates the file; file_exists when it is there already (atomic between processes).
    static Result<std::shared_ptr<SharedFile>> create(const std::filesystem::path& p);
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    int fd() const { return fd_; }
    bool writable() const { return writable_; }
    const std::filesystem::path& path() const { return path_; }

    // Whole reads and writes at an offset; `got` receives what a read found before the end.
    Status read_at(void* buf, size_t n, uint64_t off, size_t* got = nullptr) const;
    Status write_at(const void* buf, size_t n, uint64_t off) const;
    // A read through a view of the file mapped shared, which shows every write to the file as
    // soon as it is made, as a read of the file does: false when the view cannot serve it (not a
    // local file system, past the end of the file, the file shortened meanwhile), and the caller
    // reads the file instead.
    bool read_mapped(void* buf, size_t n, uint64_t off) const;
    Result<uint64_t> size() const;
    Status truncate(uint64_t n) const;
    Status sync() const;

    // A new, empty file kept in memory: reads and writes go to an image of it until it would
    // outgrow `limit` bytes, when the image is written to the file and use goes on there. Locks
    // and the file's name stay the file's. For files private to this process (cursors).
    void keep_in_memory(uint64_t limit);
    bool in_memory() const { return in_memory_; }
    // Writes the image to the file, where use goes on (what reads the file by its name, as a
    // transaction's undo does, needs it there).
    Status spill() const;

    // Use of the file by a handle: shared or exclusive. access_denied (1705) when another process
    // or another handle of this one holds it exclusively, or (asked exclusive) has it open.
    Status join(const void* owner, bool exclusive);
    void leave(const void* owner);

    // Write locks of a range for an owner, retried for up to wait_ms; record_locked (109) when
    // another process keeps it, read_only (111) when the description cannot lock for writing.
    Status lock(const void* owner, uint64_t off, uint64_t len, int wait_ms);
    void unlock(const void* owner, uint64_t off, uint64_t len);
    void unlock_all(const void* owner);
    bool holds(const void* owner, uint64_t off) const;

private:
    SharedFile() = default;
    struct Held {
        uint64_t off, len;
        const void* owner;
    };
    bool covered(uint64_t off, uint64_t len) const;
    void release_uncovered(uint64_t off, uint64_t len);
    void drop_byte(uint64_t off, uint32_t count);

    int fd_ = -1;
    bool writable_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::filesystem::path path_;
    mutable bool in_memory_ = false;
    mutable std::string image_;
    uint64_t memory_limit_ = 0;
    bool map_view(uint64_t off, size_t n) const;
    void unmap_view() const;
    mutable int view_usable_ = -1;  // -1 not known yet; 0 reads go to the file
    mutable unsigned char* view_ = nullptr;
    mutable uint64_t view_off_ = 0, view_len_ = 0;
    mutable uint64_t view_reads_ = 0;   // reads served since the view last moved
    mutable uint64_t view_passed_ = 0;  // reads sent to the file meanwhile, the view not moved
    mutable uint64_t known_size_ = 0;  // the file's size as last seen
    // Holds of one byte (rows, the header), counted per owner and in all; wider ranges (the table
    // lock) apart. A transaction may hold a lock on every row of a table.
    std::map<std::pair<uintptr_t, uint64_t>, uint32_t> owned_bytes_;  // (owner, offset) -> holds
    std::map<uint64_t, uint32_t> held_bytes_;                         // offset -> holds of any owner
    std::vector<Held> held_ranges_;
    std::vector<const void*> users_;
    const void* exclusive_user_ = nullptr;
    friend struct SharedFileRegistry;
};

// Whether shared maps of the file open on `fd` show every write of any process at once, as reads
// of the file do (local file systems; network ones cache apart).
bool coherent_maps(int fd);
// Copies bytes out of a shared map; false when a page is gone (another process shortened the
// file), and nothing is to be made of `dst`.
bool copy_from_map(void* dst, const void* src, size_t n);

// The error of a failed system call, with the file's name.
Error io_error(const std::string& what, const std::filesystem::path& p, int errnum);

}  // namespace tables
