// The month close's carries into April 2017: instrument and cash-register balances, shops kept
// by value, opening-stock lines by the locations' carry rules; reruns, a locked April, failures.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "calcule/ledger/accounts.h"
#include "calcule/ledger/month_close.h"
#include "calcule/ledger/next_month.h"
#include "calcule/ledger_posting_support.h"
#include "calcule/stock_support.h"

namespace fs = std::filesystem;
using namespace ledger;
using S = std::vector<std::string>;

namespace {

// Runs the month close's three carries, `tsm_plt`, `tsm_stoc` and `tsm_mag`, from a March 2017
// company into real April files, then compares April's rows as text. Each test changes March
// through the form's open tables and commits with `table_update`, calls a carry, and reads the
// April file back through a workspace of its own. `sold417` is shared: instruments are rows with a
// `bc`, shops are rows with a `cod_g`, and a carry must leave the other kind alone. Expected rows
// are written sorted, since the helper sorts what it reads.
const base::Date april = base::make_date(2017, 4, 30);

// Builds a fresh company in a temporary folder for each test, so April's files start from nothing
// and tests may lock or fill them freely.
class MonthClose : public ::testing::Test {
protected:
    fs::path firma() const { return co.root / "firma"; }

    // Rows of an April file (not deleted), each through `row`, sorted.
    S rows_of(const std::string& file, const std::function<std::string(tables::Table&)>& row) {
        // A separate workspace leaves the form's aliases and current area untouched, so the tests
        // can still check what the carry did to them. If the file cannot be opened, the message
        // comes back as the only row and shows up in the failed comparison.
        tables::Workspace ws;
        auto t = ledgertest::open_in(ws, firma() / file, "x");
        if (!t) return {"cannot open " + file + ": " + t.error().message};
        S out;
        for (auto st = (*t)->go_top(); st && !(*t)->eof(); st = (*t)->skip(1))
            if (!(*t)->deleted()) out.push_back(row(**t));
        // Record order depends on how a carry reuses or appends rows, so it is taken out of the
        // comparison.
        std::sort(out.begin(), out.end());
        return out;
    }
    static double n(tables::Table& t, const char* f) { return t.get(f)->as_number(); }
    // Character fields come back padded to their width; the padding is cut so that expected rows
    // can be written short.
    static std::string s(tables::Table& t, const char* f) { return std::string(base::rtrim(t.get(f)->as_text())); }
    // April's `sold`: "bc|cod_g|sold|sold_val|sold_m|sold_a".
    S soldnou_rows() {
        return rows_of("sold417.dbf", [](tables::Table& t) {
            return fmt::format("{}|{}|{:.2f}|{:.2f}|{:.2f}|{:.2f}", n(t, "bc"), s(t, "cod_g"), n(t, "sold"), n(t, "sold_val"),
                               n(t, "sold_m"), n(t, "sold_a"));
        });
    }
    // April's `misc`: "cod_g|den_m|tip_art|in|cant|pret_in|pret_mag|tva_c|tva_v".
    S miscnou_rows() {
        return rows_of("misc417.dbf", [](tables::Table& t) {
            return fmt::format("{}|{}|{}|{}|{:g}|{:g}|{:g}|{:g}|{:g}", s(t, "cod_g"), s(t, "den_m"), n(t, "tip_art"),
                               t.get("in")->as_bool() ? "T" : "F", n(t, "cant"), n(t, "pret_in"), n(t, "pret_mag"),
                               n(t, "tva_c"), n(t, "tva_v"));
        });
    }
    // Writes rows into an April table through the frame's opening.
    void april_rows(const next_table& nt, const std::function<void(tables::Table&)>& fill) {
        // Returns void because the ASSERT macros need it; a failed one ends this helper, not the
        // calling test.
        auto g = next_month_table::open(p, nt, april);
        ASSERT_TRUE(g) << g.error().message;
        fill(g->table());
        // Sends the new rows to the April file, which the carries and `rows_of` open for
        // themselves.
        ASSERT_TRUE(g->table().table_update(true));
    }
    // Fields not named stay blank. The row is not committed here: the caller must call
    // `table_update` once its rows are in.
    static void add(tables::Table& t, std::initializer_list<std::pair<const char*, tables::Value>> cells) {
        ASSERT_TRUE(t.append_blank());
        for (auto& [f, v] : cells) ASSERT_TRUE(t.replace(f, v)) << f;
    }
    // A month counts as locked when its files are read-only. Only the write bits are removed, so
    // the rows can still be read back for comparison.
    void lock_april(const std::string& base) {
        for (const char* ext : {".dbf", ".cdx"})
            fs::permissions(firma() / (base + ext),
                            fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
    }
    // Sets the carry rules of one location in `h`: `sw_stoc` for articles, `sw_stoca` for
    // packaging. A code that matches no row changes nothing and raises no failure.
    void set_rules(const std::string& cod_g, int sw_stoc, int sw_stoca) {
        auto& h = co.t("h");
        for (auto st = h.go_top(); st && !h.eof(); st = h.skip(1))
            if (base::rtrim(h.get("cod_g")->as_text()) == cod_g) {
                ASSERT_TRUE(h.replace("sw_stoc", tables::Value(sw_stoc)));
                ASSERT_TRUE(h.replace("sw_stoca", tables::Value(sw_stoca)));
                ASSERT_TRUE(h.table_update());
            }
    }
    // Keeps the order of display and also the empty texts, so a test can see where the status line
    // is cleared.
    S statuses() const {
        S out;
        for (const auto& m : co.ui.shown)
            if (m.kind == "status") out.push_back(m.text);
        return out;
    }

    testsupport::TempDir tmp;
    // Declared after `tmp` because it is built from its path; members are destroyed in reverse, so
    // the company goes before its folder.
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
    calcule::run_ctx ctx;
};

}  // namespace

TEST_F(MonthClose, PostedMonthCarriesItsInstrumentsAndItsStock) {
    ledgertest::post_fixture_month(co, ctx);
    // Drops what posting showed, so that the status and message checks below see the carries
    // alone.
    co.ui.shown.clear();
    // Makes `j` the current area so that the last line of the test can prove the carries put the
    // selection back.
    ASSERT_TRUE(co.form.ws.select("j"));
    // The second pass must give the same rows: a rerun replaces what the first one wrote and
    // neither doubles nor adds to it.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(tsm_plt(p, ctx)) << run;
        ASSERT_TRUE(tsm_stoc(p, ctx)) << run;
        // P5 (unposted) counts; the cash register starts from its own balance.
        EXPECT_EQ(soldnou_rows(), (S{"0||840.40|0.00|0.00|0.00", "1||8871.00|0.00|0.00|0.00", "5||0.00|0.00|0.00|0.00"}))
            << run;
        // D1 carries stock above zero (sw_stoc 3): the service and the sold-out batch go.
        EXPECT_EQ(miscnou_rows(), (S{"D1|MARFA A|0|T|100|45|0|19|19", "D1|MARFA A|0|T|3|10|0|19|19",
                                     "D1|MASINA|0|T|1|12000|0|19|19", "M1|MARFA A|0|T|3|0|17.85|19|19"}))
            << run;
    }
    // The context receives the date of the month being closed, not April's.
    EXPECT_EQ(ctx.cls_d, co.date);
    const S want_status = {"transmitere solduri instrumente de plata", "transmitere solduri case de marcat", ""};
    S got = statuses();
    ASSERT_GE(got.size(), 3u);
    // Compares the first `tsm_plt` only; the later calls may add status lines of their own after
    // these three.
    EXPECT_EQ(S(got.begin(), got.begin() + 3), want_status);
    EXPECT_TRUE(co.ui.messages().empty()) << co.ui.messages().front();
    // A carry may use the alias `casam` for April's table, so the form must be back on March's
    // file afterwards.
    EXPECT_EQ(co.t("casam").path().filename(), "casam317.dbf");
    EXPECT_EQ(co.form.ws.current(), &co.t("j"));
}

