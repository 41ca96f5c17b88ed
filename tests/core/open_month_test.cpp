// The opening of a month on a company folder made by the test: work areas and aliases, the
// locked month, the start-up upgrades, keyless rows and duplicates, the settings, the main
// window's lines, a second running copy, and the date checks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>

#include "base/clock.h"
#include "base/text.h"
#include "core/decoders.h"
#include "core/fatal.h"
#include "core/suite_app.h"
#include "month_fixture.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;
using base::make_date;
using monthtest::add;
using tables::Value;

namespace {

// Waits for a byte on a pipe, at most 10 seconds (a peer that failed must not hang the test).
bool wait_byte(int fd) {
    struct pollfd p {fd, POLLIN, 0};
    char c;
    // A closed pipe also wakes poll, but read then returns 0. Asking for exactly one byte
    // therefore treats a peer that went away as a failure, just like the timeout.
    return ::poll(&p, 1, 10000) == 1 && ::read(fd, &c, 1) == 1;
}

// Compares whole messages, so the padding of numbers and the blanks at the end have to match as
// well.
bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Locks a table together with its index and memo files. Those that do not exist are skipped, since
// not every table has all three.
void make_read_only(const fs::path& dbf) {
    for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
        fs::path p = dbf;
        p.replace_extension(ext);
        if (fs::exists(p)) ::chmod(p.c_str(), 0444);
    }
}

}  // namespace

// Opens months through core::app on a company folder made for each test. Members are built in the
// order written and destroyed in reverse, so use_ui and use_app are undone while ui and a still
// exist. Keep each scope object after the one it refers to.
class OpenMonth : public ::testing::Test {
protected:
    void SetUp() override {
        a.caleins = co.inst();
        a.calefis = co.data();
        a.caletemp = co.temp();
        a.user = "ANA";
        a.s_numesc = "SC TEST SRL";
    }
    // For openings that should succeed: a stop becomes a test failure that shows its message and
    // the last error number. Tests that expect a stop call a.open themselves.
    void open(base::Date d) {
        a.data = d;
        try {
            a.open(d);
        } catch (const core::fatal_stop& s) {
            ADD_FAILURE() << "the run ended: " << s.message() << " (" << a.ult_err << ")";
        }
    }
    // An empty area gives an empty string, so a table that was not opened shows up as a failed
    // comparison and not as a crash.
    std::string alias_at(int area) {
        tables::Table* t = a.workspace().at(area);
        return t ? t->alias() : std::string();
    }
    platform::ScriptedUi ui;
    platform::ScopedUi use_ui{ui};
    monthtest::company co;
    core::app a;
    core::scoped_goapp use_app{a};
};

