// The payroll month close on the ledger's fixture company: the next month's employees and
// payroll settings (`tsm_sal`), December's annual tax sheets, and the expense advances
// (`tsm_deco`).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "calcule/ledger/next_month.h"
#include "calcule/ledger/payroll_close.h"
#include "calcule/ledger_support.h"
#include "support/test_support.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;
using tables::Value;

namespace {

base::Date D(int y, int m, int d) { return base::make_date(y, m, d); }

using fields = std::vector<std::pair<std::string, Value>>;

// Each test builds one of these and so works on its own company in its own temporary folder. `dir`
// must stay declared before `co`: members are built in that order, and `co` takes its path from
// `dir`.
struct closing {
    testsupport::TempDir dir;
    ledgertest::company co{dir.path()};

    // `pers` (and `saly` unless told) of the month of `d` open in the form's workspace.
    explicit closing(base::Date d = D(2017, 3, 31), bool open_saly = true) {
        // next() works out the following month from this date, so a test chooses its month here:
        // 31 March 2017 leads to the April files, 31 December 2017 to those of January 2018.
        co.app.data = d;
        open(41, d, "pers");
        if (open_saly) open(40, d, "saly");
    }
    // A void function apart from the constructor, because the ASSERT_ macros return from the
    // function they stand in and do not compile in a constructor. Such a failure ends this call
    // only; the test that made it goes on.
    void open(int crt, base::Date d, const char* alias) {
        // The free area is selected first, so that opening this table does not take over the area
        // of one opened before it.
        co.form.ws.select(co.form.ws.free_area());
        co.form.comune1.open_fis(crt, d, {}, alias);
        ASSERT_TRUE(co.t(alias).set_buffering(tables::Buffering::row_optimistic));
    }
    // Writes one row: the blank row and its fields gather in the row buffer and table_update()
    // sends them to the file. The fields are set in list order, so a name given twice keeps the
    // later value.
    static void add(tables::Table& t, const fields& f) {
        ASSERT_TRUE(t.append_blank());
        for (auto& [name, v] : f) ASSERT_TRUE(t.replace(name, v)) << name;
        ASSERT_TRUE(t.table_update());
    }
    void add(const char* alias, const fields& f) { add(co.t(alias), f); }
    // A retention's sign row of `d`.
    void retention(int ord, int tip2) { add("d", {{"tip_art", Value(7)}, {"ord", Value(ord)}, {"tip2", Value(tip2)}}); }

    fs::path file(const std::string& table, base::Date d) const {
        return ledgertest::file_of(co.app.calefis, ledgertest::def(table), d);
    }
    fs::path next(const std::string& table) const { return file(table, base::add_months(*co.app.data, 1)); }

    // The rows of a table file not marked deleted, the fields asked as numbers or trimmed text.
    static std::vector<std::map<std::string, Value>> rows(const fs::path& f, const std::vector<std::string>& names) {
        // A workspace of its own, so that reading a file back leaves nothing open in the form's
        // workspace, whose leftover aliases the tests check.
        tables::Workspace ws;
        auto t = ledgertest::open_in(ws, f, "x");
        EXPECT_TRUE(t) << f;
        std::vector<std::map<std::string, Value>> out;
        // The failure is already recorded above by an EXPECT_, since an ASSERT_ cannot be used in
        // a function that returns a value. The caller then gets an empty list.
        if (!t) return out;
        for (auto s = (*t)->go_top(); !(*t)->eof(); s = (*t)->skip(1)) {
            std::map<std::string, Value> r;
            for (auto& n : names) {
                Value v = *(*t)->get(n);
                if (v.kind() == tables::Kind::Text) v = Value(std::string(base::trim(v.as_text())));
                r[n] = v;
            }
            out.push_back(std::move(r));
        }
        return out;
    }
    std::vector<std::map<std::string, Value>> next_pers(const std::vector<std::string>& names) const {
        return rows(next("pers"), names);
    }
};

// `at` throws for a field that was not among the names handed to rows(), so a forgotten name
// cannot pass as zero.
double n(const std::map<std::string, Value>& r, const std::string& f) { return r.at(f).as_number(); }

}  // namespace

