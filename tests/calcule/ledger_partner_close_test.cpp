// The month close's carry of partner invoices and payments into the next month's headers and
// payments, on the fixture company's posted month.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/text.h"
#include "calcule/ledger/next_month.h"
#include "calcule/ledger/partner_close.h"
#include "calcule/ledger_posting_support.h"

namespace fs = std::filesystem;
using namespace ledger;
using S = std::vector<std::string>;

namespace {

// The rows of a table file as "f1|f2|..." (texts trimmed, numbers with their decimals, dates
// dd/mm/yyyy), deleted rows left out; `deleted` counts them.
S rows_of(tables::Table& x, const S& fields, int* deleted = nullptr) {
    S out;
    if (deleted) *deleted = 0;
    // Goes by record number, counted from 1, so that deleted rows are met and can be counted.
    for (uint32_t rec = 1; rec <= x.row_count(); ++rec) {
        // A failed read becomes a one-row result that matches no expected list, so the comparison
        // fails with a readable text.
        if (!x.go(rec)) return {"cannot read"};
        if (x.deleted()) {
            if (deleted) ++*deleted;
            continue;
        }
        std::string s;
        for (const auto& f : fields) {
            auto v = x.get(f);
            // Compares addresses, not texts: only the first element of `fields` goes without a
            // separator, even if a field were listed twice.
            if (&f != &fields.front()) s += "|";
            // The decimals come from the table's own structure, which is why amounts read "119.00"
            // and a rate "4.5000" in the expected rows.
            const auto& def = x.structure()[x.field_index(f)];
            if (def.type == 'D') s += v->as_date().empty() ? "" : base::to_dmy(v->as_date());
            else if (def.type == 'N' || def.type == 'I') s += fmt::format("{:.{}f}", v->as_number(), def.decimals);
            else s += base::trim(v->as_text());
        }
        out.push_back(s);
    }
    return out;
}

// Opens the file in a workspace of its own, leaving the form's areas alone. A file that cannot be
// opened gives one row with the error, so a check for an empty table fails too.
S rows_of(const fs::path& file, const S& fields, int* deleted = nullptr) {
    tables::Workspace ws;
    auto t = ledgertest::open_in(ws, file, "x");
    if (!t) return {"cannot open: " + t.error().message};
    return rows_of(**t, fields, deleted);
}

// The posted fixture month with its headers' totals (the currency invoice F3: 1,190 EUR at 4.5).
class PartnerClose : public ::testing::Test {
protected:
    void SetUp() override {
        ledgertest::post_fixture_month(co, ctx);
        auto& o = co.t("o");
        // The posting has run by now; these are the header totals the carry reads. F3 fits its
        // rate: 1190 * 4.5 = 5355.
        for (auto [nrf, tot, vv] : {std::tuple{"F1", 119.0, 0.0}, {"F2", 238.0, 0.0}, {"C1", 71.4, 0.0},
                                    {"F4", 14280.0, 0.0}, {"F3", 5355.0, 1190.0}}) {
            ASSERT_TRUE(set_where(o, "nrf", nrf, {{"val_tot", tables::Value(tot)}, {"val_val", tables::Value(vv)}}));
        }
        // Drops what the posting displayed, so the tests see only the messages and lists of the
        // carry.
        co.ui.shown.clear();
    }

