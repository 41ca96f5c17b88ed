#pragma once
// The outside HTTP services of the application object: the exchange rate of a day (`get_curs`)
// and the new-version check (the tick of `timer1`). Their hosts are settings of the
// installation; with a host left empty the service is off.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/result.h"
#include "platform/net/http.h"

namespace core {

struct online_settings {
    std::string curs_host;       // base address of the rate service, "http://host[:port]"
    std::string versiune_host;   // base address of the version page
    std::filesystem::path ca_file;  // HTTPS: the certificates to trust (empty: the system's)
    std::chrono::milliseconds timeout{15000};
};

// The rate path of a day: "/" year "/" month "/" day "/" currency "." bank, month and day
// without leading zero, codes trimmed and in lower case; nullopt when a code holds anything but
// letters and digits (or is empty).
std::optional<std::string> curs_path(base::Date day, std::string_view currency, std::string_view bank);

// The number at the start of an answer, with 4 decimals; 0 when it does not start with a
// positive number.
double curs_from_answer(std::string_view text);

// Downloads the rate (0 on any failure: no host, bad codes, no answer, an error status, an
// answer that is not a positive number). Waits at most the settings' timeout.
double get_curs(const online_settings& s, base::Date day, std::string_view currency, std::string_view bank);

// ---------------------------------------------------------------- the new-version check

struct version_page {
    std::string major;  // trimmed
    std::string minor;  // trimmed (may be empty)
};

// The version field of a page ("|name|major minor|date"); nullopt when the page has no
// version field or its major part is empty.
std::optional<version_page> parse_version_page(std::string_view text);

enum class version_status { failed, up_to_date, new_version };

struct version_outcome {
    version_status status = version_status::failed;
    std::string notice;  // "A aparut versiunea <major>.<minor> a Zelbor" for a new version
};

// Judges one download against the application's data version `vers` (family letter and major
// version, "Q8") and `vers_minor`.
version_outcome judge_version(const base::Result<platform::net::Response>& answer, std::string_view vers,
                              int vers_minor);

// The address of the version page, empty without a host.
std::string version_url(const online_settings& s);

// The tick of `timer1` without blocking its caller: the download runs on a worker thread, and
// its end is handed back through `post` (the caller's thread: a Qt queued call; tests run the
// job themselves), where the notice goes to the ui seam (`print_line`, a line on the main
// window's surface, not a dialog) and `done` gets the outcome. A tick while the previous download still runs does
// nothing; a failed download is silent.
class version_check {
public:
    using job = std::function<void()>;
    using poster = std::function<void(job)>;

    version_check(online_settings s, std::string vers, int vers_minor);
    ~version_check();  // a download still running is cancelled

    // false when nothing was started (no host, or a download still runs).
    bool tick(poster post, std::function<void(const version_outcome&)> done = {});
    bool running() const;

private:
    struct state;
    std::shared_ptr<state> st_;
};

}  // namespace core
