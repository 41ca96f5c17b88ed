// A browse form over 100,000 rows: the time until it is open and ready, and a sort of its rows
// by a header click (text, date and amount columns). VDZ_BENCH_BRIEF=1 uses 1,000 rows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <string>

#include <QApplication>
#include <QTimer>

#include "base/date.h"
#include "bench_support.h"
#include "core/app.h"
#include "core/tempdir.h"
#include "forms/qt/formbrow.h"
#include "forms/qt/grd.h"
#include "forms/rowset.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;
using tables::Value;

namespace {

int row_count() { return bench::sized(100000, 1000); }

// The invoices table, made once per run in a folder of its own (removed at exit).
const fs::path& invoices() {
    static const bench::TempFolder dir("vdz-forms-bench");
    // The lambda runs once, on the first call. Its table handle is local and goes away on return,
    // so the file is no longer held by it when a form or workspace opens the path.
    static fs::path file = [] {
        fs::path f = dir.path() / "fact.dbf";
        using namespace tables;
        auto t = Table::create(f, {fint("id", true), fchar("nrf", 10), fdate("data"), fchar("den", 60),
                                   fnum("suma", 12, 2)});
        if (!t) std::abort();
        const int n = row_count();
        // The multiplier scatters the document numbers so that they do not arrive sorted: with
        // 100,000 rows, row 1 gets F7919 and row 2 gets F15838. The amounts run from -300 to
        // 948.75, so a sort on them meets both signs.
        for (int i = 1; i <= n; ++i) {
            (void)(*t)->append_blank();
            (void)(*t)->replace("nrf", Value(fmt::format("F{}", (i * 7919) % n)));
            (void)(*t)->replace("data", Value(base::make_date(2020 + i % 5, 1 + i % 12, 1 + i % 28)));
            (void)(*t)->replace("den", Value(fmt::format("Partener {}", (i * 104729) % 9973)));
            (void)(*t)->replace("suma", Value((i % 1000) * 1.25 - 300));
        }
        return f;
    }();
    return file;
}

class list_form : public forms::qt::formbrow {
public:
    list_form() {
        nume_id = "id";
        cu_filtru = true;
    }
    // The table is opened before the grid is bound, because the record source and the column names
    // refer to it by the alias "fact".
    void Load() override {
        formbrow::Load();
        (void)workspace().use(invoices(), {.alias = "fact", .select = true});
        Grd1->set_record_source(workspace(), "fact");
        Grd1->set_columns({{"fact.nrf", "Nr.document", 90, ""},
                           {"fact.data", "din data", 90, ""},
                           {"fact.den", "Partener", 240, ""},
                           {"fact.suma", "Suma", 100, ""}});
    }
    bool Init() override {
        // A refusal by the base form is passed on at once, and req1 is then not run.
        if (!formbrow::Init()) return false;
        req1();
        return true;
    }
};

void BM_BrowseFormOpens(benchmark::State& state) {
    // Called for its side effect: the table is made here, before timing starts, and not within the
    // first iteration.
    invoices();
    for (auto _ : state) {
        // A new form for each iteration, so its construction and destruction are part of the
        // measured time.
        list_form form;
        // Ready: the first turn of its event loop, after Load, Init, the count and the first paint.
        QTimer::singleShot(0, &form, [&form] { form.release(); });
        // Blocks until the timer queued above releases the form. The timer has to be queued first,
        // since nothing after this call runs while the form is open.
        form.run();
        benchmark::DoNotOptimize(form.Grd1->row_count());
    }
    state.counters["rows"] = row_count();
}
BENCHMARK(BM_BrowseFormOpens)->Unit(benchmark::kMillisecond);

// Sorts the row set directly, without a form or a grid, so painting does not enter the figure.
void BM_SortRows(benchmark::State& state) {
    tables::Workspace ws;
    auto t = ws.use(invoices(), {.alias = "fact"});
    if (!t) std::abort();
    forms::rowset rows(**t);
    (void)rows.requery();
    // The argument is a position in the table's structure, counted from 0: 3 is den (text), 2 is
    // data (date) and 4 is suma (amount). Reordering the fields in invoices() would silently
    // change what is sorted.
    const int field = static_cast<int>(state.range(0));
    // The type goes to the sort, whose last flag is set only for character fields, and it also
    // labels the result.
    const char type = (*t)->structure()[static_cast<size_t>(field)].type;
    for (auto _ : state) {
        (void)rows.sort({{field, type, type == 'C'}});
        benchmark::DoNotOptimize(rows.recno(0));
    }
    state.SetLabel(std::string(1, type));
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_SortRows)->Arg(3)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, because that is when Qt picks its platform
    // plugin. It lets the forms run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Forms need a live QApplication, which is why main is written out here instead of using
    // BENCHMARK_MAIN. It outlives the benchmarks run below.
    QApplication app(argc, argv);
    core::application goapp;
    core::scoped_goapp use(goapp);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
