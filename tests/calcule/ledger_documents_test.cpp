// Posting of documents: the month of the fixture company (documents, cards and payments), the
// posting modes, VAT on collection, the revaluation line, the shop totals, the failure of one
// document and the correspondent columns of the account journal.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "base/text.h"
#include "calcule/ledger/depreciation.h"
#include "calcule/ledger/payments.h"
#include "calcule/ledger/posting.h"
#include "calcule/ledger_posting_support.h"
#include "core/helpers.h"
#include "calcule/ledger/accounts.h"
#include "platform/report.h"
#include "core/tempdir.h"

using namespace ledger;
using ledgertest::multiset_of;
using S = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// SetUp loads documents, their lines and the asset cards, but no payments: tests that need them
// load or append them in `j`. The tests change these rows freely, since each test gets a fixture,
// and so a company, of its own.
class LedgerDocuments : public ::testing::Test {
protected:
    void SetUp() override {
        p.err_text(1);
        // The context carries the closing date separately from the company, so the two are set
        // equal before any posting.
        ctx.cls_d = co.date;
        ledgertest::load_posting(co, "o", "fact.txt");
        ledgertest::load_posting(co, "c", "misc.txt");
        ASSERT_TRUE(open_mifix(p));
        ledgertest::load_posting(co, "mifix", "mifix.txt");
        ledgertest::load_posting(co, "mifix2", "mifix2.txt");
    }
    // Puts `o` on the document of that number.
    void on(const std::string& nrf) {
        // Clears the order so that the scan runs over the whole table in its natural order, and
        // leaves `o` on the row found. FAIL returns only from this helper, so a test goes on after
        // a missing number, with the failure recorded.
        auto& o = co.t("o");
        ASSERT_TRUE(o.set_order(""));
        for (auto s = o.go_top(); s && !o.eof(); s = o.skip(1))
            if (base::rtrim(o.get("nrf")->as_text()) == nrf) return;
        FAIL() << "no document " << nrf;
    }
    void set(const std::string& nrf, const char* field, const tables::Value& v) {
        // Changes one field of the document and commits it. The change stays for the rest of the
        // test, so later steps see it unless they set the field again.
        on(nrf);
        auto& o = co.t("o");
        ASSERT_TRUE(o.replace(field, v));
        ASSERT_TRUE(o.table_update());
    }
    // A rule of the grid.
    void rule(int work, int la_ce, const char* cod_g, const char* s_deb, const char* a_deb, const char* s_cdt,
              const char* a_cdt) {
        // Appends a rule that differs from the others made here only in its work number, line
        // kind, location code and accounts. The work number also serves as the note number.
        auto& r = co.t("r");
        ASSERT_TRUE(r.append_blank());
        ASSERT_TRUE(r.replace("nr_lucrnou", tables::Value(work)));
        ASSERT_TRUE(r.replace("la_ce", tables::Value(la_ce)));
        ASSERT_TRUE(r.replace("tip_marfa", tables::Value(99999)));
        ASSERT_TRUE(r.replace("tip_doc", tables::Value(99999)));
        ASSERT_TRUE(r.replace("cod_g", tables::Value(cod_g)));
        ASSERT_TRUE(r.replace("cu_gest", tables::Value("**")));
        ASSERT_TRUE(r.replace("semn", tables::Value(1)));
        ASSERT_TRUE(r.replace("nr_nota", tables::Value(work)));
        ASSERT_TRUE(r.replace("s_deb", tables::Value(s_deb)));
        ASSERT_TRUE(r.replace("a_deb", tables::Value(a_deb)));
        ASSERT_TRUE(r.replace("s_cdt", tables::Value(s_cdt)));
        ASSERT_TRUE(r.replace("a_cdt", tables::Value(a_cdt)));
        ASSERT_TRUE(r.table_update());
        // The context keeps the grid between postings. It is dropped here so that the next posting
        // reads the rules again and finds the new one.
        ctx.grid.reset();
    }
    // A one-line document of its own, the current row of `o`.
    void document(const char* nrf, int kind, const char* cod_g, double cant, double pret_in, double pret_mag,
                  int line_kind) {
        // Leaves `o` on the new row, so cont_1fct can be called directly afterwards. The line in
        // `c` belongs to the document through refer, which holds the same number as nrf.
        auto& o = co.t("o");
        ASSERT_TRUE(o.append_blank());
        ASSERT_TRUE(o.replace("nrf", tables::Value(nrf)));
        ASSERT_TRUE(o.replace("tip_art", tables::Value(kind)));
        ASSERT_TRUE(o.replace("tip_doc", tables::Value(1)));
        ASSERT_TRUE(o.replace("data", tables::Value(base::make_date(2017, 3, 9))));
        ASSERT_TRUE(o.table_update());
        auto& c = co.t("c");
        ASSERT_TRUE(c.append_blank());
        ASSERT_TRUE(c.replace("refer", tables::Value(nrf)));
        ASSERT_TRUE(c.replace("den_m", tables::Value("MARFA A")));
        ASSERT_TRUE(c.replace("cod_g", tables::Value(cod_g)));
        ASSERT_TRUE(c.replace("tip_art", tables::Value(line_kind)));
        ASSERT_TRUE(c.replace("in", tables::Value(true)));
        ASSERT_TRUE(c.replace("cant", tables::Value(cant)));
        ASSERT_TRUE(c.replace("pret_in", tables::Value(pret_in)));
        ASSERT_TRUE(c.replace("pret_mag", tables::Value(pret_mag)));
        ASSERT_TRUE(c.replace("tva_v", tables::Value(19)));
        ASSERT_TRUE(c.table_update());
    }
    S posted(const std::string& nrf) {
        // cont_1fct works with `o` on the document, so it is positioned first. The result is every
        // line in `i`, not only this document's, so callers that compare it whole must start from
        // cleared or known notes.
        on(nrf);
        EXPECT_TRUE(cont_1fct(p, ctx, nrf));
        return multiset_of(co.t("i"));
    }
    void clear_notes() {
        // Deletes the lines one by one and flushes once at the end, so that the next posting
        // starts without lines from the case before.
        auto& i = co.t("i");
        for (auto s = i.go_top(); s && !i.eof(); s = i.skip(1)) ASSERT_TRUE(i.delete_row());
        ASSERT_TRUE(i.flush());
    }

    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
    run_ctx ctx;
};

