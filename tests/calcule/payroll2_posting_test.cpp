// The payroll posting: both passes over the rules of work number 21, the rules' kinds, rates,
// signs, places and employment kinds, the reruns, and what a locked, switched-off or failed run
// leaves.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "base/text.h"
#include "calcule/ledger/notes.h"
#include "calcule/ledger_support.h"
#include "calcule/month_lock.h"
#include "calcule/payroll/posting.h"
#include "calcule/payroll/saly.h"
#include "calcule/payroll_support.h"
#include "support/test_support.h"

using calcule::payroll::cont_sal;
using calcule::payroll::row;
using calcule::payroll::sal_rule;

namespace {

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

struct rule_row {
    int la_ce;
    const char* cod_g;
    int cm;
    double proc;
    int semn, nr_nota;
    const char *s_deb, *a_deb, *s_cdt, *a_cdt, *text;
};

// The company of the ledger tests (March 2017) with its pay records: D computed at work place
// D1, E on a civil contract at M1, F at D1 off the payroll (`in_stat` 1).
struct posting {
    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    calcule::payroll::saly s{&co.form};

    posting() {
        payrolltest::constants_2017(s);
        auto& ws = co.form.ws;
        ws.select(ws.free_area());
        co.form.comune1.open_fis(41, co.date, {}, "pers");
        EXPECT_TRUE(ws.table("pers")->set_buffering(tables::Buffering::row_optimistic));
        row d = payrolltest::computed_employee_d(s);
        d["r1"] = 100;
        row e;
        e["cod_pers"] = 1700101000005;
        e["temporar"] = 2;
        e["brut"] = 835;
        e["r1"] = 33.33;
        e["r2"] = 10;
        e.set_t("cod_g", "M1");
        row f;
        f["cod_pers"] = 1700101000006;
        f["in_stat"] = 1;
        f["temporar"] = 1;
        f["brut"] = 5000;
        f["casat"] = 500;
        f["r1"] = 1000;
        f.set_t("cod_g", "D1");
        payrolltest::write_pay_records(co.form, co.date, {d, e, f}, "pers");
        // Lines already in the month: another work's, and an earlier payroll line.
        EXPECT_TRUE(ledger::adi_nota(co.proc1, 300, 2, "4111", "", "707", "", 500, "factura"));
        EXPECT_TRUE(ledger::adi_nota(co.proc1, 99, 21, "641", "", "421", "", 777, "vechi"));
    }
    void rules(std::initializer_list<rule_row> rows) {
        auto& r = co.t("r");
        for (const auto& x : rows) {
            ASSERT_TRUE(r.append_blank());
            std::pair<const char*, tables::Value> cells[] = {
                {"nr_lucrnou", tables::Value(21.0)},    {"la_ce", tables::Value(double(x.la_ce))},
                {"cod_g", tables::Value(x.cod_g)},       {"cm", tables::Value(double(x.cm))},
                {"proc", tables::Value(x.proc)},         {"semn", tables::Value(double(x.semn))},
                {"nr_nota", tables::Value(double(x.nr_nota))}, {"s_deb", tables::Value(x.s_deb)},
                {"a_deb", tables::Value(x.a_deb)},       {"s_cdt", tables::Value(x.s_cdt)},
                {"a_cdt", tables::Value(x.a_cdt)},       {"text", tables::Value(x.text)}};
            for (const auto& [k, v] : cells) ASSERT_TRUE(r.replace(k, v));
            ASSERT_TRUE(r.table_update());
        }
    }
    std::vector<double> cms() {
        std::vector<double> out;
        auto& r = co.t("r");
        for (bool more = r.go_top().ok(); more && !r.eof(); more = r.skip(1).ok())
            if (r.get("nr_lucrnou")->as_number() == 21) out.push_back(r.get("cm")->as_number());
        return out;
    }
    std::vector<std::string> lines() { return sorted(ledgertest::lines_of(co.t("i"))); }
    std::string text_of(const std::string& line) {
        auto& i = co.t("i");
        auto all = ledgertest::lines_of(i);
        auto at = std::find(all.begin(), all.end(), line);
        if (at == all.end()) return "?";
        (void)i.set_order("");
        uint32_t live = 0;
        for (uint32_t rec = 1; rec <= i.row_count(); ++rec) {
            (void)i.go(rec);
            if (i.deleted()) continue;
            if (live++ == static_cast<uint32_t>(at - all.begin())) return std::string(base::rtrim(i.get("text")->as_text()));
        }
        return "?";
    }
};

const std::initializer_list<rule_row> issue_rules = {
    {66, "**", 0, 100, 0, 21, "641", "", "421", "", "salarii"},
    {8, "", 1, 0, 0, 21, "421", "", "4315", "", " cas salariat "},
    {77, "", 1, 100, 0, 21, "421", "", "444", "", "impozit"},
    {66, "M1", 2, 50, 2, 22, "641", "", "4211", "", "conventii"},
    {9, "ZZ", 4, 0, 0, 23, "421", "", "427", "", "retineri"},
    {91, "ZZ", 3, 0, 0, 26, "421", "", "4281", "", "toate retinerile"},
    {66, "", 4, 0, 0, 23, "641", "", "4212", "", "nimic"},
    {66, "", 4, 100, 0, 24, "641", "999999", "421", "", "pe gestiuni"},
    {92, "M1", 3, 0, 2, 25, "6451", "", "4315", "", "cas angajator"},
    {84, "", 0, 0, 2, 25, "635", "999999", "4316", "", "cci"},
    {78, "", 4, 100, 0, 25, "6451", "", "4311", "", "cas fara concedii"},
};

// D's gross at D1 (permanent), E's at M1 (civil contract, half, negated), the retentions of
// both work places on one line whatever the rules' place, the employer amounts of the rebuilt
// recapitulation (CCI: 0.85 % of 2835), the placeholder resolved per work place in the first
// pass and kept in the second; F (off the payroll) nowhere.
const std::vector<std::string> issue_lines = sorted({
    "300|4111|707|500.00",
    "21|641|421|2000.00",
    "21|421|4315|210.00",
    "21|421|444|224.00",
    "22|641|4211|-418.00",
    "23|421|427|133.33",
    "26|421|4281|143.33",
    "24|641.1|421|2000.00",
    "24|641.2|421|835.00",
    "25|6451|4315|316.00",
    "25|635.999999|4316|24.00",
});

}  // namespace