TEST_F(MonthClose, InstrumentBalancesFromOpeningMovementsAndRegisterTakings) {
    // A bank (opening 100, currency 2) and a cash register whose own balance is 30.
    auto& b = co.t("banci");
    add(b, {{"crt", tables::Value(3)}, {"den_b", tables::Value("BANCA2")}, {"lei", tables::Value(0)}});
    // The 30 in the register's own `sold` field is its opening, and the takings are added to it.
    add(b, {{"crt", tables::Value(6)}, {"den_b", tables::Value("CASA MARCAT 2")}, {"lei", tables::Value(4)},
            {"sold", tables::Value(30)}});
    ASSERT_TRUE(b.table_update());
    add(co.t("sold"), {{"bc", tables::Value(3)}, {"sold", tables::Value(100)}, {"sold_val", tables::Value(2)}});
    // A register's row in March's balances is not its opening.
    add(co.t("sold"), {{"bc", tables::Value(6)}, {"sold", tables::Value(999)}});
    ASSERT_TRUE(co.t("sold").table_update());
    // Adds one payment row to `j`. With `tip_art` left at 0 the row is an ordinary one, which is
    // what the balances count; dates are day/month/year.
    auto pay = [&](int bc, const char* date, double inc, double plt, double fav, double nefav, double iv, double pv,
                   int tip_art = 0) {
        add(co.t("j"), {{"bc", tables::Value(bc)}, {"data_plt", tables::Value(base::from_dmy(date))},
                        {"incasat", tables::Value(inc)}, {"platit", tables::Value(plt)}, {"dif_fav", tables::Value(fav)},
                        {"dif_nefav", tables::Value(nefav)}, {"inc_val", tables::Value(iv)},
                        {"plt_val", tables::Value(pv)}, {"tip_art", tables::Value(tip_art)}});
    };
    pay(3, "05/03/2017", 50, 0, 0, 0, 10, 0);
    pay(3, "06/03/2017", 0, 20, 1, 0, 0, 4);
    pay(0, "07/03/2017", 0, 0, 0, 0.5, 0, 0);      // an unfavourable difference
    pay(3, "07/03/2017", 1000, 0, 0, 0, 0, 0, 7);   // not an ordinary row
    pay(3, "03/04/2017", 1000, 0, 0, 0, 0, 0);      // April's
    pay(6, "10/03/2017", 500, 0, 0, 0, 0, 0);       // registers count from `casam`
    ASSERT_TRUE(co.t("j").table_update());

    // April already holds: the register's takings, another instrument and a shop (its `bc` 0).
    april_rows(casam, [&](tables::Table& t) {
        // The register's two rows are summed: 100 - 10 + 5 = 95, which with its own 30 gives the
        // 125 expected. The row for instrument 3 must be ignored, because banks take their
        // movements from `j`.
        add(t, {{"bc", tables::Value(6)}, {"incasat", tables::Value(100)}, {"platit", tables::Value(10)}});
        add(t, {{"bc", tables::Value(6)}, {"incasat", tables::Value(5)}});
        add(t, {{"bc", tables::Value(3)}, {"incasat", tables::Value(7)}});
    });
    april_rows(soldnou, [&](tables::Table& t) {
        // Instrument 44 has no balance to receive from March here, so its April row must survive
        // the carry.
        add(t, {{"bc", tables::Value(44)}, {"sold", tables::Value(12)}});
        add(t, {{"cod_g", tables::Value("M1")}, {"sold_m", tables::Value(300)}, {"sold_a", tables::Value(4)}});
        // A stale balance for an instrument that is carried: it must be overwritten, not added to.
        add(t, {{"bc", tables::Value(3)}, {"sold", tables::Value(-1)}, {"sold_val", tables::Value(-1)}});
    });

    // Instrument 3 ends at 100 + 50 - 20 + 1 = 131, and in currency at 2 + 10 - 4 = 8. Instrument
    // 0 goes from 650 to 649.50 through the unfavourable difference. The two payments of 1000, the
    // 500 on the register and the 999 in March's balances leave no trace in the result.
    ASSERT_TRUE(tsm_plt(p));
    EXPECT_EQ(soldnou_rows(), (S{"0|M1|0.00|0.00|300.00|4.00", "0||649.50|0.00|0.00|0.00", "1||9000.00|0.00|0.00|0.00",
                                 "3||131.00|8.00|0.00|0.00", "44||12.00|0.00|0.00|0.00", "5||0.00|0.00|0.00|0.00",
                                 "6||125.00|0.00|0.00|0.00"}));
}