TEST_F(OpenMonth, FirstOpeningOfACompany) {
    open(make_date(2017, 3, 10));
    // The table expected in each area after an opening. The rest of the program reaches the tables
    // by these aliases, so a change here affects more than the opening itself.
    const std::pair<int, const char*> layout[] = {
        {3, "C"},        {4, "D"},         {6, "F"},        {8, "H"},       {9, "I"},         {10, "J"},
        {11, "K"},       {12, "L"},        {13, "W"},       {15, "O"},      {17, "R"},        {18, "S"},
        {20, "install"}, {21, "soc"},      {40, "pers"},    {41, "banci"},  {43, "sold"},     {44, "tip_doc"},
        {45, "tip_mf"},  {46, "cursuri"},  {50, "lace"},    {51, "saly"},   {52, "tip_misc"}, {53, "config"},
        {55, "retete"},  {56, "comz"},     {57, "OPP"},     {58, "tvauri"}, {59, "LISTAP"}};
    // Aliases are compared without regard to case, since some are written in capitals and others
    // in small letters.
    for (auto [area, alias] : layout) EXPECT_TRUE(base::iequal(alias_at(area), alias)) << area << " " << alias_at(area);
    auto& ws = a.workspace();
    // fact takes month and year, so March 2017 gives 317, while prod takes the full year.
    EXPECT_EQ(ws.table("o")->path().filename(), "fact317.dbf");
    EXPECT_EQ(ws.table("k")->path().filename(), "prod2017.dbf");
    EXPECT_EQ(ws.table("k")->order(), "DEN_M");
    EXPECT_FALSE(a.w_ro);
    EXPECT_EQ(ws.table("f")->row_count(), 183u);  // the seed chart
    // The version row appended, the sick-leave upgrade run, the row then holding the version.
    EXPECT_TRUE(contains(ui.messages(), "s-a facut upgrd la vers 7.26"));
    EXPECT_EQ(a.stored_version, "Q8");
    EXPECT_NE(co.inst() / "err.txt", fs::path());
    EXPECT_NE(testsupport::read_file(co.inst() / "err.txt").find(" S-a facut upgrade la 7.26 "), std::string::npos);
    // Settings of a new company; the code tables completed; the views built.
    EXPECT_EQ(a.s_tva, 1);
    EXPECT_EQ(a.nrztvan, 4);
    EXPECT_EQ(a.data_incep, make_date(2017, 3, 10));
    EXPECT_NE(a.s_fct, 0);
    EXPECT_EQ(core::dec_cdoc(ws, "SOLD INITIAL"), 0);
    // A new company still gets these three entries. In a locked month, where the opening adds
    // nothing, the same list stays empty.
    EXPECT_EQ(a.tges1, (std::vector<std::string>{"**", "*A", "*D"}));
    EXPECT_EQ(a.data6()->views().size(), 4u);
    EXPECT_EQ((std::vector<double>{a.cota_1, a.cota_2, a.cota_3, a.cota_4, a.cota_5}),
              (std::vector<double>{9, 19, 5, 20, 24}));
    // The main window and the meter.
    EXPECT_EQ(ui.window.caption, "Zelbor2  SC=SC TEST SRL Data=10/03/2017");
    // The user name is padded to six places. The fourth line is empty here and holds the notice
    // when the month is locked.
    EXPECT_EQ(ui.window.lines, (std::vector<std::string>{"SC : SC TEST SRL", "Utilizator : ANA   ,Vers: Q8.1",
                                                          "data de lucru : 03/2017", ""}));
    EXPECT_FALSE(ui.window.red);
    // The full meter is looked for among everything shown, because the status line has been
    // cleared again by the time the opening returns.
    bool full = false;
    for (const auto& s : ui.shown)
        if (s.kind == "status" && s.text == std::string(160, '|') + " 100%") full = true;
    EXPECT_TRUE(full);
    EXPECT_EQ(ui.last_status, "");
    // Another opening: the version is stored, no second upgrade.
    ui.shown.clear();
    open(make_date(2017, 4, 1));
    // The list of messages was emptied before this opening, so the upgrade notice of the first one
    // cannot be mistaken for a second upgrade.
    EXPECT_FALSE(contains(ui.messages(), "s-a facut upgrd la vers 7.26"));
    EXPECT_EQ(ws.table("o")->path().filename(), "fact417.dbf");
}

TEST_F(OpenMonth, RatesAndArticleTableByDate) {
    // One opening and what it must give: the five rates in the order cota_1 to cota_5, then the
    // file names behind k and o.
    struct c { base::Date d; std::vector<double> rates; const char* k; const char* o; };
    // The dates stand on both sides of a change. From 30 June to 1 July 2010 the second rate goes
    // from 19 to 24, and prod gives way to prod2010. From 31 December 2016 to 1 January 2017 it
    // goes from 20 to 19, and prod2016 to prod2017.
    for (const c& x : {c{make_date(2010, 6, 30), {9, 19, 5, 0, 22}, "prod.dbf", "fact610.dbf"},
                       c{make_date(2010, 7, 1), {9, 24, 5, 19, 22}, "prod2010.dbf", "fact710.dbf"},
                       c{make_date(2016, 12, 31), {9, 20, 5, 24, 19}, "prod2016.dbf", "fact1216.dbf"},
                       c{make_date(2017, 1, 1), {9, 19, 5, 20, 24}, "prod2017.dbf", "fact117.dbf"}}) {
        // The same app is used throughout, so each opening has to replace the rates and tables of
        // the one before.
        open(x.d);
        EXPECT_EQ((std::vector<double>{a.cota_1, a.cota_2, a.cota_3, a.cota_4, a.cota_5}), x.rates);
        EXPECT_EQ(a.workspace().table("k")->path().filename(), x.k);
        EXPECT_EQ(a.workspace().table("o")->path().filename(), x.o);
    }
}

