// The value check of the month's documents: one document of every kind, with automatic repair
// on and off.
#include <gtest/gtest.h>

#include "base/text.h"
#include "calcule/ledger_support.h"
#include "calcule/stock/doc_values.h"
#include "calcule/stock_support.h"
#include "core/tempdir.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using stocktest::report;

namespace {

// Runs the monthly document check, ver_fct_val, over one small set of documents that covers the
// different kinds. SetUp gives every header a wrong total of 999 and adds the lines, payments and
// cash-register row from which the right figures follow. The check writes its corrections into the
// tables and its remarks into the report text, so the tests run it once and then look at both.
// Only the switch for automatic repair differs between the two tests.
class StockValues : public ::testing::Test {
protected:
    void SetUp() override {
        // The temp root outlives the fixture object, so TearDown resets it; otherwise the next
        // test would inherit a folder belonging to this one.
        core::set_temp_root(tmp.path() / "tmp");
        fs::create_directories(tmp.path() / "tmp");
        co.app.nrzpr1 = 2;
        co.app.s_zmg = 2;
        // Z0 has no kind and the second entry no number, so both should be rejected. P10 carries
        // its order data in val_val and plt_tot. OLD has the same defect as Z0 but a negative day,
        // which the loop turns into 10 February, before the month being checked.
        struct d {
            const char* nrf;
            int kind, day;
            const char *cod_f, *cod_g, *cu_g;
            double val_val, plt_tot;
        } docs[] = {{"Z0", 0, 5, "", "", "", 0, 0},         {"", 1, 6, "RO100", "D1", "", 0, 0},
                    {"FF", 1, 7, "RO100", "D1", "", 0, 0},  {"FC", 2, 8, "RO200", "D1", "", 0, 0},
                    {"T4", 4, 9, "", "D1", "M1", 0, 0},     {"B8", 8, 10, "", "M1", "", 0, 0},
                    {"P10", 10, 11, "", "D1", "", 2, 3},    {"D15", 15, 12, "", "M1", "", 0, 0},
                    {"OLD", 0, -10, "", "", "", 0, 0}};
        auto& o = co.t("o");
        for (auto& x : docs) {
            ASSERT_TRUE(o.append_blank());
            ASSERT_TRUE(o.replace("nrf", tables::Value(x.nrf)));
            ASSERT_TRUE(o.replace("tip_art", tables::Value(x.kind)));
            ASSERT_TRUE(o.replace("data", tables::Value(x.day > 0 ? base::make_date(2017, 3, x.day)
                                                                  : base::make_date(2017, 2, -x.day))));
            ASSERT_TRUE(o.replace("cod_f", tables::Value(x.cod_f)));
            ASSERT_TRUE(o.replace("cod_g", tables::Value(x.cod_g)));
            ASSERT_TRUE(o.replace("cu_g", tables::Value(x.cu_g)));
            ASSERT_TRUE(o.replace("val_val", tables::Value(x.val_val)));
            ASSERT_TRUE(o.replace("plt_tot", tables::Value(x.plt_tot)));
            // Wrong for every document on purpose, so that a corrected total can be told from an
            // untouched one.
            ASSERT_TRUE(o.replace("val_tot", tables::Value(999.0)));
            ASSERT_TRUE(o.table_update());
        }
        // The amounts are chosen to give distinct totals. T4 leaves the depot at 2 x 10 = 20 and
        // enters the shop at 2 x 12 = 24. B8 sells 119 at 19% and 109 at 9%, so 228 with 28 of
        // VAT. D15 replaces a price of 11.90 with 13.09, a change of 1.19.
        struct l {
            const char *refer, *cod_g, *locons;
            int kind;
            bool in;
            double cant, pret_in, pret_mag, tva_v, val_tva;
        } lines[] = {{"FF", "D1", "", 3, true, 2, 10, 0, 19, 3.8},    {"FC", "D1", "", 2, false, 1, 10, 0, 19, 0},
                     {"T4", "D1", "M1", 4, false, 2, 10, 0, 19, 0},   {"T4", "M1", "D1", 4, true, 2, 10, 12, 19, 0},
                     {"B8", "M1", "", 8, false, 1, 50, 119, 19, 19},  {"B8", "M1", "", 8, false, 1, 50, 109, 9, 9},
                     {"D15", "M1", "", 15, false, 1, 0, 11.9, 19, 0}, {"D15", "M1", "", 15, true, 1, 0, 13.09, 19, 0}};
        auto& c = co.t("c");
        for (auto& x : lines) {
            ASSERT_TRUE(c.append_blank());
            ASSERT_TRUE(c.replace("refer", tables::Value(x.refer)));
            ASSERT_TRUE(c.replace("den_m", tables::Value("MARFA A")));
            ASSERT_TRUE(c.replace("cod_g", tables::Value(x.cod_g)));
            ASSERT_TRUE(c.replace("locons", tables::Value(x.locons)));
            ASSERT_TRUE(c.replace("tip_art", tables::Value(x.kind)));
            ASSERT_TRUE(c.replace("in", tables::Value(x.in)));
            ASSERT_TRUE(c.replace("cant", tables::Value(x.cant)));
            ASSERT_TRUE(c.replace("pret_in", tables::Value(x.pret_in)));
            ASSERT_TRUE(c.replace("pret_mag", tables::Value(x.pret_mag)));
            ASSERT_TRUE(c.replace("tva_v", tables::Value(x.tva_v)));
            ASSERT_TRUE(c.replace("val_tva", tables::Value(x.val_tva)));
            ASSERT_TRUE(c.table_update());
        }
        // Makes refer the active order for the check. kinds_of clears it, so that helper belongs
        // after ver_fct_val, not before.
        ASSERT_TRUE(c.set_order("refer"));
        auto& j = co.t("j");
        // One payment to the supplier and one receipt from the client, each in its own column.
        // Both are expected as positive settled amounts, 50 and 30.
        for (auto [refer, in, out] : {std::tuple{"FF", 0.0, 50.0}, std::tuple{"FC", 30.0, 0.0}}) {
            ASSERT_TRUE(j.append_blank());
            ASSERT_TRUE(j.replace("refer", tables::Value(refer)));
            ASSERT_TRUE(j.replace("incasat", tables::Value(in)));
            ASSERT_TRUE(j.replace("platit", tables::Value(out)));
            ASSERT_TRUE(j.replace("data_plt", tables::Value(base::make_date(2017, 3, 20))));
            ASSERT_TRUE(j.table_update());
        }
        auto& casam = co.t("casam");
        // A cash-register row for B8 without amounts, so the figures read later must come from the
        // check.
        ASSERT_TRUE(casam.append_blank());
        ASSERT_TRUE(casam.replace("nrf", tables::Value("B8")));
        ASSERT_TRUE(casam.replace("tip_art", tables::Value(8)));
        ASSERT_TRUE(casam.table_update());
        p.err_text(1);
    }
    // Also called when an assertion in SetUp fails, so the temp root is reset in that case too.
    void TearDown() override { core::set_temp_root({}); }

