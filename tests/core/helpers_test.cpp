// Month bounds, the amount in words, folder creation, working days, the address line, the
// progress meter's rule and the functions registered with the expression engine.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "core/helpers.h"
#include "core/suite_app.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;
using base::make_date;

TEST(MonthHelpers, BoundsAndWorkingMonth) {
    EXPECT_EQ(core::data31(make_date(2012, 2, 10)), make_date(2012, 2, 29));
    EXPECT_EQ(core::data31(make_date(2013, 2, 1)), make_date(2013, 2, 28));
    // December must end in its own year, and the February cases above follow the leap year: 29
    // days in 2012, 28 in 2013.
    EXPECT_EQ(core::data31(make_date(2012, 12, 5)), make_date(2012, 12, 31));
    EXPECT_EQ(core::data1(make_date(2012, 12, 31)), make_date(2012, 12, 1));
    EXPECT_TRUE(core::data1(base::Date{}).empty());
    core::application a;
    // The year counts as well as the month, but the day doesn't: 1 May 2012 passes against this
    // date, 1 May 2013 fails.
    a.data = make_date(2012, 5, 15);
    EXPECT_TRUE(core::ctrldata(make_date(2012, 5, 1), a));
    EXPECT_FALSE(core::ctrldata(make_date(2013, 5, 1), a));
    EXPECT_FALSE(core::ctrldata(make_date(2012, 6, 1), a));
}

TEST(Lei, AmountsInWords) {
    // The words follow the groups of three digits: 1234 gives "o mie ", then douasute for 200 and
    // treizecisipatru for 34. Empty groups add nothing, as in 1000000001. The closing blank after
    // a group's name is part of the result. The amount is rounded to whole units first, so 0.6
    // reads as 1 and 0.4 as nothing.
    const std::pair<double, const char*> cases[] = {
        {0, ""},
        {1, "unu"},
        {11, "unusprezece"},
        {12, "doisprezece"},
        {21, "douazecisiunu"},
        {100, "unasuta"},
        {101, "unasutaunu"},
        {999, "nouasutenouazecisinoua"},
        {1000, "o mie "},
        {1234, "o mie douasutetreizecisipatru"},
        {2000, "doua mii "},
        {21000, "douazecisiuna mii "},
        {1000000, "unmilion "},
        {2500000, "douamilioane cincisute mii "},
        {1000000000, "un miliard "},
        {1000000001, "un miliard unu"},
        {0.6, "unu"},
        {0.4, ""},
        {10, "zece"},
        {2000000000, "doua miliarde "},
    };
    for (auto [amount, text] : cases) EXPECT_EQ(core::lei(amount), text) << amount;
}

TEST(Lei, RegisteredWithTheExpressionEngine) {
    // Has to come before the first eval, which finds lei and list_data by name.
    core::register_report_functions();
    tables::Workspace ws;
    auto v = ws.eval("lei(1234)");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->as_text(), "o mie douasutetreizecisipatru");
    core::application a;
    a.s_lpt1 = 0;
    // list_data() takes no argument, so the application it reads has to be made the current one.
    // With s_lpt1 at 0 the line is empty.
    core::scoped_goapp use(a);
    auto f = ws.eval("list_data()");
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->as_text(), "");
    a.s_lpt1 = 1;
    core::list_data_web() = "www.exemplu.ro";
    // Pins the clock, with the time in milliseconds since midnight, so that the whole text can be
    // compared: 14:07:09 is 50829 seconds.
    base::set_today(make_date(2012, 3, 5), (14 * 3600 + 7 * 60 + 9) * 1000);
    EXPECT_EQ(ws.eval("list_data()")->as_text(), "www.exemplu.ro  Zelbor2  Q8 05/03/2012 14:07:09");
    // The pinned date isn't tied to this test's scope, so it is cleared for the tests that follow.
    base::set_today(base::Date{});
}

