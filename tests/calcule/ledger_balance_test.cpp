// The trial balance: closing notes 950 and 990, turnover and balances with their findings, the
// carry into the next month, the journal numbering, locked months and the month's run lock.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/depreciation.h"
#include "calcule/ledger/payments.h"
#include "calcule/ledger/posting.h"
#include "calcule/ledger/trial_balance.h"
#include "calcule/ledger_posting_support.h"
#include "calcule/ledger_support.h"
#include "calcule/month_lock.h"
#include "core/tempdir.h"
#include "support/test_support.h"

using namespace ledger;
using ledgertest::lines_of;
namespace fs = std::filesystem;

// --- the VAT closing as a table --------------------------------------------------------------

struct VatCase {
    const char* name;
    // c is the collected VAT on 4427 and d the deductible VAT on 4426. The case depends on how r
    // compares with P = c - d, which is 700 for 1000 and 300.
    double c, d, r;
    std::vector<std::string> lines;  // "Dt|Ct|amount|case"
};

// Runs the closing on one unnamed analytic, so that a row of the table shows nothing but the
// choice of case and its amounts.
class VatClosing : public ::testing::TestWithParam<VatCase> {};

TEST_P(VatClosing, LinesOfTheCase) {
    const auto& k = GetParam();
    vat_figures v{{""}, {k.c}, {k.d}, k.r};
    std::vector<std::string> got;
    for (const auto& l : vat_closing(v)) {
        auto acc = [](const std::string& s, const std::string& a) { return a.empty() ? s : s + "." + a; };
        // The case number is read from the last three characters of the line's text, so the texts
        // have to end in a one-digit number in brackets.
        got.push_back(fmt::format("{}|{}|{:.2f}|{}", acc(l.s_deb, l.a_deb), acc(l.s_cdt, l.a_cdt), l.suma,
                                  l.text.substr(l.text.size() - 3)));
    }
    EXPECT_EQ(got, k.lines);
}

