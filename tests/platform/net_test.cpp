/*
 * Checks the HTTP client against a small local server that each test starts for itself, except the
 * one for form encoding, which needs no connection. A test scripts the replies by path, sends
 * requests through a Session, and compares both the response and what the server recorded. A
 * status such as 404 counts as an answer, while timeouts, refused connections and bad addresses
 * come back as error codes in the result. Requests made with start() return a Pending that can be
 * waited for, cancelled or dropped. Cookies and options belong to the session, so tests that need
 * a clean state create another one.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/net/http.h"
#include "support/http_server.h"
#include "support/test_support.h"

using namespace platform::net;
using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::HttpServer;

namespace {

// Two seconds is ample for a local server and keeps a stuck test short. Tests that need other
// limits change their own copy.
Options quick() {
    Options o;
    o.timeout = std::chrono::milliseconds(2000);
    o.connect_timeout = std::chrono::milliseconds(2000);
    return o;
}

}  // namespace

// Names and values are escaped alike. A space becomes %20 and not a plus sign, UTF-8 is escaped
// byte by byte (C8 9B gives %C8%9B), and ~ . _ - pass unchanged. Fields keep their order.
TEST(NetEncode, FormAndUrlEscapes) {
    struct Case {
        Fields fields;
        std::string expected;
    } cases[] = {
        {{{"a", "1"}}, "a=1"},
        {{{"cui", "RO 123"}, {"data", "2024-01-02"}}, "cui=RO%20123&data=2024-01-02"},
        {{{"x&y", "a=b/c?"}}, "x%26y=a%3Db%2Fc%3F"},
        {{{"t", "\xc8\x9b~._-"}}, "t=%C8%9B~._-"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(form_encode(c.fields), c.expected);
}

TEST(NetHttp, GetReadsStatusBodyAndHeaders) {
    HttpServer server([](const HttpRequest& rq) {
        HttpReply r;
        if (rq.path == "/missing") {
            r.status = 404;
            r.body = "nothing here";
            return r;
        }
        r.body = "4.4567\n";
        r.content_type = "text/plain; charset=utf-8";
        r.headers.push_back({"X-Answer", "yes"});
        return r;
    });
    Session s(quick());
    // The server sees the address split at the question mark: path /2012/3/5/usd.bnr and query
    // x=1.
    auto ok = s.get(server.url("/2012/3/5/usd.bnr?x=1"));
    ASSERT_TRUE(ok.ok()) << ok.error().message;
    EXPECT_EQ(ok->status, 200);
    EXPECT_TRUE(ok->success());
    EXPECT_EQ(ok->body, "4.4567\n");
    EXPECT_EQ(ok->content_type, "text/plain; charset=utf-8");
    // The header was sent as X-Answer, so the lookup must ignore case.
    EXPECT_EQ(ok->header("x-answer"), "yes");
    // Waiting first makes sure a request was recorded; requests()[0] on an empty list would be out
    // of range.
    ASSERT_TRUE(server.wait_requests(1));
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].path, "/2012/3/5/usd.bnr");
    EXPECT_EQ(server.requests()[0].query, "x=1");

    auto missing = s.get(server.url("/missing"));
    ASSERT_TRUE(missing.ok()) << "a status code is an answer, not a failure";
    EXPECT_EQ(missing->status, 404);
    EXPECT_FALSE(missing->success());
    EXPECT_EQ(missing->body, "nothing here");
}

TEST(NetHttp, PostFormAndCookiesKeptBySession) {
    // Any path but /login sends the received Cookie header back as the body, so the response shows
    // what the session sent.
    HttpServer server([](const HttpRequest& rq) {
        HttpReply r;
        if (rq.path == "/login") {
            r.headers.push_back({"Set-Cookie", "sid=abc123; Path=/"});
            r.body = "in";
        } else {
            r.body = "cookie=" + rq.header("cookie");
        }
        return r;
    });
    Session s(quick());
    auto login = s.post_form(server.url("/login"), {{"user", "ion pop"}, {"pass", "a&b"}});
    ASSERT_TRUE(login.ok()) << login.error().message;
    ASSERT_TRUE(server.wait_requests(1));
    auto first = server.requests()[0];
    EXPECT_EQ(first.method, "POST");
    // The & inside the password must become %26, or the server would read it as the start of
    // another field.
    EXPECT_EQ(first.body, "user=ion%20pop&pass=a%26b");
    EXPECT_EQ(first.header("content-type"), "application/x-www-form-urlencoded");

    auto next = s.get(server.url("/page"));
    ASSERT_TRUE(next.ok());
    // Only the name and value go back to the server; the Path attribute stays with the client.
    EXPECT_EQ(next->body, "cookie=sid=abc123");
    EXPECT_EQ(s.cookies().size(), 1u);

    Session other(quick());
    auto fresh = other.get(server.url("/page"));
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(fresh->body, "cookie=") << "another session has no cookies";
}

TEST(NetHttp, FailuresComeBackAsErrors) {
    // Each path provokes one failure: no reply, a dropped connection, and a body of 5000 bytes
    // against the limit of 1000 set below.
    HttpServer server([](const HttpRequest& rq) {
        HttpReply r;
        if (rq.path == "/never") r.never = true;
        if (rq.path == "/close") r.close = true;
        if (rq.path == "/big") r.body = std::string(5000, 'x');
        return r;
    });
    Options o = quick();
    // The /never case has to wait this limit out in full, so it is kept short.
    o.timeout = std::chrono::milliseconds(300);
    o.max_body = 1000;
    Session s(o);
    struct Case {
        std::string url;
        int code;
    } cases[] = {
        {server.url("/never"), err_timeout},
        {server.url("/close"), err_receive},
        {server.url("/big"), err_too_large},
        {"file:///etc/passwd", err_bad_url},
        {"ftp://127.0.0.1/x", err_bad_url},
    };
    // The cases share one session, so each failure must leave it fit for the next request. For the
    // file and ftp addresses, err_bad_url instead of err_connect shows that the scheme itself was
    // refused.
    for (const auto& c : cases) {
        auto r = s.get(c.url);
        ASSERT_FALSE(r.ok()) << c.url;
        EXPECT_EQ(r.code(), c.code) << c.url << ": " << r.error().message;
        EXPECT_FALSE(r.error().message.empty());
    }

    // The inner block ends the server before its port is used, so the request goes to a port where
    // nobody listens any more.
    uint16_t closed_port;
    {
        HttpServer gone([](const HttpRequest&) { return HttpReply{}; });
        closed_port = gone.port();
    }
    auto refused = s.get("http://127.0.0.1:" + std::to_string(closed_port) + "/");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.code(), err_connect);

    // The line break in the value would end this header and put a second Host line into the
    // request, so perform() must refuse it.
    Request bad;
    bad.url = server.url("/");
    bad.headers.push_back({"X-Injected", "a\r\nHost: elsewhere"});
    EXPECT_EQ(s.perform(bad).code(), err_bad_url);
}

TEST(NetHttp, WorkerThreadRequestDoesNotHoldTheCaller) {
    HttpServer server([](const HttpRequest& rq) {
        HttpReply r;
        if (rq.path == "/never") r.never = true;
        r.body = "late";
        return r;
    });
    Session s(quick());
    // Atomic because the callback can run on the worker thread while the test reads. The code is
    // stored before the count goes up, so a count of 1 means the code is there.
    std::atomic<int> calls{0};
    std::atomic<int> last_code{-1};
    Request rq;
    rq.url = server.url("/never");
    Pending p = s.start(rq, [&](const base::Result<Response>& r) {
        last_code = r.code();
        ++calls;
    });
    // Makes sure the request has reached the server, so that cancel() meets one in flight and not
    // one still waiting to start.
    ASSERT_TRUE(server.wait_requests(1));
    EXPECT_FALSE(p.done()) << "the caller goes on while the server keeps silent";
    p.cancel();
    // A cancelled request still delivers a result, and its callback is still called, exactly once.
    auto r = p.take();
    EXPECT_EQ(r.code(), err_cancelled);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(last_code.load(), err_cancelled);

    rq.url = server.url("/ok");
    // A plain string, so it is read only after take() has returned the finished result.
    std::string seen;
    Pending q = s.start(rq, [&](const base::Result<Response>& r) { seen = r.ok() ? r->body : "failed"; });
    // Ten seconds is an upper limit; the wait ends as soon as the answer is there.
    ASSERT_TRUE(q.wait_for(std::chrono::seconds(10)));
    auto got = q.take();
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->body, "late");
    EXPECT_EQ(seen, "late");

    // Dropping a pending request cancels it.
    rq.url = server.url("/never");
    { Pending dropped = s.start(rq); }
    EXPECT_EQ(s.get(server.url("/ok"))->body, "late") << "the session is usable after a cancel";
}

TEST(NetHttps, CertificateCheckedAgainstTheCaFile) {
    testsupport::TempDir dir;
    auto cert = testsupport::make_test_certificate(dir.path());
    if (!cert.ok()) GTEST_SKIP() << "the openssl command could not make a test certificate";
    HttpServer server([](const HttpRequest&) {
        HttpReply r;
        r.body = "secure";
        return r;
    }, cert);
    // rfind with position 0 can match only at the start, so this tests the prefix.
    ASSERT_EQ(server.base_url().rfind("https://", 0), 0u);

    Options o = quick();
    auto untrusted = Session(o).get(server.url("/"));
    ASSERT_FALSE(untrusted.ok()) << "a certificate no CA vouches for is refused";
    EXPECT_EQ(untrusted.code(), err_certificate);

    // Server and address are the same as above; the CA file alone turns the refusal into an
    // answer.
    o.ca_file = cert.cert;
    auto trusted = Session(o).get(server.url("/"));
    ASSERT_TRUE(trusted.ok()) << trusted.error().message;
    EXPECT_EQ(trusted->body, "secure");

    auto by_name = Session(o).get("https://localhost:" + std::to_string(server.port()) + "/");
    EXPECT_TRUE(by_name.ok()) << "localhost is among the certificate's names";
}