TEST(Jc, ColumnAmountOfTheCurrentNoteLine) {
    core::register_report_functions();
    tables::Workspace ws;
    auto c = ws.create_cursor("delist", {tables::fchar("s_deb", 4), tables::fchar("a_deb", 6), tables::fchar("s_cdt", 4),
                                         tables::fchar("a_cdt", 6), tables::fnum("suma", 12, 2),
                                         tables::fnum("nr_nota", 5)});
    ASSERT_TRUE(c.ok());
    tables::Table& t = **c;
    auto row = [&](const char* sd, const char* ad, const char* sc, const char* ac, double suma, int nota) {
        ASSERT_TRUE(t.append_blank());
        ASSERT_TRUE(t.replace("s_deb", tables::Value(sd)));
        ASSERT_TRUE(t.replace("a_deb", tables::Value(ad)));
        ASSERT_TRUE(t.replace("s_cdt", tables::Value(sc)));
        ASSERT_TRUE(t.replace("a_cdt", tables::Value(ac)));
        ASSERT_TRUE(t.replace("suma", tables::Value(suma)));
        ASSERT_TRUE(t.replace("nr_nota", tables::Value(nota)));
    };
    row("5121", "", "4111", "01", 100, 1);
    row("5121", "", "4111", "01", 50, 9999);
    // t1 and t2 hold, column by column, what is compared with the s_ and a_ fields of the row.
    // With xdbcd at 1 the credit side is compared, so 4111 and 01 give column 1 the amount 100;
    // with 2 it is the debit side, and 5121 gives it to column 3.
    auto& j = core::jurcont();
    j.t1 = {"4111", "", "5121"};
    j.t2 = {"01", "", ""};
    j.xdbcd = 1;
    // The appends leave row 2 current, so the row to be evaluated has to be chosen first.
    ASSERT_TRUE(t.go(1));
    EXPECT_EQ(ws.eval("jc(1)")->as_number(), 100);
    EXPECT_EQ(ws.eval("jc(2)")->as_number(), 0);   // column without an account
    EXPECT_EQ(ws.eval("jc(3)")->as_number(), 0);   // the debit side is not a column here
    j.xdbcd = 2;
    EXPECT_EQ(ws.eval("jc(3)")->as_number(), 100);
    ASSERT_TRUE(t.go(2));
    EXPECT_EQ(ws.eval("jc(3)")->as_number(), 0);   // note 9999 is left out
    // jurcont() hands out shared state; without this reset later tests would inherit these
    // columns.
    j = {};
}

TEST(Verifdir, CreatesEveryLevelAndAcceptsOrdinaryNames) {
    testsupport::TempDir tmp;
    platform::ScriptedUi ui;
    platform::ScopedUi use(ui);
    EXPECT_TRUE(core::verifdir(tmp / "a_b/c-d/e.f"));
    EXPECT_TRUE(fs::is_directory(tmp / "a_b/c-d/e.f"));
    EXPECT_TRUE(core::verifdir(tmp / "a_b"));  // an existing folder
    testsupport::write_file(tmp / "file", "x");
    // A plain file stands where a folder is needed. The failure shows in the result alone, with no
    // message.
    EXPECT_FALSE(core::verifdir(tmp / "file/sub"));
    EXPECT_TRUE(ui.messages().empty());
    fs::path deep = tmp.path();
    // Ten levels are still created, but such a long chain brings a warning. Searching backwards
    // from position 0 compares only the start of that message.
    for (int i = 0; i < 10; ++i) deep /= "n" + std::to_string(i);
    EXPECT_TRUE(core::verifdir(deep));
    ASSERT_FALSE(ui.messages().empty());
    EXPECT_EQ(ui.messages()[0].rfind("Atentie se creeaza un sir de directoare f.lung\r", 0), 0u);
}

