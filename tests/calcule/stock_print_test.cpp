// The stock layouts rendered to PDF and read back with pdftotext: the client invoice and the
// location's value report.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "base/round.h"
#include "calcule/stock/invoice.h"
#include "calcule/stock/valuereport.h"
#include "calcule/stock_support.h"
#include "platform/qt/report_qt.h"
#include "platform/report.h"
#include "support/qt_app.h"
#include "support/test_support.h"

namespace rep = platform::report;

namespace {
// Fixture that takes a layout through the whole path: prepared tables, report run, PDF file and
// extracted text. The checks therefore look at what a reader of the printed page would see.
class StockPrint : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs a QGuiApplication before fonts can be measured or painted, so it is set up
        // ahead of any rendering.
        testsupport::qt_app<QGuiApplication>("calcule_stock_print_test");
        co.app.s_numesc = "FIRMA DE TEST SRL";
        co.app.s_cif = "RO123456";
    }
    // Returns an empty string when a step fails as well as when no text could be extracted.
    // Callers skip on empty, but a failed EXPECT recorded here still makes the test fail.
    std::string render(const char* layout, const rep::RunOptions& opt = {}) {
        auto l = rep::load_layout(testsupport::runtime_dir() / "reports" / layout);
        EXPECT_TRUE(l.ok()) << (l.ok() ? "" : l.error().message);
        if (!l) return {};
        rep::QtMetrics metrics;
        auto doc = rep::run(*l, co.form.ws, opt, metrics);
        EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error().message);
        if (!doc) return {};
        auto pdf = tmp.path() / "out.pdf";
        EXPECT_TRUE(rep::to_pdf(*doc, pdf).ok());
        return testsupport::pdf_text(pdf);
    }
    void line(const char* den, double cant, double pret, double tva) {
        stocktest::add_line(co, {"FA 121", "D1", den, 2, false, cant, 5, 0, pret, tva});
        ASSERT_TRUE(co.t("c").replace("um", tables::Value("BUC")));
        // add_line does not fill the VAT amount, so it is set on the row just appended: 3 * 100 *
        // 19 / 100 = 57.00.
        ASSERT_TRUE(co.t("c").replace("val_tva", tables::Value(base::round_to(cant * pret * tva / 100, 2))));
        ASSERT_TRUE(co.t("c").table_update());
    }
    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
};
}  // namespace

TEST_F(StockPrint, InvoiceShowsNumberPartiesLinesAndTotals) {
    stocktest::add_doc(co, {"FA 120", 4, 2, "RO100"});
    stocktest::add_doc(co, {"FA 121", 5, 2, "RO200"});
    line("MARFA A", 3, 100, 19);
    line("SCAUN", 2, 50, 9);
    stocktest::add_line(co, {"FA 120", "D1", "MARFA A", 2, false, 7, 5, 0, 1, 19});  // another invoice
    // The invoice is prepared for the row o stands on; row 2 is FA 121, and row 1 is there to
    // prove that other documents stay out.
    ASSERT_TRUE(co.t("o").go(2));
    ASSERT_TRUE(stock::prepare_factura(co.proc1));
    rep::RunOptions opt;
    opt.scope = rep::RunOptions::Scope::Record;
    opt.count = 2;
    std::string t = render("factura3.rap", opt);
    if (t.empty()) GTEST_SKIP() << "pdftotext is not installed";
    // The totals add up both lines: 300 + 100 = 400, VAT 57 + 9 = 66, together 466. Amounts are
    // expected in Romanian notation, with a decimal comma.
    for (const char* want : {"FACTURA", "FA 121", "05.03.2017", "FIRMA DE TEST SRL", "RO123456", "Client Sa", "RO200",
                             "MARFA A", "SCAUN", "300,00", "57,00", "100,00", "9,00", "400,00", "66,00", "466,00",
                             "Pagina 1 din 1"})
        EXPECT_NE(t.find(want), std::string::npos) << want << "\n" << t;
    // Neither the number nor the partner of FA 120 may appear, although its line is in the same
    // table.
    EXPECT_EQ(t.find("FA 120"), std::string::npos) << t;
    EXPECT_EQ(t.find("Furnizor Srl"), std::string::npos) << t;
}

TEST_F(StockPrint, ValueReportShowsBothBalances) {
    stocktest::add_doc(co, {"F1", 3});
    stocktest::add_line(co, {"F1", "D1", "MARFA A", 3, true, 10, 5});
    // The opening value of 1000 plus the entry of 10 * 5 = 50 gives the 1.050,00 expected below;
    // 25 is the second balance.
    auto fs = stock::crerg1(co.proc1, "D1", 1000, 25, 5);
    ASSERT_TRUE(fs.ok());
    // The heading takes the location's name from this variable, so it must be set before the
    // layout runs.
    co.form.ws.set_variable("x_gestiune", tables::Value("DEPOZIT CENTRAL"));
    std::string t = render("fisa_gestiune.rap");
    if (t.empty()) GTEST_SKIP() << "pdftotext is not installed";
    for (const char* want : {"FISA DE GESTIUNE", "DEPOZIT CENTRAL", "F1", "Furnizor Srl", "1.000,00", "50,00",
                             "1.050,00", "25,00"})
        EXPECT_NE(t.find(want), std::string::npos) << want << "\n" << t;
}
