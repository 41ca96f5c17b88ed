// The retail shops' month-end discharge: the worked example under both methods, a price
// reduction, a consignment collection, a shop whose denominator is 0, an unselected shop, a
// collection carried from the month before, repeated runs and a failed save.
#include <gtest/gtest.h>

#include "base/text.h"
#include "calcule/ledger/accounts.h"
#include "calcule/ledger_support.h"
#include "calcule/stock/discharge.h"
#include "calcule/stock_support.h"
#include "core/tempdir.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using ledgertest::lines_of;

namespace {

// The fixture loads shops, documents, lines and collections from text files, adds the shops to the
// selection lists and writes opening balances for accounts 371, 4428 and 378. Each test then runs
// clcmag, which stores its totals in the shop rows of h and its postings in i. The helpers total
// and notes_of read both back by shop code. clcmag returns an error when it fails, and otherwise a
// flag that says whether the discharge was made.
const fs::path fixture = VDZ_STOCK_GOLDEN "/stock_discharge";

class StockDischarge : public ::testing::Test {
protected:
    void SetUp() override {
        core::set_temp_root(tmp.path() / "tmp");
        fs::create_directories(tmp.path() / "tmp");
        for (const char* alias : {"h", "o", "c", "j", "r"})
            ASSERT_TRUE(ledgertest::load_rows(co.t(alias), fixture / (std::string(alias) + ".txt"))) << alias;
        auto& h = co.t("h");
        // The five tges lists run in parallel: one index describes one shop, so every push must be
        // made for all of them. This loop adds M2, M3 and M4 and no other shop.
        for (uint32_t n = 1; n <= h.row_count(); ++n) {
            ASSERT_TRUE(h.go(n));
            std::string code(base::rtrim(h.get("cod_g")->as_text()));
            if (code != "M2" && code != "M3" && code != "M4") continue;
            co.app.tges1.push_back(code);
            co.app.tges2.push_back(1);
            co.app.tges3.emplace_back(base::trim(h.get("ana_mag")->as_text()));
            co.app.tges4.emplace_back(base::trim(h.get("ana_vc")->as_text()));
            co.app.tges5.push_back(2);
        }
        // The analytic 2 belongs to M1. Without VAT its opening stock is 595 - 95 = 500, of which
        // 100 is markup.
        opening("371", "2", 595, 0);
        opening("4428", "2", 0, 95);
        opening("378", "2", 0, 100);
        // The analytic 3 belongs to M2: 1190 - 190 = 1000 without VAT, with 200 of markup.
        opening("371", "3", 1190, 0);
        opening("4428", "3", 0, 190);
        opening("378", "3", 0, 200);
        // The analytic 5 belongs to M4, which gets no 371 or 378 opening here, so that its
        // denominator comes to 0.
        opening("4428", "5", 0, 100);
        co.app.s_incmag = 1;
        co.app.s_zmg = 2;
        co.app.calefis = tmp.path() / "firma";
    }
    void TearDown() override { core::set_temp_root({}); }