// The lines of all three postings together, in text order. Some amounts can be checked against
// each other: 628|4426 is half of the 38.00 VAT on the 200.00 service, 44282 is 19 % of 30.00 +
// 15.00 = 8.55, and the 71.40 received in cash is the sale's 60.00 + 11.40. The 603 and 6811 lines
// come from the cards.
const S kMonth = {
    "2131|404|12000.00", "371 1|401|100.00", "371 1|401|4500.00", "371 2|371 1|30.00", "371 2|378 2|15.00",
    "371 2|44282|8.55", "401|5121|119.00",  "4111|4427|11.40",   "4111|707|60.00",    "4426|401|19.00",
    "4426|401|38.00",    "4426|401|855.00",  "4426|404|2280.00",  "5311|4111|71.40",   "5311|4427|19.00",
    "5311|707|100.00",   "603|303|350.00",   "607|371 1|40.00",   "628|401|200.00",    "628|4426|19.00",
    "6811|2813|200.00",  "971|665|401|100.00", "998|401|4111|50.00"};

}  // namespace

TEST_F(LedgerDocuments, FixtureMonthGivesItsLinesAndAgainTheSame) {
    ledgertest::load_posting(co, "j", "plat.txt");
    // The second pass must replace the lines of the first. If a posting only added, each amount
    // would appear twice in the multiset.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(cont_fct(p, ctx, 0));
        ASSERT_TRUE(cont_mf(p));
        ASSERT_TRUE(cont_plt(p));
        EXPECT_EQ(multiset_of(co.t("i")), kMonth);
    }
    // The revaluation line's text and the 50 % note's journal.
    auto& i = co.t("i");
    for (auto s = i.go_top(); s && !i.eof(); s = i.skip(1)) {
        std::string text(base::rtrim(i.get("text")->as_text()));
        // The line is for the rate difference only: 1,000.00 at 4.6 against the 4.5 at which F3
        // was booked gives the 100.00 in the expected month.
        if (i.get("nr_nota")->as_number() == 971) {
            EXPECT_EQ(text, "reevaluare curs factura F3sold=1000.00 curs reev=4.6000");
        }
        if (text.rfind("dedu.50%", 0) == 0) {
            EXPECT_EQ(text, "dedu.50% SERVICII");
            EXPECT_EQ(base::rtrim(i.get("jur")->as_text()), "FUR");
        }
    }
    // A document kind alone: its lines replaced, the others kept.
    ASSERT_TRUE(cont_fct(p, ctx, 2));
    EXPECT_EQ(multiset_of(co.t("i")), kMonth);
}