TEST_F(OpenMonth, LockedMonth) {
    base::Date d = make_date(2017, 12, 5);
    {
        auto l = co.table(12, d);
        // A row without a code, which an opening of an unlocked month would delete. Here it serves
        // to show that a locked month is left as it is.
        add(*l, {{"cod_f", Value("")}, {"den_b", Value("FARA COD")}});
        add(*l, {{"cod_f", Value("RO1")}, {"den_b", Value("UNU")}});
        // Creates the month's fact table and closes it at once; the file has to exist before it
        // can be made read-only.
        co.table(15, d).reset();
    }
    // Locking the files of table 15 alone is enough: the whole month then counts as locked, table
    // 12 included.
    make_read_only(co.file(15, d));
    open(d);
    EXPECT_TRUE(a.w_ro);
    EXPECT_EQ(a.workspace().table("o")->path().filename(), "fact1217.dbf");
    EXPECT_EQ(a.workspace().table("l")->row_count(), 2u);  // nothing deleted
    EXPECT_EQ(ui.window.caption, "Zelbor2  SC=SC TEST SRL Data=05/12/2017 luna blocata");
    EXPECT_EQ(ui.window.lines[3], "Luna blocata");
    EXPECT_TRUE(ui.window.red);
    EXPECT_EQ(core::dec_cdoc(a.workspace(), "SOLD INITIAL"), 0);
    // The list cannot be completed in a locked month, so it stays empty and the user is told.
    EXPECT_TRUE(a.tges1.empty());
    EXPECT_TRUE(std::find(ui.messages().begin(), ui.messages().end(), "nu exista gestiuni") != ui.messages().end());
    for (const auto& m : ui.messages()) EXPECT_EQ(m.find("s-au sters"), std::string::npos) << m;
    // The lock follows the file: once writable, the next opening is unlocked.
    ::chmod(co.file(15, d).c_str(), 0644);
    // replace_extension changes the path in place, so the call below unlocks the index file that
    // goes with the table.
    fs::path cdx = co.file(15, d);
    ::chmod(cdx.replace_extension(".cdx").c_str(), 0644);
    // The same month again, now writable: the row without a code is deleted, RO1 comes first and
    // one skip reaches the end.
    open(d);
    EXPECT_FALSE(a.w_ro);
    tables::Table& l = *a.workspace().table("l");
    ASSERT_TRUE(l.go_top().ok());
    EXPECT_EQ(std::string(base::rtrim(l.get("cod_f")->as_text())), "RO1");
    ASSERT_TRUE(l.skip(1).ok());
    EXPECT_TRUE(l.eof());
}

TEST_F(OpenMonth, KeylessRowsAndDuplicates) {
    base::Date d = make_date(2016, 5, 20);
    {
        auto l = co.table(12, d);
        add(*l, {{"cod_f", Value("")}, {"den_b", Value("A")}});
        add(*l, {{"cod_f", Value("")}, {"den_b", Value("B")}});
        // Two rows share the code RO1 but differ in loc_livr. The 0 must be raised to 1 by the
        // opening, while the 2 stays.
        add(*l, {{"cod_f", Value("RO1")}, {"den_b", Value("C")}, {"loc_livr", Value(0)}});
        add(*l, {{"cod_f", Value("RO1")}, {"den_b", Value("D")}, {"loc_livr", Value(2)}});
        auto h = co.table(8, d);
        add(*h, {{"cod_g", Value("")}, {"gest", Value("X")}});
        add(*h, {{"cod_g", Value("G1")}, {"gest", Value("Y")}, {"tip_stoc", Value(5)}});
        auto o = co.table(15, d);
        // Of the two repeated numbers just one is reported. The F1 pair, dated in April, does not
        // add to the count for May; the F2 pair does, which gives the 1 in the message.
        add(*o, {{"nrf", Value("F1")}, {"data", Value(make_date(2016, 4, 30))}});
        add(*o, {{"nrf", Value("F1")}, {"data", Value(make_date(2016, 4, 30))}});
        add(*o, {{"nrf", Value("F2")}, {"data", Value(make_date(2016, 5, 2))}});
        add(*o, {{"nrf", Value("F2")}, {"data", Value(make_date(2016, 5, 3))}});
        auto td = co.table(201, d);
        add(*td, {{"ord", Value(5)}, {"denum", Value("X")}});
        add(*td, {{"ord", Value(5)}, {"denum", Value("Y")}});
    }
    open(d);
    auto msgs = ui.messages();
    // Counts are padded to three places, so a one-digit number has three blanks before it.
    EXPECT_TRUE(contains(msgs, "s-au sters   2 inregistrari fara cod fiscal din fis.TERTI"));
    EXPECT_TRUE(contains(msgs, "s-au sters   1 inregistrari fara cod din fis.GESTIUNI"));
    std::string o = co.file(15, d).string(), l = co.file(12, d).string();
    // The duplicates of all three tables come in a single message, one line each, with the advice
    // at the end. The rows themselves are reported and not deleted.
    std::string dup = "exista   1 NRF duble in " + o + "\r" + "exista   1 CODURI FISCALE duble in " + l + "\r" +
                      "exista   1 nr.de ordine duble in TIP_DOC\r\rverificati cu : Diverse\\Reparare";
    EXPECT_TRUE(contains(msgs, dup)) << ::testing::PrintToString(msgs);
    tables::Table& lt = *a.workspace().table("l");
    // With no order set, the rows come as they were appended. The two without a code are already
    // gone, so the first one read is the RO1 row that had 0.
    EXPECT_TRUE(lt.set_order("").ok());
    ASSERT_TRUE(lt.go_top().ok());
    EXPECT_EQ(lt.get("loc_livr")->as_number(), 1);
    ASSERT_TRUE(lt.skip(1).ok());
    EXPECT_EQ(lt.get("loc_livr")->as_number(), 2);
}

