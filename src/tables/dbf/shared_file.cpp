/*
 * Gives the process one open description per file and runs reads, writes, locks and use counts
 * through it. open and create go through a registry keyed by device and inode, so two paths to one
 * file share an object. The system does not count locks within a description, so the object counts
 * them per owner. Bytes come from a memory image, a mapped view or pread; writes go to the image
 * until it would pass its limit, then to the file. join and leave bracket an owner's use, and
 * leave drops its locks too. The registry mutex guards the registry only, not the members of a
 * SharedFile.
 */
#include "tables/dbf/shared_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace tables {

namespace fs = std::filesystem;

// The error number is a parameter because errno may change in calls made between the failure and
// this one, such as a close.
Error io_error(const std::string& what, const fs::path& p, int errnum) {
    return base::make_error(err::io_error, what + " " + p.string() + ": " + std::strerror(errnum));
}

// Every description this process holds, by device and inode.
struct SharedFileRegistry {
    // Held by the callers of check_fork, adopt and lookup; these do not take it themselves.
    std::mutex mu;
    // Weak pointers, so the registry does not keep a file open: it closes when its last user lets
    // go.
    std::map<std::pair<dev_t, ino_t>, std::weak_ptr<SharedFile>> files;
    pid_t pid = 0;

    static SharedFileRegistry& get() {
        static SharedFileRegistry r;
        return r;
    }
    // A forked child must not share its parent's descriptions (and so its locks).
    void check_fork() {
        // pid starts at 0, so the first call also comes through here, with an empty map. In a
        // child the inherited entries are forgotten, and the next open of a file makes a
        // description of its own.
        if (pid != getpid()) {
            files.clear();
            pid = getpid();
        }
    }
    // A new description of the file open on `fd`, known from now on by its device and inode.
    std::shared_ptr<SharedFile> adopt(int fd, bool writable, const struct stat& st, const std::filesystem::path& p) {
        // The object takes over fd and closes it in its destructor.
        std::shared_ptr<SharedFile> sf(new SharedFile());
        sf->fd_ = fd;
        sf->writable_ = writable;
        sf->dev_ = st.st_dev;
        sf->ino_ = st.st_ino;
        sf->path_ = p;
        // Replaces an expired entry that may still stand under the same key.
        files[{st.st_dev, st.st_ino}] = sf;
        return sf;
    }
};

namespace {

std::shared_ptr<SharedFile> lookup(SharedFileRegistry& r, dev_t dev, ino_t ino) {
    auto it = r.files.find({dev, ino});
    if (it == r.files.end()) return nullptr;
    // The last user may be gone while the entry is still there; lock() then gives null and the
    // entry is dropped.
    auto sp = it->second.lock();
    if (!sp) r.files.erase(it);
    return sp;
}

// Tries once, without waiting, and returns 0 or the error number. These locks belong to the open
// description, not the process: closing another descriptor of the file does not drop them, and
// requests through the same description do not conflict with each other.
int os_lock(int fd, short type, uint64_t off, uint64_t len) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    fl.l_len = static_cast<off_t>(len);
    // The system requires zero here for locks of this kind.
    fl.l_pid = 0;
    while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace

// Looks the file up by inode before opening it, so a file already in use costs no further
// descriptor and keeps the lock counts in one place. The mutex is held throughout, so two threads
// cannot both adopt the same file.
Result<std::shared_ptr<SharedFile>> SharedFile::open(const fs::path& p) {
    auto& reg = SharedFileRegistry::get();
    std::lock_guard g(reg.mu);
    reg.check_fork();
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return base::make_error(err::file_not_found, "file does not exist: " + p.string());
        return io_error("cannot open", p, errno);
    }
    if (!S_ISREG(st.st_mode)) return base::make_error(err::invalid_path, "not a file: " + p.string());
    if (auto sp = lookup(reg, st.st_dev, st.st_ino)) return sp;

