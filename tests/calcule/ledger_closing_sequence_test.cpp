// The month close as one sequence on the posted fixture month: every carry in its order, and a
// second close that refuses the payroll copy but still carries the advances.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calcule/ledger/closing_sequence.h"
#include "calcule/ledger/payroll_close.h"
#include "calcule/ledger_posting_support.h"
#include "calcule/proc.h"
#include "tables/workspace.h"

namespace {

using tables::Value;

// Declaration order matters: co is built from dir.path(), so dir has to be constructed before it
// and destroyed after it.
struct closing {
    testsupport::TempDir dir;
    ledgertest::company co{dir.path()};
    calcule::run_ctx ctx;

    // Posts the fixture month before opening the two payroll tables, since the close works on what
    // was posted. The checks are EXPECT because ASSERT returns from the function and cannot be
    // used in a constructor.
    closing() {
        co.proc1.err_text(1);
        ledgertest::post_fixture_month(co, ctx);
        open(41, "pers");
        open(40, "saly");
        auto& pers = co.t("pers");
        EXPECT_TRUE(pers.append_blank());
        EXPECT_TRUE(pers.replace("marca", Value(1)));
        EXPECT_TRUE(pers.replace("nume", Value(std::string("POPESCU ION"))));
        EXPECT_TRUE(pers.table_update());
    }
    void open(int crt, const char* alias) {
        // A free area is selected first so that the table does not open over one already in use.
        co.form.ws.select(co.form.ws.free_area());
        co.form.comune1.open_fis(crt, co.date, {}, alias);
        EXPECT_TRUE(co.t(alias).set_buffering(tables::Buffering::row_optimistic));
    }
};

std::vector<std::string> names_of(const std::vector<ledger::carry_outcome>& v) {
    std::vector<std::string> out;
    for (auto& o : v) out.push_back(o.name);
    return out;
}

}  // namespace

TEST(ClosingSequence, CarriesInOrderAndRefusesASecondPayrollCopyOnly) {
    closing c;
    // A refused carry keeps its place in the result, so the same six names are expected after both
    // closes.
    const std::vector<std::string> order = {"tsm_plt", "tsm_mag", "tsm_stoc", "tsm_sal", "tsm_deco", "tsm_fact"};

    auto first = ledger::close_month(c.co.proc1, c.ctx);
    EXPECT_EQ(names_of(first), order);
    for (auto& o : first) EXPECT_TRUE(o.carried) << o.name << ": " << o.why;

    // Runs on the same company and context, so it meets what the first close left behind.
    auto second = ledger::close_month(c.co.proc1, c.ctx);
    EXPECT_EQ(names_of(second), order);
    for (auto& o : second) {
        if (o.name == "tsm_sal") {
            EXPECT_FALSE(o.carried);
            EXPECT_EQ(o.why, ledger::nu_s_a_transmis);
        } else {
            EXPECT_TRUE(o.carried) << o.name << ": " << o.why;
        }
    }
}
