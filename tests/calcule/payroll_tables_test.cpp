// The payroll object on the month's tables: constants, the computation over `pers` and
// `cmedh`, timesheets, the customer scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "calcule/payroll_support.h"
#include "core/fatal.h"
#include "platform/report.h"

namespace fs = std::filesystem;
using calcule::payroll::row;
using calcule::payroll::saly;

namespace {

base::Date D(int y, int m, int d) { return base::make_date(y, m, d); }

// March 2018 with `saly`, `pers` and `cmedh` open in the form's workspace. march_2018() sets the
// constants on the object, but here they are stored in the `saly` table, so a test calls loadsw()
// before it computes. It then puts `pers` on an employee's row, runs clc_all() and reads the
// results back from the tables.
struct month : payrolltest::installation {
    // pun_ct() files a constant under a numeric code: 50 comes back from loadsw() as m_dd_lcr and
    // 22 as m_salminec. The eight values are the ones march_2018() uses.
    month() : installation(D(2018, 3, 1)) {
        app.s_sal17 = 1;
        // Row buffering holds an edit back until it is committed, so code that fills these tables
        // ends with table_update().
        for (auto [crt, alias] : {std::pair{40, "saly"}, {41, "pers"}, {240, "cmedh"}})
            (void)open(crt, alias).set_buffering(tables::Buffering::row_optimistic);
        // The 2018 constants of the worked employees.
        for (auto [code, v] : {std::pair{50, 21.0}, {49, 31.0}, {22, 1900.0}, {18, 4162.0}, {10, 168.0}, {27, 25.0},
                               {40, 25.0}, {41, 10.0}})
            s.pun_ct(code, v);
        // The holiday table is not opened here. WorkingDaysWarning clears this flag and opens the
        // table itself.
        s.holidays_loaded = true;
    }
    // The personal number is derived from `marca` (1 gives 1800101000001), which keeps employees
    // distinct and lets a test name a person in `wpers` or in another month's file. A failed
    // ASSERT leaves this helper but not the calling test.
    void add_employee(double marca, double negociat, double zi_regie, double zi_liber) {
        auto& p = t("pers");
        ASSERT_TRUE(p.append_blank());
        ASSERT_TRUE(p.replace("marca", tables::Value(marca)));
        ASSERT_TRUE(p.replace("cod_pers", tables::Value(1800101000000 + marca)));
        ASSERT_TRUE(p.replace("negociat", tables::Value(negociat)));
        ASSERT_TRUE(p.replace("zi_regie", tables::Value(zi_regie)));
        ASSERT_TRUE(p.replace("zi_liber", tables::Value(zi_liber)));
        ASSERT_TRUE(p.table_update());
    }
    // Reads the row the table stands on, so callers position it first, usually with go_top().
    double num(const char* alias, const char* field) { return t(alias).get(field)->as_number(); }
};

}  // namespace

// pun_ct() writes to the table and savesw() writes from the object; a value counts as stored here
// once a fresh loadsw() brings it back.
TEST(PayrollTables, ConstantsSaveAndLoad) {
    month m;
    m.s.loadsw();
    EXPECT_DOUBLE_EQ(m.s.m_dd_lcr, 21);
    EXPECT_DOUBLE_EQ(m.s.m_salminec, 1900);
    // Not among the constants the fixture stores.
    EXPECT_DOUBLE_EQ(m.s.m_pens, 8.33);
    EXPECT_TRUE(m.s.m_vech.empty());
    // Storing again updates the row and appends nothing.
    auto rows = m.t("saly").row_count();
    m.s.pun_ct(50, 20);
    EXPECT_EQ(m.t("saly").row_count(), rows);
    // Brings the 20 into the object before savesw() stores the object's values.
    m.s.loadsw();
    m.s.m_npte = 25;
    m.s.savesw();
    m.s.loadsw();
    EXPECT_DOUBLE_EQ(m.s.m_dd_lcr, 20);
    EXPECT_DOUBLE_EQ(m.s.m_npte, 25);
    // Brackets in the order of their lower bound; a locked month saves nothing.
    auto& sl = m.t("saly");
    // Brackets share the `saly` table with the constants and are told apart by `tip_art` 4. The 5
    // to 10 bracket is appended before the 0 to 5 one, so finding 5 % at m_vech[0] shows that
    // loading sorts by `de_la` and not by row order.
    for (auto [lo, hi, pc] : {std::tuple{5.0, 10.0, 10.0}, {0.0, 5.0, 5.0}}) {
        ASSERT_TRUE(sl.append_blank());
        ASSERT_TRUE(sl.replace("tip_art", tables::Value(4.0)));
        ASSERT_TRUE(sl.replace("de_la", tables::Value(lo)));
        ASSERT_TRUE(sl.replace("pina_la", tables::Value(hi)));
        ASSERT_TRUE(sl.replace("proc", tables::Value(pc)));
    }
    ASSERT_TRUE(sl.table_update());
    m.s.loadsw();
    ASSERT_EQ(m.s.m_vech.size(), 2u);
    EXPECT_DOUBLE_EQ(m.s.m_vech[0].proc, 5);
    m.app.w_ro = true;
    m.s.m_npte = 99;
    m.s.savesw();
    // The object still holds 99 at this point; reading the table again brings back 25, which shows
    // that the save was skipped while loading still works in a locked month.
    m.s.loadsw();
    EXPECT_DOUBLE_EQ(m.s.m_npte, 25);
}

