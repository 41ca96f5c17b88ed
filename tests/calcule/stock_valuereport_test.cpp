// The value report of a location: opening values and their check against the accounts, the
// document rows, price differences on sales, takings, payments and the running balances.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/text.h"
#include "calcule/ledger/accounts.h"
#include "calcule/stock/valuereport.h"
#include "calcule/stock_support.h"
#include "support/test_support.h"

using namespace stock;
using stocktest::add_doc;
using stocktest::add_line;

namespace {
// Checks the value report that crerg and crerg1 write into the cursor fs. Lines on document SI
// supply the opening stock, later documents and payments become rows, and each row carries the
// balance left by the one before. crerg derives the opening values from the lines and compares the
// goods with the location's 371 account, whereas crerg1 receives them as arguments. Tests
// therefore add documents, lines and account balances first, run the report, then read fs through
// report() and the warnings through messages().
class StockValueReport : public ::testing::Test {
protected:
    void SetUp() override {
        co.app.s_zeci = 2;
        co.app.s_inccc = 1;
        // Must equal the ord of the packaging type created below and the tip_mf of its article;
        // that link keeps packaging out of the goods columns.
        co.app.s_amb = 5;
        // A packaging type and article.
        auto& tm = co.t("tip_mf");
        ASSERT_TRUE(tm.append_blank());
        ASSERT_TRUE(tm.replace("ord", tables::Value(5)));
        ASSERT_TRUE(tm.replace("denum", tables::Value("AMBALAJE")));
        ASSERT_TRUE(tm.replace("stoc", tables::Value(1)));
        ASSERT_TRUE(tm.table_update());
        auto& k = co.t("k");
        ASSERT_TRUE(k.append_blank());
        ASSERT_TRUE(k.replace("den_m", tables::Value("AMBALAJ")));
        ASSERT_TRUE(k.replace("tip_mf", tables::Value(5)));
        ASSERT_TRUE(k.replace("tva", tables::Value(19)));
        ASSERT_TRUE(k.table_update());
        add_doc(co, {"SI", 1});
        add_doc(co, {"F1", 3});
        add_doc(co, {"B1", 20, 2, "RO200"});
    }
    // The goods account 371.<ana> of the chart, keyed as the account key builder writes it.
    void account(const char* ana, double deb_i) {
        // Rewrites an account the chart already has and fails if there is none. ASSERT and FAIL
        // leave only this helper, so the calling test continues after a failure here.
        auto& f = co.t("f");
        for (auto s = f.go_top(); s && !f.eof(); s = f.skip(1))
            if (base::trim(f.get("sint")->as_text()) == "371" && base::trim(f.get("ana")->as_text()) == ana) {
                // The key is rebuilt with sir_cont, so that a lookup by account key finds this
                // row.
                ASSERT_TRUE(f.replace("key", tables::Value(ledger::sir_cont("371", ana))));
                ASSERT_TRUE(f.replace("deb_i", tables::Value(deb_i)));
                ASSERT_TRUE(f.table_update());
                return;
            }
        FAIL() << ana;
    }
    // Rows of `fs` in `lista` order: refer|doc|m_in|m_out|a_in|a_out|mone|soldim|soldm|soldia|solda.
    std::vector<std::string> report() {
        std::vector<std::string> out;
        auto& t = co.t("fs");
        for (auto s = t.go_top(); s && !t.eof(); s = t.skip(1)) {
            // The g format drops trailing zeros and keeps six significant digits, so 119.00 is
            // written as 119 and 130.90 as 130.9.
            auto n = [&](const char* f) { return fmt::format("{:g}", t.get(f)->as_number()); };
            out.push_back(fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", base::rtrim(t.get("refer")->as_text()),
                                      base::rtrim(t.get("doc")->as_text()), n("m_in"), n("m_out"), n("a_in"),
                                      n("a_out"), n("mone"), n("soldim"), n("soldm"), n("soldia"), n("solda")));
        }
        return out;
    }
    std::vector<std::string> messages() { return co.ui.messages(); }

    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
};
}  // namespace

