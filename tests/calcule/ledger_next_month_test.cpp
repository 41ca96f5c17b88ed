// The next-month frame of the month close: the next month's tables under their aliases, the
// locked next month, the rollback of a failed carry, the month-level locks.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "calcule/ledger/next_month.h"
#include "calcule/ledger_support.h"
#include "calcule/month_lock.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace ledger;
using S = std::vector<std::string>;

namespace {

// Exercises `run_carry`, the frame that every carry here passes through: it takes the locks of
// both months, opens the asked April tables in the form's workspace, runs the body inside a
// transaction, then commits or rolls back and restores the form's aliases. The tests give it small
// bodies and look at what is left: rows in the April file, open aliases, transaction level,
// messages and error codes. A body must run only once locks and tables are in hand, which the
// `ran` flags check.
class NextMonth : public ::testing::Test {
protected:
    // The file does not exist until April is first opened for writing, and the month lock test
    // relies on that.
    fs::path april_sold() const { return co.root / "firma" / "sold417.dbf"; }
    // The rows of the next month's `sold` as "bc|sold", deleted rows left out.
    S april_rows() {
        // Reads through its own workspace, so it sees what reached the file and does not disturb
        // the aliases under test.
        tables::Workspace ws;
        auto t = ledgertest::open_in(ws, april_sold(), "x");
        if (!t) return {"cannot open: " + t.error().message};
        S out;
        for (auto st = (*t)->go_top(); st && !(*t)->eof(); st = (*t)->skip(1))
            if (!(*t)->deleted())
                out.push_back(std::to_string(static_cast<int>((*t)->get("bc")->as_number())) + "|" +
                              std::to_string(static_cast<int>((*t)->get("sold")->as_number())));
        return out;
    }
    // A carry that appends one row to `soldnou`, then ends with `result`.
    base::Status append(int bc, base::Status result = {}) {
        // An error given as `result` is returned after the row is written, so the frame has
        // something to roll back. `append(7)` leaves the row "7|70".
        return run_carry(p, ctx, "proba", {soldnou}, [&](next_month& nm) -> base::Status {
            tables::Table& t = nm[soldnou];
            if (auto s = t.append_blank(); !s) return s;
            if (auto s = t.replace("bc", tables::Value(bc)); !s) return s;
            if (auto s = t.replace("sold", tables::Value(bc * 10)); !s) return s;
            return result;
        });
    }

    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
    calcule::run_ctx ctx;
};

// The last message box shown.
const platform::ScriptedUi::Shown& last_box(const platform::ScriptedUi& ui) {
    // Walks backwards past entries of other kinds, such as status lines.
    for (auto it = ui.shown.rbegin(); it != ui.shown.rend(); ++it)
        if (it->kind == "message") return *it;
    // Static, so the returned reference stays valid when no message was shown.
    static const platform::ScriptedUi::Shown none;
    return none;
}

}  // namespace

TEST(NextMonthDate, AddsOneMonthClampingTheDay) {
    // The day is cut to the length of the new month: 31 March gives 30 April, and 31 January 2016
    // gives 29 February.
    EXPECT_EQ(next_month_date(base::make_date(2017, 3, 31)), base::make_date(2017, 4, 30));
    EXPECT_EQ(next_month_date(base::make_date(2012, 12, 15)), base::make_date(2013, 1, 15));
    EXPECT_EQ(next_month_date(base::make_date(2016, 1, 31)), base::make_date(2016, 2, 29));
}

TEST_F(NextMonth, OpensTheNextMonthUnderItsAliasesAndPutsTheFormBack) {
    // Noted beforehand, because during the carry the same alias points at April's file.
    const fs::path march_casam = co.t("casam").path();
    // The checks in the body count only if it runs, so the flag is tested afterwards.
    bool ran = false;
    auto st = run_carry(p, ctx, "proba", {soldnou, casam}, [&](next_month& nm) -> base::Status {
        ran = true;
        EXPECT_EQ(nm.date(), base::make_date(2017, 4, 30));
        EXPECT_EQ(nm[soldnou].path().filename(), "sold417.dbf");
        EXPECT_EQ(nm[casam].path().filename(), "casam417.dbf");
        EXPECT_EQ(co.form.ws.table("casam"), &nm[casam]);
        for (const auto& t : nm.tables()) {
            EXPECT_FALSE(t->exclusive()) << t.alias();
            EXPECT_EQ(t->buffering(), static_cast<int>(tables::Buffering::row_optimistic)) << t.alias();
        }
        // A table that was not asked for is reported as null.
        EXPECT_EQ(nm.table("pltnou"), nullptr);
        EXPECT_EQ(co.form.ws.transaction_level(), 1);
        return {};
    });
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_TRUE(ran);
    EXPECT_EQ(ctx.cls_d, co.date);
    EXPECT_FALSE(co.form.ws.used("soldnou"));
    EXPECT_EQ(co.form.ws.transaction_level(), 0);
    ASSERT_NE(co.form.ws.table("casam"), nullptr);
    // The alias is open on March's file again, not merely closed.
    EXPECT_EQ(co.form.ws.table("casam")->path(), march_casam);
    EXPECT_TRUE(fs::exists(co.root / "firma" / "casam417.dbf"));

    // The payroll copy leaves `cls_d` alone; an alias left open by an earlier run is closed
    // first and stays closed.
    calcule::run_ctx other;
    ASSERT_TRUE(ledgertest::open_in(co.form.ws, april_sold(), "soldnou"));
    ASSERT_TRUE(run_carry(p, other, "proba", {soldnou}, [](next_month&) { return base::Status{}; }, false));
    EXPECT_TRUE(other.cls_d.empty());
    EXPECT_FALSE(co.form.ws.used("soldnou"));
}