// loadsw() also takes names from a table open under the alias `d`: `tip_art` 7 gives retentions, 3
// gives allowances, and `ord` gives the place. The arrays count from zero, so `ord` 1 lands in
// reti[0] although R1 is appended last of the nine.
TEST(PayrollTables, RetentionAndAllowanceNames) {
    month m;
    tables::Structure st{tables::FieldDef{"TIP_ART", 'N', 2}, tables::FieldDef{"ORD", 'N', 5},
                         tables::FieldDef{"DENUM", 'C', 30}};
    auto d = m.f.ws.create_cursor("d", st);
    ASSERT_TRUE(d);
    // Nine retention names and six allowance names, entered out of order.
    for (int i = 9; i >= 1; --i) {
        ASSERT_TRUE((*d)->append_blank());
        ASSERT_TRUE((*d)->replace("tip_art", tables::Value(7.0)));
        ASSERT_TRUE((*d)->replace("ord", tables::Value(double(i))));
        ASSERT_TRUE((*d)->replace("denum", tables::Value("R" + std::to_string(i))));
    }
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE((*d)->append_blank());
        ASSERT_TRUE((*d)->replace("tip_art", tables::Value(3.0)));
        ASSERT_TRUE((*d)->replace("ord", tables::Value(double(i))));
        ASSERT_TRUE((*d)->replace("denum", tables::Value("S" + std::to_string(i))));
    }
    m.s.loadsw();
    EXPECT_EQ(m.s.reti[0], "R1");
    EXPECT_EQ(m.s.reti[7], "R8");
    EXPECT_EQ(m.s.spor[4], "S5");
}

// The check needs the flag cleared and the holiday table open as `sarbatori` before loadsw() runs.
// March 2018 starts on a Thursday and has 2 + 4 * 5 = 22 weekdays, against the stored 21.
TEST(PayrollTables, WorkingDaysWarning) {
    month m;
    m.s.holidays_loaded = false;
    m.f.ws.select(m.f.ws.free_area());
    m.f.comune1.open_fis(78, *m.app.data, {}, "sarbatori");
    m.s.loadsw();  // March 2018 has 22 working days, the constant says 21
    ASSERT_FALSE(m.ui.messages().empty());
    EXPECT_EQ(m.ui.messages().back(), "numarul de zile lucratoare nu corespund cu Sarbatorile legale \npoate trebuie 22");
}

TEST(PayrollTables, InitSplitsTheTradeRegisterNumber) {
    // The parts are split at the slashes. A number without slashes leaves all three parts empty,
    // and a year that is too long is cut to four digits, so 20189 gives 2018.
    struct C {
        const char* reg;
        const char* rc1;
        double rc2, rc3;
    } cases[] = {{"J40/1234/2005", "J40", 1234, 2005}, {"J401234", "", 0, 0}, {"J12/7/20189", "J12", 7, 2018}};
    for (const auto& c : cases) {
        month m;
        // Init() reads the number from the application, so it has to be set first. A new month for
        // each case keeps one case's parts out of the next.
        m.app.s_inreg = c.reg;
        m.s.Init();
        EXPECT_EQ(m.s.rc1, c.rc1);
        EXPECT_DOUBLE_EQ(m.s.rc2, c.rc2);
        EXPECT_DOUBLE_EQ(m.s.rc3, c.rc3);
    }
}

