// A backup of a company year: a folder of twelve months, each with 5,000 documents, 50,000
// movement lines and 1,000 articles, 2,000 partners; the backup copies the working month's
// tables, the year's and the plain ones into the weekday folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "base/clock.h"
#include "bench_support.h"
#include "core/salvari.h"
#include "platform/ui.h"
#include "support/company_fixture.h"

namespace fs = std::filesystem;
using testsupport::CompanyFixture;

namespace {

// Creates a company folder with a year of generated tables and times the backup of it, once for
// each value of the `s_rein` setting. Year does the slow part: the fixture makes the folder, then
// the monthly tables and the partner table are replaced by filled ones. The benchmark keeps one
// Year for all its runs and opens the registry in a workspace of its own, which reaches the backup
// through the context together with the folders.
struct Year {
    fs::path root;
    std::unique_ptr<CompanyFixture> fx;

    Year() {
        // The process id keeps simultaneous runs apart, and clearing the folder removes what an
        // earlier process with the same id may have left.
        root = fs::temp_directory_path() / ("vdz-salvari-bench-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fx = std::make_unique<CompanyFixture>(root, 0, 2024, 12);
        // At full size this starts at 13 - 12 = 1 and fills the whole year; in the short run it
        // starts at 13 - 1 = 12, so the working month is always filled.
        for (int m = 13 - bench::sized(12, 1); m <= 12; ++m) fill(m);
        {
            // The existing partner table is removed first so that `create` starts from an empty
            // one.
            fs::remove(fx->calefis / "part.dbf");
            fs::remove(fx->calefis / "part.fpt");
            auto part = fx->create(12, "part");
            for (int i = 0; i < 2000; ++i) {
                CompanyFixture::check(part->append_blank());
                CompanyFixture::check(part->replace("cod_f", tables::Value("RO" + std::to_string(1000000 + i))));
                CompanyFixture::check(part->replace("den_f", tables::Value("Partener " + std::to_string(i))));
                CompanyFixture::check(part->replace("adresa", tables::Value("Str. Lunga nr. " + std::to_string(i))));
            }
        }
    }
    ~Year() { fs::remove_all(root); }

    void fill(int month) {
        // The month is not padded with a zero: January gives `fact124` and December `fact1224`.
        std::string m = std::to_string(month) + "24";
        for (const char* stem : {"fact", "misc", "art"}) {
            // The companion files go together with the table, so no old memo or index file is left
            // beside a new one. Removing a file that does not exist is not an error.
            for (const char* ext : {".dbf", ".fpt", ".cdx"}) fs::remove(fx->calefis / (stem + m + ext));
        }
        auto fact = fx->create(15, "fact" + m);
        for (int i = 1; i <= 5000; ++i) {
            CompanyFixture::check(fact->append_blank());
            CompanyFixture::check(fact->replace("nrf", tables::Value(std::string("F").append(std::to_string(i)))));
            CompanyFixture::check(fact->replace("data", tables::Value(base::make_date(2024, month, 1 + i % 28))));
            CompanyFixture::check(fact->replace("total", tables::Value(17.5 * i)));
            // One document in ten, 500 a month, also carries a remark.
            if (i % 10 == 0) CompanyFixture::check(fact->replace("obs", tables::Value("observatii " + std::to_string(i))));
        }
        auto misc = fx->create(3, "misc" + m);
        for (int i = 1; i <= 50000; ++i) {
            CompanyFixture::check(misc->append_blank());
            CompanyFixture::check(misc->replace("nrf", tables::Value(std::string("F").append(std::to_string(1 + i / 10)))));
            // The remainder runs from 0 to 999, the same numbers the article table below uses, so
            // every line names an existing article.
            CompanyFixture::check(misc->replace("den_m", tables::Value("Articol " + std::to_string(i % 1000))));
            CompanyFixture::check(misc->replace("cant", tables::Value(1.5 + i % 7)));
            CompanyFixture::check(misc->replace("pret", tables::Value(10.1234)));
            CompanyFixture::check(misc->replace("valoare", tables::Value(15.19 * (1 + i % 7))));
        }
        auto art = fx->create(8, "art" + m);
        for (int i = 0; i < 1000; ++i) {
            CompanyFixture::check(art->append_blank());
            CompanyFixture::check(art->replace("den_m", tables::Value("Articol " + std::to_string(i))));
            CompanyFixture::check(art->replace("um", tables::Value("buc")));
        }
    }
};

void BM_salvari_year(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count, and again for the second argument; the year is then built only once.
    static Year year;
    platform::ScriptedUi ui;
    platform::ScopedUi scoped(ui);
    // The backup goes into a weekday folder, so a fixed date makes every run use the same one,
    // whatever the real day.
    base::set_today(base::make_date(2024, 12, 18));
    tables::Workspace ws;
    year.fx->open_registry(ws);
    core::salvari_context c;
    c.ws = &ws;
    c.caleins = year.fx->caleins;
    c.calefis = year.fx->calefis;
    c.backup_root = year.fx->backup_root;
    c.data = year.fx->data;
    c.s_numesc = "SC Demo SRL";
    c.s_save = 1;
    c.s_rein = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto rep = core::salvari(c);
        // A backup can fail in two ways: it was not made at all, or it was made but some items are
        // listed as failed.
        if (!rep.made || !rep.failed.empty()) state.SkipWithError("the backup failed");
        benchmark::DoNotOptimize(rep);
    }
    state.SetLabel(c.s_rein ? "packed first" : "copied");
}
BENCHMARK(BM_salvari_year)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
