// Compound index files: building a tag over 1,000,000 keys, a random seek in it, and keys
// inserted one by one at the end (the append path), exclusive and shared.
// VDZ_BENCH_BRIEF=1 uses tiny sizes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "bench_support.h"
#include "tables/cdx/cdx.h"

namespace fs = std::filesystem;
using namespace tables;

namespace {

const uint32_t kKeys = bench::sized<uint32_t>(1'000'000, 10'000);

// The benchmark's own folder, removed at exit.
const bench::TempFolder work("vdz-cdx-bench");

const fs::path& work_dir() { return work.path(); }

CdxTagDef def(Kind k, int width) {
    CdxTagDef d;
    d.info.name = "K";
    d.info.key_text = "nrf";
    d.info.key_kind = k;
    d.info.key_width = width;
    return d;
}

// Document numbers as the tables hold them: a series and a number, in row order (shuffled).
CdxKeys char_keys(uint32_t n) {
    const CdxTagDef d = def(Kind::Text, 10);
    CdxKeys keys(d);
    keys.reserve(n);
    std::mt19937 rng(7);
    for (uint32_t r = 1; r <= n; ++r) {
        char k[16];
        std::snprintf(k, sizeof k, "FV%07u", static_cast<unsigned>(rng() % (n * 2)));
        keys.add(k, r);
    }
    return keys;
}

CdxKeys number_keys(uint32_t n) {
    const CdxTagDef d = def(Kind::Number, 8);
    CdxKeys keys(d);
    keys.reserve(n);
    std::mt19937 rng(8);
    for (uint32_t r = 1; r <= n; ++r) keys.add(cdx_make_key(d, Value((rng() % 10'000'000) / 100.0)), r);
    return keys;
}

void build(benchmark::State& state, const CdxTagDef& d, const CdxKeys& keys) {
    const fs::path p = work_dir() / "build.cdx";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(p);
        CdxKeys copy = keys;
        auto f = CdxFile::create(p, {.exclusive = true});
        state.ResumeTiming();
        if (!f || !(*f)->add_tag(d, std::move(copy)).ok() || !(*f)->flush().ok()) state.SkipWithError("build failed");
        f->reset();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
    state.counters["file_MB"] = static_cast<double>(fs::file_size(p)) / 1e6;
}

void BM_BuildCharacterTag(benchmark::State& state) {
    static const CdxKeys keys = char_keys(kKeys);
    build(state, def(Kind::Text, 10), keys);
}
BENCHMARK(BM_BuildCharacterTag)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(5, 1));

void BM_BuildNumericTag(benchmark::State& state) {
    static const CdxKeys keys = number_keys(kKeys);
    build(state, def(Kind::Number, 8), keys);
}
BENCHMARK(BM_BuildNumericTag)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(5, 1));

// A 1,000,000-key character tag, built once.
const fs::path& seek_file() {
    static const fs::path p = [] {
        fs::path q = work_dir() / "seek.cdx";
        auto f = CdxFile::create(q, {.exclusive = true});
        if (f) (void)(*f)->add_tag(def(Kind::Text, 10), char_keys(kKeys));
        return q;
    }();
    return p;
}

void seek(benchmark::State& state, bool exclusive) {
    auto f = CdxFile::open(seek_file(), {.read_only = true, .exclusive = exclusive});
    if (!f) {
        state.SkipWithError("open failed");
        return;
    }
    auto ix = (*f)->open_tag("K", Kind::Text);
    auto c = (*ix)->cursor();
    std::mt19937 rng(9);
    uint64_t found = 0;
    char k[16];
    for (auto _ : state) {
        std::snprintf(k, sizeof k, "FV%07u", static_cast<unsigned>(rng() % (kKeys * 2)));
        auto r = c->seek(k, false);
        found += r.second;
        benchmark::DoNotOptimize(r);
    }
    state.counters["found_pct"] = 100.0 * static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_RandomSeekExclusive(benchmark::State& state) { seek(state, true); }
BENCHMARK(BM_RandomSeekExclusive)->Unit(benchmark::kNanosecond);

// Shared use: every seek first checks the file's change counter (two small reads).
void BM_RandomSeekShared(benchmark::State& state) { seek(state, false); }
BENCHMARK(BM_RandomSeekShared)->Unit(benchmark::kNanosecond);

void append(benchmark::State& state, bool exclusive) {
    const CdxTagDef d = def(Kind::Number, 8);
    const uint32_t n = exclusive ? kKeys : kKeys / 10;
    const fs::path p = work_dir() / "append.cdx";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(p);
        auto f = CdxFile::create(p, {.exclusive = exclusive});
        (void)(*f)->add_tag(d, CdxKeys(d));
        auto ix = (*f)->open_tag("K", Kind::Number);
        state.ResumeTiming();
        for (uint32_t r = 1; r <= n; ++r)
            if (!(*ix)->insert(cdx_make_key(d, Value(static_cast<int>(r))), r).ok()) {
                state.SkipWithError("insert failed");
                break;
            }
        if (!(*f)->flush().ok()) state.SkipWithError("flush failed");
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_AppendExclusive(benchmark::State& state) { append(state, true); }
BENCHMARK(BM_AppendExclusive)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(3, 1));

// Shared use: each key is written through at once (new nodes first, counter odd meanwhile).
void BM_AppendShared(benchmark::State& state) { append(state, false); }
BENCHMARK(BM_AppendShared)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
