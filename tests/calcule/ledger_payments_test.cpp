// Payment posting: the month's payments as note lines of work number 91, the compensations as
// note 998, the findings of accounts that are missing.
#include <gtest/gtest.h>

#include "calcule/ledger/payments.h"
#include "calcule/ledger_posting_support.h"
#include "base/text.h"
#include "core/tempdir.h"

using namespace ledger;
using ledgertest::multiset_of;
using S = std::vector<std::string>;

namespace {

// Posts payments from `j` into the note table `i` and compares the resulting lines as texts of
// debit account, credit account and amount. `cont_plt` handles the whole month, including the
// compensations, while `cont_1plt` handles the one payment `j` stands on. SetUp starts an empty
// report and adds instruments the fixture lacks; `old_line` plants a line that looks like an
// earlier posting. Whether that line survives shows which lines a posting replaces, and the report
// shows which accounts it could not find.
class LedgerPayments : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts the report anew; otherwise findings of an earlier test or case would mix with
        // those checked next.
        p.err_text(1);
        auto& b = co.t("banci");
        // Instruments of the edge cases: a settlement, two accounts, a currency account.
        for (auto [crt, den, s, s2, lei] : {std::tuple{55, "DECONT", "5311", "", 0}, std::tuple{3, "BANCA2", "5121", "5125", 3},
                                            std::tuple{2, "VALUTA", "5121", "", 2}}) {
            ASSERT_TRUE(b.append_blank());
            ASSERT_TRUE(b.replace("crt", tables::Value(crt)));
            ASSERT_TRUE(b.replace("den_b", tables::Value(den)));
            ASSERT_TRUE(b.replace("cont_s", tables::Value(s)));
            ASSERT_TRUE(b.replace("cont2_s", tables::Value(s2)));
            ASSERT_TRUE(b.replace("lei", tables::Value(lei)));
            ASSERT_TRUE(b.replace("nr_nota", tables::Value(91)));
            ASSERT_TRUE(b.table_update());
        }
    }
    // An earlier line of a payment (any work number), to see whether it stays.
    void old_line(double id10, int nr_lucrnou) {
        // The `id10` ties the line to a payment. Its keys and amount make it read "OLD|LINE|1.00",
        // which no real posting here produces.
        auto& i = co.t("i");
        ASSERT_TRUE(i.append_blank());
        ASSERT_TRUE(i.replace("id10", tables::Value(id10)));
        ASSERT_TRUE(i.replace("nr_lucrnou", tables::Value(nr_lucrnou)));
        ASSERT_TRUE(i.replace("key_d", tables::Value("OLD")));
        ASSERT_TRUE(i.replace("key_c", tables::Value("LINE")));
        ASSERT_TRUE(i.replace("suma", tables::Value(1.0)));
        ASSERT_TRUE(i.table_update());
    }

    // `co` lives in the directory of `tmp` and `p` refers into `co`, so the three have to be
    // declared in this order.
    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
};

}  // namespace

TEST_F(LedgerPayments, MonthGivesTheLinesOfEachPaymentAndOneCompensationNote) {
    ledgertest::load_posting(co, "j", "plat.txt");
    old_line(6, 0);   // the cash register's payment keeps its line
    old_line(5, 3);   // P5 loses its earlier line, whatever its work number
    ASSERT_TRUE(cont_plt(p));
    // The cash sale of 119 is split into 100 on 707 and 19 on 4427. The single OLD line is that of
    // payment 6; payment 5 has lost its own and gets no new one, because its account is missing
    // and is reported instead.
    const S want = {"401|5121|119.00", "5311|4111|71.40", "5311|4427|19.00", "5311|707|100.00",
                    "998|401|4111|50.00", "OLD|LINE|1.00"};
    EXPECT_EQ(multiset_of(co.t("i")), want);
    EXPECT_EQ(ledgertest::report_text(),
              " document=OP5 din data19.03.2017 instrumentul=BANCAcont corespondent neprecizat sau inexistent\r\n"
              "NU SE CONTEAZA instrumentul de plata=BANCA\r\n");

    // Posting again gives the same lines.
    ASSERT_TRUE(cont_plt(p));
    // Lines of the first run are replaced, not doubled, and the compensation stays at 50 instead
    // of growing to 100.
    EXPECT_EQ(multiset_of(co.t("i")), want);

    // The main line's texts and links.
    auto& i = co.t("i");
    ASSERT_TRUE(i.set_order(""));
    bool seen = false;
    for (auto s = i.go_top(); s && !i.eof(); s = i.skip(1)) {
        // The field is padded with blanks, so only the start of the number is compared.
        if (i.deleted() || i.get("nrf")->as_text().rfind("BF1", 0) != 0) continue;
        EXPECT_EQ(i.get("nr_lucrnou")->as_number(), 91);
        EXPECT_EQ(i.get("nr_nota")->as_number(), 91);
        EXPECT_EQ(i.get("id10")->as_number(), 3);
        EXPECT_EQ(base::rtrim(i.get("jur")->as_text()), "REG");
        std::string t(base::rtrim(i.get("text")->as_text()));
        EXPECT_TRUE(t == "operatie prin CASA" || t == "TVA monetar CASA gest=M1") << t;
        seen = true;
    }
    // The checks above sit inside a filter; without this flag they would pass even if the sale had
    // no line at all.
    EXPECT_TRUE(seen);
}