    // Sets fields of the first row of `t` whose `field` (trimmed) is `value`.
    static bool set_where(tables::Table& t, const char* field, const std::string& value,
                          const std::vector<std::pair<const char*, tables::Value>>& to) {
        // Stops at the first match. The result is false when no row matches or a field is refused,
        // so callers have to assert it.
        for (uint32_t rec = 1; rec <= t.row_count(); ++rec) {
            if (!t.go(rec) || t.deleted() || base::trim(t.get(field)->as_text()) != value) continue;
            for (auto& [f, v] : to)
                if (!t.replace(f, v)) return false;
            return t.table_update().ok();
        }
        return false;
    }
    // Appends a row to a table of a file (or of the form's alias).
    static void append(tables::Table& t, const std::vector<std::pair<const char*, tables::Value>>& to) {
        // A fatal assertion leaves just this helper, not the test that called it; the test goes on
        // with the failure recorded.
        ASSERT_TRUE(t.append_blank());
        for (auto& [f, v] : to) ASSERT_TRUE(t.replace(f, v)) << f;
        ASSERT_TRUE(t.table_update());
    }
    void append_to(const fs::path& file, const std::vector<std::pair<const char*, tables::Value>>& to) {
        if (!fs::exists(file)) {
            // The table layout is looked up by the first four letters of the file name, so
            // "fact417" is created as a "fact" table.
            ASSERT_TRUE(ledgertest::create(file, ledgertest::def(file.stem().string().substr(0, 4))));
        }
        tables::Workspace ws;
        auto t = ledgertest::open_in(ws, file, "x");
        ASSERT_TRUE(t) << t.error().message;
        append(**t, to);
    }

    // The month has no leading zero and the year has two digits: a close in March 2017 gives
    // fact417.dbf, one in December 2017 gives fact118.dbf. It reads `co.app.data` at each call, so
    // it follows a test that moves the month.
    fs::path next_file(const char* base) const {
        auto m = base::ymd(next_month_date(*co.app.data));
        return co.root / "firma" / fmt::format("{}{}{:02d}.dbf", base, m.month, m.year % 100);
    }
    S invoices(int* deleted = nullptr) const {
        return rows_of(next_file("fact"), {"nrf", "cod_f", "tip_art", "sint", "val_tot"}, deleted);
    }
    S payments(int* deleted = nullptr) const {
        return rows_of(next_file("plat"), {"id10", "ident", "refer", "cod_f", "bc", "incasat", "platit", "sint"}, deleted);
    }
    // Keeps the kind in front of each text, so the heading of a displayed list and its rows can be
    // told apart in one comparison.
    S list_rows() const {
        S out;
        for (const auto& s : co.ui.shown)
            if (s.kind == "list" || s.kind == "list_row") out.push_back(s.kind + " " + s.text);
        return out;
    }

    // The order of these members matters: `co` is built in the directory of `tmp`, `p` refers into
    // `co`, and destruction runs the other way, so the directory outlives the company that uses
    // it.
    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
    // The same context serves the posting in SetUp and the carry in the tests.
    calcule::run_ctx ctx;
};

// The order counts, since the tests compare whole lists.
const S kHistoryInvoices = {"F1|RO100|1|401|119.00", "F2|RO100|1|401|238.00", "C1|RO200|2|4111|71.40",
                            "F4|RO100|1|404|14280.00", "F3|RO100|1|401|5355.00"};
// Every payment with a partner (the cash sale BF1 has none), numbered anew.
const S kHistoryPayments = {"1|OP1|F1|RO100|1|0.00|119.00|401", "2|CH1|C1|RO200|0|71.40|0.00|4111",
                            "3|CO1|F1|RO100|98|50.00|0.00|", "4|OP5|F9|RO100|1|0.00|10.00|"};

}  // namespace

// The count is right-aligned in four places, so 3 is preceded by three blanks, and 12345, which
// does not fit, turns into four asterisks. The account is split at its first dot only: "5121.a.b"
// gives "5121" and "a.b".
TEST(PartnerCloseText, DuplicateWarningAndAccountSplit) {
    EXPECT_EQ(duplicate_numbers_text(3),
              "sunt    3 numere de factura deja existente in luna urmatoare\rnu se vor transmite soldurile tertilor");
    EXPECT_EQ(duplicate_numbers_text(12345).substr(0, 10), "sunt **** ");
    for (auto [kont, sint, ana] : {std::tuple{"401", "401", ""}, {"401.01", "401", "01"}, {"4111. 7 ", "4111", "7"},
                                   {"", "", ""}, {"5121.a.b", "5121", "a.b"}}) {
        // Starts with a leftover value, to prove that an account without a dot empties the second
        // part instead of leaving it as it was.
        std::string s, a = "old";
        split_kont(kont, s, a);
        EXPECT_EQ(s + "|" + a, std::string(sint) + "|" + ana) << kont;
    }
}

