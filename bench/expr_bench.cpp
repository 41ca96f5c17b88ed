// Evaluation cost of typical index keys and filters over the fields of a real table's row,
// and the cost of compiling them. VDZ_BENCH_BRIEF=1 uses a tiny table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/date.h"
#include "bench_support.h"
#include "tables/expr/expr.h"
#include "tables/dbf/table.h"

using namespace tables;

namespace {

// What a table evaluating its own keys sees: itself as the default table.
class RowContext : public EvalContext {
public:
    explicit RowContext(Table* t) : t_(t) {}
    const Settings& settings() const override { return s_; }
    Table* table(std::string_view alias) override {
        // An empty alias stands for an unqualified field name and "efact" serves the qualified
        // key, so both reach the same table. Another alias gives null.
        if (alias.empty() || alias == "efact") return t_;
        return nullptr;
    }

private:
    Table* t_;
    Settings s_;
};

struct Fixture {
    bench::TempFolder dir{"vdz_expr_bench"};  // removed after the table is closed
    // Declared after dir because members are destroyed in reverse order: the table has to let go
    // of its file before the folder is deleted.
    std::unique_ptr<Table> table;
    Fixture() {
        Structure fields = {fchar("nrf", 20), fdate("data"), fchar("den_m", 60), fnum("suma", 15, 2),
                            fnum("id15", 10, 0), fchar("tip", 1)};
        auto t = Table::create(dir.path() / "bench.dbf", fields);
        if (!t) {
            std::fprintf(stderr, "cannot create the bench table: %s\n", t.error().message.c_str());
            std::exit(1);
        }
        table = std::move(*t);
        int rows = bench::sized(1000, 10);
        // The modulo terms keep each date valid (days 1 to 28). With 1,000 rows the fixture ends
        // on row 500: FCT100500, 2012-09-25, suma 625 and tip "F", which meets both halves of
        // filter_and. With 10 rows it ends on row 5, whose suma of 6.25 fails the first half.
        for (int i = 1; i <= rows; ++i) {
            (void)table->append_blank();
            (void)table->replace("nrf", Value("FCT" + std::to_string(100000 + i)));
            (void)table->replace("data", Value(base::make_date(2012, 1 + i % 12, 1 + i % 28)));
            (void)table->replace("den_m", Value("Surub cu cap hexagonal M" + std::to_string(i % 40)));
            (void)table->replace("suma", Value(i * 1.25));
            (void)table->replace("id15", Value(i));
            (void)table->replace("tip", Value(i % 3 ? "F" : "A"));
        }
        (void)table->go(rows / 2);
    }
};

// Built on the first call and shared by the benchmarks after that. Callers fetch it before their
// timed loop, so filling the table is not measured. They also share its current row, so a
// benchmark that moved the record pointer would change what the next ones evaluate.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void eval_expression(benchmark::State& state, const char* text) {
    Fixture& f = fixture();
    RowContext ctx(f.table.get());
    // Compiled once, ahead of the loop, so that only evaluation is timed; compile_expression
    // measures the other half.
    auto e = Expr::compile(text);
    if (!e) {
        state.SkipWithError(e.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        auto v = e->eval(ctx);
        benchmark::DoNotOptimize(v);
    }
}

void read_field(benchmark::State& state) {
    Fixture& f = fixture();
    // The name is resolved to an index once, leaving the bare field read as a baseline for the
    // expression timings.
    int field = f.table->field_index("den_m");
    for (auto _ : state) {
        auto v = f.table->get(field);
        benchmark::DoNotOptimize(v);
    }
}

void compile_expression(benchmark::State& state) {
    for (auto _ : state) {
        auto e = Expr::compile("DTOS(data) + nrf");
        benchmark::DoNotOptimize(e);
    }
}

}  // namespace

BENCHMARK(read_field);
BENCHMARK_CAPTURE(eval_expression, key_dtos_data_nrf, "DTOS(data)+nrf");
BENCHMARK_CAPTURE(eval_expression, key_upper_den_m, "UPPER(den_m)");
BENCHMARK_CAPTURE(eval_expression, key_str_id15, "STR(id15,10)");
BENCHMARK_CAPTURE(eval_expression, key_qualified, "efact.nrf");
BENCHMARK_CAPTURE(eval_expression, filter_and, "suma > 100 AND tip = 'F'");
// The literal is only the beginning of the current row's FCT100500 at full size, so this compares
// texts of different lengths.
BENCHMARK_CAPTURE(eval_expression, filter_text_eq, "nrf = 'FCT100'");
BENCHMARK_CAPTURE(eval_expression, filter_contains, "'HEX' $ UPPER(den_m)");
BENCHMARK_CAPTURE(eval_expression, filter_date_range, "BETWEEN(data, {^2012-03-01}, {^2012-09-30})");
BENCHMARK(compile_expression);

BENCHMARK_MAIN();
