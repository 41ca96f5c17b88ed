// Pay rules and the monthly computation on rows in memory.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "base/round.h"
#include "calcule/payroll/saly.h"
#include "calcule/payroll_support.h"
#include "core/app.h"
#include "platform/ui.h"

using calcule::payroll::bracket;
using calcule::payroll::row;
using calcule::payroll::saly;

namespace {

// Checks the pay rules one at a time on rows held in memory, then the monthly computation that
// joins them. A fixture sets the working date, which picks the rates and rules in force, and the
// test fills in the constants a rule reads. Rules return a number or write their results into the
// row, so several tests run one row twice to show that old results are replaced. Rules that look
// back over earlier months get them from earlier_months, which keeps them in maps.
base::Date D(int y, int m, int d) { return base::make_date(y, m, d); }

// Members are built in the order written and destroyed in reverse: app and ui must exist before
// the scoped objects take them, and outlive those objects. Marking the holidays as loaded leaves
// the list to the test.
struct fixture {
    core::application app;
    core::scoped_goapp use{app};
    platform::ScriptedUi ui;
    platform::ScopedUi use_ui{ui};
    saly s;
    explicit fixture(base::Date date) {
        app.data = date;
        app.s_sal17 = 1;
        s.holidays_loaded = true;
    }
};

// The worked employees A, B, C, their 2018 month, the computation without certificates.
using payrolltest::employee;
using payrolltest::compute;
using payrolltest::march_2018;

}  // namespace

// Above 1950 the 2018 deduction of 510 drops by 15 for every 50 begun: 1950.01 gives 495, 3600 is
// 33 steps down and gives 15, and 3600.01 gives 0. Two children add 320 and four add 800; six
// count as four, and -1 counts as none.
TEST(PayrollDeduction, ByPeriod) {
    struct C {
        base::Date date;
        double amount, children, want;
    } cases[] = {
        {D(2018, 3, 1), 1950, 0, 510},   {D(2018, 3, 1), 1950.01, 0, 495}, {D(2018, 3, 1), 2000, 0, 495},
        {D(2018, 3, 1), 2000.01, 0, 480}, {D(2018, 3, 1), 3600, 0, 15},    {D(2018, 3, 1), 3600.01, 0, 0},
        {D(2018, 3, 1), 1000, 4, 1310},   {D(2018, 3, 1), 1000, 6, 1310},   {D(2018, 3, 1), 1000, 2, 830},
        {D(2017, 2, 1), 2000, 1, 270},    {D(2017, 2, 1), 3000.01, 0, 0},   {D(2010, 5, 1), 1500, 0, 190},
        {D(2010, 5, 1), 3000, 0, 0},      {D(2005, 6, 1), 500, 0, 0},       {D(2018, 3, 1), 1000, -1, 510},
    };
    for (const auto& c : cases) {
        fixture f(c.date);
        EXPECT_DOUBLE_EQ(f.s.dedup(c.amount, c.children), c.want) << c.amount << " " << c.children;
    }
}

// Regime 1 taxes the base in whole lei: 10 % of 1234 is 123 in 2018, 16 % is 197 in 2017, and a
// negative base gives 0. Regime 3 leaves the base aside and takes 10 % of tot_drept, so 150; 2 and
// 4 give 0.
TEST(PayrollTax, ByRegimeAndYear) {
    row p;
    p["tot_drept"] = 1500;
    struct C {
        int year;
        double base_, regime, want;
    } cases[] = {{2018, 1234, 1, 123}, {2017, 1234, 1, 197}, {2018, -5, 1, 0}, {2018, 1234, 2, 0},
                 {2018, 1234, 3, 150}, {2018, 1234, 4, 0}};
    for (const auto& c : cases) {
        fixture f(D(c.year, 2, 1));
        EXPECT_DOUBLE_EQ(f.s.f_impo(c.base_, 1, c.regime, p), c.want) << c.year << " " << c.regime;
    }
}

