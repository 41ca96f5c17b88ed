// The note writers at month scale: amounts accumulated into the lines of a shared note table,
// and amounts offered to a posting grid of 500 rules.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "bench_support.h"
#include "bench_form.h"
#include "calcule/host_form.h"
#include "calcule/ledger/notes.h"
#include "calcule/ledger/selection.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "core/comune.h"
#include "tables/workspace.h"

namespace {

using namespace tables;

using bench::bench_form;

// Creates a table with tags, fills it by `fill`, and opens it shared under `alias`.
bool make(bench_form& f, const std::filesystem::path& file, const Structure& s, std::vector<TagInfo> tags,
          const std::string& alias, const std::function<void(Table&)>& fill = {}) {
    {
        // This handle lives only in the inner block, so it is gone before the same file is opened
        // again through the workspace.
        auto t = Table::create(file, s);
        if (!t) return false;
        // Rows go in before the tags are added, so each tag is built over the finished data and
        // the fill does not have to maintain it row by row.
        if (fill) fill(**t);
        for (auto& tag : tags)
            if (!(*t)->add_tag(tag)) return false;
    }
    UseOptions o;
    o.alias = alias;
    auto t = f.ws.use(file, o);
    // Gives false both when the open failed and when buffering was refused; the && keeps a failed
    // open from being dereferenced.
    return t && (*t)->set_buffering(Buffering::row_optimistic);
}

TagInfo tag(const char* name, const char* key) {
    TagInfo t;
    t.name = name;
    t.key_text = key;
    return t;
}

Structure note_structure() {
    return {fnum("nr_nota", 4),  fnum("nr_lucrnou", 2), fnum("la_ce", 3),   fnum("tip3art", 2),   fchar("nrf", 15),
            fdate("data"),       fchar("s_deb", 4),     fchar("a_deb", 30), fchar("s_cdt", 4),    fchar("a_cdt", 30),
            fchar("key_d", 35),  fchar("key_c", 35),    fnum("suma", 15, 2), fnum("suma_vlt", 15, 2),
            fnum("curs", 10, 4), fchar("text", 130),    fchar("jur", 10),   fnum("id15", 10),     fnum("id10", 10),
            fnum("bc", 3),       fnum("crtrj", 7)};
}
// The LIST key joins the note number, padded on the left to 4 characters, with the two
// 35-character keys, 74 characters in all. The padding makes text order agree with numeric order:
// "   3" sorts before "  22".
std::vector<TagInfo> note_tags() {
    return {tag("LIST", "STR(NR_NOTA,4)+KEY_D+KEY_C"), tag("NRF", "NRF"), tag("NR_NOTA", "NR_NOTA"), tag("DATA", "DATA"),
            tag("NR_LUCRNOU", "NR_LUCRNOU"), tag("ID15", "ID15"), tag("ID10", "ID10")};
}

// The single row carries nr_lucrnou 22, the same number that BM_AdiNota passes with each call.
bool make_tip_misc(bench_form& f, const std::filesystem::path& dir) {
    return make(f, dir / "tip_misc.dbf",
                {fnum("tip_art3", 2), fnum("nr_lucrnou", 2), fchar("den", 40), fchar("jur", 10), fnum("nr_nota", 4),
                 fnum("crt", 5)},
                {tag("NR_LUCRNOU", "NR_LUCRNOU")}, "tip_misc", [](Table& t) {
                    (void)t.append_blank();
                    (void)t.replace("nr_lucrnou", Value(22));
                    (void)t.replace("jur", Value("AM"));
                });
}

// 100,000 additions into 2,000 lines of a shared note table (the lines exist after the first round).
void BM_AdiNota(benchmark::State& state) {
    // The ratio sets how often a line is hit: 100,000 calls over 2,000 lines is 50 rounds, and the
    // brief run makes 10 rounds over 50 lines.
    const int lines = bench::sized(2000, 50), calls = bench::sized(100000, 500);
    // Declared first so that it is destroyed last, after the form whose workspace holds the tables
    // open in this folder.
    bench::TempFolder dir("ledger-adi");
    core::application app;
    core::scoped_goapp use(app);
    bench_form f;
    calcule::proc p(&f);
    if (!make(f, dir.path() / "note.dbf", note_structure(), note_tags(), "i") || !make_tip_misc(f, dir.path())) {
        state.SkipWithError("tables not made");
        return;
    }
    std::vector<std::string> ana;
    // The account texts are formatted ahead of time to keep string building out of the measured
    // loop.
    for (int n = 0; n < lines; ++n) ana.push_back(fmt::format("{:06}", n));
    for (auto _ : state) {
        for (int n = 0; n < calls; ++n) {
            // The note number and both accounts depend on k alone, so a given k leads to the same
            // line in every round. Call 2007 gives k = 7, note 25 and account 000007, exactly as
            // call 7 did. The first 2,000 calls meet new combinations and the other 98,000 repeat
            // them.
            int k = n % lines;
            if (!ledger::adi_nota(p, 22 + k % 4, 22, "6811", ana[k], "2813", ana[k], 1.25, "amortizare")) {
                state.SkipWithError("adi_nota failed");
                return;
            }
        }
    }
    // Counts single additions, so the reported rate is per call to adi_nota and not per pass over
    // the whole batch.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * calls);
}
// One iteration only: the table is not emptied between passes, so a second pass would find its
// lines already there and measure different work.
BENCHMARK(BM_AdiNota)->Unit(benchmark::kMillisecond)->Iterations(1);

// 100,000 offers to a grid of 500 rules (20 work numbers by 25 value kinds); the matching rules
// resolve to an account the article type does not have, so that nothing is written.
void BM_Nt3_4(benchmark::State& state) {
    const int offers = bench::sized(100000, 500);
    bench::TempFolder dir("ledger-nt3");
    core::application app;
    core::scoped_goapp use(app);
    bench_form f;
    calcule::proc p(&f);
    // The tables are made in a chain of && that stops at the first failure, which leaves a single
    // result to test before anything uses them.
    bool ok = make(f, dir.path() / "contari.dbf",
                   {fnum("nr_lucrnou", 2), fnum("la_ce", 3), fnum("tip_marfa", 5), fnum("tip_doc", 5),
                    fchar("cod_g", 6), fchar("cu_gest", 6), fnum("cm", 3), fnum("proc", 7, 2), fnum("semn", 1),
                    fnum("nr_nota", 4), fchar("s_deb", 4), fchar("a_deb", 30), fchar("s_cdt", 4), fchar("a_cdt", 30),
                    fnum("ordine", 5), fchar("text", 60)},
                   {tag("NR_LUCRNOU", "NR_LUCRNOU")}, "r",
                   [](Table& t) {
                       // 20 times 25 is 500, so each pair of work number and value kind occurs in
                       // exactly one rule. Rule n = 47 gets nr_lucrnou 8 and la_ce 3. The article
                       // type and location patterns vary with n, so the rules are not all alike in
                       // how they match.
                       for (int n = 0; n < 500; ++n) {
                           (void)t.append_blank();
                           (void)t.replace("nr_lucrnou", Value(1 + n % 20));
                           (void)t.replace("la_ce", Value(1 + (n / 20) % 25));
                           (void)t.replace("tip_marfa", Value(n % 3 == 0 ? 99999 : 1));
                           (void)t.replace("tip_doc", Value(99999));
                           (void)t.replace("cod_g", Value(n % 2 ? "**" : "*D"));
                           (void)t.replace("cu_gest", Value("**"));
                           (void)t.replace("s_deb", Value("9998"));
                           (void)t.replace("s_cdt", Value("401"));
                           (void)t.replace("ordine", Value(n + 1));
                       }
                   }) &&
              make(f, dir.path() / "gestiuni.dbf",
                   {fchar("cod_g", 6), fchar("gest", 40), fnum("tip_gest", 1), fnum("tip_stoc", 1)},
                   {tag("COD_G", "COD_G")}, "h",
                   [](Table& t) {
                       // Locations D0 to D49. The offers use D7, which therefore exists among
                       // them.
                       for (int n = 0; n < 50; ++n) {
                           (void)t.append_blank();
                           (void)t.replace("cod_g", Value(fmt::format("D{}", n)));
                           (void)t.replace("tip_gest", Value(3));
                       }
                   }) &&
              make(f, dir.path() / "tip_mf.dbf",
                   {fnum("ord", 5), fchar("denum", 30), fchar("cont_s", 4), fchar("cont_ada", 4), fchar("cont_vn", 4),
                    fchar("cont_ch", 4)},
                   {tag("ORD", "ORD")}, "tip_mf",
                   [](Table& t) {
                       (void)t.append_blank();
                       (void)t.replace("ord", Value(1));
                       (void)t.replace("cont_s", Value("371"));
                   }) &&
              make(f, dir.path() / "note.dbf", note_structure(), note_tags(), "i") && make_tip_misc(f, dir.path());
    if (!ok) {
        state.SkipWithError("tables not made");
        return;
    }
    ledger::run_ctx ctx;
    // One current row whose location D7 and article type 1 agree with the arguments of the offers
    // below. The append has to come first, because replace writes into the current row.
    auto t3 = f.ws.create_cursor("temp_3", {fchar("refer", 15), fchar("cod_g", 6), fchar("locons", 6), fnum("tip_mf", 5),
                                            fnum("tip_art", 2), fchar("denum", 30), fnum("c_profi", 5)});
    if (!t3 || !(*t3)->append_blank() || !(*t3)->replace("cod_g", Value("D7")) || !(*t3)->replace("tip_mf", Value(1))) {
        state.SkipWithError("cursor not made");
        return;
    }
    ctx.temp_3 = *t3;
    for (auto _ : state) {
        // The same formulas as in the rule fill, so each offer has a rule with its pair: n = 47
        // again gives 8 and 3. At full size each of the 500 pairs is offered 200 times, in the
        // brief run once.
        for (int n = 0; n < offers; ++n) {
            if (!ledger::nt3_4(p, ctx, 1 + n % 20, 1 + (n / 20) % 25, 1, "D7", "", 0, 1, 10.5)) {
                state.SkipWithError("nt3_4 failed");
                return;
            }
        }
    }
    // Verifies the premise of the measurement. If an account did resolve and a line were posted,
    // the timing would include writes, so the result is marked as an error.
    if ((*f.ws.table("i")).row_count() != 0) state.SkipWithError("a line was written");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * offers);
}
BENCHMARK(BM_Nt3_4)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