// Posting an invoice first deletes its earlier lines. A payment whose ident is the invoice's
// number must not be caught by that deletion, so 401|5121 has to survive.
TEST_F(LedgerDocuments, PaymentNumberedLikeTheInvoiceKeepsItsLines) {
    auto& j = co.t("j");
    ASSERT_TRUE(j.append_blank());
    ASSERT_TRUE(j.replace("bc", tables::Value(1)));
    ASSERT_TRUE(j.replace("ident", tables::Value("F1")));
    ASSERT_TRUE(j.replace("data_plt", tables::Value(base::make_date(2017, 3, 20))));
    ASSERT_TRUE(j.replace("platit", tables::Value(119.0)));
    ASSERT_TRUE(j.replace("sint", tables::Value("401")));
    ASSERT_TRUE(j.table_update());
    ASSERT_TRUE(cont_plt(p));
    EXPECT_EQ(posted("F1"), (S{"371 1|401|100.00", "401|5121|119.00", "4426|401|19.00"}));
    // The second call shows both halves at once: the invoice's own lines are replaced, not
    // doubled, and the payment is still there.
    EXPECT_EQ(posted("F1"), (S{"371 1|401|100.00", "401|5121|119.00", "4426|401|19.00"}));
}

TEST_F(LedgerDocuments, LockedMonthLeavesEveryFileByteForByte) {
    ledgertest::load_posting(co, "j", "plat.txt");
    ASSERT_TRUE(cont_fct(p, ctx, 0));
    // Everything still buffered is written out before the snapshot. Otherwise a late write of the
    // first, permitted posting would look like a change made in the locked month. Areas without a
    // table give null and are skipped.
    for (int a = 1; a < 200; ++a)
        if (auto* t = co.form.ws.at(a)) {
            ASSERT_TRUE(t->flush());
        }
    std::map<fs::path, std::string> before;
    for (auto& e : fs::recursive_directory_iterator(tmp.path() / "firma"))
        if (e.is_regular_file()) before[e.path()] = testsupport::read_file(e.path());
    // From here each posting entry point is called once. All must report success, because a locked
    // month is skipped and not treated as a failure.
    co.app.w_ro = true;
    ASSERT_TRUE(cont_fct(p, ctx, 0));
    on("F1");
    ASSERT_TRUE(cont_1fct(p, ctx, "F1"));
    ASSERT_TRUE(cont_mf(p));
    ASSERT_TRUE(cont_plt(p));
    // Flushed again before comparing, so that a change left in a buffer would reach the files and
    // be noticed.
    for (int a = 1; a < 200; ++a)
        if (auto* t = co.form.ws.at(a)) {
            ASSERT_TRUE(t->flush());
        }
    for (auto& [path, bytes] : before) EXPECT_EQ(testsupport::read_file(path), bytes) << path;
}

TEST_F(LedgerDocuments, EmptyNumberPostsNothing) {
    // `o` stands on a real document, so the empty result comes from the blank number and not from
    // a missing row.
    on("F1");
    ASSERT_TRUE(cont_1fct(p, ctx, "   "));
    EXPECT_EQ(multiset_of(co.t("i")), S{});
}

