// The note writers: one line per rule and group, the accumulating writer, note headers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "calcule/ledger/notes.h"
#include "calcule/run.h"
#include "core/tempdir.h"
#include "base/text.h"
#include "calcule/ledger_support.h"
#include "support/test_support.h"
#include "tables/errors.h"

using namespace ledger;
using ledgertest::lines_of;

namespace {
// Checks the writers of accounting notes against a real `note` table, open as `i`. `appe3nt` turns
// the current rule in `r` and the group in `ctx.temp_3` into one line, `adi_nota` adds an amount
// to the line with the same note and accounts or creates it, and `stg_nota` deletes a note and
// renews its header in `idn`. The tests compare lines as "note|debit|credit|amount" and also cover
// a second workspace, two processes writing at once, and the undoing of a failed batch step.
class LedgerNotes : public ::testing::Test {
protected:
    void SetUp() override {
        auto& o = co.t("o");
        ASSERT_TRUE(o.append_blank());
        ASSERT_TRUE(o.replace("nrf", tables::Value("F100")));
        ASSERT_TRUE(o.replace("data", tables::Value(base::make_date(2017, 3, 10))));
        ASSERT_TRUE(o.replace("tip_art", tables::Value(1)));
        ASSERT_TRUE(o.table_update());
        // Read back rather than chosen by the test; the note line must carry the same number as
        // its document.
        id15 = o.get("id15")->as_number();
    }
    // Puts the grid on the rule of that number.
    void rule(int ordine) {
        // Clears the index order and goes to the record with the rule's number; the check below
        // holds the fixture to having record number and `ordine` equal.
        auto& r = co.t("r");
        ASSERT_TRUE(r.set_order(""));
        ASSERT_TRUE(r.go(static_cast<uint32_t>(ordine)));
        ASSERT_EQ(r.get("ordine")->as_number(), ordine);
    }
    // Reads the current record of `i`, so a test must position the table first.
    std::string field(const char* f) { return co.t("i").get(f)->as_text(); }
    double num(const char* f) { return co.t("i").get(f)->as_number(); }

    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
    run_ctx ctx;
    double id15 = 0;
};
}  // namespace

TEST_F(LedgerNotes, Appe3ntWritesOneLineOfTheRule) {
    // The group the line is made for: document F100, location D1, article type MARFURI. The rule's
    // placeholder account 9999.999999 resolves from it to 371.1.
    ctx.temp_3 = ledgertest::make_temp_3(co.form.ws, {"F100", "D1", "", "MARFURI", 1, 3, 0});
    rule(1);  // 3/1 type 1: 9999.999999 / 401
    ASSERT_TRUE(appe3nt(p, ctx, 1190.5, 3));
    auto& i = co.t("i");
    ASSERT_EQ(i.row_count(), 1u);
    EXPECT_EQ(lines_of(i), std::vector<std::string>{"3|371.1|401|1190.50"});
    ASSERT_TRUE(i.go(1));
    EXPECT_EQ(field("text"), ledgertest::pad("tip articol=MARFURI, gestiune=D1, tip tranzactie=intrare furnizori"
                                             " Crt in contari=    1", 130));
    // The key is the account, a space and the analytic part; the space stays when there is no
    // analytic, as in "401 " below.
    EXPECT_EQ(field("key_d"), ledgertest::pad("371 1", 35));
    EXPECT_EQ(field("key_c"), ledgertest::pad("401 ", 35));
    EXPECT_EQ(field("nrf"), ledgertest::pad("F100", 15));
    EXPECT_EQ(field("jur"), ledgertest::pad("JC", 10));
    EXPECT_EQ(num("la_ce"), 1);
    EXPECT_EQ(num("tip3art"), 3);
    EXPECT_EQ(num("nr_lucrnou"), 3);
    EXPECT_EQ(num("id15"), id15);
    EXPECT_EQ(i.get("data")->as_date(), base::make_date(2017, 3, 10));
    // The line is written in `i`, but the caller's area must stay current so that it can go on
    // through the rules.
    EXPECT_EQ(co.form.ws.current(), &co.t("r"));

    // Nothing for a zero amount, nor for a placeholder the article type cannot resolve
    // (MIJLOC FIX has no expense account); a work number without journal leaves it empty.
    ASSERT_TRUE(appe3nt(p, ctx, 0, 3));
    ctx.temp_3 = ledgertest::make_temp_3(co.form.ws, {"F100", "D1", "", "MIJLOC FIX", 3, 3, 0});
    rule(2);  // 9996 / 401
    ASSERT_TRUE(appe3nt(p, ctx, 10, 3));
    // Still one line: both skipped calls returned success, so a caller cannot take success to mean
    // that a line was written.
    EXPECT_EQ(i.row_count(), 1u);
    ctx.temp_3 = ledgertest::make_temp_3(co.form.ws, {"F100", "M1", "D1", "MARFURI", 1, 7, 0, true});
    rule(10);  // 371.999999 / 371.999998
    // Only zero is skipped; a negative amount is written. In this rule .999999 stands for the
    // group's location, M1 (371.2), and .999998 for the other one, D1 (371.1).
    ASSERT_TRUE(appe3nt(p, ctx, -4, 4));  // a work number without a transaction type
    EXPECT_EQ(lines_of(i).back(), "6|371.2|371.1|-4.00");
    ASSERT_TRUE(i.go(2));
    EXPECT_EQ(field("jur"), ledgertest::pad("", 10));
    EXPECT_EQ(field("text"),
              ledgertest::pad("tip articol=MARFURI, gestiune=M1, tip tranzactie=retur din D1 Crt in contari=   10", 130));
}