// In each row the debits of 4427 add up to c and the credits of 4426 to d, so both accounts end at
// zero. In RBelowP, 300 closes against 4426, 200 (the whole of r) goes to 4424 and the remaining
// 500 to 4423: 300 + 200 + 500 = 1000. RAboveP sends only the 700 of P to 4424, although r is 900.
INSTANTIATE_TEST_SUITE_P(
    Cases, VatClosing,
    ::testing::Values(
        VatCase{"R0", 1000, 300, 0, {"4427|4426|300.00|(1)", "4427|4423|700.00|(2)"}},
        VatCase{"REqualsP", 1000, 300, 700, {"4427|4426|300.00|(1)", "4427|4424|700.00|(3)"}},
        VatCase{"RBelowP", 1000, 300, 200, {"4427|4426|300.00|(1)", "4427|4424|200.00|(5)", "4427|4423|500.00|(5)"}},
        VatCase{"RAboveP", 1000, 300, 900, {"4427|4426|300.00|(1)", "4427|4424|700.00|(4)"}},
        // Without deductible VAT case (4) still closes 4427, so it keeps no balance.
        VatCase{"RAboveCWithoutD", 500, 0, 900, {"4427|4424|500.00|(4)"}},
        VatCase{"CBelowD", 300, 1000, 0, {"4427|4426|300.00|(7)", "4424|4426|700.00|(7)"}},
        VatCase{"NoCollected", 0, 400, 0, {"4424|4426|400.00|(8)"}},
        VatCase{"CEqualsD", 450, 450, 0, {"4427|4426|450.00|(6)"}},
        VatCase{"Nothing", 0, 0, 300, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VatClosingAnalytics, PerAnalyticInListOrder) {
    // 4427.1 and 4427.2 collected, 4426.2 and 4426.3 deductible.
    vat_figures v{{"1", "2", "3"}, {100, 50, 0}, {0, 20, 10}, 0};
    // All lines of step (1) come before those of step (2), and an analytic with a zero amount gets
    // no line. Analytic 2 splits its 50 into 20 and 30. Analytic 3 has no collected VAT, so its
    // -10 takes back the 10 debited in step (1) and 4427.3 ends at zero.
    std::vector<closing_line> want = {
        {"4427", "2", "4426", "2", 20, "Inchidere TVA (1)"}, {"4427", "3", "4426", "3", 10, "Inchidere TVA (1)"},
        {"4427", "1", "4423", "", 100, "Inchidere TVA (2)"}, {"4427", "2", "4423", "", 30, "Inchidere TVA (2)"},
        {"4427", "3", "4423", "", -10, "Inchidere TVA (2)"}};
    EXPECT_EQ(vat_closing(v), want);
}

TEST(ClosingHelpers, SidesAndAnalyticsOf121) {
    // The balance is signed, debit positive. Type A stays on the debit side and type P on the
    // credit side even when the amount there turns negative: P with 50 gives a credit of -50. The
    // other types go to the side of their sign, always as a positive amount, so B with -50 gives a
    // credit of 50.
    struct {
        const char* tip;
        double bal, deb, crd;
    } sides[] = {{"A", -50, -50, 0}, {"A", 70, 70, 0}, {"P", 50, 0, -50}, {"P", -80, 0, 80},
                 {"B", 50, 50, 0},   {"B", -50, 0, 50}, {"", 0, 0, 0},    {"X", -1, 0, 1}};
    for (const auto& s : sides) {
        EXPECT_EQ(tot_deb(s.tip, s.bal), s.deb) << s.tip << s.bal;
        EXPECT_EQ(tot_crd(s.tip, s.bal), s.crd) << s.tip << s.bal;
    }
    // Setting 1 gives no analytic, 2 takes the closed account's trimmed one, and 5 gives the fixed
    // "00 00". Setting 3 drops the last two characters of a three- or four-character analytic, so
    // 123 gives 1; the lengths two and five tried here give none.
    struct {
        int s_vc;
        const char* ana;
        const char* want;
    } ana[] = {{1, "1234", ""}, {2, " 12 ", "12"}, {3, "1234", "12"}, {3, "123", "1"},
               {3, "12", ""},   {3, "12345", ""},  {5, "", "00 00"},  {5, "7", "00 00"}};
    for (const auto& a : ana) EXPECT_EQ(ana_121(a.s_vc, a.ana), a.want) << a.s_vc << a.ana;

    // Amounts are collected per account key in parallel lists, where a last argument of 2 adds to
    // the debit and 1 to the credit. The third call finds the key of the first, so 607 holds 500
    // and 120 in one entry.
    closing_totals t;
    adcttb(t, "607", "", 500, 2);
    adcttb(t, "707", "1", 80, 1);
    adcttb(t, "607", "00", 120, 1);  // "00" is no analytic: the same account
    EXPECT_EQ(t.tcont, (std::vector<std::string>{"607 ", "707 1"}));
    EXPECT_EQ(t.tdb, (std::vector<double>{500, 0}));
    EXPECT_EQ(t.tcd, (std::vector<double>{120, 80}));
    EXPECT_EQ(t.maxcrt, 3);
}

// --- the balance on the fixture company --------------------------------------------------------

namespace {

// One posting in the order debit account, credit account, amount and day, each account given as
// synthetic and analytic.
struct note_line {
    const char* sd;
    const char* ad;
    const char* sc;
    const char* ac;
    double suma;
    int day;
};

// Gives each test a fresh company for March 2017, with both closing notes switched on, and turns
// notes, charts and report into plain text for comparison. A test writes its lines, runs clc_bal
// and then reads back the results.
class TrialBalance : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary root is shared by the whole process, so TearDown has to reset it before
        // the directory behind it goes away with the fixture.
        core::set_temp_root(temp.path());
        co.app.s_vc = 1;
        co.app.s_tv = 1;
        co.app.s_vc_fara1 = 0;
        // Starts the report afresh. Tests that run the balance again repeat this call so that
        // report() holds the findings of the last run only.
        p.err_text(1);
    }
    void TearDown() override { core::set_temp_root({}); }

    // Appends the lines as note 3 and commits them row by row. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    void write(const std::vector<note_line>& lines) {
        auto& i = co.t("i");
        for (const auto& l : lines) {
            ASSERT_TRUE(i.append_blank());
            ASSERT_TRUE(i.replace("nr_nota", tables::Value(3)));
            ASSERT_TRUE(i.replace("nr_lucrnou", tables::Value(3)));
            ASSERT_TRUE(i.replace("s_deb", tables::Value(std::string(l.sd))));
            ASSERT_TRUE(i.replace("a_deb", tables::Value(std::string(l.ad))));
            ASSERT_TRUE(i.replace("s_cdt", tables::Value(std::string(l.sc))));
            ASSERT_TRUE(i.replace("a_cdt", tables::Value(std::string(l.ac))));
            ASSERT_TRUE(i.replace("suma", tables::Value(l.suma)));
            // The date is in March 2017 whatever the working date of the application is. The
            // December test relies on this too: its lines still count in the balance.
            ASSERT_TRUE(i.replace("data", tables::Value(base::make_date(2017, 3, l.day))));
            ASSERT_TRUE(i.table_update());
        }
    }
    // The month of the tests: purchases with deductible VAT, a sale, an expense and its reversal,
    // a collection above the invoices, a line without credit account, an account the chart lacks.
    void write_month() {
        // The lines are deliberately out of date order, the last one being the earliest, so that
        // journal numbers differ from record order. Netting 500 against 120 leaves 380 of expense
        // to close, and collecting 2000 against 1190 of invoices turns 4111 to -810.
        write({{"371", "1", "401", "", 2000, 5},
               {"4426", "", "401", "", 380, 5},
               {"4111", "", "707", "", 1000, 2},
               {"4111", "", "4427", "", 190, 2},
               {"607", "", "371", "1", 500, 10},
               {"371", "1", "607", "", 120, 11},
               {"5311", "", "4111", "", 2000, 12},
               {"628", "", "", "", 50, 12},
               {"5125", "", "5121", "", 100, 1}});
    }
    std::string report() { return testsupport::read_file(*calcule::proc::report_path()); }

    // Non-zero accounts of a chart as "key|deb_i|crd_i|deb_r|crd_r|sold_d|sold_c", record order.
    static std::vector<std::string> chart(tables::Table& f, bool with_names = false) {
        std::vector<std::string> out;
        // The caller's order is put back at the end, because the rows are read in record order
        // here and the chart stays in use afterwards.
        std::string old = f.order();
        (void)f.set_order("");
        for ((void)f.go_top(); !f.eof(); (void)f.skip(1)) {
            auto n = [&](const char* c) { return f.get(c)->as_number(); };
            // The year-opening fields are tested as well, so an account that has nothing but those
            // is still listed.
            if (!n("deb_i") && !n("crd_i") && !n("deb_r") && !n("crd_r") && !n("sold_d") && !n("sold_c") &&
                !n("deb_a") && !n("crd_a"))
                continue;
            std::string row = fmt::format("{}|{:g}|{:g}|{:g}|{:g}|{:g}|{:g}", base::trim(f.get("key")->as_text()),
                                          n("deb_i"), n("crd_i"), n("deb_r"), n("crd_r"), n("sold_d"), n("sold_c"));
            if (n("deb_a") || n("crd_a")) row += fmt::format("|a {:g}/{:g}", n("deb_a"), n("crd_a"));
            if (with_names) row += "|" + std::string(base::trim(f.get("nume")->as_text()));
            out.push_back(row);
        }
        (void)f.set_order(old);
        return out;
    }
    // Files of other months lie beside the current one, so only the date changes the name.
    fs::path month_file(const char* name, base::Date d) {
        return ledgertest::file_of(co.path_of(name).parent_path(), ledgertest::def(name), d);
    }
    std::vector<std::string> next_chart(base::Date d, bool with_names = false) {
        // The chart is opened in a workspace of its own that ends with this call, so no handle on
        // it is left when the balance runs next. If it cannot be opened, the error becomes the
        // only row and shows up in the failed comparison.
        tables::Workspace ws;
        auto t = ledgertest::open_in(ws, month_file("cont", d), "bnou");
        if (!t) return {"cannot open: " + t.error().message};
        return chart(**t, with_names);
    }
    // The numbers come in record order, to be matched by position with the note lines. Unlike
    // chart(), this leaves the table in that order.
    std::vector<int> journal() {
        std::vector<int> out;
        auto& i = co.t("i");
        (void)i.set_order("");
        for ((void)i.go_top(); !i.eof(); (void)i.skip(1)) out.push_back(static_cast<int>(i.get("crtrj")->as_number()));
        return out;
    }

    testsupport::TempDir tmp, temp;
    // Declared after both directories, so the company is destroyed before they are.
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
    const base::Date april = base::make_date(2017, 4, 30);
};

