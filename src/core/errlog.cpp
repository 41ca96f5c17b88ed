/*
 * Formats the time stamp of log lines and appends text to a log file, reporting failures as a
 * status.
 */
#include "core/errlog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "tables/errors.h"

namespace core {

std::string log_stamp(base::DateTime t) {
    base::Ymd d = base::ymd(base::Date{t.jdn});
    int secs = t.ms / 1000;
    int h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
    // Hours 0 and 12 both show as 12; 74467 seconds are 20:41:07, shown as 08:41:07 PM.
    int h12 = h % 12 == 0 ? 12 : h % 12;
    return fmt::format("{:02d}/{:02d}/{:04d} {:02d}:{:02d}:{:02d} {}", d.day, d.month, d.year, h12, m, s,
                       h < 12 ? "AM" : "PM");
}

base::Status append_text(const std::filesystem::path& file, std::string_view text) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return base::make_error(tables::err::invalid_path, "cannot write " + file.string() + ": " + std::strerror(errno));
    ssize_t n;
    do n = ::write(fd, text.data(), text.size());
    while (n < 0 && errno == EINTR);
    // Saved before `close`, which may change `errno`.
    int e = errno;
    ::close(fd);
    // A partial write is an error too: writing the rest separately could let another station's
    // text in between.
    if (n != static_cast<ssize_t>(text.size()))
        return base::make_error(tables::err::io_error, "cannot write " + file.string() + ": " + std::strerror(e));
    return {};
}

}  // namespace core
