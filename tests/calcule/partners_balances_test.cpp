// Partner balances of March 2017 per account (`bal_pe_cont`), the open items (`temp`), and the
// partner card from the accounting notes (`fcc`).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/text.h"
#include "calcule/partners/balances.h"
#include "calcule/partners/cards.h"
#include "core/app.h"
#include "partners_money_support.h"
#include "tables/workspace.h"

using moneytest::add;
using moneytest::d;
using tables::Value;

namespace {

// Fills March 2017 with documents that each stand for one case, then compares result cursors as
// text lines. Invoices and payments return their ids, and a note carrying such an id is what ties
// a posting to its document. The same data serves the balances, the open items and the cards, so a
// new document in SetUp() changes the expected rows of several tests.
class Balances : public moneytest::Company {
protected:
    double invoice(const char* nrf, int tip_art, const char* cod_f, tables::Value data, double val, int tip_doc = 1,
                   const char* sint = "", int marca = 0, tables::Value due = Value(base::Date{})) {
        add(co, "o", {{"nrf", Value(nrf)}, {"tip_art", Value(tip_art)}, {"tip_doc", Value(tip_doc)}, {"data", data},
                      {"cod_f", Value(cod_f)}, {"val_tot", Value(val)}, {"sint", Value(sint)}, {"marca", Value(marca)},
                      {"data_plt", due}});
        // Read from the row just added, which is still the current one. Callers pass it to note();
        // an invoice whose id is not passed on counts as unposted.
        return co.t("o").get("id15")->as_number();
    }
    double payment(const char* refer, const char* cod_f, int bc, tables::Value data, double incasat, double platit,
                   const char* ident = "", const char* sint = "") {
        add(co, "j", {{"refer", Value(refer)}, {"cod_f", Value(cod_f)}, {"bc", Value(bc)}, {"data_plt", data},
                      {"incasat", Value(incasat)}, {"platit", Value(platit)}, {"ident", Value(ident)},
                      {"sint", Value(sint)}});
        // The payment's id, used by note() in the same way as the invoice's.
        return co.t("j").get("id10")->as_number();
    }
    // Writes one note line dated 25 March. Ids left at 0 mean a line tied to no document, like one
    // typed by hand.
    void note(const char* nrf, int lucr, const char* s_deb, const char* a_deb, const char* s_cdt, double suma,
              double id15 = 0, double id10 = 0, const char* text = "") {
        add(co, "i", {{"nr_nota", Value(1)}, {"nr_lucrnou", Value(lucr)}, {"nrf", Value(nrf)}, {"data", d(2017, 3, 25)},
                      {"s_deb", Value(s_deb)}, {"a_deb", Value(a_deb)}, {"s_cdt", Value(s_cdt)},
                      {"suma", Value(suma)}, {"id15", Value(id15)}, {"id10", Value(id10)}, {"text", Value(text)}});
    }
    void SetUp() override {
        // Posted in full: 100 and 19 on account 401 make up the 119, so the balance has one row on
        // the account and no unposted rest.
        double f1 = invoice("F1", 1, "RO100", d(2017, 3, 10), 119);
        note("F1", 2, "371", "", "401", 100, f1);
        note("F1", 2, "4426", "", "401", 19, f1);
        double f2 = invoice("F2", 1, "RO100", d(2017, 3, 11), 238);  // not posted
        (void)f2;
        invoice("F3", 1, "RO100", d(2017, 3, 12), 50);
        invoice("F3", 1, "RO100", d(2017, 3, 12), 50);  // two headers, one number
        // The note debits 409, not 401. The balance by account therefore keeps the whole 60 as
        // unposted, while the supplier card takes the note as -60.
        double f4 = invoice("F4", 1, "RO100", d(2017, 3, 13), 60);
        note("F4", 2, "409", "", "5121", 60, f4);  // an advance: neither a row nor a reduction
        // The invoice total is 0 but 25 is posted on both sides of 401. The balance shows 25 and
        // 25 on the account and a rest of -50, which is 0 less both sides; the card nets the line
        // to 0.
        double f5 = invoice("F5", 1, "RO100", d(2017, 3, 14), 0);
        note("F5", 2, "401", "", "401", 25, f5);  // Dt 401 / Ct 401 nets to 0 on the card
        // 60 and 11.40 make up the 71.40. The employee 5 and the due date are there for the open
        // items, where they give the agent and the term.
        double c1 = invoice("C1", 2, "RO200", d(2017, 3, 15), 71.40, 1, "", 5, d(2017, 4, 15));
        note("C1", 2, "4111", "", "707", 60, c1);
        note("C1", 2, "4111", "", "4427", 11.40, c1);
        // Has the invoice's number but no id and another work number. If it were matched by number
        // alone, C1 would grow from 71.40 to 1070.40.
        note("C1", 1, "4111", "", "707", 999, 0);        // another work number: not an invoice posting
        invoice("CX", 2, "RO200", d(2017, 3, 15), 7, 99999);  // a type outside the balances
        // Carried documents have their account on the document itself and no note, so they must be
        // taken from the documents even where the rest comes from notes.
        invoice("C0", 2, "RO200", d(2017, 2, 10), 100, 1, "4111");  // carried from February
        invoice("FF", 1, "RO100", d(2017, 2, 15), 200, 1, "401");   // carried from February
        // This payment exists both as a document and as a note tied to it by id, and its 50 must
        // appear once in each result.
        double op1 = payment("F1", "RO100", 1, d(2017, 3, 20), 0, 50, "OP1", "401");
        note("", 0, "401", "", "5121", 50, 0, op1, "plata OP1");
        // 4011 begins with 401, so a test on the first digits alone would wrongly take in this 9.
        note("", 0, "4011", "", "5121", 9, 0, 0, "not a partner account");
        note("", 0, "5121", "", "401", 10, 0, 0, "typed by hand");
        payment("C1", "RO200", 0, d(2017, 3, 16), 71.40, 0, "CH1", "4111");
        payment("C0", "RO200", 1, d(2017, 2, 12), 30, 0, "EX1", "4111");   // carried
        payment("FF", "RO100", 1, d(2017, 2, 20), 0, 80, "OPF", "401");    // carried
        // Instrument 77 is not defined. The payment has to stay in the results, which a join that
        // needs the instrument's row would drop.
        payment("FF", "RO100", 77, d(2017, 2, 21), 0, 8, "OPX", "401");    // carried, instrument missing
        payment("FF", "RO999", 1, d(2017, 2, 22), 0, 4, "OPZ", "401");     // carried, partner missing
        payment("", "RO200", 77, d(2017, 3, 18), 5, 0, "CHX", "4111");     // no invoice, instrument missing
        // Without a partner the payment belongs to no balance, so it is expected in none of the
        // lists.
        payment("", "", 0, d(2017, 3, 19), 3, 0, "CHY");                   // no partner
        // Starts the error report after the data is written, so nr_err counts just what the tested
        // procedure reports.
        co.proc1.err_text(1);
    }
    std::vector<std::string> bal_rows() {
        std::vector<std::string> out;
        auto* t = co.form.ws.table("bal_pe_cont");
        // A missing cursor gives an empty list, so the test fails on the comparison instead of on
        // a null pointer.
        if (!t) return out;
        // Stops at the end of the table or at the first failed move; rows come in the cursor's
        // order, which the expected lists also fix.
        for (auto s = t->go_top(); s && !t->eof(); s = t->skip(1)) {
            auto g = [&](const char* f) { return t->get(f).value(); };
            auto tx = [&](const char* f) { return std::string(base::rtrim(g(f).as_text())); };
            auto ymd = base::ymd(g("data").as_date());
            // Debit and credit come first, then invoice, account, partner, kind, payment document
            // and instrument. The date is month and day without the year, enough to tell
            // February's carried rows from March.
            out.push_back(fmt::format("{:.2f}|{:.2f}|{}|{}|{}|{}|{}|{}|{:02}-{:02}", g("suma_d").as_number(),
                                      g("suma_c").as_number(), tx("nrf"), tx("sint"), tx("cod_f"),
                                      g("tip_art").as_number(), tx("chitanta"), g("bc").as_number(), ymd.month, ymd.day));
        }
        return out;
    }
    std::vector<std::string> fcc_rows() {
        std::vector<std::string> out;
        auto* t = co.form.ws.table("fcc");
        if (!t) return out;
        for (auto s = t->go_top(); s && !t->eof(); s = t->skip(1)) {
            auto g = [&](const char* f) { return t->get(f).value(); };
            auto tx = [&](const char* f) { return std::string(base::rtrim(g(f).as_text())); };
            out.push_back(fmt::format("{}|{}|{}|{:.2f}|{:.2f}|{}|{}|{}|{}|{}|{}", g("tip").as_number(), tx("nrf"),
                                      tx("cod_f"), g("lei_db").as_number(), g("lei_cr").as_number(), tx("kont"),
                                      tx("doc"), g("bc").as_number(), g("valuta").as_number(), tx("den_b"),
                                      g("tva").as_number()));
        }
        return out;
    }
};

TEST_F(Balances, InvoicesAndPaymentsPerAccount) {
    ASSERT_TRUE(partners::balfc_cont(co.proc1).ok());
    // Callers continue on the current table, so the result must be left selected.
    EXPECT_EQ(co.form.ws.current()->alias(), "bal_pe_cont");
    // Grouped as the procedure appends them: posted, unposted, carried, then payments. CX with its
    // other document type and the payment without a partner have no row.
    const std::vector<std::string> expected = {
        // posted amounts
        "0.00|119.00|F1|401|RO100|1||0|03-10",
        "25.00|25.00|F5|401|RO100|1||0|03-14",
        "71.40|0.00|C1|4111|RO200|2||0|03-15",
        // unposted rests: whole, once for two headers, the 409 posting not deducted
        "0.00|238.00|F2||RO100|1||0|03-11",
        "0.00|100.00|F3||RO100|1||0|03-12",
        "0.00|60.00|F4||RO100|1||0|03-13",
        "0.00|-50.00|F5||RO100|1||0|03-14",
        // carried invoices
        "100.00|0.00|C0|4111|RO200|2||0|02-10",
        "0.00|200.00|FF|401|RO100|1||0|02-15",
        // payments of partners
        "50.00|0.00|F1|401|RO100|1|OP1|1|03-20",
        "0.00|71.40|C1|4111|RO200|2|CH1|0|03-16",
        "0.00|30.00|C0|4111|RO200|2|EX1|1|02-12",
        "80.00|0.00|FF|401|RO100|1|OPF|1|02-20",
        "8.00|0.00|FF|401|RO100|1|OPX|77|02-21",
        "4.00|0.00|FF|401|RO999|1|OPZ|1|02-22",
        "0.00|5.00||4111|RO200|2|CHX|77|03-18",
    };
    EXPECT_EQ(bal_rows(), expected);

    // The second call must replace the cursor of the first. The five rows are those of RO200 from
    // the full list, in the same order.
    ASSERT_TRUE(partners::balfc_cont(co.proc1, "RO200").ok());
    const std::vector<std::string> one = {
        "71.40|0.00|C1|4111|RO200|2||0|03-15",   "100.00|0.00|C0|4111|RO200|2||0|02-10",
        "0.00|71.40|C1|4111|RO200|2|CH1|0|03-16", "0.00|30.00|C0|4111|RO200|2|EX1|1|02-12",
        "0.00|5.00||4111|RO200|2|CHX|77|03-18",
    };
    EXPECT_EQ(bal_rows(), one);
}

TEST_F(Balances, OpenItemsFromDocuments) {
    // The employees are needed for the agent's name and are made here as a small cursor; employee
    // 5 is the one on invoice C1.
    auto pers = co.form.ws.create_cursor("pers", {tables::fnum("marca", 6), tables::fchar("nume", 40)});
    ASSERT_TRUE(pers.ok());
    ASSERT_TRUE((*pers)->append_blank().ok());
    ASSERT_TRUE((*pers)->replace("marca", Value(5)).ok());
    ASSERT_TRUE((*pers)->replace("nume", Value("Ion Pop")).ok());
    ASSERT_TRUE(partners::neincasate(co.proc1, "RO200").ok());
    auto& t = *co.form.ws.current();
    EXPECT_EQ(t.alias(), "temp");
    std::vector<std::string> rows;
    for (auto s = t.go_top(); s && !t.eof(); s = t.skip(1)) {
        auto g = [&](const char* f) { return t.get(f).value(); };
        // Null and empty dates are kept apart: null prints as a word, an empty date as eight
        // blanks. Null comes from a missing invoice, empty from an invoice without a due date.
        std::string date = g("data").is_null() ? "null" : base::to_dtos(g("data").as_date());
        std::string due = g("data_plt").is_null() ? "null" : base::to_dtos(g("data_plt").as_date());
        rows.push_back(fmt::format("{}|{}|{:.2f}|{:.2f}|{}|{}|{}|{}",
                                   g("valuta").is_null() ? "null" : std::to_string(int(g("valuta").as_number())),
                                   base::rtrim(g("nrf").as_text()), g("val_fct").as_number(), g("val_plt").as_number(),
                                   date, due, g("marca").as_number(), base::rtrim(g("agent").as_text())));
    }
    // Collections carry the dates, employee and agent of their invoice: the 71.40 received on 16
    // March shows 15 March and the April term. The last row has neither invoice nor instrument, so
    // the fields from both are null, yet the amount of 5 is kept.
    const std::vector<std::string> expected = {
        "0|C1|71.40|0.00|20170315|20170415|5|Ion Pop",
        "0|C0|100.00|0.00|20170210|        |0|",
        "0|C1|0.00|71.40|20170315|20170415|5|Ion Pop",
        "0|C0|0.00|30.00|20170210|        |0|",
        "null||0.00|5.00|null|null|0|",  // no invoice, instrument missing
    };
    EXPECT_EQ(rows, expected);

    // Suppliers: an empty due date takes the invoice's date.
    ASSERT_TRUE(partners::neplatite(co.proc1).ok());
    auto& u = *co.form.ws.table("temp");
    ASSERT_TRUE(u.go_top().ok());
    EXPECT_EQ(base::rtrim(u.get("nrf")->as_text()), "F1");
    // F1 has no due date, so its own date, 10 March, stands in for it.
    EXPECT_EQ(u.get("data_plt")->as_date(), base::make_date(2017, 3, 10));
    // The agent column belongs to the clients' list; it is absent here although the employees are
    // still open.
    EXPECT_LT(u.field_index("agent"), 0);
}

TEST_F(Balances, OpenItemsFromNotes) {
    // Switches the source of the open items from documents to notes; carried documents are still
    // taken in.
    co.app.s_balfurcli = 1;
    ASSERT_TRUE(partners::neincasate(co.proc1, "RO200").ok());
    auto& t = *co.form.ws.table("temp");
    double fct = 0, plt = 0;
    for (auto s = t.go_top(); s && !t.eof(); s = t.skip(1)) {
        fct += t.get("val_fct")->as_number();
        plt += t.get("val_plt")->as_number();
    }
    EXPECT_NEAR(fct, 71.40 + 100, 1e-9);  // C1 from the notes, C0 carried
    // The March collection of 71.40 has no note and so does not appear, unlike in the list from
    // documents.
    EXPECT_NEAR(plt, 30, 1e-9);            // the carried collection
}

TEST_F(Balances, SupplierCardFromNotes) {
    partners::card_selection sel;
    // Both ends of the interval are 5 March, yet rows from later documents are expected, so these
    // dates do not limit which of the month's rows reach the card.
    ASSERT_TRUE(partners::fisa_cli_cont2(co.proc1, base::make_date(2017, 3, 5), base::make_date(2017, 3, 5), sel, 1).ok());
    EXPECT_EQ(co.form.ws.current()->alias(), "fcc");
    // The first field is the kind of row: 6 and 8 for carried invoices and payments, 1 and 3 for
    // the month's own, 4 for a note without a document. Carried rows show SI in place of a
    // document. F2 and F3 have no notes and are missing, and so is the note on 4011.
    const std::vector<std::string> expected = {
        "6|FF|RO100|0.00|200.00|401|SI|0|0|Furnizor Srl|1",
        "8|FF|RO100|80.00|0.00|401|SI|1|0|Furnizor Srl|1",
        "8|FF|RO100|8.00|0.00|401|SI|77|0|Furnizor Srl|1",  // instrument missing: kept, reported
        "1|F1|RO100|0.00|119.00|401|F1|0|0|Furnizor Srl|1",
        "1|F5|RO100|0.00|0.00|401|F5|0|0|Furnizor Srl|1",   // Dt 401 / Ct 401 nets to 0
        "1|F4|RO100|0.00|-60.00|409|F4|0|0|Furnizor Srl|1", // 409 is a supplier account here
        "3|F1|RO100|50.00|0.00|401|OP1|1|0|Furnizor Srl|1",
        "4|||0.00|10.00|401||0|0||0",                       // typed by hand, no partner
    };
    EXPECT_EQ(fcc_rows(), expected);
    EXPECT_EQ(co.proc1.nr_err, 1);
    // The working cursors must be closed, leaving their aliases free for the next call.
    for (const char* a : {"fct", "plt", "nc"}) EXPECT_FALSE(co.form.ws.used(a)) << a;

    sel.selection = 2;
    sel.cod_f = "RO100";
    ASSERT_TRUE(partners::fisa_cli_cont2(co.proc1, base::make_date(2017, 3, 1), base::make_date(2017, 3, 31), sel, 1).ok());
    // Selecting the partner leaves seven of the eight rows, since the line typed by hand names no
    // partner.
    EXPECT_EQ(fcc_rows().size(), 7u);  // the note without payment is dropped
}

TEST_F(Balances, ClientCardFromNotes) {
    partners::card_selection sel;
    sel.selection = 3;
    sel.pattern = "C*";
    ASSERT_TRUE(partners::fisa_cli_cont2(co.proc1, base::make_date(2017, 3, 1), base::make_date(2017, 3, 31), sel, 2).ok());
    // The client kinds are 7, 9 and 2, the counterparts of 6, 8 and 1 on the supplier card. C1
    // shows 71.40 from its two notes, without the 999, and its collection is absent because no
    // note records it.
    const std::vector<std::string> expected = {
        "7|C0|RO200|100.00|0.00|4111|SI|0|0|Client Sa|1",
        "9|C0|RO200|0.00|30.00|4111|SI|1|0|Client Sa|1",
        "2|C1|RO200|71.40|0.00|4111|C1|0|0|Client Sa|1",
    };
    EXPECT_EQ(fcc_rows(), expected);
}

}  // namespace
