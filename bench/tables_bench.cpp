// The table engine on a table of ten fields: appends (exclusive, and shared with a lock per
// row), full scans reading two fields, random reads by record number, `cat` of the file, and a
// transaction over every row.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"

using namespace tables;
namespace fs = std::filesystem;

namespace {

// Measures the table engine's appends, scans, random reads and transactions against plain reads of
// the file. The writing benchmarks create their own files, while the reading ones share a single
// prepared table that is built on first use. All the files lie in one temporary folder that lives
// as long as the process. Rows come from a fixed sample, so runs work on the same data and the
// cost of making values stays small. The scans also report their time as a multiple of a plain
// read done in the same run.
uint32_t rows() { return bench::sized<uint32_t>(1000000, 2000); }

// The order matters: fields are addressed by position elsewhere. Sample lists its values in this
// order, the scans read 0 and 1, and the transaction writes 7, the qty field.
Structure ten_fields() {
    return {fnum("nr", 10, 0), fchar("name", 30),      fdate("day"),        fchar("city", 20),     fchar("street", 60),
            fnum("net", 15, 2), fnum("vat", 15, 2), fnum("qty", 12, 3), fnum("price", 14, 4), fchar("note", 40)};
}

const fs::path& bench_dir() {
    static const bench::TempFolder d("vdz-bench");  // removed at exit
    return d.path();
}

// Rows of values, cycled through by the appends.
struct Sample {
    std::vector<std::vector<Value>> rows;
    Sample() {
        // A fixed seed gives the same texts and amounts in every run, so file contents do not vary
        // between measurements.
        std::mt19937 rng(7);
        // The count must stay a power of two, because fill wraps its index with & 1023.
        for (int i = 0; i < 1024; ++i) {
            std::vector<Value> r;
            r.emplace_back(static_cast<double>(i));
            r.emplace_back("Client " + std::to_string(rng() % 100000) + " SRL");
            r.emplace_back(base::make_date(2024, 1 + i % 12, 1 + i % 28));
            r.emplace_back(std::string("Bucuresti"));
            r.emplace_back("Strada Lunga nr. " + std::to_string(i));
            // The largest value here is 99,999.99, well within the 15 digits and 2 decimals of the
            // field.
            r.emplace_back((rng() % 10000000) / 100.0);
            r.emplace_back((rng() % 1000000) / 100.0);
            r.emplace_back((rng() % 1000000) / 1000.0);
            r.emplace_back((rng() % 100000000) / 10000.0);
            r.emplace_back(std::string("observatii"));
            rows.push_back(std::move(r));
        }
    }
};
const Sample& sample() {
    static Sample s;
    return s;
}

// Stops at the first failed append or replace. The failure is reported through st when one is
// given; without it the function simply returns, leaving the rows written so far.
void fill(Table& t, uint32_t n, benchmark::State* st = nullptr) {
    const auto& s = sample();
    for (uint32_t i = 0; i < n; ++i) {
        if (!t.append_blank()) {
            if (st) st->SkipWithError("append failed");
            return;
        }
        // Row 1500 takes sample row 476, since 1500 - 1024 = 476.
        const auto& r = s.rows[i & 1023];
        for (int f = 0; f < 10; ++f) {
            // Field 0 gets the running index rather than the sample's number, which would repeat
            // after 1,024 rows.
            if (f == 0) {
                if (!t.replace(0, Value(static_cast<double>(i)))) {
                    if (st) st->SkipWithError("replace failed");
                    return;
                }
            } else if (!t.replace(f, r[static_cast<size_t>(f)])) {
                if (st) st->SkipWithError("replace failed");
                return;
            }
        }
    }
    (void)t.flush();
}

// The prepared table of rows() rows that the reading benchmarks use.
const fs::path& prepared() {
    // The initializer runs once, at the first call, and later calls return the stored path. The
    // table is closed when the lambda ends, before a reader opens it. If it could not be created,
    // the path is still returned and open_prepared reports the failure.
    static fs::path p = [] {
        fs::path f = bench_dir() / "read.dbf";
        auto t = Table::create(f, ten_fields());
        if (t) fill(**t, rows());
        return f;
    }();
    return p;
}

void append(benchmark::State& state, bool exclusive) {
    uint32_t n = rows();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The round number gives each pass a new file, so the appends start from an empty table.
        fs::path p = bench_dir() / ("append" + std::to_string(round++) + ".dbf");
        CreateOptions co;
        co.exclusive = exclusive;
        auto t = Table::create(p, ten_fields(), co);
        if (!t) {
            state.SkipWithError("create failed");
            break;
        }
        state.ResumeTiming();
        fill(**t, n, &state);
        // Closes the table while the clock is still running, so the cost of closing counts as part
        // of the appends. The file is removed only after that, untimed.
        t->reset();
        state.PauseTiming();
        fs::remove(p);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_AppendExclusive(benchmark::State& s) { append(s, true); }
void BM_AppendSharedLockPerRow(benchmark::State& s) { append(s, false); }

// The prepared table opened exclusive or shared; nullptr, the benchmark skipped, when it cannot be.
std::unique_ptr<Table> open_prepared(benchmark::State& state, bool exclusive) {
    OpenOptions o;
    o.exclusive = exclusive;
    auto t = Table::open(prepared(), o);
    if (!t) {
        state.SkipWithError("open failed");
        return nullptr;
    }
    // Ownership passes to the caller, whose benchmark closes the table when it returns.
    return std::move(*t);
}

// How a scan gets at its fields: a new value per read, the second field as stored bytes, or two
// values kept and overwritten.
enum class ScanRead { values, bytes, reused };

// The plain read of the prepared file in 1 MB pieces, in nanoseconds: the scans' anchor.
double plain_read_ns() {
    FILE* f = std::fopen(prepared().c_str(), "rb");
    // Zero stands for no measurement, and scan leaves such a result out.
    if (!f) return 0;
    // Allocated before the clock starts, so only the reading is measured.
    std::vector<char> buf(1 << 20);
    size_t total = 0;
    const auto t0 = std::chrono::steady_clock::now();
    while (size_t n = std::fread(buf.data(), 1, buf.size(), f)) total += n;
    const auto t1 = std::chrono::steady_clock::now();
    std::fclose(f);
    // Keeps the compiler from dropping the total as unused; sum and bytes in the scans are kept
    // for the same reason.
    benchmark::DoNotOptimize(total);
    return std::chrono::duration<double, std::nano>(t1 - t0).count();
}

void scan(benchmark::State& state, bool exclusive, ScanRead how = ScanRead::values) {
    auto t = open_prepared(state, exclusive);
    if (!t) return;
    Table& x = *t;
    double sum = 0;
    size_t bytes = 0;
    // Used only by the reused mode. They live outside the loops so that their storage can serve
    // row after row.
    Value a, b;
    double scan_ns = 0;
    for (auto _ : state) {
        // A clock of its own beside the library's, because the ratio computed after the loop needs
        // the scan time as a number.
        const auto t0 = std::chrono::steady_clock::now();
        (void)x.go_top();
        while (!x.eof()) {
            if (how == ScanRead::reused) {
                (void)x.get(0, a);
                (void)x.get(1, b);
                sum += a.as_number();
                bytes += b.as_text().size();
            } else {
                auto v = x.get(0);
                sum += v->as_number();
                if (how == ScanRead::bytes) {
                    bytes += x.field_bytes(1).size();
                } else {
                    auto w = x.get(1);
                    bytes += w->as_text().size();
                }
            }
            (void)x.skip();
        }
        scan_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * x.row_count());
    // The anchor in the same run (goal: within 3x of the plain read of the file).
    double best = 0;
    // The fastest of five reads is taken, which leaves out reads slowed by other activity or a
    // cold cache.
    for (int i = 0; i < 5; ++i) {
        const double r = plain_read_ns();
        if (r > 0 && (best == 0 || r < best)) best = r;
    }
    // Mean time per scan over the best plain read: 300 ms for three scans against 50 ms gives 2.
    // The counter is missing if no plain read succeeded.
    if (best > 0) state.counters["x_plain_read"] = scan_ns / double(state.iterations()) / best;
}

void BM_ScanTwoFieldsExclusive(benchmark::State& s) { scan(s, true); }
void BM_ScanTwoFieldsShared(benchmark::State& s) { scan(s, false); }
// The text field read as its stored bytes (no copy): what a grid or an export does.
void BM_ScanTwoFieldsExclusiveBytes(benchmark::State& s) { scan(s, true, ScanRead::bytes); }
// Each value read into one value kept across rows: no allocation per text.
void BM_ScanTwoFieldsExclusiveReused(benchmark::State& s) { scan(s, true, ScanRead::reused); }

void random_read(benchmark::State& state, bool exclusive) {
    auto t = open_prepared(state, exclusive);
    if (!t) return;
    Table& x = *t;
    uint32_t n = x.row_count();
    std::mt19937 rng(11);
    // The 65,536 record numbers are drawn beforehand, so the generator is not timed. Records count
    // from 1, hence 1 + rng() % n, which needs a table with at least one row. The mask 0xFFFF in
    // the loop wraps the index and must match this size.
    std::vector<uint32_t> order(1 << 16);
    for (auto& r : order) r = 1 + rng() % n;
    size_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        (void)x.go(order[i++ & 0xFFFF]);
        sum += x.get(0)->as_number();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_RandomReadExclusive(benchmark::State& s) { random_read(s, true); }
void BM_RandomReadShared(benchmark::State& s) { random_read(s, false); }

// One transaction of a shared workspace that changes a field of every row: it keeps each
// written row's lock (and its pre-image) until its end.
void BM_TransactionChangesEveryRow(benchmark::State& state) {
    const uint32_t n = bench::sized<uint32_t>(50000, 500);
    const fs::path p = bench_dir() / "txn.dbf";
    {
        CreateOptions co;
        // This exclusive handle is closed at the end of the block, before the workspace opens the
        // file.
        co.exclusive = true;
        auto t = Table::create(p, ten_fields(), co);
        if (!t) return state.SkipWithError("create failed");
        fill(**t, n);
    }
    Workspace ws;
    auto t = ws.use(p);
    if (!t) return state.SkipWithError("open failed");
    Table& x = **t;
    double round = 0;
    for (auto _ : state) {
        // The round is part of the value, so a further pass would change each row again. In round
        // 1, row 2500 gets 1 + 2.5 = 3.5; the thousandths fit the field's three decimals.
        ++round;
        if (!ws.begin_transaction()) return state.SkipWithError("begin failed");
        for (uint32_t r = 1; r <= n; ++r)
            if (!x.go(r) || !x.replace(7, Value(round + r / 1000.0))) return state.SkipWithError("change failed");
        // Ending the transaction is inside the timed part, as are its start and the changes.
        if (!ws.end_transaction()) return state.SkipWithError("end failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// Reading the same file as `cat` does: the yardstick of the scans.
void BM_CatFile(benchmark::State& state) {
    std::vector<char> buf(1 << 17);
    size_t total = 0;
    for (auto _ : state) {
        // Opening and closing are timed with the reading. The read loop ends at 0, the end of the
        // file, or at a negative result.
        int fd = ::open(prepared().c_str(), O_RDONLY);
        ssize_t r;
        while ((r = ::read(fd, buf.data(), buf.size())) > 0) total += static_cast<size_t>(r);
        ::close(fd);
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rows());
    // The total already adds up all the passes, so unlike the row count it is not multiplied by
    // the iterations.
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

}  // namespace

BENCHMARK(BM_AppendExclusive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AppendSharedLockPerRow)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScanTwoFieldsExclusive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTwoFieldsShared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTwoFieldsExclusiveBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTwoFieldsExclusiveReused)->Unit(benchmark::kMillisecond);
// One iteration is a single record read, so the library's default unit of nanoseconds is kept.
BENCHMARK(BM_RandomReadExclusive);
BENCHMARK(BM_RandomReadShared);
BENCHMARK(BM_CatFile)->Unit(benchmark::kMillisecond);
// One pass only: a single transaction over all the rows is the whole measurement.
BENCHMARK(BM_TransactionChangesEveryRow)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