// The line of 628 has no credit account and is left out of the chart, yet its 50.00 counts in the
// sum of the notes: 8100 there against 8050 in the chart, on both sides. 5125 and 4424 are
// reported because the chart does not have them yet.
const std::string kFindings =
    "in NOTE inregistrare eronata DB=" + ledgertest::pad("628 ", 35) + " CR=" + std::string(35, ' ') +
    " valoare=           50.00\r\n"
    "CORECTAT !5125 cont inexistent in CONTURI\r\n"
    "contul 4424 inexistent in planul de conturi\r\n"
    "Contul 4111 de activ cu sold creditor\r\n"
    "Diferenta la rulaj creditor (balanta<>note)          50.00\r\n"
    "Diferenta la rulaj debitor (balanta<>note)          50.00\r\n";

// Nine written lines, then the closing ones. Collected VAT is 190 and deductible 380, so 190
// closes against 4427 and the other 190 goes to 4424.
const std::vector<std::string> month_lines = {
        "3|371.1|401|2000.00", "3|4426|401|380.00",    "3|4111|707|1000.00", "3|4111|4427|190.00",
        "3|607|371.1|500.00",  "3|371.1|607|120.00",   "3|5311|4111|2000.00", "3|628||50.00",
        "3|5125|5121|100.00",  "950|707|121|1000.00",  "950|121|607|380.00",  "990|4427|4426|190.00",
        "990|4424|4426|190.00"};
