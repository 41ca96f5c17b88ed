// The VAT journal: the period, the document rows over the column map, cash takings, reverse
// charge, the VAT-on-collection rows, the summary of VAT not yet exigible, the 2012 journal.
#include <gtest/gtest.h>

#include <map>

#include "calcule/partners/tvai.h"
#include "calcule/partners/vat_journal.h"
#include "calcule/partners_vat_support.h"
#include "core/app.h"
#include "platform/report.h"

using vattest::d;

namespace {

// A row of jv: its texts and every amount by field name.
struct jrow {
    int grupa = 0, tip_art = 0, tx_inv = 0, e_fct = 0;
    std::string nrf, cod_f, den_b, nrf_plt;
    base::Date data, data_fct;
    std::map<std::string, double> n;
    // A name that was not collected reads as 0, so a misspelt column passes for an empty one in a
    // check against 0.
    double operator[](const std::string& f) const {
        auto it = n.find(f);
        return it == n.end() ? 0 : it->second;
    }
};

class VatJournal : public ::testing::Test {
protected:
    // Copies jv into plain rows, so a later rebuild cannot change what a test already holds;
    // without a jv table the list is empty. Rows come in stored order, because some tests read
    // them by position: rows[0] the invoice, rows[1] its payment.
    std::vector<jrow> jv() {
        std::vector<jrow> out;
        tables::Table* t = v.co.form.ws.table("jv");
        if (!t) return out;
        (void)t->set_order("");
        for (bool more = t->go_top().ok() && !t->eof(); more; more = t->skip(1).ok() && !t->eof()) {
            jrow r;
            auto txt = [&](const char* f) { return std::string(base::rtrim(t->get(f)->as_text())); };
            r.grupa = int(t->get("grupa")->as_number());
            r.tip_art = int(t->get("tip_art")->as_number());
            r.tx_inv = int(t->get("tx_inv")->as_number());
            r.e_fct = int(t->get("e_fct")->as_number());
            r.nrf = txt("nrf"), r.cod_f = txt("cod_f"), r.den_b = txt("den_b");
            // The 2012 journal has no nrf_plt and is read by this same function, so the field is
            // looked up first.
            if (t->field_index("nrf_plt") >= 0) r.nrf_plt = txt("nrf_plt");
            r.data = t->get("data")->as_date(), r.data_fct = t->get("data_fct")->as_date();
            for (auto& f : t->structure())
                if (f.type == 'N' && f.decimals == 2) r.n[base::ascii_lower(f.name)] = t->get(f.name)->as_number();
            out.push_back(r);
        }
        return out;
    }
    // Gives a pointer into the caller's vector, which must outlive it, or nullptr. The group is
    // part of the key because one reverse-charge invoice stands in two groups, as F4 does in 5 and
    // 6. e_fct is 1 on an invoice row and 2 on a payment row.
    const jrow* find(const std::vector<jrow>& rows, int grupa, const std::string& nrf, int e_fct = 1) {
        for (auto& r : rows)
            if (r.grupa == grupa && r.nrf == nrf && r.e_fct == e_fct) return &r;
        return nullptr;
    }
    // Every amount column of a row that is not 0, "c6=1000.00 c7=190.00".
    static std::string amounts(const jrow& r) {
        std::string s;
        // Each column that is not 0 is listed, so comparing the text also proves that the other
        // columns from c5 to c30 are empty.
        for (int i = 5; i <= 30; ++i)
            if (double x = r[fmt::format("c{}", i)]; x != 0) s += fmt::format("{}c{}={:.2f}", s.empty() ? "" : " ", i, x);
        return s;
    }

