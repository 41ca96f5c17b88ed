/*
 * Sets up a company whose month tables a test fills by hand before it calls the VAT code. doc and
 * pay go through with_month, which opens one month's table under the alias t_fix, runs the
 * caller's function on it, saves and closes. Tables are chosen by number: 15 for document heads, 3
 * for their lines, 10 for payments, 1 for notes. All helpers share co, with its application and
 * workspace, while ctx is handed by the tests to the VAT calls and brings back their messages.
 */
#pragma once
// The VAT tests' company: the ledger fixture company (working month March 2017) as a VAT payer,
// with helpers that write documents, lines and payments into the files of any month and read
// the register back.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "base/date.h"
#include "base/text.h"
#include "calcule/ledger_support.h"
#include "calcule/partners/vat_common.h"
#include "calcule/run.h"
#include "support/test_support.h"
#include "tables/workspace.h"

namespace vattest {

// The VAT is stated by the test and not worked out from the rate: {10, 100, 19, 190} is 10 pieces
// at 100 with 190 of VAT. Reverse charge puts 0 in vat and the amount in rc.
struct line {
    double cant, price, rate, vat;
    double rc = 0;                   // reverse-charge VAT
    std::string den_m = "MARFA A";  // an article of the fixture's k
};

// One row of the register as rows() reads it. tva[0] stays 0, because a VAT column is read only
// for slots 1 to 3.
struct payment_row {
    std::string ident, refer, cod_f, nrf_plt;
    bool e_fct = false, e_90 = false;
    int ll = 0, aa = 0, tip_art = 0, e_err = 0;
    double val_tot = 0, baza[4] = {0, 0, 0, 0}, tva[4] = {0, 0, 0, 0};
    base::Date data_op, data_plt;
};

inline base::Date d(int y, int m, int dd) { return base::make_date(y, m, dd); }

class company {
public:
    explicit company(const std::filesystem::path& root) : co(root) {
        co.app.s_tva = 1;
        co.app.data_incep = d(2013, 1, 1);
        // A line at a rate outside these five, such as 7 %, finds no column in the journal and
        // ends up in its message.
        co.app.cota_1 = 9, co.app.cota_2 = 19, co.app.cota_3 = 5, co.app.cota_4 = 24, co.app.cota_5 = 20;
    }

    // Runs `fn` on a table of the month of `date`, opened through the data layer and closed after.
    template <class F>
    void with_month(int crt, base::Date date, F fn) {
        auto t = partners::open_alias(co.proc1, crt, date, "t_fix", true);
        ASSERT_TRUE(t) << t.error().message;
        fn(**t);
        ASSERT_TRUE((*t)->table_update(true, true));
        partners::close1fis(co.proc1, "t_fix");
    }

    void partner(const std::string& cod_f, const std::string& den_b, int loc_livr, const std::string& atr = "") {
        auto& l = co.t("l");
        ASSERT_TRUE(l.append_blank());
        ASSERT_TRUE(l.replace("cod_f", tables::Value(cod_f)));
        ASSERT_TRUE(l.replace("den_b", tables::Value(den_b)));
        ASSERT_TRUE(l.replace("loc_livr", tables::Value(loc_livr)));
        ASSERT_TRUE(l.replace("atr", tables::Value(atr)));
        ASSERT_TRUE(l.table_update(false, true));
    }

    // Writes one head and its lines, tied by the number, which is nrf on the head and refer on the
    // lines. kind is 1 for a purchase and 2 for a sale. file, when given, picks the month of both
    // tables apart from the document's date.
    void doc(base::Date date, int kind, const std::string& nrf, const std::string& cod_f, int tx_inv,
             const std::vector<line>& lines, int tip_doc = 1, base::Date file = {}) {
        if (file.empty()) file = date;
        with_month(15, file, [&](tables::Table& o) {
            ASSERT_TRUE(o.append_blank());
            ASSERT_TRUE(o.replace("nrf", tables::Value(nrf)));
            ASSERT_TRUE(o.replace("tip_art", tables::Value(kind)));
            ASSERT_TRUE(o.replace("data", tables::Value(date)));
            ASSERT_TRUE(o.replace("cod_f", tables::Value(cod_f)));
            ASSERT_TRUE(o.replace("tx_inv", tables::Value(tx_inv)));
            ASSERT_TRUE(o.replace("tip_doc", tables::Value(tip_doc)));
        });
        with_month(3, file, [&](tables::Table& c) {
            for (auto& l : lines) {
                ASSERT_TRUE(c.append_blank());
                ASSERT_TRUE(c.replace("refer", tables::Value(nrf)));
                ASSERT_TRUE(c.replace("data", tables::Value(date)));
                ASSERT_TRUE(c.replace("tip_art", tables::Value(kind)));
                ASSERT_TRUE(c.replace("cant", tables::Value(l.cant)));
                // Only the price field depends on the kind; the rate goes to both tva_c and tva_v.
                ASSERT_TRUE(c.replace(kind == 1 ? "pret_in" : "pret_out", tables::Value(l.price)));
                ASSERT_TRUE(c.replace("tva_c", tables::Value(l.rate)));
                ASSERT_TRUE(c.replace("tva_v", tables::Value(l.rate)));
                ASSERT_TRUE(c.replace("val_tx_inv", tables::Value(l.rc)));
                ASSERT_TRUE(c.replace("den_m", tables::Value(l.den_m)));
                ASSERT_TRUE(c.replace("val_tva", tables::Value(l.vat)));
            }
        });
    }

