// The document and line checks on a damaged month: every finding with automatic repair off and
// on against golden reports and table dumps, and the cash-register reports rebuilt from the
// collections.
#include <gtest/gtest.h>

#include "calcule/ledger_support.h"
#include "calcule/stock/checks.h"
#include "calcule/stock/doc_checks.h"
#include "calcule/stock_support.h"
#include "core/tempdir.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using stocktest::report;

namespace {

// Rows of a damaged month are loaded from text files, ver_fct and verif_misc run over them, and
// the report and table dumps are compared with golden files. With repair off or the month locked,
// the dump taken before the run must equal the one after it. The last test checks the casam file
// on disk, since there the table is not open in the workspace.
const fs::path golden_dir = VDZ_STOCK_GOLDEN "/stock_documents";

// This list drives both loading and dumping. An alias added here is loaded when its text file
// exists, and it changes tables_on.txt as well as the before and after comparisons.
const stocktest::dump_list dumped = {
    {"o", {"nrf", "tip_art", "tip_doc", "data", "cod_f", "cod_g", "cu_g", "bc", "val_val", "plt_tot"}},
    {"c", {"refer", "den_m", "tip_art", "in", "cod_g", "locons", "pret_mag", "tva_c", "tva_v"}},
    {"comz", {"refer", "data", "tip_prod", "crt_prd"}},
    {"j", {"ident", "incasat"}},
    {"casam", {"nrf", "data", "bc", "tip_doc", "tip_art", "platit", "dctva0", "dctva9", "dctva18"}},
    {"l", {"cod_f", "den_b"}},
    {"k", {"den_m", "tip_mf", "tva"}},
};

void golden(const std::string& name, const std::string& got) { stocktest::golden(golden_dir, name, got); }

class StockDocuments : public ::testing::Test {
protected:
    void SetUp() override {
        core::set_temp_root(tmp.path() / "tmp");
        fs::create_directories(tmp.path() / "tmp");
        for (auto& [alias, fields] : dumped) {
            auto src = golden_dir / (alias + ".txt");
            if (fs::exists(src)) {
                ASSERT_TRUE(ledgertest::load_rows(co.t(alias), src)) << alias;
            }
        }
        co.app.s_monetar = 30;
        co.app.s_bonvinz = 31;
        p.err_text(1);
    }
    // Resets the temp root, which is kept outside the fixture, before its directory goes away.
    void TearDown() override { core::set_temp_root({}); }

    // Both checks write to the same report, so their order is part of what the golden files fix.
    void run_all() {
        stock::ver_fct(p);
        stock::verif_misc(p);
    }
    std::string dump() { return stocktest::dump(co, dumped); }

    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
};

TEST_F(StockDocuments, RepairOffOnlyReports) {
    p.repara_auto = false;
    // Taken after SetUp has loaded the damage, so an equal dump later means that no listed field
    // was changed.
    auto before = dump();
    run_all();
    golden("report_off.txt", report());
    EXPECT_EQ(dump(), before);
}

TEST_F(StockDocuments, RepairOnAndASecondRunLeavesWhatNeedsTheUser) {
    run_all();
    golden("report_on.txt", report());
    golden("tables_on.txt", dump());
    p.err_text(1);
    run_all();
    golden("report_again.txt", report());
}

TEST_F(StockDocuments, ALockedMonthRepairsNothing) {
    co.app.w_ro = true;
    auto before = dump();
    run_all();
    // run_all has switched repair off because of the lock; the findings are still reported, as the
    // last line checks.
    EXPECT_FALSE(p.repara_auto);
    EXPECT_EQ(dump(), before);
    EXPECT_NE(report().find("Articol lipsa in FACT"), std::string::npos);
}

TEST_F(StockDocuments, TheDocumentCheckOpensCasamItselfWhenItIsNotOpen) {
    ASSERT_TRUE(co.form.ws.close("casam"));
    stock::ver_fct(p);
    // The check must also close what it opened, leaving the workspace as it found it.
    EXPECT_EQ(co.form.ws.table("casam"), nullptr);
    auto file = co.path_of("casam");
    // Opened straight from the path, so the values read are those saved to the file.
    auto t = tables::Table::open(file, {});
    ASSERT_TRUE(t) << t.error().message;
    // Without this flag the test would pass when the rebuilt report is absent, as the loop would
    // compare nothing.
    bool found = false;
    for (uint32_t r = 1; r <= (*t)->row_count(); ++r) {
        ASSERT_TRUE((*t)->go(r));
        if (base::rtrim((*t)->get("nrf")->as_text()) == "M-2-15-") {
            found = true;
            // The amount paid is split by VAT rate: 100 + 50 = 150, from 2 receipts in bc.
            EXPECT_EQ((*t)->get("platit")->as_number(), 150);
            EXPECT_EQ((*t)->get("dctva9")->as_number(), 100);
            EXPECT_EQ((*t)->get("dctva18")->as_number(), 50);
            EXPECT_EQ((*t)->get("bc")->as_number(), 2);
        }
    }
    EXPECT_TRUE(found);
}

}  // namespace