TEST(PayrollHealth, CodesAndPeriods) {
    fixture f(D(2017, 1, 1));
    f.s.m_cas_nrs = 5;
    f.s.m_salme = 300;
    f.s.m_salminec = 1900;
    f.s.m_dd_lcr = 20;
    f.s.m_cassp = 5.5;
    f.s.m_cassf = 5.2;
    row p;
    p["brut"] = 2000;
    p["accid"] = 2;
    // In January 2017 this base stops at m_cas_nrs * m_salme = 5 * 300 = 1500; from February the
    // same row gives the full 2000.
    EXPECT_DOUBLE_EQ(f.s.f_cass(3, p), 1500);
    EXPECT_DOUBLE_EQ(f.s.f_cass(9, p), 380);
    EXPECT_DOUBLE_EQ(f.s.f_cass(1, p), 2000);
    EXPECT_DOUBLE_EQ(f.s.f_cass(2, p), 104);
    EXPECT_DOUBLE_EQ(f.s.f_cass(11, p), 1900);
    EXPECT_DOUBLE_EQ(f.s.f_cass(12, p), 105);
    EXPECT_DOUBLE_EQ(f.s.f_cass(4, p), 0);
    f.app.data = D(2017, 2, 1);
    EXPECT_DOUBLE_EQ(f.s.f_cass(3, p), 2000);
    // From August 2017 the employer base is raised to the floor.
    f.app.data = D(2017, 9, 1);
    p["brut"] = 1000;
    EXPECT_DOUBLE_EQ(f.s.f_cass(1, p), 1900);
    p["og4_2017"] = 1;
    EXPECT_DOUBLE_EQ(f.s.f_cass(1, p), 1000);
    f.app.data = D(2005, 12, 1);
    EXPECT_DOUBLE_EQ(f.s.f_cass(3, p), 0);
}

TEST(PayrollUnemployment, EmployeeAndEmployer) {
    fixture f(D(2017, 5, 1));
    f.s.m_somp = 0.5;
    row p;
    p["brut"] = 30;
    p["plt_som5"] = 2;
    f.s.f_somaj(p);
    // 0.5 % of 30 is 0.15, which still costs the employee 1 and is not rounded away to 0.
    EXPECT_DOUBLE_EQ(p.n("somaj"), 1);
    EXPECT_DOUBLE_EQ(p.n("b_som1"), 30);
    EXPECT_DOUBLE_EQ(p.n("b_som55"), 0);
    EXPECT_DOUBLE_EQ(p.n("b_som5"), 30);
    f.app.data = D(2018, 5, 1);
    f.s.f_somaj(p);
    EXPECT_DOUBLE_EQ(p.n("somaj"), 0);
    EXPECT_DOUBLE_EQ(p.n("b_som5"), 0);
}

TEST(PayrollSeniority, ElapsedTimeAndBrackets) {
    // The text holds days, months and years in two places each. From 15 March 2010, seven years
    // and ten months lead to 15 January 2018, and 17 days more to 1 February. The years begin at
    // position 6.
    EXPECT_EQ(saly::virsta1(D(2010, 3, 15), D(2018, 2, 1)), "17/10/ 7");
    EXPECT_EQ(saly::virsta1(D(2011, 2, 1), D(2018, 2, 1)), " 0/ 0/ 7");
    EXPECT_EQ(saly::virsta1(D(2019, 2, 1), D(2018, 2, 1)).substr(6), " 0");
    EXPECT_TRUE(saly::itod(30, 2, 2018).empty());
    EXPECT_EQ(saly::itod(28, 2, 2018), D(2018, 2, 28));

    fixture f(D(2018, 2, 1));
    f.s.m_date_beg = D(2018, 2, 1);
    f.s.m_vech = {{0, 3, 0}, {3, 5, 5}, {5, 10, 10}, {10, 15, 15}, {15, 20, 20}, {20, 99, 25}};
    struct C {
        int years;
        double want;
    } cases[] = {{3, 5}, {99, 25}, {100, 0}, {0, 0}, {12, 15}};
    // At 3 years the first two brackets touch and the later one applies; 99 still belongs to the
    // last bracket, while 100 is past them all and gives 0.
    for (const auto& c : cases) {
        row p;
        p.set_d("data_vech", D(2018 - c.years, 2, 1));
        EXPECT_DOUBLE_EQ(f.s.f_vech(p), c.want) << c.years;
    }
    row p;
    EXPECT_DOUBLE_EQ(f.s.f_vech(p), 0);  // no start date
    f.s.m_fid = {{0, 3, 0}, {5, 10, 10}};
    p.set_d("data_vech", D(2014, 2, 1));
    EXPECT_DOUBLE_EQ(f.s.f_fid(p), 10);  // four years fall in the gap: the last bracket
    f.s.m_fid.clear();
    EXPECT_DOUBLE_EQ(f.s.f_fid(p), 0);
    // Seniority counted from joining the company.
    f.app.s_sal4 = 2;
    p.set_d("data_unit", D(2000, 1, 1));
    // Eighteen years from data_unit fall in the 15 to 20 bracket; the four years from data_vech
    // would have given 5.
    EXPECT_DOUBLE_EQ(f.s.f_vech(p), 20);
}

