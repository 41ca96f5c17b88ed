/*
 * Checks the day's exchange rate and the version notice, first through the steps that build a path
 * or judge an answer, then against an HTTP server run by the test. A rate is fetched in one
 * blocking call, with 0 for every failure tried here. A version check is split: tick() starts the
 * download and returns, the finished job arrives in the JobQueue through its poster, and the
 * outcome is read once run_one() has run that job on the test's thread. The served page is shared
 * with the server's handler, so a mutex guards it.
 */
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "core/online.h"
#include "platform/ui.h"
#include "support/http_server.h"
#include "support/test_support.h"

using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::HttpServer;

namespace {

HttpReply text(std::string body, int status = 200) {
    HttpReply r;
    r.body = std::move(body);
    r.status = status;
    return r;
}

// Jobs handed back by the version check, run by the test as a window's thread would.
struct JobQueue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<core::version_check::job> jobs;
    // The returned function keeps a pointer to this queue, so the queue must live until the last
    // job has been posted.
    core::version_check::poster poster() {
        return [this](core::version_check::job j) {
            std::lock_guard lock(m);
            jobs.push_back(std::move(j));
            cv.notify_all();
        };
    }
    // Gives false when no job arrives within the limit, so a lost job fails the test and doesn't
    // hang it. A job posted before the call is found at once, because the wait checks the queue
    // first.
    bool run_one(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        core::version_check::job j;
        {
            std::unique_lock lock(m);
            if (!cv.wait_for(lock, limit, [&] { return !jobs.empty(); })) return false;
            j = std::move(jobs.front());
            jobs.pop_front();
        }
        // Runs after the lock is released, so the job itself may post to this queue without a
        // deadlock.
        j();
        return true;
    }
};

}  // namespace

