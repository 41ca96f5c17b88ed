// The kill loop: a writer (appends, key and memo changes, deletes; shared and exclusive use) is
// killed with SIGKILL at random moments, and after every kill the table must open with every tag
// equal to its rows and no committed row lost. Reports the counts of kills, sound tables, kills
// that left the index stale (rebuilt at the next opening) and unsound outcomes (goal: 0).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "bench_support.h"
#include "crash_check.h"

namespace {

bool counter_odd(const std::filesystem::path& cdx) {
    const std::string b = crashcheck::read_all(cdx);
    return b.size() > 11 && (static_cast<unsigned char>(b[11]) & 1);
}

void BM_KillLoop(benchmark::State& state) {
    const int kills = bench::sized(1000, 10);
    for (auto _ : state) {
        bench::TempFolder dir("vdz-kill");
        if (!crashcheck::make_table(dir.path(), 20)) {
            state.SkipWithError("cannot create the table");
            return;
        }
        std::mt19937 rng(11);
        uint32_t rows = 20;
        int sound = 0, stale = 0, unsound = 0, lost = 0;
        for (int k = 0; k < kills; ++k) {
            const bool exclusive = k % 2 == 1;
            const pid_t child = fork();
            if (child == 0) _exit(crashcheck::writer_loop(dir.path() / "t.dbf", exclusive, static_cast<unsigned>(k), 2000));
            usleep(1000 + static_cast<useconds_t>(rng() % 15000));
            kill(child, SIGKILL);
            int st = 0;
            waitpid(child, &st, 0);
            if (counter_odd(dir.path() / "t.cdx")) ++stale;
            uint32_t now = 0;
            {
                auto t = tables::Table::open(dir.path() / "t.dbf");
                if (t) now = (*t)->row_count();
            }
            const std::string why = crashcheck::check_after_crash(dir.path(), now, now);
            if (why.empty()) {
                ++sound;
            } else {
                ++unsound;
                std::fprintf(stderr, "kill %d: %s\n", k, why.c_str());
            }
            if (now < rows) ++lost;
            rows = std::max(rows, now);
        }
        state.counters["kills"] = kills;
        state.counters["sound"] = sound;
        state.counters["stale_rebuilt"] = stale;
        state.counters["unsound"] = unsound;
        state.counters["rows_went_back"] = lost;
        state.counters["rows_at_end"] = rows;
    }
}
BENCHMARK(BM_KillLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