TEST(PayrollAllowances, AmountsAndAbsence) {
    fixture f(D(2018, 2, 1));
    row p;
    p["p_fid"] = 10;
    p["p_vechime"] = 5;
    p["p_conditii"] = 15;
    p["zi_nemot"] = 1;
    p["vechime"] = 77;
    // On a base of 1000 the percentages come to 100, 50 and 150. With zi_nemot set the seniority
    // amount is 0, which also replaces the 77 put there before; the other two stay whole.
    f.s.f_sporuri(p, 1000);
    EXPECT_DOUBLE_EQ(p.n("fidel"), 100);
    EXPECT_DOUBLE_EQ(p.n("vechime"), 0);
    EXPECT_DOUBLE_EQ(p.n("conditii"), 150);
    f.app.s_sal6 = 1;
    p["vechime"] = 77;
    f.s.f_sporuri(p, 1000);
    EXPECT_DOUBLE_EQ(p.n("vechime"), 77);
}

namespace {

// Earlier months held in memory.
struct earlier_months : calcule::payroll::months {
    std::map<int, std::map<int, double>> consts;  // month index (year*12+month) -> code -> value
    std::map<int, row> people;
    int opened = 0;
    // One number per month whatever the day, with December and January next to each other: May
    // 2018 is 2018 * 12 + 5 = 24221.
    static int key(base::Date d) {
        auto y = base::ymd(d);
        return y.year * 12 + y.month;
    }
    double constant(base::Date m, int code) override {
        ++opened;
        return consts[key(m)][code];
    }
    // The personal code is not looked at, since a month holds one person here. With on_payroll, a
    // row whose in_stat is not 0 counts as absent.
    std::optional<row> person(base::Date m, double, bool on_payroll) override {
        ++opened;
        auto it = people.find(key(m));
        if (it == people.end() || (on_payroll && it->second.n("in_stat") != 0)) return std::nullopt;
        return it->second;
    }
};

}  // namespace

TEST(PayrollHoliday, CurrentAndAverage) {
    fixture f(D(2018, 5, 1));
    f.s.m_dd_lcr = 20;
    f.s.m_salminec = 1900;
    f.s.m_ore_ac = 168;
    earlier_months em;
    row p;
    p["cod_pers"] = 7;
    EXPECT_DOUBLE_EQ(f.s.f_co(p, &em), 0);
    // Without holiday days the answer is 0 before any earlier month is read.
    EXPECT_EQ(em.opened, 0);

    p["zi_co"] = 5;
    p["mod_clc_co"] = 2;
    // Mode 2 pays m_salminec by the day: 1900 / 20 * 5 = 475.
    EXPECT_DOUBLE_EQ(f.s.f_co(p, &em), 475);

    p["mod_clc_co"] = 1;
    p["negociat"] = 200;
    double bases[] = {240, 220, 200}, days[] = {22, 20, 21};
    for (int k = 1; k <= 3; ++k) {
        base::Date m = base::add_months(D(2018, 5, 1), -k);
        row o;
        o["negociat"] = bases[k - 1];
        em.people[earlier_months::key(m)] = o;
        em.consts[earlier_months::key(m)][50] = days[k - 1];
    }
    // The average divides the summed bases by the summed days: 660 / 63 * 5 = 52.38, so 52. The
    // current pay, 200 / 20 * 5 = 50, is lower and gives way.
    EXPECT_DOUBLE_EQ(f.s.f_co(p, &em), 52);
    EXPECT_DOUBLE_EQ(f.s.s_co0, 200);
    EXPECT_DOUBLE_EQ(f.s.z_co3, 21);
    // Hired last month: the other months add their days with a base of 0.
    em.people.erase(earlier_months::key(D(2018, 3, 1)));
    em.people.erase(earlier_months::key(D(2018, 2, 1)));
    // Now the average is only 240 / 63 * 5 = 19.05, so the current pay of 50 is taken.
    EXPECT_DOUBLE_EQ(f.s.f_co(p, &em), 50);
    // Daily rate from the piece-work hours.
    f.app.s_sal3 = 2;
    p["negociat"] = 210;
    p["zi_co"] = 1;
    em.people.clear();
    // 210 / 168 hours * 8 = 10; by days it would be 210 / 20 = 10.5.
    EXPECT_DOUBLE_EQ(f.s.f_co(p, &em), 10);
    // No personal code: the warning and the current pay.
    f.app.s_sal3 = 0;
    p["cod_pers"] = 0;
    p["zi_co"] = 5;
    p["negociat"] = 200;
    EXPECT_DOUBLE_EQ(f.s.f_co(p, &em), 50);
    EXPECT_EQ(f.ui.messages().back(), "n-are cod personal nu pot calcula CO");
    // The settings add percentages and the month's extra pay to the base.
    f.app.s_sal13 = 1;
    f.app.s_sal2 = 1;
    row q;
    q["negociat"] = 1000;
    q["p_vechime"] = 10;
    q["noapte"] = 50;
    EXPECT_DOUBLE_EQ(f.s.f_co2(q), 1150);
}

