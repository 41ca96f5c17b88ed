// Refused writes: a change whose commit the engine refuses (a tag whose key it cannot compute)
// stays pending and leaves the row as stored; nothing refused reaches the file or the index.
#include <gtest/gtest.h>

#include "engine2_support.h"
#include "support/test_support.h"
#include "tables/dbf/table.h"

using namespace tables;
using testsupport::TempDir;

TEST(RefusedWrites, ARefusedCommitKeepsTheChangePendingAndTheRowAsStored) {
    REQUIRE_SHARED_FIXTURE(src, "dbf/infused_foxprodb");
    for (bool exclusive : {true, false}) {
        TempDir d;
        for (const char* f : {"contacts.dbf", "contacts.CDX", "contacts.FPT"}) testsupport::copy_into(src / f, d.path());
        const auto p = d / "contacts.dbf";
        const std::string dbf = testsupport::read_file(p), cdx = testsupport::read_file(d / "contacts.CDX");
        {
            auto t = e2test::open_table(p, exclusive);
            ASSERT_TRUE(t.ok()) << t.error().message;
            Table& tb = **t;
            ASSERT_TRUE(tb.go(1).ok());
            const std::string name = e2test::text(tb, "first_name");
            ASSERT_EQ(name, "Nancy");
            ASSERT_TRUE(tb.replace("first_name", Value("Changed")).ok());
            // Leaving the row commits it: refused, the move does not happen.
            EXPECT_EQ(tb.skip(1).code(), err::field_not_found) << exclusive;
            EXPECT_EQ(tb.recno(), 1u);
            EXPECT_EQ(e2test::text(tb, "first_name"), "Changed") << "the change stays pending";
            const uint32_t rows = tb.row_count();
            EXPECT_EQ(tb.append_blank().code(), err::field_not_found) << exclusive;
            EXPECT_EQ(tb.row_count(), rows);
            EXPECT_EQ(tb.recno(), 1u);
            EXPECT_EQ(e2test::text(tb, "first_name"), "Changed") << exclusive;
            EXPECT_EQ(e2test::text(tb, "last_name"), "Davolio") << exclusive;
            // A second change and a move: still refused, still nothing written.
            ASSERT_TRUE(tb.replace("city", Value("Elsewhere")).ok());
            EXPECT_EQ(tb.go(2).code(), err::field_not_found);
            EXPECT_EQ(tb.flush().code(), err::field_not_found);
            // The change thrown away, the row reads as stored.
            EXPECT_EQ(tb.table_revert(), 1u);
            EXPECT_EQ(e2test::text(tb, "first_name"), "Nancy") << exclusive;
            EXPECT_EQ(e2test::text(tb, "city"), "Seattle") << exclusive;
            ASSERT_TRUE(tb.go(2).ok());
        }
        EXPECT_TRUE(testsupport::read_file(p) == dbf) << "nothing refused reaches the file";
        EXPECT_TRUE(testsupport::read_file(d / "contacts.CDX") == cdx) << "nor its index, exclusive " << exclusive;
    }
}
