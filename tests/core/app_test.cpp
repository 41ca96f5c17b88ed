// The application interface, the run-wide error command, the fatal stop and the user's own
// temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/clock.h"
#include "core/app.h"
#include "core/fatal.h"
#include "core/tempdir.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

// Checks the state that the core library keeps for the whole run: the current application object,
// the installed error command, the fatal stop and the root of the temporary folder. The first two
// are set by guard objects that nest, so their tests open blocks and look at the state inside and
// after them. The fatal stop runs against a scripted UI that records what was shown. The folder
// tests first move the root into a directory of their own.
TEST(Goapp, DefaultsOfTheLightObjectAndInstallation) {
    core::application a;
    EXPECT_FALSE(a.efxp);
    EXPECT_FALSE(a.w_ro);
    EXPECT_EQ(a.nrztvan, 2);
    ASSERT_TRUE(a.data.has_value());
    EXPECT_EQ(*a.data, base::today());
    EXPECT_EQ(a.s_verifica_versnoi, 0);
    EXPECT_FALSE(a.timer1_enabled());
    {
        core::scoped_goapp use(a);
        EXPECT_EQ(&core::goapp(), &a);
        core::application b;
        core::scoped_goapp inner(b);
        EXPECT_EQ(&core::goapp(), &b);
    }
    // Both guards have ended, so the current object must not be this local one, which dies with
    // the test.
    EXPECT_NE(&core::goapp(), &a);
    // The full folding variant: the pair 195,63 folds to I.
    EXPECT_EQ(a.diacritice("\xC3?"), "I");
    EXPECT_EQ(a.diacritice(" a'b ", true), "a_b");
}

TEST(ErrorCommand, NestsAndRestores) {
    EXPECT_EQ(core::installed_error_command(), nullptr);
    int outer = 0, inner = 0;
    {
        // Three of the calls below reach a command that is not empty: the quiet one swallows the
        // first, b counts the second and this one counts the last, so both counters end at 1.
        core::on_error a([&](const base::Error&) { ++outer; });
        {
            auto quiet = core::quiet_errors();
            ASSERT_NE(core::installed_error_command(), nullptr);
            (*core::installed_error_command())(base::Error{1, "x"});
            core::on_error b([&](const base::Error&) { ++inner; });
            (*core::installed_error_command())(base::Error{1, "x"});
            {
                // An empty command hides the outer ones too; it does not fall through to them.
                core::on_error none{core::error_command{}};
                EXPECT_EQ(core::installed_error_command(), nullptr);
            }
        }
        (*core::installed_error_command())(base::Error{1, "x"});
    }
    EXPECT_EQ(core::installed_error_command(), nullptr);
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 1);
}

TEST(Fatal, ShowsItsMessageThenStops) {
    platform::ScriptedUi ui;
    platform::ScopedUi use(ui);
    bool after = false;
    try {
        core::fatal("fis.INSTALL defect ", "atentie");
        after = true;
    } catch (const core::fatal_stop& e) {
        EXPECT_EQ(e.message(), "fis.INSTALL defect ");
    }
    EXPECT_FALSE(after);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "fis.INSTALL defect ");
    EXPECT_EQ(ui.shown[0].title, "atentie");
    EXPECT_EQ(ui.shown[0].icon, platform::Icon::Warning);
}

class TempRoot : public ::testing::Test {
protected:
    void SetUp() override { core::set_temp_root(tmp.path()); }
    // The root outlives the test, so it is reset before tmp is destroyed.
    void TearDown() override { core::set_temp_root({}); }
    testsupport::TempDir tmp;
};

TEST_F(TempRoot, UserFolderIsCreatedClosedToOthers) {
    auto dir = core::user_temp_dir();
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_EQ(dir->parent_path(), tmp.path());
    struct stat st {};
    // lstat does not follow links, so this proves a real directory.
    ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder left open to others is closed again.
    ::chmod(dir->c_str(), 0777);
    ASSERT_TRUE(core::user_temp_dir());
    ::lstat(dir->c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TempRoot, LinkPlantedInPlaceOfTheFolderIsRefused) {
    fs::create_directory(tmp / "elsewhere");
    // The link leads to an existing directory, so a check that followed links would accept it.
    fs::create_directory_symlink(tmp / "elsewhere", tmp / ("vdz-" + std::to_string(::getuid())));
    auto dir = core::user_temp_dir();
    EXPECT_FALSE(dir);
    EXPECT_FALSE(core::new_temp_file("TXT_TEMP", ".TXT"));
}

TEST_F(TempRoot, NewTempFilesAreUnique) {
    auto a = core::new_temp_file("XL_TEMP", ".xlsx");
    auto b = core::new_temp_file("XL_TEMP", ".xlsx");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->extension(), ".xlsx");
    EXPECT_TRUE(a->filename().string().starts_with("XL_TEMP-"));
    EXPECT_TRUE(fs::exists(*a));
}
