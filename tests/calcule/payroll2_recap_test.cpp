// The monthly recapitulation: the sums and their conditions, the caps, the employer amounts,
// and the month's row of `recap`.
#include <gtest/gtest.h>

#include <filesystem>

#include "calcule/payroll/recap.h"
#include "calcule/payroll_support.h"

namespace fs = std::filesystem;
using calcule::payroll::recap_row;
using calcule::payroll::row;
using calcule::payroll::saly;

namespace {

// Only the given fields and `cod_g` are set, so a case shows just the values its sums depend on.
row person(std::initializer_list<std::pair<const char*, double>> fields, std::string cod_g = "") {
    row p;
    for (auto [k, v] : fields) p[k] = v;
    p.set_t("cod_g", std::move(cod_g));
    return p;
}

// Puts the optional filters last: `codg` picks one work place, `cod2` a group of them, with
// `groups` mapping work place to group. `caps` receives the messages about capped bases.
row run(const saly& s, int year, const std::vector<row>& pers, std::string& caps, std::string_view codg = {},
        std::string_view cod2 = {}, const std::map<std::string, std::string>& groups = {}) {
    return recap_row(s, year, pers, codg, cod2, groups, caps);
}

}  // namespace

// The limit is m_cas_nrs x m_salme x people. With 5 it is 5 x 40 x 2 = 400, below the base of 500,
// so the contribution is 400 x (35 - 10) % = 100. With 10 the limit is 800 and the full 500 gives
// 125. A multiplier of 0 means no cap: bazacaspl stays 0 and the contribution is still taken on
// 500. In all three cases b_cas_sc keeps the uncapped sum.
TEST(PayrollRecap, CasCap) {
    struct tcase {
        double nrs;
        double cas_sc, bazacaspl;
        std::string caps;
    } cases[] = {
        {5, 100, 400, "s-a plafonat CAS de la 500 la 400\r"},
        {0, 125, 0, ""},
        {10, 125, 500, ""},
    };
    for (const auto& c : cases) {
        saly s;
        s.m_dd_lcr = 20;
        s.m_salme = 40;
        s.m_cas_nrs = c.nrs;
        s.m_gr3 = 35;
        s.m_gr3p = 10;
        std::string caps;
        row r = run(s, 2015, {person({{"cod_pers", 1}, {"b_cas_sc", 300}}), person({{"cod_pers", 2}, {"b_cas_sc", 200}})}, caps);
        SCOPED_TRACE(c.nrs);
        EXPECT_EQ(r.n("nrp_cas"), 2);
        EXPECT_EQ(r.n("b_cas_sc"), 500);
        EXPECT_EQ(r.n("bazacaspl"), c.bazacaspl);
        EXPECT_EQ(r.n("cas_sc"), c.cas_sc);
        EXPECT_EQ(caps, c.caps);
    }
}

TEST(PayrollRecap, CasCapCountsDistinctPeopleOnThePayroll) {
    saly s;
    s.m_dd_lcr = 20;
    s.m_salme = 40;
    s.m_cas_nrs = 5;
    s.m_gr3 = 35;
    s.m_gr3p = 10;
    std::string caps;
    // Two records of one person count once; a record off the payroll and one outside CAS not at all.
    row r = run(s, 2015,
                {person({{"cod_pers", 1}, {"b_cas_sc", 300}}), person({{"cod_pers", 1}, {"b_cas_sc", 100}}),
                 person({{"cod_pers", 2}, {"b_cas_sc", 900}, {"in_stat", 1}}),
                 person({{"cod_pers", 3}, {"plt_cas", 1}, {"b_cas_sc", 900}})},
                caps);
    // One person gives a limit of 5 x 40 = 200, and 25 % of that is 50. Counting the two records
    // separately would raise the limit to 400 and cap nothing.
    EXPECT_EQ(r.n("nrp_cas"), 1);
    EXPECT_EQ(r.n("b_cas_sc"), 400);
    EXPECT_EQ(r.n("bazacaspl"), 200);
    EXPECT_EQ(r.n("cas_sc"), 50);
    EXPECT_EQ(caps, "s-a plafonat CAS de la 400 la 200\r");
}

