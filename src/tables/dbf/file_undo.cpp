/*
 * Keeps the original bytes of a file so that overwritten parts can be put back. start must succeed
 * first, and before_write must run ahead of the write it covers, because it copies what the file
 * holds at that moment. Until start has succeeded, before_write and restore do nothing and report
 * success.
 */
#include "tables/dbf/file_undo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tables/dbf/shared_file.h"

namespace tables {

FileUndo::~FileUndo() {
    if (fd_ >= 0) ::close(fd_);
}

Status FileUndo::start(const std::filesystem::path& p) {
    if (fd_ >= 0) return {};
    int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return io_error("cannot open", p, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return io_error("cannot read the size of", p, e);
    }
    // Members are set only after both calls succeeded, so a failed start can be tried again.
    fd_ = fd;
    path_ = p;
    size_ = static_cast<uint64_t>(st.st_size);
    return {};
}

Status FileUndo::before_write(uint64_t off, uint64_t n) {
    if (fd_ < 0) return {};
    // Bytes past the noted size need no copy, since restore cuts them off: with size 100, a write
    // of 20 bytes at 90 keeps only 90 to 99.
    uint64_t end = std::min(off + n, size_);
    // Walk the gaps between the ranges kept already.
    auto it = saved_.upper_bound(off);
    // The range that starts at or before off may still cover it. With 10 to 19 kept, a write at 15
    // starts its search at 20.
    if (it != saved_.begin()) {
        auto prev = std::prev(it);
        off = std::max(off, prev->first + prev->second.size());
    }
    while (off < end) {
        uint64_t gap_end = end;
        if (it != saved_.end()) gap_end = std::min(gap_end, it->first);
        if (off < gap_end) {
            std::string bytes(gap_end - off, '\0');
            size_t done = 0;
            while (done < bytes.size()) {
                ssize_t r = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(off + done));
                if (r < 0 && errno == EINTR) continue;
                if (r < 0) return io_error("cannot read", path_, errno);
                // The file ends earlier than noted; only the bytes actually read are kept.
                if (r == 0) break;
                done += static_cast<size_t>(r);
            }
            bytes.resize(done);
            // Inserting into a std::map leaves iterators valid, so the walk can go on with it.
            if (!bytes.empty()) saved_.emplace(off, std::move(bytes));
        }
        if (it == saved_.end()) break;
        off = std::max(off, it->first + it->second.size());
        ++it;
    }
    return {};
}

Status FileUndo::restore() {
    if (fd_ < 0) return {};
    Status first;
    for (const auto& [off, bytes] : saved_) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t w = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(off + done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // A failed range does not stop the others from being restored; the first error is
                // the one returned.
                if (first) first = io_error("cannot write", path_, w < 0 ? errno : ENOSPC);
                break;
            }
            done += static_cast<size_t>(w);
        }
    }
    if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0 && first) first = io_error("cannot write", path_, errno);
    saved_.clear();
    return first;
}

}  // namespace tables