TEST(SmallHelpers, AddressGroupsPathsAndDrive) {
    core::application a;
    a.s_localitate = "Cluj  ";
    a.s_strada = " Lunga";
    a.s_nr = "5 ";
    EXPECT_EQ(core::adresa_completa(a), "Cluj Str.Lunga Nr.5");
    // An empty street keeps its "Str." label, while "Bl." and "Ap." appear only with a value, as
    // the first address shows.
    a.s_strada.clear();
    a.s_bloc = "B2";
    a.s_apart = "7";
    EXPECT_EQ(core::adresa_completa(a), "Cluj Str. Nr.5 Bl.B2 Ap.7");
    const std::pair<int, const char*> groups[] = {
        {1, "Furnizori"}, {2, "Clienti"}, {5, "Furnizori Tx.inversa"}, {6, "Clienti Tx.inversa"}, {7, "???"}};
    for (auto [g, t] : groups) EXPECT_EQ(core::jur_grupa(g), t);
    // Both parts are trimmed, and the colon is added only after a drive.
    EXPECT_EQ(core::calea(" d ", " /x/y "), "d:/x/y");
    EXPECT_EQ(core::calea("", "/x"), "/x");
    platform::ScriptedUi ui;
    platform::ScopedUi use(ui);
    EXPECT_TRUE(core::baddrv("E"));
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0], "E Unitate de disc inactiva");
}

TEST(ZileRisc, WorkingDaysSkipWeekendsAndHolidays) {
    auto none = [](base::Date) { return false; };
    // 6 January 2012 is a Friday, so four working days are 9 to 12 January. From Friday 22
    // December 2017 the weekend and both holidays are passed over, and the three days counted are
    // 27, 28 and 29.
    EXPECT_EQ(core::zile_risc(make_date(2012, 1, 6), 4, none), make_date(2012, 1, 12));
    auto xmas = [](base::Date d) { return d == make_date(2017, 12, 25) || d == make_date(2017, 12, 26); };
    EXPECT_EQ(core::zile_risc(make_date(2017, 12, 22), 3, xmas), make_date(2017, 12, 29));
    EXPECT_TRUE(core::zile_risc(base::Date{}, 3, none).empty());
    EXPECT_EQ(core::zile_risc(make_date(2012, 1, 6), 0, none), make_date(2012, 1, 6));
}

TEST(ContorBar, DrawsWhenTheStepMovedByMoreThanOne) {
    platform::ScriptedUi ui;
    platform::ScopedUi use(ui);
    double old = 0;
    EXPECT_FALSE(core::contor_bar(old, 1, 30));
    // Step 1 wasn't drawn and left old at 0, so step 2 is a move of two. If old followed undrawn
    // steps, a count advancing by ones would never draw.
    EXPECT_TRUE(core::contor_bar(old, 2, 30));
    EXPECT_EQ(ui.last_status, std::string(10, '|') + " 6%");
    struct step { double s; bool draws; size_t bars; int pct; };
    old = 0;
    // The full bar is 160 marks and both figures are cut to whole numbers: 22 of 30 gives 117.3
    // and 73.3, so 117 marks and 73%. A move back counts too, so 22 to 2 draws. Step 3 is one away
    // from the last drawn 2 and doesn't; 4 is two away and does.
    for (step st : {step{22, true, 117, 73}, step{2, true, 10, 6}, step{2, false, 0, 0}, step{3, false, 0, 0},
                    step{4, true, 21, 13}, step{30, true, 160, 100}}) {
        bool drew = core::contor_bar(old, st.s, 30, "x");
        EXPECT_EQ(drew, st.draws) << st.s;
        if (drew) {
            EXPECT_EQ(ui.last_status, std::string(st.bars, '|') + " " + std::to_string(st.pct) + "%x");
        }
    }
}

TEST(AppError, CommandFirstThenTheNumber) {
    core::app a;
    platform::ScriptedUi ui;
    platform::ScopedUi use(ui);
    std::vector<int> seen;
    {
        // The command lasts as long as cmd, so the end of the block removes it and the later
        // errors run without one. ult_err is set either way.
        core::on_error cmd([&](const base::Error& e) { seen.push_back(e.code); });
        a.Error(base::Error{109, "rand blocat"});
    }
    EXPECT_EQ(seen, std::vector<int>{109});
    EXPECT_EQ(a.ult_err, 109);
    a.Error(base::Error{111, "numai citire"});  // no command, not developer mode: nothing shown
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_EQ(a.ult_err, 111);
    a.efxp = true;
    // The question shown in developer mode takes its reply from this queue, so the answer has to
    // be there before the call.
    ui.answers.push_back(platform::Answer::No);
    a.Error(base::Error{39, "depasire"});
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "depasire\nSTEP ON");
    EXPECT_EQ(ui.shown[0].title, "APP");
}