    // The payment is written to the month of its own date and not the invoice's, so a January
    // invoice can be collected in February. refer names the invoice; incasat is money in and
    // platit money out, both with VAT included. A cash taking leaves cod_f and refer empty and
    // gives cod_g and dincaretva instead.
    void pay(base::Date date, const std::string& cod_f, const std::string& refer, double incasat, double platit,
             const std::string& ident = "OP1", int tip_art = 0, const std::string& cod_g = "", double dincaretva = 0,
             double tva = 0) {
        with_month(10, date, [&](tables::Table& j) {
            ASSERT_TRUE(j.append_blank());
            ASSERT_TRUE(j.replace("data_plt", tables::Value(date)));
            ASSERT_TRUE(j.replace("cod_f", tables::Value(cod_f)));
            ASSERT_TRUE(j.replace("refer", tables::Value(refer)));
            ASSERT_TRUE(j.replace("incasat", tables::Value(incasat)));
            ASSERT_TRUE(j.replace("platit", tables::Value(platit)));
            ASSERT_TRUE(j.replace("ident", tables::Value(ident)));
            ASSERT_TRUE(j.replace("tip_art", tables::Value(tip_art)));
            ASSERT_TRUE(j.replace("cod_g", tables::Value(cod_g)));
            ASSERT_TRUE(j.replace("dincaretva", tables::Value(dincaretva)));
            ASSERT_TRUE(j.replace("tva", tables::Value(tva)));
        });
    }

    // The register's rows that are not deleted, in stored order.
    std::vector<payment_row> rows(bool invoices = false) {
        std::vector<payment_row> out;
        tables::Table* t = co.form.ws.table("tvai");
        if (!t) return out;
        (void)t->set_order("");
        for (uint32_t r = 1; r <= t->row_count(); ++r) {
            (void)t->go(r);
            // go(r) reaches deleted records too, so they are dropped here.
            if (t->deleted()) continue;
            payment_row x;
            auto n = [&](const char* f) { return t->get(f)->as_number(); };
            auto s = [&](const char* f) { return std::string(base::rtrim(t->get(f)->as_text())); };
            x.e_fct = t->get("e_fct")->as_bool();
            if (x.e_fct != invoices) continue;
            x.e_90 = t->get("e_90")->as_bool();
            x.ll = int(n("ll")), x.aa = int(n("aa")), x.tip_art = int(n("tip_art")), x.e_err = int(n("e_err"));
            x.refer = s("nrf"), x.cod_f = s("cod_f"), x.nrf_plt = s("nrf_plt");
            x.val_tot = n("val_tot");
            for (int g = 0; g < 4; ++g) {
                x.baza[g] = n(fmt::format("baza_fct{}", g).c_str());
                if (g) x.tva[g] = n(fmt::format("tva_fct{}", g).c_str());
            }
            x.data_op = t->get("data_op")->as_date();
            x.data_plt = t->get("data_plt")->as_date();
            out.push_back(x);
        }
        return out;
    }

    // Note lines of number 964 of a month: "debit|credit|amount|dd/mm/yyyy".
    std::vector<std::string> note964(base::Date date) {
        std::vector<std::string> out;
        with_month(1, date, [&](tables::Table& i) {
            for (uint32_t r = 1; r <= i.row_count(); ++r) {
                (void)i.go(r);
                if (i.deleted() || i.get("nr_nota")->as_number() != 964) continue;
                out.push_back(fmt::format("{}|{}|{:.2f}|{}", base::rtrim(i.get("key_d")->as_text()),
                                          base::rtrim(i.get("key_c")->as_text()), i.get("suma")->as_number(),
                                          base::to_dmy(i.get("data")->as_date())));
            }
        });
        return out;
    }

    ledgertest::company co;
    calcule::run_ctx ctx;
};

}  // namespace vattest
