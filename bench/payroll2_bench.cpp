// The month's recapitulation, the payroll posting and the annual tax sheet over a company of
// 1,000 employees in ten work places (the sheet over twelve monthly files).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>

#include "bench_form.h"
#include "bench_support.h"
#include "calcule/payroll/posting.h"
#include "calcule/payroll/recap.h"
#include "calcule/payroll/saly.h"
#include "calcule/payroll/taxsheet.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "core/fatal.h"
#include "core/install_lists.h"
#include "core/registry.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace {

// Builds a small company in a temporary folder and times three payroll steps on it: the
// recapitulation, the posting of salaries and the annual tax sheet. The constructor prepares the
// registry, the lists, the work places and the rates; `open` then attaches one table under an
// alias and `fill_month` writes a month of finished pay records into it. The benchmarks open the
// tables by alias before the loop and hand over only the form or the objects built on it, so a
// changed alias breaks the link with the timed code. No pay is computed here, which keeps that
// cost out of all three results.
struct company {
    // Declaration order matters: `app` must exist before `use` takes it, and `f` before `p` and
    // `s` receive its address. Destruction runs in reverse, so the folder goes last, after the
    // form and its workspace.
    bench::TempFolder dir{"payroll2"};
    core::application app;
    core::scoped_goapp use{app};
    platform::ScriptedUi ui;
    platform::ScopedUi use_ui{ui};
    bench::bench_form f;
    calcule::proc p{&f};
    calcule::payroll::saly s{&f};
    int n = bench::sized(1000, 20);

    company() {
        app.data = base::make_date(2017, 12, 1);
        bench::installation_folders(app, dir.path());
        bench::install_registry(app, f.ws, VDZ_REGISTRY_SOURCE, VDZ_LISTS_SOURCE);
        tables::UseOptions o;
        o.alias = "tip_misc";
        (void)f.ws.use(app.caleins / "tip_misc.dbf", o);
        // The five lists are parallel, one entry in each per work place, and must keep equal
        // lengths. The codes G0 to G9 are the ones `fill_month` deals out with k % 10, so every
        // employee belongs to a listed place.
        for (int g = 0; g < 10; ++g) {
            app.tges1.push_back(std::string("G").append(std::to_string(g)));  // g++ 12: false -Wrestrict on "G" + ...
            app.tges2.push_back(3);
            app.tges3.push_back(std::to_string(g + 1));
            app.tges4.push_back(std::to_string(g + 11));
            app.tges5.push_back(5);
        }
        // These figures are assigned directly to `s`; the constructor makes no call that would
        // load them from a table.
        s.m_dd_lcr = 20;
        s.m_salminec = 1450;
        s.m_salme = 3131;
        s.m_cas_nrs = 5;
        s.m_gr3 = 26.3;
        s.m_gr3p = 10.5;
        s.m_cassf = 5.2;
        s.m_somf = 0.5;
        s.m_cci = 0.85;
        s.m_fdgar = 0.25;
        s.m_ribf = 0.15;
    }
    tables::Table* open(int crt, base::Date d, const char* alias) {
        // A free area is selected first, so that opening this table does not take the place of one
        // already open in the current area.
        f.ws.select(f.ws.free_area());
        f.comune1.open_fis(crt, d, {}, alias);
        auto* t = f.ws.table(alias);
        (void)t->set_buffering(tables::Buffering::row_optimistic);
        // The table belongs to the workspace and the caller only borrows the pointer, which is of
        // no use once the alias is closed.
        return t;
    }
    // A month's pay records of every employee, computed figures set directly.
    void fill_month(tables::Table& t, int month) {
        // Gross pay varies with employee and month, and the other amounts are fixed shares of it.
        // Employee 7 in month 12 gets 2000 + 7 + 12 = 2019, a `casat` of 2019 * 0.105 = 211.995,
        // place G7 and, as a multiple of 7, `temporar` 2.
        for (int k = 1; k <= n; ++k) {
            const double brut = 2000 + k + month;
            (void)t.append_blank();
            // Both texts fit with room to spare: employee 1000 gives 17 characters in `nume`, and
            // the place code has two.
            char nume[32], cod_g[8];
            std::snprintf(nume, sizeof nume, "salariat %d ion", k);
            std::snprintf(cod_g, sizeof cod_g, "G%d", k % 10);
            std::pair<const char*, tables::Value> cells[] = {
                {"marca", tables::Value(double(k))},
                {"cod_pers", tables::Value(1700101000000.0 + k)},
                {"nume", tables::Value(std::string(nume))},
                {"cod_g", tables::Value(std::string(cod_g))},
                {"temporar", tables::Value(double(k % 7 == 0 ? 2 : 1))},
                {"negociat", tables::Value(brut)},
                {"brut", tables::Value(brut)},
                {"b_cas_sc", tables::Value(brut)},
                {"baza_cas", tables::Value(brut)},
                {"cass_a_b", tables::Value(brut)},
                {"b_som55", tables::Value(brut)},
                {"casat", tables::Value(brut * 0.105)},
                {"cass_ol_s", tables::Value(brut * 0.055)},
                {"somaj", tables::Value(brut * 0.005)},
                {"ded_baza", tables::Value(270.0)},
                {"baza_imp", tables::Value(brut * 0.7)},
                {"imp_ret", tables::Value(brut * 0.112)},
                {"impozit", tables::Value(brut * 0.112)},
                {"r1", tables::Value(12.5)},
                {"avans_ac", tables::Value(500.0)},
            };
            for (const auto& [name, v] : cells) (void)t.replace(name, v);
        }
        (void)t.table_update(true);
        (void)t.flush();
    }
};

