// Decoders of codes and names, and the completion of the code tables at an opening.
#include <gtest/gtest.h>

#include "core/decoders.h"
#include "core/suite_app.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "tables/workspace.h"

using tables::Value;

namespace {

// tart pairs a name with a code, and tart1 goes with it by position: code 2 is at position 2,
// where tart1 holds 7. tges1, tges2 and tges5 line up in the same way, so M2 has kind 1 and stored
// class 2. An entry added to one list needs its partner in the others.
void with_lists(core::application& a) {
    a.tart = {{" Orice tip articol", 99999}, {"MARFA", 1}, {"AMBALAJ", 2}, {"MIJLOC FIX", 3}};
    a.tart1 = {2, 1, 7, 4};
    a.tges1 = {"G1", "M1", "M2", "M3", "P1", "D6", "X"};
    a.tges2 = {3, 1, 1, 1, 3, 3, 1};
    a.tges5 = {5, 1, 2, 3, 4, 6, 7};
}

}  // namespace

TEST(Decoders, ArticleTypesFromTheLists) {
    core::application a;
    with_lists(a);
    EXPECT_EQ(core::dec_cmfd(99999, a), " Orice tip articol");
    EXPECT_EQ(core::dec_cmfd(5, a), "?");
    // Trailing blanks don't count, but the rest of the name must match in full: MIJLOC is only the
    // start of MIJLOC FIX and gives 0.
    EXPECT_EQ(core::dec_dmfc("MIJLOC FIX  ", a), 3);
    EXPECT_EQ(core::dec_dmfc("MIJLOC", a), 0);
    EXPECT_EQ(core::dec_cmfs(3, a), 4);
    EXPECT_EQ(core::dec_cmfs(2, a), 0);  // a stock class outside 1..4
    EXPECT_EQ(core::dec_cmfs(8, a), 0);
}

TEST(Decoders, LocationsFromTheLists) {
    core::application a;
    with_lists(a);
    struct c { const char* code; int kind; int cls; const char* text; };
    // f_tipgs turns stored classes 1 to 4 into 2 to 5 and gives 1 for the other known codes: M3
    // stores 3 and gives 4, D6 stores 6 and gives 1. A code that isn't in the lists gives 0 and an
    // empty text.
    for (c x : {c{"G1", 3, 1, "P.IN"}, c{"M1", 1, 2, "P.IN+P.AM"}, c{"M2  ", 1, 3, "P.AMANUNT"}, c{"M3", 1, 4, "VALORIC"},
                c{"P1", 3, 5, "P.MEDIU"}, c{"D6", 3, 1, "P.IN"}, c{"X", 1, 1, "P.IN"}, c{"NONE", 0, 0, ""}}) {
        EXPECT_EQ(core::f_tip_g(x.code, a), x.kind) << x.code;
        EXPECT_EQ(core::f_tipgs(x.code, a), x.cls) << x.code;
        EXPECT_EQ(core::f_tipgsc(x.code, a), x.text) << x.code;
    }
}

TEST(Decoders, FixedTexts) {
    // A long text doesn't imply a short one: kinds 1, 2, 4 and 10 give ? from decart15. Kinds 3
    // and 12 have neither.
    const std::tuple<int, const char*, const char*> kinds[] = {
        {1, "Furnizori", "?"},        {2, "Clienti", "?"},           {4, "Bon transfer", "?"},
        {5, "Bon consum", "Consum"},  {6, "Intr.in magazin", "Transfer"}, {7, "Ies.din magazin", "Retur"},
        {8, "Vinz.din magazin", "Vinzare"}, {9, "Reglare inventar", "Inventar"}, {10, "Productie", "?"},
        {12, "?", "?"},               {13, "Bon + gestiune", "+inventar"}, {14, "Bon - gestiune", "-inventar"},
        {15, "PV schimbare pret", "Proces verbal"}, {3, "?", "?"}};
    for (auto [k, lng, sht] : kinds) {
        EXPECT_EQ(core::dec_art15(k), lng) << k;
        EXPECT_EQ(core::decart15(k), sht) << k;
    }
    const std::pair<int, const char*> lines[] = {
        {0, "stoc initial"}, {1, "?"}, {2, "vinzare clienti"}, {3, "intrare furnizori"}, {4, "transfer"},
        {5, "consum"}, {8, "vinzare din mag"}, {9, "reglare inv."}, {10, "folosit la prod."},
        {11, "rezultat prod."}, {12, "transformare"}, {13, "+ inventar"}, {14, "- inventar"},
        {15, "diferenta pret"}, {16, "?"}};
    for (auto [k, t] : lines) EXPECT_EQ(core::dec_art3(k, "G2", true), t) << k;
    // The location is trimmed before it joins the text. The last argument decides the wording for
    // kind 7: din when true, in when false.
    EXPECT_EQ(core::dec_art3(6, " G2  ", false), "transfer cu G2");
    EXPECT_EQ(core::dec_art3(7, "G2", true), "retur din G2");
    EXPECT_EQ(core::dec_art3(7, "G2", false), "retur in G2");
    const std::pair<int, const char*> ge[] = {{1, "Amanunt"}, {2, "Consum"}, {3, "Depozit"}, {4, "Auto"},
                                              {5, "Alim.publica"}, {0, "?"}};
    for (auto [k, t] : ge) EXPECT_EQ(core::dec_ge(k), t);
    EXPECT_EQ(core::dec_pr(1), "?");
    EXPECT_EQ(core::dec_cret("x"), 0);
    EXPECT_EQ(core::a_prg(), 1);
    // The scripted ui has to be in place before the two calls below, because the messages they
    // show are what is checked.
    platform::ScriptedUi ui;
    platform::ScopedUi use(ui);
    core::dectip12();
    core::decden12();
    EXPECT_EQ(ui.messages(), (std::vector<std::string>{"nu folosi !!!!! goapp.dectip12", "nu folosi !!!!! goapp.decden12"}));
}

TEST(Decoders, CurrentRowsOfTheWorkspace) {
    tables::Workspace ws;
    auto c = ws.create_cursor("c", {tables::fnum("tip_art", 2), tables::fchar("locons", 6), tables::flogical("in")});
    ASSERT_TRUE(c.ok());
    // append_blank makes the new row the current one, which replace then fills. The field in is
    // never set, so kind 7 below reads "retur in" and not "retur din".
    ASSERT_TRUE((*c)->append_blank());
    ASSERT_TRUE((*c)->replace("tip_art", Value(6)));
    ASSERT_TRUE((*c)->replace("locons", Value("DEP2")));
    EXPECT_EQ(core::dec_art3(ws), "transfer cu DEP2");
    EXPECT_EQ(core::dec_art3(ws, 7), "retur in DEP2");  // the line's own counter-location
    auto o = ws.create_cursor("o", {tables::fnum("tip_art", 2)});
    ASSERT_TRUE((*o)->append_blank());
    ASSERT_TRUE((*o)->replace("tip_art", Value(2)));
    EXPECT_EQ(core::dec_art15(ws), "Clienti");
    EXPECT_EQ(core::decart15(ws), "?");
}