TEST_F(MonthClose, ShopKeptByValueCarriesTheLastBalanceOfItsReport) {
    // A shop kept by value opens from March's balances: goods 238, packaging 10; it sells 10
    // at 11.90 for 9.00.
    stocktest::set_method(co, "M1", 3);
    add(co.t("sold"), {{"cod_g", tables::Value("M1")}, {"sold_m", tables::Value(238)}, {"sold_a", tables::Value(10)}});
    ASSERT_TRUE(co.t("sold").table_update());
    stocktest::add_doc(co, {"B1", 20, 2, "RO200"});
    // The goods balance falls by the price actually obtained with 19% added: 10 × 9.00 × 1.19 =
    // 107.10, and 238 - 107.10 = 130.90. At the list price of 11.90 it would fall by 119.
    // Packaging does not move and stays at 10.
    stocktest::add_line(co, {"B1", "M1", "MARFA A", 2, false, 10, 8, 11.90, 9.00, 19});
    p.verbose = false;

    // Puts the instrument rows into April first, so the loop also shows that `tsm_mag` keeps them.
    ASSERT_TRUE(tsm_plt(p));
    // On the second pass M1 must still have one row, with the same balances.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(tsm_mag(p)) << run;
        EXPECT_EQ(soldnou_rows(), (S{"0|M1|0.00|0.00|130.90|10.00", "0||650.00|0.00|0.00|0.00",
                                     "1||9000.00|0.00|0.00|0.00", "5||0.00|0.00|0.00|0.00"}))
            << run;
    }
    const S st = statuses();
    // The status text is shown even though `verbose` is off.
    EXPECT_NE(std::find(st.begin(), st.end(), "transmitere solduri magazine"), st.end());
    // The shop gets no opening-stock lines.
    ASSERT_TRUE(tsm_stoc(p));
    // The sale in M1 would otherwise leave a stock line; for a shop kept by value April gets the
    // balance alone.
    EXPECT_EQ(miscnou_rows(), S{});
}