TEST_F(PartnerClose, HistoryCarriesInvoicesAtTheirPostedValueAndThePartnerPayments) {
    // The next month's own documents and payments stay.
    append_to(next_file("fact"), {{"nrf", tables::Value("A1")}, {"tip_art", tables::Value(2)},
                                  {"data", tables::Value(base::make_date(2017, 4, 3))}, {"val_tot", tables::Value(5.0)}});
    append_to(next_file("plat"), {{"ident", tables::Value("APR")}, {"cod_f", tables::Value("RO200")},
                                  {"data_plt", tables::Value(base::make_date(2017, 4, 3))}});
    // The second run must replace the rows carried by the first. Were they added again, the list
    // would hold each invoice twice.
    for (int run = 1; run <= 2; ++run) {
        if (run == 2) {
            // What the carry never writes must not survive in the rows it writes over.
            for (const char* base : {"fact", "plat"}) {
                tables::Workspace ws;
                auto t = ledgertest::open_in(ws, next_file(base), "x");
                ASSERT_TRUE(t);
                for (uint32_t rec = 1; rec <= (*t)->row_count(); ++rec) {
                    ASSERT_TRUE((*t)->go(rec));
                    // Marks every row, kept and carried alike. After the second run only the next
                    // month's own rows may still show 7 and "old".
                    ASSERT_TRUE((*t)->replace("marca", tables::Value(7)));
                    ASSERT_TRUE((*t)->replace(std::string(base) == "fact" ? "explic" : "bug1", tables::Value("old")));
                }
                ASSERT_TRUE((*t)->table_update(true));
            }
        }
        auto r = tsm_fact(p, ctx);
        ASSERT_TRUE(r) << r.error().message;
        // True means the carry was done; a refusal because of duplicate numbers is also a success,
        // but with false.
        EXPECT_TRUE(*r);
        int deleted = -1;
        S want = kHistoryInvoices;
        want.insert(want.begin(), "A1||2||5.00");
        EXPECT_EQ(invoices(&deleted), want) << "run " << run;
        EXPECT_EQ(deleted, 0) << "packed";
        S pays = payments(&deleted);
        // Fatal on purpose, because the lines below index five rows.
        ASSERT_EQ(pays.size(), 5u);
        EXPECT_EQ(pays[0], "1|APR||RO200|0|0.00|0.00|");
        for (size_t k = 0; k < kHistoryPayments.size(); ++k)  // ids follow the kept row's
            EXPECT_EQ(pays[k + 1].substr(pays[k + 1].find('|')), kHistoryPayments[k].substr(kHistoryPayments[k].find('|')));
        EXPECT_EQ(deleted, 0);
    }
    S left = rows_of(next_file("fact"), {"nrf", "marca", "explic"});
    EXPECT_EQ(left.front(), "A1|7|old");
    // Looks past the number at the two marked fields alone: "|0|" is a zero `marca` followed by an
    // empty text.
    for (size_t k = 1; k < left.size(); ++k) EXPECT_EQ(left[k].substr(left[k].find('|')), "|0|") << left[k];
    left = rows_of(next_file("plat"), {"ident", "marca", "bug1"});
    EXPECT_EQ(left.front(), "APR|7|old");
    for (size_t k = 1; k < left.size(); ++k) EXPECT_EQ(left[k].substr(left[k].find('|')), "|0|") << left[k];
    EXPECT_EQ(ctx.cls_d, co.date);
    EXPECT_TRUE(co.ui.messages().empty());
    bool status = false;
    for (const auto& s : co.ui.shown) status |= s.kind == "status" && s.text == "calcul neincasate";
    EXPECT_TRUE(status);
    // The currency invoice: the header's value, currency, rate, type and due date.
    S cur = rows_of(next_file("fact"), {"nrf", "valuta", "curs", "val_val", "tip_doc", "data"});
    EXPECT_EQ(cur.back(), "F3|1|4.5000|1190.00|1|07/03/2017");
    // The two working cursors must not stay open in the form's workspace.
    EXPECT_FALSE(co.form.ws.used("fctnou"));
    EXPECT_FALSE(co.form.ws.used("pltnou"));
}

