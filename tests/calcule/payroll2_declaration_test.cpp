// The sick-leave fund declaration: employee rows, the header's contribution, indemnity groups
// from the certificates, the settlement, and both annexes on the month's tables.
#include <gtest/gtest.h>

#include "calcule/payroll/declaration.h"
#include "calcule/payroll_support.h"

using namespace payrolltest;
using calcule::payroll::decl_form;
using calcule::payroll::decl_rows;
using calcule::payroll::settle;

namespace {

// The blanks around J12 and after 2001 test the trimming: the header must join the three parts as
// J12/345/2001.
decl_form form_values() {
    decl_form v;
    v.codf = 12345678;
    v.cas_asig = "01";
    v.datalich = base::make_date(2018, 4, 10);
    v.rj = " J12 ";
    v.rn = "345";
    v.ra = "2001 ";
    return v;
}

// cod_pers comes out as 13 digits ending in marca, so marca 1 gives 1800101000001. in_stat 1 keeps
// the person out of the declaration.
row person(double marca, double in_stat, double brut, const char* nume) {
    return fields({{"marca", marca}, {"cod_pers", 1800101000000 + marca}, {"in_stat", in_stat}, {"brut", brut},
                   {"zi_regie", 21}},
                  {{"nume", nume}});
}

// zi_sc and zi_cas together make the days of leave (zi_pre), zi_cas alone the days borne by the
// fund (zi_fn), and suma_cas is the fund's amount before rounding.
row certificate(double marca, const char* code, double zi_sc, double zi_cas, double suma_cas,
                const char* serie = "AB", const char* nr = "1") {
    return fields({{"marca", marca}, {"zi_sc", zi_sc}, {"zi_cas", zi_cas}, {"suma_cas", suma_cas}},
                  {{"cod_indemn", code}, {"serie_cm", serie}, {"nr_cm", nr}, {"serie_cmi", "AB"}, {"nr_cmi", "0"}});
}

}  // namespace

// Three persons give two rows: RUS GELU has in_stat 1 and is left out, and the numbering closes
// the gap. POP DAN has plt_cas 1, so that row is listed and counted while its 500 stay out of the
// gross. The contribution is 0.85 % of 1000.
TEST(PayrollDeclaration, EmployeeRowsAndHeader) {
    core::application app;
    app.s_numesc = "FIRMA SRL";
    app.s_localitate = "CLUJ";
    app.s_strada = "MARE";
    app.s_nr = "7";
    app.s_judet = "CJ";
    saly s;
    s.m_dd_lcr = 21;
    s.m_cci = 0.85;
    row outside = person(3, 0, 500, "POP DAN");
    outside["plt_cas"] = 1;
    outside["cod_pers"] = 12345;
    auto d = decl_rows(s, app, 3, 2018, {person(1, 0, 1000, "ION ANA"), person(2, 1, 900, "RUS GELU"), outside}, {},
                       form_values());
    ASSERT_EQ(d.employees.size(), 2u);
    EXPECT_EQ(d.employees[0].n("nr_crt"), 1);
    EXPECT_EQ(d.employees[1].n("nr_crt"), 2);
    EXPECT_EQ(d.employees[1].t("nume_asig"), "POP DAN");
    EXPECT_EQ(d.employees[0].t("cnp"), "1800101000001");
    EXPECT_EQ(d.employees[1].t("cnp"), "        12345");  // right-aligned in 13
    EXPECT_EQ(d.employees[0].t("cui"), "12345678");
    EXPECT_EQ(d.employees[0].t("cas_asig"), "01");
    EXPECT_EQ(d.employees[0].n("zi_lucrat"), 21);
    EXPECT_EQ(d.employees[0].n("tot_zi_luc"), 21);
    EXPECT_EQ(d.employees[0].n("ln"), 3);
    EXPECT_EQ(d.employees[0].t("den_ang"), "FIRMA SRL");
    const row& h = d.header;
    EXPECT_EQ(h.n("nr_angaj"), 2);
    // Only the employee within CAS adds to the gross.
    EXPECT_EQ(h.n("tot_sal_br"), 1000);
    EXPECT_EQ(h.n("tot_contri"), 9);  // 8.5 rounded
    EXPECT_EQ(h.n("tot_virat"), 9);
    EXPECT_EQ(h.t("reg_com"), "J12/345/2001");
    EXPECT_EQ(h.t("adr_loc"), "CLUJ");
    EXPECT_EQ(h.t("adr_str"), "MARE");
    EXPECT_EQ(h.t("adr_nr"), "7");
    EXPECT_EQ(h.t("adr_jud"), "CJ");
    EXPECT_EQ(h.d("data_lichi"), base::make_date(2018, 4, 10));
}

