// The stock modules' settings holders over the configuration store of the fixture company.
#include <gtest/gtest.h>

#include "calcule/ledger_support.h"
#include "calcule/stock/holders.h"
#include "support/test_support.h"

using namespace stock;

namespace {
// Options are set by name on a holder, written with savesw and read back into a second holder with
// loadsw, so that values must pass through the configuration store. The tests fix the defaults,
// the clipping of long text, and which options are shared between users. The user name and the
// open configuration have to be in place before the first load.
class StockHolders : public ::testing::Test {
protected:
    void SetUp() override {
        co.app.user = "ANA";
        ASSERT_TRUE(co.form.comune1.open_config());
    }
    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    core::comune& c = co.form.comune1;
};
}  // namespace

TEST_F(StockHolders, SalesDefaultsAfterLoading) {
    cli h;
    // Before loadsw a numeric option reads as 0, not as its default of 30.
    EXPECT_EQ(h.num("f_nr_rd"), 0);  // nothing before loading
    h.loadsw(c);
    struct {
        const char* name;
        double v;
    } nums[] = {{"f_acc_da", 3}, {"f_nr_rd", 30}, {"f_stpvgr", 1}, {"f_pvgr", 1}, {"f_pvamg", 1},
                {"f_stpvmg", 1}, {"f_copiaza", 1}, {"f_clins", 0}, {"f_dubla", 0}};
    for (auto& k : nums) EXPECT_EQ(h.num(k.name), k.v) << k.name;
    EXPECT_EQ(h.text("f_lista_fct"), "factura3");
    EXPECT_EQ(h.text("f_text_fin"), "");
    // Stored zeros come back as the defaults; other values as stored.
    h.set("f_nr_rd", 0.0);
    // A zero cannot be kept for an option whose default is not 0: 0 is saved here and 30 comes
    // back.
    h.set("f_copiaza", 0.0);
    h.set("f_clins", 4.0);
    // Text is cut to the 50 characters of the stored field; 60 go in and 50 come out.
    h.set("f_seria_fct", std::string(60, 'S'));
    h.savesw(c);
    cli again;
    again.loadsw(c);
    EXPECT_EQ(again.num("f_nr_rd"), 30);
    EXPECT_EQ(again.num("f_copiaza"), 1);
    EXPECT_EQ(again.num("f_clins"), 4);
    EXPECT_EQ(again.text("f_seria_fct"), std::string(50, 'S'));
    EXPECT_EQ(c.incarc4(2, 2), 4);  // module 2, item 2
    // An unknown name throws instead of reading as 0, so a misspelt option is noticed.
    EXPECT_THROW(h.num("f_nu_exista"), std::out_of_range);
}

TEST_F(StockHolders, CompanyWideOptionsAreSharedByUsers) {
    iesiri a;
    a.loadsw(c);
    a.set("f_cmrg1", 1.0);
    a.set("f_listeaza", 1.0);
    a.savesw(c);
    fur fa;
    fa.set("f_pctva", 7.0);
    fa.set("f_nir_nestoc", 1.0);
    fa.savesw(c);

    // The user changes on the same open configuration. What the second user sees as set is
    // therefore company-wide, and what reads 0 belongs to the first.
    co.app.user = "BOGDAN";
    iesiri b;
    b.loadsw(c);
    EXPECT_EQ(b.num("f_cmrg1"), 1);
    EXPECT_EQ(b.num("f_listeaza"), 0);  // per user
    fur fb;
    fb.loadsw(c);
    EXPECT_EQ(fb.num("f_pctva"), 7);
    EXPECT_EQ(fb.num("f_nir_nestoc"), 0);
    // Every descriptor loads and saves.
    for (const char* n : {"tsf", "prd", "intrari"}) {
        // Here the plain holder is built from a descriptor looked up by name, without a dedicated
        // type.
        holder h(holder_of(n));
        h.loadsw(c);
        h.set("f_stnegd", 2.0);
        h.savesw(c);
        // A fresh holder, so the 2 can come only from the store.
        holder r(holder_of(n));
        r.loadsw(c);
        EXPECT_EQ(r.num("f_stnegd"), 2) << n;
    }
    EXPECT_EQ(holder_of("prd").module, 10);
    EXPECT_EQ(holder_of("intrari").module, 14);
}
