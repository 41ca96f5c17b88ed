// The declaration's second step: partner rows per operation type, header totals and counts.
#include <gtest/gtest.h>

#include "calcule/partners/d394.h"
#include "calcule/partners_vat_support.h"

using vattest::d;

namespace {

struct frow {
    double id12;
    const char* tip;
    const char* nrf;
    double baza, tva;
    bool declared = true;
    const char* cereal = "";
    const char* erori = "";
};

class D394 : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto [crt, alias] : {std::pair{394, "dh"}, std::pair{395, "wf"}, std::pair{396, "wd"}, std::pair{397, "wben"}}) {
            auto t = partners::open_alias(p, crt, v.co.date, alias, true);
            ASSERT_TRUE(t) << alias;
        }
        auto& ben = t("wben");
        for (auto [id, code, name] : {std::tuple{1, "123", "Alfa"}, std::tuple{2, "456", "Beta"}, std::tuple{3, "123", "Alfa 2"}}) {
            ASSERT_TRUE(ben.append_blank());
            ASSERT_TRUE(ben.replace("id12", tables::Value(id)));
            ASSERT_TRUE(ben.replace("cod_f_394", tables::Value(code)));
            ASSERT_TRUE(ben.replace("den_b", tables::Value(name)));
        }
        ASSERT_TRUE(ben.table_update(true, true));
        auto& dh = t("dh");
        for (int id : {7, 8}) {
            ASSERT_TRUE(dh.append_blank());
            ASSERT_TRUE(dh.replace("idh", tables::Value(id)));
            ASSERT_TRUE(dh.replace("bazal", tables::Value(999)));
        }
        ASSERT_TRUE(dh.table_update(true, true));
    }
    tables::Table& t(const char* alias) { return *v.co.form.ws.table(alias); }
    void rows(double idh, const std::vector<frow>& rs) {
        auto& wf = t("wf");
        for (auto& r : rs) {
            ASSERT_TRUE(wf.append_blank());
            ASSERT_TRUE(wf.replace("idh", tables::Value(idh)));
            ASSERT_TRUE(wf.replace("id12", tables::Value(r.id12)));
            ASSERT_TRUE(wf.replace("tip", tables::Value(r.tip)));
            ASSERT_TRUE(wf.replace("nrf", tables::Value(r.nrf)));
            ASSERT_TRUE(wf.replace("baza", tables::Value(r.baza)));
            ASSERT_TRUE(wf.replace("tva", tables::Value(r.tva)));
            ASSERT_TRUE(wf.replace("se_declara", tables::Value(r.declared)));
            ASSERT_TRUE(wf.replace("cod_cereal", tables::Value(r.cereal)));
            ASSERT_TRUE(wf.replace("erori1", tables::Value(r.erori)));
        }
        ASSERT_TRUE(wf.table_update(true, true));
    }
    // Runs the step on the header of `idh`.
    void step(double idh) {
        auto& dh = t("dh");
        ASSERT_TRUE(dh.go(idh == 7 ? 1 : 2));
        v.co.ui.shown.clear();
        ASSERT_TRUE(partners::d394_step2(p, idh));
    }
    // The partner rows of a declaration: "tip|cif|den|baza|tva|nrf".
    std::vector<std::string> wd(double idh) {
        std::vector<std::string> out;
        auto& w = t("wd");
        for (uint32_t r = 1; r <= w.row_count(); ++r) {
            (void)w.go(r);
            if (w.deleted() || w.get("idh")->as_number() != idh) continue;
            out.push_back(fmt::format("{}|{}|{}|{}|{}|{}", base::rtrim(w.get("tip")->as_text()), base::rtrim(w.get("cif")->as_text()),
                                      base::rtrim(w.get("den")->as_text()), w.get("baza")->as_number(),
                                      w.get("tva")->as_number(), w.get("nrf")->as_number()));
        }
        return out;
    }
    double head(double idh, const char* f) {
        auto& dh = t("dh");
        (void)dh.go(idh == 7 ? 1 : 2);
        return dh.get(f)->as_number();
    }

    testsupport::TempDir tmp;
    vattest::company v{tmp.path()};
    calcule::proc& p = v.co.proc1;
};

TEST_F(D394, OneInvoiceInTwoRowsGivesOnePartnerRowAndTheWarning) {
    rows(7, {{1, "L", "F1", 100.4, 19.3}, {1, "L", "F1", 100.4, 19.3}});
    rows(8, {{2, "L", "X9", 50, 9.5}});
    step(7);
    EXPECT_EQ(wd(7), std::vector<std::string>{"L|123|Alfa|201|39|1"});
    EXPECT_EQ(head(7, "bazal"), 200);
    EXPECT_EQ(head(7, "tval"), 38);
    EXPECT_EQ(head(7, "nrl"), 2);
    EXPECT_EQ(head(7, "nrbeni"), 1);
    auto box = v.co.ui.messages();
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0], "problema cu nr.facturilor     1     2");
    // Again: the same rows; the other declaration untouched.
    step(7);
    EXPECT_EQ(wd(7), std::vector<std::string>{"L|123|Alfa|201|39|1"});
    EXPECT_TRUE(wd(8).empty());
    EXPECT_EQ(head(8, "bazal"), 999);
}

TEST_F(D394, RowsWithoutPartnerUndeclaredAndCereals) {
    rows(7, {
                {1, "A", "A1", 10, 1.9},
                {3, "A", "A2", 20, 3.8},                               // the same code through another partner row
                {99, "A", "A3", 30, 5.7},                              // no partner
                {2, "L", "L1", 40, 7.6, false, "", "CIF nevalidat\r"}, // not declared, with a problem
                {2, "V", "V1", 50, 0, true, "1001"},
                {2, "C", "C1", 60, 0},
            });
    step(7);
    EXPECT_EQ(wd(7), (std::vector<std::string>{"A|123|Alfa|30|6|2", "C|456|Beta|60|0|1", "V|456|Beta|50|0|1"}));
    EXPECT_EQ(head(7, "nrbeni"), 2);
    EXPECT_EQ(head(7, "nr_erori"), 1);
    EXPECT_EQ(head(7, "bazaa"), 60);
    EXPECT_EQ(head(7, "tvaa"), 12);
    EXPECT_EQ(head(7, "nra"), 3);
    EXPECT_EQ(head(7, "bazal"), 0);
    EXPECT_EQ(head(7, "nrl"), 0);
    EXPECT_EQ(head(7, "bazav"), 50);
    EXPECT_EQ(head(7, "bazavc"), 50);
    EXPECT_EQ(head(7, "bazac"), 60);
    EXPECT_EQ(head(7, "bazacc"), 0);
    EXPECT_EQ(v.co.ui.messages(), std::vector<std::string>{"problema cu nr.facturilor     4     5"});
}

TEST_F(D394, DeclarationWithoutDeclaredRowsEndsWithZeros) {
    rows(7, {{1, "L", "F1", 100, 19, false}});
    step(7);
    EXPECT_TRUE(wd(7).empty());
    EXPECT_EQ(head(7, "nrbeni"), 0);
    EXPECT_EQ(head(7, "bazal"), 0);
    EXPECT_EQ(head(7, "nrl"), 0);
    EXPECT_TRUE(v.co.ui.messages().empty());
}

}  // namespace
