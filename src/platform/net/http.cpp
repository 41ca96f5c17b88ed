/*
 * Sends HTTP requests through libcurl, either on the caller's thread or on a worker. Both ways end
 * in `Session::Impl::perform`, which holds the session's mutex for the whole transfer, so requests
 * of one session run one after another and share its cookies and connections. The callbacks fill a
 * `Response` through a `Transfer` on that call's stack. `start` puts the same call on a thread and
 * returns a `Pending`, which shares its state with the worker and through which the request is
 * awaited, cancelled or let go.
 */
#include "platform/net/http.h"

#include <curl/curl.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "base/text.h"

namespace platform::net {

using base::Error;
using base::Result;

namespace {

// libcurl's global set-up must come before the first handle; `call_once` makes this hold when
// sessions are created on several threads at once.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && base::iequal(s.substr(0, prefix.size()), prefix);
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// What the callbacks see of one request. It lives on the stack of `perform` and points to the
// response and the cancel flag, neither of which it owns.
struct Transfer {
    Response* response = nullptr;
    std::size_t max_body = 0;
    bool too_large = false;
    const std::atomic<bool>* cancel = nullptr;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // The limit is tested before appending: with 1000 allowed and 900 stored, a piece of 100 is
    // kept and one of 101 ends the transfer.
    if (t->response->body.size() + n > t->max_body) {
        t->too_large = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    t->response->body.append(data, n);
    return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        t->response->headers.clear();  // a new answer (after a redirect or 100 Continue)
        return n;
    }
    auto colon = line.find(':');
    // The blank line that closes the headers has no colon and is skipped here.
    if (colon == std::string_view::npos) return n;
    std::string name = base::ascii_lower(base::trim(line.substr(0, colon)));
    std::string value(base::trim(line.substr(colon + 1)));
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    t->response->headers.emplace_back(std::move(name), std::move(value));
    return n;
}

// A nonzero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which `error_number` turns
// into `err_cancelled`.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->cancel && t->cancel->load() ? 1 : 0;
}

int error_number(CURLcode rc) {
    switch (rc) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return err_bad_url;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return err_resolve;
        case CURLE_COULDNT_CONNECT: return err_connect;
        case CURLE_OPERATION_TIMEDOUT: return err_timeout;
        case CURLE_ABORTED_BY_CALLBACK: return err_cancelled;
        case CURLE_SEND_ERROR: return err_send;
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING: return err_receive;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CONNECT_ERROR: return err_certificate;
        default: return err_protocol;
    }
}

}  // namespace

// Returns the first match. A missing header and one with an empty value both give an empty string.
std::string Response::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (base::iequal(n, name)) return v;
    return {};
}