// Balance is opening plus turnover, kept on the side of the account's type: 371.1 has 2000 + 120 -
// 500 = 1620, and 4111 shows -810 on the debit side instead of 810 on the credit side. 5125 and
// 4424 stand last because the run appended them.
const std::vector<std::string> march = {
        "1012|0|10000|0|0|0|10000", "121|0|0|380|1000|0|620",  "303|350|0|0|0|350|0",
        "371 1|0|0|2120|500|1620|0", "401|0|0|0|2380|0|2380",  "4111|0|0|1190|2000|-810|0",
        "4426|0|0|380|380|0|0",     "4427|0|0|190|190|0|0",   "5121|9000|0|0|100|8900|0",
        "5311|650|0|2000|0|2650|0", "607|0|0|500|500|0|0",    "707|0|0|1000|1000|0|0",
        "5125|0|0|100|0|100|0",     "4424|0|0|190|0|190|0"};
}  // namespace

TEST_F(TrialBalance, ClosesTheMonthCarriesAndNumbersTheJournal) {
    write_month();
    ASSERT_TRUE(clc_bal(p));

    EXPECT_EQ(lines_of(co.t("i")), month_lines);
    // Numbers follow the date, and record order within a day. The ninth record, of day 1, gets
    // number 1, the two of day 2 get 2 and 3, and the first two records, of day 5, get 4 and 5.
    // The closing lines come last.
    EXPECT_EQ(journal(), (std::vector<int>{4, 5, 2, 3, 6, 7, 8, 9, 1, 10, 11, 12, 13}));
    auto& idn = co.t("idn");
    auto at950 = ledger::seek_in(idn, "nr_nota", tables::Value(950));
    ASSERT_TRUE(at950 && *at950);
    // The header's total is the sum of the note's lines, 1000 and 380.
    EXPECT_EQ(idn.get("total")->as_number(), 1380);
    EXPECT_EQ(base::trim(idn.get("text")->as_text()), "Inchidere venituri si cheltuieli");

    EXPECT_EQ(chart(co.t("f")), march);
    // Within the year the opening carries both sides without netting, opening plus turnover: 5311
    // gets 650 + 2000 = 2650, and 371.1 keeps 2120 and 500. The two appended accounts are carried
    // without a name.
    const std::vector<std::string> next = {
        "1012|0|10000|0|0|0|0|CAPITAL SUBSCRIS VARSAT",   "121|380|1000|0|0|0|0|PROFIT SI PIERDERE",
        "303|350|0|0|0|0|0|MATERIALE DE NATURA OBIECTELOR DE INVENTAR",
        "371 1|2120|500|0|0|0|0|MARFURI DEPOZIT CENTRAL", "401|0|2380|0|0|0|0|FURNIZORI",
        "4111|1190|2000|0|0|0|0|CLIENTI",                 "4426|380|380|0|0|0|0|TVA DEDUCTIBILA",
        "4427|190|190|0|0|0|0|TVA COLECTATA",             "5121|9000|100|0|0|0|0|CONTURI LA BANCI IN LEI",
        "5311|2650|0|0|0|0|0|CASA IN LEI",                "607|500|500|0|0|0|0|CHELTUIELI PRIVIND MARFURILE",
        "707|1000|1000|0|0|0|0|VENITURI DIN VINZAREA MARFURILOR",
        "5125|100|0|0|0|0|0|",                            "4424|190|0|0|0|0|0|"};
    EXPECT_EQ(next_chart(april, true), next);
    EXPECT_EQ(report(), kFindings);

    // A second run gives the same notes, numbers, chart, carry and findings.
    p.err_text(1);
    ASSERT_TRUE(clc_bal(p));
    EXPECT_EQ(lines_of(co.t("i")), month_lines);
    EXPECT_EQ(journal(), (std::vector<int>{4, 5, 2, 3, 6, 7, 8, 9, 1, 10, 11, 12, 13}));
    EXPECT_EQ(chart(co.t("f")), march);
    EXPECT_EQ(next_chart(april, true), next);
    // The first run has added 5125 and 4424 to the chart, so the two findings about them do not
    // come back; the others do.
    EXPECT_EQ(report(), std::string(kFindings).erase(kFindings.find("CORECTAT"),
                                                       kFindings.find("Contul 4111") - kFindings.find("CORECTAT")));
}

