// `do` on the suite's app with a scripted event side: the login, a form that refuses to close,
// the settings saved through the store (changed ones only), the backups from the settings.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <deque>

#include "base/clock.h"
#include "core/fatal.h"
#include "core/suite_app.h"
#include "core/suite_do.h"
#include "platform/ui.h"
#include "support/company_fixture.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testsupport::CompanyFixture;

namespace {

// The event side: each wait "processes events" by running the next scripted step; cleanup
// answers from a queue (true when empty).
struct scripted_loop : core::suite_loop {
    std::deque<bool> cleanups;
    std::deque<std::function<void()>> events;
    int waits = 0, cleanup2s = 0, fa_keys = 0;
    bool was_killed = false;
    void fa_key() override { ++fa_keys; }
    void wait_events() override {
        ++waits;
        if (!events.empty()) {
            // The step is taken off the queue before it runs, so it may add further steps without
            // disturbing the one being executed. An empty queue makes the wait return at once.
            auto e = std::move(events.front());
            events.pop_front();
            e();
        }
    }
    bool cleanup() override {
        if (cleanups.empty()) return true;
        bool r = cleanups.front();
        cleanups.pop_front();
        return r;
    }
    void cleanup2() override { ++cleanup2s; }
    bool killed() const override { return was_killed; }
};

// The app, store, run state and loop last for the whole test, so counters and flags carry over
// from one run_do to the next. As members, a must come before installed and ui before scoped,
// because the second of each pair refers to the first.
struct SuiteDo : ::testing::Test {
    testsupport::TempDir dir;
    CompanyFixture fx{dir.path()};
    core::app a;
    core::scoped_goapp installed{a};
    core::memory_settings_store store;
    platform::ScriptedUi ui;
    platform::ScopedUi scoped{ui};
    core::run_state st;
    scripted_loop loop;

    void SetUp() override { base::set_today(base::make_date(2024, 11, 6)); }
    void TearDown() override { base::set_today({}); }

    core::do_settings settings() {
        core::do_settings s;
        s.caleins = fx.caleins;
        s.caletemp = dir / "temp";
        return s;
    }
    // Does what a login leaves behind: company, folder and date, then the loaded settings with
    // their snapshot. All of it happens even when the answer is false, so a refused run has a
    // changed setting at hand that must not be saved.
    std::function<bool(tables::Workspace&)> login(bool answer) {
        return [this, answer](tables::Workspace&) {
            a.s_numesc = "SC Demo SRL";
            a.calefis = fx.calefis;
            a.data = fx.data;
            a.s_save = 1;
            a.loaded_settings() = core::load_settings(a, store, fx.data);
            // Must follow the loading, which would overwrite it. The snapshot does not hold this
            // 3, so item 575 is written at a normal end.
            a.s_zeci = 3;  // a setting changed during the run
            return answer;
        };
    }
    fs::path day_folder() const { return fx.backup_root / "demo" / "demo_s" / "WEDNESDA"; }
};

}  // namespace

TEST_F(SuiteDo, RefusalKeepsTheLoopThenSettingsAndBackups) {
    // Two refusals and one consent give three passes, each binding the keys and waiting once;
    // cleanup2 runs only after the loop has ended.
    loop.cleanups = {false, false, true};
    auto steps = core::app_steps(a, store, fx.backup_root, login(true));
    auto r = core::run_do(st, a.workspace(), loop, steps, settings());
    EXPECT_EQ(r, core::do_result::ended);
    EXPECT_EQ(loop.waits, 3) << "the loop went on twice";
    EXPECT_EQ(loop.fa_keys, 3) << "the keys are bound at each pass";
    EXPECT_EQ(loop.cleanup2s, 1);
    EXPECT_EQ(a.calculator, st.calculator);
    EXPECT_FALSE(a.calculator.empty());
    EXPECT_EQ(a.caletemp, dir / "temp");
    // Stops the test if the row is missing, since at() below would throw.
    ASSERT_TRUE(store.rows.count({575, ""})) << "the settings were saved";
    EXPECT_EQ(std::get<double>(store.rows.at({575, ""})), 3);
    EXPECT_TRUE(fs::exists(day_folder() / "fact1124.dbf"));
    EXPECT_TRUE(fs::exists(day_folder() / "mfan24.dbf"));
    EXPECT_TRUE(fs::exists(day_folder() / "plati1124.dbf"));
}

TEST_F(SuiteDo, RefusedLoginAndKilledRunSaveNothing) {
    {
        auto steps = core::app_steps(a, store, fx.backup_root, login(false));
        EXPECT_EQ(core::run_do(st, a.workspace(), loop, steps, settings()), core::do_result::refused);
        EXPECT_EQ(store.writes, 0);
        EXPECT_FALSE(fs::exists(fx.backup_root));
        // The final cleanup runs even though the login was refused and the loop never began.
        EXPECT_EQ(loop.cleanup2s, 1);
    }
    {
        auto steps = core::app_steps(a, store, fx.backup_root, login(true));
        // The kill happens inside the wait, as a key press would. kilit_steps makes the backups
        // and clears bucleaza; killed() then tells run_do to skip saving the settings, although
        // s_zeci was changed.
        loop.events.push_back([&] {
            core::kilit_steps(st, loop, steps);  // F11 inside the wait
            loop.was_killed = true;
        });
        EXPECT_EQ(core::run_do(st, a.workspace(), loop, steps, settings()), core::do_result::killed);
        EXPECT_EQ(store.writes, 0) << "no settings saved";
        EXPECT_TRUE(fs::exists(day_folder() / "fact1124.dbf")) << "the backups were made";
        EXPECT_FALSE(st.bucleaza);
    }
}

TEST_F(SuiteDo, ASecondCopyIsRefusedAtTheMonthsOpening) {
    // The first copy, another process, holds its temporary database in the same folder.
    fs::create_directories(dir / "temp");
    // Two pipes keep the processes in step: ready tells the parent that the child holds the
    // database, and release keeps the child alive until the parent has finished.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        {
            // The app lives in its own block so that its destructor runs; _exit ends the child
            // without unwinding, and without running the test framework's exit code a second time.
            core::app first;
            first.caletemp = dir / "temp";
            first.recreate_data6();
            char c = 1;
            (void)!::write(ready[1], &c, 1);
            (void)!::read(release[0], &c, 1);  // until the parent is done
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char c = 0;
    // Blocks until the child has its database. If the child died early, the read would return 0
    // and stop the test, because the parent has closed its own writing end.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    auto steps = core::app_steps(a, store, fx.backup_root, [this](tables::Workspace&) {
        a.recreate_data6();  // what the opening of the month does first
        return true;
    });
    // The stop leaves run_do as an exception, so neither settings nor backups are reached. Closing
    // release afterwards ends the child's read; this works because the child closed its own copy
    // of that end.
    EXPECT_THROW(core::run_do(st, a.workspace(), loop, steps, settings()), core::fatal_stop);
    ::close(release[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(ready[0]);
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"programul mai este deschis"});
    EXPECT_EQ(store.writes, 0);
    EXPECT_FALSE(fs::exists(fx.backup_root));
}
