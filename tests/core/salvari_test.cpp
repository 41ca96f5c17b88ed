/*
 * Runs the backup and the index rebuild on a company built in a temporary folder, with a scripted
 * user interface that records messages and supplies answers. The Backup fixture fixes the date
 * first, since the target folder is named after the weekday, then opens the registry in the
 * workspace that ctx() hands to core::salvari. Results are checked on disk by listing the folder
 * and reading columns back from the copied tables, and in ui for the exact messages. Reindexing
 * needs no workspace and works on a folder alone.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/clock.h"
#include "base/text.h"
#include "core/salvari.h"
#include "platform/ui.h"
#include "support/company_fixture.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testsupport::CompanyFixture;

namespace {

// A missing folder gives an empty set, where directory_iterator would throw. The set also removes
// the directory's own order, so listings can be compared directly.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// Reads one field from the first row to the end of the table; an empty table gives an empty
// vector. Numbers are cut to whole ones before becoming text, and other values lose their padding.
// The field must exist in the table.
std::vector<std::string> column(const fs::path& dbf, const char* field) {
    auto t = CompanyFixture::check(tables::Table::open(dbf));
    std::vector<std::string> out;
    for (CompanyFixture::check(t->go_top()); !t->eof(); CompanyFixture::check(t->skip(1))) {
        auto v = t->get(field);
        std::string s = v->kind() == tables::Kind::Number ? std::to_string(static_cast<int>(v->as_number()))
                                                          : std::string(base::trim(v->as_text()));
        out.push_back(s);
    }
    return out;
}

// The order of the members matters: fx builds its files inside dir, and scoped refers to ui.
// Destruction runs backwards, so the interface is uninstalled before ui goes, and the folder is
// removed last.
struct Backup : ::testing::Test {
    testsupport::TempDir dir;
    CompanyFixture fx{dir.path()};
    tables::Workspace ws;
    platform::ScriptedUi ui;
    platform::ScopedUi scoped{ui};

    void SetUp() override {
        base::set_today(base::make_date(2024, 11, 6));  // a Wednesday
        fx.open_registry(ws);
    }
    // Clears the fixed Wednesday so that it does not carry over into later tests.
    void TearDown() override { base::set_today({}); }

    core::salvari_context ctx() {
        core::salvari_context c;
        c.ws = &ws;
        c.caleins = fx.caleins;
        c.calefis = fx.calefis;
        c.backup_root = fx.backup_root;
        c.data = fx.data;
        // set_company stores the name as "SC Demo SRL". Backups that succeed with this spelling
        // show that the lookup ignores case and outer spaces.
        c.s_numesc = "  sc demo srl ";
        c.s_save = 1;
        return c;
    }
    // Below the backup root come the company's dir_fis, its dir_save and the weekday, cut to eight
    // letters.
    fs::path day_folder() const { return fx.backup_root / "demo" / "demo_s" / "WEDNESDA"; }
};

}  // namespace

// 4 November 2024 is a Monday, so adding 0 to 6 walks the whole week. Only WEDNESDAY, with nine
// letters, loses one.
TEST(BackupNames, WeekdayFolders) {
    const char* expected[] = {"MONDAY", "TUESDAY", "WEDNESDA", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(core::weekday_folder(base::make_date(2024, 11, 4 + i)), expected[i]);
}

// For November 2024 a monthly table ends in 1124, a yearly one in 24, and a plain one such as
// banci has no suffix. The report is compared as a vector because its order counts; the folder is
// compared as a set.
TEST_F(Backup, CopiesMonthlyYearlyPlainAndEmptyTables) {
    auto rep = core::salvari(ctx());
    ASSERT_TRUE(rep.made) << (ui.messages().empty() ? "" : ui.messages()[0]);
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_EQ(rep.folder, day_folder());
    EXPECT_EQ(rep.copied, (std::vector<std::string>{"cont1124", "plati1124", "fact1124", "mfan24", "banci"}))
        << "in registry order";
    std::set<std::string> want = {"cont1124.dbf", "plati1124.dbf", "fact1124.dbf", "fact1124.fpt", "mfan24.dbf", "banci.dbf"};
    EXPECT_EQ(names_in(day_folder()), want) << "no index, no temporary table, no other month";
    EXPECT_EQ(column(day_folder() / "fact1124.dbf", "nrf"), (std::vector<std::string>{"F1", "F3"}))
        << "the deleted row stays out";
    // The obs texts live in fact1124.fpt, so reading them back proves that the memo file still
    // matches the rows after the deleted one was left out.
    EXPECT_EQ(column(day_folder() / "fact1124.dbf", "obs"), (std::vector<std::string>{"observatii 1", "observatii 3"}));
    // A table without rows is still copied, as a file with no rows in it.
    EXPECT_TRUE(column(day_folder() / "plati1124.dbf", "nrf").empty());
    EXPECT_EQ(column(day_folder() / "mfan24.dbf", "nr_inv"), (std::vector<std::string>{"MF1"}));
    EXPECT_TRUE(ws.used("install")) << "the registry stays open";
    EXPECT_TRUE(ws.used("soc"));
    EXPECT_EQ(ws.area_of("soc"), 21);

    // The next backup on the same weekday replaces the copy: rows gone since are gone from it.
    {
        // Emptying a table needs it opened exclusively. The block closes both openings before the
        // next backup has to read the same files.
        tables::OpenOptions o;
        o.exclusive = true;
        auto fact = CompanyFixture::check(tables::Table::open(fx.calefis / "fact1124.dbf", o));
        CompanyFixture::check(fact->zap());
        auto mf = CompanyFixture::check(tables::Table::open(fx.calefis / "mfan24.dbf", o));
        CompanyFixture::check(mf->zap());
    }
    auto again = core::salvari(ctx());
    ASSERT_TRUE(again.made);
    EXPECT_TRUE(column(day_folder() / "fact1124.dbf", "nrf").empty());
    EXPECT_TRUE(column(day_folder() / "mfan24.dbf", "nr_inv").empty());
    EXPECT_EQ(names_in(day_folder()), want) << "no staging files left";
}

// With s_rein at 1 the source table itself is packed: the row marked deleted leaves fact1124 in
// calefis, and F1 and F3 remain. The notice nevertheless names the path in the day folder.
TEST_F(Backup, PackFirstWhenAsked) {
    auto c = ctx();
    c.s_rein = 1;
    auto rep = core::salvari(c);
    ASSERT_TRUE(rep.made);
    auto fact = CompanyFixture::check(tables::Table::open(fx.calefis / "fact1124.dbf"));
    EXPECT_EQ(fact->row_count(), 2u) << "the source was packed";
    bool told = false;
    for (const auto& s : ui.shown)
        if (s.kind == "notify" && s.text == "se compacteaza " + day_folder().string() + "/fact1124.dbf") told = true;
    EXPECT_TRUE(told);

    auto unpacked = CompanyFixture::check(tables::Table::open(fx.calefis / "cont1124.dbf"));
    EXPECT_EQ(unpacked->row_count(), 3u);
}

TEST_F(Backup, StopsWithItsMessages) {
    // Each case spoils one thing and expects a single message, no backup and no day folder.
    // dir_fis and dir_save must each be one plain folder name: empty, absolute, "..", slash and
    // backslash are refused with the same message as an unknown company. UINTMAX_MAX asks for more
    // free space than a disk can have.
    struct Case {
        const char* what;
        std::function<void(core::salvari_context&)> change;
        std::string message;
    } cases[] = {
        {"unknown company", [](auto& c) { c.s_numesc = "Nimeni"; }, "calea salvarilor de siguranta nu este precizata"},
        {"dir_save with ..", [&](auto&) { fx.set_company("SC Demo SRL", "demo", "../../etc"); },
         "calea salvarilor de siguranta nu este precizata"},
        {"dir_save a path", [&](auto&) { fx.set_company("SC Demo SRL", "demo", "a/b"); },
         "calea salvarilor de siguranta nu este precizata"},
        {"dir_fis absolute", [&](auto&) { fx.set_company("SC Demo SRL", "/tmp", "demo_s"); },
         "calea salvarilor de siguranta nu este precizata"},
        {"dir_save backslash", [&](auto&) { fx.set_company("SC Demo SRL", "demo", "x\\..\\y"); },
         "calea salvarilor de siguranta nu este precizata"},
        {"dir_save empty", [&](auto&) { fx.set_company("SC Demo SRL", "demo", ""); },
         "calea salvarilor de siguranta nu este precizata"},
        {"disk full", [](auto& c) { c.min_free = UINTMAX_MAX; }, "! SPATIU DISK F.MIC,nu se pot face copii"},
        {"folder not creatable", [&](auto& c) {
             // An ordinary file takes the place of the backup root, so no folder can be made below
             // it, and the message opens with the path that failed.
             testsupport::write_file(dir / "file", "x");
             c.backup_root = dir / "file";
         }, (dir / "file" / "demo" / "demo_s").string() + "/ DIR de salvari inexistent"},
    };
    for (const auto& c : cases) {
        (void)ws.close("soc");
        // Restores the company row that the case before may have changed. It has to come before
        // c.change, which would otherwise be overwritten.
        fx.set_company("SC Demo SRL", "demo", "demo_s");
        ui.shown.clear();
        auto context = ctx();
        c.change(context);
        auto rep = core::salvari(context);
        EXPECT_FALSE(rep.made) << c.what;
        EXPECT_EQ(ui.messages(), std::vector<std::string>{c.message}) << c.what;
        EXPECT_FALSE(fs::exists(day_folder())) << c.what;
        (void)ws.close("soc");
    }
    // Taken from the company's folder, "../../etc" would climb above the backup root; nothing may
    // have been created there.
    EXPECT_FALSE(fs::exists(dir / "etc"));
}

// With s_save at 0 the backup asks before doing anything. No ends it without creating the day
// folder, and Yes carries on as if it were configured.
TEST_F(Backup, NotConfiguredAsksFirst) {
    auto c = ctx();
    c.s_save = 0;
    ui.answers = {platform::Answer::No};
    EXPECT_FALSE(core::salvari(c).made);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "nu s-au configurat \"salvarile de siguranta\"\rdortiti totusi salvarea datelor ?");
    EXPECT_EQ(ui.shown[0].buttons, platform::Buttons::YesNo);
    EXPECT_FALSE(fs::exists(day_folder()));
    ui.answers = {platform::Answer::Yes};
    EXPECT_TRUE(core::salvari(c).made);
    EXPECT_TRUE(fs::exists(day_folder() / "fact1124.dbf"));
}

TEST(Reindex, RebuildsTagsSkipsHeldAndLockedTables) {
    testsupport::TempDir dir;
    CompanyFixture fx(dir.path());
    platform::ScriptedUi ui;
    platform::ScopedUi scoped(ui);
    {
        // Adding a tag changes the table, hence the exclusive opening. It also leaves a .cdx
        // beside each of the three tables, giving the rebuild something to work on.
        tables::OpenOptions o;
        o.exclusive = true;
        for (const char* name : {"fact1124", "cont1124", "fact1024"}) {
            auto t = CompanyFixture::check(tables::Table::open(fx.calefis / (std::string(name) + ".dbf"), o));
            tables::TagInfo tag;
            tag.name = name[0] == 'c' ? "KEY" : "NRF";
            tag.key_text = name[0] == 'c' ? "KEY" : "NRF";
            CompanyFixture::check(t->add_tag(tag));
        }
    }
    // The previous month is locked: its files read-only.
    for (const char* f : {"fact1024.dbf", "fact1024.cdx"})
        fs::permissions(fx.calefis / f, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    auto held = CompanyFixture::check(tables::Table::open(fx.calefis / "cont1124.dbf"));  // another user's opening

    // Only the held table makes the report fail. The read-only month appears in neither list and
    // causes no message, and the second run, with that month still locked, is ok.
    auto rep = core::reindex_folder(fx.calefis);
    EXPECT_FALSE(rep.ok);
    EXPECT_EQ(rep.rebuilt, std::vector<std::string>{"fact1124.dbf"});
    EXPECT_EQ(rep.skipped, std::vector<std::string>{"cont1124.dbf"});
    EXPECT_EQ(ui.messages(),
              std::vector<std::string>{"fisierul cont1124.dbf este deschis de alt utilizator; indexul nu a fost refacut"});
    EXPECT_TRUE(fs::exists(fx.calefis / "cont1124.cdx"));
    EXPECT_TRUE(fs::exists(fx.calefis / "fact1024.cdx"));
    // The shared opening must end before the second run, or cont1124 would be skipped again.
    held.reset();

    ui.shown.clear();
    auto second = core::reindex_folder(fx.calefis);
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.rebuilt, (std::vector<std::string>{"cont1124.dbf", "fact1124.dbf"}));
    EXPECT_TRUE(ui.messages().empty());
    auto fact = CompanyFixture::check(tables::Table::open(fx.calefis / "fact1124.dbf"));
    // One tag after two rebuilds: the tag is made anew, not added beside the old one.
    ASSERT_EQ(fact->tags().size(), 1u);
    EXPECT_TRUE(fact->set_order("NRF").ok());

    testsupport::TempDir empty;
    EXPECT_TRUE(core::reindex_folder(empty.path()).ok);
}