TEST_F(TrialBalance, SettingsOfTheClosingNotes) {
    // s_vc 3: 121's analytic from the closed account's; s_vc_fara1 1 leaves 711 out on both sides;
    // no note 990 without s_tv 1.
    co.app.s_vc = 3;
    co.app.s_vc_fara1 = 1;
    co.app.s_tv = 0;
    // With 711 left out, its counterpart in the same line is left out too: the credit of 70 on 607
    // gets no closing line.
    write({{"628", "1234", "5311", "", 40, 3}, {"711", "", "607", "", 70, 4}, {"4111", "", "704", "123", 25, 4}});
    ASSERT_TRUE(clc_bal(p));
    auto lines = lines_of(co.t("i"));
    // The first three lines are the written ones. 1234 gives analytic 12 for 121, and 123 gives 1.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
              (std::vector<std::string>{"950|121.12|628.1234|40.00", "950|704.123|121.1|25.00"}));

    co.app.s_vc = 5;
    ASSERT_TRUE(clc_bal(p));
    lines = lines_of(co.t("i"));
    // Still only two closing lines: the run replaces the note 950 of the run before instead of
    // adding to it.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
              (std::vector<std::string>{"950|121.00 00|628.1234|40.00", "950|704.123|121.00 00|25.00"}));
}

TEST_F(TrialBalance, DecemberOpensTheYearWithNettedBalances) {
    co.app.data = base::make_date(2017, 12, 31);
    // With s_vc at 0 there is no note 950, so 121 keeps exactly what the two lines put on it, 700
    // + 50 = 750.
    co.app.s_vc = 0;
    co.app.s_tv = 0;
    // 5311 (asset) ends at -50, 4428 (bifunctional) at -50.
    write({{"121", "", "5311", "", 700, 20}, {"121", "", "4428", "", 50, 20}});
    ASSERT_TRUE(clc_bal(p));
    auto jan = next_chart(base::make_date(2018, 1, 31));
    auto has = [&](const std::string& row) { return std::find(jan.begin(), jan.end(), row) != jan.end(); };
    // The year opens with one netted amount per account, repeated in the year-opening fields. 650
    // - 700 leaves -50, which an asset account keeps on the debit side, while the bifunctional
    // 4428 moves to the credit side as 50.
    EXPECT_TRUE(has("5311|-50|0|0|0|0|0|a -50/0"));
    EXPECT_TRUE(has("4428|0|50|0|0|0|0|a 0/50"));
    EXPECT_TRUE(has("121|750|0|0|0|0|0|a 750/0"));
    EXPECT_TRUE(has("1012|0|10000|0|0|0|0|a 0/10000"));
}