TEST(PayrollRecap, CciCapAndGroups) {
    saly s;
    s.m_dd_lcr = 20;
    s.m_salminec = 30;
    s.m_cci = 0.85;
    std::map<std::string, std::string> groups{{"G1", "N"}, {"G2", "N"}};
    std::vector<row> pers{person({{"brut", 500}}, "G1"), person({{"brut", 250}, {"boala_soc", 50}}, "G2")};
    std::string caps;
    row r = run(s, 2018, pers, caps);
    // These records have no `cod_pers` and still count as two. The limit is 12 minimum wages each,
    // 12 x 30 x 2 = 720, against a base of 500 + 250 + 50 = 800, since `boala_soc` is added to the
    // gross. The contribution is 0.85 % of 720, 6.12, rounded to 6.
    EXPECT_EQ(r.n("nrp_cci"), 2);
    EXPECT_EQ(r.n("b_cci"), 720);
    EXPECT_EQ(r.n("s_cci"), 6);
    EXPECT_EQ(caps, "s-a plafonat baza CCI de la 800 la 720\r");

    // Cleared so that an empty text afterwards proves this run reported no cap. The same 800
    // passes uncapped when a group is asked for, and the blanks around the group code do not
    // matter.
    caps.clear();
    r = run(s, 2018, pers, caps, {}, " N ", groups);
    EXPECT_EQ(r.n("b_cci"), 800);
    EXPECT_EQ(caps, "");
    // A work place missing from the stock locations fails the group; another group adds nothing.
    r = run(s, 2018, {person({{"brut", 500}}, "G9")}, caps, {}, "N", groups);
    EXPECT_EQ(r.n("b_cci"), 0);
    r = run(s, 2018, pers, caps, {}, "M", groups);
    EXPECT_EQ(r.n("b_cci"), 0);
    // One work place.
    r = run(s, 2018, pers, caps, "G2");
    // Only the G2 record is summed: 250 gross plus 50 of `boala_soc`.
    EXPECT_EQ(r.n("b_cam"), 300);
}

TEST(PayrollRecap, MinimumsBefore2018AndWorkInsuranceFrom2018) {
    struct tcase {
        int year;
        double s_cci, s_cam, s_som5, s_fdgar;
    } cases[] = {{2017, 1, 0, 1, 1}, {2018, 0, 1, 0, 0}};
    // The base of 40 is small enough for every amount to fall below 1. In 2017 the 0.34, 0.2 and
    // 0.1 are raised to 1; in 2018 they come out as 0. The 2018 s_cam of 1 is 2.25 % of 40, 0.9,
    // rounded.
    for (const auto& c : cases) {
        saly s;
        s.m_dd_lcr = 20;
        s.m_salminec = 1000;
        s.m_cci = 0.85;
        s.m_somf = 0.5;
        s.m_fdgar = 0.25;
        std::string caps;
        row r = run(s, c.year, {person({{"brut", 40}, {"b_som55", 40}})}, caps);
        SCOPED_TRACE(c.year);
        EXPECT_EQ(r.n("b_cci"), 40);
        EXPECT_EQ(r.n("s_cci"), c.s_cci);
        EXPECT_EQ(r.n("s_som5"), c.s_som5);
        EXPECT_EQ(r.n("s_fdgar"), c.s_fdgar);
        EXPECT_EQ(r.n("s_cam"), c.s_cam);
    }
    saly s;
    s.m_dd_lcr = 20;
    std::string caps;
    row r = run(s, 2018, {person({{"brut", 3000}}), person({{"brut", 1000}})}, caps);
    // 2.25 % of 4000, with no rate set by the test.
    EXPECT_EQ(r.n("s_cam"), 90);
}

