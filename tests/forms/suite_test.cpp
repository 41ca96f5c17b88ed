// The suite's run on Qt: the login, the event loop until every form agreed to close, the
// settings and the backups at the end, F11, a second copy, the hourly version check.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include "base/clock.h"
#include "core/app.h"
#include "core/constants.h"
#include "core/fatal.h"
#include "core/salvari.h"
#include "forms/qt/formb.h"
#include "forms/qt/guard.h"
#include "forms/qt/suite_runner.h"
#include "gui_support.h"
#include "platform/ui.h"
#include "support/company_fixture.h"
#include "support/http_server.h"
#include "support/test_support.h"
#include "tables/errors.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;
using forms::qt::formb;
using forms::qt::guarded;
using forms::qt::suite_runner;
using testsupport::CompanyFixture;

namespace {

// A form that refuses to close while `refusals` is above 0.
class keeper : public formb {
public:
    // Counts down once per refused question: 1 refuses the first exit and agrees to the second,
    // while 1000 keeps refusing for the length of a test.
    int refusals = 0;
    int asked = 0;
    bool QueryUnload() override {
        // Counted before the answer is chosen, so refused and agreed questions both show.
        ++asked;
        if (refusals > 0) {
            --refusals;
            return false;
        }
        return true;
    }
};

// A missing folder gives an empty set, so a backup that did not run shows up as a failed
// comparison and not as an exception from directory_iterator. The set also makes the comparison
// independent of the order in which the folder lists its files.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// Posts a step to the event loop. Even with 0 ms it runs only once a loop turns, so a test can
// queue its steps before runner.run() blocks. The function is copied into the timer's lambda, but
// whatever it captured by reference must still exist when it fires.
void later(int ms, std::function<void()> f) {
    QTimer::singleShot(ms, [f] { guarded(f); });
}

// The fixture hands the runner its login, save and backup steps and counts how often each is
// taken. Member order matters: fx is built from dir's path and scoped refers to ui, so each must
// follow what it uses and is destroyed before it.
struct Suite : ::testing::Test {
    testsupport::TempDir dir;
    CompanyFixture fx{dir.path()};
    tables::Workspace ws;
    platform::ScriptedUi ui;
    platform::ScopedUi scoped{ui};
    int logins = 0, saved = 0, backups = 0;
    // What the login step returns; false stands for a refused login.
    bool login_answer = true;
    std::function<void()> in_login;  // a step of the login (the month's opening)

    // The fixed day decides the names the backup test expects: November 2024 gives 1124 in the
    // monthly tables, 24 in the yearly one, and the weekday gives the folder.
    void SetUp() override { base::set_today(base::make_date(2024, 11, 6)); }  // a Wednesday
    void TearDown() override {
        // The day, the stop state and the timer flag are not members of the fixture, so they would
        // outlast it and reach the next test if they were not put back here.
        base::set_today({});
        forms::qt::reset_stop();
        core::goapp().set_timer1(false);
    }

    core::do_settings settings() {
        core::do_settings s;
        s.caleins = fx.caleins;
        s.caletemp = dir / "temp";
        return s;
    }

    // The steps capture the fixture, so a runner built from them must not outlive the test.
    core::do_steps steps() {
        core::do_steps st;
        st.login = [this](tables::Workspace&) {
            // Counted before in_login runs, so a login that ends in an exception is still counted.
            ++logins;
            core::goapp().calefis = fx.calefis;
            core::goapp().data = fx.data;
            // Runs after the company's folder and date are set, so an extra step already finds
            // them in goapp().
            if (in_login) in_login();
            return login_answer;
        };
        // Only counted; no settings are written.
        st.savesw = [this] { ++saved; };
        // Makes a real backup of the fixture's company. The result is dropped, so tests judge it
        // by the files found in day_folder().
        st.salvari = [this] {
            ++backups;
            core::salvari_context c;
            c.ws = &ws;
            c.caleins = fx.caleins;
            c.calefis = fx.calefis;
            c.backup_root = fx.backup_root;
            c.data = fx.data;
            c.s_numesc = "SC Demo SRL";
            c.s_save = 1;
            (void)core::salvari(c);
        };
        return st;
    }

    // The weekday's folder holds the first eight letters of its English name: WEDNESDAY becomes
    // WEDNESDA.
    fs::path day_folder() const { return fx.backup_root / "demo" / "demo_s" / "WEDNESDA"; }
};

}  // namespace

