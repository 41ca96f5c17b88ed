// The retail shops' discharge for 20 shops over 50,000 lines and 10,000 collections, and the
// document and line checks over 5,000 documents and 50,000 lines, on the ledger tests' company.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "bench_support.h"
#include "calcule/ledger_support.h"
#include "calcule/stock/discharge.h"
#include "calcule/stock/doc_checks.h"
#include "calcule/stock/doc_values.h"
#include "core/tempdir.h"
#include "support/test_support.h"

namespace testsupport {
// Times the shops' discharge and three document checks on a generated company. The month
// constructor fills the company's tables h, o, c and j with rows computed from their index, loads
// r from a fixture file, and mirrors the shops into the application's tges lists. Both benchmarks
// build that month before their loop and then call the stock procedures through the company's
// proc1, so only the procedures are timed. The function here resolves fixture names under
// VDZ_BENCH_FIXTURES.
std::filesystem::path own_fixture(const std::string& sub) { return std::filesystem::path(VDZ_BENCH_FIXTURES) / sub; }
}  // namespace testsupport

namespace {

using tables::Value;

struct month {
    // Declared before co, so the company is destroyed while its folder still exists.
    bench::TempFolder dir{"stock-bench"};
    std::unique_ptr<ledgertest::company> co;
    int shops, docs, lines, collections;

    month(int shops_, int docs_, int lines_, int collections_)
        : shops(shops_), docs(docs_), lines(lines_), collections(collections_) {
        // Set before the company is constructed, so that the temporary root already lies in this
        // folder when the company starts up.
        core::set_temp_root(dir.path());
        co = std::make_unique<ledgertest::company>(dir.path());
        auto& a = co->app;
        a.s_incmag = 1;
        a.s_zmg = 2;
        a.calefis = dir.path() / "firma";
        auto& h = co->t("h");
        for (int s = 0; s < shops; ++s) {
            std::string code = fmt::format("S{:02}", s);
            (void)h.append_blank();
            (void)h.replace("cod_g", Value(code));
            (void)h.replace("gest", Value("MAGAZIN " + code));
            (void)h.replace("tip_gest", Value(1));
            (void)h.replace("tip_stoc", Value(2));
            (void)h.replace("ana_mag", Value(fmt::format("{}", 100 + s)));
            // The five lists run in parallel, one entry per shop in the order of the rows of h.
            // They repeat the row's values: shop 3 is S03 with 1, 103 and 2. A change to the row
            // needs the same change here.
            a.tges1.push_back(code);
            a.tges2.push_back(1);
            a.tges3.push_back(fmt::format("{}", 100 + s));
            a.tges4.push_back("");
            a.tges5.push_back(2);
        }
        (void)h.flush();
        (void)ledgertest::load_rows(co->t("r"), std::filesystem::path(VDZ_BENCH_FIXTURES) / "stock_discharge/r.txt");
        auto& o = co->t("o");
        // Odd documents get tip_art 1 and partner RO100, even ones 2 and RO200.
        for (int d = 0; d < docs; ++d) {
            (void)o.append_blank();
            (void)o.replace("nrf", Value(fmt::format("N{}", d)));
            (void)o.replace("tip_art", Value(d % 2 ? 1 : 2));
            (void)o.replace("cod_f", Value(d % 2 ? "RO100" : "RO200"));
            (void)o.replace("data", Value(base::make_date(2017, 3, 1 + d % 28)));
        }
        (void)o.flush();
        auto& c = co->t("c");
        for (int l = 0; l < lines; ++l) {
            int d = l % docs;
            (void)c.append_blank();
            (void)c.replace("refer", Value(fmt::format("N{}", d)));
            (void)c.replace("den_m", Value("MARFA A"));
            (void)c.replace("tip_art", Value(d % 2 ? 3 : 2));
            (void)c.replace("in", Value(d % 2 == 1));
            (void)c.replace("cod_g", Value(fmt::format("S{:02}", l % shops)));
            (void)c.replace("cant", Value(1 + l % 5));
            (void)c.replace("pret_in", Value(40.0));
            (void)c.replace("pret_mag", Value(59.5));
            (void)c.replace("pret_out", Value(50.0));
            (void)c.replace("dif_pret", Value(l % 7 == 0 ? 2.0 : 0.0));
            (void)c.replace("tva_v", Value(19.0));
        }
        (void)c.flush();
        auto& j = co->t("j");
        // Every tenth row has bc 96 and every fiftieth also has consig 1. With 20 shops these rows
        // fall only on S00 and S10, because a multiple of 10 leaves 0 or 10 when divided by 20.
        for (int k = 0; k < collections; ++k) {
            (void)j.append_blank();
            (void)j.replace("cod_g", Value(fmt::format("S{:02}", k % shops)));
            (void)j.replace("bc", Value(k % 10 == 0 ? 96 : 5));
            (void)j.replace("data_plt", Value(base::make_date(2017, 3, 1 + k % 28)));
            (void)j.replace("incasat", Value(119.0));
            (void)j.replace("dincaretva", Value(19.0));
            (void)j.replace("consig", Value(k % 50 == 0 ? 1 : 0));
            (void)j.replace("p_consig", Value(10.0));
        }
        (void)j.flush();
    }
    // The body runs before the members are destroyed, so the temporary root no longer names the
    // folder when that is removed.
    ~month() { core::set_temp_root({}); }
};

void BM_clcmag(benchmark::State& state) {
    month m(20, bench::sized(5000, 50), bench::sized(50000, 500), bench::sized(10000, 100));
    for (auto _ : state) {
        auto done = stock::clcmag(m.co->proc1);
        if (!done || !*done) state.SkipWithError("clcmag failed");
    }
    state.counters["lines"] = m.lines;
    state.counters["collections"] = m.collections;
}
// A fixed count makes the library call the function once with three passes, instead of calling it
// again with growing counts and building the month each time.
BENCHMARK(BM_clcmag)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_document_checks(benchmark::State& state) {
    // No collections are asked for, so j stays empty here.
    month m(20, bench::sized(5000, 50), bench::sized(50000, 500), 0);
    auto& p = m.co->proc1;
    for (auto _ : state) {
        p.err_text(1);
        stock::ver_fct(p);
        stock::verif_misc(p);
        stock::ver_fct_val(p);
    }
    state.counters["documents"] = m.docs;
    state.counters["lines"] = m.lines;
}
BENCHMARK(BM_document_checks)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
