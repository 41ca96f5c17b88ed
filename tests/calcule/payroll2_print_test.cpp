// The recapitulation and the tax sheet rendered to PDF and read back with pdftotext.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <algorithm>
#include <regex>

#include "calcule/payroll/recap.h"
#include "calcule/payroll_support.h"
#include "platform/qt/report_qt.h"
#include "platform/report.h"
#include "support/qt_app.h"

using namespace payrolltest;
namespace rep = platform::report;

namespace {

// Returns the text of the PDF, or an empty string, on which the callers skip. Empty text can mean
// that pdftotext is absent, or that loading or running the layout failed. In the second case an
// EXPECT has already recorded the failure, and a later skip does not turn a failed test into a
// skipped one.
std::string render(tables::Workspace& ws, const char* layout, const fs::path& pdf) {
    // Qt needs its GUI application object before fonts can be measured, so this precedes
    // QtMetrics.
    testsupport::qt_app<QGuiApplication>("calcule_payroll2_print_test");
    auto l = rep::load_layout(testsupport::runtime_dir() / "reports" / layout);
    EXPECT_TRUE(l.ok()) << (l.ok() ? "" : l.error().message);
    if (!l) return {};
    rep::QtMetrics metrics;
    auto doc = rep::run(*l, ws, {}, metrics);
    EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error().message);
    if (!doc) return {};
    EXPECT_TRUE(rep::to_pdf(*doc, pdf).ok());
    return testsupport::pdf_text(pdf);
}

// The label followed on its line by the value.
void expect_line(const std::string& text, const std::string& label, const std::string& value) {
    // Label and value enter the pattern unescaped, so callers escape dots and parentheses and may
    // pass several columns as one value. The closing group keeps 10 from matching the start of
    // 104.
    std::regex re(label + " +" + value + "( |\n|$)");
    EXPECT_TRUE(std::regex_search(text, re)) << label << " " << value << "\n" << text;
}

}  // namespace

TEST(PayrollPrint, RecapitulationOfEmployeeD) {
    month m(base::make_date(2017, 2, 1));
    constants_2017(m.s);
    row d = employee_d();
    // A fatal assertion inside a helper leaves only that helper; the wrapper ends this test too.
    ASSERT_NO_FATAL_FAILURE(compute(m.s, d));
    m.add("pers", d);
    // Sums the records of `pers`, so it has to follow the add.
    ASSERT_TRUE(calcule::payroll::cre_vars2(m.s, m.f));
    std::string t = render(m.f.ws, "recapitulatie.rap", m.dir.path() / "recap.pdf");
    if (t.empty()) GTEST_SKIP() << "pdftotext is not installed";
    EXPECT_NE(t.find("RECAPITULATIE SALARII"), std::string::npos) << t;
    EXPECT_NE(t.find("2 / 2017"), std::string::npos) << t;
    // The total is the six employer amounts, 316 + 104 + 10 + 3 + 17 + 5 = 455; the 210 withheld
    // from employees is not part of it.
    for (auto [label, value] : {std::pair{"CAS angajator", "316"}, {"CASS angajator", "104"},
                                {"Somaj angajator", "10"}, {"Fond risc accidente", "3"},
                                {"Concedii si indemnizatii \\(CCI\\)", "17"}, {"Fond de garantare", "5"},
                                {"Baza CAS angajator", "2\\.000,00"}, {"Baza CAS plafonata", "2\\.000,00"},
                                {"Nr\\. asigurati plafon CAS", "1"}, {"CAS salariati", "210"},
                                {"Total angajator", "455"}})
        expect_line(t, label, value);
}

TEST(PayrollPrint, TaxSheetOnePersonAPage) {
    month m(base::make_date(2018, 3, 1));
    m.f.ws.select(m.f.ws.free_area());
    m.f.comune1.open_fis(73, *m.app.data, {}, "ff1");
    // The number after the underscore is the month, so vn_2 prints on the Februarie line.
    m.add("ff1", fields({{"cod_pers", 1800101000001}, {"vn_2", 2000}, {"dp_2", 270}, {"vbc_2", 1400}, {"icr_2", 224},
                         {"vn_3", 2100}, {"icr_3", 240}},
                        {{"nume", "POPESCU"}, {"prenume", "ION"}}));
    m.add("ff1", fields({{"cod_pers", 2800101000002}, {"vn_1", 1500}}, {{"nume", "IONESCU"}, {"prenume", "ANA"}}));
    ASSERT_TRUE(m.f.ws.select("ff1"));
    std::string t = render(m.f.ws, "fisa_fiscala.rap", m.dir.path() / "ff.pdf");
    if (t.empty()) GTEST_SKIP() << "pdftotext is not installed";
    // pdftotext ends each page with a form feed, so two of them mean two pages.
    ASSERT_EQ(std::count(t.begin(), t.end(), '\f'), 2) << t;
    const std::string first = t.substr(0, t.find('\f')), second = t.substr(t.find('\f'));
    EXPECT_NE(first.find("POPESCU ION"), std::string::npos) << first;
    EXPECT_NE(first.find("1800101000001"), std::string::npos) << first;
    EXPECT_EQ(first.find("IONESCU"), std::string::npos) << first;
    expect_line(first, "Februarie", "2\\.000 +270 +0 +1\\.400 +224");
    // Each column is summed over the months: 2000 + 2100 = 4100 and 224 + 240 = 464.
    expect_line(first, "TOTAL", "4\\.100 +270 +0 +1\\.400 +464");
    EXPECT_NE(second.find("IONESCU ANA"), std::string::npos) << second;
    expect_line(second, "Ianuarie", "1\\.500");
}
