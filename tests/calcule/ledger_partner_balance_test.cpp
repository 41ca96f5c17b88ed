// The movements behind the partner balances with currency and rate (`bal_pe_cont`): posted
// lines, unposted rests, earlier invoices and payments.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/text.h"
#include "calcule/ledger/partner_balance.h"
#include "partners_money_support.h"
#include "tables/workspace.h"

using moneytest::add;
using moneytest::d;
using tables::Value;

namespace {

// Builds a small March 2017 month of headers (`o`), note lines (`i`) and payments (`j`), runs
// `balfc_cont_v` on it and compares the cursor it leaves, row by row, as text. SetUp fills the
// tables through `invoice`, `note` and `payment`, tied together by the invoice number. `rows` then
// flattens the cursor, so a test only lists the strings it expects. Their order is checked too:
// posted lines, unposted rests, earlier invoices, payments.
class PartnerBalance : public moneytest::Company {
protected:
    void invoice(const char* nrf, int tip_art, const char* cod_f, Value data, double val, int tip_doc = 1,
                 const char* sint = "", int valuta = 0, double curs = 0) {
        add(co, "o", {{"nrf", Value(nrf)}, {"tip_art", Value(tip_art)}, {"tip_doc", Value(tip_doc)}, {"data", data},
                      {"cod_f", Value(cod_f)}, {"val_tot", Value(val)}, {"sint", Value(sint)},
                      {"valuta", Value(valuta)}, {"curs", Value(curs)}});
    }
    // Note lines are all dated 25 March, while the expected rows show the day of the invoice (4
    // for C1), so a date taken from the note would be noticed.
    void note(const char* nrf, int lucr, const char* s_deb, const char* s_cdt, double suma) {
        add(co, "i", {{"nr_nota", Value(1)}, {"nr_lucrnou", Value(lucr)}, {"nrf", Value(nrf)}, {"data", d(2017, 3, 25)},
                      {"s_deb", Value(s_deb)}, {"s_cdt", Value(s_cdt)}, {"suma", Value(suma)}});
    }
    // The account follows the direction: a nonzero `platit` gives 401, otherwise 4111. `curs` is
    // the payment's own rate and `curs_f` the invoice's.
    void payment(const char* refer, const char* cod_f, int bc, double incasat, double platit, double curs,
                 double curs_f, const char* ident = "") {
        add(co, "j", {{"refer", Value(refer)}, {"cod_f", Value(cod_f)}, {"bc", Value(bc)}, {"data_plt", d(2017, 3, 28)},
                      {"incasat", Value(incasat)}, {"platit", Value(platit)}, {"curs", Value(curs)},
                      {"curs_f", Value(curs_f)}, {"ident", Value(ident)}, {"sint", Value(platit ? "401" : "4111")}});
    }
    void SetUp() override {
        add(co, "banci", {{"crt", Value(3)}, {"den_b", Value("BANCA EUR")}, {"cont_s", Value("5124")},
                          {"valuta", Value(1)}});
        invoice("C1", 2, "RO200", d(2017, 3, 4), 119);
        note("C1", 2, "4111", "707", 100);  // posted whole, in two lines
        note("C1", 2, "4111", "4427", 19);
        invoice("C2", 2, "RO200", d(2017, 3, 5), 119);
        note("C2", 0, "4111", "707", 119);  // the simplified posting: not a posted part
        // Only the 69 on 401 counts as posted, so the rest row holds 119 - 69 = 50 and repeats the
        // currency 1 and rate 4.5 of this header.
        invoice("F1", 1, "RO100", d(2017, 3, 6), 119, 1, "", 1, 4.5);
        note("F1", 3, "371", "409", 50);    // an advance counts as not posted
        note("F1", 3, "371", "401", 69);
        invoice("FX", 1, "RO100", d(2017, 3, 7), 30, 99999);  // a type outside the balances
        note("FX", 3, "628", "401", 30);
        // Dated February, so it is expected among the earlier invoices although FX, of the same
        // type, gives no row.
        invoice("FX2", 1, "RO100", d(2017, 2, 10), 40, 99999, "401");  // earlier, of that type
        invoice("C0", 2, "RO300", d(2017, 2, 1), 80, 1, "4111");
        invoice("FL", 1, "RO100", d(2017, 2, 20), 100, 1, "401");      // earlier, posted again this month
        // FL then shows up three times: 10 posted, -10 as rest and 100 as earlier invoice, which
        // still adds up to 100.
        note("FL", 3, "4426", "401", 10);
        note("ZZ", 3, "4426", "401", 5);  // no document of that number
        // The invoice's rate 4.5 wins over 4.6, and the 20 characters of `ident` come back cut to
        // 15.
        payment("F1", "RO100", 3, 0, 69, 4.6, 4.5, "OP-12345678901234567");
        payment("", "RO100", 3, 0, 10, 4.7, 0);
        payment("C1", "RO200", 7, 119, 0, 0, 0, "CH1");  // an instrument missing from banci
        payment("C2", "", 0, 20, 0, 0, 0);              // no partner
    }
    // The cursor as "nrf|account|cod_f|tip_art|debit|credit|chitanta|bc|day|valuta|curs".
    std::vector<std::string> rows() {
        auto* t = co.form.ws.table("bal_pe_cont");
        EXPECT_EQ(co.form.ws.current(), t);
        std::vector<std::string> out;
        if (!t) return out;
        for (auto s = t->go_top(); s && !t->eof(); s = t->skip(1)) {
            auto txt = [&](const char* f) { return std::string(base::trim(t->get(f)->as_text())); };
            auto n = [&](const char* f) { return t->get(f)->as_number(); };
            std::string acc = txt("sint") + (txt("ana").empty() ? "" : "." + txt("ana"));
            // A payment by an instrument missing from `banci` has a null currency, which must not
            // read as 0, so it is printed as a word.
            auto v = t->get("valuta");
            out.push_back(fmt::format("{}|{}|{}|{:g}|{:g}|{:g}|{}|{:g}|{}|{}|{:g}", txt("nrf"), acc, txt("cod_f"),
                                      n("tip_art"), n("suma_d"), n("suma_c"), txt("chitanta"), n("bc"),
                                      base::ymd(t->get("data")->as_date()).day,
                                      v->is_null() ? "null" : fmt::format("{:g}", v->as_number()), n("curs")));
        }
        return out;
    }
};

// The order is that of insertion in SetUp, not of the dates, which run 10, 1, 20 February.
const std::vector<std::string> kEarlier = {"FX2|401|RO100|1|0|40||0|10|0|0", "C0|4111|RO300|2|80|0||0|1|0|0",
                                           "FL|401|RO100|1|0|100||0|20|0|0"};

}  // namespace

