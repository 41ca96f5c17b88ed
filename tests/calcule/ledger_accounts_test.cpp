// Account keys, synthetic placeholders, display forms, location analytics, instrument balances.
#include <gtest/gtest.h>

#include "calcule/ledger/accounts.h"
#include "calcule/ledger/balances.h"
#include "calcule/ledger/notes.h"
#include "calcule/ledger/rows.h"
#include "calcule/ledger_support.h"
#include "support/test_support.h"

using namespace ledger;

// The key is the trimmed synthetic cut or padded to four characters, followed by the trimmed
// analytic. That is why 371 and 1 give "371 1" with a blank while 4428 and 01 give "442801", and
// 44281 with 2 gives "44282". Analytics 0 and 00 count as none, but 000 is kept.
TEST(LedgerKeys, SirContAndItsNoteForm) {
    struct Case {
        const char *sint, *ana, *key;
    } cases[] = {
        {"371", "1", "371 1"},      {"4111", "0", "4111"},      {"4111", "00", "4111"},
        {"401", "000", "401 000"},  {"4428", "01", "442801"},   {"121", "00 00", "121 00 00"},
        {" 4428 ", " 7 ", "44287"}, {"44281", "2", "44282"},    {"371", "", "371 "},
        {"", "", "    "},
    };
    for (auto& c : cases) {
        EXPECT_EQ(sir_cont(c.sint, c.ana), c.key) << c.sint << "/" << c.ana;
        std::string k35 = key35(c.sint, c.ana);
        EXPECT_EQ(k35.size(), 35u);
        EXPECT_EQ(k35.substr(0, std::string(c.key).size()), c.key);
    }
    // A long analytic stands whole in the 35-character key.
    std::string ana(30, 'x');
    // Four characters of synthetic and thirty of analytic make 34, so one blank fills the key.
    EXPECT_EQ(key35("4111", ana), "4111" + ana + " ");
}

TEST(LedgerKeys, PlaceholderTestAndDisplayForm) {
    struct Case {
        const char* sint;
        bool placeholder;
    } cases[] = {{"9999", true}, {"9998", true}, {"9997", true}, {"9996  ", true},
                 {"999", false}, {"99990", false}, {"9995", false}, {"4111", false}};
    for (auto& c : cases) EXPECT_EQ(in_sint9(c.sint), c.placeholder) << c.sint;

    // The display form joins the trimmed parts with a dot and drops the dot when the analytic is
    // empty. Unlike the key, it keeps an analytic of 0.
    EXPECT_EQ(kontmare("4111", ""), "4111");
    EXPECT_EQ(kontmare("401", "0"), "401.0");
    EXPECT_EQ(kontmare(" 371 ", " 1 "), "371.1");
}

TEST(LedgerKeys, CodeSets) {
    // The dates sit on both sides of each change: a set applies from its first day, and the day
    // before still gets the earlier one.
    EXPECT_EQ(articles_for(base::make_date(2017, 1, 1)).name, "prod2017");
    EXPECT_EQ(articles_for(base::make_date(2016, 12, 31)).registry, 250);
    EXPECT_EQ(articles_for(base::make_date(2010, 7, 1)).name, "prod2010");
    EXPECT_EQ(articles_for(base::make_date(2010, 6, 30)).registry, 31);
    EXPECT_EQ(tx_inv::of(11), tx_inv::line_vat::ordinary);
    EXPECT_EQ(tx_inv::of(1), tx_inv::line_vat::reverse);
    EXPECT_EQ(tx_inv::of(3), tx_inv::line_vat::none);
    EXPECT_TRUE(s_tva::is_payer(3));
    EXPECT_FALSE(s_tva::is_payer(0));
    EXPECT_TRUE(bc::never_posted(98));
    EXPECT_FALSE(bc::never_posted(95));
    EXPECT_EQ(partner_sign::settled(100, 30), 70);
    EXPECT_EQ(partner_sign::invoice_side(1, 50), -50);
    EXPECT_EQ(tip_gest_of(7), 1);
    EXPECT_EQ(tip_gest_of(4), 3);
}

class LedgerCompany : public ::testing::Test {
protected:
    testsupport::TempDir tmp;
    // The company is built on the directory's path and p refers into the company, so the three
    // members must stay in this order.
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
};