TEST(PayrollPostingAmounts, RatesSignsPlacesAndKinds) {
    calcule::payroll::pay_sums sums{};
    using S = calcule::payroll::pay_sum;
    auto at = [&](S s) -> double& { return sums[static_cast<size_t>(s)]; };
    at(S::brut) = 835;
    at(S::boala_soc) = 100;
    at(S::boala_cas) = 3;
    at(S::somaj) = 10.555;
    at(S::r1) = 12.345;
    at(S::r8) = 1;
    at(S::avans_ac) = 5;
    at(S::avans_bo) = 7;
    at(S::val_tic) = 90;
    struct tcase {
        int la_ce;
        std::string cod_g;
        int cm;
        double proc;
        int semn;
        double want;
    } cases[] = {
        {66, "", 1, 50, 2, -418},     {66, "", 1, 0, 0, 0},       {73, "**", 1, 10, 0, 94},
        {89, "G1", 4, 100, 0, 935},   {66, "G2", 1, 100, 0, 0},   {66, "", 2, 100, 0, 0},
        {7, "", 1, 30, 0, 10.555},    {7, "", 1, 0, 2, -10.555},  {9, "G2", 1, 0, 0, 12.35},
        {9, "G2", 1, 50, 0, 6.17},    {9, "", 2, 0, 0, 0},        {91, "G2", 2, 0, 0, 13.35},
        {54, "G2", 4, 10, 0, 12},     {97, "", 1, 0, 0, 90},      {97, "", 1, 50, 2, -45},
        {68, "G2", 1, 0, 0, 0},       {67, "G2", 1, 0, 0, 3},     {92, "", 1, 100, 0, 0},
        {1, "", 1, 100, 0, 0},
    };
    for (const auto& c : cases) {
        sal_rule r;
        r.la_ce = c.la_ce;
        r.cod_g = c.cod_g;
        r.cm = c.cm;
        r.proc = c.proc;
        r.semn = c.semn;
        EXPECT_DOUBLE_EQ(calcule::payroll::pass1_amount(r, "G1", 1, sums), c.want)
            << c.la_ce << " " << c.cod_g << " cm " << c.cm << " proc " << c.proc;
    }
    for (int k : {78, 88, 92, 76, 81, 82, 83, 84, 93}) EXPECT_NE(calcule::payroll::pass2_field(k), nullptr) << k;
    for (int k : {66, 9, 0, 85}) EXPECT_EQ(calcule::payroll::pass2_field(k), nullptr) << k;
}

TEST(PayrollPosting, PostsBothPassesAndRepeats) {
    posting t;
    t.rules(issue_rules);
    auto ran = cont_sal(t.co.proc1, t.s);
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_TRUE(*ran);
    EXPECT_EQ(t.lines(), issue_lines);
    EXPECT_EQ(t.text_of("24|641.1|421|2000.00"), "pe gestiuni gest=D1");
    EXPECT_EQ(t.text_of("21|421|4315|210.00"), "cas salariat gest=D1");
    EXPECT_EQ(t.text_of("25|6451|4315|316.00"), "cas angajator");
    // The rules of employment kind 0 are stored as permanent staff.
    auto cms = t.cms();
    EXPECT_EQ(std::count(cms.begin(), cms.end(), 0.0), 0);
    EXPECT_EQ(cms.front(), 1);
    EXPECT_FALSE(t.co.form.ws.table("recap"));

    // A rerun replaces the payroll lines with the same ones.
    ran = cont_sal(t.co.proc1, t.s);
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(t.lines(), issue_lines);
}