// The indemnities are set against the contribution: 1200 - 800 leaves 400 to pay, 1500 - 1200
// leaves 300 to recover, and equal sums leave neither.
TEST(PayrollDeclaration, Settlement) {
    struct tcase {
        double contri, g1, g3, cuant, virat, recup;
    } cases[] = {
        {1200, 500, 300, 800, 400, 0},
        {1200, 1500, 0, 1500, 0, 300},
        {1200, 900, 300, 1200, 0, 0},
    };
    for (const auto& c : cases) {
        row h;
        h["tot_contri"] = c.contri;
        h["fn_g1"] = c.g1;
        h["fn_g3"] = c.g3;
        // The header starts with the full contribution as the sum to pay, and settle has to
        // replace it. The groups not set here count as 0.
        h["tot_virat"] = c.contri;
        settle(h);
        SCOPED_TRACE(c.g1);
        EXPECT_EQ(h.n("tot_cuant_"), c.cuant);
        EXPECT_EQ(h.n("tot_virat"), c.virat);
        EXPECT_EQ(h.n("tot_recup"), c.recup);
    }
}

TEST(PayrollDeclaration, IndemnitiesComeFromTheCertificates) {
    core::application app;
    saly s;
    s.m_dd_lcr = 21;
    // The pay records' old sick-leave fields hold values the certificates contradict.
    row a = person(1, 0, 1000, "ION ANA");
    // If one of these old fields were still read, 99, OLD or 09 would turn up in the rows below.
    for (const char* f : {"sc_r100", "sc_sleh", "r100_c", "sleh_c", "acc_c"}) a[f] = 99;
    a.set_t("serie_cm", "OLD");
    a.set_t("cod_indemn", "09");
    row b = person(2, 0, 1000, "RUS GELU");
    row again = person(1, 0, 200, "ION ANA");  // a second pay record of marca 1
    std::vector<row> certs{certificate(1, "01", 3, 2, 120.4, "CC", "11"), certificate(2, "08", 0, 10, 300),
                           certificate(1, "01", 0, 4, 200.5, "CC", "12"), certificate(2, "09", 1, 3, 80),
                           certificate(1, "02", 0, 0, 0)};
    // This certificate has accident days only. They count in the 11 days of the employee but in
    // none of the header's groups.
    certs.back()["zi_acc"] = 2;
    auto d = decl_rows(s, app, 3, 2018, {a, b, again}, certs, form_values());
    ASSERT_EQ(d.employees.size(), 3u);
    const row& ea = d.employees[0];
    // The employee's first certificate, number 11, fills series, number and code; number 12 only
    // adds days and money.
    EXPECT_EQ(ea.t("serie_ccm"), "CC");
    EXPECT_EQ(ea.t("numar_ccm"), "11");
    EXPECT_EQ(ea.t("cod_indemn"), "01");
    EXPECT_EQ(ea.t("serie_ccm_"), "AB");
    EXPECT_EQ(ea.n("zi_pre"), 11);  // 3 + 2 + 4 and the accident days
    EXPECT_EQ(ea.n("zi_fn"), 6);
    EXPECT_EQ(ea.n("fn"), 321);  // 120 + 201, each rounded
    EXPECT_EQ(d.employees[1].n("fn"), 380);
    // Marca 1's second pay record takes none of its certificates again.
    EXPECT_EQ(d.employees[2].n("fn"), 0);
    EXPECT_EQ(d.employees[2].t("serie_ccm"), "");

    const row& h = d.header;
    // Code 01 falls in group 1, 08 in group 3 and 09 in group 4. The two 01 certificates of marca
    // 1 make one case, with 5 + 4 days of leave.
    struct group {
        int g;
        double cases, zi_pre, zi_fn, fn;
    } groups[] = {{1, 1, 9, 6, 321}, {2, 0, 0, 0, 0}, {3, 1, 10, 10, 300}, {4, 1, 4, 3, 80}, {5, 0, 0, 0, 0}};
    for (const auto& g : groups) {
        const std::string k = std::to_string(g.g);
        SCOPED_TRACE(g.g);
        EXPECT_EQ(h.n("caz_g" + k), g.cases);
        EXPECT_EQ(h.n("zi_pre_g" + k), g.zi_pre);
        EXPECT_EQ(h.n("zi_fn_g" + k), g.zi_fn);
        EXPECT_EQ(h.n("fn_g" + k), g.fn);
    }
    // 321 + 300 + 80 = 701. No contribution rate is set in this test, so the whole sum is to be
    // recovered.
    EXPECT_EQ(h.n("tot_cuant_"), 701);
    EXPECT_EQ(h.n("tot_recup"), 701);
}

namespace {

// Walks from the top instead of asking row_count, which takes in deleted records as well. The walk
// leaves the table at its end, so callers go to the top again before they read a field.
int live_rows(tables::Table& t) {
    int n = 0;
    EXPECT_TRUE(t.go_top());
    for (; !t.eof(); (void)t.skip()) ++n;
    return n;
}

}  // namespace