// The 16 days worked and the 5 certificate days, Monday 5 to Friday 9 March, fill the month's 21
// days. The certificate belongs to the employee through `marca`, and its results go both to its
// own row and to the pay record.
TEST(PayrollTables, ComputesTheCurrentRowAndItsCertificates) {
    month m;
    m.s.loadsw();
    m.add_employee(1, 3000, 16, 10);
    auto& c = m.t("cmedh");
    ASSERT_TRUE(c.append_blank());
    ASSERT_TRUE(c.replace("marca", tables::Value(1.0)));
    ASSERT_TRUE(c.replace("serie_cm", tables::Value(std::string("AB"))));
    ASSERT_TRUE(c.replace("nr_cm", tables::Value(std::string("1"))));
    ASSERT_TRUE(c.replace("cod_indemn", tables::Value(std::string("01"))));
    for (auto [f, d] : {std::pair{"data_risc", D(2018, 3, 5)}, {"data_acord", D(2018, 3, 5)}, {"cm_dela", D(2018, 3, 5)},
                        {"cm_pinala", D(2018, 3, 9)}})
        ASSERT_TRUE(c.replace(f, tables::Value(d)));
    ASSERT_TRUE(c.replace("zi_sc", tables::Value(5.0)));
    // With this flag the average comes from the two fields below and not from earlier months: 6000
    // / 120 = 50 a day, and 5 days * 50 * 75 % = 187.5.
    ASSERT_TRUE(c.replace("nucalc_cm", tables::Value(1.0)));
    ASSERT_TRUE(c.replace("cm_d17", tables::Value(6000.0)));
    ASSERT_TRUE(c.replace("cm_d18", tables::Value(120.0)));
    ASSERT_TRUE(c.table_update());
    // clc_all() works on the row `pers` stands on, so the position is part of its input.
    ASSERT_TRUE(m.t("pers").go_top());
    m.s.clc_all();
    ASSERT_TRUE(m.t("pers").go_top());
    EXPECT_DOUBLE_EQ(m.num("pers", "zi_cm_sc"), 5);
    EXPECT_DOUBLE_EQ(m.num("pers", "boala_soc"), 187.5);  // the shipped catalog pays 75 %
    EXPECT_GT(m.num("pers", "rest_plt"), 0);
    EXPECT_EQ(m.t("pers").get("messerr")->as_text(), " ,se palfoneaza CAS/OUG8");  // risk date before July 2018
    ASSERT_TRUE(c.go_top());
    EXPECT_DOUBLE_EQ(c.get("suma_sc")->as_number(), 187.5);
    EXPECT_DOUBLE_EQ(c.get("zi_tot")->as_number(), 5);
}

TEST(PayrollTables, LockedMonthWritesNothing) {
    month m;
    m.s.loadsw();
    m.add_employee(1, 3000, 21, 10);
    // Locked only after the employee is stored. In an open month these 21 days of 21 would give
    // `regie` 3000; the 0 is the untouched field.
    m.app.w_ro = true;
    ASSERT_TRUE(m.t("pers").go_top());
    m.s.clc_all();
    EXPECT_DOUBLE_EQ(m.num("pers", "regie"), 0);
}