TEST(PayrollHoliday, BaseFromScript10) {
    fixture f(D(2018, 5, 1));
    f.s.m_dd_lcr = 20;
    f.app.s_sal14 = 1;
    // The branches differ so that the results show which one ran: the current 2000 is halved into
    // s_co0, while the earlier 4000 enters s_co2 whole. The current pay would come to 1000 / 20 *
    // 5 = 250, so the average decides.
    ASSERT_TRUE(f.s.set_script(10, "if xdcrt == '' then return negociat / 2 end\nreturn negociat"));
    earlier_months em;
    for (int k = 1; k <= 3; ++k) {
        base::Date m = base::add_months(D(2018, 5, 1), -k);
        row o;
        o["negociat"] = 4000;
        em.people[earlier_months::key(m)] = o;
        em.consts[earlier_months::key(m)][50] = 20;
    }
    row p;
    p["cod_pers"] = 7;
    p["zi_co"] = 5;
    p["negociat"] = 2000;
    EXPECT_DOUBLE_EQ(f.s.f_co(p, &em), 1000);  // the earlier months' base: 12000 / 60 * 5
    EXPECT_DOUBLE_EQ(f.s.s_co0, 1000);
    EXPECT_DOUBLE_EQ(f.s.s_co2, 4000);
    // A package without script 10: a base of 0.
    ASSERT_TRUE(f.s.set_script(10, ""));
    EXPECT_DOUBLE_EQ(f.s.f_co(p, &em), 0);
}

TEST(PayrollCalendar, WorkingDaysAndDateAfter) {
    fixture f(D(2018, 12, 1));
    f.s.holidays = {D(2018, 12, 25).jdn, D(2018, 12, 26).jdn, D(2018, 12, 1).jdn};
    // December 2018 has 21 weekdays; the 25th and 26th are taken off, while the holiday on 1
    // December, a Saturday, is not taken off a second time.
    EXPECT_DOUBLE_EQ(f.s.zile_lcr(D(2018, 12, 1), D(2018, 12, 31)), 19);
    EXPECT_DOUBLE_EQ(f.s.zile_lcr(D(2018, 12, 3), D(2018, 12, 7)), 5);
    EXPECT_DOUBLE_EQ(f.s.zile_lcr(D(2018, 12, 7), D(2018, 12, 3)), 0);
    EXPECT_DOUBLE_EQ(f.s.zile_lcr({}, D(2018, 12, 3)), 0);
    EXPECT_EQ(f.s.zilerisc(D(2018, 12, 21), 1), D(2018, 12, 24));  // Friday: the Monday
    EXPECT_EQ(f.s.zilerisc(D(2018, 12, 24), 1), D(2018, 12, 27));  // over the holidays
    EXPECT_EQ(f.s.zilerisc(D(2018, 12, 24), 0), D(2018, 12, 24));
    EXPECT_TRUE(f.s.zilerisc({}, 3).empty());
}

TEST(PayrollTimesheet, HoursAndDefaults) {
    fixture f(D(2018, 3, 1));
    f.app.s_sal20 = 1;
    f.app.s_casa_cass = "_B";
    std::string cells;
    // Each day takes two characters: 21 days of 8 hours, a mark without hours, then blanks.
    for (int d = 1; d <= 31; ++d) cells += d <= 21 ? " 8" : (d == 22 ? "x " : "  ");
    EXPECT_DOUBLE_EQ(saly::timesheet_hours(cells), 168);
    EXPECT_DOUBLE_EQ(saly::timesheet_hours(" 4 4"), 8);
    row p;
    p["norma"] = 6;
    f.s.pers_implicit(p);
    // A value already entered survives the defaults: norma stays 6 while the empty opt becomes 8.
    EXPECT_DOUBLE_EQ(p.n("norma"), 6);
    EXPECT_DOUBLE_EQ(p.n("opt"), 8);
    EXPECT_DOUBLE_EQ(p.n("tip_spor"), 2);
    EXPECT_EQ(p.t("casa_cass"), "_B");
    f.s.din_pontaje(p, cells);
    EXPECT_DOUBLE_EQ(p.n("zi_regie"), 21);
    EXPECT_DOUBLE_EQ(p.n("ore_regie"), 168);
    f.app.w_ro = true;
    row q;
    f.s.pers_implicit(q);
    EXPECT_DOUBLE_EQ(q.n("opt"), 0);
}