TEST_F(LedgerDocuments, SimplifiedMode) {
    // In this mode accounts come from the article types and not from the grid, so the month is
    // checked by selected lines instead of against the whole of kMonth.
    co.app.s_inccc = 2;
    ASSERT_TRUE(cont_fct(p, ctx, 0));
    const auto lines = multiset_of(co.t("i"));
    for (const char* want : {"371 1|401|100.00", "4426|401|19.00", "628|401|200.00", "4426|401|38.00",
                             "371 1|401|4500.00", "4426|401|855.00", "971|665|401|100.00"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "628|4426|19.00"), lines.end());  // no 50 % note
    // F4's asset account with the location's analytic is not in the chart.
    EXPECT_NE(ledgertest::report_text().find("21311cont eronat document=F4 06.03.2017\r\n"), std::string::npos);
    // F3's lines in the currency.
    auto& i = co.t("i");
    // The currency amounts are the lei amounts divided by the rate of 4.5: 4,500 gives 1,000.00
    // and 855 gives 190.00. The revaluation line is left out because it is not part of the invoice
    // itself.
    S vlt;
    for (auto s = i.go_top(); s && !i.eof(); s = i.skip(1))
        if (!i.deleted() && base::rtrim(i.get("nrf")->as_text()) == "F3" && i.get("nr_nota")->as_number() != 971)
            vlt.push_back(fmt::format("{:.2f}", i.get("suma_vlt")->as_number()));
    // Sorted as text, so 1000.00 comes before 190.00.
    std::sort(vlt.begin(), vlt.end());
    EXPECT_EQ(vlt, (S{"1000.00", "190.00"}));
    // With the chart's account the asset posts.
    auto& f = co.t("f");
    // The missing account is synthetic 2131 with analytic 1, stored under the joined key 21311,
    // the same text the finding above reports.
    ASSERT_TRUE(f.append_blank());
    ASSERT_TRUE(f.replace("key", tables::Value("21311")));
    ASSERT_TRUE(f.replace("sint", tables::Value("2131")));
    ASSERT_TRUE(f.replace("ana", tables::Value("1")));
    ASSERT_TRUE(f.table_update());
    clear_notes();
    // The asset is credited to 401 here, while the grid posts the same document to 404.
    EXPECT_EQ(posted("F4"), (S{"21311|401|12000.00", "4426|401|2280.00"}));
}

// The line's ordinary VAT is set to zero and the reverse-charge amount to 19, so the 19.00 can
// only come from val_tx_inv. It is posted 4426 against 4427, and the supplier is credited with the
// net 100.00 alone.
TEST_F(LedgerDocuments, SimplifiedReverseChargeTakesTheLinesReverseChargeVat) {
    co.app.s_inccc = 2;
    set("F1", "tx_inv", tables::Value(1));
    auto& c = co.t("c");
    // The first row of `c` is the line of F1.
    ASSERT_TRUE(c.go(1));
    ASSERT_TRUE(c.replace("val_tva", tables::Value(0.0)));
    ASSERT_TRUE(c.replace("val_tx_inv", tables::Value(19.0)));
    ASSERT_TRUE(c.table_update());
    EXPECT_EQ(posted("F1"), (S{"371 1|401|100.00", "4426|4427|19.00"}));
}