// pontaj_desf() spreads the text field `zileptj` over the day fields of the view `wptj`, and
// pontaj_save() packs them back.
TEST(PayrollTables, TimesheetViewAndSave) {
    month m;
    m.add_employee(1, 3000, 0, 0);
    auto& p = m.t("pers");
    ASSERT_TRUE(p.go_top());
    ASSERT_TRUE(m.s.pontaj_desf());
    auto& v = m.t("wptj");
    ASSERT_TRUE(v.replace("zi1", tables::Value(std::string("4"))));
    ASSERT_TRUE(v.replace("zi2", tables::Value(std::string("8 "))));
    ASSERT_TRUE(m.s.pontaj_save());
    ASSERT_TRUE(p.go_top());
    // Two characters a day for 31 days make 62: the two days entered take 4 and blanks fill the
    // other 58. Both "4" and "8 " are stored aligned to the right.
    std::string want = " 4 8" + std::string(58, ' ');
    EXPECT_EQ(p.get("zileptj")->as_text(), want);
    // The timesheet gives the days worked.
    m.app.s_sal20 = 1;
    m.s.loadsw();
    // The view is opened again before the computation. Its 4 + 8 = 12 hours at 8 hours a day give
    // 1.5 days, in place of the 0 days the employee was entered with.
    ASSERT_TRUE(m.s.pontaj_desf());
    m.s.clc_all();
    ASSERT_TRUE(p.go_top());
    EXPECT_DOUBLE_EQ(p.get("ore_regie")->as_number(), 12);
    EXPECT_DOUBLE_EQ(p.get("zi_regie")->as_number(), 1.5);
    // The view follows the employee cursor `wpers`, read again at each query.
    m.add_employee(2, 2000, 0, 0);
    // The person number in this cursor's current row selects whose timesheet the view shows.
    // Employee 2 has no timesheet, so `zi1` is blank.
    tables::Structure ks{tables::FieldDef{"COD_PERS", 'N', 13}};
    auto k = m.f.ws.create_cursor("wpers", ks);
    ASSERT_TRUE(k);
    ASSERT_TRUE((*k)->append_blank());
    ASSERT_TRUE((*k)->replace("cod_pers", tables::Value(1800101000002.0)));
    ASSERT_TRUE(m.s.pontaj_desf());
    EXPECT_DOUBLE_EQ(m.t("wptj").get("cod_pers")->as_number(), 1800101000002);
    EXPECT_EQ(m.t("wptj").get("zi1")->as_text(), "  ");
    ASSERT_TRUE((*k)->replace("cod_pers", tables::Value(1800101000001.0)));
    // Changing `wpers` does not refresh a view that is already open; the requery reads the new
    // number and shows employee 1's saved 4.
    ASSERT_TRUE(m.f.ws.requery("wptj"));
    EXPECT_EQ(m.t("wptj").get("zi1")->as_text(), " 4");
}

// Setting s_sal14 makes the computation depend on customer scripts. Script 11 supplies allowances
// and script 12 unemployment, and set_script() can provide them without a package file.
TEST(PayrollScripts, AllowancesUnemploymentAndFailures) {
    month m;
    m.app.s_sal14 = 1;
    m.s.loadsw();
    m.add_employee(1, 3000, 21, 10);
    // Without the package nothing is computed.
    m.s.Init();
    ASSERT_TRUE(m.t("pers").go_top());
    m.s.clc_all();
    EXPECT_EQ(m.ui.messages().back(), "nu exista pachetul de formule personalizate: \\zelbor2\\saly_prg");
    EXPECT_DOUBLE_EQ(m.num("pers", "regie"), 0);

    // The script receives the working days and hours as arguments: with `bx1` at 3000, 300 + 21 +
    // 168 - 189 = 300. Any other arguments would change the result.
    ASSERT_TRUE(m.s.set_script(11, "local dd, ore = ...\nconditii = round(bx1 * 0.1 + dd + ore - 189, 0)"));
    // This script sees the gross with script 11's allowance already in it: 3000 + 300 = 3300, of
    // which 1 % is 33.
    ASSERT_TRUE(m.s.set_script(12, "somaj = round(brut * 0.01, 0)\nb_som1 = brut"));
    m.s.clc_all();
    ASSERT_TRUE(m.t("pers").go_top());
    EXPECT_DOUBLE_EQ(m.num("pers", "conditii"), 300);
    EXPECT_DOUBLE_EQ(m.num("pers", "brut"), 3300);
    EXPECT_DOUBLE_EQ(m.num("pers", "somaj"), 33);
    EXPECT_DOUBLE_EQ(m.num("pers", "b_som1"), 3300);

    // A script that loops, one that reaches for files, one that writes a field not its own:
    // each is stopped, reported, and counts as empty.
    for (const char* text : {"while true do end", "local f = io.open('x', 'w')", "negociat = 1"}) {
        ASSERT_TRUE(m.s.set_script(11, text));
        m.s.clc_all();
        ASSERT_TRUE(m.t("pers").go_top());
        EXPECT_NE(m.t("pers").get("messerr")->as_text().find("script 11"), std::string::npos) << text;
        EXPECT_DOUBLE_EQ(m.num("pers", "negociat"), 3000) << text;
        EXPECT_DOUBLE_EQ(m.num("pers", "brut"), 3300) << text;  // the allowance stays as it was
    }
}