TEST_F(LedgerNotes, AdiNotaAccumulatesOneLinePerNoteAndAccounts) {
    auto& i = co.t("i");
    ASSERT_TRUE(adi_nota(p, 22, 22, "6811", "", "2813", "", 100.25, "amortizare MASINA"));
    // Same note and accounts, so the amount joins the first line, and the first text is the one
    // kept.
    ASSERT_TRUE(adi_nota(p, 22, 22, "6811", "", "2813", "", 50, "alt text"));
    ASSERT_TRUE(adi_nota(p, 22, 22, "6811", "", "2813", "", 0, "zero"));
    ASSERT_TRUE(adi_nota(p, 23, 23, "6811", "", "2813", "", 7, "alta nota"));
    ASSERT_TRUE(adi_nota(p, 22, 0, "6811", "0", "2813", "00", 1, "same keys"));  // "0" counts as none
    // With `local_contare` off the writer reports success and writes nothing, so note 24 must not
    // appear.
    p.local_contare = false;
    ASSERT_TRUE(adi_nota(p, 24, 22, "6811", "", "2813", "", 9, "off"));
    p.local_contare = true;

    // 100.25 + 50 + 1 = 151.25; the zero call adds nothing, and note 23 has a line of its own
    // although its accounts are the same.
    EXPECT_EQ(lines_of(i), (std::vector<std::string>{"22|6811|2813|151.25", "23|6811|2813|7.00"}));
    ASSERT_TRUE(i.set_order(""));
    ASSERT_TRUE(i.go(1));
    EXPECT_EQ(field("text"), ledgertest::pad("amortizare MASINA", 130));
    EXPECT_EQ(field("jur"), ledgertest::pad("DIV", 10));
    EXPECT_EQ(i.get("data")->as_date(), co.date);
    EXPECT_EQ(field("key_d"), ledgertest::pad("6811", 35));

    // A change another station committed meanwhile is added to, not overwritten.
    tables::Workspace other;
    // A second workspace plays the other station, so the first still has the line as it last wrote
    // it.
    auto t2 = ledgertest::open_in(other, co.path_of("note"), "i");
    ASSERT_TRUE(t2);
    ASSERT_TRUE((*t2)->go(1));
    ASSERT_TRUE((*t2)->replace("suma", tables::Value(1000.0)));
    ASSERT_TRUE((*t2)->table_update());
    ASSERT_TRUE(adi_nota(p, 22, 22, "6811", "", "2813", "", 1, ""));
    // 1000 + 1, not 151.25 + 1: the amount must be read again from the file before it is added to.
    EXPECT_EQ(lines_of(i).front(), "22|6811|2813|1001.00");
}