// The gross is 40000 + 20000, without RUS GELU, and 2 % of it is 1200. Indemnities of 500 + 300
// leave 400 to pay.
TEST(PayrollDeclarationTables, BuildsBothAnnexesAndSettlesAgain) {
    month m(base::make_date(2018, 3, 1));
    m.app.s_numesc = "FIRMA SRL";
    m.s.m_dd_lcr = 21;
    m.s.m_cci = 2;
    m.add("pers", person(1, 0, 40000, "ION ANA"));
    m.add("pers", person(2, 1, 9000, "RUS GELU"));
    m.add("pers", person(3, 0, 20000, "POP DAN"));
    m.add("cmedh", certificate(1, "01", 0, 5, 500));
    m.add("cmedh", certificate(3, "08", 0, 4, 300));
    // decl_fnuas writes other tables and must still leave the one selected here as the current
    // one.
    ASSERT_TRUE(m.f.ws.select("pers"));
    // The second run has to replace the rows of both annexes, not add to them.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(calcule::payroll::decl_fnuas(m.s, m.f, form_values()));
        EXPECT_EQ(m.f.ws.current(), &m.t("pers"));
        auto& a2 = m.t("CASS2_A2");
        EXPECT_EQ(live_rows(a2), 2);
        ASSERT_TRUE(a2.go_top());
        EXPECT_EQ(a2.get("nr_crt")->as_number(), 1);
        EXPECT_EQ(a2.get("cnp")->as_text(), "1800101000001");
        EXPECT_EQ(a2.get("fn")->as_number(), 500);
        auto& a1 = m.t("CASS2_A1");
        EXPECT_EQ(live_rows(a1), 1);
        ASSERT_TRUE(a1.go_top());
        EXPECT_EQ(a1.get("nr_angaj")->as_number(), 2);
        EXPECT_EQ(a1.get("tot_contri")->as_number(), 1200);
        EXPECT_EQ(a1.get("fn_g1")->as_number(), 500);
        EXPECT_EQ(a1.get("fn_g3")->as_number(), 300);
        EXPECT_EQ(a1.get("tot_virat")->as_number(), 400);
        EXPECT_EQ(a1.get("tot_recup")->as_number(), 0);
    }
    // The form changes an amount of the header; the settlement runs on its own.
    auto& a1 = m.t("CASS2_A1");
    // 1200 + 300 is now 300 more than the contribution of 1200, so the sum to pay falls to 0 and
    // 300 is to be recovered. The change is saved first, because decl_fnuas2 is given no amounts
    // and takes them from the header's table.
    ASSERT_TRUE(a1.replace("fn_g1", tables::Value(1200.0)));
    ASSERT_TRUE(a1.table_update());
    ASSERT_TRUE(calcule::payroll::decl_fnuas2(m.s, m.f));
    ASSERT_TRUE(a1.go_top());
    EXPECT_EQ(a1.get("tot_cuant_")->as_number(), 1500);
    EXPECT_EQ(a1.get("tot_virat")->as_number(), 0);
    EXPECT_EQ(a1.get("tot_recup")->as_number(), 300);
}

TEST(PayrollDeclarationTables, AFailedRebuildKeepsTheEarlierDeclaration) {
    month m(base::make_date(2018, 3, 1));
    m.s.m_dd_lcr = 21;
    m.s.m_cci = 2;
    m.add("pers", person(1, 0, 40000, "ION ANA"));
    m.add("pers", person(2, 0, 20000, "POP DAN"));
    // Makes the declaration that has to survive the failed run below.
    ASSERT_TRUE(calcule::payroll::decl_fnuas(m.s, m.f, form_values()));
    // A certificate whose days do not fit the employee annex stops the second run midway.
    m.add("cmedh", certificate(2, "01", 0, 150, 500));
    EXPECT_FALSE(calcule::payroll::decl_fnuas(m.s, m.f, form_values()));
    auto& a2 = m.t("CASS2_A2");
    // What stands here is the first run's result: both employees, a contribution of 1200 and no
    // indemnity, as the 500 of the new certificate did not reach the header.
    EXPECT_EQ(live_rows(a2), 2);
    ASSERT_TRUE(a2.go_top());
    EXPECT_EQ(a2.get("nume_asig")->as_text().substr(0, 7), "ION ANA");
    auto& a1 = m.t("CASS2_A1");
    EXPECT_EQ(live_rows(a1), 1);
    ASSERT_TRUE(a1.go_top());
    EXPECT_EQ(a1.get("tot_contri")->as_number(), 1200);
    EXPECT_EQ(a1.get("fn_g1")->as_number(), 0);
    // The error is logged by the payroll object.
    EXPECT_TRUE(fs::exists(m.app.caleins / "err.txt"));
}
