// The code tables completed at an opening, the location lists and the four views, over a
// month's tables made by the test and placed in the application's workspace under their aliases.
#include <gtest/gtest.h>

#include "base/text.h"

#include "core/decoders.h"
#include "core/holders.h"
#include "core/suite_app.h"
#include "month_fixture.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;
using base::make_date;
using monthtest::add;
using tables::Value;

namespace {

// Fills a month's tables with chosen rows, opens them in the application's workspace and checks
// what the catalog completion, the location lists, the posting rules, the views and the inventory
// numbering make of them. Rows are mostly added through the company's own table handles, inside a
// block that ends before place opens the same files under the aliases that the code looks up.
// Results are read back with column, which drops the index order and leaves the table at its end,
// so a check that needs a certain row must look it up again first.
struct placed {
    int crt;
    const char* alias;
};
// Table 24 is not in this list, so the numbering test opens it itself under the alias s.
const placed month_tables[] = {{3, "c"},       {4, "d"},        {6, "f"},    {8, "h"},       {1, "i"},
                               {10, "j"},      {254, "k"},      {12, "l"},   {14, "r"},      {15, "o"},
                               {110, "banci"}, {201, "tip_doc"}, {202, "tip_mf"}};

// Opens the month's tables (and the two lists) in the application's workspace, shared.
void place(core::app& a, monthtest::company& co, base::Date d) {
    for (const placed& p : month_tables) {
        // The company's handle is let go before the workspace opens the same file by its path.
        co.table(p.crt, d).reset();
        auto t = a.workspace().use(co.file(p.crt, d), {.alias = p.alias});
        ASSERT_TRUE(t.ok()) << p.alias << ": " << t.error().message;
        // Rows added after this point sit in a buffer, which is why the tests that add them
        // through the workspace call table_update before the code under test reads them.
        ASSERT_TRUE((*t)->set_buffering(tables::Buffering::row_optimistic).ok());
    }
    for (const char* l : {"lace", "tip_misc"})
        ASSERT_TRUE(a.workspace().use(co.inst() / (std::string(l) + ".dbf"), {.alias = l, .read_only = true}).ok());
}

std::vector<std::string> column(tables::Table& t, const char* f) {
    std::vector<std::string> out;
    // With no index order the rows come in record order, so the expected lists follow the order in
    // which rows were added.
    EXPECT_TRUE(t.set_order("").ok());
    EXPECT_TRUE(t.go_top().ok());
    while (!t.eof()) {
        auto v = t.get(f);
        // Numbers lose their fraction, so 50.0 reads as "50". Text loses only its trailing blanks,
        // so the leading blank of a catch-all name stays and has to appear in the expected value.
        out.push_back(v->is_number() ? std::to_string(static_cast<long long>(v->as_number()))
                                     : std::string(base::rtrim(v->as_text())));
        EXPECT_TRUE(t.skip(1).ok());
    }
    return out;
}

}  // namespace

// Member order matters here. Each guard is declared after the object it installs, so it is
// destroyed first and nothing global is left pointing at a dead object. The application also goes
// before the company whose files its workspace holds open.
class CodeTables : public ::testing::Test {
protected:
    void SetUp() override {
        a.caleins = co.inst();
        a.calefis = co.data();
        a.caletemp = co.temp();
        a.data = day;
        // These two rates come back as the tva of the second and third discount articles, 9 and
        // 19.
        a.cota_1 = 9;
        a.cota_2 = 19;
    }
    platform::ScriptedUi ui;
    platform::ScopedUi use_ui{ui};
    monthtest::company co;
    core::app a;
    core::scoped_goapp use_app{a};
    base::Date day = make_date(2017, 3, 10);
};