    // The chart row of an account with its opening debit and credit.
    void opening(const std::string& sint, const std::string& ana, double deb, double crd) {
        auto& f = co.t("f");
        std::string key = ledger::sir_cont(sint, ana);
        ASSERT_TRUE(f.set_order(""));
        bool found = false;
        // Once found is set the loop ends before another go, so the matching row stays current for
        // the replaces below. An account already in the chart is overwritten, not added a second
        // time.
        for (uint32_t n = 1; n <= f.row_count() && !found; ++n) {
            ASSERT_TRUE(f.go(n));
            found = base::rtrim(f.get("key")->as_text()) == key;
        }
        if (!found) {
            ASSERT_TRUE(f.append_blank());
        }
        ASSERT_TRUE(f.replace("key", tables::Value(key)));
        ASSERT_TRUE(f.replace("sint", tables::Value(sint)));
        ASSERT_TRUE(f.replace("ana", tables::Value(ana)));
        ASSERT_TRUE(f.replace("deb_i", tables::Value(deb)));
        ASSERT_TRUE(f.replace("crd_i", tables::Value(crd)));
        ASSERT_TRUE(f.table_update());
    }
    // The function returns a value, so it cannot use ASSERT; a missing shop is recorded as a
    // failure and reads as 0. It leaves h on the shop's row.
    double total(const std::string& shop, const char* field) {
        auto& h = co.t("h");
        EXPECT_TRUE(h.set_order(""));
        for (uint32_t n = 1; n <= h.row_count(); ++n) {
            EXPECT_TRUE(h.go(n));
            if (base::rtrim(h.get("cod_g")->as_text()) == shop) return h.get(field)->as_number();
        }
        ADD_FAILURE() << "no shop " << shop;
        return 0;
    }
    // Note lines of work number 20 whose text names the shop (consignment lines have none).
    std::vector<std::string> notes_of(const std::string& shop) {
        std::vector<std::string> out;
        auto& i = co.t("i");
        EXPECT_TRUE(i.set_order(""));
        // The lines are matched to rows by position: k advances on undeleted rows alone, which
        // relies on lines_of giving one line for each of them in record order.
        auto all = lines_of(i);
        size_t k = 0;
        for (uint32_t n = 1; n <= i.row_count(); ++n) {
            EXPECT_TRUE(i.go(n));
            if (i.deleted()) continue;
            std::string text(base::rtrim(i.get("text")->as_text()));
            // An empty shop code asks for the lines with empty text, the consignment ones.
            // Otherwise the text must end with the code, for example " gest=M1".
            bool mine = shop.empty() ? text.empty() : text.size() > shop.size() && text.ends_with(" gest=" + shop);
            if (mine && i.get("nr_lucrnou")->as_number() == 20) out.push_back(all[k]);
            ++k;
        }
        return out;
    }

    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
};

TEST_F(StockDischarge, TheWorkedExampleUnderBothMethods) {
    // The method changes the base the markup is spread on, c7, but not the discharge: both cases
    // must post the same three lines.
    struct {
        int k_cum;
        double c7, admst;
    } cases[] = {{1, 450, 90}, {2, 100, 20}};
    for (auto& c : cases) {
        co.app.k_cum = c.k_cum;
        // Running the second method over the results of the first also shows that totals and notes
        // are replaced, not added to.
        auto done = stock::clcmag(p);
        ASSERT_TRUE(done) << done.error().message;
        EXPECT_TRUE(*done);
        EXPECT_EQ(total("M1", "mfinf"), 40) << c.k_cum;
        EXPECT_EQ(total("M1", "adainf"), 10);
        EXPECT_EQ(total("M1", "tvainf"), 9.5);
        EXPECT_EQ(total("M1", "monetar"), 100);
        EXPECT_EQ(total("M1", "dincaretva"), 19);
        EXPECT_EQ(total("M1", "mft"), 40);
        EXPECT_EQ(total("M1", "adat"), 10);
        // Opening plus the month's entries: (100 + 10) / (500 + 40 + 10) = 110 / 550 = 0.2.
        EXPECT_EQ(total("M1", "coef"), 0.2);
        // Method 1 takes what is left in stock, 550 - 100 = 450, and method 2 the sales, 100. At
        // 0.2 the markup is 90 or 20.
        EXPECT_EQ(total("M1", "c7"), c.c7) << c.k_cum;
        EXPECT_EQ(total("M1", "admst"), c.admst) << c.k_cum;
        // Both ways lead to 20: 110 - 90 under method 1, 100 * 0.2 under method 2. The cost
        // discharged is then 100 - 20 = 80.
        EXPECT_EQ(total("M1", "admfv"), 20);
        EXPECT_EQ(total("M1", "mfdesc"), 80);
        EXPECT_EQ(total("M1", "tvadesc"), 19);
        // The three credits to 371.2 add up to 119, the sale of 100 with its VAT of 19.
        std::vector<std::string> want = {"20|607|371.2|80.00", "20|378.2|371.2|20.00", "20|4428.2|371.2|19.00"};
        EXPECT_EQ(notes_of("M1"), want) << c.k_cum;
        auto& i = co.t("i");
        ASSERT_TRUE(i.go_bottom());
        EXPECT_EQ(i.get("jur")->as_text().substr(0, 3), "DIV");
    }
}

TEST_F(StockDischarge, ConsignmentPriceReductionZeroDenominatorAndUnselectedShop) {
    co.app.k_cum = 1;
    ASSERT_TRUE(stock::clcmag(p));
    // Consignment: 1000 at 10 % under work number 20, on the rules of exactly M2.
    std::vector<std::string> consig = {"3|371.3|401|893.66", "3|378.3|401|89.00", "3|4428.3|401|17.00"};
    EXPECT_EQ(notes_of(""), consig);
    EXPECT_NEAR(total("M2", "depcons"), 893.66, 0.005);
    EXPECT_EQ(total("M2", "adacons"), 89);
    EXPECT_EQ(total("M2", "tvacons"), 17);
    // A sale 5 below its retail price (without VAT): 5.95 off the retail value, 0.95 of it VAT.
    EXPECT_EQ(total("M2", "adaoutf"), -5);
    EXPECT_EQ(total("M2", "tvaoutf"), -0.95);
    EXPECT_EQ(total("M2", "monf"), 50);
    EXPECT_EQ(total("M2", "dinctf"), 9.5);
    EXPECT_EQ(total("M2", "monetar"), 0);
    // D = 1190 - 190 + 0 + 5, K = 205 / 1005 as stored, c7 = 955 left in stock.
    EXPECT_EQ(total("M2", "coef"), 0.204);
    // The markup left in stock is 955 * 0.204 = 194.82, so 205 - 194.82 = 10.18 is discharged and
    // 50 - 10.18 = 39.82 is cost. The rounded coefficient matters: the unrounded one would give
    // 10.20.
    std::vector<std::string> m2 = {"20|607|371.3|39.82", "20|378.3|371.3|10.18"};
    EXPECT_EQ(notes_of("M2"), m2);
    // D = 0: only the shortage report is posted.
    EXPECT_EQ(total("M4", "pv"), -100);
    EXPECT_EQ(total("M4", "tvapv"), -19);
    EXPECT_EQ(total("M4", "coef"), 0);
    std::vector<std::string> m4 = {"20|4282|371.5|-100.00", "20|4282|4428.5|-19.00"};
    EXPECT_EQ(notes_of("M4"), m4);
    // Not selected: its totals stay, no notes.
    EXPECT_EQ(total("M3", "mfin"), 77);
    EXPECT_EQ(total("M3", "monetar"), 55);
    EXPECT_TRUE(notes_of("M3").empty());
    // A depot is cleared but gets nothing.
    EXPECT_EQ(total("D1", "mfin"), 0);
    EXPECT_TRUE(notes_of("D1").empty());
}

TEST_F(StockDischarge, TwoRunsGiveTheSameLines) {
    ASSERT_TRUE(stock::clcmag(p));
    auto first = lines_of(co.t("i"));
    // The second run has to remove the lines of the first before posting, or the count below would
    // double.
    ASSERT_TRUE(stock::clcmag(p));
    EXPECT_EQ(lines_of(co.t("i")), first);
    EXPECT_EQ(first.size(), 10u);  // 3 consignment, 3 for M1, 2 for M2 (no VAT collected), 2 for M4
}

TEST_F(StockDischarge, LockedMonthOrNoDischargeLeavesTheFilesAlone) {
    for (int c = 0; c < 2; ++c) {
        // One guard at a time: the first pass locks the month with the discharge enabled, the
        // second unlocks it and turns the discharge off.
        co.app.w_ro = c == 0;
        co.app.s_incmag = c == 0 ? 1 : 0;
        // Whole files are compared, so even a rewrite that changed one byte would show.
        std::string h = testsupport::read_file(co.path_of("gestiuni")),
                    i = testsupport::read_file(co.path_of("note"));
        auto done = stock::clcmag(p);
        ASSERT_TRUE(done);
        // Nothing to do is a success with the value false, not an error.
        EXPECT_FALSE(*done);
        EXPECT_EQ(testsupport::read_file(co.path_of("gestiuni")), h) << c;
        EXPECT_EQ(testsupport::read_file(co.path_of("note")), i) << c;
    }
}

TEST_F(StockDischarge, AFailedRunKeepsTheEarlierDischargeWhole) {
    ASSERT_TRUE(stock::clcmag(p));
    auto first = lines_of(co.t("i"));
    double coef = total("M1", "coef");
    ASSERT_TRUE(co.form.ws.close("k"));  // the articles are needed after the old lines went
    auto done = stock::clcmag(p);
    EXPECT_FALSE(done);
    // The failure comes halfway through, so the run has to bring back both the deleted notes and
    // the shop totals it had already changed.
    EXPECT_EQ(lines_of(co.t("i")), first);
    EXPECT_EQ(total("M1", "coef"), coef);
}

}  // namespace