    bool writable = true;
    int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
    // A file that may not be written is opened for reading instead, and later writes, exclusive
    // use and new locks are refused through writable_.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        writable = false;
        fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        if (errno == ENOENT) return base::make_error(err::file_not_found, "file does not exist: " + p.string());
        if (errno == EACCES || errno == EPERM) return base::make_error(err::access_denied, "access denied: " + p.string());
        return io_error("cannot open", p, errno);
    }
    if (fstat(fd, &st) != 0) {
        // Saved because close may overwrite errno.
        int e = errno;
        ::close(fd);
        return io_error("cannot open", p, e);
    }
    if (auto sp = lookup(reg, st.st_dev, st.st_ino)) {  // replaced between stat and open
        ::close(fd);
        return sp;
    }
    return reg.adopt(fd, writable, st, p);
}

Result<std::shared_ptr<SharedFile>> SharedFile::create(const fs::path& p) {
    auto& reg = SharedFileRegistry::get();
    std::lock_guard g(reg.mu);
    reg.check_fork();
    // O_EXCL makes the test for an existing file and the creation one step, so of two processes
    // creating the same name only one succeeds.
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return base::make_error(err::file_exists, "file already exists: " + p.string());
        if (errno == ENOENT || errno == ENOTDIR) return base::make_error(err::invalid_path, "invalid path: " + p.string());
        if (errno == EACCES || errno == EPERM) return base::make_error(err::access_denied, "access denied: " + p.string());
        return io_error("cannot create", p, errno);
    }
    struct stat st{};
    fstat(fd, &st);
    return reg.adopt(fd, true, st, p);
}

// An in-memory image is not written out here: what has not been spilled ends with the object.
SharedFile::~SharedFile() {
    unmap_view();
    if (fd_ >= 0) ::close(fd_);  // releases every lock of the description
    auto& reg = SharedFileRegistry::get();
    std::lock_guard g(reg.mu);
    auto it = reg.files.find({dev_, ino_});
    // Another thread may have opened the file again after the last reference went, so the entry
    // can belong to a newer, live object. Only an expired one is erased.
    if (it != reg.files.end() && it->second.expired()) reg.files.erase(it);
}

// Applies only to an empty file that is not yet in memory; otherwise the call changes nothing.
// From then on the bytes live in image_ and other processes see an empty file until spill.
void SharedFile::keep_in_memory(uint64_t limit) {
    struct stat st{};
    if (limit == 0 || in_memory_ || fstat(fd_, &st) != 0 || st.st_size != 0) return;
    in_memory_ = true;
    memory_limit_ = limit;
    image_.clear();
}