TEST_F(LedgerDocuments, VatOnCollection) {
    struct row {
        const char* nrf;
        base::Date data;
        S lines;
    };
    // The first two cases are the two sides of the date limit: on 31.12.2012 the VAT still goes to
    // 4426, and from 01.01.2013 to the deferred account 4428. Purchases take the suffix DD and
    // sales CL, and the net and cost lines do not change.
    const row cases[] = {
        {"F1", base::make_date(2012, 12, 31), {"371 1|401|100.00", "4426|401|19.00"}},
        {"F1", base::make_date(2013, 1, 1), {"371 1|401|100.00", "4428.DD|401|19.00"}},
        {"C1", base::make_date(2017, 3, 4), {"4111|4428.CL|11.40", "4111|707|60.00", "607|371 1|40.00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nrf + std::string(" ") + base::to_dmy(c.data));
        clear_notes();
        set(c.nrf, "tx_inv", tables::Value(11));
        set(c.nrf, "data", tables::Value(c.data));
        EXPECT_EQ(posted(c.nrf), c.lines);
    }
    // Unlinked lines of another posting with the same number are not rewritten.
    clear_notes();
    auto& i = co.t("i");
    // The line carries F1's number but no other link to the document. F1 still has the settings of
    // the second case, so its own 19.00 goes to 4428.DD while this 5.00 has to stay on 4426 and
    // must not be deleted either.
    ASSERT_TRUE(i.append_blank());
    ASSERT_TRUE(i.replace("nrf", tables::Value("F1")));
    ASSERT_TRUE(i.replace("s_deb", tables::Value("4426")));
    ASSERT_TRUE(i.replace("key_d", tables::Value("4426")));
    ASSERT_TRUE(i.replace("key_c", tables::Value("401")));
    ASSERT_TRUE(i.replace("suma", tables::Value(5.0)));
    ASSERT_TRUE(i.table_update());
    EXPECT_EQ(posted("F1"), (S{"371 1|401|100.00", "4426|401|5.00", "4428.DD|401|19.00"}));
}

// The amount is 1,000 times the difference from the booked rate of 4.5, so 4.6 and 4.4 both give
// 100.00 and 4.5 gives no line. The sign picks the accounts: a higher rate is a loss (665) on a
// debt to a supplier, kind 1, but a gain (765) on a claim on a customer, kind 2. A lower rate
// turns both round.
TEST_F(LedgerDocuments, RevaluationLine) {
    struct row {
        int kind;
        double cm_cec;
        const char* line;  // "" for none
    };
    const row cases[] = {
        {1, 4.6, "971|665|401|100.00"}, {1, 4.5, ""},  {1, 4.4, "971|401|765|100.00"},
        {2, 4.6, "971|4111|765|100.00"}, {2, 4.4, "971|665|4111|100.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("kind {} rate {}", c.kind, c.cm_cec));
        clear_notes();
        set("F3", "tip_art", tables::Value(c.kind));
        set("F3", "cm_cec", tables::Value(c.cm_cec));
        auto lines = posted("F3");
        // Changing the document's kind changes its other lines as well, so only those with note
        // 971 are compared.
        S rev;
        for (auto& l : lines)
            if (l.rfind("971|", 0) == 0) rev.push_back(l);
        EXPECT_EQ(rev, *c.line ? S{c.line} : S{});
    }
    auto& i = co.t("i");
    clear_notes();
    set("F3", "cm_cec", tables::Value(4.6));
    posted("F3");
    for (auto s = i.go_top(); s && !i.eof(); s = i.skip(1))
        if (!i.deleted() && i.get("nr_nota")->as_number() == 971) {
            EXPECT_EQ(base::rtrim(i.get("text")->as_text()), "reevaluare curs factura F3sold=1000.00 curs reev=4.6000");
        }
    // Revaluation off: no line.
    co.app.s_regulterti = 0;
    clear_notes();
    for (auto& l : posted("F3")) EXPECT_NE(l.rfind("971|", 0), 0u) << l;
}

// chelt_fab of the document line holds the inventory number that leads to the card, as the
// findings show. Without a card, or with a card that has no group, the whole document is left out,
// its VAT line included.
TEST_F(LedgerDocuments, AssetPurchaseNeedsACardWithGroup) {
    struct row {
        double chelt_fab;
        int grupa;
        S lines;
        const char* finding;
    };
    const row cases[] = {
        {1, 2, {"2131|404|12000.00", "4426|404|2280.00"}, ""},
        {1, 0, {}, "Mijlocul fix cu nr.inv=       1 nu are grupa specificata\r\n"},
        {7, 2, {}, "Mijlocul fix cu nr.inv=       7 nu are fisa de mijloc fix, document=F4\r\n"},
    };
    auto& c = co.t("c");
    auto& m = co.t("mifix");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.finding);
        // Called for each case because the report is compared whole and must hold this case's
        // finding only.
        p.err_text(1);
        clear_notes();
        // Row 6 of `c` is the line of F4 and row 1 of `mifix` its card. Every case sets both the
        // number and the group, so none depends on the case before it.
        ASSERT_TRUE(c.go(6));
        ASSERT_TRUE(c.replace("chelt_fab", tables::Value(k.chelt_fab)));
        ASSERT_TRUE(c.table_update());
        ASSERT_TRUE(m.go(1));
        ASSERT_TRUE(m.replace("grupa", tables::Value(k.grupa)));
        ASSERT_TRUE(m.table_update());
        EXPECT_EQ(posted("F4"), k.lines);
        EXPECT_EQ(ledgertest::report_text(), k.finding);
    }
}

TEST_F(LedgerDocuments, CashRegisterAndShopTotals) {
    // The analytic 999999 is replaced by that of the document's location: for M1 the rules' 371,
    // 378 and 4428 are posted as 371 2, 378 2 and 44282.
    rule(8, 3, "**", "5311", "", "4427", "");
    rule(8, 72, "**", "5311", "", "707", "");
    rule(3, 51, "**", "371", "999999", "408", "");
    rule(3, 52, "**", "371", "999999", "378", "999999");
    rule(3, 53, "**", "371", "999999", "4428", "999999");
    struct row {
        const char* what;
        int kind;
        const char* cod_g;
        double cant, pret_in, pret_mag;
        int line_kind;
        S lines;
    };
    // The shop case values 10 pieces at cost 8 and shelf price 11.90. Cost is 80.00, and the shelf
    // value of 119.00 holds 19.00 VAT, so the markup is 119 - 19 - 80 = 20.00. The cash register
    // splits 119.00 the same way into 100.00 and 19.00. The depot gets the cost line only,
    // although the same rules are in the grid.
    const row cases[] = {
        {"cash register 119.00 at 19", 8, "M1", 1, 0, 119, 8, {"5311|4427|19.00", "5311|707|100.00"}},
        {"supplier into a shop", 1, "M1", 10, 8, 11.9, 3,
         {"371 2|378 2|20.00", "371 2|401|80.00", "371 2|408|80.00", "371 2|44282|19.00"}},
        {"supplier into a depot", 1, "D1", 10, 8, 11.9, 3, {"371 1|401|80.00"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear_notes();
        // Earlier documents stay in `o` and `c`, so each case needs a number of its own or it
        // would pick up their lines too.
        std::string nrf = "X" + std::to_string(++n);
        document(nrf.c_str(), c.kind, c.cod_g, c.cant, c.pret_in, c.pret_mag, c.line_kind);
        EXPECT_TRUE(cont_1fct(p, ctx, nrf));
        EXPECT_EQ(multiset_of(co.t("i")), c.lines);
    }
}

TEST_F(LedgerDocuments, FailingDocumentKeepsItsLinesAndTheRunGoesOn) {
    ASSERT_TRUE(cont_fct(p, ctx, 0));
    auto before = multiset_of(co.t("i"));
    p.err_text(1);
    // The article table gone: every document fails after its deletions.
    ASSERT_TRUE(co.form.ws.close("k"));
    // The run returns true although each document failed: failures go to the report, one entry per
    // document, and the next document is still tried.
    ASSERT_TRUE(cont_fct(p, ctx, 1));
    EXPECT_EQ(multiset_of(co.t("i")), before);
    std::string report = ledgertest::report_text();
    for (const char* nrf : {"F1", "F2", "F4", "F3"})
        EXPECT_NE(report.find(std::string("document ") + nrf + ": Alias 'k' is not found.\r\n"), std::string::npos)
            << report;
}

// Account 401 has four debit correspondents in this month: 371.1, 4426, 628 and 665. With three
// columns to a part, the first three fill part 1, 665 stands alone in part 2 with blanks after it,
// and part 3 has nothing and returns false.
TEST_F(LedgerDocuments, CorrespondentColumns) {
    ASSERT_TRUE(cont_fct(p, ctx, 0));
    capcon_state st;
    // The number of columns in one part, which is also the length to which t1 and t2 are filled up
    // with blanks.
    st.lgct = 3;
    // Lines crediting 401: their debit accounts.
    auto r = capcon(p, st, 1, "401", 2, "", "", true);
    ASSERT_TRUE(r);
    EXPECT_TRUE(*r);
    auto& cols = core::jurcont();
    // Repeats the side asked for, 2 being the lines that credit the account.
    EXPECT_EQ(cols.xdbcd, 2);
    EXPECT_EQ(cols.t1, (S{"371", "4426", "628"}));
    // The analytics run parallel to the synthetics in t1: only 371 has one here.
    EXPECT_EQ(cols.t2, (S{"1", "", ""}));
    EXPECT_TRUE(*capcon(p, st, 2, "401", 2, "", "", true));
    EXPECT_EQ(cols.t1, (S{"665", "", ""}));
    EXPECT_FALSE(*capcon(p, st, 3, "401", 2, "", "", true));

    // No line on that side: the warning.
    EXPECT_FALSE(*capcon(p, st, 1, "5121", 1, "", "", true));
    EXPECT_EQ(co.ui.messages().back(), "nu exista nimic de listat pentru 5121.");
}

TEST_F(LedgerDocuments, CorrespondentColumnsInParts) {
    auto& i = co.t("i");
    // Gives 401 the 25 different correspondents 6000 to 6024, which at ten columns make two full
    // parts and one of five.
    for (int k = 0; k < 25; ++k) {
        ASSERT_TRUE(i.append_blank());
        ASSERT_TRUE(i.replace("s_deb", tables::Value(fmt::format("{}", 6000 + k))));
        ASSERT_TRUE(i.replace("s_cdt", tables::Value("401")));
        ASSERT_TRUE(i.replace("suma", tables::Value(1.0)));
        ASSERT_TRUE(i.table_update());
    }
    capcon_state st;
    st.lgct = 10;
    EXPECT_TRUE(*capcon(p, st, 1, "401", 2, ""));
    // Part 3 is asked for straight after part 1, so a part is found by its number and does not
    // depend on the one before having been read. It starts at the 21st account, 6020.
    EXPECT_TRUE(*capcon(p, st, 3, "401", 2, ""));
    auto& cols = core::jurcont();
    EXPECT_EQ(cols.t1, (S{"6020", "6021", "6022", "6023", "6024", "", "", "", "", ""}));
    EXPECT_FALSE(*capcon(p, st, 4, "401", 2, ""));
}

TEST_F(LedgerDocuments, RuleWhoseAccountResolvesEmptyIsAFinding) {
    rule(3, 95, "**", "9998", "", "401", "");  // SERVICII has no markup account
    auto& r = co.t("r");
    // rule() has no parameter for ordine, so it is set on the row just appended. This is still in
    // time, because no posting has read the grid since rule() dropped it.
    ASSERT_TRUE(r.go(r.row_count()));
    ASSERT_TRUE(r.replace("ordine", tables::Value(50)));
    ASSERT_TRUE(r.table_update());
    // Only the rule that cannot be resolved is skipped. The document keeps its other lines, and
    // the finding gives the amount that was left out.
    EXPECT_EQ(posted("F2"), (S{"4426|401|38.00", "628|401|200.00", "628|4426|19.00"}));
    EXPECT_EQ(ledgertest::report_text(),
              "document=F2 regula ordine=50 contul 9998 nu se poate determina, suma 200.00 nu se conteaza\r\n");
}

TEST_F(LedgerDocuments, AccountJournalPrintsOneColumnPerCorrespondent) {
    ASSERT_TRUE(cont_fct(p, ctx, 0));
    capcon_state st;
    // Ten columns, so that t1 and t2 have the ten entries read below for x_c1 to x_c10.
    st.lgct = 10;
    ASSERT_TRUE(*capcon(p, st, 1, "401", 2, "", "", true));
    core::register_report_functions();
    auto& ws = co.form.ws;
    tables::UseOptions o;
    o.alias = "delist";
    // Opens the file of `i` a second time under another alias, so that the report's filter and
    // position do not disturb the table `i` itself.
    ASSERT_TRUE(ws.use(co.t("i").path(), o));
    // The same lines that capcon collected columns for: those crediting 401 and not deleted. A
    // wider filter would bring amounts that have no column.
    ASSERT_TRUE(ws.table("delist")->set_filter("s_cdt = '401' .and. !deleted()"));
    ws.set_variable("x_cont", tables::Value("401"));
    ws.set_variable("x_parte", tables::Value(1));
    const auto& cols = core::jurcont();
    for (int n = 1; n <= 10; ++n)
        ws.set_variable("x_c" + std::to_string(n), tables::Value(kontmare(cols.t1[n - 1], cols.t2[n - 1])));
    auto layout = platform::report::load_layout(testsupport::runtime_dir() / "reports" / "fisa_cont.rap");
    ASSERT_TRUE(layout) << layout.error().message;
    auto doc = platform::report::run(*layout, ws);
    ASSERT_TRUE(doc) << doc.error().message;
    std::vector<std::string> texts;
    for (const auto& page : doc->pages)
        for (const auto& item : page.items)
            if (auto* t = std::get_if<platform::report::TextItem>(&item))
                for (const auto& l : t->lines) texts.push_back(l);
    // Captions, an amount in its column, and the column totals: 371.1 gets 100 + 4,500.
    for (const char* want : {"Fisa contului", "371.1", "4426", "628", "665", "4.500,00", "4.600,00", "912,00"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
}
