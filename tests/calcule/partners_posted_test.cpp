// The partner balances of the fixture company's March 2017 after its documents and payments
// are posted.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/text.h"
#include "calcule/ledger/depreciation.h"
#include "calcule/ledger/payments.h"
#include "calcule/ledger/posting.h"
#include "calcule/ledger_posting_support.h"
#include "calcule/partners/balances.h"
#include "tables/workspace.h"

namespace {

// Loads the documents and payments, posts both, and then lets balfc_cont build the cursor
// `bal_pe_cont`, which is compared row by row. The order matters, since the balances are built
// from what the earlier steps leave in the tables.
TEST(PostedMonth, BalancesPerAccountAfterThePosting) {
    testsupport::TempDir dir;
    ledgertest::company co(dir.path());
    calcule::proc& p = co.proc1;
    calcule::run_ctx ctx;
    p.err_text(1);
    ctx.cls_d = co.date;
    ledgertest::load_posting(co, "o", "fact.txt");
    ledgertest::load_posting(co, "c", "misc.txt");
    // Opens the tables behind the aliases `mifix` and `mifix2`, so it has to come before they are
    // loaded.
    ASSERT_TRUE(ledger::open_mifix(p));
    ledgertest::load_posting(co, "mifix", "mifix.txt");
    ledgertest::load_posting(co, "mifix2", "mifix2.txt");
    ledgertest::load_posting(co, "j", "plat.txt");
    ASSERT_TRUE(ledger::cont_fct(p, ctx, 0));
    ASSERT_TRUE(ledger::cont_plt(p));
    // The invoices' totals, as the check of document values leaves them.
    auto& o = co.t("o");
    const std::pair<const char*, double> totals[] = {{"F1", 119}, {"F2", 238}, {"C1", 71.40}, {"F4", 14280}, {"F3", 5355}};
    for (auto& [nrf, total] : totals) {
        ASSERT_TRUE(o.set_order("").ok());
        // Each total starts again from the top and goes into every row with that number, and each
        // row is committed before the walk moves on.
        for (auto s = o.go_top(); s && !o.eof(); s = o.skip(1))
            if (base::rtrim(o.get("nrf")->as_text()) == nrf) {
                ASSERT_TRUE(o.replace("val_tot", tables::Value(total)).ok());
                ASSERT_TRUE(o.table_update().ok());
            }
    }
    ASSERT_TRUE(partners::balfc_cont(p).ok());
    std::vector<std::string> rows;
    auto& t = *co.form.ws.table("bal_pe_cont");
    for (auto s = t.go_top(); s && !t.eof(); s = t.skip(1)) {
        auto g = [&](const char* f) { return t.get(f).value(); };
        auto tx = [&](const char* f) { return std::string(base::rtrim(g(f).as_text())); };
        // Amounts are written with two decimals, so rounding noise in the doubles cannot break the
        // comparison.
        rows.push_back(fmt::format("{:.2f}|{:.2f}|{}|{}|{}|{}|{}", g("suma_d").as_number(), g("suma_c").as_number(),
                                   tx("nrf"), tx("sint"), tx("cod_f"), tx("chitanta"), g("bc").as_number()));
    }
    // Documents come first, with an empty `chitanta`, and payments follow on the opposite side: F1
    // has 119.00 in `suma_c` and its payment OP1 has 119.00 in `suma_d`. The rows of CO1 and OP5
    // have no account in `sint`.
    const std::vector<std::string> expected = {
        "0.00|119.00|F1|401|RO100||0",     "0.00|238.00|F2|401|RO100||0",   "71.40|0.00|C1|4111|RO200||0",
        "0.00|14280.00|F4|404|RO100||0",   "0.00|5355.00|F3|401|RO100||0",
        // every payment of a partner: P1, P2, the compensation and the payment of an unknown invoice
        "119.00|0.00|F1|401|RO100|OP1|1",  "0.00|71.40|C1|4111|RO200|CH1|0", "0.00|50.00|F1||RO100|CO1|98",
        "10.00|0.00|F9||RO100|OP5|1",
    };
    EXPECT_EQ(rows, expected);
}

}  // namespace