TEST_F(MonthClose, CarryRulesOfArticlesAndPackaging) {
    co.app.s_amb = 4;  // the inventory objects stand for packaging here
    using stocktest::add_line;
    // Each entry price forms its own batch, so D1 has three of MARFA A (4, 0 and -2) and two of
    // SCAUN (-1 and 0), one for each sign that the rules tell apart.
    add_line(co, {"X1", "D1", "MARFA A", 3, true, 4, 1});    // 4 at 1
    add_line(co, {"X2", "D1", "MARFA A", 3, true, 5, 2});    // 0 at 2
    add_line(co, {"X3", "D1", "MARFA A", 2, false, 5, 2});
    add_line(co, {"X4", "D1", "MARFA A", 2, false, 2, 3});   // -2 at 3
    add_line(co, {"X5", "D1", "SCAUN", 2, false, 1, 7});     // packaging -1 at 7
    // 0.0004 rounds to 0 at three decimals, so this batch is treated as empty stock, not as stock
    // above zero.
    add_line(co, {"X6", "D1", "SCAUN", 3, true, 0.0004, 8}); // packaging 0 at 8 (at 3 decimals)
    const std::string pos = "D1|MARFA A|0|T|4|1|0|19|19", zero = "D1|MARFA A|0|T|0|2|0|19|19",
                      neg = "D1|MARFA A|0|T|-2|3|0|19|19", pneg = "D1|SCAUN|0|T|-1|7|0|19|19",
                      pzero = "D1|SCAUN|0|T|0|8|0|19|19";
    // Rules 0 and 1 carry every batch, 2 those of zero or more, 3 only those above zero, and the
    // other values tried carry nothing. Articles follow `sw_stoc` and packaging `sw_stoca`: with 1
    // and 2, MARFA A keeps its -2 while SCAUN loses its -1.
    struct {
        int sw_stoc, sw_stoca;
        S want;
    } cases[] = {
        {0, 1, {pos, zero, neg, pneg, pzero}},
        {1, 2, {pos, zero, neg, pzero}},
        {2, 3, {pos, zero}},
        {3, 0, {pos, pneg, pzero}},
        {4, 9, {}},
    };
    for (auto& k : cases) {
        // No clearing is needed between cases, because each run replaces the opening lines of the
        // one before; the last case therefore also proves that a carry with nothing to write
        // empties them.
        set_rules("D1", k.sw_stoc, k.sw_stoca);
        ASSERT_TRUE(tsm_stoc(p)) << k.sw_stoc;
        S want = k.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(miscnou_rows(), want) << "sw_stoc " << k.sw_stoc << ", sw_stoca " << k.sw_stoca;
    }
    // The quantity is rounded to three decimals before its sign is tested: 0.0006 becomes 0.001
    // and passes rule 3, while -0.0006 becomes -0.001 and fails rule 2.
    for (auto [q, rule, carried] : {std::tuple{-0.0004, 3, false}, std::tuple{0.0006, 3, true}, std::tuple{-0.0006, 2, false},
                                    std::tuple{-5.0, 1, true}, std::tuple{5.0, -1, false}})
        EXPECT_EQ(carries_stock(rule, q), carried) << q << " " << rule;
}

