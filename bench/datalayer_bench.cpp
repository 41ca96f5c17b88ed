// Opening a month: thirty registry tables opened through open_fis with their structure and index
// checks (goal: under 50 ms for the thirty).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "base/clock.h"
#include "bench_support.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/registry.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace {

constexpr int tables_of_month = 30;

std::string month_registry() {
    std::string s = "version Q8\n";
    for (int n = 1; n <= tables_of_month; ++n) {
        s += fmt::format("table {} tab{}\nperiod month\n", n, n);
        s += fmt::format("field id{} I step 1\n", n);
        for (int f = 1; f <= 14; ++f) s += fmt::format("field c{} C {}\n", f, 10 + f);
        for (int f = 1; f <= 6; ++f) s += fmt::format("field n{} N 15 2\n", f);
        s += "field data D\nfield obs M\n";
        s += fmt::format("index ID-STR(ID{},10) UNIQ\nindex C1-C1\nindex C2-C2+C3\n", n);
    }
    return s;
}

void BM_OpenMonth(benchmark::State& state) {
    bench::TempFolder root("vdz-datalayer");
    core::application app;
    core::scoped_goapp use(app);
    platform::ScriptedUi ui;
    platform::ScopedUi use_ui(ui);
    app.caleins = root.path() / "instal3";
    app.calefis = root.path() / "firma";
    app.caletemp = root.path() / "temp";
    std::filesystem::create_directories(app.calefis);
    core::registry::source src;
    if (!core::registry::parse(month_registry(), "bench", src) || !core::registry::write_install(src, app.caleins)) {
        state.SkipWithError("cannot write the registry");
        return;
    }
    tables::Workspace ws;
    core::comune c(&ws);
    tables::UseOptions o;
    o.area = 20;
    o.alias = "install";
    o.read_only = true;
    auto reg = ws.use(app.caleins / "install.dbf", o);
    if (!reg || !(*reg)->set_order("crt")) {
        state.SkipWithError("cannot open the registry");
        return;
    }
    const base::Date d = base::make_date(2024, 3, 1);
    auto open_all = [&] {
        for (int n = 1; n <= tables_of_month; ++n) {
            int area = n < 20 ? n : n + 1;
            ws.select(area);
            c.open_fis(n, d);
        }
    };
    open_all();  // creates the files
    for (auto _ : state) {
        state.PauseTiming();
        for (int a : ws.used_areas())
            if (a != 20) ws.close_area(a);
        state.ResumeTiming();
        open_all();
    }
    state.counters["tables"] = tables_of_month;
}
BENCHMARK(BM_OpenMonth)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