// Scripts come from two places: numbered ones from the table zelbor2/saly_prg.dbf, and the
// retentions from retin.lua in the installation folder. Both are written before Init(), after
// which the package must be open.
TEST(PayrollScripts, PackageFileAndUnionDues) {
    month m;
    m.app.s_sal14 = 1;
    m.s.loadsw();
    m.add_employee(1, 3000, 21, 10);
    fs::create_directories(m.app.caleins / "zelbor2");
    {
        // The table lives in this inner block so that it is flushed and closed before Init() opens
        // the package.
        tables::Structure st{tables::FieldDef{"CRT", 'N', 3}, tables::FieldDef{"PRCD", 'M', 4}};
        auto t = tables::Table::create(m.app.caleins / "zelbor2" / "saly_prg.dbf", st);
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->append_blank());
        ASSERT_TRUE((*t)->replace("crt", tables::Value(11.0)));
        ASSERT_TRUE((*t)->replace("prcd", tables::Value(std::string("toxi = 7"))));
        ASSERT_TRUE((*t)->flush());
    }
    // The temporary stream closes at the end of the statement, so the script is complete on disk.
    // With 3000 negotiated, `r7` becomes 30.
    std::ofstream(m.app.caleins / "retin.lua") << "r7 = round(negociat * 0.01, 0)\nr8 = 5\n";
    m.s.Init();
    ASSERT_TRUE(m.s.package_open());
    ASSERT_TRUE(m.t("pers").go_top());
    m.s.clc_all();
    ASSERT_TRUE(m.t("pers").go_top());
    EXPECT_DOUBLE_EQ(m.num("pers", "toxi"), 7);
    EXPECT_DOUBLE_EQ(m.num("pers", "r7"), 30);
    EXPECT_DOUBLE_EQ(m.num("pers", "r8"), 5);
    EXPECT_DOUBLE_EQ(m.num("pers", "somaj"), 0);  // no script 12: empty
}

// Checks just that the pay sheet's layout file parses; nothing is printed or laid out.
TEST(PayrollTables, PaySheetLayoutParses) {
    auto layout = platform::report::load_layout(fs::path(VDZ_REGISTRY_SOURCE) / ".." / ".." / "reports" / "stat_plata.rap");
    ASSERT_TRUE(layout.ok()) << layout.error().message;
}

// An employee's results are stored together or not at all. When one field does not fit, the pay
// record gets a message naming it and the certificates stay as they were.
TEST(PayrollTables, AFailedEmployeeStoresNothingAndTheNextIsComputed) {
    month m;
    m.s.loadsw();
    m.add_employee(1, 3000, 21, 10);
    m.add_employee(2, 2000, 21, 10);
    // Two certificates of 600 employer days each: their sum does not fit the pay record's field.
    auto& c = m.t("cmedh");
    // 600 + 600 = 1200 days for `zi_cm_sc`.
    for (const char* nr : {"1", "2"}) {
        ASSERT_TRUE(c.append_blank());
        ASSERT_TRUE(c.replace("marca", tables::Value(1.0)));
        ASSERT_TRUE(c.replace("nr_cm", tables::Value(std::string(nr))));
        ASSERT_TRUE(c.replace("zi_sc", tables::Value(600.0)));
    }
    ASSERT_TRUE(c.table_update(true));
    auto& p = m.t("pers");
    // The loop relies on clc_all() leaving `pers` on the row it computed; if it moved the
    // position, skip(1) could miss the second employee.
    for (bool more = p.go_top().ok(); more && !p.eof(); more = p.skip(1).ok()) m.s.clc_all();
    ASSERT_TRUE(p.go_top());
    EXPECT_DOUBLE_EQ(p.get("regie")->as_number(), 0);
    EXPECT_DOUBLE_EQ(p.get("rest_plt")->as_number(), 0);
    EXPECT_NE(p.get("messerr")->as_text().find("zi_cm_sc"), std::string::npos);
    ASSERT_TRUE(c.go_top());
    EXPECT_EQ(c.get("messerr")->as_text(), "");  // the certificates' findings were not stored either
    ASSERT_TRUE(p.skip(1));
    EXPECT_DOUBLE_EQ(p.get("regie")->as_number(), 2000);
    // The failure is also logged to err.txt in the installation folder, under the name of the
    // procedure.
    std::ifstream log(m.app.caleins / "err.txt");
    std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("clc_all"), std::string::npos);
}

