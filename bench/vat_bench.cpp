// The VAT-on-collection register and the VAT journal at month and quarter scale: a month of
// 5,000 invoices on collection and 5,000 payments rebuilt, and a quarter of 15,000 documents
// gathered into the journal.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <stdexcept>

#include "bench_support.h"
#include "bench_form.h"
#include "calcule/host_form.h"
#include "calcule/partners/tvai.h"
#include "calcule/partners/vat_common.h"
#include "calcule/partners/vat_journal.h"
#include "calcule/proc.h"
#include "calcule/run.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/registry.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace {

using namespace tables;

using bench::bench_form;

using bench::check;

// A company of the working month March 2017 with its registry, chart and lookups.
struct company {
    // Members are built in this order and destroyed in reverse, so the folder object outlives the
    // application, the ui and the form, which are set up on top of it.
    bench::TempFolder dir{"vat_bench"};
    core::application app;
    core::scoped_goapp use_app{app};
    bench::quiet_ui ui;
    platform::ScopedUi use_ui{ui};
    bench_form form;
    // Takes the address of form, so form has to stay declared above it.
    calcule::proc proc1{&form};
    calcule::run_ctx ctx;
    base::Date date = base::make_date(2017, 3, 31);

    company() {
        app.data = date;
        app.s_tva = 1;
        app.data_incep = base::make_date(2013, 1, 1);
        app.cota_1 = 9, app.cota_2 = 19, app.cota_3 = 5, app.cota_4 = 24, app.cota_5 = 20;
        app.s_tval = std::string("T");  // not from the literal: g++ 12 warns falsely (-Wrestrict)
        bench::installation_folders(app, dir.path());
        bench::install_registry(app, form.ws, VDZ_REGISTRY_SOURCE);
        // Each pair is a registry number and the alias it is opened under. The add calls below
        // look these aliases up in form.ws, so this loop has to run first.
        for (auto [crt, alias] : {std::pair{6, "f"}, std::pair{12, "l"}, std::pair{254, "k"}, std::pair{8, "h"},
                                  std::pair{201, "tip_doc"}, std::pair{202, "tip_mf"}})
            check(partners::open_alias(proc1, crt, date, alias, true).ok(), alias);
        // One partner row, RO1, is added, while month() spreads its documents over RO0 to RO49:
        // out of 5,000 documents, 100 carry this code.
        add("l", [](Table& l) {
            (void)l.replace("cod_f", Value("RO1"));
            (void)l.replace("den_b", Value("Partener"));
            (void)l.replace("loc_livr", Value(1));
        });
        add("k", [](Table& k) {
            (void)k.replace("den_m", Value("MARFA"));
            (void)k.replace("tip_mf", Value(1));
        });
        add("tip_mf", [](Table& t) { (void)t.replace("ord", Value(1)); });
        add("tip_doc", [](Table& t) { (void)t.replace("ord", Value(1)); });
        add("h", [](Table& t) { (void)t.replace("cod_g", Value("M1")); });
    }
    // Appends a blank row to the table open under the alias, lets fill set the fields of that new
    // current row, then has the table write it. The alias must already be open in form.ws; a
    // missing one reaches check as false, because the null pointer is tested before the append.
    template <class F>
    void add(const char* alias, F fill) {
        Table* t = form.ws.table(alias);
        check(t && t->append_blank(), alias);
        fill(*t);
        check(t->table_update(true, true).ok(), alias);
    }
    // Documents of one month: `n` of treatment `tx`, one line each, and `pays` payments of them.
    void month(base::Date first, int n, int tx, int pays) {
        // All three tables are opened for the month of `first`, whatever the working date of the
        // company, which is how one company can hold a whole quarter.
        auto o = partners::open_alias(proc1, 15, first, "b_o", true);
        auto c = partners::open_alias(proc1, 3, first, "b_c", true);
        auto j = partners::open_alias(proc1, 10, first, "b_j", true);
        // Tested together before the loop, since the rows below dereference the three results
        // without looking at them again.
        check(o && c && j, "month files");
        auto ym = base::ymd(first);
        for (int i = 0; i < n; ++i) {
            std::string nrf = fmt::format("F{}-{}", ym.month, i);
            // The remainder by 28 keeps the invoice inside even the shortest month, on days 1 to
            // 28. The payment comes a day later, so in February 2017 the invoice with i = 27 is
            // dated the 28th and paid on 1 March.
            base::Date d{first.jdn + i % 28};
            // Every third document is of kind 1 and fills pret_in and platit; the other two are of
            // kind 2 and fill pret_out and incasat. The invoice, its line and its payment must
            // agree on this choice.
            int kind = i % 3 == 0 ? 1 : 2;
            (void)(*o)->append_blank();
            (void)(*o)->replace("nrf", Value(nrf));
            (void)(*o)->replace("tip_art", Value(kind));
            (void)(*o)->replace("tip_doc", Value(1));
            (void)(*o)->replace("data", Value(d));
            (void)(*o)->replace("cod_f", Value(fmt::format("RO{}", i % 50)));
            (void)(*o)->replace("tx_inv", Value(tx));
            (void)(*c)->append_blank();
            (void)(*c)->replace("refer", Value(nrf));
            (void)(*c)->replace("den_m", Value("MARFA"));
            (void)(*c)->replace("cant", Value(2.0));
            (void)(*c)->replace(kind == 1 ? "pret_in" : "pret_out", Value(100.0));
            (void)(*c)->replace("tva_c", Value(19.0));
            (void)(*c)->replace("tva_v", Value(19.0));
            (void)(*c)->replace("val_tva", Value(38.0));
            // The first `pays` documents get one payment each. A line is 2 x 100 = 200 plus 38 of
            // VAT, 238 in all, so the 119 paid settles exactly half of it.
            if (i < pays) {
                (void)(*j)->append_blank();
                (void)(*j)->replace("data_plt", Value(base::Date{d.jdn + 1}));
                (void)(*j)->replace("refer", Value(nrf));
                (void)(*j)->replace("cod_f", Value(fmt::format("RO{}", i % 50)));
                (void)(*j)->replace(kind == 1 ? "platit" : "incasat", Value(119.0));
                (void)(*j)->replace("ident", Value(fmt::format("P{}", i)));
            }
        }
        // Pending rows are written before each table is closed. Closing also frees the aliases, so
        // the next call can open another month under the same three names.
        for (const char* a : {"b_o", "b_c", "b_j"}) {
            check(form.ws.table(a)->table_update(true, true).ok(), a);
            partners::close1fis(proc1, a);
        }
    }
};

