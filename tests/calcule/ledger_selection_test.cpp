// Which rules of the fixture grid post an amount: the (rule number, amount) of each line written.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "calcule/ledger/selection.h"
#include "base/text.h"
#include "calcule/ledger_support.h"
#include "support/test_support.h"

using namespace ledger;
using posted = std::vector<std::pair<int, double>>;

namespace {
class LedgerSelection : public ::testing::Test {
protected:
    void SetUp() override {
        auto& o = co.t("o");
        ASSERT_TRUE(o.append_blank());
        ASSERT_TRUE(o.replace("nrf", tables::Value("F1")));
        ASSERT_TRUE(o.replace("data", tables::Value(base::make_date(2017, 3, 2))));
        ASSERT_TRUE(o.table_update());
    }
    // A rule appended to the grid.
    void add_rule(int nr, int la_ce, int tip_marfa, int tip_doc, const char* cod_g, int cm, int semn,
                  const char* s_deb, const char* s_cdt, int ordine, const char* cu_gest = "**") {
        auto& r = co.t("r");
        ASSERT_TRUE(r.append_blank());
        ASSERT_TRUE(r.replace("nr_lucrnou", tables::Value(nr)));
        ASSERT_TRUE(r.replace("la_ce", tables::Value(la_ce)));
        ASSERT_TRUE(r.replace("tip_marfa", tables::Value(tip_marfa)));
        ASSERT_TRUE(r.replace("tip_doc", tables::Value(tip_doc)));
        ASSERT_TRUE(r.replace("cod_g", tables::Value(cod_g)));
        ASSERT_TRUE(r.replace("cu_gest", tables::Value(cu_gest)));
        ASSERT_TRUE(r.replace("cm", tables::Value(cm)));
        ASSERT_TRUE(r.replace("semn", tables::Value(semn)));
        ASSERT_TRUE(r.replace("nr_nota", tables::Value(nr)));
        ASSERT_TRUE(r.replace("s_deb", tables::Value(s_deb)));
        ASSERT_TRUE(r.replace("s_cdt", tables::Value(s_cdt)));
        ASSERT_TRUE(r.replace("ordine", tables::Value(ordine)));
        ASSERT_TRUE(r.table_update());
    }
    void group(const char* cod_g, int tip_mf, int tip_art, const char* refer = "F1", const char* locons = "") {
        ctx.temp_3 = ledgertest::make_temp_3(co.form.ws, {refer, cod_g, locons, "TIP", tip_mf, tip_art, 0});
    }
    // The lines written since the last call: rule number (the end of the text) and amount.
    posted take() {
        posted out;
        auto& i = co.t("i");
        (void)i.set_order("");
        for (uint32_t r = seen + 1; r <= i.row_count(); ++r) {
            (void)i.go(r);
            std::string text(base::rtrim(i.get("text")->as_text()));
            out.emplace_back(std::stoi(text.substr(text.size() - 5)), i.get("suma")->as_number());
        }
        seen = i.row_count();
        return out;
    }

    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
    run_ctx ctx;
    uint32_t seen = 0;
};
}  // namespace

TEST_F(LedgerSelection, Nt3_4DocumentFilter) {
    group("D1", 1, 3);
    // Only the rule of the exact type; 3/3 holds two rules, one per type.
    ASSERT_TRUE(nt3_4(p, ctx, 3, 1, 1, "D1", "", 0, 1, 100));
    EXPECT_EQ(take(), (posted{{1, 100}}));
    ASSERT_TRUE(nt3_4(p, ctx, 3, 3, 2, "D1", "", 0, 1, 19));
    EXPECT_EQ(take(), (posted{{4, 19}}));
    ASSERT_TRUE(nt3_4(p, ctx, 3, 1, 1, "D1", "", 0, 1, 0));
    EXPECT_EQ(take(), posted{});

    // A rule of any type beside the exact one posts the amount twice.
    add_rule(3, 1, 99999, 99999, "**", 0, 1, "635", "401", 20);
    ASSERT_TRUE(nt3_4(p, ctx, 3, 1, 1, "D1", "", 0, 1, 100));
    EXPECT_EQ(take(), (posted{{1, 100}, {20, 100}}));

    // A rule whose stock account the type lacks (SERVICII) writes nothing; its siblings post.
    add_rule(3, 1, 2, 99999, "**", 0, 1, "9999", "401", 21);
    group("D1", 2, 3);
    ASSERT_TRUE(nt3_4(p, ctx, 3, 1, 2, "D1", "", 0, 1, 40));
    EXPECT_EQ(take(), (posted{{2, 40}, {20, 40}}));

    // Asset group: 0 accepts any `cm`, 2 the rule of group 2, 5 none.
    group("D1", 3, 3);
    ASSERT_TRUE(nt3_4(p, ctx, 3, 1, 3, "D1", "", 0, 1, 500));
    EXPECT_EQ(take(), (posted{{5, 500}, {20, 500}}));
    ASSERT_TRUE(nt3_4(p, ctx, 3, 1, 3, "D1", "", 2, 1, 500));
    EXPECT_EQ(take(), (posted{{5, 500}}));
    ASSERT_TRUE(nt3_4(p, ctx, 3, 1, 3, "D1", "", 5, 1, 500));
    EXPECT_EQ(take(), posted{});
}