// The invoice's 5355 lei are split into 4500 on 401 and 855 on 462. Each line takes its part of
// the 1190 in currency: 4500 / 5355 * 1190 = 1000 and 855 / 5355 * 1190 = 190.
TEST_F(PartnerClose, APartOfACurrencyInvoiceGetsItsShareOfTheCurrencyValue) {
    // F3's VAT is posted to 462: two partner lines of one invoice.
    auto& i = co.t("i");
    bool moved = false;
    for (uint32_t rec = 1; rec <= i.row_count() && !moved; ++rec) {
        ASSERT_TRUE(i.go(rec));
        if (base::trim(i.get("nrf")->as_text()) == "F3" && base::trim(i.get("s_deb")->as_text()) == "4426") {
            ASSERT_TRUE(i.replace("s_cdt", tables::Value("462")));
            ASSERT_TRUE(i.table_update());
            moved = true;
        }
    }
    // Without a moved line F3 would have one partner line and the test would no longer cover a
    // split.
    ASSERT_TRUE(moved);
    ASSERT_TRUE(tsm_fact(p, ctx));
    S cur = rows_of(next_file("fact"), {"nrf", "sint", "val_tot", "valuta", "val_val"});
    S f3;
    // Matches the start of the row including the separator, so only the exact number F3 passes.
    for (auto& r : cur)
        if (r.rfind("F3|", 0) == 0) f3.push_back(r);
    EXPECT_EQ(f3, (S{"F3|401|4500.00|1|1000.00", "F3|462|855.00|1|190.00"}));
}

TEST_F(PartnerClose, ANumberTheNextMonthUsesRefusesTheCarryAndLeavesItAsItWas) {
    // Cards: the numbers of the card's lines; history: the numbers of the month's headers.
    // Only invoices (kind 1 or 2) of the next month's own count; an empty number is none.
    append(co.t("o"), {{"tip_art", tables::Value(2)}, {"data", tables::Value(base::make_date(2017, 3, 10))}});
    append_to(next_file("fact"), {{"tip_art", tables::Value(2)}, {"data", tables::Value(base::make_date(2017, 4, 2))}});
    // Both passes share one fixture, so the second starts with the rows the first left in April.
    // Each pass names a number that clashes and one that must not.
    for (auto [balfurcli, nrf, other] : {std::tuple{0, "F1", "F2"}, {1, "C1", "F4"}}) {
        co.app.s_balfurcli = balfurcli;
        ASSERT_TRUE(tsm_fact(p, ctx));
        // Kind 1 with a number that was just carried, but dated in April: it belongs to the next
        // month itself and so clashes.
        append_to(next_file("fact"), {{"nrf", tables::Value(nrf)}, {"tip_art", tables::Value(1)},
                                      {"data", tables::Value(base::make_date(2017, 4, 5))}});
        // The same situation with kind 3, which does not count; the warning must therefore still
        // say 1 and not 2.
        append_to(next_file("fact"), {{"nrf", tables::Value(other)}, {"tip_art", tables::Value(3)},
                                      {"data", tables::Value(base::make_date(2017, 4, 6))}});
        // Taken after the clashing rows are in, so the refused run has to leave exactly this
        // state, earlier carried rows included.
        const S fct = invoices(), plt = payments();
        co.ui.shown.clear();

        auto r = tsm_fact(p, ctx);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_FALSE(*r);
        EXPECT_EQ(co.ui.messages(), (S{"sunt    1 numere de factura deja existente in luna urmatoare\r"
                                       "nu se vor transmite soldurile tertilor"}));
        for (const auto& box : co.ui.shown)
            if (box.kind == "message") {
                EXPECT_EQ(box.title, "atentie");
                EXPECT_EQ(box.icon, platform::Icon::Warning);
            }
        EXPECT_EQ(list_rows(), (S{"list nrf|data|tip_art", std::string("list_row ") + nrf + "|05/04/2017|1"}));
        EXPECT_EQ(invoices(), fct) << balfurcli;
        EXPECT_EQ(payments(), plt) << balfurcli;

        // Without the clash the carry runs again.
        tables::Workspace ws;
        auto t = ledgertest::open_in(ws, next_file("fact"), "x");
        ASSERT_TRUE(t);
        for (uint32_t rec = 1; rec <= (*t)->row_count(); ++rec) {
            ASSERT_TRUE((*t)->go(rec));
            // Found by its date, because the carried March row bears the same number and must keep
            // it.
            if ((*t)->get("data")->as_date() == base::make_date(2017, 4, 5)) {
                ASSERT_TRUE((*t)->replace("nrf", tables::Value("X1")));
            }
        }
        ASSERT_TRUE((*t)->table_update());
        // Closes the file here before the carry works on it again.
        ws.close_all();
        co.ui.shown.clear();
        ASSERT_TRUE(tsm_fact(p, ctx).value()) << balfurcli << " " << list_rows().back();
    }
}