TEST_F(TrialBalance, LockedMonthsAndARunHeldElsewhere) {
    write_month();
    // Includes the next month's chart. While that file cannot be opened the snapshot holds the
    // error text, so creating it would show as a change too.
    auto snapshot = [&] {
        return std::make_tuple(lines_of(co.t("i")), journal(), chart(co.t("f")), next_chart(april));
    };
    const auto before = snapshot();

    // The working month locked: nothing at all.
    co.app.w_ro = true;
    // A locked working month is not an error: the call succeeds and leaves everything as it was.
    ASSERT_TRUE(clc_bal(p));
    EXPECT_EQ(snapshot(), before);
    co.app.w_ro = false;

    // Another process runs the balance of March: refused with its name, nothing changed.
    int go[2], done[2];
    // Two pipes keep the processes in step: the child reports on go that it has the lock, and
    // keeps it until the parent writes to done.
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        // The lock lives in l while the child waits in read. Leaving through _exit skips
        // destructors, so the child does not clean up the directories the parent is still using.
        auto l = calcule::month_lock::take(co.path_of("cont").parent_path(), co.date, "clc_bal");
        // A failed attempt is reported as well, so the parent fails at once instead of testing
        // against a lock nobody holds.
        char c = l ? 'y' : 'n';
        (void)!::write(go[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(go[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // The balance and the month's postings are refused alike.
    calcule::run_ctx ctx;
    std::vector<std::function<base::Status()>> runs = {[&] { return clc_bal(p); }, [&] { return cont_plt(p); },
                                                        [&] { return cont_mf(p); }, [&] { return cont_fct(p, ctx); }};
    // The balance and the three postings share one lock per month, so each has to fail with the
    // same code and name the run that holds it. The user must see the same text that the caller
    // gets.
    for (const auto& run : runs) {
        auto refused = run();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.code(), calcule::err_month_locked);
        EXPECT_TRUE(refused.error().message.starts_with("Luna 03/2017 este ocupata de rularea: clc_bal, utilizator "))
            << refused.error().message;
        ASSERT_FALSE(co.ui.messages().empty());
        EXPECT_EQ(co.ui.messages().back(), refused.error().message);
    }
    (void)!::write(done[1], "x", 1);
    ::waitpid(pid, nullptr, 0);
    // The child has ended by now and its lock with it, so the balance further down can run again.
    EXPECT_EQ(snapshot(), before);
    for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);

    // April locked: everything up to the checks, no carry and no journal numbers.
    ASSERT_TRUE(ledgertest::create(month_file("cont", april), ledgertest::def("cont")));
    for (const char* ext : {".dbf", ".cdx"}) {
        fs::path f = month_file("cont", april).replace_extension(ext);
        if (fs::exists(f)) {
            ASSERT_EQ(::chmod(f.c_str(), 0444), 0);
        }
    }
    ASSERT_TRUE(clc_bal(p));
    EXPECT_EQ(chart(co.t("f")), march);
    EXPECT_EQ(lines_of(co.t("i")), month_lines);
    // All thirteen lines are there, closing notes included, but none has a number.
    EXPECT_EQ(journal(), std::vector<int>(13, 0));
    EXPECT_EQ(next_chart(april), std::vector<std::string>{});
    EXPECT_EQ(report(), kFindings);
}

// --- the posted fixture month ------------------------------------------------------------------

TEST_F(TrialBalance, PostedFixtureMonth) {
    calcule::run_ctx ctx;
    ledgertest::post_fixture_month(co, ctx);
    // Completes the chart after posting and before the balance, so that no account is reported as
    // unknown.
    ledgertest::complete_fixture_chart(co);
    auto& f = co.t("f");
    p.err_text(1);

    // Live rows of the month's notes, note headers, chart and next month's chart.
    auto header = [&](int nr) -> std::string {
        auto& idn = co.t("idn");
        auto at = ledger::seek_in(idn, "nr_nota", tables::Value(nr));
        if (!at || !*at) return "missing";
        return fmt::format("{}|{}|{:.2f}", base::trim(idn.get("text")->as_text()), base::ymd(idn.get("data")->as_date()).day,
                           idn.get("total")->as_number());
    };
    auto state = [&] {
        return std::make_tuple(lines_of(co.t("i")), journal(), chart(co.t("f"), true), next_chart(april, true),
                               header(950), header(990));
    };

    ASSERT_TRUE(clc_bal(p));
    auto lines = lines_of(co.t("i"));
    ASSERT_EQ(lines.size(), 31u);
    // Sorted, so the check does not depend on the order in which accounts are closed.
    auto closing = [&](int nr) {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.starts_with(std::to_string(nr) + "|")) out.push_back(l);
        std::sort(out.begin(), out.end());
        return out;
    };
    // Expenses of 909 against income of 160 leave 749 on the debit of 121, and the header totals
    // all six lines: 1069.
    EXPECT_EQ(closing(950), (std::vector<std::string>{"950|121|603|350.00", "950|121|607|40.00", "950|121|628|219.00",
                                                      "950|121|665|100.00", "950|121|6811|200.00",
                                                      "950|707|121|160.00"}));
    EXPECT_EQ(closing(990), (std::vector<std::string>{"990|4424|4426|3142.60", "990|4427|4426|30.40"}));
    EXPECT_EQ(header(950), "Inchidere venituri si cheltuieli|31|1069.00");
    double n = 0;
    auto& i = co.t("i");
    for (auto s = i.go_top(); s && !i.eof(); s = i.skip(1)) n += i.get("suma")->as_number();
    // Rounded because sums of cents in binary floating point are not exact; the two balance sums
    // below are rounded for the same reason.
    EXPECT_EQ(base::round_to(n, 2), 25427.35);

    // Balances: every account with one, the others at 0; debit and credit sums agree.
    std::vector<std::string> balances;
    double sd = 0, sc = 0;
    for (auto s = f.go_top(); s && !f.eof(); s = f.skip(1)) {
        double d = f.get("sold_d")->as_number(), c = f.get("sold_c")->as_number();
        sd += d;
        sc += c;
        if (d != 0 || c != 0)
            balances.push_back(fmt::format("{}|{}", base::trim(f.get("key")->as_text()),
                                           d != 0 ? fmt::format("D {:.2f}", d) : fmt::format("C {:.2f}", c)));
    }
    std::sort(balances.begin(), balances.end());
    EXPECT_EQ(balances, (std::vector<std::string>{"1012|C 10000.00", "121|D 749.00", "2131|D 12000.00", "2813|C 200.00",
                                                  "371 1|D 4530.00", "371 2|D 53.55", "378 2|C 15.00", "401|C 5643.00",
                                                  "404|C 14280.00", "4111|D -50.00", "4424|D 3142.60",
                                                  "44282|C 8.55", "5121|D 8881.00", "5311|D 840.40"}));
    EXPECT_EQ(base::round_to(sd, 2), 30146.55);
    EXPECT_EQ(base::round_to(sc, 2), 30146.55);
    EXPECT_EQ(report(), "Contul 4111 de activ cu sold creditor\r\n");

    // April opens with the accumulated sums, not netted.
    auto next = next_chart(april);
    auto has = [&](const std::string& row) { return std::find(next.begin(), next.end(), row) != next.end(); };
    // The 50 collected above the invoices stays visible as 71.4 against 121.4 and is netted only
    // when a year opens.
    EXPECT_TRUE(has("4111|71.4|121.4|0|0|0|0")) << testing::PrintToString(next);
    EXPECT_TRUE(has("5121|9000|119|0|0|0|0"));
    EXPECT_TRUE(has("4424|3142.6|0|0|0|0|0"));

    // Journal numbers 1..31 in date order.
    std::vector<std::pair<int, int>> by_number;  // crtrj, day
    for (auto s = i.go_top(); s && !i.eof(); s = i.skip(1))
        by_number.emplace_back(static_cast<int>(i.get("crtrj")->as_number()), base::ymd(i.get("data")->as_date()).day);
    std::sort(by_number.begin(), by_number.end());
    for (size_t k = 0; k < by_number.size(); ++k) {
        // Numbers run from 1 without gaps or duplicates. Days may repeat but must not go back.
        EXPECT_EQ(by_number[k].first, static_cast<int>(k) + 1);
        if (k) {
            EXPECT_LE(by_number[k - 1].second, by_number[k].second);
        }
    }

    // Both charts' files byte for byte (the notes' file grows: the closing lines are rewritten).
    auto chart_bytes = [&] {
        // The flush writes out buffered rows first; otherwise the files read next could lag behind
        // the table.
        EXPECT_TRUE(f.flush());
        std::vector<std::string> out;
        for (base::Date d : {co.date, april})
            for (const char* ext : {".dbf", ".cdx"})
                out.push_back(testsupport::read_file(month_file("cont", d).replace_extension(ext)));
        // Guards against comparing empty reads, which would be equal without proving anything.
        for (const auto& b : out) EXPECT_GT(b.size(), 512u);
        return out;
    };
    const auto first = state();
    const auto bytes = chart_bytes();
    p.err_text(1);
    ASSERT_TRUE(clc_bal(p));
    EXPECT_EQ(state(), first);
    // Compared as a plain condition, so a failure does not print the binary contents.
    EXPECT_TRUE(chart_bytes() == bytes);
    EXPECT_EQ(report(), "Contul 4111 de activ cu sold creditor\r\n");
}

// --- the question before the VAT-on-collection note --------------------------------------------

TEST_F(TrialBalance, AsksBeforeTheVatOnCollectionNoteOnTwoForms) {
    struct {
        const char* caption;
        std::optional<platform::Answer> answer;  // none: not asked
        bool regenerated;
    } cases[] = {{"Fisa sah", platform::Answer::Yes, true}, {"Fisa sah", platform::Answer::No, false},
                 {"Liste", platform::Answer::Yes, true},    {"Liste", platform::Answer::No, false},
                 {"Balanta", std::nullopt, true},           {"fisa sah", std::nullopt, true},
                 {"Liste ", std::nullopt, true}};
    // The caption has to match exactly: a small first letter or a trailing blank means no
    // question, and the note is then regenerated without asking. Answering No skips only that
    // note, and the balance still succeeds.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.caption);
        co.form.caption_text = k.caption;
        // One company serves all cases, so messages and queued answers of the case before must go
        // first.
        co.ui.shown.clear();
        co.ui.answers.clear();
        if (k.answer) co.ui.answers.push_back(*k.answer);
        ASSERT_TRUE(clc_bal(p));
        std::vector<platform::ScriptedUi::Shown> asked;
        bool notified = false;
        for (const auto& s : co.ui.shown) {
            if (s.kind == "message") asked.push_back(s);
            if (s.kind == "notify" && s.text.starts_with("asteptati NC TVA la incasare")) notified = true;
        }
        if (k.answer) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].text, "Dorti (re)generarea notei TVA la incasare ?");
            EXPECT_EQ(asked[0].title, "atntie");
            EXPECT_EQ(asked[0].icon, platform::Icon::Question);
            EXPECT_EQ(asked[0].buttons, platform::Buttons::YesNo);
        } else {
            EXPECT_TRUE(asked.empty());
        }
        // A scripted answer left over would mean that the question was never put.
        EXPECT_TRUE(co.ui.answers.empty());
        EXPECT_EQ(notified, k.regenerated);
    }
}