TEST(PayrollRecap, SumsFollowTheirConditions) {
    saly s;
    s.m_dd_lcr = 20;
    s.m_salminec = 2000;
    s.m_ribf = 0.15;
    std::string caps;
    // The first two records differ in `temporar`, which sends their gross to `brut` or `brut_2`;
    // the third has `in_stat` 1 and adds to neither. The first also carries plt_cass 2 and
    // handicapat 2, and its 700 and 900 stay out of cass_a_b and baza_imp, leaving the second
    // record's 300 and 350.
    std::vector<row> pers{
        person({{"temporar", 1}, {"brut", 1000}, {"baza_cas", 1000}, {"b_cas_sc", 1000}, {"zi_cm_sc", 2}, {"s_st1", 5},
                {"plt_cass", 2}, {"cass_a_b", 700}, {"handicapat", 2}, {"baza_imp", 900}, {"zi_cm_acc", 3}}),
        person({{"temporar", 2}, {"brut", 400}, {"baza_cas", 400}, {"b_cas_sc", 400}, {"zi_cm_cas", 3},
                {"cass_a_b", 300}, {"baza_imp", 350}}),
        person({{"temporar", 1}, {"brut", 999}, {"in_stat", 1}}),
    };
    row r = run(s, 2018, pers, caps);
    EXPECT_EQ(r.n("brut"), 1000);
    EXPECT_EQ(r.n("nr_pers"), 1);
    EXPECT_EQ(r.n("brut_2"), 400);
    EXPECT_EQ(r.n("nr_pers2"), 1);
    EXPECT_EQ(r.n("b_cammc"), 1005);
    EXPECT_EQ(r.n("b_cas_sc"), 1000);
    EXPECT_EQ(r.n("cass_a_b"), 300);
    EXPECT_EQ(r.n("baza_imp"), 350);
    EXPECT_EQ(r.n("nrzcmcas"), 3);
    EXPECT_EQ(r.n("nrz_faa"), 5);
    // 1000 of the CAS base plus 2000 x 5 / 20 of the sick days.
    EXPECT_EQ(r.n("b_ribf"), 1500);
    // 0.15 % of 1500 is 2.25, rounded to 2.
    EXPECT_EQ(r.n("s_ribf"), 2);
}

namespace {

struct month : payrolltest::installation {
    month() : installation(base::make_date(2018, 3, 1)) {
        open(41, "pers");
        // cre_vars2 refuses to run while the month's working days are 0, so the fixture sets them.
        s.m_dd_lcr = 21;
        s.m_salminec = 1900;
    }
    // An assertion failing here returns from add only; the calling test carries on.
    void add(double brut) {
        auto& p = *f.ws.table("pers");
        ASSERT_TRUE(p.append_blank());
        ASSERT_TRUE(p.replace("brut", tables::Value(brut)));
        ASSERT_TRUE(p.table_update());
    }
};

}  // namespace

TEST(PayrollRecapTables, ReplacesTheMonthsRow) {
    month m;
    m.add(2000);
    m.add(1000);
    ASSERT_TRUE(calcule::payroll::cre_vars2(m.s, m.f));
    m.add(500);
    ASSERT_TRUE(calcule::payroll::cre_vars2(m.s, m.f));
    auto* recap = m.f.ws.table("recap");
    ASSERT_NE(recap, nullptr);
    // Read without moving first, so this also relies on cre_vars2 leaving `recap` on the month's
    // row. The base is 2000 + 1000 + 500 = 3500, and 2.25 % of it, 78.75, rounds to 79.
    EXPECT_EQ(recap->get("b_cam")->as_number(), 3500);
    EXPECT_EQ(recap->get("s_cam")->as_number(), 79);
    EXPECT_EQ(recap->get("ll")->as_number(), 3);
    EXPECT_EQ(recap->get("aa")->as_number(), 2018);
    int live = 0;
    ASSERT_TRUE(recap->go_top());
    while (!recap->eof()) {
        // Deleted records may still be visited, so only live ones are counted; two runs must leave
        // one.
        if (!recap->deleted()) ++live;
        ASSERT_TRUE(recap->skip());
    }
    EXPECT_EQ(live, 1);
}

TEST(PayrollRecapTables, WorkingDaysNotSetLeavesTheRow) {
    month m;
    m.add(2000);
    ASSERT_TRUE(calcule::payroll::cre_vars2(m.s, m.f));
    // Unset only after a good run, so there is a row to preserve. The 1000 added next would make
    // the base 3000 if the refused run wrote anything; it must still read 2000.
    m.s.m_dd_lcr = 0;
    m.add(1000);
    EXPECT_FALSE(calcule::payroll::cre_vars2(m.s, m.f));
    ASSERT_FALSE(m.ui.messages().empty());
    EXPECT_EQ(m.ui.messages().back(), "Zile total/luna neconfigurate");
    auto* recap = m.f.ws.table("recap");
    ASSERT_TRUE(recap->go_top());
    EXPECT_EQ(recap->get("b_cam")->as_number(), 2000);
}