TEST_F(CodeTables, UnlockedOpeningCompletesTheCatalogs) {
    {
        // Codes 1, 3 and 4 are taken, which leaves a gap at 2 for the type that the completion
        // adds.
        auto mf = co.table(202, day);
        add(*mf, {{"ord", Value(1)}, {"denum", Value("MARFA")}, {"stoc", Value(1)}});
        add(*mf, {{"ord", Value(3)}, {"denum", Value("MIJLOC FIX")}, {"stoc", Value(4)}});
        add(*mf, {{"ord", Value(4)}, {"denum", Value("DISCOUNT, SCONTURI")}, {"stoc", Value(2)}});
        auto td = co.table(201, day);
        add(*td, {{"ord", Value(1)}, {"denum", Value(core::d_ChitFisc)}});
        // The marks set here are deliberately not the final ones: after the completion fur is 0
        // and altele is 1, so an existing row is corrected as well as missing rows added.
        add(*td, {{"ord", Value(2)}, {"denum", Value("BON")}, {"fur", Value(1)}, {"cli", Value(1)}});
        auto h = co.table(8, day);
        // The stored tip_gest values, 3 and 5, are both replaced: tip_stoc 2 leads to 1 and
        // tip_stoc 0 leads to 3.
        add(*h, {{"cod_g", Value("M1")}, {"gest", Value("MAGAZIN 1")}, {"tip_stoc", Value(2)}, {"tip_gest", Value(3)},
                 {"ana_mag", Value(" 01 ")}});
        add(*h, {{"cod_g", Value("D1")}, {"gest", Value("DEPOZIT")}, {"tip_stoc", Value(0)}, {"tip_gest", Value(5)}});
        auto b = co.table(110, day);
        // The first instrument is not active, so taking simply the first row of the table would
        // give CASA instead of BANCA 1.
        add(*b, {{"crt", Value(0)}, {"den_b", Value("CASA")}, {"activ", Value(0)}});
        add(*b, {{"crt", Value(1)}, {"den_b", Value("BANCA 1")}, {"activ", Value(1)}, {"cont", Value("5121.01")}});
    }
    place(a, co, day);
    a.w_ro = false;
    a.load_tab();
    // Article types: AMBALAJ at the lowest free code, the catch-all row, the lists by code.
    EXPECT_EQ(a.s_amb, 2);
    EXPECT_EQ(a.s_mf, 3);
    EXPECT_EQ(a.s_oi, 0);
    // Three rows from the test, the added AMBALAJ and the catch-all row make five.
    ASSERT_EQ(a.tart.size(), 5u);
    EXPECT_EQ(a.tart.back(), (std::pair<std::string, int>{" Orice tip articol", 99999}));
    EXPECT_EQ(core::dec_cmfd(99999, a), " Orice tip articol");
    EXPECT_EQ(core::dec_cmfs(2, a), 1);
    EXPECT_EQ(core::dec_cmfs(99999, a), 2);
    // Document types: the fiscal receipt renamed, the missing ones added at free codes.
    auto& ws = a.workspace();
    EXPECT_EQ(a.s_cf, 1);
    EXPECT_EQ(core::dec_doc(ws, 1), core::d_BonFiscal);
    // dec_cdoc gives 0 for a name without a row, so a code other than 0 shows that the type is
    // there. One is added for SOLD INITIAL, so that a code of 0 is accepted for it.
    for (std::string_view n : {std::string_view("FACTURA EXT."), core::d_Factura, std::string_view("MONETAR"),
                               core::d_Borderou, std::string_view("PROFORMA"), std::string_view("AVIZ"),
                               std::string_view("BON VINZARE"), std::string_view("SOLD INITIAL"),
                               std::string_view(" Orice tip document")})
        EXPECT_NE(core::dec_cdoc(ws, n) + (n == "SOLD INITIAL" ? 1 : 0), 0) << n;
    // Codes 1 and 2 belong to the test's own rows, so the first added type gets 3.
    EXPECT_EQ(a.s_facte, 3);  // FACTURA EXT. is added first
    EXPECT_EQ(a.s_bon, 2);
    tables::Table& td = *ws.table("tip_doc");
    // The lookup is also made for its side effect: dec_cdoc leaves tip_doc on the row it found,
    // and the field reads that follow depend on that position. The same holds for the two lookups
    // below.
    ASSERT_TRUE(core::dec_cdoc(ws, "BON") == 2);
    EXPECT_EQ(td.get("fur")->as_number(), 0);
    EXPECT_EQ(td.get("altele")->as_number(), 1);
    ASSERT_EQ(core::dec_cdoc(ws, core::d_Factura), a.s_fct);
    EXPECT_EQ(td.get("dp")->as_number(), 1);
    EXPECT_EQ(td.get("special")->as_number(), 1);
    ASSERT_EQ(core::dec_cdoc(ws, "AVIZ"), a.s_aviz);
    EXPECT_EQ(td.get("tip_tva")->as_number(), 1);
    EXPECT_EQ(td.get("dp")->as_number(), 0);
    // Locations: kinds from the methods, the catch-all rows, the lists.
    EXPECT_EQ(column(*ws.table("h"), "tip_gest"), (std::vector<std::string>{"1", "3", "3", "3", "3"}));
    EXPECT_EQ(core::dec_gest(ws, "*A"), " ORICE MAGAZIN");
    // The test's own locations come first and the three catch-all codes follow, in the order they
    // were added.
    EXPECT_EQ(a.tges1, (std::vector<std::string>{"M1", "D1", "**", "*A", "*D"}));
    // The stored " 01 " has lost its blanks on both sides.
    EXPECT_EQ(a.tges3[0], "01");
    EXPECT_EQ(core::f_tip_g("M1", a), 1);
    EXPECT_EQ(core::f_tipgs("M1", a), 3);
    // Code lists and discount articles; the active payment instrument.
    EXPECT_EQ(column(*ws.table("d"), "denum"), (std::vector<std::string>{"ROL", " ORICE C.PROFIT"}));
    tables::Table& k = *ws.table("k");
    EXPECT_EQ(column(k, "den_m").size(), 3u);
    // column has just dropped the index order, and seek needs one, so it is set again.
    ASSERT_TRUE(k.set_order("den_m").ok());
    for (auto [n, rate] : {std::pair{core::txt_discount1, 0.0}, std::pair{core::txt_discount2, 9.0},
                           std::pair{core::txt_discount3, 19.0}}) {
        // The key is filled with blanks to 60 characters so that the whole name is compared. A
        // name longer than 60 would make the unsigned subtraction wrap round.
        ASSERT_TRUE(k.seek(Value(std::string(n) + std::string(60 - n.size(), ' '))).ok());
        ASSERT_TRUE(k.found()) << n;
        EXPECT_EQ(k.get("tva")->as_number(), rate);
        // 4 is the code that the test gave to the type DISCOUNT, SCONTURI.
        EXPECT_EQ(k.get("tip_mf")->as_number(), 4);
    }
    EXPECT_EQ(std::string(base::rtrim(a.s_banca)), "BANCA 1");
    EXPECT_EQ(std::string(base::rtrim(a.s_banca_cont)), "5121.01");
    // A second completion adds nothing.
    a.load_tab();
    // Two locations from the test and three catch-all rows; a repeated completion would make it
    // eight.
    EXPECT_EQ(column(*ws.table("h"), "cod_g").size(), 5u);
    EXPECT_EQ(column(k, "den_m").size(), 3u);
    EXPECT_EQ(a.tart.size(), 5u);
}