// One employee with every input set, the retentions' balances moved by their signs.
TEST(PayrollClose, CopiesEmployeesWithInputsClearedAndRetentionBalancesMoved) {
    closing c;
    c.retention(1, 1);
    c.retention(2, 2);
    c.retention(3, 0);
    c.retention(8, 1);
    fields emp = {{"marca", Value(7)},   {"nume", Value("POPESCU ION")}, {"negociat", Value(3000.0)},
                  {"sold", Value(120.0)}, {"zi_co", Value(5)},            {"co_ef", Value(3)}};
    // Every input the carry promises to clear gets a value other than zero first, otherwise the
    // later check for 0 would prove nothing. `zi_co` already has its 5 from the list above.
    for (auto f : ledger::pers_inputs_cleared()) {
        std::string name(f);
        if (name.size() == 2 && name[0] == 'r') continue;  // the retentions come from the table below
        if (name != "zi_co") emp.emplace_back(name, Value(4.0));
    }
    struct retention_case {
        int n;
        double balance, month, expected;
    };
    const retention_case cases[] = {
        {1, 500, 100, 600},  // tip2 1 adds
        {2, 500, 100, 400},  // tip2 2 subtracts
        {3, 500, 100, 500},  // another tip2 leaves it
        {4, 500, 100, 500},  // no row of `d`
        {8, 30, 20.5, 50.5},
    };
    // Retention 1, for example, gets `soldr1` 500 and `r1` 100. Numbers 5 to 7 are not among the
    // cases, so their amounts are left blank.
    for (auto& k : cases) {
        emp.emplace_back("soldr" + std::to_string(k.n), Value(k.balance));
        emp.emplace_back("r" + std::to_string(k.n), Value(k.month));
    }
    c.add("pers", emp);
    c.add("saly", {{"tip_art", Value(1)}, {"cod", Value(22)}, {"s_fixa", Value(1900.0)}, {"den", Value("MINIM")}});
    c.add("saly", {{"tip_art", Value(2)}, {"cod", Value(0)}, {"den", Value("*")}});

    auto r = ledger::tsm_sal(c.co.proc1);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->transmis);

    // `r8` is asked by name because it is not a cleared input: its month amount must survive as
    // 20.5, while `soldr8` still grows to 30 + 20.5 = 50.5.
    std::vector<std::string> names = {"marca", "nume", "negociat", "sold", "co_ef", "r8", "id_pers"};
    for (auto f : ledger::pers_inputs_cleared()) names.emplace_back(f);
    for (int k = 1; k <= 8; ++k) names.push_back("soldr" + std::to_string(k));
    auto got = c.next_pers(names);
    ASSERT_EQ(got.size(), 1u);
    const auto& e = got[0];
    EXPECT_EQ(n(e, "marca"), 7);
    EXPECT_EQ(e.at("nume").as_text(), "POPESCU ION");
    EXPECT_EQ(n(e, "negociat"), 3000);
    EXPECT_EQ(n(e, "sold"), 120);
    EXPECT_EQ(n(e, "co_ef"), 0) << "outside December";
    EXPECT_EQ(n(e, "r8"), 20.5) << "retention 8 stays";
    for (auto f : ledger::pers_inputs_cleared()) EXPECT_EQ(n(e, std::string(f)), 0) << f;
    for (auto& k : cases) EXPECT_EQ(n(e, "soldr" + std::to_string(k.n)), k.expected) << "retention " << k.n;

    auto s = closing::rows(c.next("saly"), {"tip_art", "cod", "s_fixa", "den"});
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(n(s[0], "s_fixa"), 1900);
    EXPECT_EQ(s[1].at("den").as_text(), "*");
    // `persnou` and `salynou` must not be left open in the form's workspace once the carry has
    // ended.
    EXPECT_FALSE(c.co.form.ws.table("persnou"));
    EXPECT_FALSE(c.co.form.ws.table("salynou"));
}

