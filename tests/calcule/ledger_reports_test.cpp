// The ledger's layouts rendered to PDF and read back with pdftotext: the trial balance and the
// journal register of the posted fixture month.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <regex>
#include <sstream>

#include "base/date.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/ledger_reports.h"
#include "calcule/ledger/trial_balance.h"
#include "calcule/ledger_posting_support.h"
#include "core/tempdir.h"
#include "platform/qt/report_qt.h"
#include "platform/report.h"
#include "support/qt_app.h"
#include "support/test_support.h"

namespace rep = platform::report;

namespace {

// Each test starts from a freshly posted month with its balances computed. `tmp` holds the company
// and the PDF, `temp` is the program's temporary root; `tmp` must stay declared before `co`, which
// is built from its path.
class LedgerReports : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::qt_app<QGuiApplication>("calcule_ledger_reports_test");
        core::set_temp_root(temp.path());
        co.app.s_numesc = "FIRMA DE TEST SRL";
        calcule::run_ctx ctx;
        ledgertest::post_fixture_month(co, ctx);
        // The two added accounts have to be in the chart before the balances are computed, since
        // the posted month reaches them.
        ledgertest::complete_fixture_chart(co);
        ASSERT_TRUE(ledger::clc_bal(co.proc1));
    }
    // The temporary root is a global setting. It is reset here because `temp`, the folder it
    // points to, is removed right after, when the fixture is destroyed.
    void TearDown() override { core::set_temp_root({}); }
    // Runs the layout over the tables of the form's workspace, so the ledger call that prepares
    // the report must come first. It returns an empty text when the layout fails to load or run,
    // after recording the failure.
    std::string render(const char* layout) {
        auto l = rep::load_layout(testsupport::runtime_dir() / "reports" / layout);
        EXPECT_TRUE(l.ok()) << (l.ok() ? "" : l.error().message);
        if (!l) return {};
        rep::QtMetrics metrics;
        auto doc = rep::run(*l, co.form.ws, {}, metrics);
        EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error().message);
        if (!doc) return {};
        auto pdf = tmp.path() / "out.pdf";
        EXPECT_TRUE(rep::to_pdf(*doc, pdf).ok());
        return testsupport::pdf_text(pdf);
    }
    // The text's line that begins (after blanks) with `start`.
    static std::string line_of(const std::string& text, const std::string& start) {
        // The first line that matches wins and `start` is only a prefix: "Total" would also match
        // a line beginning "Total registru". Without a match the result is empty, and so are its
        // amounts.
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            auto b = l.find_first_not_of(' ');
            if (b != std::string::npos && l.compare(b, start.size(), start) == 0) return l;
        }
        return {};
    }
    // The amounts of a line, in order.
    static std::vector<std::string> amounts(const std::string& line) {
        std::vector<std::string> out;
        // Dots group thousands and a comma must precede exactly two decimals, so "-50,00" and
        // "10.000,00" match while the account "371.1" and dates like 02.03.2017 do not.
        static const std::regex money(R"(-?[0-9.]+,[0-9]{2})");
        for (std::sregex_iterator it(line.begin(), line.end(), money), end; it != end; ++it) out.push_back(it->str());
        return out;
    }

    testsupport::TempDir tmp, temp;
    ledgertest::company co{tmp.path()};
};

}  // namespace

