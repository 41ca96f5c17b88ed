// The import's comment removal over nested openers ("<!-" k times, then "-->" k times): each
// removal joins the text around it into the next comment. Goal: one pass, time in proportion to
// the text (a million openers well under a second; repeated passes took 2 s at 30,000).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "forms/functii.h"

namespace {

void BM_RemoveComments_NestedOpeners(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    std::string text;
    for (int i = 0; i < k; ++i) text += "<!-";
    for (int i = 0; i < k; ++i) text += "-->";
    for (auto _ : state) {
        std::string s = text;
        benchmark::DoNotOptimize(forms::remove_comments(s));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RemoveComments_NestedOpeners)->Arg(10'000)->Arg(30'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
