// Partner ledger cards over February and March 2017: from the documents into `lista1` and from
// the accounting notes into `fcc`.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

#include "base/text.h"
#include "calcule/partners/cards.h"
#include "core/app.h"
#include "partners_money_support.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;
using moneytest::add;
using moneytest::add_to;
using moneytest::d;
using tables::Value;

namespace {

TEST(Like, PatternsMatchAsText) {
    struct c {
        const char* pattern;
        const char* text;
        bool match;
    };
    const c cases[] = {
        {"C*", "C1", true},     {"C?", "C1", true},      {"C?", "C12", false},   {"*1", "C1", true},
        {"*", "", true},        {"C1", "C1  ", true},    {"c1", "C1", false},    {"C'1", "C'1", true},
        {"C'1", "C1", false},   {"[C]1", "C1", false},   {"[C]1", "[C]1", true}, {"%", "C1", false},
        {"C*2*", "C1X2Y", true}, {"C*2", "C12X", false}, {"", "C1", false},
    };
    for (auto& k : cases) EXPECT_EQ(partners::like(k.pattern, k.text), k.match) << k.pattern << " " << k.text;
}

class Cards : public moneytest::Company {
protected:
    void SetUp() override {
        add(co, "l", {{"cod_f", Value("RO300")}, {"den_b", Value("Alt Client")}, {"cod", Value("C2")}, {"tva", Value(2)}});
        const base::Date feb = base::make_date(2017, 2, 1);
        auto& of = moneytest::month_table(co, 15, feb, "o_feb");
        auto& jf = moneytest::month_table(co, 10, feb, "j_feb");
        // February: its own invoice and collection, January's carried rows.
        add_to(of, {{"nrf", Value("C0")}, {"tip_art", Value(2)}, {"tip_doc", Value(1)}, {"data", d(2017, 2, 10)},
                    {"cod_f", Value("RO200")}, {"val_tot", Value(100.0)}});
        add_to(of, {{"nrf", Value("CJ")}, {"tip_art", Value(2)}, {"tip_doc", Value(1)}, {"data", d(2017, 1, 15)},
                    {"cod_f", Value("RO200")}, {"val_tot", Value(50.0)}});
        add_to(of, {{"nrf", Value("CZ")}, {"tip_art", Value(2)}, {"tip_doc", Value(1)}, {"data", d(2017, 1, 15)},
                    {"cod_f", Value("RO300")}, {"val_val", Value(10.0)}, {"valuta", Value(1)}});
        add_to(of, {{"nrf", Value("CX")}, {"tip_art", Value(2)}, {"tip_doc", Value(99999)}, {"data", d(2017, 2, 11)},
                    {"cod_f", Value("RO200")}, {"val_tot", Value(7.0)}});  // a type outside the balances
        add_to(jf, {{"refer", Value("CJ")}, {"cod_f", Value("RO200")}, {"bc", Value(1)}, {"data_plt", d(2017, 1, 20)},
                    {"incasat", Value(20.0)}});
        add_to(jf, {{"refer", Value("CJ")}, {"cod_f", Value("RO200")}, {"bc", Value(1)}, {"data_plt", d(2017, 1, 21)},
                    {"inc_val", Value(3.0)}});  // currency only: not in the opening row
        add_to(jf, {{"refer", Value("C0")}, {"cod_f", Value("RO200")}, {"bc", Value(1)}, {"data_plt", d(2017, 2, 12)},
                    {"incasat", Value(30.0)}, {"ident", Value("EX1")}});
        add_to(jf, {{"refer", Value("C0")}, {"cod_f", Value("RO999")}, {"bc", Value(0)}, {"data_plt", d(2017, 2, 12)},
                    {"incasat", Value(5.0)}});  // partner missing from l
        add_to(jf, {{"bc", Value(0)}, {"data_plt", d(2017, 2, 13)}, {"incasat", Value(6.0)}});  // no partner
        // March: the carried February rows, its own invoices and collections.
        add(co, "o", {{"nrf", Value("C0")}, {"tip_art", Value(2)}, {"tip_doc", Value(1)}, {"data", d(2017, 2, 10)},
                      {"cod_f", Value("RO200")}, {"val_tot", Value(100.0)}, {"sint", Value("4111")}});
        add(co, "o", {{"nrf", Value("C1")}, {"tip_art", Value(2)}, {"tip_doc", Value(1)}, {"data", d(2017, 3, 15)},
                      {"cod_f", Value("RO200")}, {"val_tot", Value(71.40)}});
        add(co, "o", {{"nrf", Value("C9")}, {"tip_art", Value(2)}, {"tip_doc", Value(1)}, {"data", d(2017, 3, 16)},
                      {"cod_f", Value("RO999")}, {"val_tot", Value(10.0)}});
        add(co, "j", {{"refer", Value("C0")}, {"cod_f", Value("RO200")}, {"bc", Value(1)}, {"data_plt", d(2017, 2, 12)},
                      {"incasat", Value(30.0)}, {"sint", Value("4111")}});
        add(co, "j", {{"refer", Value("C1")}, {"cod_f", Value("RO200")}, {"bc", Value(0)}, {"data_plt", d(2017, 3, 16)},
                      {"incasat", Value(71.40)}, {"ident", Value("CH1")}});
    }
    // lista1 as "nrf|data|cod_f|val_fct|val_plt|den_b|valuta|doc".
    std::vector<std::string> rows_of(const char* alias, const char* amt) {
        std::vector<std::string> out;
        auto* t = co.form.ws.table(alias);
        if (!t) return out;
        for (auto s = t->go_top(); s && !t->eof(); s = t->skip(1)) {
            auto g = [&](const char* f) { return t->get(f).value(); };
            auto ymd = base::ymd(g("data").as_date());
            out.push_back(fmt::format("{}|{:04}-{:02}-{:02}|{}|{:.2f}|{:.2f}|{:.2f}|{}|{}|{}", base::rtrim(g("nrf").as_text()),
                                      ymd.year, ymd.month, ymd.day, base::rtrim(g("cod_f").as_text()),
                                      g("val_fct").as_number(), g("val_plt").as_number(), g(amt).as_number(),
                                      g("den_b").is_null() ? "(null)" : std::string(base::rtrim(g("den_b").as_text())),
                                      g("valuta").as_number(), base::rtrim(g("doc").as_text())));
        }
        return out;
    }
};

TEST_F(Cards, ClientCardOverTwoMonths) {
    partners::card_selection sel;
    ASSERT_TRUE(partners::fisa_cli(co.proc1, base::make_date(2017, 2, 14), base::make_date(2017, 3, 2), sel).ok());
    EXPECT_EQ(co.form.ws.current()->alias(), "lista1");
    const std::vector<std::string> expected = {
        "C9|2017-03-16|RO999|10.00|0.00|0.00|(null)|0|C9",
        "Sold initial|2017-01-31|RO200|50.00|20.00|0.00|Client Sa|0|SI",
        "C0|2017-02-10|RO200|100.00|0.00|0.00|Client Sa|0|C0",
        "C0|2017-02-12|RO200|0.00|30.00|0.00|Client Sa|0|EX1",
        "C1|2017-03-15|RO200|71.40|0.00|0.00|Client Sa|0|C1",
        "C1|2017-03-16|RO200|0.00|71.40|0.00|Client Sa|0|CH1",
    };
    EXPECT_EQ(rows_of("lista1", "inc_val"), expected);
    // The payment row names its document and instrument.
    auto* t = co.form.ws.table("lista1");
    ASSERT_TRUE(t->go(4).ok());
    EXPECT_EQ(t->get("obs")->as_text(), ledgertest::pad(ledgertest::pad("EX1", 20) + " BANCA", 50));
}

TEST_F(Cards, SelectionsAndCurrency) {
    struct c {
        int selection;
        const char* cod_f;
        const char* pattern;
        int valuta;
        size_t rows;
    };
    const c cases[] = {
        {2, "RO200", "", 0, 5}, {2, "RO999", "", 0, 1}, {3, "C?", "", 0, 5},  {3, "F*", "", 0, 0},
        {3, "C'1", "", 0, 0},   {4, "", "", 0, 5},      {0, "", "", 1, 1},   // only the opening row stays
    };
    for (auto& k : cases) {
        partners::card_selection sel;
        sel.selection = k.selection;
        sel.cod_f = k.cod_f;
        sel.pattern = k.selection == 3 ? k.cod_f : k.pattern;
        sel.valuta = k.valuta;
        sel.tip = 7;
        ASSERT_TRUE(partners::fisa_cli(co.proc1, base::make_date(2017, 2, 1), base::make_date(2017, 3, 31), sel).ok());
        EXPECT_EQ(rows_of("lista1", "inc_val").size(), k.rows) << k.selection << " " << k.cod_f;
    }
    partners::card_selection sel;
    sel.valuta = 1;
    ASSERT_TRUE(partners::fisa_cli(co.proc1, base::make_date(2017, 2, 1), base::make_date(2017, 3, 31), sel).ok());
    EXPECT_EQ(rows_of("lista1", "inc_val"),
              std::vector<std::string>{"Sold initial|2017-01-31|RO200|50.00|20.00|0.00|Client Sa|1|SI"});
}

TEST_F(Cards, UnusedMonthsGetNoFiles) {
    partners::card_selection sel;
    ASSERT_TRUE(partners::fisa_cli(co.proc1, base::make_date(2016, 12, 1), base::make_date(2017, 3, 31), sel).ok());
    EXPECT_FALSE(fs::exists(co.app.calefis / "plat1216.dbf"));
    EXPECT_FALSE(fs::exists(co.app.calefis / "fact117.dbf"));
    // The first month has no files: no opening rows; February and March give their rows.
    EXPECT_EQ(rows_of("lista1", "inc_val").size(), 5u);
}

TEST_F(Cards, SupplierCardOfOneMonth) {
    add(co, "o", {{"nrf", Value("FF")}, {"tip_art", Value(1)}, {"tip_doc", Value(1)}, {"data", d(2017, 2, 15)},
                  {"cod_f", Value("RO100")}, {"val_tot", Value(200.0)}});
    add(co, "o", {{"nrf", Value("F1")}, {"tip_art", Value(1)}, {"tip_doc", Value(1)}, {"data", d(2017, 3, 10)},
                  {"cod_f", Value("RO100")}, {"val_tot", Value(119.0)}});
    add(co, "j", {{"refer", Value("FF")}, {"cod_f", Value("RO100")}, {"bc", Value(1)}, {"data_plt", d(2017, 2, 20)},
                  {"platit", Value(80.0)}});
    add(co, "j", {{"refer", Value("FF")}, {"cod_f", Value("RO999")}, {"bc", Value(1)}, {"data_plt", d(2017, 2, 21)},
                  {"platit", Value(8.0)}});  // missing partner: an opening row of its own
    add(co, "j", {{"refer", Value("F1")}, {"cod_f", Value("RO100")}, {"bc", Value(1)}, {"data_plt", d(2017, 3, 20)},
                  {"platit", Value(50.0)}, {"ident", Value("OP1")}});
    partners::card_selection sel;
    ASSERT_TRUE(partners::fisa_fur(co.proc1, base::make_date(2017, 3, 1), base::make_date(2017, 3, 31), sel).ok());
    const std::vector<std::string> expected = {
        "Sold initial|2017-02-28|RO999|0.00|8.00|0.00|(null)|0|SI",
        "Sold initial|2017-02-28|RO100|200.00|80.00|0.00|Furnizor Srl|0|SI",
        "F1|2017-03-10|RO100|119.00|0.00|0.00|Furnizor Srl|0|F1",
        "F1|2017-03-20|RO100|0.00|50.00|0.00|Furnizor Srl|0|OP1",
    };
    EXPECT_EQ(rows_of("lista1", "plt_val"), expected);
}

}  // namespace