TEST_F(LedgerReports, TrialBalanceShowsEveryPairAndTotalsThatAgree) {
    ASSERT_TRUE(ledger::balanta_variabile(co.proc1));
    std::string t = render("balanta.rap");
    if (t.empty()) GTEST_SKIP() << "pdftotext is not installed";
    for (const char* want : {"FIRMA DE TEST SRL", "Balanta de verificare", "03/2017", "Solduri initiale an",
                             "Sume precedente", "Rulaje luna", "Solduri finale", "Pagina 1"})
        EXPECT_NE(t.find(want), std::string::npos) << want << "\n" << t;
    // Rows: accumulated, turnover and final balance by account; accounts without figures left out.
    struct {
        const char* account;
        // Where three figures stand, the last is the first less the second: 9.000,00 - 119,00 =
        // 8.881,00 and 71,40 - 121,40 = -50,00.
        std::vector<std::string> figures;
    } rows[] = {{"5121", {"9.000,00", "119,00", "8.881,00"}},
                {"4111", {"71,40", "121,40", "-50,00"}},
                {"371.1", {"4.600,00", "70,00", "4.530,00"}},
                {"4424", {"3.142,60", "3.142,60"}},
                {"121", {"909,00", "160,00", "749,00"}},
                {"1012", {"10.000,00", "10.000,00"}}};
    for (const auto& r : rows) EXPECT_EQ(amounts(line_of(t, r.account)), r.figures) << r.account << "\n" << t;
    EXPECT_EQ(t.find("VENITURI DIN SERVICII"), std::string::npos) << t;  // 704 has no figures
    // Eight amounts in four debit and credit pairs, equal within each pair, which is why no
    // difference line may appear.
    EXPECT_EQ(amounts(line_of(t, "Total")), (std::vector<std::string>{"0,00", "0,00", "10.000,00", "10.000,00",
                                                                      "25.427,35", "25.427,35", "30.146,55",
                                                                      "30.146,55"}));
    EXPECT_EQ(t.find("Diferenta"), std::string::npos) << t;

    // Totals that disagree get their differences.
    auto& f = co.t("f");
    auto at = ledger::seek_in(f, "key", tables::Value("1012"));
    ASSERT_TRUE(at && *at);
    // Takes 1.000 off the credit side in two of the four pairs, 10.000,00 becoming 9.000,00. The
    // difference line must then show 1.000,00 for the second and fourth pair and 0,00 for the
    // others.
    ASSERT_TRUE(f.replace("crd_i", tables::Value(9000.0)));
    ASSERT_TRUE(f.replace("sold_c", tables::Value(9000.0)));
    ASSERT_TRUE(f.table_update());
    // Run again so that the second rendering works from the changed amounts.
    ASSERT_TRUE(ledger::balanta_variabile(co.proc1));
    t = render("balanta.rap");
    EXPECT_EQ(amounts(line_of(t, "Diferenta debit - credit")),
              (std::vector<std::string>{"0,00", "1.000,00", "0,00", "1.000,00"}))
        << t;
}

TEST_F(LedgerReports, JournalRegisterListsTheLinesInJournalOrder) {
    ASSERT_TRUE(ledger::registru_jurnal(co.proc1));
    std::string t = render("registru_jurnal.rap");
    if (t.empty()) GTEST_SKIP() << "pdftotext is not installed";
    for (const char* want : {"FIRMA DE TEST SRL", "Registrul jurnal", "03/2017", "Total registru: 31 inregistrari",
                             "Inchidere venituri", "Inchidere TVA (7)"})
        EXPECT_NE(t.find(want), std::string::npos) << want << "\n" << t;
    // The same 25.427,35 as the month's turnover in the trial balance: both reports add up the
    // same lines.
    EXPECT_EQ(amounts(line_of(t, "Total registru")), std::vector<std::string>{"25.427,35"});
    // Numbers 1..31 in order, their dates never going back.
    static const std::regex row(R"(^\s*([0-9]+)\s+([0-9]{2})\.03\.2017\s)");
    std::vector<int> numbers;
    int last_day = 0;
    std::istringstream in(t);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        // Titles, column heads and totals do not start with a number and a March 2017 date, so
        // they are passed over.
        if (!std::regex_search(l, m, row)) continue;
        numbers.push_back(std::stoi(m[1]));
        int day = std::stoi(m[2]);
        // Several lines may share a day, hence not strictly greater.
        EXPECT_GE(day, last_day) << l;
        last_day = day;
    }
    std::vector<int> want(31);
    for (int k = 0; k < 31; ++k) want[k] = k + 1;
    // The whole list is compared, so a gap, a repeated number or a line lost at a page break
    // fails.
    EXPECT_EQ(numbers, want) << t;
    // The cursor follows crtrj: the first number is the earliest line.
    auto& rj = co.t("rj");
    ASSERT_TRUE(rj.go_top());
    EXPECT_EQ(rj.get("crtrj")->as_number(), 1);
    EXPECT_EQ(base::ymd(rj.get("data")->as_date()).day, 2);
}
