// VAT and prices of document lines on the fixture company's header `o` and line `c`.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "calcule/ledger_support.h"
#include "calcule/stock/vat.h"
#include "support/test_support.h"

using namespace stock;

namespace {

// An entry form: the procedures reach its line fields when called with `where` 1.
class entry_form : public calcule::host_form, public line_entry {
public:
    // Keeps a reference, so the wrapped form must outlive this one. Workspace and data layer are
    // passed through, which means the procedures see the same header and articles as the company;
    // only the line fields live here.
    explicit entry_form(calcule::host_form& inner) : inner_(inner) {}
    tables::Workspace& workspace() override { return inner_.workspace(); }
    int workspace_number() const override { return 1; }
    std::string caption() const override { return "entry"; }
    core::comune& data_layer() override { return inner_.data_layer(); }
    base::Result<bool> updaterows() override { return true; }
    // Errors sent to the form are dropped, so a test notices a failure only through the returned
    // result.
    void Error(const base::Error&, std::string_view, bool, std::source_location) override {}
    // A field never set reads as 0, so a misspelt name gives 0 instead of an error.
    double line_value(std::string_view f) const override {
        auto it = fields.find(std::string(f));
        return it == fields.end() ? 0 : it->second;
    }
    void set_line_value(std::string_view f, double v) override { fields[std::string(f)] = v; }
    std::map<std::string, double> fields;

private:
    calcule::host_form& inner_;
};

// The tests work on one header row and one line row, rewritten in place for each case. What a
// procedure needs is set through header(), line() and the application settings before the call,
// and the outcome is read back with o() and c().
class StockVat : public ::testing::Test {
protected:
    void SetUp() override {
        co.app.s_tva = 1;
        co.app.s_zeci = 2;
        co.app.nrzpr1 = 2;
        // Document type 7 is the foreign invoice in these tests; the VAT placement case relies on
        // this match.
        co.app.s_facte = 7;
        header(1, 1, "RO100", 1, 0);
        auto& c = co.t("c");
        ASSERT_TRUE(c.append_blank());
        ASSERT_TRUE(c.replace("den_m", tables::Value("MARFA A")));
        ASSERT_TRUE(c.table_update());
    }
    // The first call creates the row and later ones overwrite it. Both discounts default to 0, so
    // one left by an earlier call does not carry over.
    void header(int tip_art, int tip_doc, const char* cod_f, int tva, int tx_inv, double d1 = 0, double d2 = 0) {
        auto& o = co.t("o");
        if (o.row_count() == 0) {
            ASSERT_TRUE(o.append_blank());
        }
        ASSERT_TRUE(o.replace("tip_art", tables::Value(tip_art)));
        ASSERT_TRUE(o.replace("tip_doc", tables::Value(tip_doc)));
        ASSERT_TRUE(o.replace("cod_f", tables::Value(cod_f)));
        ASSERT_TRUE(o.replace("tva", tables::Value(tva)));
        ASSERT_TRUE(o.replace("tx_inv", tables::Value(tx_inv)));
        ASSERT_TRUE(o.replace("disco1", tables::Value(d1)));
        ASSERT_TRUE(o.replace("disco2", tables::Value(d2)));
        ASSERT_TRUE(o.table_update());
    }
    // Changes only the fields named and does not commit them; other fields keep what the previous
    // case left.
    void line(std::initializer_list<std::pair<const char*, double>> values) {
        auto& c = co.t("c");
        for (auto& [f, v] : values) ASSERT_TRUE(c.replace(f, tables::Value(v)));
    }
    double o(const char* f) { return co.t("o").get(f)->as_number(); }
    double c(const char* f) { return co.t("c").get(f)->as_number(); }

    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
};

// A partner that is not a VAT payer.
void add_non_payer(ledgertest::company& co) {
    auto& l = co.t("l");
    ASSERT_TRUE(l.append_blank());
    ASSERT_TRUE(l.replace("cod_f", tables::Value("RO300")));
    // A value of 2 marks the partner as not paying VAT.
    ASSERT_TRUE(l.replace("tva", tables::Value(2)));
    ASSERT_TRUE(l.table_update());
}
}  // namespace

