// The month close at month scale: March 2017 with 5,000 invoices (two lines each), 10,000
// payments over ten instruments and five locations of 1,000 articles (an opening line, an
// entry and an exit per article), carried into April by `tsm_plt` and `tsm_stoc`, and by
// `tsm_fact` where the partner carry is built (its header present).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <stdexcept>

#include "bench_form.h"
#include "bench_support.h"
#include "calcule/ledger/month_close.h"
#include "calcule/partners/vat_common.h"
#include "calcule/proc.h"
#include "calcule/run.h"
#include "core/app.h"
#include "core/registry.h"
#include "platform/ui.h"
#include "tables/workspace.h"

#if __has_include("calcule/ledger/partner_close.h")
#include "calcule/ledger/partner_close.h"
// BM_tsm_fact and the last step of BM_close are compiled only when this is defined, so the
// benchmark still builds without that header.
#define VDZ_HAVE_TSM_FACT 1
#endif

namespace {

using namespace tables;

using bench::check;

// Member order matters. The folder comes first and so outlives the open tables, and each scoped
// object follows the one it refers to: app before use_app, ui before use_ui, form before proc1.
struct company {
    bench::TempFolder dir{"month_close_bench"};
    core::application app;
    core::scoped_goapp use_app{app};
    bench::quiet_ui ui;
    platform::ScopedUi use_ui{ui};
    bench::bench_form form;
    calcule::proc proc1{&form};
    base::Date date = base::make_date(2017, 3, 31);
    int invoices = bench::sized(5000, 20), payments = bench::sized(10000, 40), articles = bench::sized(1000, 4);
    // Fixed in the brief run too; only invoices, payments and articles shrink.
    static constexpr int locations = 5, instruments = 10;