    // The order of the members matters: v builds its files under tmp and p refers into v, so tmp
    // is made first and goes last.
    testsupport::TempDir tmp;
    vattest::company v{tmp.path()};
    calcule::proc& p = v.co.proc1;
    partners::tva_period period;
};

// T gives the quarter of the month, S the half-year and A the whole year; L, an empty code and an
// unknown one give the month itself. Month 5 under T runs from 4 to 6, month 9 under S from 7 to
// 12.
TEST(TvaDate, PeriodFollowsThePeriodicity) {
    core::application app;
    // tva_date gets only month and year; the periodicity reaches it through the application put in
    // force here.
    core::scoped_goapp use{app};
    struct tcase {
        const char* s_tval;
        int m, xll1, xll2;
    };
    for (auto c : {tcase{"T", 5, 4, 6}, tcase{"T", 12, 10, 12}, tcase{"S", 9, 7, 12}, tcase{"S", 6, 1, 6},
                   tcase{"A", 3, 1, 12}, tcase{"L", 3, 3, 3}, tcase{"", 8, 8, 8}, tcase{"X", 2, 2, 2}}) {
        SCOPED_TRACE(std::string(c.s_tval) + std::to_string(c.m));
        app.s_tval = c.s_tval;
        auto pd = partners::tva_date(c.m, 2016);
        EXPECT_EQ(pd.xll1, c.xll1);
        EXPECT_EQ(pd.xll2, c.xll2);
        EXPECT_EQ(pd.data_tva1, d(2016, c.xll1, 1));
        EXPECT_EQ(pd.data_tva2, base::last_of_month(d(2016, c.xll2, 1)));
    }
}

// The entries are spread over the three month files of one quarter. The journal is asked for with
// a day in February and must still take January and March.
TEST_F(VatJournal, QuarterOfDocumentsOverTheColumnMap) {
    v.co.app.s_tval = "T";
    // The third argument is loc_livr: 2 sends F3 of DE500 to c11 and c12, while F2, whose partner
    // has 1, goes to c6 and c7. The last one, RO, is put before the code, hence RORO300 below.
    v.partner("RO300", "Client Unu", 1, "RO");
    v.partner("RO400", "Furnizor Doi", 1);
    v.partner("DE500", "Lieferant", 2);
    v.doc(d(2017, 1, 10), 2, "F1", "RO300", 2, {{10, 100, 19, 190}, {1, 50, 9, 4.5}});
    // A cash taking names neither partner nor invoice: 119 taken, of which 19 is VAT, so the base
    // is 100.
    v.pay(d(2017, 2, 3), "", "", 119, 0, "Z1", 0, "M1", 19, 19);
    v.doc(d(2017, 2, 12), 1, "F2", "RO400", 2, {{1, 200, 19, 38}});
    v.doc(d(2017, 3, 5), 1, "F3", "DE500", 2, {{1, 100, 19, 19}});
    // Reverse charge: the line's own VAT is 0 and the 190 goes in the fifth value.
    v.doc(d(2017, 3, 6), 1, "F4", "RO400", 1, {{1, 1000, 19, 0, 190}});
    v.doc(d(2017, 3, 7), 2, "F5", "RO300", 0, {{1, 100, 19, 19}});
    v.doc(d(2017, 3, 8), 2, "F6", "RO300", 2, {{1, 100, 19, 19}}, 7);  // a type without VAT
    v.doc(d(2017, 3, 9), 2, "F7", "RO300", 2, {{1, 100, 19, 19, 0, "NECUNOSCUT"}});
    {
        auto& td = v.co.t("tip_doc");
        ASSERT_TRUE(td.append_blank());
        ASSERT_TRUE(td.replace("ord", tables::Value(7)));
        ASSERT_TRUE(td.replace("tip_tva", tables::Value(1)));
        ASSERT_TRUE(td.table_update(false, true));
    }

    // The second run over the same data must replace the rows and the message of the first, not
    // add to them.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        v.co.ui.shown.clear();
        ASSERT_TRUE(partners::jur_tva_2013(p, v.ctx, d(2017, 2, 15), true, period));
        EXPECT_EQ(period.data_tva1, d(2017, 1, 1));
        EXPECT_EQ(period.data_tva2, d(2017, 3, 31));
        auto rows = jv();
        // One row each for F1, Z1, F2, F3 and F5 and two for F4. F6 is left out for its type and
        // F7 for its article. F5, with tx_inv 0, fits no column: it keeps its total in c5 and goes
        // into the message.
        ASSERT_EQ(rows.size(), 7u);

        auto* f1 = find(rows, 2, "F1");
        ASSERT_TRUE(f1);
        // c5 is the gross total: 1000 + 190 at 19 % plus 50 + 4.50 at 9 % makes 1244.50. Each rate
        // has its own pair of base and VAT.
        EXPECT_EQ(amounts(*f1), "c5=1244.50 c6=1000.00 c7=190.00 c8=50.00 c9=4.50");
        EXPECT_EQ((*f1)["baza_fct"], 1050);
        EXPECT_EQ((*f1)["tva_fct"], 194.5);
        EXPECT_EQ(f1->cod_f, "RORO300");
        EXPECT_EQ(f1->den_b, "Client Unu");

        auto* z1 = find(rows, 2, "Z1");
        ASSERT_TRUE(z1);
        EXPECT_EQ(z1->tip_art, 3);
        EXPECT_EQ(z1->cod_f, "MONETAR");
        EXPECT_EQ(z1->den_b, "Monetar");
        EXPECT_EQ(amounts(*z1), "c5=119.00 c6=100.00 c7=19.00");

        auto* f2 = find(rows, 1, "F2");
        ASSERT_TRUE(f2);
        EXPECT_EQ(amounts(*f2), "c5=238.00 c6=200.00 c7=38.00");
        auto* f3 = find(rows, 1, "F3");
        ASSERT_TRUE(f3);
        EXPECT_EQ(amounts(*f3), "c5=119.00 c11=100.00 c12=19.00");
        // One reverse-charge purchase gives two rows. Group 5 carries base and VAT with a gross of
        // 1190; group 6 carries the base of 1000 alone, also in baza_ex.
        auto* f4 = find(rows, 5, "F4");
        ASSERT_TRUE(f4);
        EXPECT_EQ(amounts(*f4), "c5=1190.00 c17=1000.00 c18=190.00");
        auto* f4s = find(rows, 6, "F4");
        ASSERT_TRUE(f4s);
        EXPECT_EQ(amounts(*f4s), "c5=1000.00 c10=1000.00");
        EXPECT_EQ((*f4s)["baza_ex"], 1000);
        auto* f5 = find(rows, 2, "F5");
        ASSERT_TRUE(f5);
        EXPECT_EQ(amounts(*f5), "c5=119.00");

        EXPECT_EQ(v.ctx.xmess, "3) Clienti=" + ledgertest::pad("F5", 15) + " 07/03/2017 " +
                                   ledgertest::pad("MARFA A", 40) +
                                   " situatie neprevazuta sau eronata in Jurnalul de TVA \r");
        auto boxes = v.co.ui.messages();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], v.ctx.xmess);
    }
}

