// Stock on hand of a location (stoc1g, stoc1g1zi, stoc1den) and the FIFO batches (fifo) over
// the fixture company's March 2017.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/text.h"
#include "calcule/stock/onhand.h"
#include "calcule/stock_support.h"
#include "support/test_support.h"

using namespace stock;
using stocktest::add_doc;
using stocktest::add_line;

namespace {

// The rows of a cursor as "den_m|pret_in|pret_mag|a|b|c" over the given number fields.
std::vector<std::string> rows(tables::Table& t, std::vector<const char*> nums) {
    std::vector<std::string> out;
    for (auto s = t.go_top(); s && !t.eof(); s = t.skip(1)) {
        std::string r(base::rtrim(t.get("den_m")->as_text()));
        // The g format drops trailing zeros, so 6.50 appears as "6.5" and 0.00 as "0" in the
        // expected rows.
        for (auto* f : nums) r += fmt::format("|{:g}", t.get(f)->as_number());
        out.push_back(r);
    }
    return out;
}

// Fixture with four dated documents: SI on the 1st, F1 on the 3rd, F2 on the 10th and B1 on the
// 20th of March. Lines find their date through the document they refer to, so these days decide
// which side of a date limit a line falls on.
class StockOnHand : public ::testing::Test {
protected:
    void SetUp() override {
        co.app.nrzpr1 = 2;
        add_doc(co, {"SI", 1});
        add_doc(co, {"F1", 3});
        add_doc(co, {"F2", 10});
        add_doc(co, {"B1", 20, 2, "RO200"});
    }
    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    // A reference into co, so it has to be declared after it.
    calcule::proc& p = co.proc1;
};
}  // namespace

TEST_F(StockOnHand, WeightedAverageOfMethod4) {
    stocktest::set_method(co, "D1", 4);
    // The average covers the opening stock and the entries: (10 * 5 + 30 * 7) / 40 = 6.5. The 25
    // units going out do not enter into it.
    add_line(co, {"SI", "D1", "MARFA A", 0, true, 10, 5.00});
    add_line(co, {"F1", "D1", "MARFA A", 1, true, 30, 7.00});
    add_line(co, {"B1", "D1", "MARFA A", 2, false, 25, 7.00});
    add_line(co, {"F1", "D1", "SERVICIU X", 1, true, 3, 1.00});  // type not stocked: left out
    auto t = stoc1g(p, "D1");
    ASSERT_TRUE(t.ok()) << t.error().message;
    EXPECT_EQ(rows(**t, {"pret_in", "pret_mag", "ini", "intr", "out"}),
              (std::vector<std::string>{"MARFA A|6.5|0|10|30|25"}));
    ASSERT_TRUE((*t)->go_top());
    // add_line sets no code, so A01 has to come from the article's own record.
    EXPECT_EQ(base::rtrim((*t)->get("cod")->as_text()), "A01");
}

TEST_F(StockOnHand, PricesCarriedByMethod) {
    add_line(co, {"F1", "M1", "MARFA A", 1, true, 4, 5.00, 11.90});
    add_line(co, {"F2", "M1", "MARFA A", 1, true, 6, 6.00, 11.90});
    add_line(co, {"F2", "M1", "MARFA A", 1, true, 1, 6.00, 12.50});
    add_line(co, {"F2", "M1", "NU EXISTA", 1, true, 1, 6.00, 12.50});  // not in k: left out
    struct {
        // The same lines are grouped by the prices each method carries, and a price it does not
        // carry reads 0. Method 1 keeps both prices and gives three rows, 2 only the retail price,
        // 5 only the input price, 3 neither. Method 4 averages: (4 * 5 + 6 * 6 + 1 * 6) / 11 =
        // 5.636, rounded to 5.64 by nrzpr1 = 2.
        int method;
        std::vector<std::string> expected;
    } cases[] = {
        {2, {"MARFA A|0|11.9|10", "MARFA A|0|12.5|1"}},
        {1, {"MARFA A|5|11.9|4", "MARFA A|6|11.9|6", "MARFA A|6|12.5|1"}},
        {3, {"MARFA A|0|0|11"}},
        {5, {"MARFA A|5|0|4", "MARFA A|6|0|7"}},
        {4, {"MARFA A|5.64|0|11"}},
    };
    for (auto& k : cases) {
        // The method is stored on the location's row, where stoc1g picks it up, so each round
        // changes the table and computes again from the same lines.
        stocktest::set_method(co, "M1", k.method);
        auto t = stoc1g(p, "M1");
        ASSERT_TRUE(t.ok());
        EXPECT_EQ(rows(**t, {"pret_in", "pret_mag", "intr"}), k.expected) << "method " << k.method;
    }
}