TEST_F(LedgerPayments, LockedMonthOrOtherModePostsNothing) {
    ledgertest::load_posting(co, "j", "plat.txt");
    // The first case is locked in a mode that is otherwise fine; the other two are unlocked with a
    // mode that does not post. Each call still succeeds, so doing nothing is not an error.
    for (auto [w_ro, mode] : {std::pair{true, 1}, std::pair{false, 0}, std::pair{false, 3}}) {
        co.app.w_ro = w_ro;
        co.app.s_inccc = mode;
        ASSERT_TRUE(cont_plt(p));
        EXPECT_EQ(multiset_of(co.t("i")), S{});
    }
}

TEST_F(LedgerPayments, OnePayment) {
    // One payment with the lines and the report it must give. The lines are listed in sorted
    // order, as `multiset_of` returns them.
    struct row {
        const char* what;
        int bc;
        double incasat, platit, dincaretva;
        const char *cod_g, *cod_f, *sint, *sinttva;
        int month;
        double dif_fav, dif_nefav;
        const char* sint_dc;
        S lines;
        const char* finding;  // the start of the report, or ""
    };
    // In the cash sales, 19 of VAT comes out of 119, leaving 100 for 4111; if the VAT line cannot
    // be posted, the main line remains 100 and the 19 is only reported. Where both differences are
    // filled in, the unfavourable 3 is posted and the favourable 4 is not.
    const row cases[] = {
        {"cash sale with location", 0, 119, 0, 19, "M1", "", "4111", "4427", 3, 0, 0, "", {"5311|4111|100.00", "5311|4427|19.00"}, ""},
        {"cash sale without location", 0, 119, 0, 19, "", "", "4111", "4427", 3, 0, 0, "", {"5311|4111|100.00"},
         "TVA monetar al platii cu doc=X din data10.03.2017 din casa/banca=CASA cont 4427: gestiune neprecizata"},
        {"VAT account missing", 0, 119, 0, 19, "M1", "", "4111", "4429", 3, 0, 0, "", {"5311|4111|100.00"},
         "contul corespondent al TVA al platii cu doc=X din data10.03.2017 din casa/banca=CASA neprecizat"},
        {"two accounts: the second is credited", 3, 0, 200, 0, "", "RO100", "401", "", 3, 0, 0, "", {"401|5125|200.00"}, ""},
        {"settlement without partner: sides swapped", 55, 50, 0, 0, "", "", "4111", "", 3, 0, 0, "", {"4111|5311|50.00"}, ""},
        {"settlement with partner", 55, 50, 0, 0, "", "RO200", "4111", "", 3, 0, 0, "", {"5311|4111|50.00"}, ""},
        {"both amounts: the payment side", 1, 30, 20, 0, "", "RO100", "401", "", 3, 0, 0, "", {"401|5121|20.00"}, ""},
        {"another month", 1, 0, 20, 0, "", "RO100", "401", "", 2, 0, 0, "", {}, ""},
        {"favourable difference", 2, 10, 0, 0, "", "RO200", "4111", "", 3, 4, 0, "704", {"5121|4111|10.00", "5121|704|4.00"}, ""},
        {"unfavourable difference replaces it", 2, 10, 0, 0, "", "RO200", "4111", "", 3, 4, 3, "704",
         {"5121|4111|10.00", "704|5121|3.00"}, ""},
        {"difference account missing", 2, 10, 0, 0, "", "RO200", "4111", "", 3, 4, 0, "665", {"5121|4111|10.00"},
         "contul de diferente de curs al platii cu doc=X"},
        {"no accounts at all: three findings", 7, 10, 0, 0, "", "RO200", "", "", 3, 0, 0, "", {},
         "contul instrumentului de plata  neprecizat sau inexistent in PLANUL DE CONTURI\r\n"
         " document=X din data10.03.2017 instrumentul=cont corespondent neprecizat sau inexistent\r\n"
         "NU SE CONTEAZA instrumentul de plata=\r\n"},
    };
    auto& j = co.t("j");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        p.err_text(1);
        ASSERT_TRUE(j.append_blank());
        // The appended row already has its `id10`, which is needed below to tie the old line to
        // it.
        double id10 = j.get("id10")->as_number();
        ASSERT_TRUE(j.replace("bc", tables::Value(c.bc)));
        ASSERT_TRUE(j.replace("ident", tables::Value("X")));
        ASSERT_TRUE(j.replace("data_plt", tables::Value(base::make_date(2017, c.month, 10))));
        ASSERT_TRUE(j.replace("incasat", tables::Value(c.incasat)));
        ASSERT_TRUE(j.replace("platit", tables::Value(c.platit)));
        ASSERT_TRUE(j.replace("dincaretva", tables::Value(c.dincaretva)));
        ASSERT_TRUE(j.replace("cod_g", tables::Value(c.cod_g)));
        ASSERT_TRUE(j.replace("cod_f", tables::Value(c.cod_f)));
        ASSERT_TRUE(j.replace("sint", tables::Value(c.sint)));
        ASSERT_TRUE(j.replace("sinttva", tables::Value(c.sinttva)));
        ASSERT_TRUE(j.replace("dif_fav", tables::Value(c.dif_fav)));
        ASSERT_TRUE(j.replace("dif_nefav", tables::Value(c.dif_nefav)));
        ASSERT_TRUE(j.replace("sint_dc", tables::Value(c.sint_dc)));
        ASSERT_TRUE(j.table_update());
        // No case expects this line back, so the posting must remove it even where it adds
        // nothing, as for the payment of another month.
        old_line(id10, 91);
        ASSERT_TRUE(cont_1plt(p));
        EXPECT_EQ(multiset_of(co.t("i")), c.lines);
        // Compares only as much of the report as the case gives, so a finding may be shortened to
        // its beginning.
        EXPECT_EQ(ledgertest::report_text().substr(0, std::string(c.finding).size()), c.finding);
        // An empty beginning matches every report, so a case without a finding needs the whole
        // report to be empty.
        if (!*c.finding) {
            EXPECT_EQ(ledgertest::report_text(), "");
        }
        // The next case starts from an empty note table.
        auto& i = co.t("i");
        // Payments stay in `j` from case to case, but the lines must go, or they would show up in
        // the next comparison.
        for (auto s = i.go_top(); s && !i.eof(); s = i.skip(1)) ASSERT_TRUE(i.delete_row());
        ASSERT_TRUE(i.flush());
    }
}