// Two purchases that miss the column map for different reasons. P1 has 7 %, which is none of the
// company's rates; P2 names XX999, a partner not on file, and keeps a row with an empty code and
// its gross total.
TEST_F(VatJournal, PurchaseMessagesAndMissingPartner) {
    v.co.app.s_tval = "L";
    v.doc(d(2017, 3, 5), 1, "P1", "RO100", 2, {{1, 100, 7, 7}});
    v.doc(d(2017, 3, 6), 1, "P2", "XX999", 2, {{1, 100, 19, 19}});
    ASSERT_TRUE(partners::jur_tva_2013(p, v.ctx, d(2017, 3, 1), false, period));
    EXPECT_EQ(v.ctx.xmess, "1) Furnizori=" + ledgertest::pad("P1", 15) +
                               " situatie neprevazuta sau eronata in Jurnalul de TVA \r" + "2) Furnizori=" +
                               ledgertest::pad("P2", 15) + " 06/03/2017 " +
                               " situatie neprevazuta sau eronata in Jurnalul de TVA \r");
    auto rows = jv();
    auto* p2 = find(rows, 1, "P2");
    ASSERT_TRUE(p2);
    EXPECT_EQ(p2->cod_f, "");
    EXPECT_EQ(amounts(*p2), "c5=119.00");
}

