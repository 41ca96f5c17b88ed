/*
 * Gives the business procedures a common place for error display, the check report and the
 * progress meter. A procedure passes a status to check, which hands a failure to Error and returns
 * false so the caller can decide how to go on. Findings travel through err_text: mode 1 resets
 * file and count, mode 2 adds, and mode 3 relies on the count kept by the same object.
 */
#include "calcule/proc.h"

#include "core/helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cmath>
#include <string>

#include "core/app.h"
#include "core/constants.h"
#include "core/fold.h"
#include "core/tempdir.h"
#include "platform/ui.h"

namespace calcule {

using platform::Buttons;
using platform::Icon;

proc::proc(host_form* form) : form_(form) {}

void proc::Init() {
    auto& app = core::goapp();
    if (app.w_ro) repara_auto = false;
    nrz_tvan = app.nrztvan;
    for (auto& c : cont_alte_) c.clear();
}

std::string& proc::cont_alte(int n) {
    // Elements count from 1, so n = 5 reaches index 4. Where assertions are compiled out, at()
    // still throws for a number outside the range.
    assert(n >= 1 && n <= 5);
    return cont_alte_.at(static_cast<size_t>(n - 1));
}

const std::string& proc::cont_alte(int n) const {
    assert(n >= 1 && n <= 5);
    return cont_alte_.at(static_cast<size_t>(n - 1));
}

void proc::Error(const base::Error& e, std::string_view) {
    // Stored before the early return below, so the number is kept even when a run-wide error
    // command is installed and no box appears.
    ult_err = e.code;
    if (core::installed_error_command()) return;
    const std::string title = "eroare in proc";
    if (core::goapp().efxp) {
        if (platform::ui().ask(e.message + " step ?", title)) core::enter_debugger();
    } else {
        platform::ui().message(e.message, Icon::Warning, Buttons::Ok, title);
    }
}

bool proc::check(const base::Status& s, std::string_view method) {
    if (s) return true;
    Error(s.error(), method);
    return false;
}

void proc::err(const std::string& xtext) {
    platform::ui().message(xtext, Icon::Warning, Buttons::Ok, std::string(core::atentie));
}

base::Result<std::filesystem::path> proc::report_path() {
    auto dir = core::user_temp_dir();
    if (!dir) return dir.error();
    return *dir / "erori.txt";
}

namespace {
// Appends to the report without following a link planted in its place.
void append_report(const std::filesystem::path& p, std::string_view text) {
    int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    // Only a regular file receives text; a pipe or device under that name is just closed again.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const char* b = text.data();
        size_t left = text.size();
        while (left > 0) {
            // write may accept fewer bytes than asked, so the loop moves on by n and retries after
            // a signal.
            ssize_t n = ::write(fd, b, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            b += n;
            left -= static_cast<size_t>(n);
        }
    }
    ::close(fd);
}
}  // namespace

void proc::err_text(int cefac, std::string_view textu) {
    auto path = report_path();
    switch (cefac) {
        case 1:
            if (path) ::unlink(path->c_str());
            nr_err = 0;
            break;
        case 2:
            if (path) append_report(*path, textu);
            // Counts the finding even when there is no path or the append wrote nothing.
            nr_err += 1;
            break;
        case 3: {
            if (!path || nr_err <= 0) break;
            struct stat st {};
            if (::lstat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode)) platform::ui().show_text_file(*path);
            break;
        }
        default: break;
    }
}

std::string proc::diacritice(std::string_view p_sir_in, bool p_sql) const {
    return core::fold_bytes(p_sir_in, core::FoldVariant::proc, p_sql);
}

void proc::contor_bar(double step, double max, std::string_view text) {
    core::contor_bar(old_contor, step, max, text);
}

}  // namespace calcule