TEST_F(OpenMonth, StoredSettingsAndTheFirstDate) {
    base::Date d = make_date(2012, 3, 15);
    {
        auto cfg = co.table(200, d);
        // Setting 565 holds the first working date as text. With 01/04/2012 stored, an opening on
        // 15/03/2012 is too early.
        add(*cfg, {{"nr_lucr", Value(0)}, {"crt", Value(565)}, {"val2", Value("01/04/2012")}});
        add(*cfg, {{"nr_lucr", Value(0)}, {"crt", Value(508)}, {"val1", Value(3)}});
        add(*cfg, {{"nr_lucr", Value(0)}, {"crt", Value(600)}, {"val1", Value(1)}});
        // A stored version equal to the program's makes the opening skip the upgrade, as the last
        // check of this test confirms.
        add(*cfg, {{"nr_lucr", Value(0)}, {"crt", Value(9999)}, {"user", Value("VERSIUNE")}, {"val2", Value("Q8")}});
    }
    a.data = d;
    try {
        // Called directly, since the fixture's own open would record the expected stop as a
        // failure.
        a.open(d);
        FAIL() << "an opening before the first date ends the run";
    } catch (const core::fatal_stop&) {
    }
    EXPECT_TRUE(contains(ui.messages(), "data de lucru trebuie sa fie > 01/04/2012"));
    // The settings are read and the window lines set before the date is refused, so both can be
    // checked after the stop.
    EXPECT_EQ(a.s_tva, 3);
    ASSERT_EQ(ui.window.lines.size(), 4u);
    EXPECT_EQ(ui.window.lines[2], "data de lucru : 03/2012 Tva la incasare ");
    EXPECT_FALSE(contains(ui.messages(), "s-a facut upgrd la vers 7.26"));
}

TEST_F(OpenMonth, RegistryOfAnotherVersionEndsTheRun) {
    // The registry made by the fixture says Q8. The message names the registry's version first and
    // the program's second.
    a.vers = "Q9";
    a.data = make_date(2017, 1, 1);
    EXPECT_THROW(a.open(a.data), core::fatal_stop);
    EXPECT_EQ(ui.messages().back(), "Fisierul install, versiune eronata Q8 Q9");
    fs::remove(co.inst() / "OPP.dbf");
    // The version has to match again, or the opening would stop on it before it came to look for
    // OPP.
    a.vers = "Q8";
    EXPECT_THROW(a.open(a.data), core::fatal_stop);
    EXPECT_EQ(ui.messages().back(), "nu exista " + (co.inst() / "OPP.dbf").string());
    // OPP is still gone at this point. That the message names INSTALL shows that the registry is
    // looked for first.
    fs::remove(co.inst() / "install.dbf");
    EXPECT_THROW(a.open(a.data), core::fatal_stop);
    EXPECT_EQ(ui.messages().back(), "nu gasesc fis.INSTALL ");
}

