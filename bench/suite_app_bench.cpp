// The opening of a realistic month (5,000 documents, 50,000 movement lines, 2,000 partners,
// 1,000 articles) after its first opening: goal under 300 ms and under 100 MB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fmt/format.h>

#include "bench_support.h"
#include "core/suite_app.h"
#include "platform/ui.h"

namespace fs = std::filesystem;
using tables::Value;

namespace {

// Times app::open on a month that already holds data. A first opening creates the tables, which
// are then closed and filled directly through exclusive handles, and a second opening runs before
// the clock starts. The timed loop repeats the same opening, and the counters afterwards report
// peak memory and the rows found under the open aliases. The helper appends n rows, hands each
// with its index to the callback, and throws if the file cannot be opened or a row appended.
void fill(const fs::path& file, int n, const std::function<void(tables::Table&, int)>& row) {
    auto t = tables::Table::open(file, {.exclusive = true});
    if (!t) throw std::runtime_error("open " + file.string() + ": " + t.error().message);
    for (int i = 0; i < n; ++i) {
        if (!(*t)->append_blank()) throw std::runtime_error("append");
        row(**t, i);
    }
    (void)(*t)->flush();
}

void OpenMonth(benchmark::State& state) {
    bench::TempFolder dir("suite-app-bench");
    fs::path inst = dir.path() / "instal3", data = dir.path() / "firma", temp = dir.path() / "temp";
    fs::create_directories(data);
    fs::create_directories(temp);
    // Without the recursive option this copies the files directly in the folder and not its
    // subfolders. The target is created by the copy itself.
    fs::copy(fs::path(VDZ_RUNTIME_DIR) / "instal3", inst);
    platform::ScriptedUi ui;
    platform::ScopedUi use_ui(ui);
    core::app a;
    core::scoped_goapp use_app(a);
    a.caleins = inst;
    a.calefis = data;
    a.caletemp = temp;
    a.user = "ANA";
    a.s_numesc = "SC BENCH SRL";
    base::Date d = base::make_date(2017, 3, 15);
    a.data = d;
    a.open(d);  // the first opening creates the month's tables
    // The fills below open these files exclusively, so the workspace has to let go of them first.
    a.workspace().close_all();
    int docs = bench::sized(5000, 50), lines = bench::sized(50000, 500);
    int partners = bench::sized(2000, 20), articles = bench::sized(1000, 10);
    auto r = [](tables::Table& t, const char* f, const Value& v) { (void)t.replace(f, v); };
    fill(data / "terti.dbf", partners, [&](tables::Table& t, int i) {
        r(t, "cod_f", Value(fmt::format("RO{}", 1000 + i)));
        r(t, "den_b", Value(fmt::format("PARTENER {}", i)));
        r(t, "loc_livr", Value(1));
    });
    fill(data / "prod2017.dbf", articles, [&](tables::Table& t, int i) {
        r(t, "den_m", Value(fmt::format("ARTICOL {}", i)));
        r(t, "tva", Value(19));
        r(t, "tip_mf", Value(1));
    });
    fill(data / "fact317.dbf", docs, [&](tables::Table& t, int i) {
        r(t, "nrf", Value(fmt::format("F{}", i)));
        r(t, "data", Value(base::make_date(2017, 3, 1 + i % 28)));
        r(t, "tip_art", Value(1 + i % 2));
        // The remainder keeps each reference inside the partners written above: with 2,000 of
        // them, document 2000 is back at RO1000.
        r(t, "cod_f", Value(fmt::format("RO{}", 1000 + i % partners)));
        r(t, "val_tot", Value(100.0 + i));
    });
    fill(data / "misc317.dbf", lines, [&](tables::Table& t, int i) {
        r(t, "refer", Value(fmt::format("F{}", i % docs)));
        r(t, "den_m", Value(fmt::format("ARTICOL {}", i % articles)));
        r(t, "cod_g", Value("G1"));
        r(t, "cant", Value(1.0 + i % 7));
        r(t, "pret_in", Value(10.5));
    });
    a.open(d);  // settles the catalogs once
    for (auto _ : state) a.open(d);
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    // ru_maxrss is in kilobytes on Linux, hence the division by 1024. It is the peak of the whole
    // process, so the filling of the tables counts in it too.
    state.counters["peak_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
    auto rows = [&](const char* alias) {
        tables::Table* t = a.workspace().table(alias);
        // A count of -1 shows that the alias was not open, as distinct from an open table with no
        // rows.
        return t ? static_cast<double>(t->row_count()) : -1.0;
    };
    state.counters["docs"] = rows("o");
    state.counters["lines"] = rows("c");
    state.counters["partners"] = rows("l");
    state.counters["articles"] = rows("k");
}

}  // namespace

BENCHMARK(OpenMonth)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