namespace {

// A certificate with an entered average: 6000 over 120 days is 50 a day, and nucalc_cm at 1 keeps
// boala from working it out of the earlier months. The risk date equals the first day unless a
// test changes it.
row certificate(base::Date from, base::Date to, double zi_sc, double zi_cas) {
    row c;
    c["marca"] = 1;
    c["id_cmedh"] = 1;
    c.set_t("serie_cm", "CCMAE");
    c.set_t("nr_cm", "100");
    c.set_t("cod_indemn", "01");
    c.set_d("data_risc", from);
    c.set_d("data_acord", from);
    c.set_d("cm_dela", from);
    c.set_d("cm_pinala", to);
    c["zi_sc"] = zi_sc;
    c["zi_cas"] = zi_cas;
    c["nucalc_cm"] = 1;
    c["cm_d17"] = 6000;
    c["cm_d18"] = 120;
    return c;
}

const std::string prefix = "Certificatul medical: CCMAE 100 ,";

}  // namespace

TEST(PayrollSickLeave, Findings) {
    fixture f(D(2018, 9, 1));
    f.s.catalog = {{"01", {75, true, true, false, false}}, {"06", {100, false, true, true, false}}};
    row p;
    struct C {
        const char* name;
        int to_day;
        double zi_sc, zi_cas, d10;
        const char* code;
        std::string want;
    } cases[] = {
        {"five days", 7, 3, 2, 0, "01", ""},
        {"employer over 5", 7, 6, 0, 0, "01",
         prefix + " zile de CM acordate  6<> 5\r\n" + prefix + " SC nu poate suporta > 5 zile\r\n"},
        {"ordinary over 10", 18, 5, 7, 1, "01", prefix + " acest CM nu poate depasi 10 zile\r\n"},
        {"ordinary, other certificate code", 18, 5, 7, 2, "01", ""},
        {"emergency over 5", 10, 2, 4, 3, "06",
         prefix + "cod urgenta  necompletat\r\n" + prefix + " acest CM nu poate depasi 5 zile\r\n"},
        {"code not in the catalog", 7, 3, 2, 0, "77", prefix + " cod indemnizatie 77 inexistent in nomenclator\r\n"},
    };
    // zi_sc + zi_cas must equal the working days of the validity. 3 to 18 September holds 12, so 5
    // + 7 agrees and only the limit of 10 is reported; 3 to 7 September holds 5, so 6 + 0 is
    // reported.
    for (const auto& c : cases) {
        row cert = certificate(D(2018, 9, 3), D(2018, 9, c.to_day), c.zi_sc, c.zi_cas);
        cert["cm_d10"] = c.d10;
        cert.set_t("cod_indemn", c.code);
        std::vector<row> all{cert};
        f.s.boala(cert, p, all, nullptr);
        EXPECT_EQ(cert.t("messerr"), c.want) << c.name;
        if (!c.want.empty()) {
            EXPECT_DOUBLE_EQ(cert.n("suma_sc") + cert.n("suma_cas"), 0) << c.name;
        }
    }
    row cert = certificate(D(2018, 9, 3), D(2018, 9, 7), 3, 2);
    EXPECT_DOUBLE_EQ((f.s.boala(cert, p, {}, nullptr), cert.n("zi_tot")), 5);
    // The same series and number on another certificate.
    row other = cert;
    other["id_cmedh"] = 2;
    // The list holds the certificate itself too; a different id_cmedh is what makes the second one
    // a duplicate.
    f.s.boala(cert, p, {cert, other}, nullptr);
    EXPECT_EQ(cert.t("messerr"), prefix + "exista deja\r\n");
    // Dates outside the month and an empty risk date.
    row bad = certificate(D(2018, 8, 30), D(2018, 9, 3), 1, 0);
    bad.set_d("data_risc", {});
    f.s.boala(bad, p, {}, nullptr);
    EXPECT_NE(bad.t("messerr").find(" datele de valabilitate 30/08/2018 eronate"), std::string::npos);
    EXPECT_NE(bad.t("messerr").find(" data producerii riscului "), std::string::npos);
}

