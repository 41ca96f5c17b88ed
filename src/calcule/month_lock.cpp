/*
 * Keeps a working month to one run at a time by a write lock on the first byte of a per-month
 * file. `take_month_run` picks the folder and calls `take`, which either shares the slot this
 * process already holds or locks the file and writes the holder's details into it. A refused run
 * reads that text to tell the user who is busy. The lock lasts until the last `month_lock` sharing
 * the slot is released; the file stays on disk, and its presence alone locks nothing.
 */
#include "calcule/month_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "calcule/proc.h"
#include "core/app.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace calcule {

namespace fs = std::filesystem;

struct month_lock::slot {
    int fd = -1;
    pid_t pid = 0;  // a forked child is another holder: it does not share its parent's runs
    fs::path file;
    ~slot() {
        if (fd >= 0) ::close(fd);  // closing the description frees its lock
    }
};

namespace {

// The months this process holds, by lock file: a nested run shares its holder's slot.
std::mutex held_mutex;
// Weak pointers keep the map from prolonging a lock; an expired entry stays until `take` next
// meets its key.
std::map<fs::path, std::weak_ptr<month_lock::slot>>& held_months() {
    static std::map<fs::path, std::weak_ptr<month_lock::slot>> m;
    return m;
}

bool lock_byte(int fd, short type) {
    // Zero initialisation matters: open file description locks require `l_pid` to be 0.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    // Does not wait: a conflicting lock fails at once, and only an interrupted call is retried.
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

std::string holder_text(std::string_view run) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::string user;
    user = core::goapp().user;
    return fmt::format("{}, utilizator {}, statia {}, proces {}, din {:02}.{:02}.{:04} {:02}:{:02}:{:02}", run,
                       user.empty() ? "-" : user, host, ::getpid(), tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                       tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string read_holder(int fd) {
    std::string text;
    char buf[512];
    // Readable without the lock, which is advisory. The text may be empty if the holder has not
    // written it yet, hence the fallback.
    ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    if (n > 0) text.assign(buf, static_cast<size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text.empty() ? std::string("o alta rulare") : text;
}

}  // namespace

month_lock::month_lock(month_lock&& o) noexcept : slot_(std::move(o.slot_)) {}
month_lock& month_lock::operator=(month_lock&& o) noexcept {
    if (this != &o) {
        // The old month is freed before the new one is adopted; without the self test, assigning
        // an object to itself would drop its lock.
        release();
        slot_ = std::move(o.slot_);
    }
    return *this;
}
month_lock::~month_lock() { release(); }

void month_lock::release() {
    if (!slot_) return;
    // Held through the close, so a concurrent `take` cannot find the slot expired while its
    // descriptor still blocks the file.
    std::lock_guard g(held_mutex);
    slot_.reset();  // the last holder's release closes the file
}

fs::path month_lock::file_of(const fs::path& folder, base::Date month) {
    auto d = base::ymd(month);
    // The month is not padded: March 2024 gives "lucru324.lck", November 2024 "lucru1124.lck".
    return folder / fmt::format("lucru{}{:02}.lck", d.month, d.year % 100);
}

base::Result<month_lock> month_lock::take(const fs::path& folder, base::Date month, std::string_view run) {
    fs::path file = file_of(folder, month);
    auto d = base::ymd(month);
    std::lock_guard g(held_mutex);
    auto& held = held_months();
    if (auto it = held.find(file); it != held.end()) {
        if (auto s = it->second.lock(); s && s->pid == ::getpid()) {
            month_lock l;
            l.slot_ = std::move(s);
            return l;
        }
        held.erase(it);
    }
    // No O_TRUNC here: a refused run must leave the holder's text intact.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return base::make_error(err_month_locked, fmt::format("Nu pot bloca luna {:02}/{:04}: {} ({})", d.month,
                                                              d.year, file.string(), std::strerror(errno)));
    if (!lock_byte(fd, F_WRLCK)) {
        std::string who = read_holder(fd);
        ::close(fd);
        return base::make_error(err_month_locked,
                                fmt::format("Luna {:02}/{:04} este ocupata de rularea: {}", d.month, d.year, who));
    }
    std::string text = holder_text(run) + "\n";
    // Reached only with the lock held; truncating first leaves no tail of a longer earlier text.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        ::close(fd);
        return base::make_error(err_month_locked,
                                fmt::format("Nu pot bloca luna {:02}/{:04}: {}", d.month, d.year, file.string()));
    }
    auto s = std::make_shared<slot>();
    s->fd = fd;
    s->pid = ::getpid();
    s->file = file;
    held[file] = s;
    month_lock l;
    l.slot_ = std::move(s);
    return l;
}

base::Result<month_lock> take_month_run(proc& p, std::string_view run) {
    const auto& app = core::goapp();
    fs::path folder = app.calefis;
    // The folder of the open table "i" takes precedence over `calefis`.
    if (p.form())
        if (auto* i = p.form()->workspace().table("i")) folder = i->path().parent_path();
    auto l = month_lock::take(folder, app.data.value_or(base::Date{}), run);
    if (!l) platform::ui().message(l.error().message, platform::Icon::Stop);
    return l;
}

}  // namespace calcule
