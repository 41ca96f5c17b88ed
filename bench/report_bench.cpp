// Rendering the invoice layout `efactura` for a 1,000-line invoice: paginating, to PDF, to a
// multi-page TIFF file. VDZ_BENCH_BRIEF=1 uses 20 lines.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench_support.h"
#include "platform/qt/mptifflistener.h"
#include "platform/qt/report_qt.h"
#include "platform/report.h"
#include "tables/workspace.h"

namespace rep = platform::report;
namespace fs = std::filesystem;
using tables::Value;

namespace {

// Renders one generated invoice through the report engine and times three stages: paginating
// alone, paginating plus PDF, and paginating plus TIFF. A single Setup, made on first use, owns
// the Qt application, the layout and the workspace with a header cursor and a detail cursor joined
// by invoice id. Every benchmark checks its `ok` flag before the loop and is skipped with an error
// if the setup did not finish. This function gives the number of detail rows.
int lines() { return bench::sized(1000, 20); }

struct Setup {
    // Declared first so that it is destroyed last: the font metrics need a living Qt application.
    std::unique_ptr<QGuiApplication> app;
    tables::Workspace ws;
    rep::Layout layout;
    std::unique_ptr<rep::QtMetrics> metrics;
    bench::TempFolder folder{"vdz-report-bench"};
    // Refers to the path inside `folder`, so it must be declared after it.
    const fs::path& dir = folder.path();
    bool ok = false;