TEST(PayrollSickLeave, AveragesAndAmounts) {
    fixture f(D(2018, 9, 1));
    f.s.catalog = {{"01", {75, true, true, false, false}}};
    row p;
    p["cod_pers"] = 5;
    // Entered average: 6000 / 120 = 50; the user's percentage stays.
    row c = certificate(D(2018, 9, 3), D(2018, 9, 5), 3, 0);
    c["procent"] = 80;
    f.s.boala(c, p, {}, nullptr);
    EXPECT_DOUBLE_EQ(c.n("cm_d19"), 50);
    // 50 * 3 days * 80 % = 120; the catalogue's 75 % would give 112.50.
    EXPECT_DOUBLE_EQ(c.n("suma_sc"), 120);
    // 100.50 a day, three days at 75 %.
    c["cm_d17"] = 100.5;
    c["cm_d18"] = 1;
    c["procent"] = 0;
    f.s.boala(c, p, {}, nullptr);
    EXPECT_DOUBLE_EQ(c.n("procent"), 75);
    // 100.50 * 3 * 0.75 = 226.125, rounded up to 226.13. The 0 in procent lets the catalogue's 75
    // come in.
    EXPECT_DOUBLE_EQ(c.n("suma_sc"), 226.13);

    // Automatic: hired two months before the risk date, 40 contribution days, one month above the cap.
    earlier_months em;
    for (int k = 1; k <= 2; ++k) {
        base::Date m = base::add_months(D(2018, 9, 3), -k);
        em.consts[earlier_months::key(m)][22] = 1900;
        em.consts[earlier_months::key(m)][50] = 20;
        row o;
        o["zi_regie"] = 20;
        o["baza_cas"] = k == 1 ? 30000 : 2000;
        em.people[earlier_months::key(m)] = o;
    }
    row a = certificate(D(2018, 9, 3), D(2018, 9, 5), 3, 0);
    a["nucalc_cm"] = 0;
    std::vector<calcule::payroll::income_month> incomes;
    f.s.boala(a, p, {}, &em, &incomes);
    EXPECT_EQ(a.t("messerr"), "");
    // A month counts up to 12 times its constant 22: 30000 becomes 12 * 1900 = 22800, 2000 stays,
    // and 24800 / 40 days = 620. The newest month comes first in incomes.
    EXPECT_DOUBLE_EQ(a.n("cm_d17"), 12 * 1900 + 2000);
    EXPECT_DOUBLE_EQ(a.n("cm_d18"), 40);
    EXPECT_DOUBLE_EQ(a.n("cm_d19"), 620);
    ASSERT_EQ(incomes.size(), 2u);
    EXPECT_DOUBLE_EQ(incomes[0].suma_lcr, 22800);
    // Nobody in the earlier months: the period is not fulfilled.
    earlier_months none;
    for (int k = 1; k <= 12; ++k) none.consts[earlier_months::key(base::add_months(D(2018, 9, 3), -k))][50] = 21;
    // The months have their working days but no person, so no contribution days add up. The row
    // still carries the amounts of the run before, which have to go.
    f.s.boala(a, p, {}, &none);
    EXPECT_EQ(a.t("messerr"), prefix + " stagiul minim de cotizare nu este indeplinit\r\n");
    EXPECT_DOUBLE_EQ(a.n("suma_sc"), 0);
}

