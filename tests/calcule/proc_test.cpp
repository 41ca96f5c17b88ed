// The business-procedure object: its start, the check report, the error handler, the meter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "calcule/proc.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/tempdir.h"
#include "platform/ui.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::write_file;

namespace {
// Runs the procedure object against a temporary root of its own and a scripted user interface that
// records what would be shown. TearDown() resets the root before `tmp` is destroyed, so the global
// setting does not outlive the folder.
class ProcTest : public ::testing::Test {
protected:
    void SetUp() override { core::set_temp_root(tmp.path()); }
    void TearDown() override { core::set_temp_root({}); }
    fs::path report() const { return *calcule::proc::report_path(); }
    // Counts how often a text file was put on view, which is how mode 3 shows the report.
    size_t viewed() const {
        size_t n = 0;
        for (auto& s : ui.shown) n += s.kind == "show_text_file";
        return n;
    }

    // The order matters: members are destroyed in reverse, so each scope guard lets go before the
    // application or interface it refers to.
    testsupport::TempDir tmp;
    core::application app;
    core::scoped_goapp use_app{app};
    platform::ScriptedUi ui;
    platform::ScopedUi use_ui{ui};
};
}  // namespace

TEST_F(ProcTest, InitFollowsTheMonthAndTheApplication) {
    app.nrztvan = 3;
    calcule::proc open_month;
    // Filled beforehand to show that Init() clears it.
    open_month.cont_alte(2) = "4427";
    open_month.Init();
    EXPECT_TRUE(open_month.repara_auto);
    EXPECT_EQ(open_month.nrz_tvan, 3);
    EXPECT_EQ(open_month.cont_alte(2), "");

    app.w_ro = true;
    calcule::proc locked;
    locked.Init();
    EXPECT_FALSE(locked.repara_auto);
}

// The report file is shared by the objects, while `nr_err` belongs to one object and decides
// whether its mode 3 shows the file.
TEST_F(ProcTest, CheckReportModes) {
    calcule::proc p, other;
    // Makes sure the report lies one folder below the test's root before anything is written to
    // it.
    ASSERT_EQ(report().parent_path().parent_path(), tmp.path());

    // Mode 2 without mode 1 appends to what an earlier run left; mode 3 shows it.
    write_file(report(), "old\r\n");
    p.err_text(2, "first\r\nsecond line\r\n");
    p.err_text(2, "");
    // Counts calls and not lines: the first call adds two lines and the second an empty text, yet
    // the total is 2.
    EXPECT_EQ(p.nr_err, 2);
    EXPECT_EQ(read_file(report()), "old\r\nfirst\r\nsecond line\r\n");
    p.err_text(3);
    EXPECT_EQ(viewed(), 1u);

    // Mode 1 empties the report; another object's findings do not make this one show it.
    p.err_text(1);
    EXPECT_EQ(p.nr_err, 0);
    EXPECT_FALSE(fs::exists(report()));
    other.err_text(2, "x\r\n");
    p.err_text(3);
    EXPECT_EQ(viewed(), 1u);
    EXPECT_EQ(other.nr_err, 1);

    // Other modes do nothing.
    p.err_text(7, "ignored");
    EXPECT_EQ(p.nr_err, 0);
    EXPECT_EQ(read_file(report()), "x\r\n");
}

TEST_F(ProcTest, CheckReportDoesNotFollowAPlantedLink) {
    calcule::proc p;
    fs::path target = tmp / "victim.txt";
    write_file(target, "keep");
    // The link needs an existing folder, and err_text() has not run yet.
    fs::create_directories(report().parent_path());
    fs::create_symlink(target, report());
    // With a link in the report's place, the finding must not reach the file it points to. Once
    // mode 1 has cleared the link, the next finding creates an ordinary report.
    p.err_text(2, "finding\r\n");
    EXPECT_EQ(read_file(target), "keep");
    // Mode 1 removes the link itself, not its target.
    p.err_text(1);
    EXPECT_FALSE(fs::is_symlink(report()));
    EXPECT_EQ(read_file(target), "keep");
    p.err_text(2, "finding\r\n");
    EXPECT_EQ(read_file(report()), "finding\r\n");
}

