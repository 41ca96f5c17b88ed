/*
 * Asks two web services for a short text and interprets the answer. `get_curs` blocks its caller
 * and reduces each kind of failure to 0, whereas `version_check` downloads in the background and
 * posts the result back as a job. Building the address and judging the text are separate functions
 * that need no network, and both judgements read numbers through `leading_number`. The state of a
 * check is shared with its worker through a weak pointer, and its mutex guards `running` and
 * `pending`.
 */
#include "core/online.h"

#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "base/round.h"
#include "base/text.h"
#include "platform/ui.h"

namespace core {

namespace net = platform::net;

namespace {

// ASCII only, whatever the locale, so a code cannot bring a slash or a point of its own into the
// rate path.
bool letters_digits(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// The number at the start of a text as the host's VAL reads it: blanks, a sign, digits, a point
// and digits; 0 when there is none.
double leading_number(std::string_view s, bool& found) {
    // Reading stops at the first character that does not fit: " -12.5x" gives -12.5. `found` needs
    // at least one digit, so "-" or "." alone leaves it false.
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    double v = 0;
    found = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + (s[i++] - '0');
        found = true;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        double scale = 0.1;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            v += (s[i++] - '0') * scale;
            scale /= 10;
            found = true;
        }
    }
    return negative ? -v : v;
}

// The paths added later begin with "/", so a host typed with a final slash would otherwise give
// two.
std::string without_final_slash(std::string host) {
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

net::Options options_of(const online_settings& s) {
    net::Options o;
    o.timeout = s.timeout;
    // With the default 15 seconds connecting gets 10; a timeout of 5 seconds limits both to 5.
    o.connect_timeout = std::min(s.timeout, std::chrono::milliseconds(10000));
    o.ca_file = s.ca_file;
    o.max_body = 64 * 1024;  // both answers are a line of text
    return o;
}

}  // namespace

std::optional<std::string> curs_path(base::Date day, std::string_view currency, std::string_view bank) {
    std::string cur = base::ascii_lower(base::trim(currency));
    std::string bnk = base::ascii_lower(base::trim(bank));
    if (day.empty() || !letters_digits(cur) || !letters_digits(bnk)) return std::nullopt;
    base::Ymd d = base::ymd(day);
    // 5 March 2024 with "EUR" and "ABC" gives "/2024/3/5/eur.abc".
    return fmt::format("/{}/{}/{}/{}.{}", d.year, d.month, d.day, cur, bnk);
}

double curs_from_answer(std::string_view text) {
    bool found = false;
    double v = leading_number(text, found);
    if (!found || !std::isfinite(v) || v <= 0) return 0;
    double r = base::round_to(v, 4);
    // Tested again after rounding, since a tiny positive value such as 0.00001 becomes 0 and then
    // counts as no rate.
    return r > 0 ? r : 0;
}

double get_curs(const online_settings& s, base::Date day, std::string_view currency, std::string_view bank) {
    std::string host = without_final_slash(s.curs_host);
    auto path = curs_path(day, currency, bank);
    if (host.empty() || !path) return 0;
    net::Request rq;
    rq.url = host + *path;
    auto answer = net::fetch(rq, options_of(s));
    // The first test catches a download that failed, the second an answer with an error status.
    if (!answer || !answer->success()) return 0;
    return curs_from_answer(answer->body);
}

std::optional<version_page> parse_version_page(std::string_view text) {
    size_t first = text.find('|');
    if (first == std::string_view::npos) return std::nullopt;
    size_t second = text.find('|', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    size_t third = text.find('|', second + 1);
    // The third bar may be missing; the field then runs to the end of the text. "|x|8 12|y" gives
    // major "8" and minor "12".
    std::string_view field = text.substr(second + 1, third == std::string_view::npos ? std::string_view::npos
                                                                                      : third - second - 1);
    field = base::trim(field);
    size_t blank = field.find(' ');
    version_page p;
    p.major = std::string(base::trim(field.substr(0, blank)));
    if (blank != std::string_view::npos) p.minor = std::string(base::trim(field.substr(blank + 1)));
    if (p.major.empty()) return std::nullopt;
    return p;
}

version_outcome judge_version(const base::Result<net::Response>& answer, std::string_view vers, int vers_minor) {
    version_outcome out;
    if (!answer || !answer->success()) return out;
    auto page = parse_version_page(answer->body);
    if (!page) return out;
    bool found = false;
    // `found` is not looked at, so a page without a minor part counts as minor 0.
    double minor = leading_number(page->minor, found);
    std::string family = vers.empty() ? std::string() : std::string(vers.substr(0, 1));
    // The page carries no family letter, so the application's own is put in front. With `vers`
    // "Q8" and minor 3, the page "8 3" is up to date and "8 4" is new.
    if (std::string(vers) == family + page->major && minor == vers_minor) {
        out.status = version_status::up_to_date;
    } else {
        out.status = version_status::new_version;
        std::string shown = page->minor.empty() ? page->major : page->major + "." + page->minor;
        out.notice = "A aparut versiunea " + shown + " a Zelbor";
    }
    return out;
}

std::string version_url(const online_settings& s) {
    std::string host = without_final_slash(s.versiune_host);
    return host.empty() ? std::string() : host + "/vers/verss.php?ver=zelbor";
}

// Member order matters: `session` is built from `settings`, which must therefore be declared, and
// so initialised, before it.
struct version_check::state {
    std::mutex mutex;
    online_settings settings;
    std::string vers;
    int vers_minor = 0;
    net::Session session;
    net::Pending pending;
    bool running = false;

    state(online_settings s, std::string v, int m)
        : settings(std::move(s)), vers(std::move(v)), vers_minor(m), session(options_of(settings)) {}
};

version_check::version_check(online_settings s, std::string vers, int vers_minor)
    : st_(std::make_shared<state>(std::move(s), std::move(vers), vers_minor)) {}

version_check::~version_check() {
    if (!st_) return;
    // Declared outside the locked block so that it is destroyed after the mutex is released. The
    // worker's callback takes the same mutex, and waiting for it with the lock held would
    // deadlock.
    net::Pending p;
    {
        std::lock_guard lock(st_->mutex);
        p = std::move(st_->pending);
    }
    // p's destructor cancels the download and waits for its thread
}

bool version_check::running() const {
    std::lock_guard lock(st_->mutex);
    return st_->running;
}

bool version_check::tick(poster post, std::function<void(const version_outcome&)> done) {
    std::string url = version_url(st_->settings);
    if (url.empty()) return false;
    std::lock_guard lock(st_->mutex);
    if (st_->running) return false;
    st_->running = true;
    net::Request rq;
    rq.url = url;
    // A strong pointer here would keep the state alive after its `version_check` is gone. The
    // version values are copied for the same reason: the callback can judge the answer without the
    // state.
    std::weak_ptr<state> weak = st_;
    std::string vers = st_->vers;
    int minor = st_->vers_minor;
    net::Pending previous = std::move(st_->pending);  // ended already: its thread is joined here
    st_->pending = st_->session.start(rq, [weak, post, done, vers, minor](const base::Result<net::Response>& r) {
        version_outcome outcome = judge_version(r, vers, minor);
        if (auto s = weak.lock()) {
            std::lock_guard lock(s->mutex);
            // Cleared for failed and cancelled downloads too, otherwise later ticks would keep
            // being refused.
            s->running = false;
        } else {
            return;  // the check is gone
        }
        if (r.code() == net::err_cancelled) return;
        // The job may wait in the caller's queue until after the check is destroyed, so it tests
        // the weak pointer again when it runs. `done` hears of failures as well; only a new
        // version prints a line.
        job j = [weak, done, outcome] {
            if (weak.expired()) return;
            if (outcome.status == version_status::new_version) platform::ui().print_line(outcome.notice);
            if (done) done(outcome);
        };
        // Without a `post` the outcome is dropped, since the worker must not run the job itself.
        if (post) post(std::move(j));
    });
    return true;
}

}  // namespace core