// With no average entered on the certificate, clc_all() builds it from earlier months' files and
// keeps the monthly incomes in `cmedd`, which must be open beforehand.
TEST(PayrollTables, AutomaticAverageWritesTheIncomeRows) {
    month m;
    m.s.loadsw();
    m.f.ws.select(m.f.ws.free_area());
    m.f.comune1.open_fis(241, *m.app.data, {}, "cmedd");
    // February's pay record of the same person, with its constants.
    {
        // February is written through a workspace and data layer of its own, so the form's open
        // March tables are not disturbed. The flushes below put the rows on disk, where the
        // computation can find them.
        tables::Workspace ws2;
        core::comune c2{&ws2};
        tables::UseOptions o;
        o.area = 20;
        o.alias = "install";
        o.read_only = true;
        ASSERT_TRUE((*ws2.use(m.app.caleins / "install.dbf", o))->set_order("crt"));
        ws2.select(ws2.free_area());
        c2.open_fis(41, D(2018, 2, 1), {}, "persold");
        auto& po = *ws2.table("persold");
        ASSERT_TRUE(po.append_blank());
        ASSERT_TRUE(po.replace("cod_pers", tables::Value(1800101000001.0)));
        ASSERT_TRUE(po.replace("zi_regie", tables::Value(20.0)));
        ASSERT_TRUE(po.replace("baza_cas", tables::Value(2000.0)));
        ASSERT_TRUE(po.flush());
        ws2.select(ws2.free_area());
        c2.open_fis(40, D(2018, 2, 1), {}, "salyold");
        auto& so = *ws2.table("salyold");
        // These rows are written directly, with the code in `tip_art` and the value in `s_fixa`,
        // because pun_ct() works on the form's month.
        for (auto [code, v] : {std::pair{22, 1900.0}, {50, 20.0}}) {
            ASSERT_TRUE(so.append_blank());
            ASSERT_TRUE(so.replace("tip_art", tables::Value(double(code))));
            ASSERT_TRUE(so.replace("s_fixa", tables::Value(v)));
        }
        ASSERT_TRUE(so.flush());
    }
    m.add_employee(1, 3000, 16, 10);
    auto& c = m.t("cmedh");
    ASSERT_TRUE(c.append_blank());
    ASSERT_TRUE(c.replace("marca", tables::Value(1.0)));
    ASSERT_TRUE(c.replace("serie_cm", tables::Value(std::string("AB"))));
    ASSERT_TRUE(c.replace("nr_cm", tables::Value(std::string("1"))));
    ASSERT_TRUE(c.replace("cod_indemn", tables::Value(std::string("08"))));
    for (auto [f, d] : {std::pair{"data_risc", D(2018, 3, 5)}, {"data_acord", D(2018, 3, 5)}, {"cm_dela", D(2018, 3, 5)},
                        {"cm_pinala", D(2018, 3, 9)}})
        ASSERT_TRUE(c.replace(f, tables::Value(d)));
    ASSERT_TRUE(c.replace("zi_cas", tables::Value(5.0)));
    ASSERT_TRUE(c.table_update());
    ASSERT_TRUE(m.t("pers").go_top());
    m.s.clc_all();
    ASSERT_TRUE(c.go_top());
    // February alone supplies the average: income 2000 over 20 working days.
    EXPECT_DOUBLE_EQ(c.get("cm_d17")->as_number(), 2000);
    EXPECT_DOUBLE_EQ(c.get("cm_d18")->as_number(), 20);
    auto& dd = m.t("cmedd");
    ASSERT_EQ(dd.row_count(), 1u);
    ASSERT_TRUE(dd.go_top());
    // The income row is dated one month before the risk date of 5 March, with the same day of the
    // month.
    EXPECT_EQ(dd.get("luna")->as_date(), D(2018, 2, 5));
    EXPECT_DOUBLE_EQ(dd.get("suma_lcr")->as_number(), 2000);
    // Computed again: the rows are rebuilt, not added to.
    ASSERT_TRUE(m.t("pers").go_top());
    m.s.clc_all();
    // Rows marked as deleted can remain in the table after a rebuild, so they are skipped rather
    // than trusting row_count(). A duplicate February would show up as a second date.
    std::vector<base::Date> months;
    for (bool more = dd.go_top().ok(); more && !dd.eof(); more = dd.skip(1).ok())
        if (!dd.deleted()) months.push_back(dd.get("luna")->as_date());
    EXPECT_EQ(months, std::vector<base::Date>{D(2018, 2, 5)});
}
