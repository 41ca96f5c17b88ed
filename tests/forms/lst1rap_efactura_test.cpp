// The EN 16931 example invoices imported into `efact`, opened as the detail form opens them and
// printed through `efactura` to PDF: pdftotext finds the number, both parties, every line's
// name and amount, and the totals.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <algorithm>
#include <sstream>

#include "base/codepage.h"
#include "base/text.h"
#include "core/comune.h"
#include "einvoice/detail.h"
#include "einvoice/efact.h"
#include "forms/functii.h"
#include "platform/qt/report_qt.h"
#include "platform/report.h"
#include "platform/ui.h"
#include "../platform/report_invoice.h"
#include "support/qt_app.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
namespace rep = platform::report;

namespace {

std::string trimmed(const tables::Value& v) { return std::string(base::rtrim(base::display_utf8(v.as_text()))); }

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

// The printed line of `text` that holds position `at`.
std::string line_at(const std::string& text, size_t at) {
    size_t b = text.rfind('\n', at);
    b = b == std::string::npos ? 0 : b + 1;
    size_t e = text.find('\n', at);
    return text.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

}  // namespace

TEST(EfacturaExamples, PdfOfEveryExampleInvoiceHoldsItsData) {
    REQUIRE_SHARED_FIXTURE(ubl, "ubl");
    testsupport::qt_app<QGuiApplication>("lst1rap_efactura_tests");
    testsupport::TempDir dir;
    platform::ScriptedUi ui;
    platform::ScopedUi ui_guard{ui};
    if (fs::exists(testsupport::runtime_dir() / "structura.dbf"))
        testsupport::copy_into(testsupport::runtime_dir() / "structura.dbf", dir.path());
    auto layout = rep::load_layout(testsupport::runtime_dir() / "reports" / "efactura.rap");
    ASSERT_TRUE(layout.ok()) << layout.error().message;

    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(ubl))
        if (e.path().filename().string().rfind("cef_", 0) == 0 && e.path().extension() == ".xml") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 10u);

    tables::Workspace list;
    forms::functii functii1{list};
    core::comune comune1;
    ASSERT_TRUE(einvoice::open_efact(list, dir.path()));
    rep::QtMetrics metrics;
    int lines_seen = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        auto r = einvoice::import_xml(list, functii1, comune1, file);
        ASSERT_TRUE(r.stored) << r.refused;

        // the detail form's own workspace, and its print
        tables::Workspace ws;
        forms::functii functii2{ws};
        einvoice::InvoiceDetail detail{ws, functii2};
        (void)detail.load(dir.path());
        ASSERT_TRUE(detail.init(r.id_efact));
        ASSERT_TRUE(detail.begin_print());
        auto doc = rep::run(*layout, ws, {}, metrics);
        ASSERT_TRUE(doc.ok()) << doc.error().message;
        const fs::path pdf = dir / (file.stem().string() + ".pdf");
        ASSERT_TRUE(rep::to_pdf(*doc, pdf).ok());
        const std::string t = testsupport::pdf_text(pdf);
        ASSERT_FALSE(t.empty());

        tables::Table& whed = *ws.table("whed");
        ASSERT_TRUE(whed.go_top());
        auto field = [&](const char* f) {
            auto v = whed.get(f);
            EXPECT_TRUE(v.ok()) << f;
            return v ? *v : tables::Value();
        };
        for (const char* f : {"nrf", "fur_den", "fur_cui", "cli_den", "cli_cui"}) {
            std::string want = trimmed(field(f));
            if (want.empty()) continue;  // a party given without that value
            // long names wrap: their words follow each other
            size_t at = 0;
            for (const auto& w : words(want)) {
                at = t.find(w, at);
                ASSERT_NE(at, std::string::npos) << f << ": " << want << "\n" << t;
            }
        }
        for (const char* f : {"baza", "val_tva", "total"})
            EXPECT_NE(t.find(testinvoice::ro_amount(field(f).as_number())), std::string::npos) << f;

        // every line: its name, and its amount on the name's first printed line
        tables::Table& wdet = *ws.table("wdet");
        ASSERT_TRUE(wdet.go_top());
        size_t cursor = 0;
        for (; !wdet.eof(); (void)wdet.skip(1)) {
            std::string name = trimmed(*wdet.get("den_prod"));
            double amount = wdet.get("val_ftva")->as_number();
            auto w = words(name);
            if (w.empty()) continue;
            // the longest run of its first words that one printed line holds
            size_t at = std::string::npos, run = 0;
            for (size_t k = w.size(); k > 0 && at == std::string::npos; --k) {
                std::string head = w[0];
                for (size_t i = 1; i < k; ++i) head += " " + w[i];
                at = t.find(head, cursor);
                run = head.size();
            }
            ASSERT_NE(at, std::string::npos) << name;
            EXPECT_NE(line_at(t, at).find(testinvoice::ro_amount(amount)), std::string::npos)
                << name << " " << amount << "\n" << line_at(t, at);
            size_t next = at;
            for (const auto& x : w) {
                next = t.find(x, next);
                ASSERT_NE(next, std::string::npos) << name;
            }
            cursor = at + run;
            ++lines_seen;
        }
        detail.end_print();
    }
    EXPECT_GE(lines_seen, 40);
}