TEST(PayrollMonth, WorkedEmployees2018) {
    fixture f(D(2018, 3, 1));
    march_2018(f.s);
    row a = employee(3000, 21, 10);
    compute(f.s, a);
    EXPECT_DOUBLE_EQ(f.s.w.xorr, 17.8571);
    struct W {
        const char* field;
        double want;
    };
    // 3000 - 750 - 300 leaves 1950 net; less the deduction of 195 the base is 1755, and 10 % of it
    // is 175.5, so 176. The employee receives 1950 - 176 = 1774.
    for (auto [fl, v] : {W{"regie", 3000}, {"casat", 750}, {"cass_ol_s", 300}, {"cas_soc", 0}, {"ded_baza", 195},
                         {"venit_net", 1950}, {"baza_imp", 1755}, {"imp_ret", 176}, {"impozit", 176}, {"rest_plt", 1774}})
        EXPECT_DOUBLE_EQ(a.n(fl), v) << "A " << fl;
    EXPECT_EQ(a.t("messerr"), "");

    row b = employee(2000, 21, 10, 1);
    compute(f.s, b);
    for (auto [fl, v] : {W{"casat", 500}, {"cass_ol_s", 200}, {"ded_baza", 655}, {"baza_imp", 645}, {"imp_ret", 65},
                         {"rest_plt", 1235}})
        EXPECT_DOUBLE_EQ(b.n(fl), v) << "B " << fl;

    row c = employee(1900, 10, 10);
    c["zi_nel1"] = 11;
    compute(f.s, c);
    // Ten of 21 days earn 1900 / 21 * 10 = 905, but both contributions are taken from the raised
    // base of 1900: 905 - 475 - 190 = 240. The deduction exceeds that, so the tax base is 0.
    for (auto [fl, v] : {W{"regie", 905}, {"baza_casat", 1900}, {"casat", 475}, {"b_cas_sc", 1900}, {"cass_ol_b", 1900},
                         {"cass_ol_s", 190}, {"venit_net", 240}, {"baza_imp", 0}, {"rest_plt", 240}})
        EXPECT_DOUBLE_EQ(c.n(fl), v) << "C " << fl;
    EXPECT_EQ(c.t("messerr"), " , s-a majorat CAS salariat la sal.min , s-a majorat CASS salariat la sal.min");
}

TEST(PayrollMonth, WorkedEmployee2017) {
    fixture f(D(2017, 2, 1));
    auto& s = f.s;
    payrolltest::constants_2017(s);
    row d = payrolltest::employee_d();
    compute(s, d);
    struct W {
        const char* field;
        double want;
    };
    // 2000 - 210 - 10 - 110 = 1670 net; less the deduction of 270, 16 % of 1400 is 224, and 1446
    // remains.
    for (auto [fl, v] : {W{"casat", 210}, {"cas_soc", 316}, {"somaj", 10}, {"cass_ol_s", 110}, {"cass_a_s", 104},
                         {"ded_baza", 270}, {"venit_net", 1670}, {"baza_imp", 1400}, {"imp_ret", 224}, {"rest_plt", 1446}})
        EXPECT_DOUBLE_EQ(d.n(fl), v) << "D " << fl;
    EXPECT_EQ(d.t("messerr"), "");
}

TEST(PayrollMonth, EarlyReturnsLeaveNoStaleResults) {
    fixture f(D(2018, 3, 1));
    march_2018(f.s);
    row a = employee(3000, 21, 10);
    compute(f.s, a);
    ASSERT_DOUBLE_EQ(a.n("imp_ret"), 176);
    // Wrong constants: the box, and every result of the earlier run is gone.
    f.s.m_dd_lcr = 0;
    std::vector<row> none;
    EXPECT_FALSE(f.s.compute(a, none, nullptr));
    EXPECT_NE(f.ui.messages().back().find("zilele lucratoare ale lunii sunt eronate"), std::string::npos);
    EXPECT_NE(f.ui.messages().back().find("zile regie lunare=0"), std::string::npos);
    for (const char* fl : {"imp_ret", "venit_net", "baza_cas", "b_cas_sc", "cass_ol_b", "rest_plt", "casat"})
        EXPECT_DOUBLE_EQ(a.n(fl), 0) << fl;
    // Leaving before the month: no pay rights.
    march_2018(f.s);
    // Computed again with the constants restored, so the check for leaving also has old results to
    // clear. A person gone before the month gets in_stat 1, the mark that earlier_months::person
    // tests for on_payroll.
    compute(f.s, a);
    a.set_d("data_plec", D(2018, 1, 31));
    EXPECT_FALSE(f.s.compute(a, none, nullptr));
    EXPECT_DOUBLE_EQ(a.n("in_stat"), 1);
    EXPECT_DOUBLE_EQ(a.n("zi_regie"), 0);
    EXPECT_DOUBLE_EQ(a.n("imp_ret"), 0);
}