TEST_F(MonthClose, RerunReplacesOpeningLinesAndKeepsTheMonthsOtherLines) {
    stocktest::add_line(co, {"X1", "D1", "MARFA A", 3, true, 4, 1});
    april_rows(miscnou, [&](tables::Table& t) {
        // An opening line left from earlier, in a location that now has no stock to carry. It must
        // go, so the old lines cannot be cleared only for the locations being written.
        add(t, {{"cod_g", tables::Value("M1")}, {"den_m", tables::Value("VECHI")}, {"tip_art", tables::Value(0)},
                {"cant", tables::Value(9)}});
        // A line of April's own, with a document and type 3; it must stay as it is beside the new
        // opening line.
        add(t, {{"refer", tables::Value("FA1")}, {"cod_g", tables::Value("D1")}, {"den_m", tables::Value("MARFA A")},
                {"tip_art", tables::Value(3)}, {"in", tables::Value(true)}, {"cant", tables::Value(2)}});
    });
    const S want = {"D1|MARFA A|0|T|4|1|0|19|19", "D1|MARFA A|3|T|2|0|0|0|0"};
    ASSERT_TRUE(tsm_stoc(p));
    EXPECT_EQ(miscnou_rows(), want);
    // Runs over its own output: the opening line of 4 must neither double nor become 8.
    ASSERT_TRUE(tsm_stoc(p));
    EXPECT_EQ(miscnou_rows(), want);
}

TEST_F(MonthClose, LockedAprilOrAMissingTableWritesNothing) {
    stocktest::add_line(co, {"X1", "D1", "MARFA A", 3, true, 4, 1});
    ASSERT_TRUE(tsm_plt(p));
    ASSERT_TRUE(tsm_stoc(p));
    // Snapshot of a successful carry, against which the refused and the failed one are compared.
    const S sold = soldnou_rows(), misc = miscnou_rows();

    // March changes; April is locked afterwards.
    stocktest::add_line(co, {"X2", "D1", "MARFA A", 3, true, 6, 1});
    // Together with the 6 added to the batch, this makes a rerun give different rows; without such
    // changes, equal rows would not prove that nothing was written.
    add(co.t("sold"), {{"bc", tables::Value(1)}, {"sold", tables::Value(5)}});
    ASSERT_TRUE(co.t("sold").table_update());
    lock_april("sold417");
    lock_april("misc417");
    co.ui.shown.clear();
    auto st = tsm_plt(p);
    ASSERT_FALSE(st);
    // The locked month has a code of its own, so a caller can tell it from a carry that failed
    // while working.
    EXPECT_EQ(st.error().code, err_next_month_locked);
    st = tsm_stoc(p);
    ASSERT_FALSE(st);
    EXPECT_EQ(co.ui.messages(), (S{"Luna 04/2017 este blocata; nu s-a transmis nimic (tsm_plt)",
                                   "Luna 04/2017 este blocata; nu s-a transmis nimic (tsm_stoc)"}));
    EXPECT_EQ(soldnou_rows(), sold);
    EXPECT_EQ(miscnou_rows(), misc);

    // Unlocked, a carry whose working table is missing fails whole: April keeps its lines.
    for (const char* f : {"misc417.dbf", "misc417.cdx"})
        fs::permissions(firma() / f, fs::perms::owner_write, fs::perm_options::add);
    // Takes away a table that `tsm_stoc` reads, now that April can be written again, so the
    // failure comes from the carry itself and not from the lock.
    ASSERT_TRUE(co.form.ws.close("k"));
    co.ui.shown.clear();
    st = tsm_stoc(p);
    ASSERT_FALSE(st);
    EXPECT_EQ(miscnou_rows(), misc);
    ASSERT_EQ(co.ui.messages().size(), 1u);
    // `rfind` from position 0 tests the prefix only: the message must name the carry, while its
    // wording is left open.
    EXPECT_EQ(co.ui.messages()[0].rfind("tsm_stoc: ", 0), 0u) << co.ui.messages()[0];
    // The failed carry must have ended its transaction, or later writes on the form would fall
    // inside it.
    EXPECT_EQ(co.form.ws.transaction_level(), 0);
}