// VAT on collection (tx_inv 11) becomes exigible in step with the money. C1 is 1190 gross: 595 in
// January frees 500 + 95, 297.50 in February frees 250 + 47.50, which leaves 250 + 47.50 open.
TEST_F(VatJournal, CollectionRowsFollowTheRegister) {
    v.co.app.s_tval = "L";
    // A client invoice of January 2017 at 19 %, half collected in January, a quarter in February.
    v.doc(d(2017, 1, 10), 2, "C1", "RO200", 11, {{1, 1000, 19, 190}});
    v.pay(d(2017, 1, 20), "RO200", "C1", 595, 0, "CH1");
    v.pay(d(2017, 2, 20), "RO200", "C1", 297.5, 0, "CH2");
    // Collected in full in January: not listed in February.
    v.doc(d(2017, 1, 11), 2, "C2", "RO200", 11, {{1, 100, 19, 19}});
    v.pay(d(2017, 1, 21), "RO200", "C2", 119, 0, "CH3");
    // January goes into the register before February's journal is made, since the open part
    // depends on what was collected earlier. February itself needs no call here.
    ASSERT_TRUE(partners::tvai_nc(p, v.ctx, 1, 2017));
    ASSERT_TRUE(partners::jur_tva_2013(p, v.ctx, d(2017, 2, 1), false, period));
    auto rows = jv();
    ASSERT_EQ(rows.size(), 2u);
    // The invoice row shows only its gross total in the c columns; the part still open goes to
    // baza_neex and tva_neex.
    EXPECT_EQ(rows[0].e_fct, 1);
    EXPECT_EQ(rows[0].nrf, "C1");
    EXPECT_EQ(rows[0].tx_inv, 11);
    EXPECT_EQ(rows[0].den_b, "Client Sa");
    EXPECT_EQ(amounts(rows[0]), "c5=1190.00");
    EXPECT_EQ(rows[0]["baza_neex"], 250);
    EXPECT_EQ(rows[0]["tva_neex"], 47.5);
    EXPECT_EQ(rows[0]["baza_fct"], 1000);
    EXPECT_EQ(rows[1].e_fct, 2);
    EXPECT_EQ(rows[1].nrf_plt, "CH2");
    EXPECT_EQ(rows[1].data_fct, d(2017, 1, 10));
    EXPECT_EQ(rows[1].data, d(2017, 2, 20));
    EXPECT_EQ(rows[1]["plt_tot"], 297.5);
    EXPECT_EQ(amounts(rows[1]), "c6=250.00 c7=47.50");  // no 24 % line: the standard pair
    EXPECT_EQ(rows[1]["baza_ex"], 250);

    // The summary: what is not yet exigible, per kind.
    tables::Table* t = v.co.form.ws.table("tvai_300");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->row_count(), 1u);
    ASSERT_TRUE(t->go_top());
    EXPECT_EQ(t->get("tip_art")->as_number(), 2);
    EXPECT_NEAR(t->get("baza")->as_number(), 250, 0.001);
    EXPECT_NEAR(t->get("tva")->as_number(), 47.5, 0.001);

    // The register is closed and packed: the rows the rebuild replaced are gone from the file.
    EXPECT_EQ(v.co.form.ws.table("tvai"), nullptr);
    // The journal has closed the register, so it is opened again from disk. Going by record number
    // also reaches deleted rows, if some were left behind.
    auto reg = tables::Table::open(v.co.app.calefis / "tvai.dbf");
    ASSERT_TRUE(reg);
    for (uint32_t r = 1; r <= (*reg)->row_count(); ++r) {
        ASSERT_TRUE((*reg)->go(r));
        EXPECT_FALSE((*reg)->deleted()) << r;
    }
}