// For a supplier the partner decides, and one missing from the list counts as a payer; a company
// that does not pay VAT overrides this. Without VAT the header gets tva 0 and tx_inv 3; with VAT
// it gets tva 1 and tx_inv is left alone.
TEST_F(StockVat, TvaSwDecidesAndWritesTheHeader) {
    add_non_payer(co);
    struct {
        const char* what;
        int tip_art;
        const char* cod_f;
        int s_tva;
        bool w_ro;
        int expected, tva_after, tx_inv_after;
    } cases[] = {
        {"client of a payer", 2, "RO200", 1, false, 1, 1, 5},
        {"supplier that pays vat", 1, "RO100", 1, false, 1, 1, 5},
        {"supplier not in the list", 1, "RO999", 1, false, 1, 1, 5},
        {"supplier that does not pay vat", 1, "RO300", 1, false, 0, 0, 3},
        {"company not a payer", 2, "RO200", 2, false, 0, 0, 3},
        {"locked month writes nothing", 1, "RO300", 1, true, 0, 9, 5},
        {"transfer", 4, "RO200", 1, false, 0, 9, 5},
    };
    for (auto& k : cases) {
        // 9 and 5 are values the procedure does not write, so finding them afterwards proves the
        // header was untouched. A locked month still returns the answer 0 but keeps both.
        header(k.tip_art, 1, k.cod_f, 9, 5);
        co.app.s_tva = k.s_tva;
        co.app.w_ro = k.w_ro;
        auto r = tva_sw(p);
        ASSERT_TRUE(r.ok()) << k.what;
        EXPECT_EQ(*r, k.expected) << k.what;
        EXPECT_EQ(o("tva"), k.tva_after) << k.what;
        EXPECT_EQ(o("tx_inv"), k.tx_inv_after) << k.what;
    }
}

TEST_F(StockVat, TvaSwOfATypeWithoutVat) {
    auto& td = co.t("tip_doc");
    ASSERT_TRUE(td.append_blank());
    ASSERT_TRUE(td.replace("ord", tables::Value(50)));
    ASSERT_TRUE(td.replace("tip_tva", tables::Value(1)));
    ASSERT_TRUE(td.table_update());
    // RO200 would normally give 1; here the document type, found by ord 50, turns the VAT off and
    // writes tx_inv 3.
    header(2, 50, "RO200", 1, 0);
    EXPECT_EQ(*tva_sw(p), 0);
    EXPECT_EQ(o("tx_inv"), 3);
}

// The two rates follow different switches. On supplier lines tva_c depends on the header's tva and
// tva_v on the company's status; on client lines tva_c stays at the article's rate and tva_v
// depends on the header. A missing article sets both to 0.
TEST_F(StockVat, TvaCoefByDocumentKind) {
    struct {
        const char* what;
        int tip_art, tva, s_tva;
        const char* den_m;
        double tva_c, tva_v;
    } cases[] = {
        {"supplier with vat", 1, 1, 1, "MARFA A", 19, 19},
        {"supplier, vat on collection, header without vat", 1, 0, 3, "MARFA A", 0, 19},
        {"supplier, company not a payer", 1, 1, 2, "MARFA A", 19, 0},
        {"client with vat", 2, 1, 1, "MARFA A", 19, 19},
        {"client without vat", 2, 0, 1, "MARFA A", 19, 0},
        {"supplier, article missing", 1, 1, 1, "NU EXISTA", 0, 0},
        {"client, article missing", 2, 1, 1, "NU EXISTA", 0, 0},
        {"transfer keeps the rates", 4, 1, 1, "MARFA A", 7, 8},
    };
    for (auto& k : cases) {
        header(k.tip_art, 1, "RO100", k.tva, 0);
        co.app.s_tva = k.s_tva;
        // Starting from 7 and 8 tells a rate that was written from one that was kept, as the
        // transfer case needs.
        line({{"tva_c", 7}, {"tva_v", 8}});
        ASSERT_TRUE(co.t("c").replace("den_m", tables::Value(k.den_m)));
        ASSERT_TRUE(tva_coef(p, 0)) << k.what;
        EXPECT_EQ(c("tva_c"), k.tva_c) << k.what;
        EXPECT_EQ(c("tva_v"), k.tva_v) << k.what;
    }
}