    // The document of that number (deleted rows too): a field's value.
    tables::Value doc(const std::string& nrf, const char* field, bool* deleted = nullptr) {
        auto& o = co.t("o");
        // Without an index the rows are visited by record number, deleted ones included.
        EXPECT_TRUE(o.set_order(""));
        for (uint32_t n = 1; n <= o.row_count(); ++n) {
            EXPECT_TRUE(o.go(n));
            if (base::rtrim(o.get("nrf")->as_text()) != nrf) continue;
            if (deleted) *deleted = o.deleted();
            // Returns the first match, so a blank number would find the document that has none.
            return *o.get(field);
        }
        // The function returns a value, so it cannot use the fatal assertions, which need a void
        // function; the failure is recorded and an empty value returned.
        ADD_FAILURE() << "no document " << nrf;
        return {};
    }
    // Gives the kinds in record order, one per line, so a line that kept its old kind shows up.
    std::vector<double> kinds_of(const std::string& refer) {
        std::vector<double> out;
        auto& c = co.t("c");
        EXPECT_TRUE(c.set_order(""));
        for (uint32_t n = 1; n <= c.row_count(); ++n) {
            EXPECT_TRUE(c.go(n));
            if (base::rtrim(c.get("refer")->as_text()) == refer) out.push_back(c.get("tip_art")->as_number());
        }
        return out;
    }

    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
};

TEST_F(StockValues, EveryKindOfDocument) {
    stock::ver_fct_val(p);
    auto r = report();
    // rfind from position 0 matches only at the start, so these two remarks must open the report,
    // in document order.
    EXPECT_EQ(r.rfind("articol fara tip in FACT , s-a sters\narticol fara data sau seri doc. in FACT , s-a sters\n", 0),
              0u)
        << r;
    // Starts as false so that the expected true can only come from the deletion mark read in
    // doc().
    bool gone = false;
    doc("Z0", "nrf", &gone);
    EXPECT_TRUE(gone);
    doc("OLD", "nrf", &gone);
    EXPECT_FALSE(gone);  // dated before the month
    // Invoices: totals recomputed (999 was wrong), settled amounts with the supplier's sign.
    EXPECT_NE(r.find(ledgertest::pad("FF", 15) + " valoare corectata        999->"), std::string::npos) << r;
    // The client remark has no blank before valoare, unlike the supplier one; both spacings are
    // part of the expected text.
    EXPECT_NE(r.find(ledgertest::pad("FC", 15) + "valoare corectata        999->"), std::string::npos) << r;
    EXPECT_EQ(doc("FF", "plt_tot").as_number(), 50);
    EXPECT_EQ(doc("FC", "plt_tot").as_number(), 30);
    // Transfer: entry at the shop's retail price, exit at the depot's input price.
    EXPECT_EQ(doc("T4", "tip_art").as_number(), 6);
    EXPECT_EQ(doc("T4", "val_tot").as_number(), 24);
    EXPECT_EQ(doc("T4", "val_imob").as_number(), 20);
    EXPECT_EQ(base::rtrim(doc("T4", "cod_f").as_text()), "M1");
    EXPECT_EQ(kinds_of("T4"), (std::vector<double>{6, 6}));
    // Shop sale: the document's total and its cash-register report by rate.
    EXPECT_EQ(doc("B8", "val_tot").as_number(), 228);
    auto& casam = co.t("casam");
    // The last row is read, which holds whether the check filled the existing row or appended
    // another.
    ASSERT_TRUE(casam.go(casam.row_count()));
    EXPECT_EQ(casam.get("incasat")->as_number(), 228);
    // dctva0 holds the VAT of both rates, 19 + 9, while the other two hold sales with VAT
    // included; the 19% sales go into dctva18.
    EXPECT_EQ(casam.get("dctva0")->as_number(), 28);
    EXPECT_EQ(casam.get("dctva9")->as_number(), 109);
    EXPECT_EQ(casam.get("dctva18")->as_number(), 119);
    // Production: the order appended.
    auto& comz = co.t("comz");
    ASSERT_TRUE(comz.go(comz.row_count()));
    EXPECT_EQ(base::rtrim(comz.get("refer")->as_text()), "P10");
    // The 2 and 3 are what P10 carried in val_val and plt_tot.
    EXPECT_EQ(comz.get("tip_prod")->as_number(), 2);
    EXPECT_EQ(comz.get("crt_prd")->as_number(), 3);
    // Price change: the exit's price without VAT, the value entry less exit.
    EXPECT_NEAR(doc("D15", "val_tot").as_number(), 1.19, 1e-9);
}

TEST_F(StockValues, WithRepairOffNothingIsDeleted) {
    // The same faults are still reported, but without the words saying that the row was deleted.
    p.repara_auto = false;
    stock::ver_fct_val(p);
    auto r = report();
    EXPECT_EQ(r.rfind("articol fara tip in FACT\narticol fara data sau seri doc. in FACT\n", 0), 0u) << r;
    // Starts as true, so the test fails if doc() never finds the document.
    bool gone = true;
    doc("Z0", "nrf", &gone);
    EXPECT_FALSE(gone);
}

}  // namespace
