// The monthly pay computation over a month of employees shared on disk: built-in allowances,
// and a customer allowance script run for every employee.
#include <benchmark/benchmark.h>

#include "bench_form.h"
#include "bench_support.h"
#include "calcule/host_form.h"
#include "calcule/payroll/saly.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/registry.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace {

// Sets up a month of employees in a temporary folder and times one clc_all per employee, with or
// without a customer script. Both benchmarks call this one function and differ only in the flag,
// so the gap between their results is the cost of the script path. Tables are opened first, then
// constants are put and loaded, then the employees are written, and only the walk over them is
// timed.
void run(benchmark::State& state, bool script) {
    const int n = bench::sized(1000, 20);
    bench::TempFolder dir("payroll");
    core::application app;
    core::scoped_goapp use(app);
    platform::ScriptedUi ui;
    platform::ScopedUi use_ui(ui);
    app.data = base::make_date(2018, 3, 1);
    app.s_sal17 = 1;
    bench::installation_folders(app, dir.path());
    bench::bench_form f;
    bench::install_registry(app, f.ws, VDZ_REGISTRY_SOURCE);
    // Each table gets its own work area, so all three stay open together and can be reached by
    // alias.
    for (auto [crt, alias] : {std::pair{40, "saly"}, {41, "pers"}, {240, "cmedh"}}) {
        f.ws.select(f.ws.free_area());
        f.comune1.open_fis(crt, *app.data, {}, alias);
        (void)f.ws.table(alias)->set_buffering(tables::Buffering::row_optimistic);
    }
    calcule::payroll::saly s(&f);
    for (auto [code, v] : {std::pair{50, 21.0}, {49, 31.0}, {22, 1900.0}, {18, 4162.0}, {10, 168.0}, {27, 25.0},
                           {40, 25.0}, {41, 10.0}})
        s.pun_ct(code, v);
    // The flag is raised before loadsw runs, so loadsw already finds the holidays marked as
    // loaded.
    s.holidays_loaded = true;
    s.loadsw();
    auto& p = *f.ws.table("pers");
    // Employees differ only in number, personal code and agreed pay: the first has 2001, the
    // second 2002. The 21 and 10 days add up to the 31 put above for code 49.
    for (int i = 1; i <= n; ++i) {
        (void)p.append_blank();
        (void)p.replace("marca", tables::Value(double(i)));
        (void)p.replace("cod_pers", tables::Value(1800101000000.0 + i));
        (void)p.replace("negociat", tables::Value(2000.0 + i));
        (void)p.replace("zi_regie", tables::Value(21.0));
        (void)p.replace("zi_liber", tables::Value(10.0));
        (void)p.replace("p_conditii", tables::Value(10.0));
    }
    (void)p.table_update(true);
    if (script) {
        // The script is installed once, before timing. With `p_conditii` at 10, a `bx1` of 2000
        // gives `conditii` 200, and `vechime` becomes 0.
        app.s_sal14 = 1;
        (void)s.set_script(11, "local dd, ore = ...\nconditii = round(bx1 * p_conditii / 100, 0)\nvechime = 0");
    }
    for (auto _ : state) {
        // clc_all takes no argument, so the position in `pers` decides which employee is computed.
        // A failed move ends the pass just as the end of the table does. Later passes go over the
        // same records again.
        for (bool more = p.go_top().ok(); more && !p.eof(); more = p.skip(1).ok()) s.clc_all();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_clc_all(benchmark::State& state) { run(state, false); }
void BM_clc_all_script11(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_clc_all)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_clc_all_script11)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
