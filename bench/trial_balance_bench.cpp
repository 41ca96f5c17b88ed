// The trial balance at month scale: 200,000 note lines over 2,000 accounts. The first run writes
// the keys, the turnover, the closing notes, the carry and the journal numbers; a run again
// finds them in place and writes only the closing notes it rewrites.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "bench_support.h"
#include "calcule/ledger/trial_balance.h"
#include "calcule/ledger_support.h"
#include "core/tempdir.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace {

using tables::Value;

// A size line of /proc/self/status ("VmHWM:" peak resident, "VmRSS:" resident now), in MB.
double status_mb(const char* what) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(what, 0) == 0) return std::stod(line.substr(std::strlen(what))) / 1024.0;
    return 0;
}
// Starts the peak resident size again from the resident size now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The scripted side of the ui seam without its record of progress and status texts (a month's
// run shows one per line; a desktop's status bar keeps only the last).
struct quiet_ui : platform::ScriptedUi {
    void status(const std::string& text) override { last_status = text; }
    void progress(const std::string&, int) override {}
};

struct month {
    bench::TempFolder dir{"vdz-bal"};
    std::unique_ptr<ledgertest::company> co;

    month(int accounts, int lines) {
        core::set_temp_root(dir.path());
        co = std::make_unique<ledgertest::company>(dir.path());
        co->app.s_vc = 1;
        co->app.s_tv = 1;
        fill("cont", "f", [&](tables::Table& f) {
            for (int a = 0; a < accounts; ++a) {
                (void)f.append_blank();
                const char* sint = a % 4 == 0 ? "607" : a % 4 == 1 ? "707" : a % 4 == 2 ? "371" : "401";
                (void)f.replace("sint", Value(std::string(sint)));
                (void)f.replace("ana", Value(std::to_string(1000 + a)));
                (void)f.replace("tip_p", Value(std::string(a % 4 == 3 ? "P" : "A")));
            }
        });
        fill("note", "i", [&](tables::Table& i) {
            for (int n = 0; n < lines; ++n) {
                int a = n % accounts, b = (n * 7 + 3) % accounts;
                auto acc = [](int x) {
                    return std::pair{std::string(x % 4 == 0 ? "607" : x % 4 == 1 ? "707" : x % 4 == 2 ? "371" : "401"),
                                     std::to_string(1000 + x)};
                };
                auto [sd, ad] = acc(a);
                auto [sc, ac] = acc(b);
                (void)i.append_blank();
                (void)i.replace("nr_nota", Value(3));
                (void)i.replace("s_deb", Value(sd));
                (void)i.replace("a_deb", Value(ad));
                (void)i.replace("s_cdt", Value(sc));
                (void)i.replace("a_cdt", Value(ac));
                (void)i.replace("suma", Value(10.0 + n % 97));
                (void)i.replace("data", Value(base::make_date(2017, 3, 1 + n % 31)));
            }
        });
    }
    ~month() {
        co.reset();
        core::set_temp_root({});
    }
    // Fills a month table with its rows under exclusive use, then opens it again shared.
    void fill(const std::string& name, const std::string& alias, const std::function<void(tables::Table&)>& rows) {
        auto& ws = co->form.ws;
        ws.close_area(ws.area_of(alias));
        {
            tables::Workspace w;
            tables::UseOptions o;
            o.alias = alias;
            o.exclusive = true;
            auto t = w.use(co->path_of(name), o);
            if (!t) throw std::runtime_error(t.error().message);
            rows(**t);
        }
        if (!ledgertest::open_in(ws, co->path_of(name), alias)) throw std::runtime_error("cannot open " + name);
    }
};

void BM_ClcBal(benchmark::State& state) {
    const bool again = state.range(0) == 1;
    month m(bench::sized(2000, 40), bench::sized(200000, 400));
    if (again) (void)ledger::clc_bal(m.co->proc1);
    quiet_ui quiet;
    platform::ScopedUi scoped(quiet);
    reset_peak();
    const double before = status_mb("VmRSS:");
    for (auto _ : state) {
        bench::ProfiledScope profiled;
        if (!ledger::clc_bal(m.co->proc1)) state.SkipWithError("clc_bal failed");
    }
    state.counters["peak_growth_MB"] = status_mb("VmHWM:") - before;
}
BENCHMARK(BM_ClcBal)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->Name("BM_ClcBal/first_run");
BENCHMARK(BM_ClcBal)->Arg(1)->Unit(benchmark::kMillisecond)->Name("BM_ClcBal/second_run");

}  // namespace

BENCHMARK_MAIN();