// The VAT is 1000 x 19% = 190, and tx_inv decides where it goes: code 1 puts it in val_tx_inv,
// code 3 drops it, and 0, 2 and 11 put it in val_tva. The column not used is set to 0, so the
// starting 5 and 6 survive only on the foreign invoice.
TEST_F(StockVat, TvaValoriPlacesTheVat) {
    struct {
        const char* what;
        int tip_art, tip_doc, tva, tx_inv;
        double val_tva, val_tx_inv;
    } cases[] = {
        {"ordinary", 2, 1, 1, 0, 190, 0},
        {"taxable", 2, 1, 1, 2, 190, 0},
        {"on collection", 2, 1, 1, 11, 190, 0},
        {"reverse charge", 2, 1, 1, 1, 0, 190},
        {"document without vat", 2, 1, 0, 0, 0, 0},
        {"not taxable", 2, 1, 1, 3, 0, 0},
        {"foreign invoice keeps what was entered", 1, 7, 1, 0, 5, 6},
    };
    for (auto& k : cases) {
        header(k.tip_art, k.tip_doc, "RO100", k.tva, k.tx_inv);
        line({{"val_tva", 5}, {"val_tx_inv", 6}});
        ASSERT_TRUE(tva_valori(p, 0, 1000, 19)) << k.what;
        EXPECT_EQ(c("val_tva"), k.val_tva) << k.what;
        EXPECT_EQ(c("val_tx_inv"), k.val_tx_inv) << k.what;
    }
    // The line was committed: the file holds what the buffer shows.
    EXPECT_EQ(co.t("c").current_value("val_tx_inv")->as_number(), 6);
}

// The result is the VAT due less the VAT entered. With disco2 set, the base is the undiscounted
// pret_dis: 10 x 3 x 19% = 5.70, and 5.70 - 5.60 = 0.10. Without it the difference is -0.185,
// which rounds away from zero to -0.19.
TEST_F(StockVat, TvaDifOfASupplierLine) {
    header(1, 1, "RO100", 1, 0, 0, 5);
    line({{"pret_dis", 10}, {"pret_in", 9.5}, {"cant", 3}, {"tva_c", 19}, {"val_tva", 5.6}});
    ASSERT_TRUE(tva_dif(p));
    EXPECT_NEAR(c("dif_tva"), 0.10, 1e-9);
    header(1, 1, "RO100", 1, 0, 0, 0);  // without disco2 the value is pret_in * cant: 5.415 - 5.6
    ASSERT_TRUE(tva_dif(p));
    EXPECT_NEAR(c("dif_tva"), -0.19, 1e-9);
    header(1, 1, "RO100", 1, 1, 0, 5);  // reverse charge
    ASSERT_TRUE(tva_dif(p));
    EXPECT_EQ(c("dif_tva"), 0);
    // Seeded with 3 because the reverse charge case has just left 0, which could not show that a
    // client line keeps its value.
    line({{"dif_tva", 3}});
    header(2, 1, "RO100", 1, 0, 0, 5);  // client lines keep theirs
    ASSERT_TRUE(tva_dif(p));
    EXPECT_EQ(c("dif_tva"), 3);
}

