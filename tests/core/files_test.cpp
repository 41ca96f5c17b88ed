// The file finder, the log's date and time, and file attributes.
#include <gtest/gtest.h>

#include "base/date.h"
#include "core/attributes.h"
#include "core/errlog.h"
#include "core/findfile.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(FindFile, MatchesNamesWithoutRegardToCase) {
    testsupport::TempDir d;
    testsupport::write_file(d / "FACT112.DBF", "x");
    testsupport::write_file(d / "plain.dbf", "y");
    EXPECT_EQ(core::find_nocase(d.path(), "fact112.dbf"), d / "FACT112.DBF");
    EXPECT_EQ(core::find_nocase(d.path(), "PLAIN.DBF"), d / "plain.dbf");
    EXPECT_EQ(core::find_nocase(d.path(), "plain.dbf"), d / "plain.dbf");
    EXPECT_EQ(core::find_nocase(d.path(), "missing.dbf"), std::nullopt);
    // A name with a folder step in it finds nothing; the search is for plain names inside the
    // given folder.
    EXPECT_EQ(core::find_nocase(d.path(), "../plain.dbf"), std::nullopt);
    // Without a match file_in gives back the path as asked, where find_nocase gives nullopt, so
    // its result alone doesn't tell whether the file exists.
    EXPECT_EQ(core::file_in(d.path(), "missing.dbf"), d / "missing.dbf");
    EXPECT_EQ(core::existing_path(d / "Fact112.dbf"), d / "FACT112.DBF");
}

TEST(ErrLog, StampUsesTheTwelveHourClock) {
    const struct {
        int h, m, s;
        const char* want;
    } cases[] = {{0, 30, 0, "05/03/2012 12:30:00 AM"}, {9, 7, 5, "05/03/2012 09:07:05 AM"},
                 {12, 5, 0, "05/03/2012 12:05:00 PM"}, {13, 5, 9, "05/03/2012 01:05:09 PM"},
                 {23, 59, 59, "05/03/2012 11:59:59 PM"}};
    for (const auto& c : cases) {
        // The extra 999 milliseconds show that the stamp cuts and doesn't round: 23:59:59.999
        // stays 11:59:59 PM. Hours 0 and 12 both print as 12, and the day comes before the month.
        base::DateTime t{base::make_date(2012, 3, 5).jdn, ((c.h * 60 + c.m) * 60 + c.s) * 1000 + 999};
        EXPECT_EQ(core::log_stamp(t), c.want);
    }
}

TEST(ErrLog, AppendsAndRefusesALinkInItsPlace) {
    testsupport::TempDir d;
    ASSERT_TRUE(core::append_text(d / "err.txt", "a\r\n"));
    ASSERT_TRUE(core::append_text(d / "err.txt", "b\r\n"));
    EXPECT_EQ(testsupport::read_file(d / "err.txt"), "a\r\nb\r\n");
    testsupport::write_file(d / "target", "");
    fs::create_symlink(d / "target", d / "link.txt");
    EXPECT_FALSE(core::append_text(d / "link.txt", "x"));
    // The target is read back to prove that no text went through the link before the call failed.
    EXPECT_EQ(testsupport::read_file(d / "target"), "");
}

TEST(Atribute, ReadOnlyIsTheWriteBits) {
    testsupport::TempDir d;
    const fs::path f = d / "fact112.dbf";
    testsupport::write_file(f, "x");
    core::atribute a;
    EXPECT_EQ(a.showfattr(f), "Normal\r");
    // Codes 1, 2, 3 and 7 set read-only; 4, 5 and 6 clear it. The order matters: each clearing
    // code follows a setting one, so a call that did nothing would fail the check.
    const struct {
        int code;
        int want;
    } cases[] = {{1, core::attr_read_only}, {2, core::attr_read_only}, {3, core::attr_read_only}, {7, core::attr_read_only},
                 {5, core::attr_normal},    {1, core::attr_read_only}, {4, core::attr_normal},    {1, core::attr_read_only},
                 {6, core::attr_normal}};
    for (const auto& c : cases) {
        EXPECT_TRUE(a.setatrib(f, c.code)) << c.code;
        EXPECT_EQ(core::file_attributes(f), c.want) << c.code;
    }
    // The cases end on code 6, which leaves the file writable, so it has to be set once more.
    ASSERT_TRUE(a.setatrib(f, 1));
    EXPECT_EQ(a.showfattr(f), "Read only\r");
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::all & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
              fs::perms::none);
    EXPECT_FALSE(a.setatrib(d / "missing.dbf", 1));
    EXPECT_FALSE(core::set_read_only(d / "missing.dbf", false));
    // For a missing file the text lists all six labels, so finding "Read only" in it doesn't prove
    // that there is a file.
    EXPECT_EQ(a.showfattr(d / "missing.dbf"), "Read only\rHidden\rSystem\rArchive\rNormal\rTemporary\r");
}

}  // namespace
