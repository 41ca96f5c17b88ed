// Money sums of an invoice or a partner over the month's payments, and the totals of a client
// invoice, on the fixture company (March 2017) with February rows carried into it.
#include <gtest/gtest.h>

#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/partners/sums.h"
#include "core/app.h"
#include "partners_money_support.h"
#include "tables/workspace.h"

using moneytest::add;
using moneytest::d;
using tables::Value;

namespace {

class Sums : public moneytest::Company {
protected:
    void SetUp() override {
        add(co, "l", {{"cod_f", Value("RO300")}, {"den_b", Value("Client Doi")}, {"cod", Value("C2")}});
        add(co, "o", {{"nrf", Value("C1")}, {"tip_art", Value(2)}, {"tip_doc", Value(1)}, {"data", d(2017, 3, 15)},
                      {"cod_f", Value("RO200")}, {"val_tot", Value(71.40)}, {"corectie", Value(0.01)}});
        add(co, "o", {{"nrf", Value("C0")}, {"tip_art", Value(2)}, {"tip_doc", Value(1)}, {"data", d(2017, 2, 10)},
                      {"cod_f", Value("RO200")}, {"val_tot", Value(100.0)}});
        add(co, "o", {{"nrf", Value("F1")}, {"tip_art", Value(1)}, {"tip_doc", Value(1)}, {"data", d(2017, 3, 10)},
                      {"cod_f", Value("RO200")}, {"val_tot", Value(119.0)}});
        add(co, "o", {{"nrf", Value("E1")}, {"tip_art", Value(2)}, {"tip_doc", Value(7)}, {"data", d(2017, 3, 20)},
                      {"cod_f", Value("RO300")}, {"val_tot", Value(0.0)}});
        struct pay {
            const char* refer;
            const char* cod_f;
            int bc, tip_art;
            Value data;
            double incasat, platit, tva;
        };
        const pay rows[] = {
            {"C1", "RO200", 0, 0, d(2017, 3, 16), 10, 0, 1.6},   // cash
            {"C1", "RO200", 1, 0, d(2017, 3, 17), 20, 0, 0},     // bank
            {"C1", "RO200", 98, 0, d(2017, 3, 18), 5, 0, 0},     // compensation
            {"C1", "RO200", 97, 3, d(2017, 3, 19), 7, 0, 0},     // advance of another kind
            {"C1", "RO200", 1, 0, d(2017, 2, 20), 3, 0, 0},      // carried from February
            {"C1", "RO200", 5, 7, d(2017, 3, 20), 4, 0, 0.9},    // kind 7
            {"C1", "RO200", 1, 0, d(2017, 3, 21), 0, 0, 0.5},    // VAT part without amounts
            {"C1", "RO200", 1, 0, d(2017, 3, 22), 0, 2, 0},      // a payment reverses
            {"C10", "RO999", 0, 0, d(2017, 3, 16), 1000, 0, 9},  // another invoice, same prefix
            {"", "RO200", 0, 0, d(2017, 3, 5), 50, 0, 0},        // without invoice
            {"", "RO200", 0, 0, d(2017, 2, 5), 60, 0, 0},        // without invoice, February
        };
        for (auto& r : rows)
            add(co, "j", {{"refer", Value(r.refer)}, {"cod_f", Value(r.cod_f)}, {"bc", Value(r.bc)},
                          {"tip_art", Value(r.tip_art)}, {"data_plt", r.data}, {"incasat", Value(r.incasat)},
                          {"platit", Value(r.platit)}, {"dincaretva", Value(r.tva)}});
        on("o", "nrf", "C1");
        on("l", "cod_f", "RO200");
    }
    void on(const char* alias, const char* tag, const char* key) {
        auto f = ledger::seek_in(co.t(alias), tag, Value(std::string(key)), false);
        ASSERT_TRUE(f && *f) << alias << " " << key;
    }
    std::string selected() { return co.form.ws.current() ? co.form.ws.current()->alias() : ""; }
    double num(base::Result<double> r) {
        EXPECT_TRUE(r.ok()) << (r ? "" : r.error().message);
        return r ? *r : -1;
    }
};

TEST_F(Sums, CollectionsAndPaymentsByKind) {
    struct row {
        int kind;
        double incasat, platit;
    };
    const row cases[] = {
        {0, 10, 0},   // cash of the month
        {1, 25, 2},   // any other instrument, compensations included
        {2, 3, 0},    // the carried row
        {3, 50, 0},   // of the partner, without invoice, in the month
        {4, 85, 2},   // every row of kind 0 of the partner in the month
        {5, 7, 0},    // instrument 97 of any row kind
        {6, 5, 0},    // compensations
        {7, 0, 0},    // balance: nothing
    };
    ASSERT_TRUE(co.form.ws.select("k").ok());
    for (auto& c : cases) {
        EXPECT_DOUBLE_EQ(num(partners::incas1(co.proc1, c.kind)), c.incasat) << "kind " << c.kind;
        EXPECT_DOUBLE_EQ(num(partners::plat1(co.proc1, c.kind)), c.platit) << "kind " << c.kind;
        EXPECT_EQ(selected(), "k");
        if (c.kind != 7) {
            EXPECT_EQ(base::ascii_lower(co.t("j").order()), c.kind == 4 ? "cod_f" : "refer");
        }
    }
}

TEST_F(Sums, FilterOfJLimitsTheKindsButNotTheSettledAmount) {
    auto& j = co.t("j");
    ASSERT_TRUE(j.set_filter("bc = 1").ok());
    ASSERT_TRUE(j.set_order("id10").ok());
    EXPECT_DOUBLE_EQ(num(partners::incas1(co.proc1, 0)), 0);
    EXPECT_DOUBLE_EQ(num(partners::incas1(co.proc1, 1)), 20);
    ASSERT_TRUE(j.set_order("id10").ok());
    ASSERT_TRUE(co.form.ws.select("l").ok());
    // Carried and kind-7 rows count, the advance of kind 3 does not; the payment reverses.
    EXPECT_DOUBLE_EQ(num(partners::plt1f(co.proc1, "C1")), 10 + 20 + 5 + 3 + 4 - 2);
    EXPECT_DOUBLE_EQ(num(partners::plt1flc(co.proc1, "C1")), 10 + 20 + 5 + 4 - 2);
    EXPECT_EQ(selected(), "l");
    EXPECT_EQ(j.filter_text(), "bc = 1");
    EXPECT_EQ(base::ascii_lower(j.order()), "id10");
    // The one-row cursor keeps the last settled amount.
    auto* cur = co.form.ws.table("plt1f");
    ASSERT_NE(cur, nullptr);
    ASSERT_TRUE(cur->go_top().ok());
    EXPECT_DOUBLE_EQ(cur->get("plt1f")->as_number(), 40);
    EXPECT_DOUBLE_EQ(num(partners::plt1f(co.proc1, "NONE")), 0);
}

TEST_F(Sums, SettledAmountLeavesOutTheGivenRow) {
    auto& j = co.t("j");
    ASSERT_TRUE(j.set_order("").ok());
    ASSERT_TRUE(j.go_top().ok());
    double id10 = j.get("id10")->as_number();  // the cash collection of 10
    EXPECT_DOUBLE_EQ(num(partners::plt1f(co.proc1, "C1", id10)), 30);
    EXPECT_DOUBLE_EQ(num(partners::plt1f(co.proc1, "C1", 0)), 40);
}

TEST_F(Sums, VatPartsOfThePayments) {
    ASSERT_TRUE(co.t("j").set_order("cod_f").ok());
    // 1.6 of the collection, minus 0.5 of the row without amounts; kind 7 and C10 left out.
    EXPECT_NEAR(num(partners::plt1tva(co.proc1, "C1")), 1.1, 1e-9);
    EXPECT_EQ(base::ascii_lower(co.t("j").order()), "cod_f");
    EXPECT_DOUBLE_EQ(num(partners::plt1tva(co.proc1, "X")), 0);
}

TEST_F(Sums, InvoicesOfThePartnerInTheMonth) {
    ASSERT_TRUE(co.form.ws.select("k").ok());
    EXPECT_NEAR(num(partners::fct_cli(co.proc1)), 71.40, 1e-9);
    EXPECT_EQ(selected(), "l");
    EXPECT_EQ(base::ascii_lower(co.t("o").order()), "cod_f");
    EXPECT_NEAR(num(partners::fct_fur(co.proc1)), 119, 1e-9);
}

TEST_F(Sums, TotalsOfAClientInvoice) {
    struct line {
        const char* refer;
        double cant, pret, cota, tva;
    };
    const line lines[] = {
        {"C1", 2, 10, 19, 3.8}, {"C1", 1, 20, 9, 1.8}, {"C1", 1, 10, 5, 0.5},
        {"C1", 1, 5, 0, 0},     {"C1", 1, 0.005, 0, 0}, {"C10", 1, 999, 19, 189.81},
        {"E1", 3, 10, 0, 0},
    };
    for (auto& l : lines)
        add(co, "c", {{"refer", Value(l.refer)}, {"cant", Value(l.cant)}, {"pret_out", Value(l.pret)},
                      {"tva_v", Value(l.cota)}, {"val_tva", Value(l.tva)}});
    co.app.s_facte = 7;
    struct expect {
        int kind;
        double amount;
    };
    // Values 20 + 20 + 10 + 5 + 0.01; VAT 1.8 reduced, 3.8 + 0.01 standard, 0.5 at 5 %.
    const expect cases[] = {{2, 20}, {3, 3.81}, {4, 5.005}, {5, 20}, {6, 1.8}, {8, 0}, {1, 61.12}};
    ASSERT_TRUE(co.form.ws.select("l").ok());
    for (auto& c : cases) {
        auto r = partners::clc1fc(co.proc1, c.kind);
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(r->is_amount);
        EXPECT_NEAR(r->amount, c.amount, 1e-9) << "kind " << c.kind;
    }
    EXPECT_NEAR(co.t("o").get("val_tot")->as_number(), 61.12, 1e-9);
    EXPECT_EQ(selected(), "o");  // the rewritten header is left selected
    ASSERT_TRUE(co.t("o").table_update().ok());

    // Equal already: untouched, the caller's table stays selected.
    ASSERT_TRUE(co.form.ws.select("l").ok());
    auto again = partners::clc1fc(co.proc1, 1);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(selected(), "l");
    EXPECT_EQ(co.t("o").next_modified(), 0u);
    auto other = partners::clc1fc(co.proc1, 9);
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(other->is_amount);

    // A foreign invoice at rate 0: all in export.
    on("o", "nrf", "E1");
    EXPECT_NEAR(partners::clc1fc(co.proc1, 8)->amount, 30, 1e-9);
    EXPECT_NEAR(partners::clc1fc(co.proc1, 4)->amount, 0, 1e-9);
}

TEST(SumsWithoutTables, AMissingTableIsAnError) {
    calcule::proc p;
    EXPECT_FALSE(partners::incas1(p, 0).ok());
    EXPECT_FALSE(partners::plt1f(p, "C1").ok());
}

}  // namespace
