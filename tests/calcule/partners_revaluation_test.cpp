// Currency revaluation of a bank account at the month's closing rate, and the bank identifier
// code of an account number.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/text.h"
#include "calcule/partners/revaluation.h"
#include "core/app.h"
#include "partners_money_support.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;
using moneytest::add;
using moneytest::d;
using tables::Value;

namespace {

// Makes an installation table with the given fields and rows of text cells.
void install_table(const fs::path& file, const tables::Structure& s, const std::vector<std::vector<Value>>& rows) {
    // Clears the table together with its index and memo companions, because the test of the
    // missing type installs OPP.dbf again over the one from SetUp. Removing a file that does not
    // exist is no error.
    for (auto ext : {".dbf", ".cdx", ".fpt"}) {
        fs::path f = file;
        f.replace_extension(ext);
        fs::remove(f);
    }
    auto t = tables::Table::create(file, s);
    ASSERT_TRUE(t.ok());
    for (auto& r : rows) {
        ASSERT_TRUE((*t)->append_blank().ok());
        // Cells go in by position, so a row must follow the order of the fields in s. A failed
        // assertion returns from this helper only, and the calling test goes on.
        for (size_t k = 0; k < r.size(); ++k) ASSERT_TRUE((*t)->replace(static_cast<int>(k), r[k]).ok());
    }
    ASSERT_TRUE((*t)->flush().ok());
}

// Company whose bank instrument 2 has a balance in lei and one in currency. SetUp adds March
// movements and rows that must stay out of the March sums; the helpers read back what
// regul_curs_banca left in `j` and in the report.
class Revaluation : public moneytest::Company {
protected:
    void SetUp() override {
        // The row with tip_art 7 and tip_op 12 supplies both accounts of a revaluation: 765 with
        // 01 for a gain, 665 without an analytic part for a loss.
        install_table(co.app.caleins / "OPP.dbf",
                      {tables::fchar("cod", 5), tables::fnum("tip_art", 2), tables::fnum("tip_op", 3),
                       tables::fchar("sint3", 4), tables::fchar("ana3", 6), tables::fchar("sint4", 4),
                       tables::fchar("ana4", 6)},
                      {{Value("OP"), Value(0), Value(1), Value(""), Value(""), Value(""), Value("")},
                       {Value("RV"), Value(7), Value(12), Value("765"), Value("01"), Value("665"), Value("")}});
        add(co, "banci", {{"crt", Value(2)}, {"den_b", Value("BANCA EUR")}, {"cont_s", Value("5124")},
                          {"lei", Value(2)}, {"valuta", Value(1)}});
        add(co, "sold", {{"bc", Value(2)}, {"sold", Value(400.0)}, {"sold_val", Value(80.0)}});
        add(co, "d", {{"tip_art", Value(5)}, {"ord", Value(1)}, {"denum", Value("EUR")}});
        add(co, "j", {{"bc", Value(2)}, {"data_plt", d(2017, 3, 10)}, {"incasat", Value(100.0)},
                      {"inc_val", Value(21.0)}, {"cod_f", Value("RO200")}});
        // Exchange differences touch the lei side alone: this row changes lei by -12 + 3 - 1 = -10
        // and currency by -1.
        add(co, "j", {{"bc", Value(2)}, {"data_plt", d(2017, 3, 12)}, {"platit", Value(12.0)},
                      {"plt_val", Value(1.0)}, {"dif_fav", Value(3.0)}, {"dif_nefav", Value(1.0)}});
        // A movement outside the month. If it were counted, the balances would rise to 1,490 lei
        // and 300 currency.
        add(co, "j", {{"bc", Value(2)}, {"data_plt", d(2017, 2, 10)}, {"incasat", Value(1000.0)},
                      {"inc_val", Value(200.0)}});
        // A revaluation of February left in the file, and a March row of another instrument.
        add(co, "j", {{"bc", Value(2)}, {"data_plt", d(2017, 2, 28)}, {"tip_op", Value(12)},
                      {"incasat", Value(77.0)}});
        add(co, "j", {{"bc", Value(1)}, {"data_plt", d(2017, 3, 10)}, {"tip_op", Value(12)},
                      {"incasat", Value(9.0)}});
        co.proc1.err_text(1);
    }
    struct jrow {
        double incasat, platit, curs;
        std::string sint, ana, obs;
        base::Date data;
    };
    // The revaluation rows of instrument 2 still in `j`.
    std::vector<jrow> revaluations() {
        std::vector<jrow> out;
        auto& j = co.t("j");
        // The walk runs in physical order, so that no index decides which rows are seen or in what
        // sequence. The earlier order is put back afterwards, the record pointer is not.
        std::string ord = j.order();
        (void)j.set_order("");
        for (auto s = j.go_top(); s && !j.eof(); s = j.skip(1)) {
            // Rows marked as deleted can still be met in the file, hence the explicit test. The
            // month is not compared, so a leftover from February counts as well.
            if (j.deleted() || j.get("bc")->as_number() != 2 || j.get("tip_op")->as_number() != 12) continue;
            out.push_back({j.get("incasat")->as_number(), j.get("platit")->as_number(), j.get("curs")->as_number(),
                           std::string(base::trim(j.get("sint")->as_text())),
                           std::string(base::trim(j.get("ana")->as_text())), j.get("obs")->as_text(),
                           j.get("data_plt")->as_date()});
        }
        (void)j.set_order(ord);
        return out;
    }
    std::string report() {
        auto p = calcule::proc::report_path();
        if (!p) return {};
        std::ifstream in(*p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// The three calls run on the same tables, and each starts again from 490 lei and 100 currency
// because the revaluation made by the call before is left out. The difference is currency times
// rate minus lei: 495 - 490 = 5, 480 - 490 = -10, 490 - 490 = 0.
TEST_F(Revaluation, DifferenceBecomesAReceiptOrAPaymentAndReplacesTheEarlierOne) {
    // March: lei 400 + 100 - 12 + 3 - 1 = 490, currency 80 + 21 - 1 = 100.
    ASSERT_TRUE(partners::regul_curs_banca(co.proc1, 2, 4.95).ok());
    auto rows = revaluations();
    ASSERT_EQ(rows.size(), 1u);  // the February revaluation is deleted too
    EXPECT_DOUBLE_EQ(rows[0].incasat, 5.00);
    EXPECT_DOUBLE_EQ(rows[0].platit, 0);
    EXPECT_EQ(rows[0].sint, "765");
    EXPECT_EQ(rows[0].ana, "01");
    EXPECT_EQ(rows[0].obs, "Reevaluare curs la inchidere, sold lei=490.00 sold vlt=100.00");
    EXPECT_EQ(rows[0].data, base::make_date(2017, 3, 31));
    EXPECT_DOUBLE_EQ(rows[0].curs, 4.95);

    // Were the 5.00 receipt of the first call still counted, the lei balance would be 495 and the
    // payment 15.00.
    ASSERT_TRUE(partners::regul_curs_banca(co.proc1, 2, 4.80).ok());
    rows = revaluations();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].incasat, 0);
    EXPECT_DOUBLE_EQ(rows[0].platit, 10.00);
    EXPECT_EQ(rows[0].sint, "665");
    EXPECT_EQ(rows[0].obs, "Reevaluare curs la inchidere, sold lei=490.00 sold vlt=100.00");

    ASSERT_TRUE(partners::regul_curs_banca(co.proc1, 2, 4.90).ok());
    EXPECT_TRUE(revaluations().empty());  // a difference of 0 writes no row

    // One row of regul_bc per call, with the account and the names.
    auto* rb = co.form.ws.table("regul_bc");
    ASSERT_NE(rb, nullptr);
    struct expect {
        double curs, difc;
        const char* kont;
    };
    // kont joins the two account parts with a point, so an empty analytic part leaves "665.". A
    // zero difference takes the loss account too, since 765 needs a positive one.
    const expect cases[] = {{4.95, 5, "765.01"}, {4.80, -10, "665."}, {4.90, 0, "665."}};
    ASSERT_TRUE(rb->go_top().ok());
    for (auto& c : cases) {
        ASSERT_FALSE(rb->eof());
        EXPECT_EQ(base::rtrim(rb->get("den_bc")->as_text()), "BANCA EUR");
        EXPECT_NEAR(rb->get("soldl")->as_number(), 490, 1e-9);
        EXPECT_NEAR(rb->get("soldv")->as_number(), 100, 1e-9);
        EXPECT_NEAR(rb->get("curs")->as_number(), c.curs, 1e-9);
        EXPECT_NEAR(rb->get("difc")->as_number(), c.difc, 1e-6);
        EXPECT_EQ(std::string(base::rtrim(rb->get("kont")->as_text())), std::string(c.kont));
        EXPECT_EQ(base::rtrim(rb->get("den_vlt")->as_text()), "EUR");
        ASSERT_TRUE(rb->skip(1).ok());
    }
    EXPECT_TRUE(rb->eof());
    EXPECT_EQ(co.proc1.nr_err, 0);
}

// Without a rate the call still succeeds, but it goes no further than the report line: the old
// revaluation is kept and regul_bc is not created.
TEST_F(Revaluation, RateZeroOnlyReports) {
    ASSERT_TRUE(partners::regul_curs_banca(co.proc1, 2, 0).ok());
    EXPECT_EQ(report(), "regularizare  " + ledgertest::pad("BANCA EUR", 40) + " nu se poate calcula, curs=0\r\n");
    EXPECT_EQ(revaluations().size(), 1u);  // the February one stays
    EXPECT_EQ(co.form.ws.table("regul_bc"), nullptr);
}

TEST_F(Revaluation, LockedMonthOrMissingTypeChangesNothing) {
    // No revaluation type in opp.
    install_table(co.app.caleins / "OPP.dbf", {tables::fchar("cod", 5), tables::fnum("tip_art", 2),
                                                tables::fnum("tip_op", 3)},
                  {{Value("OP"), Value(0), Value(1)}});
    ASSERT_TRUE(partners::regul_curs_banca(co.proc1, 2, 4.95).ok());
    EXPECT_EQ(revaluations().size(), 1u);
    EXPECT_EQ(co.form.ws.table("regul_bc"), nullptr);

    // A locked month: j read-only.
    fs::path jfile = co.path_of("plat");
    ASSERT_TRUE(co.form.ws.close("j").ok());
    tables::UseOptions o;
    o.alias = "j";
    o.read_only = true;
    ASSERT_TRUE(co.form.ws.use(jfile, o).ok());
    // OPP.dbf still lacks the type, and with `j` writable that gave ok above. The error here
    // therefore comes from the read-only table.
    auto s = partners::regul_curs_banca(co.proc1, 2, 4.95);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(revaluations().size(), 1u);
    EXPECT_EQ(co.form.ws.table("regul_bc"), nullptr);
}

TEST_F(Revaluation, SoldVltFctChangesNothing) {
    partners::clc_soldvltfct(co.proc1);
    EXPECT_EQ(revaluations().size(), 1u);
}

TEST_F(Revaluation, BankIdentifierCodes) {
    // The four bank letters after the country and check digits select the rows. A single row gives
    // its code; TREZ has several, so the three digits that follow must name a unit: 700 finds
    // TREZ700X and gives TREZROBU, 999 finds nothing.
    install_table(co.app.caleins / "bici.dbf", {tables::fchar("Bic", 11)},
                  {{Value("BTRLRO22")}, {Value("RNCBROBU")}, {Value("TREZ700X")}, {Value("TREZ216X")},
                   {Value("ABCDROBU")}, {Value("ABCDRO22")}});
    struct c {
        const char* iban;
        const char* bic;
    };
    // Spaces and letter case in the account do not matter, as the first two cases show. Eight
    // blanks, rather than an empty string, mean that no code was found.
    const c cases[] = {
        {"RO49 BTRL 0000 0000 1234 5678", "BTRLRO22"},
        {"ro02rncb0000000000000001", "RNCBROBU"},
        {"RO02TREZ7005069XXX000001", "TREZROBU"},   // one treasury unit
        {"RO02TREZ9995069XXX000001", "        "},   // an unknown unit
        {"RO02ABCD0000000000000001", "        "},   // two rows of one bank, no unit
        {"RO02XXXX0000000000000001", "        "},
        {"", "        "},
        {"RO02BTRL'; DROP TABLE x", "        "},   // not of the Romanian shape
        {"RO02BTRL00000000000000012", "        "},  // too long
        {"DE02BTRL0000000000000001", "        "},
    };
    for (auto& k : cases) EXPECT_EQ(partners::bici(co.proc1, k.iban), k.bic) << k.iban;
}

}  // namespace