TEST_F(OpenMonth, EmptyDateOpensToday) {
    // Today is fixed at 7 June 2017, so an opening without a date must lead to fact617.
    base::set_today(make_date(2017, 6, 7));
    a.data = make_date(2017, 6, 7);
    a.open(std::nullopt);
    // The fixed day is cleared as soon as the opening is done, so it does not carry over into
    // later tests.
    base::set_today(base::Date{});
    EXPECT_EQ(ui.messages().front(), "data de deschidere a fisierelor este eronata");
    EXPECT_EQ(a.workspace().table("o")->path().filename(), "fact617.dbf");
}

TEST_F(OpenMonth, SecondRunningCopyIsRefused) {
    open(make_date(2017, 3, 10));
    // The second copy runs in a process of its own, with its own user interface and app, on the
    // same three folders.
    auto codes = testsupport::run_together({[&]() {
        platform::ScriptedUi ui2;
        platform::ScopedUi use2(ui2);
        core::app b;
        b.caleins = co.inst();
        b.calefis = co.data();
        b.caletemp = co.temp();
        b.data = make_date(2017, 3, 10);
        try {
            b.open(b.data);
        } catch (const core::fatal_stop& s) {
            // Status 0 needs this very message. A stop for another reason gives 2, and an opening
            // that went through gives 1.
            return s.message() == "programul mai este deschis" ? 0 : 2;
        }
        return 1;
    }});
    EXPECT_EQ(codes, std::vector<int>{0});
}

TEST_F(OpenMonth, RowsLockedByAnotherStationAreLeftAlone) {
    base::Date d = make_date(2017, 3, 10);
    {
        auto l = co.table(12, d);
        // Rows 1 and 2 both lack a code, but the other station holds just row 1. The opening must
        // therefore delete row 2 and leave row 1, with a count of 1.
        add(*l, {{"cod_f", Value("")}, {"den_b", Value("BLOCAT")}});
        add(*l, {{"cod_f", Value("")}, {"den_b", Value("LIBER")}});
        add(*l, {{"cod_f", Value("RO1")}, {"den_b", Value("UNU")}});
    }
    // Two pipes set the order of the stations: a byte on locked says that the row is held, and a
    // byte on done lets the holder go.
    int locked[2], done[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(done), 0);
    fs::path terti = co.file(12, d);
    auto codes = testsupport::run_together({
        [&]() {  // another station holds the first partner's row
            auto t = tables::Table::open(terti);
            if (!t || !(*t)->lock_row(1)) return 3;
            char c = 1;
            if (::write(locked[1], &c, 1) != 1) return 4;
            // The lock lasts as long as this process keeps the table open, so it waits here until
            // the other station has finished its checks.
            return wait_byte(done[0]) ? 0 : 5;
        },
        [&]() {
            char c = 0;
            if (!wait_byte(locked[0])) return 6;
            // Keeps the first failure: each later check is skipped once rc is set, so the status
            // names the step that went wrong.
            int rc = 0;
            ui.shown.clear();
            a.data = d;
            try {
                a.open(d);
            } catch (const core::fatal_stop& s) {
                std::fprintf(stderr, "the run ended: %s\n", s.message().c_str());
                rc = 7;
            }
            if (!rc && !contains(ui.messages(), "s-au sters   1 inregistrari fara cod fiscal din fis.TERTI")) {
                for (const auto& m : ui.messages()) std::fprintf(stderr, "message: %s\n", m.c_str());
                rc = 8;
            }
            // Shortened after the opening and before ada_ben, which has to give up on the held
            // file, return 0 and tell the user.
            a.workspace().settings_mut().lock_wait_ms = 50;
            if (!rc && a.ada_ben() != 0) rc = 9;
            if (!rc && ui.messages().back() != "fisierul de terti este folosit pe alta statie, reveniti mai tirziu")
                rc = 10;
            tables::Table* l = a.workspace().table("l");
            if (!rc && (!l || !l->go(1) || l->deleted())) rc = 11;  // the locked row stays
            if (!rc && (!l->go(2) || !l->deleted())) rc = 12;
            // Sent after a failed check as well, or the holder would wait out its ten seconds and
            // report a failure of its own.
            if (::write(done[1], &c, 1) != 1) rc = 13;
            return rc;
        },
    });
    EXPECT_EQ(codes, (std::vector<int>{0, 0}));
    for (int fd : {locked[0], locked[1], done[0], done[1]}) ::close(fd);
}