TEST_F(StockOnHand, DatesDocumentsAndIntervals) {
    add_line(co, {"SI", "D1", "MARFA A", 0, false, 2, 5});   // an opening line counts whatever its direction
    add_line(co, {"F1", "D1", "MARFA A", 1, true, 10, 5});
    add_line(co, {"F2", "D1", "MARFA A", 1, true, 7, 5});
    add_line(co, {"B1", "D1", "MARFA A", 2, false, 4, 5});
    add_line(co, {"XX", "D1", "MARFA A", 1, false, 1, 5});   // document missing: an output
    auto all = stoc1g(p, "D1");
    ASSERT_TRUE(all.ok());
    auto whole = rows(**all, {"ini", "intr", "out"});
    EXPECT_EQ(whole, (std::vector<std::string>{"MARFA A|2|17|5"}));
    // Up to the 5th only F1 of the dated movements counts, so 10 go in. The line of the missing
    // document has no date to exclude it and remains as the 1 going out.
    auto upto = stoc1g(p, "D1", base::make_date(2017, 3, 5));
    EXPECT_EQ(rows(**upto, {"ini", "intr", "out"}), (std::vector<std::string>{"MARFA A|2|10|1"}));

    // Intervals (the line without a document counts in none of them).
    auto from_start = stoc1g1zi(p, "D1", base::make_date(2017, 3, 1));
    EXPECT_EQ(rows(**from_start, {"ini", "intr", "out"}), (std::vector<std::string>{"MARFA A|2|17|4"}));
    // What happened before the 15th moves into the opening stock: 2 + 10 + 7 = 19, leaving the 4
    // of B1 as movement. Starting on the 25th, that output is absorbed too: 19 - 4 = 15.
    auto from_15 = stoc1g1zi(p, "D1", base::make_date(2017, 3, 15));
    EXPECT_EQ(rows(**from_15, {"ini", "intr", "out"}), (std::vector<std::string>{"MARFA A|19|0|4"}));
    auto after = stoc1g1zi(p, "D1", base::make_date(2017, 3, 25));
    EXPECT_EQ(rows(**after, {"ini", "intr", "out"}), (std::vector<std::string>{"MARFA A|15|0|0"}));

    // stoc1den: the sum (the opening line that goes out is not counted), nothing for method 3.
    EXPECT_EQ(*stoc1den(p, "D1", 5, "MARFA A"), 12);
    EXPECT_EQ(*stoc1den(p, "D1", 3, "MARFA A"), 0);
    EXPECT_EQ(*stoc1den(p, "D1", 5, "SCAUN"), 0);
    EXPECT_EQ(*stoc1den(p, "D1", 5, "MARFA A", 6.0), 0);  // no line at input price 6
    // With the last argument at 1 the lines behind the sum are left in temp, ordered by date. All
    // five are there, including the opening line that the sum leaves out.
    ASSERT_TRUE(stoc1den(p, "D1", 5, "MARFA A", 0, 0, 1).ok());
    auto& temp = co.t("temp");
    EXPECT_EQ(temp.row_count(), 5u);
    ASSERT_TRUE(temp.go_top());
    EXPECT_EQ(base::rtrim(temp.get("refer")->as_text()), "XX");  // empty date first
}

TEST_F(StockOnHand, IntervalFromBeforeTheFirstDocumentIsTheWholeMonth) {
    add_line(co, {"F1", "D1", "MARFA A", 1, true, 10, 5});
    add_line(co, {"F2", "D1", "MARFA A", 1, true, 7, 6});
    add_line(co, {"B1", "D1", "MARFA A", 2, false, 4, 5});
    add_line(co, {"SI", "D1", "SCAUN", 0, true, 3, 2});
    auto a = stoc1g(p, "D1");
    auto va = rows(**a, {"pret_in", "ini", "intr", "out"});
    // 15 February precedes every document, so nothing is moved into the opening stock and both
    // functions must agree row by row.
    auto b = stoc1g1zi(p, "D1", base::make_date(2017, 2, 15));
    EXPECT_EQ(rows(**b, {"pret_in", "ini", "intr", "out"}), va);
}