// The sale removes 10 x 11.90 = 119 at retail, but the client pays 10 x 9.00 x 1.19 = 107.10. The
// missing 11.90 comes back as an entry on a separate row, taking the goods balance from 119 to
// 130.9. The packaging opening, 5 x 2.00 = 10, stays in its own columns throughout.
TEST_F(StockValueReport, ShopSaleBelowTheRetailPriceGivesADifferenceRow) {
    add_line(co, {"SI", "M1", "MARFA A", 0, true, 20, 8, 11.90});
    add_line(co, {"SI", "M1", "AMBALAJ", 0, true, 5, 1, 2.00});  // packaging opening
    add_line(co, {"B1", "M1", "MARFA A", 2, false, 10, 8, 11.90, 9.00, 19});
    // Equals the goods opening of 20 x 11.90, without the packaging, so the opening check has
    // nothing to report.
    account("2", 238);
    auto t = crerg(p, "M1");
    ASSERT_TRUE(t.ok()) << t.error().message;
    EXPECT_EQ(report(), (std::vector<std::string>{
                            "B1||0|119|0|0|0|238|119|10|10",
                            "Dif.B1||11.9|0|0|0|0|119|130.9|10|10",
                        }));
    EXPECT_TRUE(messages().empty());
    ASSERT_TRUE(co.t("fs").go_top());
    EXPECT_EQ(base::rtrim(co.t("fs").get("tert")->as_text()), "Client Sa");
    EXPECT_EQ(base::rtrim(co.t("fs").get("den_misc")->as_text()), "vinzare clienti");
}

// The opening goods are 10 x 11.90 = 119. A difference of exactly 1 is tolerated and 1.01 is
// reported, unless the location's verif1 is 1 or s_inccc is 3.
TEST_F(StockValueReport, OpeningCheckAgainstTheAccount) {
    add_line(co, {"SI", "M1", "MARFA A", 0, true, 10, 8, 11.90});
    struct {
        double deb_i;
        int s_inccc, verif1;
        size_t messages;
    } cases[] = {{119, 1, 0, 0}, {118, 1, 0, 0}, {117.99, 1, 0, 1}, {117.99, 1, 1, 0}, {117.99, 3, 0, 0}};
    for (auto& k : cases) {
        account("2", k.deb_i);
        co.app.s_inccc = k.s_inccc;
        auto& h = co.t("h");
        for (auto s = h.go_top(); s && !h.eof(); s = h.skip(1))
            if (base::rtrim(h.get("cod_g")->as_text()) == "M1") {
                ASSERT_TRUE(h.replace("verif1", tables::Value(k.verif1)));
                ASSERT_TRUE(h.table_update());
            }
        // Messages pile up in co.ui, so each case starts from an empty list.
        co.ui.shown.clear();
        ASSERT_TRUE(crerg(p, "M1").ok());
        EXPECT_EQ(messages().size(), k.messages) << k.deb_i << " " << k.s_inccc << " " << k.verif1;
    }
    // Repeats the one reporting case to check its wording. The last case of the loop left s_inccc
    // at 3 and verif1 at 0, so only s_inccc has to be set back.
    account("2", 117.99);
    co.app.s_inccc = 1;
    co.ui.shown.clear();
    ASSERT_TRUE(crerg(p, "M1").ok());
    ASSERT_EQ(messages().size(), 1u);
    // The difference is the stock value less the account balance, 119.00 - 117.99, so it is
    // positive when the stock is higher.
    EXPECT_EQ(messages()[0], "diferenta la soldul initial marfa in gestiunea " + ledgertest::pad("MAGAZIN 1", 40) +
                                 " diferenta=         1.01\r\nSold initial=          119.00\r\n371 2=          117.99\r\n");
}

TEST_F(StockValueReport, BatchCallersCollectTheMessagesInTheCheckReport) {
    add_line(co, {"SI", "D1", "MARFA A", 0, true, 10, 5});
    add_line(co, {"SI", "D1", "AMBALAJ", 0, true, 3, 1});
    // With verbose off the differences reach no message box; they are counted in nr_err and
    // written to the report file.
    p.verbose = false;
    p.err_text(1);
    ASSERT_TRUE(crerg(p, "D1").ok());
    EXPECT_TRUE(messages().empty());
    // One difference for the goods and one for the packaging, each counted separately.
    EXPECT_EQ(p.nr_err, 2);
    auto text = testsupport::read_file(*calcule::proc::report_path());
    EXPECT_NE(text.find("diferenta la soldul initial marfa in gestiunea DEPOZIT CENTRAL"), std::string::npos);
    EXPECT_NE(text.find("gestiunea DEPOZIT CENTRAL: diferenta la soldul initial ambalaj         3.00"),
              std::string::npos);
    // The depot's opening values: goods 50, packaging 3 (never in the goods).
    ASSERT_TRUE(co.t("fs").go_top());
    // Opening lines only feed the starting values and get no row of their own, so a location with
    // nothing else has an empty report.
    EXPECT_TRUE(co.t("fs").eof());
}

