// Depreciation notes: the cards recomputed from their schedule rows and the month's depreciation
// and wear posted by the grid or by the article types' accounts.
#include <gtest/gtest.h>

#include "calcule/ledger/depreciation.h"
#include "calcule/ledger_posting_support.h"
#include "base/text.h"
#include "core/tempdir.h"

using namespace ledger;
using ledgertest::multiset_of;
using S = std::vector<std::string>;

namespace {

// SetUp only opens the card tables. Each test then fills them, with fixture_cards() for the two
// stored cards or with card() for a single card of its own, before it calls cont_mf or clcmf2.
class LedgerDepreciation : public ::testing::Test {
protected:
    void SetUp() override {
        p.err_text(1);
        ASSERT_TRUE(open_mifix(p));
    }
    void fixture_cards() {
        ledgertest::load_posting(co, "mifix", "mifix.txt");
        ledgertest::load_posting(co, "mifix2", "mifix2.txt");
    }
    // A card of kind 1 (12,000 over 5 years) with the given schedule rows (kind, month, value).
    void card(std::vector<std::tuple<int, int, double>> rows, base::Date out = {}) {
        // The card and its schedule rows share key K9, number 9 and kind 1, which ties them
        // together. 12,000 over 5 years is 60 months of 200, the base figure of the tests below.
        // An empty data_out means the asset is still in use.
        auto& m = co.t("mifix");
        ASSERT_TRUE(m.append_blank());
        ASSERT_TRUE(m.replace("key", tables::Value("K9")));
        ASSERT_TRUE(m.replace("nrinv", tables::Value(9)));
        ASSERT_TRUE(m.replace("tip_art", tables::Value(1)));
        ASSERT_TRUE(m.replace("den", tables::Value("STRUNG")));
        ASSERT_TRUE(m.replace("grupa", tables::Value(2)));
        ASSERT_TRUE(m.replace("valinv", tables::Value(12000.0)));
        ASSERT_TRUE(m.replace("durn", tables::Value(5)));
        ASSERT_TRUE(m.replace("data_out", tables::Value(out)));
        ASSERT_TRUE(m.table_update());
        auto& m2 = co.t("mifix2");
        // Each row is committed on its own before the next is appended. The year is fixed at 2017,
        // so only the month decides whether a row falls before, in or after March.
        for (auto [tip, ll, val] : rows) {
            ASSERT_TRUE(m2.append_blank());
            ASSERT_TRUE(m2.replace("key", tables::Value("K9")));
            ASSERT_TRUE(m2.replace("nrinv", tables::Value(9)));
            ASSERT_TRUE(m2.replace("tip_art", tables::Value(1)));
            ASSERT_TRUE(m2.replace("tip", tables::Value(tip)));
            ASSERT_TRUE(m2.replace("ll", tables::Value(ll)));
            ASSERT_TRUE(m2.replace("aa", tables::Value(2017)));
            ASSERT_TRUE(m2.replace("val", tables::Value(val)));
            ASSERT_TRUE(m2.table_update());
        }
    }
    // Reads whatever row mifix stands on, so the caller must position the table with go() first.
    double field(const char* f) { return co.t("mifix").get(f)->as_number(); }

    testsupport::TempDir tmp;
    // co needs the path of tmp and p refers into co, so these three members must stay in this
    // order.
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
};

}  // namespace

TEST_F(LedgerDepreciation, FixtureCardsPostTheirMonth) {
    fixture_cards();
    ASSERT_TRUE(cont_mf(p));
    // The expected lines are in text order, so the comparison does not depend on the order in
    // which the cards were posted.
    const S want = {"603|303|350.00", "6811|2813|200.00"};
    EXPECT_EQ(multiset_of(co.t("i")), want);
    // SCAUN got its row of the month.
    auto& m2 = co.t("mifix2");
    // The fixture file brings four schedule rows, and the fifth is the one added by the posting.
    ASSERT_EQ(m2.row_count(), 5u);
    ASSERT_TRUE(m2.go(5));
    EXPECT_EQ(base::rtrim(m2.get("key")->as_text()), "K2");
    EXPECT_EQ(m2.get("val")->as_number(), 350);
    EXPECT_EQ(m2.get("ll")->as_number(), 3);
    // MASINA: two earlier months and March.
    auto& m = co.t("mifix");
    ASSERT_TRUE(m.go(1));
    // Three months of 200 give 600 accumulated, of which March is the 200 in vallun.
    EXPECT_EQ(field("val_amort"), 600);
    EXPECT_EQ(field("vallun"), 200);
    EXPECT_EQ(field("am_lun"), 200);
    // The line's text names the group, the location and the profit centre.
    auto& i = co.t("i");
    for (auto s = i.go_top(); s && !i.eof(); s = i.skip(1))
        if (i.get("nr_lucrnou")->as_number() == 22) {
            EXPECT_EQ(base::rtrim(i.get("text")->as_text()), "Amortizare grupa  2 gest=D1     c.profit    0");
        }

    // Again: the same lines, the schedule row not added twice.
    ASSERT_TRUE(cont_mf(p));
    EXPECT_EQ(multiset_of(co.t("i")), want);
    EXPECT_EQ(m2.row_count(), 5u);
}

