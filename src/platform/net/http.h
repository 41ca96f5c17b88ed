#pragma once
// HTTP client on libcurl: GET and POST (form-encoded or raw bodies), answers read into memory,
// a session that keeps cookies across its requests, timeouts, HTTPS with certificate
// verification (optionally against a CA file of the installation). A request can run on a
// worker thread (`Session::start`) so that a window never waits for a server.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace platform::net {

// Error numbers of failed requests (libcurl's own numbers for the same failures).
inline constexpr int err_bad_url = 3;
inline constexpr int err_resolve = 6;
inline constexpr int err_connect = 7;
inline constexpr int err_timeout = 28;
inline constexpr int err_cancelled = 42;
inline constexpr int err_send = 55;
inline constexpr int err_receive = 56;
inline constexpr int err_certificate = 60;
inline constexpr int err_too_large = 63;
inline constexpr int err_protocol = 1;

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Options {
    std::chrono::milliseconds timeout{30000};          // the whole request
    std::chrono::milliseconds connect_timeout{10000};
    bool verify_peer = true;                           // HTTPS: check the certificate and host
    std::filesystem::path ca_file;                     // empty: the system's certificates
    std::size_t max_body = 16 * 1024 * 1024;           // a longer answer fails with err_too_large
    int max_redirects = 5;                             // 0: redirects are not followed
    std::string user_agent = "vdz";
};

struct Request {
    std::string method = "GET";                        // GET, POST, or another verb
    std::string url;                                   // http:// or https:// only
    std::string body;
    std::string content_type;                          // sent when not empty
    Fields headers;                                    // extra request headers
};

struct Response {
    long status = 0;                                   // the HTTP status code
    std::string body;
    std::string content_type;
    Fields headers;                                    // names in lower case, in received order
    std::string effective_url;                         // after redirects

    bool success() const { return status >= 200 && status < 300; }
    // The first header of that name (compared without regard to case); empty when absent.
    std::string header(std::string_view name) const;
};

// "a=1&b=x%20y": names and values percent-encoded (RFC 3986 unreserved characters kept).
std::string form_encode(const Fields& fields);
std::string url_escape(std::string_view text);

class Pending;

// A connection handle with its cookies. Requests of one session run one at a time (a request
// started while another runs waits for it). Copies share the same handle.
class Session {
public:
    explicit Session(Options options = {});
    ~Session();

    const Options& options() const;
    void set_options(const Options& options);

    base::Result<Response> get(const std::string& url);
    base::Result<Response> post_form(const std::string& url, const Fields& fields);
    base::Result<Response> perform(const Request& request);

    // Runs the request on a worker thread. `done` (optional) is called on that thread with the
    // outcome when the request ends (also when cancelled); the caller hands it to its own
    // thread (a Qt queued call). The Pending object waits for, or cancels, the request.
    Pending start(Request request, std::function<void(const base::Result<Response>&)> done = {});

    // Cookies currently held, in libcurl's cookie-file line format.
    std::vector<std::string> cookies() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// One request running on its worker thread. Destroying it cancels the request and waits for
// the thread; `detach()` lets it run to its end alone (its callback still runs).
class Pending {
public:
    Pending() = default;
    Pending(Pending&&) noexcept;
    Pending& operator=(Pending&&) noexcept;
    ~Pending();

    bool valid() const { return state_ != nullptr; }
    bool done() const;
    // Waits up to `limit`; true when the request has ended.
    bool wait_for(std::chrono::milliseconds limit) const;
    // Waits for the end and hands over the outcome (once).
    base::Result<Response> take();
    void cancel();
    void detach();

    struct State;

private:
    friend class Session;
    explicit Pending(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
};

// One request with a session of its own (no cookies kept).
base::Result<Response> fetch(const Request& request, const Options& options = {});

}  // namespace platform::net