TEST_F(CodeTables, LockedMonthKeepsOnlyTheFirstHalf) {
    {
        auto h = co.table(8, day);
        add(*h, {{"cod_g", Value("M1")}, {"gest", Value("MAGAZIN")}, {"tip_stoc", Value(2)}, {"tip_gest", Value(1)}});
    }
    place(a, co, day);
    a.w_ro = true;
    a.load_tab();
    auto& ws = a.workspace();
    // The invoice type is still completed when w_ro is set, while SOLD INITIAL, the catch-all
    // locations and the discount articles belong to the part that is left out.
    EXPECT_NE(a.s_fct, 0);
    EXPECT_EQ(core::dec_cdoc(ws, "SOLD INITIAL"), 0);
    EXPECT_EQ(ws.table("h")->row_count(), 1u);  // no catch-all locations
    EXPECT_EQ(ws.table("k")->row_count(), 0u);  // no discount articles
    // The location lists are built in a locked month too.
    EXPECT_EQ(a.tges1, std::vector<std::string>{"M1"});
    EXPECT_EQ(core::f_tip_g("M1", a), 1);
    // Without the catch-all row the code is unknown, and an unknown location gives kind 0.
    EXPECT_EQ(core::f_tip_g("**", a), 0);
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(CodeTables, EmptyLocationsAndFreeCodes) {
    place(a, co, day);
    a.tabgest();
    // An empty location table is reported to the user by a message and does not stop the call.
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"nu exista gestiuni"});
    {
        tables::Table& mf = *a.workspace().table("tip_mf");
        add(mf, {{"ord", Value(1)}, {"denum", Value("MARFA")}});
        add(mf, {{"ord", Value(2)}, {"denum", Value("MATERIALE")}});
        // Writes the two buffered rows, so that appe24 finds codes 1 and 2 taken and gives 3 to
        // the new type.
        ASSERT_TRUE(mf.table_update(true).ok());
    }
    // The first argument picks the table: 2 adds to tip_mf and 1 to tip_doc. The repeated call
    // must add nothing, because the name is already there.
    a.appe24(2, "AMBALAJ");
    a.appe24(2, "AMBALAJ");
    a.appe24(1, "AVIZ");
    EXPECT_EQ(column(*a.workspace().table("tip_mf"), "ord"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(column(*a.workspace().table("tip_mf"), "stoc"), (std::vector<std::string>{"0", "0", "1"}));
    // Numbering starts at 1 in an empty table.
    EXPECT_EQ(core::dec_cdoc(a.workspace(), "AVIZ"), 1);
}

TEST_F(CodeTables, PostingRulesGetDocumentTypesOnce) {
    {
        auto r = co.table(14, day);
        // The type depends on both values. Work 2 with proc 2 gets the invoice code 11 and work 5
        // with proc 6 gets 16, but work 8 with proc 2 stays at 0, so proc alone does not decide.
        // Work 3 with proc 0 gets the catch-all 99999.
        for (auto [work, proc] : {std::pair{2, 2}, {3, 0}, {5, 6}, {8, 2}, {12, 9}})
            add(*r, {{"nr_lucrnou", Value(work)}, {"proc", Value(proc)}});
    }
    place(a, co, day);
    a.s_fct = 11;
    a.s_aviz = 16;
    a.upgrd_r();
    tables::Table& r = *a.workspace().table("r");
    EXPECT_EQ(column(r, "tip_doc"), (std::vector<std::string>{"11", "99999", "16", "0", "0"}));
    // If the rules were filled in again, the first row would now show 12.
    a.s_fct = 12;
    a.upgrd_r();  // a rule already has a type: nothing changes
    EXPECT_EQ(column(r, "tip_doc"), (std::vector<std::string>{"11", "99999", "16", "0", "0"}));
}

TEST_F(CodeTables, ViewsOverTheMonthsTables) {
    {
        auto l = co.table(12, day);
        add(*l, {{"cod_f", Value("RO111")}, {"den_b", Value("ALFA SRL")}, {"tva", Value(1)}, {"cod", Value("P1")}});
        auto h = co.table(8, day);
        add(*h, {{"cod_g", Value("M1")}, {"gest", Value("MAGAZIN")}, {"tip_stoc", Value(2)}, {"cod", Value("G1")}});
        add(*h, {{"cod_g", Value("D1")}, {"gest", Value("DEPOZIT")}, {"tip_stoc", Value(5)}});
        auto td = co.table(201, day);
        add(*td, {{"ord", Value(7)}, {"denum", Value("FACTURA")}});
        auto mf = co.table(202, day);
        add(*mf, {{"ord", Value(1)}, {"denum", Value("MARFA")}, {"stoc", Value(1)}});
        auto k = co.table(254, day);
        add(*k, {{"den_m", Value("PAINE")}, {"tip_mf", Value(1)}, {"um", Value("BUC")}, {"cod", Value("A9")}});
        auto o = co.table(15, day);
        // This document finds a row for its partner, type and both locations. The second, third
        // and fourth lines of explic come out in MISCALL as deleg, deleg_bi and auto.
        add(*o, {{"nrf", Value("F1")}, {"data", Value(day)}, {"tip_art", Value(2)}, {"tip_doc", Value(7)},
                 {"cod_f", Value("RO111")}, {"cod_g", Value("M1")}, {"cu_g", Value("D1")}, {"val_tot", Value(119.0)},
                 {"explic", Value("prima\r\nIon Pop\r\nAB123\r\nCJ01ABC")}});
        // RO999 has no partner row, and the view must still show the document.
        add(*o, {{"nrf", Value("N1")}, {"data", Value(day)}, {"tip_art", Value(1)}, {"cod_f", Value("RO999")}});
        auto c = co.table(3, day);
        add(*c, {{"refer", Value("F1")}, {"den_m", Value("PAINE")}, {"cod_g", Value("M1")}, {"locons", Value("D1")},
                 {"tip_art", Value(2)}, {"cant", Value(3.0)}});
        // Neither the document nor the article exists, so only the columns taken from the location
        // and from the line itself can be filled.
        add(*c, {{"refer", Value("LIPSA")}, {"den_m", Value("NECUNOSCUT")}, {"cod_g", Value("D1")}, {"tip_art", Value(3)}});
        auto j = co.table(10, day);
        add(*j, {{"bc", Value(0)}, {"data_plt", Value(day)}, {"incasat", Value(50.0)}, {"cod_f", Value("RO111")},
                 {"sint", Value("4111")}, {"ana", Value("01")}, {"bug1", Value("A")}, {"bug2", Value("B")},
                 {"obs", Value("plata partiala\rrest")}, {"sinttva", Value("4427")}});
        add(*j, {{"bc", Value(1)}, {"data_plt", Value(day)}, {"incasat", Value(10.0)}});
        // It has the same bc as the first payment but an earlier date, so PLATI must leave it out
        // by date.
        add(*j, {{"bc", Value(0)}, {"data_plt", Value(make_date(2017, 2, 28))}, {"incasat", Value(7.0)}});
        auto r = co.table(14, day);
        // ZZ has no location row, so gest2 stays blank while gest is found through M1.
        add(*r, {{"nr_lucrnou", Value(2)}, {"tip_marfa", Value(1)}, {"cod_g", Value("M1")}, {"cu_gest", Value("ZZ")},
                 {"la_ce", Value(3)}, {"s_deb", Value("4111")}});
    }
    place(a, co, day);
    a.recreate_data6();
    a.viewuri();
    ASSERT_NE(a.data6(), nullptr);
    EXPECT_EQ(a.data6()->views(), (std::vector<std::string>{"FACT", "CONTARI", "MISCALL", "PLATI"}));
    // The views are opened in a second workspace, as a form would do it, apart from the one that
    // holds the month's tables.
    tables::Workspace form;
    ASSERT_TRUE(a.open_views_database(form).ok());
    // FACT selects on this variable, so it has to be set before the view is opened.
    form.set_variable("tip_art", Value(2));
    auto f = form.use_view("FACT");
    ASSERT_TRUE(f.ok()) << f.error().message;
    tables::Table& fact = **f;
    EXPECT_EQ(column(fact, "nrf"), std::vector<std::string>{"F1"});
    EXPECT_EQ(column(fact, "den_b"), std::vector<std::string>{"ALFA SRL"});
    EXPECT_EQ(column(fact, "denum"), std::vector<std::string>{"FACTURA"});
    EXPECT_EQ(column(fact, "gest"), std::vector<std::string>{"MAGAZIN"});
    EXPECT_EQ(column(fact, "cu_gest"), std::vector<std::string>{"DEPOZIT"});
    form.set_variable("tip_art", Value(1));
    // A new variable value has no effect until the view is queried again. The table reference
    // taken earlier stays usable and shows the new rows.
    ASSERT_TRUE(form.requery("FACT").ok());
    EXPECT_EQ(column(fact, "nrf"), std::vector<std::string>{"N1"});
    EXPECT_EQ(column(fact, "den_b"), std::vector<std::string>{""});  // partner missing: blank

    auto m = form.use_view("MISCALL");
    ASSERT_TRUE(m.ok()) << m.error().message;
    tables::Table& misc = **m;
    EXPECT_EQ(column(misc, "gest_in"), (std::vector<std::string>{"MAGAZIN", "DEPOZIT"}));
    EXPECT_EQ(column(misc, "gest_out"), (std::vector<std::string>{"DEPOZIT", ""}));
    EXPECT_EQ(column(misc, "tipstoc_in"), (std::vector<std::string>{"2", "5"}));
    EXPECT_EQ(column(misc, "cod_in"), (std::vector<std::string>{"G1", ""}));
    EXPECT_EQ(column(misc, "codart"), (std::vector<std::string>{"A9", ""}));
    EXPECT_EQ(column(misc, "den_mf"), (std::vector<std::string>{"MARFA", ""}));
    EXPECT_EQ(column(misc, "den_doc"), (std::vector<std::string>{"FACTURA", ""}));
    EXPECT_EQ(column(misc, "den_b"), (std::vector<std::string>{"ALFA SRL", ""}));
    EXPECT_EQ(column(misc, "deleg"), (std::vector<std::string>{"Ion Pop", ""}));
    EXPECT_EQ(column(misc, "deleg_bi"), (std::vector<std::string>{"AB123", ""}));
    EXPECT_EQ(column(misc, "auto"), (std::vector<std::string>{"CJ01ABC", ""}));
    // The wording follows the line's own tip_art, 2 and 3, so the second line has one even without
    // its document.
    EXPECT_EQ(column(misc, "den_misc"), (std::vector<std::string>{"vinzare clienti", "intrare furnizori"}));
    EXPECT_EQ(column(misc, "data")[1], "");  // the line whose document is missing

    // PLATI takes bc from the application object, not from a variable of the form's workspace.
    a.bc = 0;
    auto p = form.use_view("PLATI");
    ASSERT_TRUE(p.ok()) << p.error().message;
    tables::Table& plati = **p;
    EXPECT_EQ(column(plati, "incasat"), std::vector<std::string>{"50"});
    // sint and ana are joined with a point, 4111 and 01 giving 4111.01.
    EXPECT_EQ(column(plati, "sint"), std::vector<std::string>{"4111.01"});
    // Only the text before the carriage return is kept.
    EXPECT_EQ(column(plati, "obs"), std::vector<std::string>{"plata partiala"});
    // Each part keeps its full width of 10 and is followed by a point. The last point stays even
    // though nothing follows it, as it does in contva below.
    EXPECT_EQ(column(plati, "bug"), std::vector<std::string>{"A         .B         ."});
    EXPECT_EQ(column(plati, "recj"), std::vector<std::string>{"1"});
    EXPECT_EQ(column(plati, "contva"), std::vector<std::string>{"4427."});
    EXPECT_EQ(column(plati, "den_b"), std::vector<std::string>{"ALFA SRL"});
    a.bc = 1;
    ASSERT_TRUE(form.requery("PLATI").ok());
    EXPECT_EQ(column(plati, "recj"), std::vector<std::string>{"2"});

    auto r = form.use_view("CONTARI");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(column(**r, "denum"), std::vector<std::string>{"MARFA"});
    EXPECT_EQ(column(**r, "gest"), std::vector<std::string>{"MAGAZIN"});
    EXPECT_EQ(column(**r, "gest2"), std::vector<std::string>{""});
    // The text comes from la_ce, which is 3 in this rule.
    EXPECT_EQ(column(**r, "den"), std::vector<std::string>{"TVA"});
}

TEST_F(CodeTables, NextInventoryNumbers) {
    place(a, co, day);
    auto& ws = a.workspace();
    core::mf m(ws);
    a.s_mf = 3;
    a.s_oi = 4;
    co.table(24, day).reset();
    ASSERT_TRUE(ws.use(co.file(24, day), {.alias = "s"}).ok());
    // With no assets recorded, numbering begins at 1.
    EXPECT_EQ(m.newmf(), 1);
    add(*ws.table("tip_mf"), {{"ord", Value(3)}, {"denum", Value("MIJLOC FIX")}});
    add(*ws.table("tip_mf"), {{"ord", Value(4)}, {"denum", Value("OBIECT INVENTAR")}});
    add(*ws.table("k"), {{"den_m", Value("STRUNG")}, {"tip_mf", Value(3)}});
    add(*ws.table("k"), {{"den_m", Value("SCAUN")}, {"tip_mf", Value(4)}});
    add(*ws.table("s"), {{"nrinv", Value(120)}, {"tip_art", Value(1)}});
    add(*ws.table("s"), {{"nrinv", Value(300)}, {"tip_art", Value(2)}});
    add(*ws.table("c"), {{"den_m", Value("STRUNG")}, {"chelt_fab", Value(125)}});
    add(*ws.table("c"), {{"den_m", Value("SCAUN")}, {"chelt_fab", Value(400)}});
    for (const char* al : {"tip_mf", "k", "s", "c"}) ASSERT_TRUE(ws.table(al)->table_update(true).ok());
    // The highest number is sought in both s and c, and one is added: 120 and 125 give 126. The
    // rows of the other kind, 300 and 400, must not count here; they give 401 in the next check.
    EXPECT_EQ(m.newmf(), 126);
    EXPECT_EQ(m.newoi(), 401);
    // temp1 keeps the maximum found in s by the last call, 300, although the result came from the
    // 400 in c.
    EXPECT_EQ(ws.table("temp1")->get("max")->as_number(), 300);
}