TEST_F(LedgerDepreciation, Recomputation) {
    struct row {
        const char* what;
        std::vector<std::tuple<int, int, double>> rows;
        base::Date out;
        double am_lun, modinv, vallun, val_amort;
    };
    // am_lun follows from value and duration, not from the schedule rows: (12,000 + 1,200) / 60 =
    // 220 after the change, while vallun stays at the 200 recorded for the month. With an exit in
    // March the month's own row drops out of both sums, leaving February's 200. Of two rows for
    // March only the later counts, so the total is 180 and not 330.
    const row cases[] = {
        {"12,000 over 5 years", {{1, 2, 200}, {1, 3, 200}}, {}, 200, 0, 200, 400},
        {"a change of 1,200 in the month", {{2, 3, 1200}, {1, 3, 200}}, {}, 220, 1200, 200, 200},
        {"a change after the month does not count", {{2, 4, 1200}}, {}, 200, 0, 0, 0},
        {"exit in March", {{1, 2, 200}, {1, 3, 200}}, base::make_date(2017, 3, 20), 200, 0, 0, 200},
        {"two rows of the month: the last one", {{1, 3, 150}, {1, 3, 180}}, {}, 200, 0, 180, 180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& m = co.t("mifix");
        auto& m2 = co.t("mifix2");
        // All cases use key K9, so the previous case's card and rows must be deleted or they would
        // enter this case's sums.
        for (auto* t : {&m, &m2})
            for (auto s = t->go_top(); s && !t->eof(); s = t->skip(1)) ASSERT_TRUE(t->delete_row());
        card(c.rows, c.out);
        ASSERT_TRUE(clcmf2(p, "K9"));
        // card() appended this case's card last, so the last row is the one to read, whatever row
        // the recomputation left current.
        ASSERT_TRUE(m.go(m.row_count()));
        EXPECT_EQ(field("am_lun"), c.am_lun);
        EXPECT_EQ(field("modinv"), c.modinv);
        EXPECT_EQ(field("vallun"), c.vallun);
        EXPECT_EQ(field("val_amort"), c.val_amort);
    }
}

TEST_F(LedgerDepreciation, ExitedAssetIsNotPostedAndOverDepreciationIsAFinding) {
    // An exit on the first day of the month already keeps the whole month from being posted.
    card({{1, 3, 200}}, base::make_date(2017, 3, 1));
    ASSERT_TRUE(cont_mf(p));
    EXPECT_EQ(multiset_of(co.t("i")), S{});

    auto& m = co.t("mifix");
    ASSERT_TRUE(m.go(1));
    // The same card is put back in use with a value of 100, below its single depreciation of 200.
    // The finding is only a report: the line of 200.00 is posted all the same.
    ASSERT_TRUE(m.replace("data_out", tables::Value(base::Date{})));
    ASSERT_TRUE(m.replace("valinv", tables::Value(100.0)));
    ASSERT_TRUE(m.table_update());
    ASSERT_TRUE(cont_mf(p));
    EXPECT_EQ(multiset_of(co.t("i")), S{"6811|2813|200.00"});
    EXPECT_EQ(ledgertest::report_text(),
              "la mijlocul fix: STRUNG         9 valoarea amortizata > valoare de inventar\r\n");
}

TEST_F(LedgerDepreciation, SimplifiedModeTakesTheArticleTypesAccounts) {
    fixture_cards();
    // The value 2 selects the simplified mode. Amounts and accounts come out as with the grid, so
    // only the line texts, which name the asset instead of its group, show which path was taken.
    co.app.s_inccc = 2;
    ASSERT_TRUE(cont_mf(p));
    EXPECT_EQ(multiset_of(co.t("i")), (S{"603|303|350.00", "6811|2813|200.00"}));
    auto& i = co.t("i");
    for (auto s = i.go_top(); s && !i.eof(); s = i.skip(1)) {
        int w = static_cast<int>(i.get("nr_lucrnou")->as_number());
        EXPECT_TRUE(w == 22|| w == 23);
        std::string t(base::rtrim(i.get("text")->as_text()));
        EXPECT_TRUE(t == " amortizare MASINA" || t == " amortizare SCAUN") << t;
    }
}

TEST_F(LedgerDepreciation, LockedMonthPostsNothing) {
    fixture_cards();
    // A locked month is not an error: cont_mf still returns true, but it writes no line and does
    // not add the schedule row that makes five in an open month.
    co.app.w_ro = true;
    ASSERT_TRUE(cont_mf(p));
    EXPECT_EQ(multiset_of(co.t("i")), S{});
    EXPECT_EQ(co.t("mifix2").row_count(), 4u);
}
