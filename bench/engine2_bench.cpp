// Tables with their structural index, on the ten-field table: building a tag over every row, a
// random seek in it, and appends to a table with three tags (nrf, cod_f, DTOS(data)+nrf).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tables/dbf/table.h"

using namespace tables;
namespace fs = std::filesystem;

namespace {

bool brief() {
    const char* b = std::getenv("VDZ_BENCH_BRIEF");
    return b && *b && *b != '0';
}
uint32_t rows() { return brief() ? 2000 : 1000000; }

// N(10,0), C(30), D, C(20), C(60), N(15,2), N(15,2), N(12,3), N(14,4), C(40); the document number
// `nrf` is the C(20) (a key of DTOS(data)+nrf needs text).
Structure ten_fields() {
    return {fnum("nr", 10, 0),      fchar("cod_f", 30),     fdate("data"),         fchar("nrf", 20),
            fchar("den_b", 60),     fnum("val_tot", 15, 2), fnum("val_tva", 15, 2), fnum("cant", 12, 3),
            fnum("pret", 14, 4),    fchar("obs", 40)};
}

fs::path bench_dir() {
    static fs::path d = [] {
        fs::path p = fs::temp_directory_path() / ("vdz-bench-e2-" + std::to_string(getpid()));
        fs::create_directories(p);
        return p;
    }();
    return d;
}

std::string nrf_of(uint32_t i) { return "FA" + std::to_string((i * 2654435761u) % 100000000u); }

// The values of row i.
std::vector<Value> row_values(uint32_t i) {
    std::vector<Value> r;
    r.emplace_back(static_cast<double>(i));
    r.emplace_back("RO" + std::to_string(1000000 + (i * 7919u) % 50000u));
    r.emplace_back(base::make_date(2024, 1 + i % 12, 1 + i % 28));
    r.emplace_back(nrf_of(i));
    r.emplace_back("Client " + std::to_string(i % 50000) + " SRL");
    r.emplace_back((i % 10000000) / 100.0);
    r.emplace_back((i % 1000000) / 100.0);
    r.emplace_back((i % 1000000) / 1000.0);
    r.emplace_back((i % 100000000) / 10000.0);
    r.emplace_back(std::string("observatii"));
    return r;
}

bool fill(Table& t, uint32_t n, benchmark::State* st) {
    std::vector<std::vector<Value>> sample;
    for (uint32_t i = 0; i < 1024; ++i) sample.push_back(row_values(i));
    for (uint32_t i = 0; i < n; ++i) {
        if (!t.append_blank()) {
            if (st) st->SkipWithError("append failed");
            return false;
        }
        const auto& r = sample[i & 1023];
        for (int f = 0; f < 10; ++f) {
            Status s = f == 3 ? t.replace(f, Value(nrf_of(i))) : f == 0 ? t.replace(f, Value(static_cast<double>(i))) : t.replace(f, r[static_cast<size_t>(f)]);
            if (!s) {
                if (st) st->SkipWithError(s.error().message.c_str());
                return false;
            }
        }
    }
    return t.flush().ok();
}

TagInfo tag(const char* name, const char* key) {
    TagInfo t;
    t.name = name;
    t.key_text = key;
    return t;
}

// The prepared table of rows() rows with the tag nrf, for the seeks.
const fs::path& prepared() {
    static fs::path p = [] {
        fs::path f = bench_dir() / "seek.dbf";
        auto t = Table::create(f, ten_fields());
        if (t && fill(**t, rows(), nullptr)) (void)(*t)->add_tag(tag("nrf", "nrf"));
        return f;
    }();
    return p;
}

void BM_BuildTag(benchmark::State& state) {
    OpenOptions o;
    o.exclusive = true;
    auto t = Table::open(prepared(), o);
    if (!t) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        if (auto s = (*t)->add_tag(tag("nrf", "nrf")); !s) {
            state.SkipWithError(s.error().message.c_str());
            break;
        }
        if (auto s = (*t)->flush(); !s) state.SkipWithError("flush failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rows());
}

void seek(benchmark::State& state, bool exclusive) {
    OpenOptions o;
    o.exclusive = exclusive;
    auto t = Table::open(prepared(), o);
    if (!t || !(*t)->set_order("nrf")) {
        state.SkipWithError("open failed");
        return;
    }
    std::mt19937 rng(5);
    std::vector<Value> keys;
    for (int i = 0; i < 4096; ++i) keys.emplace_back(nrf_of(rng() % rows()));
    size_t i = 0, found = 0;
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        (void)(*t)->seek(keys[i++ & 4095]);
        found += (*t)->found();
    }
    const double seek_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count() / double(state.iterations());
    if (found != static_cast<size_t>(state.iterations())) state.SkipWithError("a key was not found");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    // The anchor, in the same run: a random read by record number as bench/tables_bench makes it
    // (goal: a seek within 4x of it).
    std::vector<uint32_t> recs;
    for (int k = 0; k < (1 << 16); ++k) recs.push_back(1 + static_cast<uint32_t>(rng() % rows()));
    (void)(*t)->set_order("");
    const size_t reads = std::max<size_t>(static_cast<size_t>(state.iterations()), 1);
    const auto r0 = std::chrono::steady_clock::now();
    double sink = 0;
    for (size_t k = 0; k < reads; ++k) {
        (void)(*t)->go(recs[k & 0xFFFF]);
        sink += (*t)->get(0)->as_number();
    }
    benchmark::DoNotOptimize(sink);
    const double read_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - r0).count() / double(reads);
    state.counters["random_read_ns"] = read_ns;
    state.counters["x_random_read"] = read_ns > 0 ? seek_ns / read_ns : 0;
}

void BM_SeekExclusive(benchmark::State& s) { seek(s, true); }
void BM_SeekShared(benchmark::State& s) { seek(s, false); }

void BM_AppendThreeTagsExclusive(benchmark::State& state) {
    const uint32_t n = rows();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::path p = bench_dir() / ("append" + std::to_string(round++) + ".dbf");
        auto t = Table::create(p, ten_fields());
        bool ok = t && (*t)->add_tag(tag("nrf", "nrf")) && (*t)->add_tag(tag("cod_f", "cod_f")) &&
                  (*t)->add_tag(tag("datanrf", "DTOS(data)+nrf"));
        if (!ok) {
            state.SkipWithError("create failed");
            break;
        }
        state.ResumeTiming();
        if (!fill(**t, n, &state)) break;
        t->reset();
        state.PauseTiming();
        fs::remove(p);
        fs::path cdx = p;
        fs::remove(cdx.replace_extension(".cdx"));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

}  // namespace

BENCHMARK(BM_BuildTag)->Unit(benchmark::kMillisecond)->Iterations(brief() ? 1 : 5);
BENCHMARK(BM_SeekExclusive);
BENCHMARK(BM_SeekShared);
BENCHMARK(BM_AppendThreeTagsExclusive)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(bench_dir(), ec);
    return 0;
}