// The year of the payment picks the column pair for a 24 % invoice: c21 and c22 in 2016, c23 and
// c24 in 2017, c6 and c7 in 2018. Each payment of 124 splits into 100 + 24.
TEST_F(VatJournal, StandardPairOfAPaymentFollowsItsYearAndTheInvoiceRates) {
    v.co.app.s_tval = "L";
    struct tcase {
        int pay_year;
        const char* pair;
    };
    // A 24 % invoice of 2015 paid in parts in 2016, 2017 and 2018.
    v.doc(d(2015, 6, 10), 1, "Q1", "RO100", 11, {{1, 1000, 24, 240}});
    ASSERT_TRUE(partners::tvai_nc(p, v.ctx, 6, 2015));
    for (auto c : {tcase{2016, "c21=100.00 c22=24.00"}, tcase{2017, "c23=100.00 c24=24.00"},
                   tcase{2018, "c6=100.00 c7=24.00"}}) {
        SCOPED_TRACE(c.pay_year);
        // Payments pile up from case to case, 372 of 1240 at the end, so the invoice stays open
        // and keeps its row. Only the payment of the month asked for may follow it, hence two rows
        // each time.
        v.pay(d(c.pay_year, 4, 2), "RO100", "Q1", 0, 124, "OP" + std::to_string(c.pay_year));
        ASSERT_TRUE(partners::jur_tva_2013(p, v.ctx, d(c.pay_year, 4, 1), false, period));
        auto rows = jv();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(amounts(rows[1]), c.pair);
    }
}

// Both invoices are numbered N1, so the payment has to be matched by partner as well. It settles
// 100 + 19 of RO100, and only the 300 + 57 of RO400 may remain in the summary.
TEST_F(VatJournal, InvoiceStandsOnceAndSummaryMatchesByPartner) {
    v.co.app.s_tval = "L";
    // Two suppliers with one invoice number; only the first is paid.
    v.doc(d(2017, 2, 2), 1, "N1", "RO100", 11, {{1, 100, 19, 19}});
    v.doc(d(2017, 3, 3), 1, "N1", "RO400", 11, {{1, 300, 19, 57}});
    v.pay(d(2017, 3, 20), "RO100", "N1", 0, 119);
    ASSERT_TRUE(partners::tvai_nc(p, v.ctx, 2, 2017));
    ASSERT_TRUE(partners::jur_tva_2013(p, v.ctx, d(2017, 3, 1), false, period));
    auto rows = jv();
    int invoices = 0, payments = 0;
    for (auto& r : rows) (r.e_fct == 1 ? invoices : payments) += r.tx_inv == 11;
    EXPECT_EQ(invoices, 2);
    EXPECT_EQ(payments, 1);
    tables::Table* t = v.co.form.ws.table("tvai_300");
    ASSERT_TRUE(t && t->go_top());
    EXPECT_NEAR(t->get("baza")->as_number(), 300, 0.001);
    EXPECT_NEAR(t->get("tva")->as_number(), 57, 0.001);

    // A second run makes the same rows.
    ASSERT_TRUE(partners::jur_tva_2013(p, v.ctx, d(2017, 3, 1), false, period));
    EXPECT_EQ(jv().size(), rows.size());
}

// Under the 2012 rules an invoice with tx_inv 11 is written as 2 and its amounts go straight to c6
// and c7, though no payment exists.
TEST_F(VatJournal, Rules2012TakeCollectionAsTaxable) {
    v.doc(d(2012, 5, 10), 2, "V1", "RO200", 11, {{1, 100, 19, 19}});
    v.doc(d(2012, 5, 11), 2, "V3", "RO200", 0, {{1, 100, 19, 19}});
    // A reverse-charge sale in May's file, dated in April.
    v.doc(d(2012, 4, 28), 2, "V2", "RO200", 1, {{1, 100, 19, 0, 19}}, 1, d(2012, 5, 1));
    ASSERT_TRUE(partners::jur_tva_2012(p, v.ctx, d(2012, 5, 1), false));
    auto rows = jv();
    auto* v1 = find(rows, 2, "V1");
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->tx_inv, 2);
    EXPECT_EQ(amounts(*v1), "c5=119.00 c6=100.00 c7=19.00");
    auto* v2 = find(rows, 6, "V2");
    ASSERT_TRUE(v2);
    EXPECT_EQ(amounts(*v2), "c5=100.00 c16=100.00 c30=19.00");
    EXPECT_EQ(v.ctx.xmess, " Clienti=" + ledgertest::pad("V3", 15) + " 11/05/2012 " + ledgertest::pad("MARFA A", 40) +
                               " situatie neprevazuta sau eronata in Jurnalul de TVA \r");
    tables::Table* t = v.co.form.ws.table("jv");
    EXPECT_LT(t->field_index("nrf_plt"), 0);
    EXPECT_GE(t->field_index("e_fct"), 0);
}

