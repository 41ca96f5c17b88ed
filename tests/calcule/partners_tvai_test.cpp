// The VAT-on-collection register: invoice and payment rows, the split, day 90, the adjustment
// of invoices collected in full, note 964, opening months and locked months.
#include <gtest/gtest.h>

#include <filesystem>

#include "calcule/partners/tvai.h"
#include "calcule/partners_vat_support.h"
#include "core/app.h"
#include "core/fatal.h"

using vattest::d;

namespace {

// Each test writes documents and payments into the company, then rebuilds the register month by
// month, since the rows of one month depend on what earlier months left there.
class Tvai : public ::testing::Test {
protected:
    void build(int m, int y) { ASSERT_TRUE(partners::tvai_nc(p, v.ctx, m, y)); }
    // The client invoice of 10 January 2013: 1,000.00 + 240.00 at 24 %.
    void client_invoice() {
        v.doc(d(2013, 1, 10), 2, "F1", "RO1", 11, {{10, 100, 24, 240}});
    }

    // The order of these members matters: v is built on the folder of tmp, and p refers into v.
    // Destruction runs backwards, so the company goes before its folder object.
    testsupport::TempDir tmp;
    vattest::company v{tmp.path()};
    calcule::proc& p = v.co.proc1;
};

TEST_F(Tvai, PaymentIsSplitAndPostedThenDay90MakesTheRestExigible) {
    client_invoice();
    v.pay(d(2013, 2, 15), "RO1", "F1", 620, 0, "CH7");
    // Months are built in order: January puts the invoice in the register, February then splits
    // its payment.
    build(1, 2013);
    build(2, 2013);

    auto inv = v.rows(true);
    ASSERT_EQ(inv.size(), 1u);
    EXPECT_EQ(inv[0].val_tot, 1240);
    auto pay = v.rows();
    ASSERT_EQ(pay.size(), 1u);
    EXPECT_EQ(pay[0].ll, 2);
    EXPECT_EQ(pay[0].nrf_plt, "CH7");
    // Group 1 is the standard rate. The payment covers 620 / 1240, one half of the invoice, so it
    // carries half of 1,000.00 and half of 240.00.
    EXPECT_EQ(pay[0].baza[1], 500);
    EXPECT_EQ(pay[0].tva[1], 120);
    EXPECT_EQ(v.note964(d(2013, 2, 1)), std::vector<std::string>{"4428.CL|4427|120.00|15/02/2013"});
    EXPECT_TRUE(v.note964(d(2013, 1, 1)).empty());

    // Day 90 is 10 April: the April rebuild makes the uncollected 620.00 exigible.
    build(3, 2013);
    // Counted from the invoice date, 21 days left in January, 28 in February, 31 in March and 10
    // in April make 90.
    build(4, 2013);
    build(4, 2013);  // again: the same rows
    pay = v.rows();
    ASSERT_EQ(pay.size(), 2u);
    EXPECT_TRUE(pay[1].e_90);
    EXPECT_EQ(pay[1].nrf_plt, "EXIG.90Z");
    EXPECT_EQ(pay[1].val_tot, 620);
    EXPECT_EQ(pay[1].baza[1], 500);
    EXPECT_EQ(pay[1].tva[1], 120);
    EXPECT_EQ(pay[1].data_plt, d(2013, 4, 10));
    // The row made at day 90 keeps the invoice date here, and the note line of April carries this
    // date, not 10 April.
    EXPECT_EQ(pay[1].data_op, d(2013, 1, 10));
    EXPECT_EQ(v.note964(d(2013, 4, 1)), std::vector<std::string>{"4428.CL|4427|120.00|10/01/2013"});

    // A payment after day 90 never enters the register, whatever the order of the rebuilds.
    v.pay(d(2013, 5, 3), "RO1", "F1", 100, 0);
    // The 500.00 + 120.00 collected and the same amounts made exigible use up the invoice, so
    // nothing is left for a later payment. April is rebuilt between two rebuilds of May to show
    // that the result does not depend on the order.
    build(5, 2013);
    build(4, 2013);
    build(5, 2013);
    EXPECT_EQ(v.rows().size(), 2u);
    EXPECT_TRUE(v.note964(d(2013, 5, 1)).empty());

    // The chart of the working month holds the two pending accounts.
    auto& f = v.co.t("f");
    int found = 0;
    for (uint32_t r = 1; r <= f.row_count(); ++r) {
        ASSERT_TRUE(f.go(r));
        std::string k(base::rtrim(f.get("key")->as_text()));
        found += k == "4428.CL" || k == "4428.DD";
    }
    EXPECT_EQ(found, 2);
}

TEST_F(Tvai, Day90RuleEndsWithInvoicesOfTwoOctober2013) {
    struct tcase {
        int day, month90, year90;
        bool exigible;
    };
    // Day 90 of an invoice of 2 October is 31 December 2013, and of 3 October it is 1 January
    // 2014; each case builds the month in which its own day 90 falls.
    for (auto c : {tcase{2, 12, 2013, true}, tcase{3, 1, 2014, false}}) {
        SCOPED_TRACE(c.day);
        std::string nrf = "O" + std::to_string(c.day);
        v.doc(d(2013, 10, c.day), 2, nrf, "RO9", 11, {{1, 100, 24, 24}});
        build(10, 2013);
        build(c.month90, c.year90);
        bool any = false;
        // The invoice number is compared because the exigible row of the first pass is still in
        // the register during the second.
        for (auto& r : v.rows()) any = any || (r.refer == nrf && r.e_90);
        EXPECT_EQ(any, c.exigible);
    }
}

TEST_F(Tvai, NothingIsRegisteredWithoutVatOrForANonPayerOrBefore2013) {
    // Only exempt lines: no invoice, and its payment is not registered either.
    v.doc(d(2013, 3, 5), 2, "E1", "RO2", 11, {{1, 100, 0, 0}});
    v.pay(d(2013, 3, 20), "RO2", "E1", 100, 0);
    // A payment with an empty reference or code.
    v.doc(d(2013, 3, 6), 2, "F5", "RO3", 11, {{1, 100, 24, 24}});
    v.pay(d(2013, 3, 21), "RO3", "", 10, 0);
    v.pay(d(2013, 3, 21), "", "F5", 10, 0);
    build(3, 2013);
    EXPECT_EQ(v.rows(true).size(), 1u);
    EXPECT_TRUE(v.rows().empty());

    struct tcase {
        int s_tva, year;
    };
    for (auto c : {tcase{2, 2013}, tcase{0, 2013}, tcase{1, 2012}}) {
        SCOPED_TRACE(c.s_tva * 10000 + c.year);
        v.co.app.s_tva = c.s_tva;
        v.doc(d(c.year, 6, 1), 2, "N1", "RO4", 11, {{1, 100, 24, 24}});
        ASSERT_TRUE(partners::tvai_nc(p, v.ctx, 6, c.year));
        // In the last pass s_tva is 1 again, so March is rebuilt and F5 simply comes back; N1
        // stays out because it is dated 2012.
        ASSERT_TRUE(partners::tvai_nc(p, v.ctx, 3, 2013));  // would rebuild March
        EXPECT_EQ(v.rows(true).size(), 1u);
    }
}

TEST_F(Tvai, StandardRateOfASplitFollowsTheInvoiceYear) {
    struct tcase {
        int year;
        double rate;
    };
    for (auto c : {tcase{2015, 24}, tcase{2016, 20}, tcase{2017, 19}}) {
        SCOPED_TRACE(c.year);
        std::string nrf = "Y" + std::to_string(c.year);
        v.doc(d(c.year, 1, 10), 1, nrf, "RO5", 11, {{1, 1000, c.rate, 10 * c.rate}});
        v.pay(d(2017, 2, 10), "RO5", nrf, 0, (1000 + 10 * c.rate) / 2);
        build(1, c.year);
    }
    build(2, 2017);
    auto pay = v.rows();
    ASSERT_EQ(pay.size(), 3u);
    for (auto& r : pay) {
        EXPECT_EQ(r.baza[1], 500) << r.refer;
        // The payments all date from February 2017, yet the rate is that of the invoice. At 19 %
        // the 620.00 of Y2015 would split into 521.01 + 98.99 instead of 500 + 120.
        EXPECT_EQ(r.tva[1], r.refer == "Y2015" ? 120 : r.refer == "Y2016" ? 100 : 95) << r.refer;
    }
    // Suppliers: Dt 4426 / Ct 4428.DD.
    EXPECT_EQ(v.note964(d(2017, 2, 1)),
              (std::vector<std::string>{"4426|4428.DD|120.00|10/02/2017", "4426|4428.DD|100.00|10/02/2017",
                                        "4426|4428.DD|95.00|10/02/2017"}));
}

TEST_F(Tvai, PaymentsOfAnInvoiceCollectedInFullEqualItGroupByGroup) {
    // 100.00 + 24.00 at 24 %, 33.33 + 3.00 at 9 %, 10.00 exempt: 170.33.
    v.doc(d(2013, 3, 1), 2, "R1", "RO6", 11, {{1, 100, 24, 24}, {1, 33.33, 9, 3}, {1, 10, 0, 0}});
    // Shares rounded one by one need not add up to the invoice: the base of 33.33 would give 11.15
    // + 11.15 + 11.02 = 33.32. Once the invoice is collected in full the missing cent has to be
    // made up, which the tolerance of 0.001 below checks.
    v.pay(d(2013, 3, 10), "RO6", "R1", 57, 0);
    v.pay(d(2013, 3, 11), "RO6", "R1", 57, 0);
    v.pay(d(2013, 4, 2), "RO6", "R1", 56.33, 0);
    build(3, 2013);
    build(4, 2013);
    auto pay = v.rows();
    ASSERT_EQ(pay.size(), 3u);
    double b1 = 0, t1 = 0, b2 = 0, t2 = 0;
    for (auto& r : pay) {
        // A single payment may be off by up to two cents, since the adjustment favours the totals
        // of the invoice groups.
        EXPECT_NEAR(r.baza[0] + r.baza[1] + r.baza[2] + r.baza[3] + r.tva[1] + r.tva[2] + r.tva[3], r.val_tot, 0.02);
        b1 += r.baza[1], t1 += r.tva[1], b2 += r.baza[2], t2 += r.tva[2];
        EXPECT_EQ(r.e_err, 0);
    }
    EXPECT_NEAR(b1, 100, 0.001);
    EXPECT_NEAR(t1, 24, 0.001);
    EXPECT_NEAR(b2, 33.33, 0.001);
    EXPECT_NEAR(t2, 3, 0.001);
}

TEST_F(Tvai, OverCollectedInvoiceIsReportedAndMarked) {
    v.doc(d(2013, 3, 1), 2, "S1", "RO7", 11, {{1, 100, 24, 24}});
    v.pay(d(2013, 3, 5), "RO7", "S1", 130, 0);
    build(3, 2013);
    EXPECT_NE(v.ctx.xmess.find("S1 din 01/03/2013 este supraincasata \r"), std::string::npos) << v.ctx.xmess;
    auto pay = v.rows();
    ASSERT_EQ(pay.size(), 1u);
    // 130.00 was collected on an invoice of 124.00. The row is marked, but its base and VAT stop
    // at those of the invoice.
    EXPECT_EQ(pay[0].e_err, 1);
    EXPECT_NEAR(pay[0].tva[1], 24, 0.001);
    EXPECT_NEAR(pay[0].baza[1], 100, 0.001);
}

TEST_F(Tvai, TwoStandardRatesAreShownAndFindingsOfEveryMonthKept) {
    v.doc(d(2013, 1, 4), 2, "T1", "RO8", 11, {{1, 100, 24, 24}, {1, 100, 19, 19}});
    v.doc(d(2013, 2, 4), 2, "T2", "RO8", 11, {{1, 100, 24, 24}, {1, 100, 20, 20}});
    v.ctx.xmess.clear();
    build(1, 2013);
    build(2, 2013);
    auto box = v.co.ui.messages();
    ASSERT_EQ(box.size(), 2u);
    EXPECT_EQ(box[0], "sunt facturi ce contin suimultan 2 cote mari:  ," + ledgertest::pad("T1", 15));
    for (auto& s : v.co.ui.shown) {
        if (s.kind == "message") {
            EXPECT_EQ(s.title, "erori");
        }
    }
    // Each month shows its own box, but both builds share xmess, so the second has to add to it
    // and not replace it.
    EXPECT_NE(v.ctx.xmess.find("T1"), std::string::npos);
    EXPECT_NE(v.ctx.xmess.find("T2"), std::string::npos);
    auto inv = v.rows(true);
    ASSERT_EQ(inv.size(), 2u);
    // Both rates count as standard and share group 1: base 100 + 100, VAT 24 + 19.
    EXPECT_EQ(inv[0].baza[1], 200);
    EXPECT_EQ(inv[0].tva[1], 43);
}

TEST_F(Tvai, ShopSalesAreSplitWithoutANote) {
    v.doc(d(2013, 3, 1), 8, "B1", "RO10", 11, {{1, 100, 24, 24}});
    v.pay(d(2013, 3, 2), "RO10", "B1", 62, 0);
    build(3, 2013);
    auto pay = v.rows();
    ASSERT_EQ(pay.size(), 1u);
    // 62 / 124 is one half, hence 12 of the 24. A document of kind 8 gets its register row but no
    // posting in note 964.
    EXPECT_EQ(pay[0].tva[1], 12);
    EXPECT_TRUE(v.note964(d(2013, 3, 1)).empty());
}

TEST_F(Tvai, OpeningInvoicesEnterOnceBeforeTheFirstMonthOfData) {
    v.co.app.data_incep = d(2013, 3, 1);
    {
        // The inner block lets t go out of scope, which releases the file before the builds need
        // it.
        tables::Structure s = {tables::fnum("id15", 10), tables::fchar("nrf", 15), tables::fchar("cod_f", 15),
                               tables::fdate("data_op"), tables::fnum("tip_art", 2)};
        // Bases run from group 0 but VAT from group 1, because group 0 is the exempt part.
        for (int g = 0; g < 4; ++g) s.push_back(tables::fnum(fmt::format("baza_fct{}", g), 15, 2));
        for (int g = 1; g < 4; ++g) s.push_back(tables::fnum(fmt::format("tva_fct{}", g), 15, 2));
        auto t = tables::Table::create(v.co.app.calefis / "tva_ini.dbf", s);
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->append_blank());
        ASSERT_TRUE((*t)->replace("nrf", tables::Value("V1")));
        ASSERT_TRUE((*t)->replace("cod_f", tables::Value("RO11")));
        ASSERT_TRUE((*t)->replace("data_op", tables::Value(d(2012, 11, 20))));
        ASSERT_TRUE((*t)->replace("tip_art", tables::Value(1)));  // a supplier: no day 90
        ASSERT_TRUE((*t)->replace("baza_fct1", tables::Value(1000.0)));
        ASSERT_TRUE((*t)->replace("tva_fct1", tables::Value(240.0)));
        ASSERT_TRUE((*t)->flush());
    }
    v.pay(d(2013, 3, 12), "RO11", "V1", 620, 0);
    build(1, 2013);
    build(2, 2013);
    build(3, 2013);
    auto inv = v.rows(true);
    ASSERT_EQ(inv.size(), 1u);
    EXPECT_EQ(inv[0].ll, 2);
    EXPECT_EQ(inv[0].val_tot, 1240);
    auto pay = v.rows();
    ASSERT_EQ(pay.size(), 1u);
    EXPECT_EQ(pay[0].tva[1], 120);
    EXPECT_EQ(v.note964(d(2013, 3, 1)), std::vector<std::string>{"4426|4428.DD|120.00|12/03/2013"});
    EXPECT_TRUE(v.note964(d(2013, 2, 1)).empty());
}

