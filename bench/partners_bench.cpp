// Spreadsheet export and import of a 10,000-row, 10-column cursor; an XML document built from
// 10,000 template rows.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/date.h"
#include "base/text.h"
#include "bench_support.h"
#include "calcule/partners/office.h"
#include "calcule/partners/xmlbuild.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "core/tempdir.h"
#include "platform/os.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace {

using namespace tables;

// Times three operations around one cursor, `exp`: writing it to a spreadsheet, reading such a
// file back, and building an XML tree from template rows. Each benchmark constructs its own World
// before its loop, so filling the cursor is not part of the measured time. Data passes between
// setup and the timed calls through the workspace, by cursor alias, so the aliases used in both
// places must agree.
const int rows = bench::sized(10000, 100);

Structure ten_columns() {
    return {fchar("den", 30), fchar("cod", 10), fchar("oras", 20), fchar("obs", 40), fnum("cant", 12, 3),
            fnum("pret", 12, 4), fnum("valoare", 14, 2), fnum("tva", 14, 2), fdate("data"), fdate("scad")};
}

struct World {
    bench::TempFolder dir{"partners-bench"};
    core::application app;
    core::scoped_goapp use_app{app};
    platform::ScriptedUi ui;
    platform::ScopedUi use_ui{ui};
    calcule::proc p;
    Workspace ws;

    World() {
        core::set_temp_root(dir.path());
        app.cale_prg = dir.path();
        platform::set_opener("/bin/true");
        auto c = ws.create_cursor("exp", ten_columns());
        Table& t = **c;
        // Values depend only on the row index, so every run works on the same data. Days taken
        // modulo 28 exist in every month: row 40 gets month 1 + 40 % 12 = 5 and day 1 + 40 % 28 =
        // 13.
        for (int i = 0; i < rows; ++i) {
            (void)t.append_blank();
            (void)t.replace(0, Value("Partener " + std::to_string(i)));
            (void)t.replace(1, Value(std::to_string(1000000 + i)));
            (void)t.replace(2, Value("Bucuresti"));
            (void)t.replace(3, Value("observatii la randul " + std::to_string(i)));
            (void)t.replace(4, Value(i * 0.5));
            (void)t.replace(5, Value(12.3456 + i));
            (void)t.replace(6, Value(i * 7.25));
            (void)t.replace(7, Value(i * 1.38));
            (void)t.replace(8, Value(base::make_date(2024, 1 + i % 12, 1 + i % 28)));
            (void)t.replace(9, Value(base::make_date(2024, 1 + i % 12, 28)));
        }
        (void)t.flush();
    }
    // The body runs before the members are destroyed, so the process-wide opener and temp root
    // stop referring to `dir` while the folder still exists.
    ~World() {
        platform::set_opener({});
        core::set_temp_root({});
    }
};

void BM_export_xl(benchmark::State& state) {
    World w;
    for (auto _ : state) {
        auto out = partners::export_xl(w.p, w.ws, "exp", "export.xlsx");
        if (out.empty()) state.SkipWithError("export failed");
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_export_xl)->Unit(benchmark::kMillisecond);

void BM_xl_import(benchmark::State& state) {
    World w;
    // The import needs an input file, so one export is made here, outside the timing.
    auto file = partners::export_xl(w.p, w.ws, "exp", "import.xlsx");
    for (auto _ : state) {
        // Creating the target cursor is setup for each pass, so the clock is stopped around it.
        state.PauseTiming();
        (void)w.ws.create_cursor("tmpxl", ten_columns());
        state.ResumeTiming();
        if (!partners::xl_import(w.p, w.ws, file)) state.SkipWithError("import failed");
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_xl_import)->Unit(benchmark::kMillisecond);

void BM_xml_template(benchmark::State& state) {
    World w;
    auto tpl = w.ws.create_cursor("tpl", {fchar("formula", 60), fchar("cimp", 30), fchar("element", 20)});
    Table& t = **tpl;
    // The list repeats every five rows. Its entry 3 is empty, and those same rows (3, 8, 13 and so
    // on) get a formula below, so four rows in five name a field and one computes a value.
    const char* cimps[] = {"exp.den", "exp.data", "exp.valoare", "", "exp.cod"};
    for (int i = 0; i < rows; ++i) {
        (void)t.append_blank();
        if (i % 5 == 3) (void)t.replace("formula", Value("ROUND(exp.pret * 2, 2)"));
        (void)t.replace("cimp", Value(cimps[i % 5]));
        (void)t.replace("element", Value(fmt::format("e{}", i % 50)));
    }
    (void)w.ws.select("exp");
    (void)w.ws.table("exp")->go_top();
    // A new document for each pass keeps the tree at one element per template row under the root,
    // instead of growing with the iterations.
    for (auto _ : state) {
        partners::xml_document doc;
        auto root = doc.dom().append_child("declaratie");
        // xml_fa_valoarea is given the alias and no row number, so this loop must keep `tpl` on
        // the row being converted. `exp` was put on its first row before the loop and is not moved
        // here.
        for (auto s = t.go_top(); s && !t.eof(); s = t.skip(1)) {
            Value v = partners::xml_fa_valoarea(w.p, w.ws, "tpl");
            // Column 2, counted from zero, is `element`. Trimming keeps the padding of a
            // 20-character field out of the element name.
            std::string name(base::trim(t.get(2)->as_text()));
            partners::xml_fac_copil(w.p, doc, root, name, v);
        }
        // Asking for the text puts serialising inside the timed part, and the sink stops the
        // result from being discarded.
        benchmark::DoNotOptimize(doc.text().size());
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_xml_template)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