namespace {
// Adds three batches at input price 5, of 10, 5 and 8 units, 23 in all. Each test adds its outputs
// and checks how fifo divides them.
class StockFifo : public StockOnHand {
protected:
    void SetUp() override {
        // The base SetUp must run first: it creates the document headers whose dates put the
        // batches in order.
        StockOnHand::SetUp();
        stocktest::set_method(co, "D1", 6);
        add_line(co, {"SI", "D1", "MARFA A", 0, true, 10, 5});
        add_line(co, {"F1", "D1", "MARFA A", 1, true, 5, 5});
        add_line(co, {"F2", "D1", "MARFA A", 1, true, 8, 5});
    }
    std::vector<std::string> batches() {
        std::vector<std::string> out;
        auto& t = co.t("tmps2");
        for (auto s = t.go_top(); s && !t.eof(); s = t.skip(1)) {
            // The opening batch carries 28 February, the day before the month, though SI is dated
            // 1 March. A batch without a date is shown as "-".
            auto d = t.get("data1")->as_date();
            out.push_back(fmt::format("{}|{}|{:g}|{:g}|{:g}", t.get("idul")->as_number(),
                                      d.empty() ? "-" : base::to_iso(d), t.get("pret_in")->as_number(),
                                      t.get("intr")->as_number(), t.get("out")->as_number()));
        }
        return out;
    }
};
}  // namespace

TEST_F(StockFifo, OutputsTakeTheOldestBatchFirst) {
    // 12 units use up the first batch of 10 and take 2 from the second; the newest is untouched.
    add_line(co, {"B1", "D1", "MARFA A", 2, false, 12, 5});
    ASSERT_TRUE(fifo(p, "D1").ok());
    EXPECT_EQ(batches(), (std::vector<std::string>{"1|2017-02-28|5|10|10", "2|2017-03-03|5|5|2",
                                                   "3|2017-03-10|5|8|0"}));
    EXPECT_EQ(co.form.ws.current(), &co.t("tmps2"));
    EXPECT_EQ(co.t("tmpp3").row_count(), 4u);
}

TEST_F(StockFifo, ShortageGoesToTheNewestBatch) {
    // 30 units against 23 in stock: the first two batches give 10 and 5, and the remaining 15 all
    // go to the newest, which holds 8. That batch ends at 8 - 15 = -7, the value stoc1den returns
    // for its price and date.
    add_line(co, {"B1", "D1", "MARFA A", 2, false, 30, 5});
    ASSERT_TRUE(fifo(p, "D1").ok());
    EXPECT_EQ(batches(), (std::vector<std::string>{"1|2017-02-28|5|10|10", "2|2017-03-03|5|5|5",
                                                   "3|2017-03-10|5|8|15"}));
    EXPECT_EQ(*stoc1den(p, "D1", 6, "MARFA A", 5, 0, 0, base::make_date(2017, 3, 10)), -7);
}

TEST_F(StockFifo, OutputsAtAPriceThatNeverEntered) {
    // Outputs are matched to batches by input price. Nothing entered at 6, so those 4 units get a
    // batch of their own with no date and no entry, while the 3 at price 5 come from the oldest
    // batch.
    add_line(co, {"B1", "D1", "MARFA A", 2, false, 4, 6});
    add_line(co, {"B1", "D1", "MARFA A", 2, false, 3, 5});
    ASSERT_TRUE(fifo(p, "D1").ok());
    EXPECT_EQ(batches(), (std::vector<std::string>{"1|2017-02-28|5|10|3", "2|2017-03-03|5|5|0",
                                                   "3|2017-03-10|5|8|0", "4|-|6|0|4"}));
}

TEST_F(StockFifo, NegativeQuantitiesChangeSidesAndFiltersKeepTheAllocation) {
    add_line(co, {"B1", "D1", "MARFA A", 1, true, -4, 5});   // an entry of -4: an output of 4
    add_line(co, {"B1", "D1", "MARFA A", 2, false, -2, 5});  // an output of -2: an entry of 2 on the 20th
    add_line(co, {"B1", "D1", "SERVICIU X", 2, false, 1, 5});  // not stocked: no batch
    // The filter selects what is shown after the allocation is done, so the batch keeps number 4
    // as in the unfiltered run below.
    fifo_filter f{std::string("MARFA A"), 5, 0, base::make_date(2017, 3, 20)};
    ASSERT_TRUE(fifo(p, "D1", f).ok());
    EXPECT_EQ(batches(), (std::vector<std::string>{"4|2017-03-20|5|2|0"}));
    ASSERT_TRUE(fifo(p, "D1").ok());
    EXPECT_EQ(batches(), (std::vector<std::string>{"1|2017-02-28|5|10|4", "2|2017-03-03|5|5|0",
                                                   "3|2017-03-10|5|8|0", "4|2017-03-20|5|2|0"}));
    EXPECT_EQ(*stoc1den(p, "D1", 6, "MARFA A"), 6);  // the first batch left: 10 - 4
}