// C1 on 4111 comes before the suppliers although F1 sorts after it in neither list. F3 is 5355
// plus 100 of revaluation, hence 5455. The compensation of 50 appears as two payments, one
// received on 4111 and one paid on 401.
TEST_F(PartnerClose, CardsCarryEveryLineClientsFirst) {
    co.app.s_balfurcli = 1;
    ASSERT_TRUE(tsm_fact(p, ctx).value());
    // F3's card line holds its revaluation too; the compensation note's lines have no partner.
    EXPECT_EQ(invoices(), (S{"C1|RO200|2|4111|71.40", "F1|RO100|1|401|119.00", "F2|RO100|1|401|238.00",
                             "F3|RO100|1|401|5455.00", "F4|RO100|1|404|14280.00"}));
    EXPECT_EQ(payments(), (S{"1|CH1|C1|RO200|0|71.40|0.00|4111", "2||||0|50.00|0.00|4111",
                             "3|OP1|F1|RO100|1|0.00|119.00|401", "4||||0|0.00|50.00|401"}));
    EXPECT_EQ(rows_of(next_file("fact"), {"nrf", "valuta", "data"})[3], "F3|1|07/03/2017");
}

TEST_F(PartnerClose, DecemberCarriesOpenAmountsOnly) {
    // The posted month moved to December; two partner payments without an invoice number.
    for (auto [alias, field] : {std::pair{"o", "data"}, {"j", "data_plt"}, {"i", "data"}}) {
        auto& t = co.t(alias);
        for (uint32_t rec = 1; rec <= t.row_count(); ++rec) {
            ASSERT_TRUE(t.go(rec));
            auto d = base::ymd(t.get(field)->as_date());
            // Rows without a date stay without one; the others keep their day and only change
            // month.
            if (d.year) {
                ASSERT_TRUE(t.replace(field, tables::Value(base::make_date(2017, 12, d.day))));
            }
        }
        ASSERT_TRUE(t.table_update(true));
    }
    for (auto [ident, cod_f, sint, inc, plt] : {std::tuple{"OP9", "RO100", "401", 0.0, 20.0}, {"CH9", "RO200", "4111", 30.0, 0.0}})
        append(co.t("j"), {{"bc", tables::Value(1)}, {"ident", tables::Value(ident)}, {"cod_f", tables::Value(cod_f)},
                           {"sint", tables::Value(sint)}, {"incasat", tables::Value(inc)}, {"platit", tables::Value(plt)},
                           {"data_plt", tables::Value(base::make_date(2017, 12, 28))}});
    // From here on `next_file` points to January 2018, so this has to come before the next month's
    // files are touched.
    co.app.data = base::make_date(2017, 12, 31);

    // One setting of `s_incben2` with the invoices it must produce; the setting decides whether
    // amounts stay open per invoice or per partner and account.
    struct variant {
        int incben2;
        S invoices;
    };
    // Payments count as negative. Per partner, 401 of RO100 gives 119 + 238 + 5355 - 119 - 20 =
    // 5573. C1 appears in neither list, since its 71.40 is fully paid. Amounts without an invoice
    // number get one made of SI and a counter.
    const variant variants[] = {
        // Per invoice, by partner and number: F1 is paid on 401 and its compensation (without
        // account) stays open, as does the payment of F9, which has no header.
        {0,
         {"SI1|RO100|1|401|-20.00", "F1|RO100|2||-50.00", "F2|RO100|1|401|238.00", "F3|RO100|1|401|5355.00",
          "F4|RO100|1|404|14280.00", "F9|RO100|1||-10.00", "SI2|RO200|2|4111|-30.00"}},
        // Per partner and account.
        {1,
         {"SI1|RO100|1||-10.00", "SI2|RO100|1|401|5573.00", "SI3|RO100|1|404|14280.00", "SI4|RO100|2||-50.00",
          "SI5|RO200|2|4111|-30.00"}},
    };
    // Dated in the month being closed, so it counts as an earlier carry's row and must be gone
    // afterwards, unlike the April rows of the other tests.
    append_to(next_file("plat"), {{"ident", tables::Value("OLD")}, {"data_plt", tables::Value(base::make_date(2017, 12, 1))}});
    for (const variant& v : variants) {
        co.app.s_incben2 = v.incben2;
        auto r = tsm_fact(p, ctx);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_TRUE(*r);
        EXPECT_EQ(invoices(), v.invoices) << "s_incben2 " << v.incben2;
        // The payments are already netted into the open amounts, so carrying them as well would
        // count them twice.
        EXPECT_TRUE(payments().empty());
    }

    EXPECT_EQ(next_file("fact").filename(), "fact118.dbf");
    co.app.s_incben2 = 0;
    ASSERT_TRUE(tsm_fact(p, ctx));
    S dated = rows_of(next_file("fact"), {"nrf", "data", "valuta", "curs", "val_val", "tip_doc"});
    // An amount without an invoice has no header to copy from: it gets the closing date and no
    // currency. F3 below keeps its header's date, currency and rate.
    EXPECT_EQ(dated[0], "SI1|31/12/2017|0|0.0000|0.00|0");
    EXPECT_EQ(dated[3], "F3|07/12/2017|1|4.5000|1190.00|1");
}