// An ordinary account comes back trimmed, while a placeholder gives the stored field with its
// padding. Type 77 gives an empty string and 9998 under type 2 gives four blanks; both are
// successful results, not errors.
TEST_F(LedgerCompany, Sint99ResolvesThroughTheArticleTypes) {
    struct Case {
        const char* sint;
        int tip_mf;
        const char* result;
    } cases[] = {
        {"9996", 2, "628 "},  // as stored
        {"9999", 1, "371 "},  {"9998", 1, "378 "}, {"9997", 1, "707 "}, {"4111", 1, "4111"},
        {" 401 ", 3, "401"}, {"9999", 77, ""},     {"9998", 2, "    "},
    };
    for (auto& c : cases) {
        auto r = sint_99(p, c.sint, c.tip_mf);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, c.result) << c.sint << " " << c.tip_mf;
    }
}

TEST_F(LedgerCompany, LocationAnalytics) {
    auto& o = co.t("o");
    ASSERT_TRUE(o.append_blank());
    // This row of o supplies the answer for 999994, which comes back trimmed as 55.
    ASSERT_TRUE(o.replace("ana", tables::Value("  55 ")));
    struct Case {
        const char *ana, *codg, *locons;
        int profi;
        const char* result;
    } cases[] = {
        {"999999", "D1", "M1", 7, "1"},  {"999998", "D1", "M1", 7, "2"},   {"999997", "D1", "M1", 7, "11"},
        {"999996", "D1", "M1", 7, "22"}, {"999995", "D1", "M1", 7, "77"},  {"999994", "D1", "M1", 7, "55"},
        {"123", "D1", "M1", 7, "123"},   {"999995", "D1", "M1", 3, ""},    {"999999", "X9", "M1", 0, ""},
        {"999998", "D1", "", 0, ""},
    };
    // 999999 and 999997 follow the first location (1 and 11 for D1), 999998 and 999996 the second
    // (2 and 22 for M1). 999995 depends on the number passed last, and an ordinary analytic such
    // as 123 passes through unchanged.
    for (auto& c : cases) {
        auto r = ana_99(p, c.ana, c.codg, c.locons, c.profi);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, c.result) << c.ana << " " << c.codg;
    }
    // This variant takes one location and resolves 999999 and 999997; 999998 and 999994 come back
    // as they were given.
    EXPECT_EQ(ana_999("D1", "999999"), "1");
    EXPECT_EQ(ana_999("M1", "999997"), "22");
    EXPECT_EQ(ana_999("X9", "999999"), "");
    EXPECT_EQ(ana_999("D1", "999998"), "999998");
    EXPECT_EQ(ana_999("D1", "999994"), "999994");
    EXPECT_EQ(ana_999("D1", "12"), "12");
}

TEST_F(LedgerCompany, IsGestPatterns) {
    struct Case {
        const char *code, *pattern;
        bool match;
    } cases[] = {
        {"M1", "*A", true},  {"M1", "*D", false}, {"D1", "*D", true},  {"D1", "*A", false},
        {"M1", "**", true},  {"D1", "**", true},  {"M1", "M1", true},  {"M1", "D1", false},
        {"D1", "", false},   {"X9", "M1", true},  {"X9", "*D", true},  {"", "*A", true},
        {"", "D1", true},    {"M1  ", "M1", true},
    };
    // X9 and the empty code match the patterns tried with them, whereas an empty pattern rejects
    // D1. Trailing blanks in the code do not matter.
    for (auto& c : cases) {
        auto r = is_gest(p, c.code, c.pattern);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, c.match) << "'" << c.code << "' vs '" << c.pattern << "'";
    }
    // Only the success of the call is checked here, since the answer itself is false. The cursor
    // of h moves even when the pattern does not match, which matters to a caller that relies on
    // its position.
    ASSERT_TRUE(is_gest(p, "M1", "*D"));
    EXPECT_EQ(co.t("h").get("cod_g")->as_text(), "M1    ");  // left on the location
}

TEST_F(LedgerCompany, SoldiBc) {
    struct Case {
        int bc, kind;
        double value;
    } cases[] = {{0, 1, 650}, {1, 1, 9000}, {7, 1, 0}, {0, 3, 0}, {1, 2, 9000}, {0, 2, 650}, {7, 2, 0}, {5, 2, 0}};
    for (auto& c : cases) {
        auto r = soldi_bc(p, c.bc, c.kind);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, c.value) << c.bc << "/" << c.kind;
    }
    // Kind 2 opens the instruments when the form has not got them.
    ASSERT_TRUE(co.form.ws.close("banci"));
    auto r = soldi_bc(p, 1, 2);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, 9000);
    // The table stays open in the form's workspace after the read instead of being closed again.
    EXPECT_TRUE(co.form.ws.used("banci"));
    EXPECT_EQ(co.t("banci").buffering(), 3);
}