TEST_F(ProcTest, ErrorHandlerKeepsTheNumberAndTellsTheUser) {
    calcule::proc p;
    p.Error(base::Error{1585, "Update conflict."}, "cont_1fct1");
    p.Error(base::Error{39, "Numeric overflow."}, "cont_1fct1");
    EXPECT_EQ(p.ult_err, 39);
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[1].text, "Numeric overflow.");
    EXPECT_EQ(ui.shown[1].title, "eroare in proc");
    EXPECT_EQ(ui.shown[1].icon, platform::Icon::Warning);

    // A run-wide error command silences the box; the number is still kept.
    {
        // The guard silences the box until the end of this block; the questions further down
        // appear again.
        auto quiet = core::quiet_errors();
        p.Error(base::Error{109, "Record is in use by another user."});
    }
    EXPECT_EQ(p.ult_err, 109);
    EXPECT_EQ(ui.shown.size(), 2u);

    // Developer mode asks; Yes opens the debugger.
    app.efxp = true;
    int debugger = 0;
    core::set_debugger_hook([&] { ++debugger; });
    // Answers are used in order, so the two errors below get No and then Yes and the debugger
    // opens once.
    ui.answers = {platform::Answer::No, platform::Answer::Yes};
    p.Error(base::Error{12, "Variable 'X' is not found."});
    p.Error(base::Error{12, "Variable 'X' is not found."});
    // The hook is global and captures a local by reference, so it is removed before the test ends.
    core::set_debugger_hook({});
    EXPECT_EQ(debugger, 1);
    EXPECT_EQ(ui.shown.back().text, "Variable 'X' is not found. step ?");
    EXPECT_EQ(ui.shown.back().buttons, platform::Buttons::YesNo);
    EXPECT_EQ(ui.shown.back().icon, platform::Icon::Question);
}

TEST_F(ProcTest, ProgressMeterDrawsOnlyWhenTheStepMovedByMoreThanOne) {
    calcule::proc p;
    auto statuses = [&] {
        std::vector<std::string> r;
        for (auto& s : ui.shown)
            if (s.kind == "status") r.push_back(s.text);
        return r;
    };
    p.contor_bar(1, 30);
    EXPECT_TRUE(statuses().empty());
    // Drawn because the distance is taken from the last step drawn, still 0, and not from the
    // skipped 1. The bar has 160 marks at full length and both figures are cut down: 2 / 30 gives
    // 10 marks and 6 %.
    p.contor_bar(2, 30);
    ASSERT_EQ(statuses().size(), 1u);
    EXPECT_EQ(statuses()[0], std::string(10, '|') + " 6%");

    ui.shown.clear();
    calcule::proc q;
    // Going back from 22 to 2 also counts as movement and is drawn. The repeated 2 and the 3 are
    // not, and 4 is, being 2 away from the last drawn step.
    for (double step : {22, 2, 2, 3, 4}) q.contor_bar(step, 30);
    auto s = statuses();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], std::string(117, '|') + " 73%");
    EXPECT_EQ(s[1], std::string(10, '|') + " 6%");
    EXPECT_EQ(s[2], std::string(21, '|') + " 13%");

    ui.shown.clear();
    calcule::proc r;
    r.contor_bar(5, 30, "rulaje");
    r.contor_bar(30, 30);
    s = statuses();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], std::string(26, '|') + " 16%rulaje");
    EXPECT_EQ(s[1], std::string(160, '|') + " 100%");
    EXPECT_EQ(r.old_contor, 30);
}

// For the bytes 195 and 63 the shared routine gives "I", while this object's version turns 195
// into "A" and keeps the question mark.
TEST_F(ProcTest, FoldingTwinLacksThePair195And63) {
    calcule::proc p;
    core::comune c;
    EXPECT_EQ(c.diacritice("\xC3?"), "I");
    EXPECT_EQ(p.diacritice("\xC3?"), "A?");
    // The literal is split because the "a" after \x9B would otherwise be read as another hex
    // digit. Outer blanks are dropped, the quote and brackets become underscores, and the byte
    // after 195 is kept.
    EXPECT_EQ(p.diacritice(" \xC8\x9B" "ara\xC3\xAE'[x] ", true), "taraA\xAE__x_");
}
