// The partner balances of one month (20,000 documents, 100,000 note lines, 30,000 payments) and
// the card from notes over twelve such months, on tables made from the registry.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <stdexcept>

#include "bench_support.h"
#include "bench_form.h"
#include "calcule/host_form.h"
#include "calcule/partners/balances.h"
#include "calcule/partners/cards.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/registry.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace {

using namespace tables;

using bench::bench_form;

// Declaration order is also teardown order reversed: the form closes its tables while the folder
// still exists, and the scoped objects are released before what they refer to.
struct company {
    bench::TempFolder dir{"partner_cards"};
    core::application app;
    core::scoped_goapp use{app};
    platform::ScriptedUi ui;
    platform::ScopedUi use_ui{ui};
    bench_form form;
    calcule::proc proc1{&form};

    // The last three arguments are row counts per month, not totals. The working date falls in the
    // last month, so the months before it are history.
    explicit company(int months, int docs, int lines, int pays) {
        app.data = base::make_date(2017, months, 15);
        bench::installation_folders(app, dir.path());
        bench::install_registry(app, form.ws, VDZ_REGISTRY_SOURCE);
        const base::Date wd = base::make_date(2017, months, 15);
        open(12, wd, "l");
        open(110, wd, "banci");
        open(201, wd, "tip_doc");
        fill(*form.ws.table("tip_doc"), 1, [](Table& t, int) { (void)t.replace("ord", Value(1));
            (void)t.replace("dp", Value(1)); });
        fill(*form.ws.table("banci"), 3, [](Table& t, int k) { (void)t.replace("crt", Value(k)); });
        // Partners RO0 to RO1999. Documents and payments take their partner modulo 2000, so each
        // code they use exists here.
        fill(*form.ws.table("l"), 2000, [](Table& t, int k) {
            (void)t.replace("cod_f", Value(fmt::format("RO{}", k)));
            (void)t.replace("den_b", Value(fmt::format("Partener {}", k)));
        });
        for (int m = 1; m <= months; ++m) {
            base::Date d = base::make_date(2017, m, 10);
            // The working month keeps the plain aliases and earlier months get a suffix: with
            // twelve months, March is opened as "o_3" and December as "o". With a single month
            // there is no suffix at all.
            std::string sfx = m == months ? "" : fmt::format("_{}", m);
            open(15, d, "o" + sfx);
            open(1, d, "i" + sfx);
            open(10, d, "j" + sfx);
            fill(*form.ws.table("o" + sfx), docs, [&](Table& t, int k) {
                (void)t.replace("nrf", Value(fmt::format("F{}", k)));
                (void)t.replace("tip_art", Value(1 + k % 2));
                (void)t.replace("tip_doc", Value(1));
                (void)t.replace("data", Value(d));
                (void)t.replace("cod_f", Value(fmt::format("RO{}", k % 2000)));
                (void)t.replace("val_tot", Value(119.0));
            });
            // The line count is five times the document count in both sizes, and 5 * 23.8 = 119.0,
            // the document total. Changing one of these numbers alone would leave the notes out of
            // step with the documents.
            fill(*form.ws.table("i" + sfx), lines, [&](Table& t, int k) {
                int doc = k % docs;
                // Odd documents are client ones, matching tip_art 2 in the fill above, and are
                // posted as a debit of 4111. Even ones credit the supplier account 401.
                bool cli = doc % 2;
                (void)t.replace("nrf", Value(fmt::format("F{}", doc)));
                (void)t.replace("nr_lucrnou", Value(2));
                (void)t.replace("id15", Value(doc + 1));
                (void)t.replace("data", Value(d));
                (void)t.replace("s_deb", Value(cli ? "4111" : "371"));
                (void)t.replace("s_cdt", Value(cli ? "707" : "401"));
                (void)t.replace("suma", Value(23.8));
            });
            // Since docs is even, k has the same parity as its document, so a client document
            // receives incasat on 4111 and a supplier one platit on 401. At full size k = 25000
            // pays F5000 of partner RO1000. The first 10,000 documents are paid twice.
            fill(*form.ws.table("j" + sfx), pays, [&](Table& t, int k) {
                (void)t.replace("refer", Value(fmt::format("F{}", k % docs)));
                (void)t.replace("cod_f", Value(fmt::format("RO{}", k % 2000)));
                (void)t.replace("bc", Value(k % 3));
                (void)t.replace("data_plt", Value(d));
                (void)t.replace(k % 2 ? "incasat" : "platit", Value(10.0));
                (void)t.replace("sint", Value(k % 2 ? "4111" : "401"));
            });
            // Earlier months are closed as soon as they are filled, so only the working month's
            // three tables stay open when measuring starts.
            if (m != months)
                for (auto a : {"o", "i", "j"}) (void)form.ws.close(a + sfx);
        }
    }
    void open(int crt, base::Date d, const std::string& alias) {
        // Makes an empty work area current before the open, so that it does not start from the
        // area of a table opened earlier.
        form.ws.select(form.ws.free_area());
        form.comune1.open_fis(crt, d, {}, alias);
    }
    // Calls f once per new row with a number from 0, while that row is current. The flush comes
    // once at the end, which keeps a large fill from flushing for each row.
    template <class F>
    static void fill(Table& t, int n, F f) {
        for (int k = 0; k < n; ++k) {
            (void)t.append_blank();
            f(t, k);
        }
        (void)t.flush();
    }
};

void BM_BalfcCont(benchmark::State& state) {
    // Built outside the loop and so not timed, but built again each time the library calls this
    // function while it looks for a suitable iteration count.
    company co(1, bench::sized(20000, 200), bench::sized(100000, 1000), bench::sized(30000, 300));
    for (auto _ : state) {
        auto s = partners::balfc_cont(co.proc1);
        if (!s) state.SkipWithError(s.error().message.c_str());
    }
}
BENCHMARK(BM_BalfcCont)->Unit(benchmark::kMillisecond);

void BM_FisaCliCont2TwelveMonths(benchmark::State& state) {
    // Twelve months at full size make 240,000 documents, 1,200,000 note lines and 360,000
    // payments.
    company co(12, bench::sized(20000, 100), bench::sized(100000, 500), bench::sized(30000, 150));
    partners::card_selection sel;
    for (auto _ : state) {
        // The period covers exactly the twelve months that were filled, so each of them
        // contributes to the card.
        auto s = partners::fisa_cli_cont2(co.proc1, base::make_date(2017, 1, 1), base::make_date(2017, 12, 31), sel, 2);
        if (!s) state.SkipWithError(s.error().message.c_str());
    }
}
// A fixed count of one spares the trial calls, each of which would fill all twelve months again.
BENCHMARK(BM_FisaCliCont2TwelveMonths)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