// --- the chart's edge cases ----------------------------------------------------------------------

TEST_F(TrialBalance, UnevenBalancesAndSmallVatBalances) {
    co.app.s_vc = 0;
    co.app.s_tv = 0;
    auto& f = co.t("f");
    // Changes only the opening of 5121, so the chart becomes uneven by a known amount while the
    // notes stay the same.
    auto opening = [&](double deb_i) {
        auto at = ledger::seek_in(f, "key", tables::Value("5121"));
        ASSERT_TRUE(at && *at);
        ASSERT_TRUE(f.replace("deb_i", tables::Value(deb_i)));
        ASSERT_TRUE(f.table_update());
    };
    // 4426 keeps 0.30 (written as a whole number), 4427 keeps -2.60.
    write({{"4426", "", "5311", "", 0.30, 3}, {"4111", "", "4427", "", 2.60, 3}});
    // A difference of exactly 1 either way is accepted, and 1.01 is reported. At 9000 the openings
    // agree: 9000 + 650 + 350 against 10000.
    struct {
        double deb_i;  // of 5121: the chart's debit side is over by deb_i - 9000
        bool uneven;
    } cases[] = {{9000, false}, {9001, false}, {8999, false}, {9001.01, true}, {8998.99, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.deb_i);
        opening(k.deb_i);
        p.err_text(1);
        ASSERT_TRUE(clc_bal(p));
        // Small VAT balances are printed rounded, debit positive: 0.30 appears as 0 and -2.60 as
        // -3.
        EXPECT_EQ(report(), std::string("Contul 4426. are sold 0\r\nContul 4427. are sold -3\r\n") +
                                (k.uneven ? "balanta are solduri neegale\r\n" : ""));
    }
}