// T1 and T2 lie in two months of the quarter, and each mixes two rates in one collection invoice.
// The last box must name both, so the findings of one month may not be lost while the next is
// worked through.
TEST_F(VatJournal, FindingsOfEveryMonthOfThePeriodReachTheBox) {
    v.co.app.s_tval = "T";
    v.doc(d(2017, 1, 4), 2, "T1", "RO200", 11, {{1, 100, 24, 24}, {1, 100, 19, 19}});
    v.doc(d(2017, 2, 4), 2, "T2", "RO200", 11, {{1, 100, 20, 20}, {1, 100, 19, 19}});
    v.co.ui.shown.clear();
    ASSERT_TRUE(partners::jur_tva_2013(p, v.ctx, d(2017, 3, 1), false, period));
    auto boxes = v.co.ui.messages();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().find("T1"), std::string::npos) << boxes.back();
    EXPECT_NE(boxes.back().find("T2"), std::string::npos) << boxes.back();
}

// Both layouts print over jv: sections by group, captions by the slots in force, totals.
TEST_F(VatJournal, LayoutsPrintTheirGroupsWithTotals) {
    v.co.app.s_tval = "L";
    v.partner("RO300", "Client Unu", 1);
    v.doc(d(2017, 3, 10), 2, "S1", "RO300", 2, {{10, 100, 19, 190}});
    v.doc(d(2017, 3, 11), 2, "S2", "RO300", 2, {{1, 50, 9, 4.5}});
    v.doc(d(2017, 3, 12), 1, "P1", "RO100", 2, {{1, 200, 19, 38}});
    ASSERT_TRUE(partners::jur_tva_2013(p, v.ctx, d(2017, 3, 1), false, period));
    // The steps build on each other: the journal fills jv, this call prepares the captions, and
    // the order by grupa brings the rows of a section together for printing.
    partners::jurnal_variabile(v.co.form.ws);
    ASSERT_TRUE(v.co.form.ws.table("jv")->set_order("grupa"));
    struct tcase {
        const char* file;
        std::vector<std::string> present, absent;
    };
    // 1.190,00 is S1 alone; 1.244,50 is the sales total, 1190 + 54.50.
    for (auto& c : {tcase{"jurnal_vanzari.rap", {"Clienti", "Baza 19.00%", "TVA 9.00%", "1.190,00", "1.244,50", "S2"}, {"P1", "Furnizori"}},
                    tcase{"jurnal_cumparari.rap", {"Furnizori", "P1", "238,00", "Total jurnal"}, {"S1", "Clienti"}}}) {
        SCOPED_TRACE(c.file);
        auto layout = platform::report::load_layout(testsupport::runtime_dir() / "reports" / c.file);
        ASSERT_TRUE(layout) << layout.error().message;
        auto doc = platform::report::run(*layout, v.co.form.ws);
        ASSERT_TRUE(doc) << doc.error().message;
        std::string all;
        for (auto& pg : doc->pages)
            for (auto& it : pg.items)
                if (auto* t = std::get_if<platform::report::TextItem>(&it))
                    for (auto& l : t->lines) all += l + "\n";
        for (auto& s : c.present) EXPECT_NE(all.find(s), std::string::npos) << s << "\n" << all;
        for (auto& s : c.absent) EXPECT_EQ(all.find(s + "\n"), std::string::npos) << s;
    }
}

}  // namespace