// The old line has work number 91, the same as the ones removed in the cases above. For instrument
// 5 it must stay, and the 10 received must not add a line.
TEST_F(LedgerPayments, CashRegisterKeepsItsLines) {
    auto& j = co.t("j");
    ASSERT_TRUE(j.append_blank());
    ASSERT_TRUE(j.replace("bc", tables::Value(5)));
    ASSERT_TRUE(j.replace("incasat", tables::Value(10.0)));
    ASSERT_TRUE(j.replace("data_plt", tables::Value(base::make_date(2017, 3, 1))));
    ASSERT_TRUE(j.table_update());
    old_line(j.get("id10")->as_number(), 91);
    ASSERT_TRUE(cont_1plt(p));
    EXPECT_EQ(multiset_of(co.t("i")), S{"OLD|LINE|1.00"});
}

// Two compensations of 500 and 300 give one line of 800 in note 998, with 401 on the debit side
// and 4111 on the credit side.
TEST_F(LedgerPayments, CompensationsAddUpInOneLine) {
    auto& j = co.t("j");
    for (double v : {500.0, 300.0}) {
        ASSERT_TRUE(j.append_blank());
        ASSERT_TRUE(j.replace("bc", tables::Value(98)));
        ASSERT_TRUE(j.replace("tip_art", tables::Value(4)));
        ASSERT_TRUE(j.replace("incasat", tables::Value(v)));
        ASSERT_TRUE(j.replace("data_plt", tables::Value(base::make_date(2017, 3, 5))));
        ASSERT_TRUE(j.table_update());
    }
    ASSERT_TRUE(cont_plt(p));
    EXPECT_EQ(multiset_of(co.t("i")), S{"998|401|4111|800.00"});
}
