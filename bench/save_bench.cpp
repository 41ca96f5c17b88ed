// The buffered save of a form's workspace: 1,000 changed rows of a shared table under table
// buffering written by one save (each row locked, compared with the file and written).
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "forms/save.h"
#include "platform/ui.h"
#include "tables/workspace.h"

using namespace tables;

namespace {

// Times one save of many buffered row changes. The setup builds a file with twice as many rows as
// will change, closes it, and reopens it through a workspace with buffering on. Each pass edits
// the even rows while the clock is stopped, then times only forms::updaterows, so the cost of the
// edits stays out of the result.
void BM_SaveTableBuffered(benchmark::State& state) {
    const int changed = static_cast<int>(state.range(0));
    bench::TempFolder dir("vdz-bench-save");
    const auto file = dir.path() / "docs.dbf";
    {
        auto t = Table::create(file, {fnum("nr", 10), fchar("den", 40), fnum("suma", 14, 2), fdate("data")});
        if (!t) return state.SkipWithError(t.error().message.c_str());
        // With 1,000 changed rows the file holds 2,000, and the edits go to rows 2, 4 and so on up
        // to 2,000.
        for (int i = 1; i <= changed * 2; ++i) {
            (void)(*t)->append_blank();
            (void)(*t)->replace("nr", Value(i));
            (void)(*t)->replace("den", Value("document " + std::to_string(i)));
        }
    }
    platform::ScriptedUi ui;
    platform::ScopedUi scoped(ui);
    Workspace ws;
    ws.settings_mut().multilocks = true;
    auto t = ws.use(file, {.alias = "docs"});
    if (!t || !(*t)->set_buffering(5)) return state.SkipWithError("cannot open the table");
    forms::save_options opt;
    opt.folders = {dir.path()};
    opt.rows = forms::row_conflicts::ask;
    double v = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new v per pass keeps the saves real: row 2 gets 2 in the first pass and 3 in the
        // second.
        v += 1;
        for (int r = 1; r <= changed; ++r) {
            (void)(*t)->go(static_cast<uint32_t>(r * 2));
            (void)(*t)->replace("suma", Value(v + r));
        }
        state.ResumeTiming();
        if (!forms::updaterows(ws, opt)) return state.SkipWithError("the save failed");
    }
    state.SetItemsProcessed(state.iterations() * changed);
}

}  // namespace

BENCHMARK(BM_SaveTableBuffered)->Arg(bench::sized(1000, 50))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