TEST_F(NextMonth, AFailedCarryRollsBackAndTheEarlierOneStands) {
    // A committed row from an earlier carry, so the test can tell undoing the failed run from
    // emptying the table.
    ASSERT_TRUE(append(7));
    EXPECT_EQ(april_rows(), (S{"7|70"}));

    auto st = append(8, base::make_error(39, "boom"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().code, 39);
    EXPECT_EQ(april_rows(), (S{"7|70"}));
    EXPECT_EQ(co.ui.messages(), (S{"proba: boom"}));
    EXPECT_EQ(last_box(co.ui).title, "eroare in proc");
    // The error code is also left on the `proc`, besides being returned.
    EXPECT_EQ(p.ult_err, 39);
    EXPECT_EQ(co.form.ws.transaction_level(), 0);
    EXPECT_FALSE(co.form.ws.used("soldnou"));
}

TEST_F(NextMonth, ALockedNextMonthStopsTheCarryBeforeItWrites) {
    // Creates the April files, which must exist before they can be made read-only.
    ASSERT_TRUE(append(7));
    for (const char* f : {"sold417.dbf", "sold417.cdx"})
        fs::permissions(co.root / "firma" / f, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    bool ran = false;
    // Only `sold` is locked, yet the whole carry stops: one read-only table among those asked is
    // enough.
    auto st = run_carry(p, ctx, "tsm_plt", {soldnou, casam}, [&](next_month&) {
        ran = true;
        return base::Status{};
    });
    ASSERT_FALSE(st);
    EXPECT_FALSE(ran);
    EXPECT_EQ(st.error().code, err_next_month_locked);
    EXPECT_EQ(co.ui.messages(), (S{"Luna 04/2017 este blocata; nu s-a transmis nimic (tsm_plt)"}));
    EXPECT_EQ(last_box(co.ui).icon, platform::Icon::Stop);
    EXPECT_EQ(april_rows(), (S{"7|70"}));
    EXPECT_FALSE(co.form.ws.used("soldnou"));
    EXPECT_EQ(co.form.ws.table("casam")->path().filename(), "casam317.dbf");
}

TEST_F(NextMonth, TheMonthLocksOfBothMonthsRefuseASecondRun) {
    // Another station runs in the month closed, then in the month written.
    for (base::Date held : {co.date, base::make_date(2017, 4, 1)}) {
        // Held by the parent until the end of the loop body, hence for as long as the child runs.
        auto lock = calcule::month_lock::take(co.root / "firma", held, "clc_bal");
        ASSERT_TRUE(lock);
        // A separate process stands for the other station. The child leaves through `_exit`, so it
        // runs no destructors and does not delete the temporary folder the parent still uses.
        pid_t pid = ::fork();
        if (pid == 0) {
            co.ui.shown.clear();
            bool ran = false;
            auto st = run_carry(p, ctx, "proba", {soldnou}, [&](next_month&) {
                ran = true;
                return base::Status{};
            });
            // Exit codes: 1 the carry went through, 2 it failed for another reason, 3 the body
            // ran, 4 April's file was created, 5 the message is not the single one naming the
            // holder; 0 is a correct refusal.
            int rc = st ? 1 : st.error().code != calcule::err_month_locked ? 2 : ran ? 3 : fs::exists(april_sold()) ? 4 : 0;
            if (rc == 0 && (co.ui.messages().size() != 1 || co.ui.messages()[0].find("este ocupata de rularea: clc_bal") == std::string::npos))
                rc = 5;
            ::_exit(rc);
        }
        int ws = 0;
        ::waitpid(pid, &ws, 0);
        // Prints the raw wait status, in which Linux keeps the exit code in the second byte: exit
        // code 4 shows as 1024.
        EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << "held month " << base::to_dmy(held) << ", child " << ws;
    }
}
