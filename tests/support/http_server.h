#pragma once
// A small HTTP server for tests on 127.0.0.1 (a port of its own): each request is answered by
// the test's handler, which can delay its answer, never answer, or close the connection.
// With a certificate and key (make_test_certificate) it speaks HTTPS instead.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpRequest {
    std::string method;
    std::string target;                                        // "/path?query" as sent
    std::string path;                                          // before "?"
    std::string query;                                         // after "?"
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    std::string header(const std::string& lower_name) const;
};

struct HttpReply {
    int status = 200;
    std::string body;
    std::string content_type = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};  // waits before answering
    bool never = false;                  // keeps the connection open without answering
    bool close = false;                  // closes the connection without answering
};

struct TestCertificate {
    std::filesystem::path cert;  // PEM, self-signed for 127.0.0.1 and localhost (its own CA)
    std::filesystem::path key;
    bool ok() const { return !cert.empty(); }
};

// Makes a certificate with the openssl command into `dir`; empty paths when it cannot.
TestCertificate make_test_certificate(const std::filesystem::path& dir);

class HttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    explicit HttpServer(Handler handler, const TestCertificate& tls = {});
    ~HttpServer();  // stops: connections left waiting are closed
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" (https:// with a certificate), without a final "/".
    std::string base_url() const;
    std::string url(const std::string& target) const { return base_url() + target; }

    // The requests received so far, in order.
    std::vector<HttpRequest> requests() const;
    // Waits until at least n requests arrived; false after `limit`.
    bool wait_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
    uint16_t port_ = 0;
};

}  // namespace testsupport
