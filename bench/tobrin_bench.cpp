// Opening the register's list form over `efact` with 100,000 invoices of about 1 KB of text
// each: Load (the table opened), Init (the grid over its rows, the row count) and the form
// shown until the grid has painted its first rows; and the delete of one row.
// VDZ_BENCH_BRIEF=1 uses 1,000 rows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QTimer>

#include "bench_support.h"
#include "core/app.h"
#include "einvoice/app1.h"
#include "einvoice/efact.h"
#include "einvoice/qt/tobrin1.h"
#include "forms/qt/grd.h"
#include "forms/qt/guard.h"
#include "tables/dbf/table.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;
using tables::Value;

namespace {

int rows() { return bench::sized(100000, 1000); }

// Closes the form as soon as the grid has painted.
class close_on_paint : public QObject {
public:
    explicit close_on_paint(einvoice::qt::tobrin1& f) : form_(f) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && !done_) {
            done_ = true;
            QTimer::singleShot(0, &form_, [this] { form_.release(); });
        }
        return QObject::eventFilter(o, e);
    }

private:
    einvoice::qt::tobrin1& form_;
    bool done_ = false;
};

struct Setup {
    std::unique_ptr<forms::qt::guarded_application> app;
    bench::TempFolder folder{"vdz-tobrin-bench"};
    const fs::path& dir = folder.path();
    einvoice::app1 goapp;
    std::unique_ptr<core::scoped_goapp> installed;
    bool ok = false;

    Setup() {
        bench::offscreen_unless_chosen();
        static int argc = 1;
        static char name[] = "tobrin_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<forms::qt::guarded_application>(argc, argv);
        goapp.set_folders({dir, dir});
        installed = std::make_unique<core::scoped_goapp>(goapp);
        ok = fill();
    }
    // Invoices of a few suppliers, each with a cleaned text of about 1 KB.
    bool fill() {
        tables::Workspace ws;
        auto t = einvoice::open_efact(ws, dir);
        if (!t) return fail(t.error().message);
        std::string xml = "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\">";
        while (xml.size() < 1000) xml += "<cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:Note>linie</cbc:Note></cac:InvoiceLine>";
        xml += "</Invoice>";
        for (int i = 1; i <= rows(); ++i) {
            tables::Table& e = **t;
            if (auto s = e.append_blank(); !s) return fail(s.error().message);
            const std::string n = std::to_string(i);
            for (auto [field, value] : {std::pair<const char*, Value>{"nrf", Value("FCT-" + n)},
                                        {"fur_den", Value("Furnizor " + std::to_string(i % 97) + " SRL")},
                                        {"cli_den", Value("Client Exemplu SRL")},
                                        {"fur_cui", Value("RO" + std::to_string(1000000 + i % 97))},
                                        {"cli_cui", Value("RO7654321")},
                                        {"dataFct", Value(base::make_date(2024, 1 + i % 12, 1 + i % 28))},
                                        {"baza", Value(100.0 + i % 1000)},
                                        {"val_tva", Value(19.0 + i % 100)},
                                        {"total", Value(119.0 + i % 1100)},
                                        {"xmlul", Value(xml)}}) {
                if (auto s = e.replace(field, value); !s) return fail(s.error().message);
            }
        }
        if (auto s = (*t)->flush(); !s) return fail(s.error().message);
        return true;
    }
    static bool fail(const std::string& m) {
        std::fprintf(stderr, "tobrin_bench: %s\n", m.c_str());
        return false;
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_ListOpens(benchmark::State& state) {
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("the table could not be filled");
        return;
    }
    size_t listed = 0;
    for (auto _ : state) {
        einvoice::qt::tobrin1 list;
        close_on_paint closer(list);
        list.Grd1->viewport()->installEventFilter(&closer);
        list.run();
        listed = list.Grd1->row_count();
    }
    state.counters["rows"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListOpens)->Unit(benchmark::kMillisecond)->UseRealTime();

// Delete (F4, answered Yes) of the current row: the rows of its id marked deleted, the list
// read again and positioned. Each iteration deletes one more row of the table.
void BM_DeleteOne(benchmark::State& state) {
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("the table could not be filled");
        return;
    }
    platform::ScriptedUi ui;
    platform::ScopedUi scoped(ui);
    for (auto _ : state) {
        einvoice::qt::tobrin1 list;
        double seconds = 0;
        QTimer::singleShot(0, &list, [&] {
            ui.answers.push_back(platform::Answer::Yes);
            auto t0 = std::chrono::steady_clock::now();
            list.stg1();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            list.release();
        });
        list.run();
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_DeleteOne)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