TEST_F(Suite, NormalRunClosesFormsSavesSettingsAndBacksUp) {
    suite_runner runner(ws, steps(), settings());
    bool form_ran = false;
    // run() below blocks, so the form has to be opened from inside its loop. The inner step is
    // queued before f.run() for the same reason: it fires while the form is open.
    later(0, [&] {
        keeper f;
        later(0, [&] {
            form_ran = f.is_open();
            EXPECT_EQ(formb::open_forms().size(), 1u);
            runner.exit_command();  // the menu's exit command with the form still open
        });
        f.run();
    });
    auto result = runner.run();
    EXPECT_EQ(result, core::do_result::ended);
    EXPECT_TRUE(form_ran);
    EXPECT_TRUE(formb::open_forms().empty());
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(backups, 1);
    // The set must match exactly, so a missing table and an extra file both fail. The monthly
    // names end in 1124, the yearly one in 24, and banci has no date.
    EXPECT_EQ(names_in(day_folder()),
              (std::set<std::string>{"cont1124.dbf", "plati1124.dbf", "fact1124.dbf", "fact1124.fpt", "mfan24.dbf",
                                     "banci.dbf"}))
        << "every monthly, yearly and empty table";
    EXPECT_TRUE(ws.used("install"));
    EXPECT_EQ(ws.area_of("install"), 20);
    EXPECT_EQ(runner.state().data, base::make_date(2024, 11, 6));
    EXPECT_EQ(runner.state().data_incep, base::make_date(2024, 11, 6));
    EXPECT_EQ(runner.state().caletemp, dir / "temp");
    EXPECT_FALSE(runner.state().calculator.empty());
    EXPECT_FALSE(runner.state().user.empty());
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(Suite, RefusedLoginSavesNothing) {
    login_answer = false;
    suite_runner runner(ws, steps(), settings());
    EXPECT_EQ(runner.run(), core::do_result::refused);
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(backups, 0);
    // Not even the backup's root folder may appear after a refused login.
    EXPECT_FALSE(fs::exists(fx.backup_root));
}

TEST_F(Suite, AFormThatRefusesKeepsTheLoopRunning) {
    suite_runner runner(ws, steps(), settings());
    // Starts at a value the form's counter cannot have, so a step that did not run cannot pass for
    // a form that was not asked.
    int asked_at_first_exit = -1;
    bool open_after_refusal = false;
    later(0, [&] {
        keeper f;
        f.refusals = 1;
        later(0, [&] {
            runner.exit_command();  // refused: the run goes on
            // Read straight after the command, which shows that the form was asked before
            // exit_command returned.
            asked_at_first_exit = f.asked;
            open_after_refusal = f.is_open();
            EXPECT_EQ(saved, 0);
            // Queued rather than called here, so it can only happen if the loop is still turning
            // after the refusal.
            later(10, [&] { runner.exit_command(); });  // now it agrees
        });
        f.run();
    });
    EXPECT_EQ(runner.run(), core::do_result::ended);
    EXPECT_EQ(asked_at_first_exit, 1);
    EXPECT_TRUE(open_after_refusal);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(backups, 1);
}

TEST_F(Suite, F11MakesTheBackupsAndEndsWithoutSaving) {
    suite_runner runner(ws, steps(), settings());
    bool after_form = false;
    later(0, [&] {
        keeper f;
        f.refusals = 1000;  // never agrees
        later(0, [&] {
            guitest::activate(&f);
            QTest::keyClick(&f, Qt::Key_F11);
        });
        f.run();
        after_form = true;  // not reached: the caller of the form stops too
    });
    EXPECT_EQ(runner.run(), core::do_result::killed);
    EXPECT_FALSE(after_form);
    // The stop state is still set when run() returns, which is why TearDown resets it.
    EXPECT_TRUE(forms::qt::stopping());
    EXPECT_TRUE(formb::open_forms().empty()) << "the refusing form was closed all the same";
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(backups, 1);
    EXPECT_TRUE(fs::exists(day_folder() / "fact1124.dbf"));
    EXPECT_FALSE(runner.state().bucleaza);
}

TEST_F(Suite, ASecondCopyIsRefused) {
    // The running copy holds its temporary database; the second one's opening is refused.
    fs::create_directories(dir / "temp");
    // The table has to stay open for the whole test. If db were closed early, the exclusive open
    // in the login would succeed and the run would go on.
    auto db = CompanyFixture::check(tables::Table::create(dir / "temp" / "data6.dbf", {tables::fchar("x", 1)}));
    in_login = [this] {
        tables::OpenOptions o;
        o.exclusive = true;
        auto again = tables::Table::open(dir / "temp" / "data6.dbf", o);
        // Only a denied access counts as a second copy. Another error would leave fatal()
        // uncalled, and the expected exception below would be missing.
        if (!again && again.code() == tables::err::access_denied)
            core::fatal("programul mai este deschis", std::string(core::atentie));
    };
    suite_runner runner(ws, steps(), settings());
    EXPECT_THROW(runner.run(), core::fatal_stop);
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"programul mai este deschis"});
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(backups, 0);
}

