/*
 * Runs an HTTP/1.1 server on loopback inside the test process, with one thread accepting and one
 * thread for each connection. A connection thread reads a request, calls the handler, records the
 * request and then answers, holds or drops it as the reply says. The threads share the request
 * list and the thread list under one mutex, and a condition variable wakes tests that wait for
 * requests. Stopping relies on a pipe polled beside the sockets: its byte is never read, so one
 * write wakes every waiting thread. Descriptors and the TLS context must outlive those threads.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace fs = std::filesystem;

// Compares exactly, so the argument must be in lower case like the stored names. The first match
// wins, and a missing header looks the same as an empty one.
std::string HttpRequest::header(const std::string& lower_name) const {
    for (const auto& [n, v] : headers)
        if (n == lower_name) return v;
    return {};
}

TestCertificate make_test_certificate(const fs::path& dir) {
    TestCertificate c{dir / "test-cert.pem", dir / "test-key.pem"};
    // -nodes leaves the key unencrypted, so the server can load it without a passphrase.
    std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost"
                      " -keyout '" + c.key.string() + "' -out '" + c.cert.string() + "' >/dev/null 2>&1";
    // An empty certificate makes ok() false, and a server given it speaks plain HTTP.
    if (std::system(cmd.c_str()) != 0 || !fs::exists(c.cert) || !fs::exists(c.key)) return {};
    return c;
}

namespace {

// Changes ASCII letters only, whatever the locale: 'A' (65) becomes 'a' (97).
std::string lower(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    return s;
}

// For " a b " b is 1 and e is 3, so three characters from index 1 remain: "a b".
std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

}  // namespace

// The threads hold a plain pointer to this object, so all of them must be joined before it goes.
struct HttpServer::Impl {
    Handler handler;
    int listen_fd = -1;
    int stop_pipe[2] = {-1, -1};
    SSL_CTX* ctx = nullptr;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    std::vector<HttpRequest> received;
    // Finished threads stay here too, until the destructor joins them.
    std::vector<std::thread> connections;

    // Waits up to `ms` (negative: without end) for data on fd or the stop signal; true with data.
    bool wait_readable(int fd, int ms) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
        int rc = ::poll(p, 2, ms);
        // Covers both the timeout and a failed poll.
        if (rc <= 0) return false;
        // Tested first, so a stop wins over data that is also waiting.
        if (p[1].revents) return false;
        // A hang-up or socket error counts as readable too; the read that follows then reports it.
        return p[0].revents != 0;
    }

    // Owns fd and closes it on every way out.
    void serve(int fd) {
        SSL* ssl = nullptr;
        if (ctx) {
            ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fd);
            // SSL_accept blocks and does not watch the stop pipe, so it starts only once the
            // client has sent something.
            if (!wait_readable(fd, 10000) || SSL_accept(ssl) <= 0) {
                SSL_free(ssl);
                ::close(fd);
                return;
            }
        }
        auto read_some = [&](char* buf, int n) -> int {
            // Decrypted bytes can remain inside the SSL object where poll cannot see them; without
            // this test the thread would wait for data it already has.
            if (ssl && SSL_pending(ssl) > 0) return SSL_read(ssl, buf, n);
            if (!wait_readable(fd, 10000)) return -1;
            return ssl ? SSL_read(ssl, buf, n) : static_cast<int>(::recv(fd, buf, n, 0));
        };
        auto write_all = [&](const std::string& s) {
            size_t off = 0;
            while (off < s.size()) {
                // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a send
                // to a closed peer into an error instead of a SIGPIPE that would end the test
                // program.
                int n = ssl ? SSL_write(ssl, s.data() + off, static_cast<int>(s.size() - off))
                            : static_cast<int>(::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL));
                if (n <= 0) return;
                off += static_cast<size_t>(n);
            }
        };

        // Bytes received but not yet used; it outlives one request because a read can also bring
        // the start of the next.
        std::string data;
        char buf[8192];
        bool keep = true;
        while (keep && !stopping) {
            size_t head_end;
            while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
                int n = read_some(buf, sizeof buf);
                if (n <= 0) goto done;
                data.append(buf, static_cast<size_t>(n));
            }
            {
                HttpRequest rq;
                std::string head = data.substr(0, head_end);
                size_t line_end = head.find("\r\n");
                std::string first = head.substr(0, line_end);
                // For "GET /a?b=1 HTTP/1.1" s1 is 3 and s2 is 10, so the target is the 6
                // characters from index 4, "/a?b=1", which splits into path "/a" and query "b=1".
                auto s1 = first.find(' ');
                auto s2 = first.find(' ', s1 + 1);
                rq.method = first.substr(0, s1);
                rq.target = first.substr(s1 + 1, s2 - s1 - 1);
                auto q = rq.target.find('?');
                rq.path = rq.target.substr(0, q);
                rq.query = q == std::string::npos ? std::string() : rq.target.substr(q + 1);
                // A request without headers has no line break left in head, and the loop is
                // skipped.
                size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
                while (pos < head.size()) {
                    size_t e = head.find("\r\n", pos);
                    if (e == std::string::npos) e = head.size();
                    std::string line = head.substr(pos, e - pos);
                    auto colon = line.find(':');
                    if (colon != std::string::npos)
                        rq.headers.emplace_back(lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
                    pos = e + 2;
                }
                size_t length = 0;
                if (auto cl = rq.header("content-length"); !cl.empty()) length = std::stoul(cl);
                data.erase(0, head_end + 4);
                while (data.size() < length) {
                    int n = read_some(buf, sizeof buf);
                    if (n <= 0) goto done;
                    data.append(buf, static_cast<size_t>(n));
                }
                rq.body = data.substr(0, length);
                // Removes this body only: with length 5, "helloGET /" leaves "GET /" for the next
                // round.
                data.erase(0, length);
                // Connections persist by default in HTTP/1.1, so only an explicit "close" ends
                // this one.
                keep = lower(rq.header("connection")) != "close";

                // Runs on the connection's thread without the lock, so handlers for several
                // connections can run at once and must guard what they share.
                HttpReply reply = handler(rq);
                {
                    // Recorded before any delay, hold or close, so tests also see requests that
                    // get no answer. The handler has already returned by then.
                    std::lock_guard lock(mutex);
                    received.push_back(rq);
                }
                cv.notify_all();
                if (reply.never) {
                    // Both polled entries are the stop pipe here, so this sleeps until the server
                    // stops.
                    wait_readable(stop_pipe[0], -1);
                    goto done;
                }
                if (reply.delay.count() > 0) {
                    pollfd p{stop_pipe[0], POLLIN, 0};
                    // Zero means the full delay passed; anything else is a stop or an error, and
                    // the connection ends unanswered.
                    if (::poll(&p, 1, static_cast<int>(reply.delay.count())) != 0) goto done;
                }
                if (reply.close) goto done;
                std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
                out += "Content-Type: " + reply.content_type + "\r\n";
                // Tells the client where the reply ends, which a connection that stays open needs.
                out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
                for (const auto& [n, v] : reply.headers) out += n + ": " + v + "\r\n";
                if (!keep) out += "Connection: close\r\n";
                out += "\r\n";
                out += reply.body;
                write_all(out);
            }
        }
    done:
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        ::close(fd);
    }

    void accept_loop() {
        while (!stopping) {
            if (!wait_readable(listen_fd, -1)) break;
            int fd = ::accept(listen_fd, nullptr, nullptr);
            // A failed accept, for instance of a client already gone, does not end the loop.
            if (fd < 0) continue;
            std::lock_guard lock(mutex);
            connections.emplace_back([this, fd] { serve(fd); });
        }
    }
};

HttpServer::HttpServer(Handler handler, const TestCertificate& tls) : impl_(std::make_shared<Impl>()) {
    impl_->handler = std::move(handler);
    if (::pipe(impl_->stop_pipe) != 0) throw std::runtime_error("pipe");
    if (tls.ok()) {
        impl_->ctx = SSL_CTX_new(TLS_server_method());
        if (!impl_->ctx || SSL_CTX_use_certificate_file(impl_->ctx, tls.cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(impl_->ctx, tls.key.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("test certificate not usable");
    }
    impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(impl_->listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back below, so servers
    // running side by side do not clash.
    addr.sin_port = 0;
    if (::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(impl_->listen_fd, 16) != 0)
        throw std::runtime_error("test server cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because the thread reads the handler, descriptors and context without a lock.
    impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

HttpServer::~HttpServer() {
    // Set before the pipe is written, so a thread that is busy rather than polling still leaves at
    // its next loop test.
    impl_->stopping = true;
    char c = 1;
    (void)!::write(impl_->stop_pipe[1], &c, 1);
    // Joined first: after this no new connection can be added to the list taken below.
    impl_->acceptor.join();
    std::vector<std::thread> threads;
    {
        // The list is moved out and joined without the lock, since a connection thread may still
        // need the mutex to record its request.
        std::lock_guard lock(impl_->mutex);
        threads.swap(impl_->connections);
    }
    for (auto& t : threads) t.join();
    ::close(impl_->listen_fd);
    ::close(impl_->stop_pipe[0]);
    ::close(impl_->stop_pipe[1]);
    if (impl_->ctx) SSL_CTX_free(impl_->ctx);
}

std::string HttpServer::base_url() const {
    return std::string(impl_->ctx ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<HttpRequest> HttpServer::requests() const {
    // Connection threads may be appending, so the caller gets a copy made under the lock.
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

bool HttpServer::wait_requests(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    // Counts from the server's start, not from this call, and returns at once when n requests are
    // already there.
    return impl_->cv.wait_for(lock, limit, [&] { return impl_->received.size() >= n; });
}

}  // namespace testsupport
