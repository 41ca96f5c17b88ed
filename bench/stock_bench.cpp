// Stock procedures at month scale: stock on hand of a location of 50,000 lines and 1,000
// articles, the FIFO batches of an article with 2,000 movements, the value report of a shop with
// 20,000 lines.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <functional>

#include "bench_support.h"
#include "bench_form.h"
#include "calcule/host_form.h"
#include "calcule/proc.h"
#include "calcule/stock/onhand.h"
#include "calcule/stock/valuereport.h"
#include "core/app.h"
#include "core/comune.h"
#include "tables/workspace.h"

namespace {

using namespace tables;

using bench::bench_form;

// Builds a synthetic month of tables in a temporary folder and times three stock procedures on it.
// The month constructor writes each table through make, which leaves it open in the form's
// workspace under the alias the procedures are given. Each benchmark builds its month once per
// run, outside the timed loop, checks ok, and then calls its procedure repeatedly on the same rows
// through m.p. A failed setup or call skips the benchmark with a message instead of reporting a
// time.
TagInfo tag(const char* name, const char* key) {
    TagInfo t;
    t.name = name;
    t.key_text = key;
    return t;
}

// Creates the file, fills it and indexes it in an inner block, so that this first handle is closed
// before the workspace opens the same file. Row buffering is switched on only for the workspace's
// table, after the rows are in place. An omitted fill leaves the table empty; a failed create,
// tag, open or buffering call gives false.
bool make(bench_form& f, const std::filesystem::path& file, const Structure& s, std::vector<TagInfo> tags,
          const std::string& alias, const std::function<void(Table&)>& fill = {}) {
    {
        auto t = Table::create(file, s);
        if (!t) return false;
        // The rows go in before the tags are added, so each tag is built over the filled table
        // rather than updated at every append and replace.
        if (fill) fill(**t);
        for (auto& x : tags)
            if (!(*t)->add_tag(x)) return false;
    }
    UseOptions o;
    o.alias = alias;
    auto t = f.ws.use(file, o);
    return t && (*t)->set_buffering(Buffering::row_optimistic);
}

// A month of `lines` movement lines at location `cod_g` (method `tip_stoc`) over `articles`
// articles and 500 documents.
struct month {
    // Members are destroyed in reverse order: p and the form with its workspace go first, the
    // folder with their files last. p also keeps a pointer to form, which therefore has to be
    // declared before it.
    bench::TempFolder dir{"stock_bench"};
    core::application app;
    core::scoped_goapp use{app};
    bench_form form;
    calcule::proc p{&form};
    bool ok = true;