TEST(GetCurs, PathOfTheDay) {
    // Codes are trimmed and put in lower case, and month and day go in without padding. Letters
    // and digits pass, as in b2; a slash, a dot, a question mark, a byte outside ASCII, an empty
    // code or an empty date gives no path at all.
    struct Case {
        base::Date day;
        const char *cur, *bank;
        std::optional<std::string> path;
    } cases[] = {
        {base::make_date(2009, 11, 2), "EUR", "bnr", "/2009/11/2/eur.bnr"},
        {base::make_date(2012, 3, 5), " USD ", "BNR ", "/2012/3/5/usd.bnr"},
        {base::make_date(2024, 12, 31), "chf", "b2", "/2024/12/31/chf.b2"},
        {base::make_date(2012, 3, 5), "US/D", "bnr", std::nullopt},
        {base::make_date(2012, 3, 5), "usd", "../x", std::nullopt},
        {base::make_date(2012, 3, 5), "usd", "bnr?a=1", std::nullopt},
        {base::make_date(2012, 3, 5), "e\xc8\x9b", "bnr", std::nullopt},
        {base::make_date(2012, 3, 5), "", "bnr", std::nullopt},
        {base::Date{}, "usd", "bnr", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(core::curs_path(c.day, c.cur, c.bank), c.path) << c.cur << "." << c.bank;
}

// Blanks before the number and text after it are ignored. Rounding comes before the test for a
// positive rate: 4.45678 becomes 4.4568, while 0.00001 becomes 0, which stands for no rate.
TEST(GetCurs, AnswerIsAPositiveNumberWithFourDecimals) {
    struct Case {
        const char* answer;
        double rate;
    } cases[] = {
        {"4.4567", 4.4567}, {"4.45678\n", 4.4568}, {"  4.9\r\n", 4.9}, {"5", 5},
        {"4.4567 RON", 4.4567}, {"<html>error</html>", 0}, {"", 0}, {"-4.5", 0}, {"0.00001", 0},
        {"0", 0}, {".5", 0.5},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(core::curs_from_answer(c.answer), c.rate) << c.answer;
}

TEST(GetCurs, AgainstTheServer) {
    HttpServer server([](const HttpRequest& rq) {
        if (rq.path == "/2012/3/5/usd.bnr") return text("4.4567\n");
        if (rq.path == "/2012/3/6/usd.bnr") return text("<html>not found</html>", 404);
        if (rq.path == "/2012/3/7/usd.bnr") return text("rate unknown");
        // Other paths, here that of 8 March, get no reply, so only the client's timeout can end
        // the call.
        HttpReply never;
        never.never = true;
        return never;
    });
    core::online_settings s;
    // The closing slash is deliberate: the handler compares whole paths, so a doubled slash in the
    // request would miss the first case.
    s.curs_host = server.base_url() + "/";
    s.timeout = std::chrono::milliseconds(500);
    EXPECT_DOUBLE_EQ(core::get_curs(s, base::make_date(2012, 3, 5), "USD", "BNR"), 4.4567);
    EXPECT_EQ(core::get_curs(s, base::make_date(2012, 3, 6), "USD", "BNR"), 0) << "an error status";
    EXPECT_EQ(core::get_curs(s, base::make_date(2012, 3, 7), "USD", "BNR"), 0) << "a malformed answer";
    EXPECT_EQ(core::get_curs(s, base::make_date(2012, 3, 8), "USD", "BNR"), 0) << "no answer: the timeout";
    // A result of 0 alone can't tell a refused code from a failed request, so the server's request
    // count is compared as well.
    auto before = server.requests().size();
    EXPECT_EQ(core::get_curs(s, base::make_date(2012, 3, 5), "USD", "../../etc"), 0);
    EXPECT_EQ(server.requests().size(), before) << "bad codes never reach the server";
    EXPECT_EQ(core::get_curs(core::online_settings{}, base::make_date(2012, 3, 5), "USD", "BNR"), 0)
        << "without a host the service is off";
}

TEST(GetCurs, OverHttpsWithTheInstallationsCaFile) {
    testsupport::TempDir dir;
    auto cert = testsupport::make_test_certificate(dir.path());
    if (!cert.ok()) GTEST_SKIP() << "the openssl command could not make a test certificate";
    HttpServer server([](const HttpRequest&) { return text("4.9734"); }, cert);
    core::online_settings s;
    s.curs_host = server.base_url();
    s.timeout = std::chrono::milliseconds(2000);
    EXPECT_EQ(core::get_curs(s, base::make_date(2024, 1, 8), "EUR", "BNR"), 0) << "an unknown certificate";
    // Only the CA file changes between the two calls, so the certificate check alone explains 0
    // before and the rate after.
    s.ca_file = cert.cert;
    EXPECT_DOUBLE_EQ(core::get_curs(s, base::make_date(2024, 1, 8), "EUR", "BNR"), 4.9734);
}

TEST(VersionCheck, PageAndJudgement) {
    using core::version_status;
    // The version stands between the second and third bars as major and minor, and is compared
    // with the running 8 and 1; blanks around the numbers don't matter. A page with minor 0 counts
    // as new too, so the notice isn't kept for higher numbers. A page without a version fails and
    // has no notice.
    struct Case {
        const char* page;
        version_status status;
        const char* notice;
    } cases[] = {
        {"|zelbor|8 1|01.02.2024", version_status::up_to_date, ""},
        {"|zelbor| 8  1 |01.02.2024|", version_status::up_to_date, ""},
        {"|zelbor|8 2|01.02.2024", version_status::new_version, "A aparut versiunea 8.2 a Zelbor"},
        {"|zelbor|9 1|01.02.2024", version_status::new_version, "A aparut versiunea 9.1 a Zelbor"},
        {"|zelbor|8|01.02.2024", version_status::new_version, "A aparut versiunea 8 a Zelbor"},  // minor 0
        {"|zelbor|9|01.02.2024", version_status::new_version, "A aparut versiunea 9 a Zelbor"},
        {"|zelbor|", version_status::failed, ""},
        {"no bars at all", version_status::failed, ""},
        {"|zelbor||x", version_status::failed, ""},
    };
    for (const auto& c : cases) {
        platform::net::Response r;
        r.status = 200;
        r.body = c.page;
        auto out = core::judge_version(r, "Q8", 1);
        EXPECT_EQ(out.status, c.status) << c.page;
        EXPECT_EQ(out.notice, c.notice) << c.page;
    }
    // The body would announce 9.1, but the error status decides first. A transport error is judged
    // the same way.
    platform::net::Response error_page;
    error_page.status = 500;
    error_page.body = "|zelbor|9 1|x";
    EXPECT_EQ(core::judge_version(error_page, "Q8", 1).status, version_status::failed);
    EXPECT_EQ(core::judge_version(base::Error{28, "timeout"}, "Q8", 1).status, version_status::failed);
}

TEST(VersionCheck, TicksAgainstTheServerWithoutWaiting) {
    std::string page = "|zelbor|8 1|01.02.2024";
    std::mutex page_mutex;
    HttpServer server([&](const HttpRequest& rq) {
        if (rq.target != "/vers/verss.php?ver=zelbor") return text("", 404);
        std::lock_guard lock(page_mutex);
        if (page == "fail") return text("server error", 500);
        if (page == "never") {
            HttpReply r;
            r.never = true;
            return r;
        }
        return text(page);
    });
    platform::ScriptedUi ui;
    platform::ScopedUi scoped(ui);
    core::online_settings s;
    s.versiune_host = server.base_url();
    s.timeout = std::chrono::milliseconds(500);
    core::version_check check(s, "Q8", 1);
    JobQueue queue;
    std::vector<core::version_status> seen;
    auto done = [&](const core::version_outcome& o) { seen.push_back(o.status); };

    // The lock ends before tick(), because the handler needs the same mutex to serve the page.
    // Waiting for the job here also leaves the check free for the next tick.
    auto tick_with = [&](const std::string& p) {
        {
            std::lock_guard lock(page_mutex);
            page = p;
        }
        EXPECT_TRUE(check.tick(queue.poster(), done));
        EXPECT_TRUE(queue.run_one()) << p;
    };
    tick_with("|zelbor|8 1|01.02.2024");
    tick_with("|zelbor|8 2|01.02.2024");
    tick_with("fail");
    tick_with("|zelbor|9 1|x");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], core::version_status::up_to_date);
    EXPECT_EQ(seen[1], core::version_status::new_version);
    EXPECT_EQ(seen[2], core::version_status::failed);
    EXPECT_EQ(seen[3], core::version_status::new_version);
    // Four ticks give two notices: the up-to-date page and the server error print nothing.
    std::vector<std::string> notices;
    for (const auto& m : ui.shown) {
        EXPECT_EQ(m.kind, "print_line") << "the notice is never a dialog: " << m.text;
        notices.push_back(m.text);
    }
    EXPECT_EQ(notices, (std::vector<std::string>{"A aparut versiunea 8.2 a Zelbor", "A aparut versiunea 9.1 a Zelbor"}));

    // A server that never answers: the tick returns at once, a second tick meanwhile does
    // nothing, the timeout ends the download silently.
    {
        std::lock_guard lock(page_mutex);
        page = "never";
    }
    ui.shown.clear();
    ASSERT_TRUE(check.tick(queue.poster(), done));
    EXPECT_TRUE(check.running());
    // The refused tick posts no job, so exactly one is expected in the queue.
    EXPECT_FALSE(check.tick(queue.poster(), done)) << "one download at a time";
    // A timeout posts its job like any other end. The default limit of ten seconds leaves ample
    // room for the timeout of 500 milliseconds.
    ASSERT_TRUE(queue.run_one());
    EXPECT_EQ(seen.back(), core::version_status::failed);
    EXPECT_TRUE(ui.shown.empty());
    // Once the job has run, the check no longer counts as running.
    EXPECT_FALSE(check.running());

    core::version_check off(core::online_settings{}, "Q8", 1);
    EXPECT_FALSE(off.tick(queue.poster(), done)) << "no host: no download";
}