void BM_cre_vars2(benchmark::State& state) {
    company c;
    // The month number 12 matches the December date in `app.data`, so the records lie in the month
    // the application is working in.
    c.fill_month(*c.open(41, *c.app.data, "pers"), 12);
    for (auto _ : state)
        if (!calcule::payroll::cre_vars2(c.s, c.f)) state.SkipWithError("cre_vars2 stopped");
    state.SetItemsProcessed(state.iterations() * c.n);
}

void BM_cont_sal(benchmark::State& state) {
    company c;
    c.fill_month(*c.open(41, *c.app.data, "pers"), 12);
    // `i` is only opened, with no rows added here, while `r` is kept by reference because the
    // rules are written into it next.
    c.open(1, *c.app.data, "i");
    auto& r = *c.open(14, *c.app.data, "r");
    // Each entry becomes one row of `r`. The value 66 in `la_ce` occurs twice and is told apart by
    // `cm`: 1 goes with credit account 421 and 2 with 4211. All the other entries use `cm` 4.
    struct rule {
        int la_ce, cm;
        double proc;
        const char *deb, *ana, *cdt;
    } rules[] = {{66, 1, 100, "641", "999999", "421"}, {66, 2, 100, "641", "", "4211"}, {8, 4, 0, "421", "", "4315"},
                 {77, 4, 100, "421", "", "444"},       {74, 4, 100, "421", "", "4314"}, {7, 4, 0, "421", "", "4372"},
                 {9, 4, 0, "421", "", "427"},          {54, 4, 0, "421", "", "425"},    {92, 4, 0, "6451", "", "4315"},
                 {76, 4, 0, "6453", "", "4313"},       {81, 4, 0, "6452", "", "4371"},  {84, 4, 0, "635", "", "4316"}};
    for (const auto& x : rules) {
        (void)r.append_blank();
        (void)r.replace("nr_lucrnou", tables::Value(21.0));
        (void)r.replace("la_ce", tables::Value(double(x.la_ce)));
        (void)r.replace("cm", tables::Value(double(x.cm)));
        (void)r.replace("proc", tables::Value(x.proc));
        (void)r.replace("nr_nota", tables::Value(21.0));
        (void)r.replace("s_deb", tables::Value(x.deb));
        (void)r.replace("a_deb", tables::Value(x.ana));
        (void)r.replace("s_cdt", tables::Value(x.cdt));
        (void)r.replace("text", tables::Value("salarii"));
    }
    (void)r.table_update(true);
    for (auto _ : state) {
        // The result carries a bool, so there are two ways to fail: an error, or a run that ended
        // with false. The error is tested first because the value may be read only when there is
        // none.
        auto ran = calcule::payroll::cont_sal(c.p, c.s);
        if (!ran || !*ran) state.SkipWithError("cont_sal failed");
    }
    state.SetItemsProcessed(state.iterations() * c.n);
}

void BM_act_ff(benchmark::State& state) {
    company c;
    // The twelve files take turns under one alias, so each must be closed before the next is
    // opened. Employee 1 has a gross pay of 2002 in month 1 and 2013 in month 12, so the months
    // differ.
    for (int m = 1; m <= 12; ++m) {
        auto* t = c.open(41, base::make_date(2017, m, 1), "pers_m");
        c.fill_month(*t, m);
        (void)c.f.ws.close("pers_m");
    }
    // The two sheet tables stay open under their aliases for the whole loop; opening them is not
    // measured.
    c.open(73, *c.app.data, "ff1");
    c.open(75, *c.app.data, "ff2");
    for (auto _ : state)
        if (!calcule::payroll::act_ff(c.f)) state.SkipWithError("act_ff failed");
    // The rate counts employees, not monthly records: with 1,000 employees one pass counts 1,000
    // items, although 12,000 records were prepared.
    state.SetItemsProcessed(state.iterations() * c.n);
}

}  // namespace

BENCHMARK(BM_cre_vars2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cont_sal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_act_ff)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