// A next month that holds employees is left alone unless the copy is forced; forced, it is
// replaced whole (its own employees go) and the copies take new row ids.
TEST(PayrollClose, SecondCopyRefusedUnlessForced) {
    closing c;
    c.add("pers", {{"marca", Value(1)}, {"nume", Value("A")}});
    c.add("pers", {{"marca", Value(2)}, {"nume", Value("B")}});
    // This first copy gives the next month two employees, with row ids 1 and 2.
    ASSERT_TRUE(ledger::tsm_sal(c.co.proc1));
    {
        // The block closes the workspace, and with it the table, before the file's bytes are read
        // and the next carry opens it.
        tables::Workspace ws;
        auto t = ledgertest::open_in(ws, c.next("pers"), "x");
        ASSERT_TRUE(t);
        closing::add(**t, {{"marca", Value(9)}, {"nume", Value("DOAR IN APRILIE")}});
    }
    // Whole files are compared, so even a rewrite with the same rows but other bytes would show.
    const std::string before = testsupport::read_file(c.next("pers"));
    const std::string saly_before = testsupport::read_file(c.next("saly"));

    auto r = ledger::tsm_sal(c.co.proc1);
    // A refusal is not an error: the call succeeds, and only `transmis` and `text` tell that
    // nothing was copied.
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_FALSE(r->transmis);
    EXPECT_EQ(r->text, "NU s-a transmis");
    EXPECT_EQ(testsupport::read_file(c.next("pers")), before);
    EXPECT_EQ(testsupport::read_file(c.next("saly")), saly_before);
    EXPECT_FALSE(c.co.form.ws.table("persnou"));

    c.co.proc1.fortez_sal = 1;
    r = ledger::tsm_sal(c.co.proc1);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->transmis);
    auto got = c.next_pers({"marca", "id_pers"});
    // Two rows and not three or five: employee 9, added to April by hand, is gone, and the copies
    // do not pile up on the earlier ones.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(n(got[0], "marca"), 1);
    EXPECT_EQ(n(got[1], "marca"), 2);
    // Ids 1 and 2 went to the first copy and 3 to employee 9, so the replaced rows get 4 and 5.
    // The counter does not start over when the rows are removed.
    EXPECT_EQ(n(got[0], "id_pers"), 4) << "ids continue the next month's counter";
    EXPECT_EQ(n(got[1], "id_pers"), 5);
}

