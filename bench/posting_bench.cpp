// Posting at month scale: the month's documents reposted by the grid (10,000 documents of five
// lines, a 300-rule grid), the month's payments (20,000) and the depreciation of 2,000 cards,
// on the shared tables of a company built from the registry.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <map>
#include <stdexcept>

#include "base/date.h"
#include "bench_support.h"
#include "bench_form.h"
#include "calcule/host_form.h"
#include "calcule/ledger/depreciation.h"
#include "calcule/ledger/payments.h"
#include "calcule/ledger/posting.h"
#include "calcule/proc.h"
#include "calcule/run.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/install_lists.h"
#include "core/registry.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace {

using namespace tables;
namespace fs = std::filesystem;

// Times three postings (documents, payments and depreciation) on tables that `company` creates
// from the registry and fills row by row. The derived form here supplies the step that writes out
// pending rows in all open areas, and the procedure object is built on that form. Each benchmark
// constructs a fresh company, adds its rules and source rows, and only then enters the timed loop.
// Setup mistakes throw, while a failed posting marks the benchmark as skipped with an error.
class bench_form : public bench::bench_form {
public:
    // Walks work areas 1 to 199 and skips those with no table. The first failing update ends the
    // walk and its error is returned, so areas with higher numbers are then left untouched. With
    // nothing open the answer is true.
    base::Result<bool> updaterows() override {
        for (int a = 1; a < 200; ++a)
            if (auto* t = ws.at(a))
                if (auto s = t->table_update(true, true); !s) return s.error();
        return true;
    }
};

// A company of the registry's tables (empty) under their month's aliases.
struct company {
    // `form` is declared before `proc1`, which takes its address, and before `t`, whose pointers
    // refer to tables in the form's workspace. Reverse destruction therefore removes the users
    // first and the folder last.
    bench::TempFolder dir{"posting-bench"};
    core::application app;
    core::scoped_goapp use_app{app};
    platform::ScriptedUi ui;
    platform::ScopedUi use_ui{ui};
    bench_form form;
    calcule::proc proc1{&form};
    std::map<std::string, Table*> t;

    company() {
        // The working date is in March 2017, and the source rows below are dated in that month
        // too.
        app.data = base::make_date(2017, 3, 31);
        app.w_ro = false;
        app.s_zeci = 2;
        app.nrztvan = 2;
        app.s_tva = 1;
        app.s_inccc = 1;
        bench::installation_folders(app, dir.path());
        auto src = core::registry::read_folder(VDZ_REGISTRY_SOURCE);
        if (!src) throw std::runtime_error(src.error().message);
        if (!core::write_lists(VDZ_LISTS_SOURCE, app.caleins)) throw std::runtime_error("lists");
        const std::map<std::string, std::string> aliases = {
            {"note", "i"},       {"misc", "c"},       {"gestiuni", "h"}, {"plat", "j"},   {"contari", "r"},
            {"fact", "o"},       {"prod2017", "k"},   {"banci", "banci"}, {"tip_doc", "tip_doc"},
            {"tip_mf", "tip_mf"}, {"cont", "f"},      {"tipuri", "d"},   {"mifix", "mifix"}, {"mifix2", "mifix2"},
            {"comz", "comz"}};
        // Only registry tables named in the alias map are created; the rest are passed over. The
        // file keeps the registry name and the alias is what later code uses: `fact` becomes
        // fact.dbf, opened as `o`.
        for (const auto& e : src->tables) {
            auto a = aliases.find(e.nume);
            if (a == aliases.end()) continue;
            fs::path file = app.calefis / (e.nume + ".dbf");
            {
                // The inner block ends the life of this handle before `open` uses the same file
                // through the workspace.
                auto tb = Table::create(file, core::registry::structure_of(e));
                if (!tb) throw std::runtime_error(tb.error().message);
                // An index line that yields no tag name is skipped. Tags are added while the table
                // is still empty, so there are no rows to index yet.
                for (const auto& line : e.taguri) {
                    auto il = core::registry::split_index_line(line);
                    if (il.tag.empty()) continue;
                    TagInfo tag;
                    tag.name = il.tag;
                    tag.key_text = il.expr;
                    if (!(*tb)->add_tag(tag)) throw std::runtime_error("tag " + il.tag);
                }
            }
            open(file, a->second);
        }
        open(app.caleins / "tip_misc.dbf", "tip_misc");
        // Init runs last, when the tables are already open under their aliases.
        proc1.Init();
    }
    void open(const fs::path& file, const std::string& alias) {
        UseOptions o;
        o.alias = alias;
        auto tb = form.ws.use(file, o);
        // Opening is tested first, because the table can be reached for buffering only if it
        // succeeded.
        if (!tb || !(*tb)->set_buffering(Buffering::row_optimistic)) throw std::runtime_error("open " + alias);
        t[alias] = *tb;
    }
    // Appends one row, sets the named cells and writes it out at once, so no row is left pending
    // when the next one starts. An alias that was never opened makes `at` throw, and a refused
    // field is reported as alias.field, so a bad setup cannot pass for a fast benchmark.
    void row(const std::string& alias, std::initializer_list<std::pair<const char*, Value>> cells) {
        Table& tb = *t.at(alias);
        if (!tb.append_blank()) throw std::runtime_error("append " + alias);
        for (auto& [f, v] : cells)
            if (!tb.replace(f, v)) throw std::runtime_error(fmt::format("{}.{}", alias, f));
        if (!tb.table_update()) throw std::runtime_error("update " + alias);
    }
    void accounts(std::initializer_list<const char*> keys) {
        // Each account is its own synthetic account: the same text goes into `key` and `sint`.
        for (const char* k : keys) row("f", {{"key", Value(k)}, {"sint", Value(k)}});
    }
};

