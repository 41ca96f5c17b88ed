// The month's data checks of the stock module on a damaged month: every finding, with
// automatic repair off and on, against golden reports and table dumps.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "calcule/ledger_support.h"
#include "calcule/stock_support.h"
#include "calcule/stock/checks.h"
#include "base/text.h"
#include "core/tempdir.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using stocktest::report;

namespace {

// The fixture loads the damaged rows that exist as text files beside the golden reports, runs the
// six checks in one sequence and compares the collected report and a dump of the tables with
// stored files. The tests vary the repair switch, the month lock and single settings. Three
// further tests call single checks directly and need no golden file.
const fs::path golden_dir = VDZ_STOCK_GOLDEN "/stock_checks";

// The fields each dump shows, by alias.
const stocktest::dump_list dumped = {
    {"l", {"cod_f", "den_b"}},
    {"tip_doc", {"ord", "denum"}},
    {"tip_mf", {"ord", "denum", "stoc"}},
    {"h", {"cod_g", "gest", "tip_stoc"}},
    {"retete", {"nr_reteta", "tip_art", "den_r", "den_m"}},
    {"o", {"nrf", "data"}},
    {"j", {"refer", "data_plt", "incasat", "platit"}},
    {"k", {"den_m", "tip_mf", "tva"}},
};

std::string dump(ledgertest::company& co) { return stocktest::dump(co, dumped); }
void golden(const std::string& name, const std::string& got) { stocktest::golden(golden_dir, name, got); }

class StockChecks : public ::testing::Test {
protected:
    void SetUp() override {
        core::set_temp_root(tmp.path() / "tmp");
        fs::create_directories(tmp.path() / "tmp");
        // The dump list also says what to load. A table without a text file keeps whatever the
        // fixture company put in it.
        for (auto& [alias, fields] : dumped) {
            auto src = golden_dir / (alias + ".txt");
            if (fs::exists(src)) {
                ASSERT_TRUE(ledgertest::load_rows(co.t(alias), src)) << alias;
            }
        }
        co.app.nume_tert = 1;
        p.err_text(1);
    }
    // The temp root is set through a free function and outlives the fixture object, so it is
    // cleared before the directory it points to is removed.
    void TearDown() override { core::set_temp_root({}); }

    // One report gathers the findings of all six checks and is compared whole, so keep this order
    // in step with the golden files.
    void run_all() {
        stock::verif_l(p);
        stock::verif_tipuri(p);
        stock::verif_retete(p);
        stock::verif_si_ben(p);
        stock::verif_si_plat(p);
        stock::verif_k(p);
    }

    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
};

TEST_F(StockChecks, RepairOffReportsAndMakesOnlyTheAlwaysOnRepairs) {
    p.repara_auto = false;
    run_all();
    golden("report_off.txt", report());
    golden("tables_off.txt", dump(co));
}

TEST_F(StockChecks, RepairOnAndASecondRunLeavesWhatNeedsTheUser) {
    run_all();
    golden("report_on.txt", report());
    golden("tables_on.txt", dump(co));
    // The second run works on the tables as the first one repaired them, so report_again holds
    // what repair could not settle.
    p.err_text(1);
    run_all();
    golden("report_again.txt", report());
}

TEST_F(StockChecks, LockedMonthRepairsNothingButTheMethodsAndRecipeHeaders) {
    co.app.w_ro = true;
    run_all();
    // The checks themselves switch repair off when the month is locked; the test never sets it.
    EXPECT_FALSE(p.repara_auto);
    auto d = dump(co);
    // A deleted row starts its dump line with a tilde.
    EXPECT_EQ(d.find("\n~"), std::string::npos) << d;  // nothing deleted
    EXPECT_NE(d.find("D2|DEPOZIT NOU|5"), std::string::npos);
    // Fields follow the order given in dumped: nr_reteta 2, tip_art 0, then TORT in both den_r and
    // den_m.
    EXPECT_NE(d.find("2|0|TORT|TORT\n"), std::string::npos);
    // The name keeps its odd case. With nume_tert at 1 an unlocked month would turn it into "Mixt
    // De Tot  Sa".
    EXPECT_NE(d.find("RO400|mIXT de tot  SA"), std::string::npos);
}

TEST_F(StockChecks, PartnerNamesTakeTheCaseOfTheSetting) {
    struct {
        int nume_tert;
        // Setting 2 gives capitals, 0 and 1 both give capitalised words. The double space must
        // survive in every case.
        const char* want;
    } cases[] = {{2, "MIXT DE TOT  SA"}, {0, "Mixt De Tot  Sa"}, {1, "Mixt De Tot  Sa"}};
    for (auto& c : cases) {
        co.app.nume_tert = c.nume_tert;
        auto& l = co.t("l");
        // Row 6 gets the mixed-case name back on each pass, because the previous pass rewrote it.
        // The second go(6) is needed as the check may leave the cursor elsewhere.
        ASSERT_TRUE(l.go(6));
        ASSERT_TRUE(l.replace("den_b", tables::Value(std::string("mIXT de tot  SA"))));
        stock::verif_l(p);
        ASSERT_TRUE(l.go(6));
        EXPECT_EQ(base::rtrim(l.get("den_b")->as_text()), c.want) << c.nume_tert;
    }
}

TEST_F(StockChecks, VerCotaAcceptsTheRatesInForce) {
    // This makes 5 an accepted rate; 0, 9 and 19 pass without being set here.
    co.app.cota_3 = 5;
    struct {
        double rate;
        bool ok;
    } cases[] = {{0, true}, {9, true}, {19, true}, {5, true}, {7, false}, {24, false}};
    for (auto& c : cases) {
        // Cleared so that the messages compared below belong to this rate alone.
        co.ui.shown.clear();
        EXPECT_EQ(stock::ver_cota(p, c.rate), c.ok) << c.rate;
        EXPECT_EQ(co.ui.messages(), c.ok ? std::vector<std::string>{} : std::vector<std::string>{"cota TVA eronata"})
            << c.rate;
    }
}

TEST_F(StockChecks, ATableThatCannotBeReadIsReportedAndTheOthersRun) {
    ASSERT_TRUE(co.form.ws.close("l"));
    p.repara_auto = false;
    stock::verif_l(p);
    stock::verif_si_plat(p);
    auto r = report();
    // rfind from position 0 equal to 0 means the report starts with the failed check's name.
    EXPECT_EQ(r.rfind("verif_l: ", 0), 0u) << r;
    // The key is printed at its full field width of 15, so the expected text is padded too.
    EXPECT_NE(r.find(ledgertest::pad("P1", 15) + " ori incasat ori platit"), std::string::npos) << r;
}

}  // namespace