    Setup() {
        // Must come before the application object, because Qt chooses its platform plugin while
        // that object is being constructed.
        bench::offscreen_unless_chosen();
        // Qt keeps references to `argc` and `argv` for as long as the application lives, so these
        // are static and not locals of the constructor.
        static int argc = 1;
        static char name[] = "report_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
        metrics = std::make_unique<rep::QtMetrics>();
        auto l = rep::load_layout(fs::path(VDZ_RUNTIME_DIR) / "reports" / "efactura.rap");
        if (!l) {
            std::fprintf(stderr, "%s\n", l.error().message.c_str());
            // Leaving early keeps `ok` false, which is how the benchmarks learn that there is
            // nothing to render.
            return;
        }
        layout = std::move(*l);
        ok = fill();
    }
    bool fill() {
        using namespace tables;
        auto h = ws.create_cursor("whed", {fint("id_efact"), fchar("monedaFct", 5), fchar("monedatva", 5),
                                           fdate("dataFct"), fdate("datascd"), fnum("cursfct", 6, 2),
                                           fchar("tipFct", 5), fchar("nrf", 30), fchar("cli_cui", 20),
                                           fchar("cli_den", 200), fchar("fur_cui", 20), fchar("fur_den", 240),
                                           fnum("baza", 12, 2), fnum("val_tva", 12, 2), fnum("total", 12, 2),
                                           fnum("rotunjire", 12, 2), fnum("taxe", 12, 2), fnum("deduceri", 12, 2),
                                           fchar("obs", 240)});
        auto d = ws.create_cursor("wdet", {fint("crt"), fchar("den_prod", 200), fchar("um", 10), fnum("cant", 12, 4),
                                           fnum("pret", 12, 6), fnum("val_ftva", 12, 2), fint("proc_tva"),
                                           fchar("obs", 200), fnum("reducere", 12, 2), fnum("deduceri", 12, 2),
                                           fnum("taxe", 12, 2), fint("id_efact")});
        if (!h || !d) return false;
        Table& whed = **h;
        Table& wdet = **d;
        // `good` gathers the outcome of every step. Since && stops at the first failure, later
        // steps are not tried after it and the detail loop ends as well.
        bool good = whed.append_blank().ok() && whed.replace("id_efact", Value(1)).ok() &&
                    whed.replace("nrf", Value("BENCH-0001")).ok() &&
                    whed.replace("fur_den", Value("Furnizorul de proba SRL")).ok() &&
                    whed.replace("cli_den", Value("Clientul de proba SA")).ok() &&
                    whed.replace("dataFct", Value(base::make_date(2024, 5, 2))).ok();
        double total = 0;
        for (int i = 1; i <= lines() && good; ++i) {
            double v = 12.5 * i;
            total += v;
            good = wdet.append_blank().ok() && wdet.replace("crt", Value(i)).ok() &&
                   wdet.replace("den_prod", Value("Articol de proba cu un nume obisnuit " + std::to_string(i))).ok() &&
                   wdet.replace("um", Value("buc")).ok() && wdet.replace("cant", Value(i % 9 + 1)).ok() &&
                   wdet.replace("pret", Value(v / (i % 9 + 1))).ok() && wdet.replace("val_ftva", Value(v)).ok() &&
                   wdet.replace("proc_tva", Value(19)).ok() && wdet.replace("id_efact", Value(1)).ok();
        }
        // The header amounts can be written only now that the lines are summed. Twenty lines give
        // 12.5 * 210 = 2625, and 3123.75 with 19% added.
        good = good && whed.replace("baza", Value(total)).ok() && whed.replace("total", Value(total * 1.19)).ok();
        // The relation finds detail rows through an index on the id, so the tag is added and made
        // the active order before the relation is set. Moving the header to its first row comes
        // last, once the relation is there to follow it.
        TagInfo tag;
        tag.name = "ID_EFACT";
        tag.key_text = "id_efact";
        good = good && wdet.add_tag(tag).ok() && wdet.set_order("id_efact").ok() &&
               ws.set_relation("whed", "id_efact", "wdet").ok() && whed.go_top().ok();
        for (const char* v : {"x_vazator", "x_cumparator", "x_tva", "x_livrare", "x_plata", "x_deduceri"})
            ws.set_variable(v, Value(std::string("Denumire = valoare\r\nCod = 1\r\n")));
        return good;
    }
};

Setup& setup() {
    // Built at the first call and shared by all the benchmarks, since a process may hold only one
    // Qt application at a time and the invoice needs filling just once.
    static Setup s;
    return s;
}

void BM_InvoicePaginate(benchmark::State& state) {
    auto& s = setup();
    if (!s.ok) return state.SkipWithError("setup failed");
    size_t pages = 0;
    for (auto _ : state) {
        auto doc = rep::run(s.layout, s.ws, {}, *s.metrics);
        if (!doc) return state.SkipWithError(doc.error().message.c_str());
        // The document dies at the end of each pass, so its page count is copied out for the
        // counter.
        pages = doc->pages.size();
    }
    state.counters["pages"] = static_cast<double>(pages);
}

void BM_InvoicePdf(benchmark::State& state) {
    auto& s = setup();
    if (!s.ok) return state.SkipWithError("setup failed");
    for (auto _ : state) {
        // Pagination is part of this time too; subtracting the result of BM_InvoicePaginate gives
        // an estimate for the PDF writing alone.
        auto doc = rep::run(s.layout, s.ws, {}, *s.metrics);
        if (!doc) return state.SkipWithError(doc.error().message.c_str());
        if (!rep::to_pdf(*doc, s.dir / "f.pdf")) return state.SkipWithError("pdf failed");
    }
    // Every pass writes to the same name, so this is the size of the last file and can be read
    // only after the loop.
    state.counters["bytes"] = static_cast<double>(fs::file_size(s.dir / "f.pdf"));
}

void BM_InvoiceTiff(benchmark::State& state) {
    auto& s = setup();
    if (!s.ok) return state.SkipWithError("setup failed");
    for (auto _ : state) {
        auto doc = rep::run(s.layout, s.ws, {}, *s.metrics);
        if (!doc) return state.SkipWithError(doc.error().message.c_str());
        // A new listener for each pass, so no state is carried from one TIFF file to the next.
        rep::mptifflistener listener;
        listener.targetfilename = (s.dir / "f.TIF").string();
        listener.QuietMode = true;
        if (!rep::run_into(*doc, listener)) return state.SkipWithError("tiff failed");
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(s.dir / "f.TIF"));
}

}  // namespace

BENCHMARK(BM_InvoicePaginate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InvoicePdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InvoiceTiff)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