    // The steps depend on each other: the date and folders are set before the registry is
    // installed, the tables are then opened by number under their aliases, and only after that can
    // add() find them. A failed step is reported through check, so the benchmarks do not run on a
    // half-made month.
    company() {
        app.data = date;
        app.s_zeci = 2;
        bench::installation_folders(app, dir.path());
        bench::install_registry(app, form.ws, VDZ_REGISTRY_SOURCE);
        for (auto [crt, alias] : {std::pair{3, "c"}, std::pair{15, "o"}, std::pair{10, "j"}, std::pair{8, "h"},
                                  std::pair{110, "banci"}, std::pair{62, "sold"}, std::pair{254, "k"},
                                  std::pair{202, "tip_mf"}, std::pair{201, "tip_doc"},
                                  std::pair{12, "l"}, std::pair{1, "i"}})
            check(partners::open_alias(proc1, crt, date, alias, true).ok(), alias);
        proc1.Init();

        add("tip_mf", {{"ord", Value(1)}, {"denum", Value("MARFURI")}, {"stoc", Value(1)}});
        add("tip_doc", {{"ord", Value(1)}, {"denum", Value("FACTURA")}, {"dp", Value(1)}});
        add("l", {{"cod_f", Value("RO1")}, {"den_b", Value("CLIENT")}});
        add("l", {{"cod_f", Value("RO2")}, {"den_b", Value("FURNIZOR")}});
        for (int a = 0; a < articles; ++a)
            add("k", {{"den_m", Value(fmt::format("ART {:04}", a))}, {"tip_mf", Value(1)}, {"tva", Value(19)}});
        for (int g = 1; g <= locations; ++g)
            add("h", {{"cod_g", Value(fmt::format("D{}", g))}, {"tip_gest", Value(3)}, {"tip_stoc", Value(5)},
                      {"sw_stoc", Value(3)}});
        // Each instrument gets a catalogue row and an opening balance of 1000 times its number, so
        // instrument 3 opens with 3000 and instrument 0 with nothing. The last one differs from
        // the others in its lei value.
        for (int b = 0; b < instruments; ++b) {
            add("banci", {{"crt", Value(b)}, {"den_b", Value(fmt::format("BANCA {}", b))}, {"lei", Value(b == 9 ? 4 : 0)}});
            add("sold", {{"bc", Value(b)}, {"sold", Value(1000.0 * b)}});
        }
        // Payments: every other one settles part of an invoice of its partner.
        for (int p = 0; p < payments; ++p) {
            // Odd payments settle invoices and even ones have no partner, reference or account.
            // Payment 5 gives d = 2: 105.0 in platit, against F2 of supplier RO2 on account 401.
            // With 10,000 payments, the 5,000 odd ones reach each of the 5,000 invoices once.
            const bool pays = p % 2 == 1;
            const int d = p / 2 % invoices;
            add("j", {{"bc", Value(p % instruments)}, {"data_plt", Value(base::make_date(2017, 3, 1 + p % 28))},
                      {pays ? "platit" : "incasat", Value(100.0 + p % 7)}, {"dif_fav", Value(p % 5 == 0 ? 1.0 : 0.0)},
                      {"cod_f", Value(pays ? (d < invoices / 2 ? "RO2" : "RO1") : "")},
                      {"refer", Value(pays ? fmt::format("F{}", d) : std::string())},
                      {"sint", Value(pays ? (d < invoices / 2 ? "401" : "4111") : "")}});
        }
        // Invoices: the first half from suppliers (the entries), the second half to clients (the
        // exits), each posted on its partner's account.
        for (int d = 0; d < invoices; ++d) {
            // The same split at the half as in the payments above and the stock lines below. All
            // three have to agree, or a payment would name a partner other than its invoice's.
            const bool supplier = d < invoices / 2;
            const std::string nrf = fmt::format("F{}", d);
            const base::Date day = base::make_date(2017, 3, 1 + d % 28);
            add("o", {{"nrf", Value(nrf)}, {"tip_art", Value(supplier ? 1 : 2)}, {"tip_doc", Value(1)},
                      {"data", Value(day)}, {"cod_f", Value(supplier ? "RO2" : "RO1")}, {"val_tot", Value(1190.0)}});
            add("i", {{"nr_nota", Value(supplier ? 3 : 2)}, {"nr_lucrnou", Value(supplier ? 3 : 2)}, {"nrf", Value(nrf)},
                      {"data", Value(day)}, {"s_deb", Value(supplier ? "371" : "4111")},
                      {"s_cdt", Value(supplier ? "401" : "707")}, {"cod_f", Value(supplier ? "RO2" : "RO1")},
                      {"suma", Value(1190.0)}});
        }
        // Spreads the entries over the supplier invoices and the exits over the client ones: 5 *
        // 1000 / 2500 = 2 lines per invoice. The lower bound of 1 keeps the divisions below from
        // dividing by zero when there are few articles.
        const int per_doc = std::max(1, locations * articles / (invoices / 2));
        // Runs on across locations and is not reset for each. Article 3 of location 2 has i =
        // 1003, so its entry goes to F501 and its exit to F3001.
        int i = 0;
        for (int g = 1; g <= locations; ++g)
            for (int a = 0; a < articles; ++a, ++i) {
                std::string loc = fmt::format("D{}", g), art = fmt::format("ART {:04}", a);
                // An opening of 10 and an entry of 5 leave 12 after an exit of 3. Every tenth
                // article has an exit of 15 and ends at exactly zero, so the stock carry meets
                // both used-up and remaining articles.
                line("SI", loc, art, 0, true, 10);
                line(fmt::format("F{}", i / per_doc), loc, art, 3, true, 5);
                line(fmt::format("F{}", invoices / 2 + i / per_doc), loc, art, 2, false, a % 10 == 0 ? 15 : 3);
            }
    }
    // Appends one row and fills it by field name, then commits it at once. The cells go into the
    // row just appended, so nothing may move the record pointer in between. A missing table or a
    // refused field is reported by name, as in "c.cant".
    void add(const char* alias, std::initializer_list<std::pair<const char*, Value>> cells) {
        Table* t = form.ws.table(alias);
        check(t && t->append_blank(), alias);
        for (auto& [f, v] : cells) check(t->replace(f, v).ok(), fmt::format("{}.{}", alias, f));
        check(t->table_update(true, true).ok(), alias);
    }
    // Price and VAT rate are the same for each line, so lines differ only in document, place,
    // article, direction and quantity.
    void line(const std::string& refer, const std::string& cod_g, const std::string& den_m, int tip_art, bool in,
              double cant) {
        add("c", {{"refer", Value(refer)}, {"cod_g", Value(cod_g)}, {"den_m", Value(den_m)}, {"tip_art", Value(tip_art)},
                  {"in", Value(in)}, {"cant", Value(cant)}, {"pret_in", Value(10.0)}, {"tva_v", Value(19)}});
    }
};

// Built once, by whichever benchmark runs first, and kept until exit. The benchmarks work on the
// same tables, so what one run leaves behind is there for the next.
company& shared_company() {
    static company co;
    return co;
}

void BM_tsm_plt(benchmark::State& state) {
    // Taken before the loop so that building the company, which is far more than one carry
    // touches, stays out of the timing.
    company& co = shared_company();
    for (auto _ : state)
        if (!ledger::tsm_plt(co.proc1)) state.SkipWithError("tsm_plt failed");
    state.counters["payments"] = co.payments;
}
BENCHMARK(BM_tsm_plt)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_tsm_stoc(benchmark::State& state) {
    company& co = shared_company();
    for (auto _ : state)
        if (!ledger::tsm_stoc(co.proc1)) state.SkipWithError("tsm_stoc failed");
    // The fill puts three lines per article and location into "c", which is 15,000 at full size.
    state.counters["lines"] = static_cast<double>(co.form.ws.table("c")->row_count());
}
BENCHMARK(BM_tsm_stoc)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef VDZ_HAVE_TSM_FACT
void BM_tsm_fact(benchmark::State& state) {
    company& co = shared_company();
    for (auto _ : state) {
        auto r = ledger::tsm_fact(co.proc1);
        // Two separate outcomes count as failure: the call returned an error, or it completed with
        // a false result.
        if (!r || !*r) state.SkipWithError("tsm_fact failed");
    }
    state.counters["invoices"] = co.invoices;
}
BENCHMARK(BM_tsm_fact)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

// The carries of the close together, as the closing sequence runs them.
void BM_close(benchmark::State& state) {
    company& co = shared_company();
    for (auto _ : state) {
        if (!ledger::tsm_plt(co.proc1)) state.SkipWithError("tsm_plt failed");
        if (!ledger::tsm_stoc(co.proc1)) state.SkipWithError("tsm_stoc failed");
#ifdef VDZ_HAVE_TSM_FACT
        auto r = ledger::tsm_fact(co.proc1);
        if (!r || !*r) state.SkipWithError("tsm_fact failed");
#endif
    }
}
BENCHMARK(BM_close)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