// Times the rebuild of February 2017 alone: the company and its documents are made before the loop
// and stay out of the measurement.
void BM_TvaiMonth(benchmark::State& state) {
    const int n = bench::sized(5000, 50);
    company co;
    // The last argument equals the number of documents, so every invoice has a payment.
    co.month(base::make_date(2017, 2, 1), n, 11, n);
    for (auto _ : state) {
        // The context is shared by the iterations; clearing it keeps the messages of one run from
        // piling up in the next.
        co.ctx.xmess.clear();
        check(partners::tvai_nc(co.proc1, co.ctx, 2, 2017).ok(), "tvai_nc");
    }
    state.counters["invoices"] = n;
    state.counters["payments"] = n;
}
// The three iterations work on one company, so the second and third start from the files as the
// first left them.
BENCHMARK(BM_TvaiMonth)->Unit(benchmark::kMillisecond)->Iterations(3);

// Fills January to March with n documents each, a tenth of them paid, then times only the
// gathering. At full scale that is 15,000 documents and 1,500 payments.
void BM_JournalQuarter(benchmark::State& state) {
    const int n = bench::sized(5000, 50);
    company co;
    for (int m = 1; m <= 3; ++m) co.month(base::make_date(2017, m, 1), n, 2, n / 10);
    partners::tva_period period;
    // The date passed lies in the middle month of the three filled above. The same context and
    // period objects serve all iterations.
    for (auto _ : state) check(partners::jur_tva_2013(co.proc1, co.ctx, base::make_date(2017, 2, 1), false, period).ok(),
                               "jur_tva_2013");
    // Counts the invoices of the three months; the payments are not included.
    state.counters["documents"] = 3 * n;
}
BENCHMARK(BM_JournalQuarter)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