TEST_F(LedgerNotes, AdiNotaFromTwoProcessesLosesNothing) {
    // Both create the lines of note 951 and add to the existing line of note 950.
    ASSERT_TRUE(adi_nota(p, 950, 95, "121", "", "707", "", 1, "Inchidere"));
    auto file = co.path_of("note");
    auto station = [&] {
        // Each process opens its own form and tables, sharing with the other nothing but the
        // files. `tip_misc` is needed too, since `adi_nota` fails without it.
        ledgertest::test_form f;
        auto t = ledgertest::open_in(f.ws, file, "i");
        if (!t) return 2;
        auto tm = ledgertest::open_in(f.ws, co.path_of("tip_misc"), "tip_misc");
        if (!tm) return 3;
        // The processes block each other constantly; the long wait makes a busy lock a delay
        // instead of a failed write.
        f.ws.settings_mut().lock_wait_ms = 20000;
        calcule::proc q(&f);
        for (int n = 0; n < 150; ++n) {
            if (!adi_nota(q, 950, 95, "121", "", "707", "", 0.25, "x")) return 1;
            // `n % 10` spreads the writes over analytics 1 to 10, 15 for each in each process.
            if (!adi_nota(q, 951, 95, "121", std::to_string(1 + n % 10), "707", "", 0.5, "y")) return 4;
        }
        return 0;
    };
    EXPECT_EQ(testsupport::run_together({station, station}), (std::vector<int>{0, 0}));
    // 1 + 2 × 150 × 0.25 = 76. Each line of note 951 gets 2 × 15 × 0.5 = 15. A lost addition would
    // lower a sum, and a line created twice would add a row.
    std::vector<std::string> want = {"950|121|707|76.00"};
    for (int n = 1; n <= 10; ++n) want.push_back(fmt::format("951|121.{}|707|15.00", n));
    auto got = lines_of(co.t("i"));
    // The line of note 950 stays first; those of 951 were created in an order that depends on how
    // the processes interleaved.
    std::sort(got.begin() + 1, got.end());
    std::sort(want.begin() + 1, want.end());
    EXPECT_EQ(got, want);
}

TEST_F(LedgerNotes, AdiNotaReportsAFailedWrite) {
    ASSERT_TRUE(co.form.ws.close("tip_misc"));
    auto s = adi_nota(p, 22, 22, "6811", "", "2813", "", 1, "");
    // The code of the failed lookup reaches the caller unchanged, and no half-made line is left
    // behind.
    EXPECT_EQ(s.code(), tables::err::alias_not_found);
    EXPECT_EQ(co.t("i").row_count(), 0u);
}

TEST_F(LedgerNotes, StgNotaTwice) {
    auto& i = co.t("i");
    ASSERT_TRUE(adi_nota(p, 950, 95, "121", "", "707", "", 5, "a"));
    ASSERT_TRUE(adi_nota(p, 950, 95, "607", "", "121", "", 3, "b"));
    ASSERT_TRUE(adi_nota(p, 2, 2, "4111", "", "707", "", 8, "c"));
    ASSERT_TRUE(stg_nota(p, 950, "Inchidere venituri si cheltuieli"));
    // The second call finds no lines left to delete and must reuse the header: one row in `idn`,
    // with the new text.
    ASSERT_TRUE(stg_nota(p, 950, "Inchidere, a doua oara"));
    ASSERT_TRUE(co.form.updaterows());
    // Both lines of note 950 are gone, whatever their accounts, and the other note is untouched.
    EXPECT_EQ(lines_of(i), std::vector<std::string>{"2|4111|707|8.00"});
    auto& idn = co.t("idn");
    EXPECT_EQ(idn.row_count(), 1u);
    ASSERT_TRUE(idn.go_top());
    EXPECT_EQ(idn.get("nr_nota")->as_number(), 950);
    EXPECT_EQ(idn.get("text")->as_text(), ledgertest::pad("Inchidere, a doua oara", 60));
    EXPECT_EQ(idn.get("data")->as_date(), co.date);
    // `stg_nota` leaves `i` ordered by note number. The name is upper-cased so that its case does
    // not matter.
    EXPECT_EQ(base::ascii_upper(i.order()), "NR_NOTA");
}

TEST_F(LedgerNotes, AFailedBatchStepLeavesNothingAndIsOneFinding) {
    testsupport::TempDir temp;
    // Sends the error report into a folder of this test; the setting is global to the process, so
    // it is put back at the end.
    core::set_temp_root(temp.path());
    p.err_text(1);
    // Fails after two successful writes, so the step has lines to take back.
    auto failing = calcule::run_step(p, "nota 22", [&]() -> base::Status {
        if (auto s = adi_nota(p, 22, 22, "6811", "", "2813", "", 10, "first"); !s) return s;
        if (auto s = adi_nota(p, 23, 23, "603", "", "303", "", 4, "second"); !s) return s;
        return base::make_error(tables::err::record_locked, "Record is in use by another user.");
    });
    EXPECT_EQ(failing.code(), tables::err::record_locked);
    // A later step must still work and keep its line after the failed one was undone.
    auto fine = calcule::run_step(p, "nota 24", [&] { return adi_nota(p, 24, 22, "6811", "", "2813", "", 3, "third"); });
    EXPECT_TRUE(fine);
    EXPECT_EQ(lines_of(co.t("i")), std::vector<std::string>{"24|6811|2813|3.00"});
    // One failed step counts once, however many writes it had made.
    EXPECT_EQ(p.nr_err, 1);
    EXPECT_EQ(testsupport::read_file(*calcule::proc::report_path()),
              "nota 22: Record is in use by another user.\r\n");
    core::set_temp_root({});
}