TEST_F(OpenMonth, IndexRebuildSparesLockedFilesAndOtherStations) {
    base::Date d = make_date(2017, 3, 10);
    {
        auto cfg = co.table(200, d);
        // Setting 509 belongs to the user ANA, the one the fixture signs in, and it asks for the
        // tags to be rebuilt at the opening.
        add(*cfg, {{"nr_lucr", Value(0)}, {"crt", Value(509)}, {"user", Value("ANA")}, {"val1", Value(1)}});
    }
    open(d);  // s_rein 1: the tags are rebuilt, the month opens as usual
    EXPECT_EQ(a.s_rein, 1);
    EXPECT_FALSE(a.w_ro);
    fs::path cdx = co.file(15, d);
    cdx.replace_extension(".cdx");
    ASSERT_TRUE(fs::exists(cdx));
    // The tags are counted against the registry entry, so the rebuild may neither lose one nor add
    // one twice.
    EXPECT_EQ(a.workspace().table("o")->tags().size(), co.entry(15).taguri.size());
    // The app lets go of its own tables first, so that the rebuild below meets just the obstacles
    // that the test sets up.
    a.workspace().close_all();
    // A read-only index file (a locked month) is left alone.
    fs::path other = co.file(3, make_date(2017, 1, 1));
    co.table(3, make_date(2017, 1, 1)).reset();
    make_read_only(other);
    fs::path other_cdx = other;
    other_cdx.replace_extension(".cdx");
    // The time of the last write is the evidence: a rebuilt index file would have a newer one.
    auto before = fs::last_write_time(other_cdx);
    // Passing over a read-only file does not count as a failure, so the result is still true.
    EXPECT_TRUE(a.reindexare());
    EXPECT_EQ(fs::last_write_time(other_cdx), before);
    // A table another station has open stops the rebuild; its index file stays.
    int held[2], done[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(done), 0);
    fs::path fact = co.file(15, d);
    auto codes = testsupport::run_together({
        [&]() {
            // A plain shared opening is enough to stop the rebuild; no row needs to be locked.
            auto t = tables::Table::open(fact);
            if (!t) return 3;
            char c = 1;
            if (::write(held[1], &c, 1) != 1) return 4;
            return wait_byte(done[0]) ? 0 : 5;
        },
        [&]() {
            if (!wait_byte(held[0])) return 6;
            // Here the result must be false. The index file is checked as well, because a rebuild
            // that removed it before finding the table in use would leave the table without tags.
            int rc = a.reindexare() ? 7 : 0;
            if (!rc && !fs::exists(cdx)) rc = 8;
            char c = 1;
            if (::write(done[1], &c, 1) != 1) rc = 9;
            return rc;
        },
    });
    EXPECT_EQ(codes, (std::vector<int>{0, 0}));
    for (int fd : {held[0], held[1], done[0], done[1]}) ::close(fd);
}

TEST_F(OpenMonth, SettingsSavedThroughTheConfigurationStore) {
    base::Date d = make_date(2017, 3, 10);
    open(d);
    a.s_zeci = 3;
    a.s_rein = 0;
    a.s_fundal1 = "fundal.png";
    a.savesw();
    core::app b;
    core::scoped_goapp use_b(b);
    b.caleins = co.inst();
    b.calefis = co.data();
    b.caletemp = a.caletemp;
    // The first app closes its tables before the second one opens the same files from the same
    // process.
    a.workspace().close_all();
    b.user = "ANA";
    b.data = d;
    b.open(d);
    // b was never given this value, so the 3 can come only from what savesw stored.
    EXPECT_EQ(b.s_zeci, 3);
    EXPECT_EQ(std::string(base::rtrim(b.s_fundal1)), "fundal.png");
    b.user = "ION";  // another user does not see ANA's picture
    b.open(d);
    EXPECT_EQ(std::string(base::rtrim(b.s_fundal1)), "");
    // The number of decimals is shared by the company's users, while the picture belongs to one
    // user: ION gets the 3 but not the file name.
    EXPECT_EQ(b.s_zeci, 3);
}