void BM_cont_fct(benchmark::State& state) {
    const int docs = bench::sized(10000, 50);
    company co;
    co.row("h", {{"cod_g", Value("D1")}, {"tip_gest", Value(3)}, {"tip_stoc", Value(5)}, {"ana_mag", Value("1")}});
    co.row("tip_doc", {{"ord", Value(1)}, {"denum", Value("FACTURA")}});
    // Article t has type t, so the 20 types are all in use and the type numbers 1 to 20 in the
    // rules below each meet an article.
    for (int t = 1; t <= 20; ++t) {
        co.row("tip_mf", {{"ord", Value(t)}, {"denum", Value(fmt::format("TIP {}", t))}, {"stoc", Value(1)},
                          {"cont_s", Value("371")}, {"cont_vn", Value("707")}, {"cont_ch", Value("607")}});
        co.row("k", {{"den_m", Value(fmt::format("ART {}", t))}, {"tip_mf", Value(t)}, {"tva", Value(19)}});
    }
    // 300 rules: work numbers 2 and 3, value kinds 1 and 3, by article type, many locations.
    for (int n = 0; n < 300; ++n) {
        // The two choices have different periods, so four rules in a row cover every pairing: n =
        // 0 to 3 give work and kind 2/1, 3/1, 2/3 and 3/3.
        int work = n % 2 ? 3 : 2, la_ce = n % 4 < 2 ? 1 : 3;
        // The first 40 rules carry `**` as location and the others their own code, G40 to G299,
        // while the document lines use D1. The pointer from c_str stays valid because the
        // formatted string lives until the whole call to `row` has ended.
        co.row("r", {{"nr_lucrnou", Value(work)}, {"la_ce", Value(la_ce)}, {"tip_marfa", Value(n % 20 + 1)},
                     {"tip_doc", Value(99999)}, {"cod_g", Value(n < 40 ? "**" : fmt::format("G{}", n).c_str())},
                     {"cu_gest", Value("**")}, {"nr_nota", Value(work)}, {"s_deb", Value(work == 3 ? "9999" : "4111")},
                     {"a_deb", Value("999999")}, {"s_cdt", Value(work == 3 ? "401" : "9997")}, {"ordine", Value(n + 1)}});
    }
    for (int d = 0; d < docs; ++d) {
        // The number links a document with its lines: `nrf` in `o` equals `refer` in `c`. Odd
        // documents get `in` true on their lines and even ones false.
        std::string nrf = fmt::format("D{}", d);
        co.row("o", {{"nrf", Value(nrf)}, {"tip_art", Value(d % 2 ? 1 : 2)}, {"tip_doc", Value(1)},
                     {"data", Value(base::make_date(2017, 3, 1 + d % 28))}});
        // Articles shift by one with each document and wrap at 20: document 18 has articles 19,
        // 20, 1, 2 and 3. The tax of 3.8 is 19% of 2 * 10.
        for (int l = 0; l < 5; ++l)
            co.row("c", {{"refer", Value(nrf)}, {"den_m", Value(fmt::format("ART {}", (d + l) % 20 + 1))},
                         {"cod_g", Value("D1")}, {"tip_art", Value(d % 2 ? 3 : 2)}, {"in", Value(d % 2 == 1)},
                         {"cant", Value(2.0)}, {"pret_in", Value(10.0)}, {"pret_out", Value(12.0)},
                         {"tva_v", Value(19)}, {"val_tva", Value(3.8)}});
    }
    calcule::run_ctx ctx;
    ctx.cls_d = *co.app.data;
    for (auto _ : state) {
        // The scope sits inside the loop, so it covers the posting and not the long setup before
        // it.
        bench::ProfiledScope profiled;
        if (!ledger::cont_fct(co.proc1, ctx, 0)) state.SkipWithError("cont_fct failed");
    }
    state.counters["documents"] = docs;
    // Reported after the run, this is the number of rows in `i`, the alias given to the `note`
    // table.
    state.counters["lines"] = static_cast<double>(co.t.at("i")->row_count());
}
// One iteration only, because the posting works on tables that are not rebuilt inside the loop; a
// second pass would start from a different state.
BENCHMARK(BM_cont_fct)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_cont_plt(benchmark::State& state) {
    const int n = bench::sized(20000, 50);
    company co;
    co.accounts({"5121", "5311", "401", "4111", "4427", "707"});
    co.row("banci", {{"crt", Value(0)}, {"den_b", Value("CASA")}, {"cont_s", Value("5311")}, {"nr_nota", Value(91)}});
    co.row("banci", {{"crt", Value(1)}, {"den_b", Value("BANCA")}, {"cont_s", Value("5121")}, {"nr_nota", Value(91)}});
    // Parity decides the kind of payment, down to the name of the field that gets the 100. Payment
    // 7 goes through bank 1 with `platit` and account 401; payment 8 through bank 0 with `incasat`
    // and 4111. Multiples of 10 are even, so `dincaretva` is non-zero only on the `incasat` side.
    for (int k = 0; k < n; ++k)
        co.row("j", {{"bc", Value(k % 2)}, {"ident", Value(fmt::format("P{}", k))}, {"refer", Value(fmt::format("F{}", k))},
                     {"data_plt", Value(base::make_date(2017, 3, 1 + k % 28))},
                     {k % 2 ? "platit" : "incasat", Value(100.0)}, {"sint", Value(k % 2 ? "401" : "4111")},
                     {"dincaretva", Value(k % 10 == 0 ? 19.0 : 0.0)}, {"cod_g", Value("M1")}, {"sinttva", Value("4427")}});
    for (auto _ : state) {
        bench::ProfiledScope profiled;
        if (!ledger::cont_plt(co.proc1)) state.SkipWithError("cont_plt failed");
    }
    state.counters["payments"] = n;
}
BENCHMARK(BM_cont_plt)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_cont_mf(benchmark::State& state) {
    const int n = bench::sized(2000, 20);
    company co;
    co.row("h", {{"cod_g", Value("D1")}, {"tip_gest", Value(3)}, {"tip_stoc", Value(5)}});
    co.row("r", {{"nr_lucrnou", Value(22)}, {"la_ce", Value(1)}, {"cm", Value(2)}, {"nr_nota", Value(22)},
                 {"s_deb", Value("6811")}, {"s_cdt", Value("2813")}});
    co.row("r", {{"nr_lucrnou", Value(23)}, {"la_ce", Value(26)}, {"nr_nota", Value(23)}, {"s_deb", Value("603")},
                 {"s_cdt", Value("303")}});
    // Every fourth card is of kind 2. Among 2,000 cards that makes 500, and the other 1,500 get
    // three monthly rows each, 4,500 in all.
    for (int k = 0; k < n; ++k) {
        int kind = k % 4 == 3 ? 2 : 1;
        co.row("mifix", {{"key", Value(fmt::format("K{}", k))}, {"nrinv", Value(k + 1)}, {"tip_art", Value(kind)},
                         {"den", Value(fmt::format("CARD {}", k))}, {"grupa", Value(2)}, {"valinv", Value(12000.0)},
                         {"durn", Value(5)}, {"gest", Value("D1")}});
        // The rows share `key` and `nrinv` with their card and cover months 1 to 3, up to the
        // working month. The 200 is the card's 12000 spread over 5 * 12 months.
        if (kind == 1)
            for (int m = 1; m <= 3; ++m)
                co.row("mifix2", {{"key", Value(fmt::format("K{}", k))}, {"nrinv", Value(k + 1)}, {"tip_art", Value(1)},
                                  {"tip", Value(1)}, {"ll", Value(m)}, {"aa", Value(2017)}, {"val", Value(200.0)}});
    }
    for (auto _ : state) {
        if (!ledger::cont_mf(co.proc1)) state.SkipWithError("cont_mf failed");
    }
    state.counters["cards"] = n;
}
BENCHMARK(BM_cont_mf)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
