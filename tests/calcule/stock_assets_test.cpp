// The fixed-asset card roll-up over the month's cards and schedule rows.
#include <gtest/gtest.h>

#include "base/text.h"
#include "calcule/ledger_support.h"
#include "calcule/stock/fixed_assets.h"
#include "support/test_support.h"

namespace {
// Each test gets a fresh company whose working month is March 2017, with three cards in mifix and
// their schedule in mifix2. The tests call mf_calcul for a key and read the result from the mifix
// row it leaves current, then count the schedule rows still there. A call made while another card
// is current only moves to the card; the roll-up happens on a call that finds the card already
// current.
class StockAssets : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto [crt, alias] : {std::pair{24, "mifix"}, std::pair{25, "mifix2"}}) {
            co.form.ws.select(co.form.ws.free_area());
            co.form.comune1.open_fis(crt, co.date, {}, alias);
            ASSERT_TRUE(co.t(alias).set_buffering(tables::Buffering::row_optimistic));
        }
        card("K0", "ALTUL", {});
        card("K1", "MASINA", base::make_date(2017, 3, 15));
        card("K2", "UTILAJ", {});
        // The monthly value is 10 plus the month number, so a result shows which month it came
        // from: March gives 13, the vallun expected for K2.
        for (const char* k : {"K1", "K2"})
            for (int m = 1; m <= 12; ++m) sched(k, 1, m, 10 + m, "");
        // The two moves of K1 stand on either side of the working month: February must take
        // effect, May must not.
        sched("K1", 3, 2, 0, "M1");
        sched("K1", 3, 5, 0, "X9");
    }
    void card(const char* key, const char* den, base::Date out) {
        auto& t = co.t("mifix");
        ASSERT_TRUE(t.append_blank());
        ASSERT_TRUE(t.replace("key", tables::Value(key)) && t.replace("den", tables::Value(den)));
        ASSERT_TRUE(t.replace("tip_art", tables::Value(1)) && t.replace("gest", tables::Value("D1")));
        ASSERT_TRUE(t.replace("data_out", tables::Value(out)));
        ASSERT_TRUE(t.table_update());
    }
    void sched(const char* key, int tip, int ll, double val, const char* cod_g) {
        auto& t = co.t("mifix2");
        ASSERT_TRUE(t.append_blank());
        ASSERT_TRUE(t.replace("key", tables::Value(key)) && t.replace("tip_art", tables::Value(1)));
        ASSERT_TRUE(t.replace("tip", tables::Value(tip)) && t.replace("ll", tables::Value(ll)));
        ASSERT_TRUE(t.replace("aa", tables::Value(2017)) && t.replace("val", tables::Value(val)));
        ASSERT_TRUE(t.replace("cod_g", tables::Value(cod_g)));
        ASSERT_TRUE(t.table_update());
    }
    // Key fields come back padded, hence the rtrim. The walk moves the cursor of mifix2 but leaves
    // mifix on its card.
    size_t rows_of(const char* key) {
        size_t n = 0;
        auto& t = co.t("mifix2");
        for (auto s = t.go_top(); s && !t.eof(); s = t.skip(1)) n += base::rtrim(t.get("key")->as_text()) == key;
        return n;
    }
    std::string txt(const char* f) { return std::string(base::rtrim(co.t("mifix").get(f)->as_text())); }
    double num(const char* f) { return co.t("mifix").get(f)->as_number(); }

    // Declared before co, which is built from its path and must be destroyed first.
    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
};
}  // namespace

TEST_F(StockAssets, ExitInTheWorkingMonth) {
    ASSERT_TRUE(co.t("mifix").go(1));  // another card is current: the first call only positions
    ASSERT_TRUE(stock::mf_calcul(co.proc1, "K1", 1));
    EXPECT_EQ(txt("key"), "K1");
    EXPECT_EQ(num("vallun"), 0);
    // Still 12 monthly rows plus 2 moves, as nothing has been calculated yet.
    EXPECT_EQ(rows_of("K1"), 14u);
    ASSERT_TRUE(stock::mf_calcul(co.proc1, "K1", 1));
    EXPECT_EQ(num("vallun"), 0);   // the March row is on or after the exit month
    EXPECT_EQ(txt("gest"), "M1");  // the May move lies after the working month
    EXPECT_EQ(txt("gest_ini"), "D1");
    EXPECT_EQ(num("tip_amort"), 1);
    EXPECT_EQ(rows_of("K1"), 3u);  // January, February and the February move
    EXPECT_EQ(rows_of("K2"), 12u);
}

TEST_F(StockAssets, DepreciationOfTheWorkingMonthAndMissingKeys) {
    // Cards are appended in the order K0, K1, K2, so row 3 is K2 and a single call calculates.
    ASSERT_TRUE(co.t("mifix").go(3));
    ASSERT_TRUE(stock::mf_calcul(co.proc1, "K2", 1));
    EXPECT_EQ(num("vallun"), 13);
    EXPECT_EQ(txt("gest"), "D1");
    EXPECT_EQ(rows_of("K2"), 12u);
    // An unknown key is not a failure: the call returns true and tells the user.
    ASSERT_TRUE(stock::mf_calcul(co.proc1, "K9", 1));
    EXPECT_EQ(co.ui.messages(), std::vector<std::string>{"keye inexistenta in mifix2 "});
}
