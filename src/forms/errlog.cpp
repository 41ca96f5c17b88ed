/*
 * Prepares error log entries, appends them to a file and chooses the reply to an error number. The
 * parts are independent: dispatch_error neither logs nor shows anything, it returns an error_reply
 * for the caller to carry out.
 */
#include "forms/errlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/constants.h"
#include "tables/errors.h"

namespace forms {

using platform::Icon;

std::string datetime_text(base::DateTime t) {
    std::string d = base::to_dmy(base::Date{t.jdn}, true, '/');
    // The milliseconds of the day lose their fraction: 45296789 gives 45296 seconds, shown as
    // 12:34:56.
    int s = t.ms / 1000;
    char buf[16];
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return d + buf;
}

std::string err_log_entry(base::DateTime when, std::string_view unit, std::string_view message, std::string_view file,
                          int line) {
    std::string e = datetime_text(when);
    e += ' ';
    e += unit;
    e += ' ';
    e += message;
    e += "\r\n";
    e += message;
    e += "\r\n";
    if (!file.empty()) {
        e += file;
        e += ' ';
        e += std::to_string(line);
        e += "\r\n";
    }
    return e;
}

base::Status append_log(const std::filesystem::path& file, std::string_view entry) {
    // O_APPEND places the write at the file's current end, whoever wrote last. The mode 0644
    // matters just when the file is created.
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return base::make_error(tables::err::invalid_path, "cannot write " + file.string() + ": " + std::strerror(errno));
    ssize_t n;
    // Only an interrupted call that wrote nothing is repeated. A short write is reported as an
    // error and not continued, because a second write could land after another workstation's
    // entry.
    do n = ::write(fd, entry.data(), entry.size());
    while (n < 0 && errno == EINTR);
    // Kept before close, which may overwrite errno.
    int e = errno;
    ::close(fd);
    if (n != static_cast<ssize_t>(entry.size()))
        return base::make_error(tables::err::io_error, "cannot write " + file.string() + ": " + std::strerror(e));
    return {};
}

error_reply dispatch_error(int code, std::string_view message, std::string_view alias, bool command_installed,
                           bool developer_mode) {
    namespace err = tables::err;
    using A = error_reply::action;
    error_reply r;
    auto say = [&](std::string text, std::string title) {
        r.what = A::message;
        r.text = std::move(text);
        r.icon = Icon::Warning;
        r.title = std::move(title);
    };
    switch (code) {
        case err::view_changed:
        case err::access_denied:
        case 125:  // printer not ready
        case err::read_only:
            // The untouched reply means action nothing, so for these codes not even an installed
            // command runs.
            return r;
        case err::numeric_overflow: say("numar prea mare ", "FO"); return r;
        case err::update_conflict:
            say("inregistrarea a fost modificata de alt utilizator", std::string(core::atentie));
            return r;
        case err::invalid_path:
            say("Cale eronata", "FO");
            r.browse_soc = true;
            return r;
        case err::record_locked: {
            // Trims the alias's blanks: with two on each side of a seven-letter name, b is 2 and e
            // is 8, giving length 7. An all-blank alias becomes empty.
            size_t b = alias.find_first_not_of(' '), e = alias.find_last_not_of(' ');
            std::string a = b == std::string_view::npos ? std::string() : std::string(alias.substr(b, e - b + 1));
            say(a + "- acces interzis" + std::string(core::cr) + "se utilizeaza", "FO");
            return r;
        }
        default: break;
    }
    // Reached only by codes without a case of their own. An installed command takes precedence
    // over developer mode, and its reply carries no text.
    if (command_installed) {
        r.what = A::run_command;
    } else if (developer_mode) {
        r.what = A::question;
        r.text = std::string(message) + std::string(core::cr) + "step on ?";
        r.icon = Icon::Question;
        r.title = "FO";
    } else {
        say(std::string(message), "EROARE !!!");
    }
    return r;
}

}  // namespace forms