TEST(PayrollPosting, WithoutARebuiltRecapitulationNoEmployerPass) {
    posting t;
    t.rules(issue_rules);
    ASSERT_TRUE(cont_sal(t.co.proc1, t.s));
    // The month's working days unset: the recapitulation stops; its earlier row is not posted.
    t.s.m_dd_lcr = 0;
    auto ran = cont_sal(t.co.proc1, t.s);
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_FALSE(*ran);
    std::vector<std::string> want;
    for (const auto& l : issue_lines)
        if (!l.starts_with("25|")) want.push_back(l);
    EXPECT_EQ(t.lines(), want);
    auto msgs = t.co.ui.messages();
    ASSERT_GE(msgs.size(), 2u);
    EXPECT_EQ(msgs[msgs.size() - 2], "Zile total/luna neconfigurate");
    EXPECT_EQ(msgs.back(), "Contributiile angajatorului nu s-au contat: recapitulatia lunii nu s-a refacut");
}

TEST(PayrollPosting, LockedBusyOrSwitchedOffWritesNothing) {
    posting t;
    t.rules(issue_rules);
    auto& i = t.co.t("i");
    const auto lines = t.lines();
    const uint32_t rows = i.row_count();
    const auto cms = t.cms();
    auto unchanged = [&](const char* what) {
        EXPECT_EQ(t.lines(), lines) << what;
        EXPECT_EQ(i.row_count(), rows) << what;
    };

    // A locked month: no line deleted or written, the rules' kinds as they were.
    t.co.app.w_ro = true;
    auto ran = cont_sal(t.co.proc1, t.s);
    ASSERT_TRUE(ran);
    EXPECT_FALSE(*ran);
    unchanged("locked");
    EXPECT_EQ(t.cms(), cms);
    t.co.app.w_ro = false;

    // Another station runs a batch of the month: refused before any write.
    int go[2], done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        auto l = calcule::month_lock::take(t.co.path_of("note").parent_path(), t.co.date, "clc_bal");
        char c = l ? 'y' : 'n';
        (void)!::write(go[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(go[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    ran = cont_sal(t.co.proc1, t.s);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().code, calcule::err_month_locked);
    (void)!::write(done[1], "x", 1);
    ::waitpid(pid, nullptr, 0);
    for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);
    unchanged("busy");
    EXPECT_EQ(t.cms(), cms);

    // Note posting switched off: the earlier payroll line stays, nothing is added.
    t.co.proc1.local_contare = false;
    ASSERT_TRUE(cont_sal(t.co.proc1, t.s));
    unchanged("switched off");
}

TEST(PayrollPosting, AFailureKeepsTheEarlierPosting) {
    posting t;
    t.rules({{92, "", 4, 0, 0, 25, "6451", "", "4315", "", "cas angajator"}});
    ASSERT_TRUE(cont_sal(t.co.proc1, t.s));
    const auto lines = t.lines();
    ASSERT_NE(std::find(lines.begin(), lines.end(), "25|6451|4315|316.00"), lines.end());
    // D's base raised, then the second pass cannot write its line (no journal table): the
    // recapitulation's new row and the deletion are undone with it.
    auto& pers = t.co.t("pers");
    ASSERT_TRUE(pers.go(1));
    ASSERT_TRUE(pers.replace("b_cas_sc", tables::Value(3000.0)));
    ASSERT_TRUE(pers.table_update());
    const auto tip_misc = t.co.path_of("tip_misc");
    ASSERT_TRUE(t.co.form.ws.close("tip_misc"));
    auto ran = cont_sal(t.co.proc1, t.s);
    ASSERT_FALSE(ran);
    EXPECT_EQ(t.lines(), lines);

    ASSERT_TRUE(ledgertest::open_in(t.co.form.ws, tip_misc, "tip_misc"));
    t.co.form.ws.select(t.co.form.ws.free_area());
    t.co.form.comune1.open_fis(213, t.co.date, {}, "recap");
    auto& recap = t.co.t("recap");
    int live = 0;
    for (bool more = recap.go_top().ok(); more && !recap.eof(); more = recap.skip(1).ok()) {
        ++live;
        EXPECT_EQ(recap.get("cas_sc")->as_number(), 316);
    }
    EXPECT_EQ(live, 1);
    ASSERT_TRUE(t.co.form.ws.close("recap"));
    // With the journal back the new base is posted.
    ASSERT_TRUE(cont_sal(t.co.proc1, t.s));
    const auto after = t.lines();
    EXPECT_NE(std::find(after.begin(), after.end(), "25|6451|4315|474.00"), after.end());
}
