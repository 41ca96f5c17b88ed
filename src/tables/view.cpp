/*
 * Hands out temporary databases, each a locked file plus a list of views kept in memory. A
 * registry shared by the process finds a database already held for a path, so open returns it with
 * its views, while create empties it. With none held, both go through create, which locks the file
 * and then truncates it. Views are stored under trimmed, upper-case names and are not written to
 * the file here.
 */
#include "tables/view.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "base/text.h"
#include "tables/dbf/shared_file.h"

namespace tables {

namespace fs = std::filesystem;

namespace {

// The databases this process holds, by path.
struct Registry {
    std::mutex mu;
    // Weak pointers, so the registry keeps no database open: the last outside owner closes it. A
    // dead entry stays until create replaces it.
    std::map<std::string, std::weak_ptr<TempDatabase>> dbs;
    pid_t pid = 0;
    static Registry& get() {
        static Registry r;
        // A forked child holds none of its parent's databases.
        if (r.pid != getpid()) {
            // Clearing weak pointers closes no descriptor. The starting pid of 0 sends the first
            // call through here too.
            r.dbs.clear();
            r.pid = getpid();
        }
        return r;
    }
};

std::string key_of(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    // Makes spellings of one path share a key: in /tmp, "x/../v" becomes "/tmp/v". Symbolic links
    // are not resolved.
    return (ec ? p : a).lexically_normal().string();
}

}  // namespace

TempDatabase::~TempDatabase() {
    if (fd_ >= 0) ::close(fd_);  // lets go of the file's lock
}

Result<std::shared_ptr<TempDatabase>> TempDatabase::create(const fs::path& path) {
    auto& reg = Registry::get();
    std::lock_guard g(reg.mu);
    const std::string key = key_of(path);
    if (auto it = reg.dbs.find(key); it != reg.dbs.end())
        if (auto db = it->second.lock()) {
            // The same object is reused, so its other holders lose their views too. Opening the
            // file again would fail on this process's own lock, which belongs to the open file and
            // not to the process.
            db->views_.clear();
            if (::ftruncate(db->fd_, 0) != 0) return io_error("cannot write", path, errno);
            return db;
        }
    // No O_TRUNC here: the file is emptied only once the lock is held, so a refused caller does
    // not wipe a file in use.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return base::make_error(err::invalid_path, "invalid path: " + path.string());
        if (errno == EACCES || errno == EPERM) return base::make_error(err::access_denied, "access denied: " + path.string());
        return io_error("cannot create", path, errno);
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(kUseLockOffset);
    fl.l_len = 1;
    // Does not wait: a lock held elsewhere fails at once.
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        // Saved first, because close may change errno.
        int e = errno;
        ::close(fd);
        if (e == EAGAIN || e == EACCES)
            return base::make_error(err::access_denied, "the temporary database is held by another running program: " + path.string());
        return io_error("cannot lock", path, e);
    }
    if (::ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        return io_error("cannot write", path, e);
    }
    std::shared_ptr<TempDatabase> db(new TempDatabase());
    db->path_ = path;
    db->fd_ = fd;
    reg.dbs[key] = db;
    return db;
}

Result<std::shared_ptr<TempDatabase>> TempDatabase::open(const fs::path& path) {
    {
        // The block ends the guard before create is called, since create locks the same mutex and
        // would deadlock.
        auto& reg = Registry::get();
        std::lock_guard g(reg.mu);
        if (auto it = reg.dbs.find(key_of(path)); it != reg.dbs.end())
            if (auto db = it->second.lock()) return db;
    }
    return create(path);
}

Status TempDatabase::create_view(std::string_view name, ViewDef def) {
    std::string n = base::ascii_upper(base::trim(name));
    if (n.empty()) return base::make_error(err::syntax, "a view needs a name");
    if (def.fields.empty() || !def.query) return base::make_error(err::syntax, "view " + n + " has no fields or no query");
    auto d = std::make_shared<const ViewDef>(std::move(def));
    for (auto& [vn, vd] : views_)
        if (vn == n) {
            // Only the pointer is swapped, so a definition obtained earlier from find stays
            // intact, and the view keeps its place in the list.
            vd = std::move(d);
            return {};
        }
    views_.emplace_back(n, std::move(d));
    return {};
}

Status TempDatabase::delete_view(std::string_view name) {
    std::string n = base::ascii_upper(base::trim(name));
    auto it = std::find_if(views_.begin(), views_.end(), [&](const auto& v) { return v.first == n; });
    if (it == views_.end()) return base::make_error(err::file_not_found, "view " + n + " does not exist");
    views_.erase(it);
    return {};
}

bool TempDatabase::has_view(std::string_view name) const { return find(name) != nullptr; }

std::vector<std::string> TempDatabase::views() const {
    std::vector<std::string> out;
    for (const auto& [n, d] : views_) out.push_back(n);
    return out;
}

// The result shares ownership, so it outlives a later delete_view or replacement. Null means there
// is no such view.
std::shared_ptr<const ViewDef> TempDatabase::find(std::string_view name) const {
    std::string n = base::ascii_upper(base::trim(name));
    for (const auto& [vn, vd] : views_)
        if (vn == n) return vd;
    return nullptr;
}

}  // namespace tables