// December: holiday days accumulate into `co_ef`, the tax sheets go into the next year's files
// (whatever those held before), the next year's dependants' table is made and left empty, and
// the settings are opened when the caller has not.
TEST(PayrollClose, DecemberCopiesTheTaxSheetsIntoTheNextYear) {
    closing c(D(2017, 12, 31), false);
    c.add("pers", {{"marca", Value(3)}, {"zi_co", Value(4)}, {"co_ef", Value(6)}});
    c.open(73, D(2017, 12, 31), "ff1");
    c.open(75, D(2017, 12, 31), "ff2");
    c.open(102, D(2017, 12, 31), "pint");
    c.add("ff1", {{"cod_pers", Value(1800101123456.0)}, {"nume", Value("X")}, {"vn_1", Value(100.0)}});
    c.add("ff1", {{"cod_pers", Value(2800101123456.0)}, {"nume", Value("Y")}, {"vn_6", Value(60.0)}});
    c.add("ff2", {{"cod_pers", Value(1800101123456.0)}, {"icr_12", Value(12.0)}});
    c.add("pint", {{"cod_pers", Value(1800101123456.0)}, {"nume_pint", Value("COPIL")}});
    // Opening the sheets of January 2018 creates their file, and the stale row gives the carry
    // something to replace. The alias is closed again so that it does not hold the file during the
    // carry.
    c.open(73, D(2018, 1, 31), "old");
    c.add("old", {{"cod_pers", Value(9.0)}, {"nume", Value("STALE")}});
    c.co.form.ws.close_area(c.co.form.ws.area_of("old"));
    // Makes sure that the dependants' table found at the end was made by the carry and not by the
    // setup.
    ASSERT_FALSE(fs::exists(c.file("pint", D(2018, 1, 31))));

    auto r = ledger::tsm_sal(c.co.proc1);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->transmis);
    EXPECT_TRUE(c.co.form.ws.table("saly")) << "the working month's settings opened";

    auto p = c.next_pers({"marca", "co_ef", "zi_co"});
    ASSERT_EQ(p.size(), 1u);
    // 6 days already in `co_ef` plus the 4 of `zi_co` give 10; `zi_co` itself is then cleared like
    // in other months.
    EXPECT_EQ(n(p[0], "co_ef"), 10);
    EXPECT_EQ(n(p[0], "zi_co"), 0);

    const auto next_year = D(2018, 1, 31);
    auto f1 = closing::rows(c.file("ff1", next_year), {"cod_pers", "nume", "vn_1", "vn_6"});
    // Two rows, both from December. A carry that appended to the old file would give three, with
    // STALE first.
    ASSERT_EQ(f1.size(), 2u);
    EXPECT_EQ(f1[0].at("nume").as_text(), "X");
    EXPECT_EQ(n(f1[0], "vn_1"), 100);
    EXPECT_EQ(n(f1[1], "vn_6"), 60);
    auto f2 = closing::rows(c.file("ff2", next_year), {"cod_pers", "icr_12"});
    ASSERT_EQ(f2.size(), 1u);
    EXPECT_EQ(n(f2[0], "icr_12"), 12);
    // rows() also records a failure when the file cannot be opened, so this asks for a table that
    // exists and has no rows.
    EXPECT_TRUE(closing::rows(c.file("pint", next_year), {"cod_pers"}).empty());
    for (auto a : {"ff1nou", "ff2nou", "pintnou"}) EXPECT_FALSE(c.co.form.ws.table(a)) << a;
    EXPECT_TRUE(c.co.form.ws.table("ff1")) << "the caller's tables stay open";
}

// Advances: opening balance plus the month's payments by employee number.
TEST(PayrollClose, AdvanceBalancesCarried) {
    closing c;
    c.add("pers", {{"marca", Value(1)}, {"nume", Value("AVANS")}, {"sold", Value(300.0)}});
    c.add("pers", {{"marca", Value(2)}, {"nume", Value("RESTITUIT")}, {"sold", Value(100.0)}});
    c.add("pers", {{"marca", Value(0)}, {"sold", Value(55.0)}});
    // The payroll copy runs first, so that the advances meet an April file that already holds
    // employees 1, 2 and 0.
    ASSERT_TRUE(ledger::tsm_sal(c.co.proc1));
    // Added after the copy, so employee 3 is in March only and the advances' carry has to append
    // the row itself, name included. Employee 9 below is the reverse, in April only.
    c.add("pers", {{"marca", Value(3)}, {"nume", Value("NOU IN MARTIE")}, {"sold", Value(40.0)}});
    {
        tables::Workspace ws;
        auto t = ledgertest::open_in(ws, c.next("pers"), "x");
        ASSERT_TRUE(t);
        closing::add(**t, {{"marca", Value(9)}, {"sold", Value(12.0)}});
    }
    auto pay = [&](int marca, const char* cod_f, double inc, double plt, base::Date d) {
        c.add("j", {{"bc", Value(0)}, {"marca", Value(marca)}, {"cod_f", Value(cod_f)}, {"incasat", Value(inc)},
                    {"platit", Value(plt)}, {"data_plt", Value(d)}});
    };
    pay(1, "", 0, 200, D(2017, 3, 10));       // cash paid to the employee
    pay(1, "RO100", 0, 150, D(2017, 3, 12));  // a supplier paid out of the advance
    pay(1, "", 0, 1000, D(2017, 4, 1));       // next month: not counted
    pay(2, "", 100, 0, D(2017, 3, 20));       // repaid

    // The second run must give the same figures as the first: balances are worked out again from
    // March, not added to what April holds.
    for (int run = 0; run < 2; ++run) {
        c.co.ui.shown.clear();
        ASSERT_TRUE(ledger::tsm_deco(c.co.proc1));
        std::vector<std::string> status;
        for (auto& m : c.co.ui.shown)
            if (m.kind == "status") status.push_back(m.text);
        // The status text is shown while the carry runs and emptied at its end, on each run.
        EXPECT_EQ(status, (std::vector<std::string>{"transmitere sold deconturi", ""}));
        auto got = c.next_pers({"marca", "nume", "sold"});
        std::map<double, std::pair<std::string, double>> by;
        for (auto& r : got) by[n(r, "marca")] = {r.at("nume").as_text(), n(r, "sold")};
        // The employees are 0, 1, 2, 3 and 9. The count comes before the lookups because `by[...]`
        // would itself add a missing number with balance 0.
        EXPECT_EQ(by.size(), 5u) << "run " << run;
        // 300 opening + 200 paid to the employee - 150 paid to a supplier out of the advance =
        // 350. The 1000 dated 1 April would make it 1350.
        EXPECT_EQ(by[1].second, 350);
        // 100 opening - 100 repaid = 0.
        EXPECT_EQ(by[2].second, 0);
        EXPECT_EQ(by[3], (std::pair<std::string, double>{"NOU IN MARTIE", 40})) << "copied from the month";
        EXPECT_EQ(by[9].second, 0) << "only in the next month";
        EXPECT_EQ(by[0].second, 0) << "employee number 0 is not carried";
    }
    EXPECT_FALSE(c.co.form.ws.table("persnou"));
}

