// Account checks of the entry grids, the supplier invoice totals by VAT rate, the D394 row check.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/text.h"
#include "calcule/ledger/account_checks.h"
#include "calcule/ledger_support.h"
#include "support/test_support.h"

using namespace ledger;
using tables::Value;

namespace {
// One supplier invoice, F7, and its lines are built in a fresh company for each test; the tests
// then call the checks through the company's `proc1`.
class AccountChecks : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected totals treat 9 as the reduced rate and 19 as the standard one.
        co.app.cota_1 = 9;
        co.app.cota_2 = 19;
        co.app.s_zeci = 2;
    }
    // A failing ASSERT in a helper like this ends the helper, not the test that called it.
    void invoice(base::Date d) {
        auto& o = co.t("o");
        ASSERT_TRUE(o.append_blank());
        ASSERT_TRUE(o.replace("nrf", Value("F7")));
        ASSERT_TRUE(o.replace("data", Value(d)));
        ASSERT_TRUE(o.table_update());
    }
    // `in` set to false makes the line count with a minus, as a return would. "F7" ties it to the
    // invoice written by invoice().
    void line(bool in, double cant, double pret, double rate, double tva) {
        auto& c = co.t("c");
        ASSERT_TRUE(c.append_blank());
        ASSERT_TRUE(c.replace("refer", Value("F7")));
        ASSERT_TRUE(c.replace("in", Value(in)));
        ASSERT_TRUE(c.replace("cant", Value(cant)));
        ASSERT_TRUE(c.replace("pret_in", Value(pret)));
        ASSERT_TRUE(c.replace("tva_c", Value(rate)));
        ASSERT_TRUE(c.replace("val_tva", Value(tva)));
        ASSERT_TRUE(c.table_update());
    }
    std::vector<double> kinds(base::Date datatva) {
        std::vector<double> out;
        // The total, kind 1, is asked for last so that it closes the list the tests compare.
        for (int k : {2, 3, 4, 5, 6, 7, 1}) out.push_back(*clcffr(co.proc1, k, datatva));
        return out;
    }
    // Declared before the company because members are built in this order and the company needs
    // the folder's path; it is also destroyed after the company.
    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    // The invoice is dated after `vat_from`, so its lines are split by rate; a later start date
    // makes them exempt.
    const base::Date d = base::make_date(2017, 3, 10), vat_from = base::make_date(2010, 1, 1);
};
}  // namespace