std::string url_escape(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The bytes are taken as unsigned so that both halves index 0 to 15: byte 0xC3 gives 12 and 3,
    // written "%C3". Text in UTF-8 is thus escaped byte by byte.
    for (unsigned char c : text) {
        if (unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Blanks become "%20", not "+": the name "a b" with the value "1&2" gives "a%20b=1%262".
std::string form_encode(const Fields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        out += url_escape(name);
        out += '=';
        out += url_escape(value);
    }
    return out;
}

struct Session::Impl {
    std::mutex mutex;  // one request at a time; guards the handle and the options
    CURL* curl = nullptr;
    Options options;

    explicit Impl(Options o) : options(std::move(o)) {
        global_init();
        curl = curl_easy_init();
    }
    ~Impl() {
        if (curl) curl_easy_cleanup(curl);
    }

    // A server's error status such as 404 still returns a `Response`; an `Error` means that no
    // complete answer was received or the request was not sent. While one call runs, other
    // requests, `set_options` and `cookies` on the same session wait for the mutex.
    Result<Response> perform(const Request& rq, const std::atomic<bool>* cancel) {
        std::lock_guard lock(mutex);
        if (!curl) return Error{err_protocol, "the HTTP library could not start"};
        if (!(starts_with_ci(rq.url, "http://") || starts_with_ci(rq.url, "https://")))
            return Error{err_bad_url, "not an http or https address: " + rq.url};
        curl_easy_reset(curl);  // options only: cookies and connections stay
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // the cookie engine on, no file read
        Response response;
        Transfer t{&response, options.max_body, false, cancel};
        curl_easy_setopt(curl, CURLOPT_URL, rq.url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Keeps libcurl from using signals for timeouts, which matters because requests also run
        // on worker threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.max_redirects > 0 ? 1L : 0L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(options.max_redirects));
        // One option governs both the certificate check and the host name check; 2 is the value
        // with which libcurl requires the name to match.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, options.verify_peer ? 1L : 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, options.verify_peer ? 2L : 0L);
        std::string ca = options.ca_file.string();
        if (!ca.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
        // The progress callback is called only when progress is not switched off, and cancelling
        // depends on it.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

        std::string method = base::ascii_upper(rq.method.empty() ? std::string("GET") : rq.method);
        if (method == "GET") {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        } else if (method == "POST") {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        if (method != "GET" || !rq.body.empty()) {
            // Set for POST even with an empty body, as libcurl would otherwise ask its read
            // callback for data. The explicit size lets the body hold zero bytes. libcurl does not
            // copy the body, so `rq` must stay alive until the transfer ends.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, rq.body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(rq.body.size()));
        }

        curl_slist* headers = nullptr;
        std::vector<std::string> lines;
        if (!rq.content_type.empty()) lines.push_back("Content-Type: " + rq.content_type);
        for (const auto& [n, v] : rq.headers) {
            // A line break would start another header line, and a colon in the name would move the
            // split between name and value. The libcurl list is built only after this loop, so
            // returning here leaves nothing to free.
            if (n.find_first_of("\r\n:") != std::string::npos || v.find_first_of("\r\n") != std::string::npos)
                return Error{err_bad_url, "a request header holds a line break: " + n};
            lines.push_back(n + ": " + v);
        }
        lines.push_back("Expect:");  // no 100-continue wait on larger bodies
        for (const auto& l : lines) headers = curl_slist_append(headers, l.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

        char message[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
        CURLcode rc = curl_easy_perform(curl);
        // The handle outlives this call, so it must let go of the header list and of the error
        // buffer on the stack before they disappear.
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

        // Tested before `rc`, which would report the stop made by `on_body` as a plain write
        // error.
        if (t.too_large) return Error{err_too_large, "the answer of " + rq.url + " is too long"};
        if (rc != CURLE_OK) {
            std::string text = message[0] ? std::string(message) : std::string(curl_easy_strerror(rc));
            return Error{error_number(rc), rq.url + ": " + text};
        }
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        // libcurl owns both strings and may replace them at the next request, so they are copied
        // into the response.
        char* ct = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct) response.content_type = ct;
        char* eff = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff) response.effective_url = eff;
        return response;
    }
};

// The `Impl` is shared, not owned alone, so that a running worker can keep it after the session is
// gone.
Session::Session(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {}
Session::~Session() = default;

const Options& Session::options() const { return impl_->options; }

// Waits for a running request; the new options apply from the next one.
void Session::set_options(const Options& options) {
    std::lock_guard lock(impl_->mutex);
    impl_->options = options;
}

Result<Response> Session::get(const std::string& url) {
    Request rq;
    rq.url = url;
    return perform(rq);
}

Result<Response> Session::post_form(const std::string& url, const Fields& fields) {
    Request rq;
    rq.method = "POST";
    rq.url = url;
    rq.body = form_encode(fields);
    rq.content_type = "application/x-www-form-urlencoded";
    return perform(rq);
}

Result<Response> Session::perform(const Request& request) { return impl_->perform(request, nullptr); }

std::vector<std::string> Session::cookies() const {
    std::vector<std::string> out;
    std::lock_guard lock(impl_->mutex);
    if (!impl_->curl) return out;
    // libcurl builds this list for the caller, who must free it.
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(impl_->curl, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
        for (auto* p = list; p; p = p->next) out.emplace_back(p->data);
        curl_slist_free_all(list);
    }
    return out;
}

// ---------------------------------------------------------------- requests on a worker thread

struct Pending::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    std::optional<Result<Response>> outcome;
    std::atomic<bool> cancel{false};
    std::thread worker;
};

// `done` runs on the worker thread, before the outcome is stored. Inside it `Pending::done` is
// still false, and calling `take` there would wait for its own thread.
Pending Session::start(Request request, std::function<void(const Result<Response>&)> done) {
    auto state = std::make_shared<Pending::State>();
    auto impl = impl_;
    state->worker = std::thread([state, impl, request = std::move(request), done = std::move(done)] {
        Result<Response> r = impl->perform(request, &state->cancel);
        if (done) done(r);
        {
            std::lock_guard lock(state->mutex);
            state->outcome.emplace(std::move(r));
            state->finished = true;
        }
        state->cv.notify_all();
    });
    return Pending(state);
}

Pending::Pending(Pending&& o) noexcept : state_(std::move(o.state_)) {}

// The request held so far is cancelled and joined first, so an assignment can block until that
// worker ends. The self test keeps an object from ending its own request.
Pending& Pending::operator=(Pending&& o) noexcept {
    if (this != &o) {
        this->~Pending();
        new (this) Pending(std::move(o));
    }
    return *this;
}

// A thread cannot join itself, hence the detach when the callback destroys the handle. Elsewhere
// the worker is told to stop and awaited, so no callback runs after the destructor returns.
Pending::~Pending() {
    if (!state_) return;
    if (state_->worker.joinable()) {
        if (state_->worker.get_id() == std::this_thread::get_id()) {
            state_->worker.detach();  // destroyed from its own callback
        } else {
            state_->cancel = true;
            state_->worker.join();
        }
    }
    state_.reset();
}

bool Pending::done() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

// False means the limit passed and the request is still running; it is not cancelled. A handle
// without a request counts as finished.
bool Pending::wait_for(std::chrono::milliseconds limit) const {
    if (!state_) return true;
    std::unique_lock lock(state_->mutex);
    return state_->cv.wait_for(lock, limit, [&] { return state_->finished; });
}

// Blocks until the worker has stored its outcome, then joins it. The outcome is moved out, so a
// second call returns an error.
Result<Response> Pending::take() {
    if (!state_) return Error{err_protocol, "no request"};
    {
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [&] { return state_->finished; });
    }
    if (state_->worker.joinable()) state_->worker.join();
    if (!state_->outcome) return Error{err_protocol, "the outcome was already taken"};
    Result<Response> r = std::move(*state_->outcome);
    state_->outcome.reset();
    return r;
}

// Only sets the flag and returns at once; the outcome still arrives, usually as `err_cancelled`,
// or as a normal answer if the transfer ended first.
void Pending::cancel() {
    if (state_) state_->cancel = true;
}

// The worker runs on to its end and still calls `done`; what that callback captured must live that
// long.
void Pending::detach() {
    if (state_ && state_->worker.joinable()) state_->worker.detach();
    state_.reset();
}

// The session lasts for this one request, so no cookies or connections carry over to the next.
Result<Response> fetch(const Request& request, const Options& options) {
    Session s(options);
    return s.perform(request);
}

}  // namespace platform::net