    month(int lines, int articles, const char* cod_g, int tip_stoc) {
        app.data = base::make_date(2017, 3, 31);
        app.nrzpr1 = 2;
        app.s_inccc = 3;
        const int docs = 500;
        auto d = dir.path();
        // The single location row. Its tip_gest follows from tip_stoc: 1 for the values 1 and 2,
        // otherwise 3, so M1 with 2 gets 1 while D1 with 5 or 6 gets 3. Once a make has failed, ok
        // stays false and the later tables are not attempted.
        ok = ok && make(form, d / "h.dbf",
                        {fchar("cod_g", 6), fchar("gest", 40), fnum("tip_stoc", 1), fnum("tip_gest", 1),
                         fchar("ana_mag", 30), fchar("ctamb", 34), fnum("verif1", 1)},
                        {tag("COD_G", "COD_G")}, "h", [&](Table& t) {
                            (void)t.append_blank();
                            (void)t.replace("cod_g", Value(cod_g));
                            (void)t.replace("tip_stoc", Value(tip_stoc));
                            (void)t.replace("tip_gest", Value(tip_stoc == 2 || tip_stoc == 1 ? 1 : 3));
                        });
        ok = ok && make(form, d / "k.dbf",
                        {fchar("den_m", 40), fchar("cod", 15), fchar("um", 5), fnum("tip_mf", 5), fnum("tva", 6, 2)},
                        {tag("DEN_M", "DEN_M")}, "k", [&](Table& t) {
                            // Names are padded to five digits, as in ARTICOL 00007. The movement
                            // lines and the filter in BM_Fifo build the same text, so a change of
                            // format has to be made in all three places.
                            for (int i = 0; i < articles; ++i) {
                                (void)t.append_blank();
                                (void)t.replace("den_m", Value(fmt::format("ARTICOL {:05}", i)));
                                (void)t.replace("cod", Value(fmt::format("A{:05}", i)));
                                (void)t.replace("tip_mf", Value(1));
                                (void)t.replace("tva", Value(19));
                            }
                        });
        // One row with ord 1, the tip_mf value that the articles and the movement lines carry.
        ok = ok && make(form, d / "tip_mf.dbf", {fnum("ord", 5), fnum("stoc", 1)}, {tag("ORD", "ORD")}, "tip_mf",
                        [](Table& t) {
                            (void)t.append_blank();
                            (void)t.replace("ord", Value(1));
                            (void)t.replace("stoc", Value(1));
                        });
        // The one partner, RO1, to which the documents below all refer.
        ok = ok && make(form, d / "l.dbf", {fchar("cod_f", 15), fchar("den_b", 60)}, {tag("COD_F", "COD_F")}, "l",
                        [](Table& t) {
                            (void)t.append_blank();
                            (void)t.replace("cod_f", Value("RO1"));
                            (void)t.replace("den_b", Value("Client"));
                        });
        ok = ok && make(form, d / "o.dbf",
                        {fchar("nrf", 15), fdate("data"), fnum("tip_art", 2), fchar("cod_f", 15), fchar("cod_g", 6),
                         fnum("cm_card", 15, 2), fnum("cm_bon", 15, 2)},
                        {tag("NRF", "NRF")}, "o", [&](Table& t) {
                            // The day is 1 + i % 28, so it runs from 1 to 28 and is valid in any
                            // month. Odd documents get tip_art 2, even ones 3.
                            for (int i = 0; i < docs; ++i) {
                                (void)t.append_blank();
                                (void)t.replace("nrf", Value(fmt::format("D{}", i)));
                                (void)t.replace("data", Value(base::make_date(2017, 3, 1 + i % 28)));
                                (void)t.replace("tip_art", Value(i % 2 ? 2 : 3));
                                (void)t.replace("cod_f", Value("RO1"));
                            }
                        });
        ok = ok && make(form, d / "c.dbf",
                        {fchar("refer", 15), fchar("den_m", 40), fchar("doc", 8), fchar("cod_g", 6),
                         fnum("tip_art", 2), flogical("in"), fnum("cant", 14, 3), fnum("pret_in", 15, 4),
                         fnum("pret_out", 15, 4), fnum("pret_mag", 15, 4), fnum("dif_pret", 15, 4),
                         fnum("tva_v", 6, 2), fnum("tip_mf", 5)},
                        {tag("REFER", "REFER")}, "c", [&](Table& t) {
                            for (int i = 0; i < lines; ++i) {
                                int doc = i % docs;
                                (void)t.append_blank();
                                (void)t.replace("refer", Value(fmt::format("D{}", doc)));
                                (void)t.replace("den_m", Value(fmt::format("ARTICOL {:05}", i % articles)));
                                (void)t.replace("cod_g", Value(cod_g));
                                (void)t.replace("tip_art", Value(doc % 2 ? 2 : 3));
                                (void)t.replace("in", Value(doc % 2 == 0));
                                (void)t.replace("cant", Value(1.0 + i % 7));
                                (void)t.replace("pret_in", Value(5.0 + i % 3));
                                (void)t.replace("pret_out", Value(9.0));
                                (void)t.replace("pret_mag", Value(11.9));
                                (void)t.replace("tva_v", Value(19));
                                (void)t.replace("tip_mf", Value(1));
                            }
                        });
        // This table and the three after it get a structure but no rows, since no fill is passed.
        ok = ok && make(form, d / "j.dbf",
                        {fchar("ident", 20), fchar("cod_g", 6), fnum("bc", 3), fnum("tip_art", 2), fnum("consig", 1),
                         fnum("incasat", 15, 2), fdate("data_plt")},
                        {}, "j");
        ok = ok && make(form, d / "f.dbf", {fchar("key", 34), fnum("deb_i", 15, 2), fnum("crd_i", 15, 2)},
                        {tag("KEY", "KEY")}, "f");
        ok = ok && make(form, d / "sold.dbf", {fchar("cod_g", 6), fnum("sold_m", 15, 2), fnum("sold_a", 15, 2)},
                        {tag("COD_G", "COD_G")}, "sold");
        ok = ok && make(form, d / "tip_misc.dbf", {fnum("tip_art3", 2), fchar("den", 40)}, {}, "tip_misc");
    }
};

void BM_Stoc1g(benchmark::State& state) {
    // The second number given to sized is the size of a brief run: here 500 lines over 20
    // articles.
    month m(bench::sized(50000, 500), bench::sized(1000, 20), "D1", 5);
    if (!m.ok) return state.SkipWithError("setup");
    for (auto _ : state) {
        auto t = stock::stoc1g(m.p, "D1");
        if (!t) return state.SkipWithError(t.error().message.c_str());
    }
}
BENCHMARK(BM_Stoc1g)->Unit(benchmark::kMillisecond);

void BM_Fifo(benchmark::State& state) {
    // With one article, i % articles is 0 for every line, so all the lines carry the name that the
    // filter below asks for. Their documents alternate between even and odd, so lines with in true
    // and in false alternate too.
    month m(bench::sized(2000, 50), 1, "D1", 6);
    if (!m.ok) return state.SkipWithError("setup");
    stock::fifo_filter f{std::string("ARTICOL 00000"), 0, 0, {}};
    for (auto _ : state) {
        auto t = stock::fifo(m.p, "D1", f);
        if (!t) return state.SkipWithError(t.error().message.c_str());
    }
}
BENCHMARK(BM_Fifo)->Unit(benchmark::kMillisecond);

void BM_Crerg(benchmark::State& state) {
    // The method 2 gives this location tip_gest 1, unlike the D1 of the other two benchmarks.
    month m(bench::sized(20000, 200), bench::sized(1000, 20), "M1", 2);
    if (!m.ok) return state.SkipWithError("setup");
    for (auto _ : state) {
        auto t = stock::crerg(m.p, "M1");
        if (!t) return state.SkipWithError(t.error().message.c_str());
    }
}
BENCHMARK(BM_Crerg)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
