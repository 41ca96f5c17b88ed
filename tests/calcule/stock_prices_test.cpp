// Retail price arithmetic: VAT and markup contained in retail prices, price conversions, the
// consignment split, and the forms that read the current line.
#include <gtest/gtest.h>

#include <cmath>

#include "calcule/ledger_support.h"
#include "calcule/stock/prices.h"
#include "support/test_support.h"

using namespace stock;

namespace {
// Fixture without tables: the settings live in a bare application object and in p, and the tests
// change both directly between calls.
class StockPrices : public ::testing::Test {
protected:
    void SetUp() override {
        app.s_tva = 1;
        app.s_zeci = 2;
        app.s_zmg = 2;
        app.nrzpr1 = 2;
        app.cota_2 = 19;
        p.nrz_tvan = 4;
    }
    core::application app;
    // Makes app the application that the price functions consult. Declared after app, it is undone
    // before app is destroyed.
    core::scoped_goapp use{app};
    calcule::proc p;
};

// One row of the table: the three settings to apply, the function to call and its arguments. A
// function that takes two arguments ignores c.
struct price_case {
    const char* what;
    int s_tva, nrzpr1, nrz_tvan;
    double (*fn)(const calcule::proc&, double, double, double);
    double a, b, c, expected;
};

// These wrappers bring functions of two and three arguments to one signature, so that a single
// pointer type can hold them.
double tvan(const calcule::proc& p, double a, double b, double) { return f_tvan(p, a, b); }
double ada(const calcule::proc& p, double a, double b, double c) { return f_ada(p, a, b, c); }
double newam(const calcule::proc& p, double a, double b, double c) { return f_newam(p, a, b, c); }
double pa2(const calcule::proc& p, double a, double b, double) { return f__pa2(p, a, b); }
double pvft2(const calcule::proc& p, double a, double b, double) { return f__pvft2(p, a, b); }
}  // namespace

TEST_F(StockPrices, TableOfCases) {
    // VAT is extracted from the price, 100 * 19 / 119 = 15.9664. The markup is an amount: 100 -
    // 15.97 - 10 = 74.03 when nrz_tvan is 2. The reduction is an amount off the price without VAT
    // and not a percentage: 10 - 0.333 * 1.09 = 9.637, rounded to 9.64.
    const price_case cases[] = {
        {"vat in 100 at 19", 1, 2, 4, tvan, 100, 19, 0, 15.9664},
        {"vat in 119 at 19", 1, 2, 4, tvan, 119, 19, 0, 19},
        {"vat at 2 decimals", 1, 2, 2, tvan, 100, 19, 0, 15.97},
        {"vat, not a payer", 2, 2, 4, tvan, 119, 19, 0, 0},
        {"vat, settings not loaded", 0, 2, 4, tvan, 119, 19, 0, 0},
        {"vat on collection", 3, 2, 4, tvan, 119, 19, 0, 19},
        {"markup", 1, 2, 4, ada, 50, 119, 19, 50},
        {"markup of a zero price", 1, 2, 4, ada, 50, 0, 19, 0},
        {"markup, not a payer", 2, 2, 4, ada, 50, 119, 19, 69},
        {"markup rounds the vat first", 1, 2, 2, ada, 10, 100, 19, 74.03},
        {"after a reduction", 1, 2, 4, newam, 119, 10, 19, 107.1},
        {"after a reduction, 2 decimals", 1, 2, 4, newam, 10, 0.333, 9, 9.64},
        {"with vat", 1, 2, 4, pa2, 100, 19, 0, 119},
        {"with vat, price not rounded", 1, 2, 4, pa2, 10.555, 9, 0, 11.505},
        {"without vat", 1, 2, 4, pvft2, 119, 19, 0, 100},
        {"without vat, 0 decimals", 1, 0, 4, pvft2, 10, 19, 0, 8},
        {"without vat of 0", 1, 2, 4, pvft2, 0, 19, 0, 0},
        {"without vat at 9", 1, 2, 4, pvft2, 10.905, 9, 0, 10.0},
    };
    for (const auto& c : cases) {
        // All three settings are written for each row, so no case depends on the one before it.
        app.s_tva = c.s_tva;
        app.nrzpr1 = c.nrzpr1;
        p.nrz_tvan = c.nrz_tvan;
        EXPECT_NEAR(c.fn(p, c.a, c.b, c.c), c.expected, 1e-9) << c.what;
    }
}

TEST_F(StockPrices, ConsignmentParts) {
    // Part 1 is the amount left after a 10 % share that itself bears 19 % VAT: 1000 / (1 + 0.10 *
    // 1.19). Parts 2 and 3 come as whole numbers, 89 for the share and 17 for its VAT. Other part
    // numbers give no value.
    EXPECT_NEAR(*moncon(1000, 1, 10), 1000 / 1.119, 1e-9);
    EXPECT_NEAR(*moncon(1000, 1, 10), 893.655049, 1e-6);
    EXPECT_EQ(*moncon(1000, 2, 10), 89);
    EXPECT_EQ(*moncon(1000, 3, 10), 17);
    EXPECT_FALSE(moncon(1000, 4, 10).has_value());
    EXPECT_FALSE(moncon(1000, 0, 10).has_value());
    // The percentage is taken at 2 decimals of its fraction: 10.4 % counts as 10 %.
    EXPECT_EQ(*moncon(1000, 2, 10.4), 89);
}

namespace {
// Puts one line in c with the same figures as the table of cases, so the forms without arguments
// must give the same results.
class StockPricesOnLine : public ::testing::Test {
protected:
    void SetUp() override {
        auto& c = co.t("c");
        ASSERT_TRUE(c.append_blank());
        ASSERT_TRUE(c.replace("pret_mag", tables::Value(119.0)));
        ASSERT_TRUE(c.replace("pret_in", tables::Value(50.0)));
        ASSERT_TRUE(c.replace("dif_pret", tables::Value(10.0)));
        ASSERT_TRUE(c.replace("tva_v", tables::Value(19.0)));
        co.app.nrzpr1 = 2;
        co.proc1.nrz_tvan = 4;
    }
    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
};
}  // namespace

TEST_F(StockPricesOnLine, NoArgumentsReadTheCurrentLine) {
    EXPECT_NEAR(*f_tvan(co.proc1), 19, 1e-9);
    EXPECT_NEAR(*f_ada(co.proc1), 50, 1e-9);
    EXPECT_NEAR(*f_newam(co.proc1), 107.1, 1e-9);
    // The line is changed in place, and the next call has to read the new price; a price of 0
    // contains no VAT.
    ASSERT_TRUE(co.t("c").replace("pret_mag", tables::Value(0.0)));
    EXPECT_EQ(*f_tvan(co.proc1), 0);
}

TEST_F(StockPricesOnLine, RecpoutSetsTheSalePriceAndSelectsTheLines) {
    // Moves the selection elsewhere first, so that the last check proves recpout itself selected
    // c.
    co.form.ws.select(1);
    ASSERT_TRUE(recpout(co.proc1));
    EXPECT_NEAR(co.t("c").get("pret_out")->as_number(), 100, 1e-9);
    EXPECT_EQ(co.form.ws.current(), &co.t("c"));
}

// With no tables open there is no current line to read, and the functions must return an error and
// not a zero.
TEST(StockPricesErrors, WithoutTheLinesTheCallFails) {
    core::application app;
    core::scoped_goapp use{app};
    calcule::proc p;
    EXPECT_FALSE(f_tvan(p).ok());
    EXPECT_FALSE(recpout(p).ok());
}