TEST_F(TrialBalance, DuplicateAccountsAndAccountsOnlyNextMonth) {
    co.app.s_vc = 0;
    co.app.s_tv = 0;
    auto& f = co.t("f");
    // A second 607 after the first, with an opening of its own.
    ASSERT_TRUE(f.append_blank());
    ASSERT_TRUE(f.replace("key", tables::Value("607")));
    ASSERT_TRUE(f.replace("sint", tables::Value("607")));
    // Equal openings on both sides keep the chart even and make this row easy to tell from the
    // first 607.
    ASSERT_TRUE(f.replace("deb_i", tables::Value(10.0)));
    ASSERT_TRUE(f.replace("crd_i", tables::Value(10.0)));
    ASSERT_TRUE(f.table_update());
    // April already holds an account March lacks, with stale openings and its own turnover.
    {
        // The workspace ends with this block, so April's chart is closed again before the balance
        // opens it.
        tables::Workspace ws;
        ASSERT_TRUE(ledgertest::create(month_file("cont", april), ledgertest::def("cont")));
        auto t = ledgertest::open_in(ws, month_file("cont", april), "bnou");
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->append_blank());
        for (auto [field, v] : {std::pair{"sint", tables::Value("758")}, std::pair{"key", tables::Value("758")},
                                std::pair{"deb_a", tables::Value(5.0)}, std::pair{"deb_i", tables::Value(123.0)},
                                std::pair{"crd_i", tables::Value(4.0)}, std::pair{"crd_r", tables::Value(7.0)}})
            ASSERT_TRUE((*t)->replace(field, v));
        ASSERT_TRUE((*t)->table_update());
    }
    write({{"607", "", "5311", "", 5, 3}, {"5311", "", "758", "", 8, 4}});
    ASSERT_TRUE(clc_bal(p));

    // The turnover goes to the first 607 in key order; 758 is appended to March.
    auto rows = chart(f);
    // Only one of the two rows takes the 5 of turnover; the other keeps its opening and nothing
    // else.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "607|0|0|5|0|5|0"), rows.end()) << testing::PrintToString(rows);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "607|10|10|0|0|0|0"), rows.end());
    // April: one 607, set by the later row in record order; 758 carried from March's appended row,
    // its April turnover kept.
    auto next = next_chart(april);
    // Both March rows write to the same April account, so the second replaces the 5 carried by the
    // first with its own 10 and 10.
    EXPECT_NE(std::find(next.begin(), next.end(), "607|10|10|0|0|0|0"), next.end()) << testing::PrintToString(next);
    EXPECT_EQ(std::count_if(next.begin(), next.end(), [](const std::string& r) { return r.starts_with("607|"); }), 1);
    // The stale 123 and 4 give way to March's 0 and 8, and the year-opening 5 is cleared, or the
    // row would end in its own "a" part. The turnover of 7 stays, while the balance remains 0
    // until April is run.
    EXPECT_NE(std::find(next.begin(), next.end(), "758|0|8|0|7|0|0"), next.end());
}