// Only the invoice file loses its write permission, yet the payments must stay unchanged too: the
// carry writes both files or neither. Unlike a duplicate number, this is reported as an error.
TEST_F(PartnerClose, ALockedNextMonthGetsNothing) {
    ASSERT_TRUE(tsm_fact(p, ctx));
    const S fct = invoices(), plt = payments();
    for (const char* f : {"fact417.dbf", "fact417.cdx", "fact417.fpt"})
        if (fs::exists(co.root / "firma" / f))
            fs::permissions(co.root / "firma" / f, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
    co.ui.shown.clear();
    auto r = tsm_fact(p, ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, err_next_month_locked);
    EXPECT_EQ(co.ui.messages(), (S{"Luna 04/2017 este blocata; nu s-a transmis nimic (tsm_fact)"}));
    EXPECT_EQ(invoices(), fct);
    EXPECT_EQ(payments(), plt);
}

TEST(PartnerCloseInput, AMissingTableStopsBeforeTheNextMonthIsTouched) {
    for (const char* alias : {"j", "o"}) {
        // A fresh directory and company for each alias, so the table closed in one pass is open
        // again in the next.
        testsupport::TempDir dir;
        ledgertest::company c{dir.path()};
        ASSERT_TRUE(c.form.ws.close(alias));
        auto r = tsm_fact(c.proc1);
        ASSERT_FALSE(r) << alias;
        EXPECT_EQ(r.error().message.rfind("tsm_fact: ", 0), 0u) << r.error().message;
        // The error is also left in the procedure object, with the same code as the returned one.
        EXPECT_EQ(c.proc1.ult_err, r.error().code);
        EXPECT_FALSE(fs::exists(c.root / "firma" / "fact417.dbf")) << alias;
        EXPECT_FALSE(fs::exists(c.root / "firma" / "plat417.dbf")) << alias;
    }
}