// Follows the goods balance from the opening 100 given to crerg1. F1 nets to 30 out and leaves 70;
// the two parts of F2 add 10 and 15, giving 95; BF1 takes out 35, giving 60. P1 lowers it by 40 to
// 20, P2 leaves it alone, P3 raises it to 27 and P4 brings it to 23.
TEST_F(StockValueReport, RowsNettingTakingsAndPayments) {
    co.app.s_inccc = 3;
    add_doc(co, {"F2", 10});
    add_doc(co, {"BF1", 12, 8, "RO200"});
    ASSERT_TRUE(co.t("o").replace("cod_g", tables::Value("D1")));
    // BF1 has no lines; its 35 on the way out is the sum of these two amounts, 30 + 5.
    ASSERT_TRUE(co.t("o").replace("cm_card", tables::Value(30)));
    ASSERT_TRUE(co.t("o").replace("cm_bon", tables::Value(5)));
    ASSERT_TRUE(co.t("o").table_update());
    add_line(co, {"F1", "D1", "MARFA A", 3, true, 20, 5});  // 100 in
    add_line(co, {"F1", "D1", "MARFA A", 3, false, 26, 5}); // 130 out: nets to 30 out
    add_line(co, {"F2", "D1", "MARFA A", 3, true, 2, 5});
    // Marks the line just appended. Lines of one document with different doc values are reported
    // as separate rows.
    ASSERT_TRUE(co.t("c").replace("doc", tables::Value("N1")));
    add_line(co, {"F2", "D1", "MARFA A", 3, true, 3, 5});
    ASSERT_TRUE(co.t("c").replace("doc", tables::Value("N2")));
    ASSERT_TRUE(co.t("c").table_update());
    // Worth 15, but the article is not stocked, so it adds nothing to the rows of F2.
    add_line(co, {"F2", "D1", "SERVICIU X", 3, true, 3, 5});  // not stocked
    auto& j = co.t("j");
    // All payments carry the same date, the 25th, which places them after the documents. The bc
    // code decides the column: with 0 the amount goes to mone, with 95 it is a goods exit, and
    // with 96 an exit with a minus sign, which raises the balance.
    auto pay = [&](const char* ident, int bc, int tip_art, int consig, double inc) {
        ASSERT_TRUE(j.append_blank());
        ASSERT_TRUE(j.replace("ident", tables::Value(ident)));
        ASSERT_TRUE(j.replace("cod_g", tables::Value("D1")));
        ASSERT_TRUE(j.replace("bc", tables::Value(bc)));
        ASSERT_TRUE(j.replace("tip_art", tables::Value(tip_art)));
        ASSERT_TRUE(j.replace("consig", tables::Value(consig)));
        ASSERT_TRUE(j.replace("incasat", tables::Value(inc)));
        ASSERT_TRUE(j.replace("data_plt", tables::Value(base::make_date(2017, 3, 25))));
        ASSERT_TRUE(j.table_update());
    };
    pay("P1", 0, 0, 0, 40);
    pay("P2", 0, 0, 1, 50);   // consignment receipt: no value
    pay("P3", 96, 1, 0, 7);
    pay("P4", 95, 1, 0, 4);
    crerg_options opt{1};
    auto t = crerg1(p, "D1", 100, 0, 5, opt);
    ASSERT_TRUE(t.ok()) << t.error().message;
    EXPECT_EQ(report(), (std::vector<std::string>{
                            "F1||0|30|0|0|0|100|70|0|0",
                            "F2|N1|10|0|0|0|0|70|80|0|0",
                            "F2|N2|15|0|0|0|0|80|95|0|0",
                            "BF1||0|35|0|0|0|95|60|0|0",
                            "P1||0|0|0|0|40|60|20|0|0",
                            "P2||0|0|0|0|0|20|20|0|0",
                            "P3||0|-7|0|0|0|20|27|0|0",
                            "P4||0|4|0|0|0|27|23|0|0",
                        }));
    // A location without lines or payments leaves the cursor empty (and reused).
    auto again = crerg1(p, "M1", 0, 0, 2);
    ASSERT_TRUE(again.ok());
    // Both calls return the same cursor, so the second run has already replaced the rows of the
    // first; read them before calling again.
    EXPECT_EQ(*again, *t);
    EXPECT_TRUE(report().empty());
}