TEST(PayrollMonth, CivilContractAndTaxBase) {
    fixture f(D(2018, 3, 1));
    march_2018(f.s);
    row p = employee(1000, 21, 10);
    p["temporar"] = 2;
    compute(f.s, p);
    // The tax is 10 % of the whole 1000: neither a deduction nor contributions lower the base
    // here.
    EXPECT_DOUBLE_EQ(p.n("imp_ret"), 100);
    EXPECT_DOUBLE_EQ(p.n("ded_baza"), 0);
    EXPECT_DOUBLE_EQ(p.n("cas_soc"), 0);
    // A regime outside 1 to 3 gets no tax, also after an earlier computation.
    p["handicapat"] = 5;
    compute(f.s, p);
    EXPECT_DOUBLE_EQ(p.n("imp_ret"), 0);
    EXPECT_DOUBLE_EQ(p.n("baza_imp"), 0);
    // Union dues deducted from the base never take it below 0.
    f.app.s_sal19 = 1;
    f.app.s_sal17 = 2;
    row q = employee(3000, 21, 10);
    q["p_sind7"] = 80;
    compute(f.s, q);
    // 80 % of 3000 is 2400, more than the 1950 net, so the base would fall below 0.
    EXPECT_DOUBLE_EQ(q.n("r7"), 2400);
    EXPECT_DOUBLE_EQ(q.n("baza_imp"), 0);
    EXPECT_DOUBLE_EQ(q.n("imp_ret"), 0);
}

TEST(PayrollMonth, DayChecksAndTimesheetOfNewEmployee) {
    fixture f(D(2018, 3, 1));
    march_2018(f.s);
    f.app.s_sal20 = 1;
    row p = employee(3000, 0, 10);
    p["opt"] = 0;  // a new employee: the defaults come before the timesheet
    std::string cells;
    for (int d = 1; d <= 31; ++d) cells += d <= 21 ? " 8" : "  ";
    std::vector<row> none;
    ASSERT_TRUE(f.s.compute(p, none, nullptr, &cells));
    EXPECT_DOUBLE_EQ(p.n("zi_regie"), 21);
    EXPECT_DOUBLE_EQ(p.n("regie"), 3000);
    EXPECT_EQ(p.t("messerr"), "");
    p["zi_liber"] = 2;
    p["zi_co"] = 1;
    ASSERT_TRUE(f.s.compute(p, none, nullptr, &cells));
    // 21 + 1 + 2 = 24 is not the month's 31 days, and 21 + 1 = 22 is over the 21 working days.
    // Such findings go into messerr and compute still returns true.
    EXPECT_EQ(p.t("messerr"), "nr.total zile incorect\r\nzilele lucrate+CO+CM/SC+suspendate, nu pot fi>21\r\n");
}

// For code 01 a risk date in June caps the base and one in July does not; code 08 is capped even
// with a later date.
TEST(PayrollMonth, SickLeaveCapByRiskDate) {
    struct C {
        base::Date risk;
        const char* code;
        bool capped;
    } cases[] = {{D(2018, 6, 29), "01", true}, {D(2018, 7, 2), "01", false}, {D(2018, 9, 28), "08", true}};
    for (const auto& c : cases) {
        fixture f(D(2018, 7, 1));
        march_2018(f.s);
        f.s.m_dd_lcr = 22;
        f.s.catalog = {{"01", {75, false, true, false, false}}, {"08", {85, false, false, false, false}}};
        // 17 worked, 5 sick and 9 free days fill July's 31, and 17 + 5 are its 22 working days.
        row p = employee(3000, 17, 9);
        row cert = certificate(D(2018, 7, 2), D(2018, 7, 6), 5, 0);
        cert.set_d("data_risc", c.risk);
        cert.set_t("cod_indemn", c.code);
        std::vector<row> certs{cert};
        ASSERT_TRUE(f.s.compute(p, certs, nullptr));
        EXPECT_EQ(p.t("messerr").find(" ,se palfoneaza CAS/OUG8") != std::string::npos, c.capped) << c.code;
        EXPECT_DOUBLE_EQ(p.n("zi_cm_sc"), 5);
        EXPECT_DOUBLE_EQ(p.n("boala_soc"), std::string(c.code) == "01" ? 187.5 : 212.5);
        // The employee pension: the base from work plus the sick base, or the capped form.
        double bass = base::round_to(0.35 * 4162 / 22 * 5, 0);
        double work = p.n("baza_cas");
        // The sick base is 0.35 * 4162 / 22 * 5, rounded to 331. Uncapped, it joins the base from
        // work before the 25 % is taken; capped, the sick part is an amount of its own, 115.0643 /
        // 22 * 5 = 26.15, added to 25 % of work. Either sum is rounded once, at the end.
        double want = c.capped ? base::round_to(work * 0.25 + 115.0643 / 22 * 5, 0)
                               : base::round_to((bass + work) * 0.25, 0);
        EXPECT_DOUBLE_EQ(p.n("casat"), want) << c.code;
    }
}
