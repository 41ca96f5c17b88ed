// The register's light application object: its two folders, its month helpers and its folding.
#include <gtest/gtest.h>

#include <set>

#include "base/date.h"
#include "core/comune.h"
#include "einvoice/app1.h"
#include "einvoice/efact.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using einvoice::choose_folders;

namespace {
base::Date d(int y, int m, int day) { return base::make_date(y, m, day); }
}  // namespace

TEST(App1, ChoosesTheProgramFolderAndTheInstallationRoot) {
    const fs::path exe = "/opt/vdz/bin";
    // The cases fix the order of choice: the command line first, then the settings text, then the
    // executable's folder. In the settings, keys ignore case, blanks around "=" do not count,
    // lines starting with "#" or ";" are skipped and both kinds of line ending are accepted. A
    // relative path there starts from the executable's folder: "../share" from /opt/vdz/bin gives
    // /opt/vdz/share.
    struct Case {
        std::vector<std::string> args;
        std::string settings;
        fs::path program, install;
    } cases[] = {
        {{}, "", exe, exe},                                                    // both beside the executable
        {{"--folder", "/home/ana/facturi"}, "", "/home/ana/facturi", exe},
        {{"--folder=/home/ana/facturi/"}, "", "/home/ana/facturi", exe},
        {{}, "# firma\nfolder = /srv/date\r\ninstall=../share\n", "/srv/date", "/opt/vdz/share"},
        {{"--folder", "/tmp/x"}, "folder=/srv/date\n", "/tmp/x", exe},         // the command line wins
        {{}, "  ; nimic\n\nINSTALL = /usr/share/vdz\n", exe, "/usr/share/vdz"},
    };
    for (const Case& c : cases) {
        auto f = choose_folders(c.args, exe, c.settings);
        ASSERT_TRUE(f) << c.settings << f.error().message;
        EXPECT_EQ(f->program, c.program) << c.settings;
        EXPECT_EQ(f->install, c.install) << c.settings;
    }
    // A relative --folder is taken from the current folder.
    auto rel = choose_folders({"--folder", "date"}, exe, "");
    ASSERT_TRUE(rel);
    EXPECT_EQ(rel->program, (fs::current_path() / "date").lexically_normal());

    // Anything not understood is an error, not a silent default: an option without a value, a
    // misspelt option, a bare path, a settings line without "=" or with nothing after it, and an
    // unknown key.
    for (auto [args, settings] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--folder"}, ""}, {{"--folder="}, ""}, {{"--fodler", "/x"}, ""}, {{"/x"}, ""},
             {{}, "folder\n"}, {{}, "folder =\n"}, {{}, "data = /x\n"}}) {
        EXPECT_FALSE(choose_folders(args, exe, settings)) << settings;
    }
}

TEST(App1, ReadsItsSettingsFileBesideTheExecutable) {
    testsupport::TempDir dir;
    // Without a settings text the file is looked for in the folder given. A missing file is no
    // error and leaves the default.
    EXPECT_EQ(choose_folders({}, dir.path())->program, dir.path());
    testsupport::write_file(dir / "tobrin.ini", "folder = date\n");
    EXPECT_EQ(choose_folders({}, dir.path())->program, dir.path() / "date");
}

TEST(App1, FoldersOfTheRun) {
    testsupport::TempDir dir;
    const fs::path prg = dir / "prg", root = dir / "root";
    fs::create_directories(prg);
    fs::create_directories(root);
    einvoice::app1 app;
    app.set_folders({prg, root});
    // Appending "" gives the path a trailing separator, and a file name joined to it still makes
    // the same path as before.
    EXPECT_EQ(app.cale_prg, prg / "");
    EXPECT_EQ(app.cale_prg / "efact.dbf", prg / "efact.dbf");
    EXPECT_EQ(app.err_path(), prg / "err.txt");
    EXPECT_EQ(app.icon_path(), root / "media" / "notepad purple.ico");

    // The label table: none, the installation root's, then the program folder's own.
    EXPECT_EQ(app.structura_path(), fs::path());
    // The content is no valid table: at this point only the file's presence matters. The path is
    // worked out anew on each call, so files made between the calls change the answer.
    testsupport::write_file(root / "structura.dbf", "x");
    EXPECT_EQ(app.structura_path(), root / "structura.dbf");
    testsupport::write_file(prg / "STRUCTURA.DBF", "x");
    EXPECT_EQ(app.structura_path(), prg / "STRUCTURA.DBF");

    // Defaults of the light object.
    EXPECT_FALSE(app.efxp);
    EXPECT_FALSE(app.w_ro);
    EXPECT_EQ(app.nrztvan, 2);
    EXPECT_EQ(app.brw_ref, 0);
    EXPECT_EQ(app.s_verifica_versnoi, 0);
    EXPECT_TRUE(app.data.has_value());
}