TEST_F(Tvai, LockedMonthKeepsItsRowsAndNote) {
    client_invoice();
    v.pay(d(2013, 2, 15), "RO1", "F1", 620, 0);
    build(1, 2013);
    build(2, 2013);
    // Lock February: its files lose their write bits; March's payment would change nothing anyway.
    for (auto& e : std::filesystem::directory_iterator(v.co.app.calefis)) {
        auto n = e.path().filename().string();
        // File names carry the month and the two-digit year: 213 is February 2013, as plat113.dbf
        // is January.
        if (n.find("213") != std::string::npos)
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                                       std::filesystem::perms::others_write,
                                         std::filesystem::perm_options::remove);
    }
    // The helper expects true, so a locked month is passed over without being reported as a
    // failure.
    build(2, 2013);
    EXPECT_EQ(v.rows().size(), 1u);
}

}  // namespace

namespace {
// The old rows may be deleted only once the tables of the month are open. A failure to open one
// then leaves the register and the note as the build before made them.
TEST_F(Tvai, ATableThatCannotBeOpenedStopsBeforeAnyDeletion) {
    client_invoice();
    v.pay(d(2013, 1, 20), "RO1", "F1", 124, 0);
    build(1, 2013);
    ASSERT_EQ(v.rows().size(), 1u);
    // January's payments file is no table any more.
    auto plat = v.co.app.calefis / "plat113.dbf";
    ASSERT_TRUE(std::filesystem::exists(plat));
    std::filesystem::remove(plat);
    // A folder of the same name still exists for a check by path, but it cannot be opened as a
    // table.
    std::filesystem::create_directory(plat);
    EXPECT_THROW((void)partners::tvai_nc(p, v.ctx, 1, 2013), core::fatal_stop);
    EXPECT_EQ(v.rows().size(), 1u);
    EXPECT_EQ(v.rows(true).size(), 1u);
    EXPECT_EQ(v.note964(d(2013, 1, 1)).size(), 1u);
}
}  // namespace