TEST_F(Suite, StartupChecksEndTheRun) {
    // The cases share one fixture and run in order: the second moves useri.dbf away, and the third
    // puts it back before it removes install.dbf. Reordering them would break the renames.
    struct Case {
        const char* what;
        std::function<void(core::do_settings&)> change;
        std::string message;
    } cases[] = {
        {"temporary folder", [&](auto& s) {
             // A plain file stands where a parent folder is needed, so plain/temp cannot be
             // created.
             testsupport::write_file(dir / "plain", "x");
             s.caletemp = dir / "plain" / "temp";
         }, "nu se poate folosi temporarul"},
        {"users missing", [&](auto&) { fs::rename(fx.caleins / "useri.dbf", dir / "useri.dbf"); },
         "fisierul " + fx.caleins.string() + "/ SOC, USERI sau SOC_USER nu exista"},
        {"registry missing", [&](auto&) {
             // Without the users table back in place, the run would stop at the previous case's
             // message.
             fs::rename(dir / "useri.dbf", fx.caleins / "useri.dbf");
             fs::rename(fx.caleins / "install.dbf", dir / "install.dbf");
         }, "fisierul " + fx.caleins.string() + "/ INSTALL nu exista"},
    };
    for (const auto& c : cases) {
        // The ui is shared by the cases, so earlier messages must go before the exact comparison
        // below.
        ui.shown.clear();
        auto s = settings();
        c.change(s);
        suite_runner runner(ws, steps(), s);
        EXPECT_THROW(runner.run(), core::fatal_stop) << c.what;
        EXPECT_EQ(ui.messages(), std::vector<std::string>{c.message}) << c.what;
        // The counter is not reset between cases; staying at 0 shows that each check stops the run
        // before the login.
        EXPECT_EQ(logins, 0) << c.what;
    }
}

TEST_F(Suite, HourlyVersionCheckKeepsTheWindowResponsive) {
    std::string page = "never";
    // The handler looks at page on every request, so changing the string between two ticks changes
    // the server's answer. With "never" the request is left without a reply.
    testsupport::HttpServer server([&](const testsupport::HttpRequest&) {
        testsupport::HttpReply r;
        if (page == "never") r.never = true;
        r.body = page;
        return r;
    });
    core::online_settings online;
    online.versiune_host = server.base_url();
    // Long enough for a 10 ms timer to fire many times while the request is pending, short enough
    // for the test to wait it out.
    online.timeout = std::chrono::milliseconds(700);
    suite_runner runner(ws, steps(), settings(), online, "Q8", 1);
    std::vector<core::version_outcome> outcomes;
    runner.on_version = [&](const core::version_outcome& o) { outcomes.push_back(o); };

    core::goapp().set_timer1(false);
    // The return value tells whether the tick began a check.
    EXPECT_FALSE(runner.timer_tick()) << "the timer is off while a form is open";

    core::goapp().set_timer1(true);
    ASSERT_TRUE(runner.timer_tick());
    int turns = 0;
    bool pending_while_turning = false;
    // Fires only while the loop handles events. Seeing the check still running inside it proves
    // that the wait does not block the window.
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        ++turns;
        if (runner.version_check().running()) pending_while_turning = true;
    });
    beat.start(10);
    QEventLoop loop;
    // Set again now that there is a loop to leave: each outcome is stored and ends the wait.
    runner.on_version = [&](const core::version_outcome& o) {
        outcomes.push_back(o);
        loop.quit();
    };
    // A limit for the case that no outcome arrives: the test then fails on the count instead of
    // hanging.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    beat.stop();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].status, core::version_status::failed) << "the timeout";
    EXPECT_GT(turns, 0);
    EXPECT_TRUE(pending_while_turning) << "events were handled while the server kept silent";
    EXPECT_TRUE(ui.shown.empty()) << "a failed check is silent";

    // The version field "8 2" is shown as 8.2 in the message, and zelbor is shown with a capital.
    page = "|zelbor|8 2|01.12.2024";
    ASSERT_TRUE(runner.timer_tick());
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].status, core::version_status::new_version);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].kind, "print_line");
    EXPECT_EQ(ui.shown[0].text, "A aparut versiunea 8.2 a Zelbor");
    // 60 minutes of 60 seconds of 1000 ms make 3,600,000.
    EXPECT_EQ(runner.hourly_timer().interval(), 3'600'000);
}