// Writes the whole image to the file and leaves memory mode for good unless keep_in_memory is
// called anew. On failure the image and the mode stay, so no bytes are lost and the call can be
// repeated.
Status SharedFile::spill() const {
    if (!in_memory_) return {};
    size_t done = 0;
    while (done < image_.size()) {
        ssize_t r = ::pwrite(fd_, image_.data() + done, image_.size() - done, static_cast<off_t>(done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return io_error("cannot write", path_, errno);
        }
        done += static_cast<size_t>(r);
    }
    in_memory_ = false;
    // Swapping with an empty string frees the memory, which clear() need not do.
    std::string().swap(image_);
    return {};
}

// Reads until n bytes are in or the file ends. A caller that passes got accepts a short read and
// learns its length; without got a short read is an error.
Status SharedFile::read_at(void* buf, size_t n, uint64_t off, size_t* got) const {
    size_t done = 0;
    auto* b = static_cast<char*>(buf);
    if (in_memory_) {
        if (off < image_.size()) {
            done = std::min<uint64_t>(n, image_.size() - off);
            std::memcpy(b, image_.data() + off, done);
        }
    }
    while (!in_memory_ && done < n) {
        ssize_t r = ::pread(fd_, b + done, n - done, static_cast<off_t>(off + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return io_error("cannot read", path_, errno);
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    if (got) {
        *got = done;
    } else if (done < n) {
        return base::make_error(err::table_corrupt, "unexpected end of file in " + path_.string());
    }
    return {};
}

// --- reads through a shared view

namespace {

// Bytes of the file mapped at a time: scans move the view along, seldom.
constexpr uint64_t kViewBytes = 4u << 20;
// A view that has served fewer reads than this is not moved again (the read goes to the file)
// until this many reads went past it: under random access the view moves seldom.
constexpr uint64_t kViewMinReads = 8;
// With a view that has served 3 reads, the next 4095 reads outside it go to the file and the one
// after moves the view. Once a view has served 8 reads, the first read outside moves it.
constexpr uint64_t kViewPassedReads = 4096;

// A page of the view past the end of a file that another process shortened raises SIGBUS: the
// copy that met it is abandoned and the read goes to the file.
thread_local sigjmp_buf* t_copy_guard = nullptr;
// The handler that was in place before ours; faults outside a guarded copy are passed on to it.
struct sigaction g_prev_sigbus{};

void on_sigbus(int sig, siginfo_t* info, void* uc) {
    // The fault is raised in the thread that touched the page, so its own thread_local guard tells
    // whether a copy was under way. The guard is cleared before the jump so that a later fault
    // cannot jump to a frame that is gone.
    if (sigjmp_buf* g = t_copy_guard) {
        t_copy_guard = nullptr;
        siglongjmp(*g, 1);
    }
    if (g_prev_sigbus.sa_flags & SA_SIGINFO) {
        if (g_prev_sigbus.sa_sigaction) return g_prev_sigbus.sa_sigaction(sig, info, uc);
    } else if (g_prev_sigbus.sa_handler != SIG_DFL && g_prev_sigbus.sa_handler != SIG_IGN) {
        return g_prev_sigbus.sa_handler(sig);
    }
    // Nobody else handles it: the default action is restored and the signal raised again, which
    // ends the process as it would without this handler.
    signal(sig, SIG_DFL);
    raise(sig);
}

bool install_sigbus_guard() {
    // The static makes the installation happen once per process, also with several threads; a
    // second one would save our own handler as the previous one and make it call itself.
    static const bool ok = [] {
        struct sigaction sa{};
        sa.sa_sigaction = on_sigbus;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;  // a jump out of the handler leaves SIGBUS unblocked
        sigemptyset(&sa.sa_mask);
        return sigaction(SIGBUS, &sa, &g_prev_sigbus) == 0;
    }();
    return ok;
}

}  // namespace

// File systems whose page cache is the file for every process.
bool coherent_maps(int fd) {
    // Without the handler a shortened file would end the process, so no view is used at all.
    if (!install_sigbus_guard()) return false;
    struct statfs fs{};
    if (fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53UL:      // ext2, ext3, ext4
        case 0x58465342UL:  // xfs
        case 0x9123683EUL:  // btrfs
        case 0x01021994UL:  // tmpfs
        case 0xF2F52010UL:  // f2fs
        case 0x794C7630UL:  // overlayfs
            return true;
        default:
            // Any other file system is read with pread. One belongs in the list only if writes by
            // other processes show in a mapping at once.
            return false;
    }
}

// Returns false when the file turned out shorter than the view; dst may then be partly filled and
// must be read again.
bool copy_from_map(void* dst, const void* src, size_t n) {
    sigjmp_buf env;
    // The 0 leaves the signal mask unsaved, which spares a system call per copy and works because
    // the handler does not block SIGBUS. After a fault, control comes back here with 1.
    if (sigsetjmp(env, 0) != 0) return false;
    t_copy_guard = &env;
    std::memcpy(dst, src, n);
    t_copy_guard = nullptr;
    // Later reads of the file's bytes are not moved ahead of this one.
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

void SharedFile::unmap_view() const {
    if (view_) ::munmap(view_, view_len_);
    view_ = nullptr;
    view_off_ = view_len_ = 0;
}

// Moves the view so that it holds [off, off + n). A mapping must start on a page boundary: with
// pages of 4096, off 10000 starts it at 8192. It spans at least kViewBytes, more for a longer
// read, and may reach past the end of the file, where only touching it would fault. If mapping
// fails, no view is left.
bool SharedFile::map_view(uint64_t off, size_t n) const {
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t from = off / page * page;
    const uint64_t len = std::max<uint64_t>(kViewBytes, (off + n - from + page - 1) / page * page);
    unmap_view();
    void* p = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(from));
    if (p == MAP_FAILED) return false;
    view_ = static_cast<unsigned char*>(p);
    view_off_ = from;
    view_len_ = len;
    view_reads_ = view_passed_ = 0;
    return true;
}

// A false result is no error: it tells the caller to take the bytes with read_at.
bool SharedFile::read_mapped(void* buf, size_t n, uint64_t off) const {
    if (in_memory_ || view_usable_ == 0) return false;
    // A negative value means the file system has not been asked yet; the answer is then kept.
    if (view_usable_ < 0) view_usable_ = coherent_maps(fd_) ? 1 : 0;
    if (!view_usable_) return false;
    // The size is asked for again only when a read goes past the last known one, so growth is
    // noticed without a system call per read.
    if (off + n > known_size_) {
        struct stat st{};
        if (fstat(fd_, &st) != 0) return false;
        known_size_ = static_cast<uint64_t>(st.st_size);
        if (off + n > known_size_) return false;
    }
    if (!view_ || off < view_off_ || off + n > view_off_ + view_len_) {
        // Counts the reads that pass by a little-used view and sends them to the file until there
        // are enough to justify moving it.
        if (view_ && view_reads_ < kViewMinReads && ++view_passed_ < kViewPassedReads) return false;
        if (!map_view(off, n)) {
            // A failed mapping turns views off for this object.
            view_usable_ = 0;
            return false;
        }
    }
    if (!copy_from_map(buf, view_ + (off - view_off_), n)) {
        // The file was shortened, so the remembered size is dropped and the next call asks for it
        // again.
        known_size_ = 0;
        return false;
    }
    ++view_reads_;
    return true;
}

namespace {
WriteHook g_write_hook = nullptr;
}  // namespace

void set_write_hook(WriteHook hook) { g_write_hook = hook; }
// write_at calls this ahead of each permitted write, to the image as well as to the file. Without
// a hook it does nothing.
void before_write(const std::filesystem::path& file, uint64_t off, size_t n) {
    if (g_write_hook) g_write_hook(file, off, n);
}

Status SharedFile::write_at(const void* buf, size_t n, uint64_t off) const {
    if (!writable_) return base::make_error(err::read_only, "cannot update the file, it is read-only: " + path_.string());
    before_write(path_, off, n);
    if (in_memory_) {
        // Judged by where the write ends. One that would pass the limit spills the image first and
        // then goes on to the file below.
        if (off + n <= memory_limit_) {
            const auto* b = static_cast<const char*>(buf);
            if (image_.size() < off + n) {
                // Capacity doubles, up to the limit, so a run of small appends does not copy the
                // image each time.
                if (image_.capacity() < off + n) image_.reserve(std::min<uint64_t>(std::max<uint64_t>(off + n, 2 * image_.capacity()), memory_limit_));
                if (image_.size() < off) image_.resize(off, '\0');  // a hole reads as zeros
                // Example: an image of 100 bytes and 30 bytes written at 90 gives over = 10; the
                // other 20 are appended and the image ends at 120.
                const size_t over = image_.size() - off;          // bytes overwritten, the rest appended
                std::memcpy(image_.data() + off, b, over);
                image_.append(b + over, n - over);
                return {};
            }
            std::memcpy(image_.data() + off, b, n);
            return {};
        }
        if (auto s = spill(); !s) return s;
    }
    size_t done = 0;
    auto* b = static_cast<const char*>(buf);
    while (done < n) {
        ssize_t r = ::pwrite(fd_, b + done, n - done, static_cast<off_t>(off + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return io_error("cannot write", path_, errno);
        }
        done += static_cast<size_t>(r);
    }
    return {};
}

Result<uint64_t> SharedFile::size() const {
    if (in_memory_) return static_cast<uint64_t>(image_.size());
    struct stat st{};
    if (fstat(fd_, &st) != 0) return io_error("cannot read", path_, errno);
    return static_cast<uint64_t>(st.st_size);
}

// Shortens or extends; added bytes read as zeros in both modes. A length beyond the memory limit
// spills first.
Status SharedFile::truncate(uint64_t n) const {
    if (!writable_) return base::make_error(err::read_only, "cannot update the file, it is read-only: " + path_.string());
    if (in_memory_) {
        if (n <= memory_limit_) {
            image_.resize(n, '\0');
            return {};
        }
        if (auto s = spill(); !s) return s;
    }
    // Makes read_mapped ask for the size again instead of relying on one from before the cut.
    known_size_ = 0;
    if (::ftruncate(fd_, static_cast<off_t>(n)) != 0) return io_error("cannot write", path_, errno);
    return {};
}

Status SharedFile::sync() const {
    // An image has nothing on disk to sync, so in memory mode this succeeds without writing
    // anything.
    if (writable_ && !in_memory_ && ::fdatasync(fd_) != 0) return io_error("cannot write", path_, errno);
    return {};
}

// Use is marked by a lock on one byte at kUseLockOffset: a read lock for shared use, a write lock
// for exclusive use. Other processes are kept out by that lock, users within this process by
// users_ and exclusive_user_, since they share the description.
Status SharedFile::join(const void* owner, bool exclusive) {
    auto denied = [&] {
        return base::make_error(err::access_denied, "file access denied, the file is in use exclusively elsewhere: " + path_.string());
    };
    if (exclusive_user_) return denied();
    if (exclusive && !users_.empty()) return denied();
    // Only the first user takes the system lock; later shared users rely on it.
    if (users_.empty()) {
        // A write lock needs a descriptor open for writing.
        if (exclusive && !writable_)
            return base::make_error(err::access_denied, "file access denied, the file is write-protected: " + path_.string());
        int e = os_lock(fd_, exclusive ? F_WRLCK : F_RDLCK, kUseLockOffset, 1);
        if (e == EAGAIN || e == EACCES) return denied();
        if (e != 0) return io_error("cannot lock", path_, e);
    }
    users_.push_back(owner);
    if (exclusive) exclusive_user_ = owner;
    return {};
}

// Drops the owner's record locks even if it never joined. An owner that joined twice has to leave
// twice; the use lock goes with the last user.
void SharedFile::leave(const void* owner) {
    unlock_all(owner);
    auto it = std::find(users_.begin(), users_.end(), owner);
    if (it == users_.end()) return;
    users_.erase(it);
    if (exclusive_user_ == owner) exclusive_user_ = nullptr;
    if (users_.empty()) os_lock(fd_, F_UNLCK, kUseLockOffset, 1);
}

namespace {
uintptr_t key_of(const void* owner) { return reinterpret_cast<uintptr_t>(owner); }
}  // namespace

// Whether this process already has the whole range locked, for any owner. Two ranges that cover it
// only together do not count; the system is then asked and grants it again.
bool SharedFile::covered(uint64_t off, uint64_t len) const {
    if (len == 1 && held_bytes_.count(off)) return true;
    for (const auto& h : held_ranges_)
        if (h.off <= off && off + len <= h.off + h.len) return true;
    return false;
}

// Takes a write lock for the process unless it has one there, then records a hold for the owner.
// Owners in one process do not exclude each other here: a second one on the same byte gets its
// hold at once.
Status SharedFile::lock(const void* owner, uint64_t off, uint64_t len, int wait_ms) {
    if (!covered(off, len)) {
        if (!writable_) return base::make_error(err::read_only, "cannot lock, the file is read-only: " + path_.string());
        auto start = std::chrono::steady_clock::now();
        auto pause = std::chrono::microseconds(20);
        for (;;) {
            int e = os_lock(fd_, F_WRLCK, off, len);
            if (e == 0) break;
            if (e != EAGAIN && e != EACCES) return io_error("cannot lock", path_, e);
            // Checked after an attempt, so a wait_ms of 0 still tries once.
            if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(wait_ms))
                return base::make_error(err::record_locked, "record is in use by another user: " + path_.string());
            std::this_thread::sleep_for(pause);
            // The pause grows from 20 microseconds by doubling and stays at 2000, so short waits
            // end quickly and long ones cost little.
            pause = std::min(pause * 2, std::chrono::microseconds(2000));
        }
    }
    if (len == 1) {
        ++owned_bytes_[{key_of(owner), off}];
        ++held_bytes_[off];
    } else {
        held_ranges_.push_back({off, len, owner});
    }
    return {};
}

// A system unlock frees bytes however often they were locked, so it may only touch what nobody
// holds now. The caller must have removed its own hold first. For off 100 and len 10 with byte 104
// still held, this unlocks 100 to 103 and 105 to 109.
void SharedFile::release_uncovered(uint64_t off, uint64_t len) {
    // Unlock the parts of [off, off+len) that no remaining hold covers.
    std::vector<std::pair<uint64_t, uint64_t>> keep;
    for (auto it = held_bytes_.lower_bound(off); it != held_bytes_.end() && it->first < off + len; ++it)
        keep.emplace_back(it->first, it->first + 1);
    for (const auto& h : held_ranges_) {
        uint64_t a = std::max(off, h.off), b = std::min(off + len, h.off + h.len);
        if (a < b) keep.emplace_back(a, b);
    }
    // The sweep below goes through the holds once from left to right and needs them in order;
    // overlapping ones are merged by the max on cur.
    std::sort(keep.begin(), keep.end());
    uint64_t cur = off;
    for (auto [a, b] : keep) {
        if (a > cur) os_lock(fd_, F_UNLCK, cur, a - cur);
        cur = std::max(cur, b);
    }
    if (cur < off + len) os_lock(fd_, F_UNLCK, cur, off + len - cur);
}

// Lowers the count over all owners; the byte counts as held until it reaches zero.
void SharedFile::drop_byte(uint64_t off, uint32_t count) {
    auto it = held_bytes_.find(off);
    if (it == held_bytes_.end()) return;
    if (it->second <= count)
        held_bytes_.erase(it);
    else
        it->second -= count;
}

// Undoes one lock call. A range must be named with the same offset and length it was locked with;
// a hold the owner does not have is ignored.
void SharedFile::unlock(const void* owner, uint64_t off, uint64_t len) {
    if (len == 1) {
        auto it = owned_bytes_.find({key_of(owner), off});
        if (it == owned_bytes_.end()) return;
        if (--it->second == 0) owned_bytes_.erase(it);
        drop_byte(off, 1);
        release_uncovered(off, len);
        return;
    }
    for (auto it = held_ranges_.begin(); it != held_ranges_.end(); ++it) {
        if (it->owner == owner && it->off == off && it->len == len) {
            held_ranges_.erase(it);
            release_uncovered(off, len);
            return;
        }
    }
}

void SharedFile::unlock_all(const void* owner) {
    std::vector<Held> mine;
    const uintptr_t k = key_of(owner);
    // Keys sort by owner first, so one owner's bytes lie together, starting at offset 0.
    auto first = owned_bytes_.lower_bound({k, 0});
    auto last = first;
    for (; last != owned_bytes_.end() && last->first.first == k; ++last) {
        drop_byte(last->first.second, last->second);
        mine.push_back({last->first.second, 1, owner});
    }
    owned_bytes_.erase(first, last);
    for (auto it = held_ranges_.begin(); it != held_ranges_.end();) {
        if (it->owner == owner) {
            mine.push_back(*it);
            it = held_ranges_.erase(it);
        } else {
            ++it;
        }
    }
    // Only after all the owner's holds are off the books, or those still listed would keep their
    // bytes locked.
    for (const auto& h : mine) release_uncovered(h.off, h.len);
}

// Asks about this owner alone, whereas covered() accepts a hold of anyone in the process.
bool SharedFile::holds(const void* owner, uint64_t off) const {
    if (owned_bytes_.count({key_of(owner), off})) return true;
    for (const auto& h : held_ranges_)
        if (h.owner == owner && h.off <= off && off < h.off + h.len) return true;
    return false;
}

}  // namespace tables