// The two checks agree on real accounts and differ on an empty one: "" and "0" are refused by
// val_ct but accepted by v_ctcas. Account 371 passes with "00" or "999999" and fails with "12".
TEST_F(AccountChecks, AccountsOfTheChart) {
    struct {
        const char* sint;
        const char* ana;
        bool val, cas;
    } cases[] = {{"371", "999999", true, true}, {"371", "00", true, true}, {"4111", "", true, true},
                 {"371", "12", false, false},   {"372", "", false, false}, {"4111", "900000", true, true},
                 {"", "", false, true},         {"0", "00", false, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(*val_ct(co.proc1, c.sint, c.ana), c.val) << c.sint << "." << c.ana;
        EXPECT_EQ(*v_ctcas(co.proc1, c.sint, c.ana), c.cas) << c.sint << "." << c.ana;
    }
}

TEST_F(AccountChecks, SupplierInvoiceTotalsByRate) {
    // Kinds in the order standard base, standard VAT, exempt, reduced base, reduced VAT, other, total.
    invoice(d);
    line(true, 10, 10.005, 0, 0);  // 100.05 exempt
    // The vectors are compared exactly, so a sum that still carried a binary remainder would fail.
    EXPECT_EQ(kinds(vat_from), (std::vector<double>{0, 0, 100.05, 0, 0, 0, 100.05}));
    EXPECT_EQ(co.t("o").get("val_tot")->as_number(), 100.05);

    line(true, 1, 100, 19, 19);
    line(false, 1, 20, 19, 3.80);
    line(true, 2, 50, 9, 9);
    // Standard base 100 - 20 = 80 and VAT 19 - 3.80 = 15.20; reduced base 2 x 50 = 100 with VAT 9.
    // With the exempt 100.05 that makes 304.25.
    EXPECT_EQ(kinds(vat_from), (std::vector<double>{80, 15.20, 100.05, 100, 9, 0, 304.25}));
    // Before the VAT date every line is exempt and the total is the signed sum of the values.
    EXPECT_EQ(kinds(base::make_date(2018, 1, 1)), (std::vector<double>{0, 0, 280.05, 0, 0, 0, 280.05}));
    // 100.05 + 100 - 20 + 100, with no VAT added. The invoice row follows the latest calculation,
    // as it did above with 100.05.
    EXPECT_EQ(co.t("o").get("val_tot")->as_number(), 280.05);
}

TEST_F(AccountChecks, InvoiceWithoutLinesAndAnotherRate) {
    invoice(d);
    // Without lines each kind gives zero, not an error.
    EXPECT_EQ(kinds(vat_from), (std::vector<double>{0, 0, 0, 0, 0, 0, 0}));
    // 5% on 200: VAT 10 at its own rate, a standard base worked back from it, the rest exempt.
    line(true, 1, 200, 5, 10);
    // 10 / 0.19 gives the base 52.63, and 200 - 52.63 leaves 147.37 as exempt; with the VAT of 10
    // the total is 210.
    EXPECT_EQ(kinds(vat_from), (std::vector<double>{52.63, 10, 147.37, 0, 0, 0, 210}));
}

TEST_F(AccountChecks, D394RowsAgainstTheirPartners) {
    auto& ws = co.form.ws;
    // Uses EXPECT because ASSERT needs a function that returns nothing, and this one returns the
    // table.
    auto make = [&](const char* name, const char* alias) {
        auto file = tmp.path() / (std::string(name) + ".dbf");
        EXPECT_TRUE(ledgertest::create(file, ledgertest::def(name)));
        return *ledgertest::open_in(ws, file, alias);
    };
    tables::Table& wf = *make("d394_f", "wf");
    tables::Table& wben = *make("wben", "wben");
    struct partner {
        double id12;
        const char* cod;
        bool valid;
        int tva;
    } partners[] = {{1, "1850101123456", true, 2}, {2, "RO123", true, 1}, {3, "", false, 3}, {4, "0012", true, 0}};
    // Going by the texts expected below, `tva` 1 and 3 pass as payers of VAT while 0 and 2 draw
    // the non-payer message. Partner 1 has a thirteen-digit code, which draws the "posibil CNP"
    // message.
    for (const auto& b : partners) {
        ASSERT_TRUE(wben.append_blank());
        ASSERT_TRUE(wben.replace("id12", Value(b.id12)));
        ASSERT_TRUE(wben.replace("cod_f_394", Value(std::string(b.cod))));
        ASSERT_TRUE(wben.replace("valid_cif", Value(b.valid)));
        ASSERT_TRUE(wben.replace("tva", Value(b.tva)));
        ASSERT_TRUE(wben.table_update());
    }
    // Rows of declaration 7 for partners 1 to 4 and an unknown 9; one row of declaration 8.
    for (auto [idh, id12] : std::vector<std::pair<double, double>>{{7, 1}, {7, 2}, {7, 3}, {7, 4}, {7, 9}, {8, 1}}) {
        ASSERT_TRUE(wf.append_blank());
        ASSERT_TRUE(wf.replace("idh", Value(idh)));
        ASSERT_TRUE(wf.replace("id12", Value(id12)));
        ASSERT_TRUE(wf.replace("erori1", Value("vechi")));
        ASSERT_TRUE(wf.table_update());
    }
    // The filter hides the rows of declaration 7 before the call. They must be checked all the
    // same, and the walk below meets all six rows, so the filter is no longer in force afterwards.
    ASSERT_TRUE(wf.set_filter("IDH = 8"));
    ASSERT_TRUE(d394_valid(co.proc1, 7));
    std::vector<std::string> got;
    for ((void)wf.go_top(); !wf.eof(); (void)wf.skip(1)) got.push_back(std::string(base::rtrim(wf.get("erori1")->as_text())));
    // Partner 9 has no row in wben and gets the messages for an unchecked code, a missing code and
    // a non-payer. The row of declaration 8 keeps its old text.
    EXPECT_EQ(got, (std::vector<std::string>{"posibil CNP\r\nTert neplatitor TVA\r\n", "",
                                             "CIF nevalidat\r\nCIF necompletat\r\n", "Tert neplatitor TVA\r\n",
                                             "CIF nevalidat\r\nCIF necompletat\r\nTert neplatitor TVA\r\n", "vechi"}));
    EXPECT_EQ(ws.current(), &wf);
}

// Invoices and payments from the year before, from earlier months and from March 2017 must land in
// separate columns of BTEMP, with suppliers and clients kept apart.
TEST_F(AccountChecks, PartnerBalancesIntoBtemp) {
    auto& o = co.t("o");
    struct {
        int tip_art, tip_doc;
        const char* cod;
        int y, m;
        double val;
    } invoices[] = {{1, 1, "RO100", 2017, 3, 500}, {1, 1, "RO100", 2017, 2, 300}, {1, 1, "RO100", 2016, 11, 70},
                    {2, 1, "RO200", 2017, 3, 1190}, {2, 99999, "RO200", 2017, 3, 5}, {3, 1, "RO200", 2017, 3, 9}};
    for (const auto& f : invoices) {
        ASSERT_TRUE(o.append_blank());
        ASSERT_TRUE(o.replace("tip_art", Value(f.tip_art)));
        ASSERT_TRUE(o.replace("tip_doc", Value(f.tip_doc)));
        ASSERT_TRUE(o.replace("cod_f", Value(f.cod)));
        ASSERT_TRUE(o.replace("data", Value(base::make_date(f.y, f.m, 10))));
        ASSERT_TRUE(o.replace("val_tot", Value(f.val)));
        ASSERT_TRUE(o.table_update());
    }
    auto& j = co.t("j");
    struct {
        const char* cod;
        int y, m;
        double incasat, platit;
    } pays[] = {{"RO100", 2017, 3, 0, 200}, {"RO100", 2016, 12, 0, 50}, {"RO200", 2017, 1, 100, 0}, {"", 2017, 3, 7, 7}};
    for (const auto& q : pays) {
        ASSERT_TRUE(j.append_blank());
        ASSERT_TRUE(j.replace("cod_f", Value(q.cod)));
        ASSERT_TRUE(j.replace("data_plt", Value(base::make_date(q.y, q.m, 5))));
        ASSERT_TRUE(j.replace("incasat", Value(q.incasat)));
        ASSERT_TRUE(j.replace("platit", Value(q.platit)));
        ASSERT_TRUE(j.table_update());
    }
    auto rows = [&](std::string_view cod) {
        auto text = balfc1(co.proc1, cod);
        EXPECT_TRUE(text && text->empty()) << (text ? *text : text.error().message);
        std::vector<std::string> out;
        // Looked up after the call, since a pointer taken before it might no longer be valid.
        auto* b = co.form.ws.table("BTEMP");
        for ((void)b->go_top(); !b->eof(); (void)b->skip(1)) {
            std::string r(base::trim(b->get("cod_f")->as_text()));
            for (const char* f : {"sold_f", "sold_c", "cdt_f", "deb_c", "cdti_f", "debi_c", "deb_f", "cdt_c", "debi_f", "cdti_c"})
                r += fmt::format("|{:g}", b->get(f)->as_number());
            out.push_back(r);
        }
        return out;
    };
    auto all = rows({});
    // Further rows are allowed, because a payment without a partner code was entered too; only the
    // first two are compared.
    ASSERT_GE(all.size(), 2u);
    // 70 - 50 = 20 is brought over from 2016, and 20 + 300 of February gives 320 before March.
    // March itself has 500 invoiced and 200 paid.
    EXPECT_EQ(all[0], "RO100|20|0|500|0|320|0|200|0|0|0");
    // 1190 is the March invoice and 100 the amount received in January.
    EXPECT_EQ(all[1], "RO200|0|0|0|1190|0|0|0|0|0|100");
    // A second call with a code leaves just that partner's row in BTEMP, with the same figures as
    // in the full run.
    EXPECT_EQ(rows("RO200"), std::vector<std::string>{"RO200|0|0|0|1190|0|0|0|0|0|100"});
}