TEST(App1, MonthHelpers) {
    EXPECT_EQ(einvoice::data1(d(2023, 3, 31)), d(2023, 3, 1));
    EXPECT_EQ(einvoice::data31(d(2024, 2, 10)), d(2024, 2, 29));
    EXPECT_EQ(einvoice::data31(d(2023, 2, 10)), d(2023, 2, 28));
    // A date that is already the last day of its month stays where it is.
    EXPECT_EQ(einvoice::data31(d(2023, 1, 31)), d(2023, 1, 31));
    EXPECT_EQ(einvoice::data31(d(2023, 12, 5)), d(2023, 12, 31));
    // An empty date stays empty and is not turned into the first or last day of some month.
    EXPECT_TRUE(einvoice::data1(base::Date{}).empty());
    EXPECT_TRUE(einvoice::data31(base::Date{}).empty());
}

TEST(App1, FoldsLikeTheDataLayer) {
    einvoice::app1 app;
    core::comune comune1;
    const std::string texts[] = {
        "  \xE2\xEE\xBA\xFE\xE3 [x] \"q\" 'a' & b  ",   // Windows-1250 letters, quoting characters
        "\xC8\x9B\xC8\x98 \xC4\x83 \xC3\x3F \x41\x3F",  // damaged and whole UTF-8 pairs
        "tab\tcr\rlf\n\x01\x7F\x80\xFF end",            // control and high bytes
        "",
    };
    // The application object has a folding of its own, which must agree with the data layer's for
    // both flags in all combinations: four texts by four settings, sixteen comparisons. The call
    // with one argument stands for both flags false.
    for (const std::string& t : texts)
        for (bool sql : {false, true})
            for (bool nonprint : {false, true})
                EXPECT_EQ(app.diacritice(t, sql, nonprint), comune1.diacritice(t, sql, nonprint)) << t;
    EXPECT_EQ(app.diacritice(texts[0]), comune1.diacritice(texts[0], false, false));
}

// Two workstations starting on an empty program folder at the same moment: one creates `efact`,
// the other opens that table, and both append to the same file.
TEST(App1, TwoStationsStartingTogetherShareOneNewTable) {
    testsupport::TempDir dir;
    // Each station has its own workspace and does the whole start by itself. The && chain stops at
    // the first step that fails, and the result becomes the station's exit code.
    auto station = [&](int k) {
        tables::Workspace ws;
        auto t = einvoice::open_efact(ws, dir.path());
        bool ok = t && (*t)->append_blank() && (*t)->replace("nrf", tables::Value("statia " + std::to_string(k))) &&
                  (*t)->flush();
        return ok ? 0 : 1;
    };
    for (int code : testsupport::run_together({[&] { return station(0); }, [&] { return station(1); }}))
        EXPECT_EQ(code, 0);
    auto t = tables::Table::open(dir / "efact.dbf");
    ASSERT_TRUE(t) << t.error().message;
    ASSERT_EQ((*t)->row_count(), 2u);
    // A set drops duplicates, so two rows with the same id would leave one element: the numbering
    // has to hold when both stations append at once.
    std::set<double> ids;
    for (uint32_t r = 1; r <= 2; ++r) {
        ASSERT_TRUE((*t)->go(r));
        ids.insert((*t)->get("id_efact")->as_number());
    }
    EXPECT_EQ(ids.size(), 2u);
}