TEST_F(PartnerBalance, EveryPartner) {
    ASSERT_TRUE(ledger::balfc_cont_v(co.proc1));
    std::vector<std::string> want = {
        // Posted lines, each its own row.
        "C1|4111|RO200|2|100|0||0|4|0|0", "C1|4111|RO200|2|19|0||0|4|0|0", "F1|401|RO100|1|0|69||0|6|1|4.5",
        "FL|401|RO100|1|0|10||0|20|0|0",
        // Unposted rests: the simplified posting, the advance; minus what was posted of an earlier invoice.
        "C2||RO200|2|119|0||0|5|0|0", "F1||RO100|1|0|50||0|6|1|4.5", "FL||RO100|1|0|-10||0|20|0|0"};
    want.insert(want.end(), kEarlier.begin(), kEarlier.end());
    // Payments: the invoice's rate when one is named, else the payment's own.
    for (const char* p : {"F1|401|RO100|1|69|0|OP-123456789012|3|28|1|4.5", "|401|RO100|1|10|0||3|28|1|4.7",
                          "C1|4111|RO200|2|0|119|CH1|7|28|null|0"})
        want.push_back(p);
    EXPECT_EQ(rows(), want);
}

// The partner code comes with blanks around it and must still match. It narrows the posted lines,
// the rests and the payments, but not the earlier invoices.
TEST_F(PartnerBalance, OnePartnerKeepsEveryEarlierInvoice) {
    ASSERT_TRUE(ledger::balfc_cont_v(co.proc1, " RO200 "));
    std::vector<std::string> want = {"C1|4111|RO200|2|100|0||0|4|0|0", "C1|4111|RO200|2|19|0||0|4|0|0",
                                     "C2||RO200|2|119|0||0|5|0|0"};
    want.insert(want.end(), kEarlier.begin(), kEarlier.end());
    want.push_back("C1|4111|RO200|2|0|119|CH1|7|28|null|0");
    EXPECT_EQ(rows(), want);

    // Built anew at each call.
    ASSERT_TRUE(ledger::balfc_cont_v(co.proc1, "RO999"));
    // An unknown partner leaves just the earlier invoices, so no row of the RO200 call may
    // survive.
    EXPECT_EQ(rows(), kEarlier);
}

TEST_F(PartnerBalance, MissingTableIsAnErrorBeforeTheCursor) {
    co.form.ws.close_area(co.form.ws.area_of("banci"));
    auto s = ledger::balfc_cont_v(co.proc1);
    EXPECT_FALSE(s);
    EXPECT_EQ(co.form.ws.table("bal_pe_cont"), nullptr);
}