// The advances carried first fill the next month, which the payroll copy then refuses.
TEST(PayrollClose, CopyAfterTheAdvancesIsRefused) {
    closing c;
    c.add("pers", {{"marca", Value(1)}, {"sold", Value(10.0)}});
    // No payroll copy has run here, so the employee reaches the April file through this carry
    // alone.
    ASSERT_TRUE(ledger::tsm_deco(c.co.proc1));
    auto r = ledger::tsm_sal(c.co.proc1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "NU s-a transmis");
}

// A locked next month (its files without write bits) stops either carry before it writes.
TEST(PayrollClose, LockedNextMonthWritesNothing) {
    closing c;
    c.add("pers", {{"marca", Value(1)}, {"sold", Value(10.0)}});
    c.add("j", {{"marca", Value(1)}, {"platit", Value(5.0)}, {"data_plt", Value(D(2017, 3, 2))}});
    // The files must exist before they can be locked, so one ordinary copy is made first.
    ASSERT_TRUE(ledger::tsm_sal(c.co.proc1));
    std::map<fs::path, std::string> before;
    for (auto t : {"pers", "saly"})
        for (auto ext : {".dbf", ".cdx", ".fpt"}) {
            fs::path f = c.next(t).replace_extension(ext);
            if (!fs::exists(f)) continue;
            fs::permissions(f, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
            before[f] = testsupport::read_file(f);
        }
    // Forced, so that `tsm_sal` cannot stop merely because April already has employees; the lock
    // has to be what stops it.
    c.co.proc1.fortez_sal = 1;
    struct carry {
        const char* run;
        std::function<base::Status()> call;
    };
    // tsm_sal returns a result and tsm_deco a status. The first lambda reduces its result to a
    // status so that one loop can check both.
    const carry carries[] = {
        {"tsm_sal", [&]() -> base::Status {
             auto r = ledger::tsm_sal(c.co.proc1);
             return r ? base::Status{} : base::Status{r.error()};
         }},
        {"tsm_deco", [&] { return ledger::tsm_deco(c.co.proc1); }},
    };
    for (auto& k : carries) {
        // Emptied for each carry, so the messages compared below are this carry's alone.
        c.co.ui.shown.clear();
        base::Status st = k.call();
        ASSERT_FALSE(st) << k.run;
        EXPECT_EQ(st.error().code, ledger::err_next_month_locked) << k.run;
        EXPECT_EQ(c.co.ui.messages(),
                  std::vector<std::string>{"Luna 04/2017 este blocata; nu s-a transmis nimic (" + std::string(k.run) + ")"});
        for (auto& [f, bytes] : before) EXPECT_EQ(testsupport::read_file(f), bytes) << k.run << " " << f;
        EXPECT_FALSE(c.co.form.ws.table("persnou"));
    }
}

// A copy that fails half way (a balance too wide for its field, after the settings and the first
// employee went in) leaves the next month as the earlier copy left it, and says so.
TEST(PayrollClose, FailedCopyLeavesTheEarlierOne) {
    closing c;
    c.retention(1, 1);
    c.add("pers", {{"marca", Value(1)}, {"nume", Value("A")}});
    c.add("saly", {{"tip_art", Value(1)}, {"cod", Value(22)}});
    ASSERT_TRUE(ledger::tsm_sal(c.co.proc1));
    // The rows and memos as they were (the index files keep a raised change counter).
    std::map<fs::path, std::string> before;
    for (auto t : {"pers", "saly"})
        for (auto ext : {".dbf", ".fpt"})
            if (fs::path f = c.next(t).replace_extension(ext); fs::exists(f)) before[f] = testsupport::read_file(f);

    // A second settings row, so that a half-finished copy would also show in the `saly` file.
    c.add("saly", {{"tip_art", Value(2)}, {"cod", Value(0)}});
    // The retention adds: 999999999999.99 + 1.00 = 1000000000000.99, one digit more than the
    // balance that still fitted. Employee 1 comes before this row and has no such trouble.
    c.add("pers", {{"marca", Value(2)}, {"soldr1", Value(999999999999.99)}, {"r1", Value(1.0)}});
    c.co.proc1.fortez_sal = 1;
    c.co.ui.shown.clear();
    auto r = ledger::tsm_sal(c.co.proc1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, 39) << r.error().message;
    ASSERT_EQ(c.co.ui.messages().size(), 1u);
    EXPECT_NE(c.co.ui.messages()[0].find("tsm_sal: "), std::string::npos) << c.co.ui.messages()[0];
    // Compared with == inside EXPECT_TRUE, so that a mismatch prints the file's name and not the
    // bytes of both files.
    for (auto& [f, bytes] : before) EXPECT_TRUE(testsupport::read_file(f) == bytes) << f;
    auto got = c.next_pers({"marca", "id_pers"});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(n(got[0], "marca"), 1);
    EXPECT_EQ(n(got[0], "id_pers"), 1);
    tables::Workspace ws;
    auto t = ledgertest::open_in(ws, c.next("pers"), "x");
    ASSERT_TRUE(t);
    // The index file is left out of the byte comparison, so it is tested by use: the `marca` order
    // must find employee 1 and no longer know employee 2.
    for (auto [marca, found] : {std::pair{1.0, true}, {2.0, false}}) {
        ASSERT_TRUE((*t)->set_order("marca"));
        // A seek that finds nothing still succeeds as a call; found() gives the answer.
        ASSERT_TRUE((*t)->seek(Value(marca)));
        EXPECT_EQ((*t)->found(), found) << marca;
    }
}

// Without the working month's employees neither carry runs, and no next-month file is made.
TEST(PayrollClose, WithoutEmployeesNothingRuns) {
    closing c;
    // The constructor opened `pers`; closing it leaves `saly` open, so the missing employees alone
    // stop the carries.
    c.co.form.ws.close_area(c.co.form.ws.area_of("pers"));
    auto r = ledger::tsm_sal(c.co.proc1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, 13);
    base::Status st = ledger::tsm_deco(c.co.proc1);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().code, 13);
    // The error has to come before any file is created, for the settings as well as the employees.
    EXPECT_FALSE(fs::exists(c.next("pers")));
    EXPECT_FALSE(fs::exists(c.next("saly")));
}