TEST_F(LedgerSelection, Nt3_4DocumentTypeCounterLocationAndSign) {
    add_rule(6, 1, 99999, 1, "**", 0, 1, "371", "401", 21);  // a real document type
    add_rule(6, 1, 99999, 0, "**", 0, 1, "371", "401", 22);  // document type 0
    add_rule(6, 1, 99999, 99999, "**", 0, 1, "371", "401", 23, "D1");
    add_rule(6, 1, 99999, 99999, "*D", 0, 2, "371", "401", 24);
    group("M1", 1, 6, "T1", "D1");
    // A transfer passes document type 0; the counter-location pattern is tested when one is given.
    ASSERT_TRUE(nt3_4(p, ctx, 6, 1, 1, "M1", "D1", 0, 0, 30));
    EXPECT_EQ(take(), (posted{{10, 30}, {22, 30}, {23, 30}}));
    ASSERT_TRUE(nt3_4(p, ctx, 6, 1, 1, "M1", "M1", 0, 0, 30));
    EXPECT_EQ(take(), (posted{{10, 30}, {22, 30}}));
    // Without a counter-location its pattern is not tested; document type 1 reaches rule 21.
    ASSERT_TRUE(nt3_4(p, ctx, 6, 1, 1, "M1", "", 0, 1, 30));
    EXPECT_EQ(take(), (posted{{10, 30}, {21, 30}, {23, 30}}));
    // A depot: the negating rule turns a negative amount positive.
    group("D1", 1, 6);
    ASSERT_TRUE(nt3_4(p, ctx, 6, 1, 1, "D1", "", 0, 0, -50));
    EXPECT_EQ(take(), (posted{{10, -50}, {22, -50}, {23, -50}, {24, 50}}));
    // A location the table does not hold passes every pattern.
    group("X9", 1, 6);
    ASSERT_TRUE(nt3_4(p, ctx, 6, 1, 1, "X9", "", 0, 0, 5));
    EXPECT_EQ(take(), (posted{{10, 5}, {22, 5}, {23, 5}, {24, -5}}));
}

TEST_F(LedgerSelection, Nt3_5CounterLocationFilter) {
    group("M1", 1, 6, "T1", "D1");
    // Shop totals of transfer entries: the "*A" rules hold for the shop, not for the depot.
    ASSERT_TRUE(nt3_5(p, ctx, 6, 49, "M1", "D1", 10));
    EXPECT_EQ(take(), (posted{{11, 10}}));
    ASSERT_TRUE(nt3_5(p, ctx, 6, 49, "D1", "M1", 10));
    EXPECT_EQ(take(), posted{});
    // With an article type given, 99999 is no wildcard.
    ASSERT_TRUE(nt3_5(p, ctx, 6, 50, "M1", "D1", 10, 1));
    EXPECT_EQ(take(), posted{});
    add_rule(6, 50, 1, 5, "M1", 3, 2, "371", "4428", 25);
    ASSERT_TRUE(nt3_5(p, ctx, 6, 50, "M1", "", 10, 1));
    EXPECT_EQ(take(), (posted{{25, -10}}));
    ASSERT_TRUE(nt3_5(p, ctx, 6, 50, "M1", "X9", 10));
    EXPECT_EQ(take(), (posted{{12, 10}, {25, -10}}));
}

TEST_F(LedgerSelection, Nt3_2OneRulePerPatternKey) {
    add_rule(15, 61, 1, 1, "**", 0, 1, "371", "378", 30);
    add_rule(15, 61, 2, 2, "**", 0, 1, "371", "378", 31);  // a second "**": never used
    add_rule(15, 61, 3, 3, "*A", 7, 2, "371", "378", 32);
    add_rule(15, 61, 1, 1, "D1", 0, 1, "371", "378", 33);
    add_rule(15, 61, 1, 1, "D1", 0, 1, "371", "378", 34);
    group("D1", 1, 15);
    // A depot posts through the "*A" rule too: the kind is not tested here.
    ASSERT_TRUE(nt3_2(p, ctx, 15, 61, -8));
    EXPECT_EQ(take(), (posted{{33, -8}, {30, -8}, {32, 8}}));
    group("M1", 1, 15);
    ASSERT_TRUE(nt3_2(p, ctx, 15, 61, 8));
    EXPECT_EQ(take(), (posted{{30, 8}, {32, -8}}));
    ASSERT_TRUE(nt3_2(p, ctx, 15, 61, 0));
    ASSERT_TRUE(nt3_2(p, ctx, 15, 62, 8));
    EXPECT_EQ(take(), posted{});
}

TEST_F(LedgerSelection, ProductionSelection) {
    auto& comz = co.t("comz");
    ASSERT_TRUE(comz.append_blank());
    ASSERT_TRUE(comz.replace("refer", tables::Value("P1")));
    ASSERT_TRUE(comz.replace("crt_prd", tables::Value(3)));
    ASSERT_TRUE(comz.table_update());
    add_rule(10, 1, 1, 1, "**", 3, 1, "601", "371", 40);
    add_rule(10, 2, 1, 1, "**", 3, 1, "345", "711", 41);
    add_rule(10, 1, 1, 1, "**", 0, 1, "601", "371", 42);
    add_rule(10, 1, 99999, 1, "**", 3, 1, "601", "371", 43);  // 99999 is no wildcard here
    add_rule(10, 1, 1, 1, "M1", 3, 2, "601", "371", 44);
    group("D1", 1, 10, "P1");
    ASSERT_TRUE(nt3_prod(p, ctx, 10, 70, 90));
    EXPECT_EQ(take(), (posted{{40, 70}, {41, 90}}));
    // Without a production order the type counts as 0.
    group("M1", 1, 10, "P2");
    ASSERT_TRUE(nt3_prod(p, ctx, 10, 70, 90));
    EXPECT_EQ(take(), (posted{{42, 70}}));
}