TEST_F(StockVat, DiscountedPrices) {
    co.app.s_disc1 = 1;
    header(2, 1, "RO200", 1, 0, 0, 10);
    // With pret_dis empty, the price in pret_out is first saved there, and then 10% is taken off:
    // 50 becomes 45.
    line({{"pret_dis", 0}, {"pret_out", 50}});
    ASSERT_TRUE(pretout_cli(p, 0));
    EXPECT_EQ(c("pret_dis"), 50);
    EXPECT_EQ(c("pret_out"), 45);
    co.app.s_disc1 = 0;
    // The price is worked out again from the saved 50, not from 45, so repeated calls do not pile
    // up discounts.
    ASSERT_TRUE(pretout_cli(p, 0));
    EXPECT_EQ(c("pret_out"), 50);

    header(1, 1, "RO100", 1, 0, 10, 5);
    line({{"pret_dis", 100}});
    ASSERT_TRUE(pretin_fur(p, 0));
    // The two discounts are added, 10 + 5 = 15% off 100; taken one after the other they would give
    // 85.50.
    EXPECT_EQ(c("pret_in"), 85);
    header(1, 1, "RO100", 1, 0, 0, 0);
    line({{"pret_dis", 12.3456}});
    ASSERT_TRUE(pretin_fur(p, 0));
    // Without a discount the price passes through with all four decimals, although s_zeci is 2.
    EXPECT_EQ(c("pret_in"), 12.3456);
}

// In a locked month the four procedures still report success, so a caller cannot tell from the
// result that nothing was written. The values checked are those the line had before the calls.
TEST_F(StockVat, LockedMonthChangesNoLine) {
    co.app.w_ro = true;
    header(2, 1, "RO200", 1, 0, 0, 10);
    line({{"pret_dis", 100}, {"val_tva", 5}});
    ASSERT_TRUE(pretout_cli(p, 0));
    ASSERT_TRUE(pretin_fur(p, 0));
    ASSERT_TRUE(tva_valori(p, 0, 1000, 19));
    ASSERT_TRUE(tva_coef(p, 0));
    EXPECT_EQ(c("pret_out"), 0);
    EXPECT_EQ(c("pret_in"), 0);
    EXPECT_EQ(c("val_tva"), 5);
    EXPECT_EQ(c("tva_c"), 0);
}

TEST_F(StockVat, WhereOneWorksOnTheEntryForm) {
    entry_form f(co.form);
    // The procedures reach the form through this pointer, so f is declared first and outlives pf.
    calcule::proc pf(&f);
    co.app.s_disc1 = 1;
    header(2, 1, "RO200", 1, 1, 0, 10);
    // Replaces the whole map, so the form starts with just these two fields. The header still
    // comes from the shared table: its 10% gives 45 and its tx_inv of 1 sends the VAT to
    // val_tx_inv.
    f.fields = {{"pret_dis", 0}, {"pret_out", 50}};
    ASSERT_TRUE(pretout_cli(pf, 1));
    EXPECT_EQ(f.fields["pret_out"], 45);
    ASSERT_TRUE(tva_valori(pf, 1, 1000, 19));
    EXPECT_EQ(f.fields["val_tx_inv"], 190);
    EXPECT_EQ(f.fields["val_tva"], 0);
    ASSERT_TRUE(co.t("k").set_order("DEN_M"));
    ASSERT_TRUE(co.t("k").go_top());  // the caller positions the article
    ASSERT_TRUE(tva_coef(pf, 1));
    EXPECT_EQ(f.fields["tva_c"], 19);
    EXPECT_EQ(f.fields["tva_v"], 19);
    EXPECT_EQ(c("pret_out"), 0);  // the line was not touched
    // A form without the interface is an error, not a guess.
    EXPECT_FALSE(pretout_cli(p, 1).ok());
}

TEST(StockVatPrice, FaPretcutva) {
    core::application app;
    // Makes app the current application for this scope, since fa_pretcutva takes no application
    // argument and the test has no company.
    core::scoped_goapp use{app};
    app.nrzpr1 = 2;
    struct {
        double pret, cota, expected;
    } cases[] = {{9.99, 19, 9.98}, {10.00, 19, 10.00}, {119, 19, 119}, {10.9, 9, 10.9}, {0, 19, 0}};
    for (auto& k : cases) EXPECT_NEAR(fa_pretcutva(k.pret, k.cota), k.expected, 1e-9) << k.pret;
}
