// Crash safety: a process stopped before any one of the writes of a change (shared or exclusive
// use) leaves a table that opens, whose every tag holds exactly its rows in key order, and whose
// row count agrees with readers that stop at the end-of-file mark; at most the row in flight is
// lost. A short loop of random SIGKILLs checks the same (the long one is in bench/).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "crash_check.h"
#include "engine2_support.h"
#include "support/test_support.h"
#include "tables/dbf/shared_file.h"
#include "tables/dbf/table.h"

using namespace tables;
using testsupport::TempDir;

namespace {

// Number of the write to stop at: 1 stops before the first, 3 lets two through.
int g_writes_left = 0;
void stop_at_write(const std::filesystem::path&, uint64_t, size_t) {
    // _exit runs no destructors, so the table is not closed or flushed on the way out, as in a
    // real crash. The code 42 tells this stop from an ordinary failure.
    if (--g_writes_left == 0) _exit(42);
}

// The three files describe one state and must be copied together; a memo or index from another run
// would not fit the table.
const char* kFiles[] = {"t.dbf", "t.fpt", "t.cdx"};

void copy_files(const std::filesystem::path& from, const std::filesystem::path& to) {
    for (const char* f : kFiles) std::filesystem::copy_file(from / f, to / f, std::filesystem::copy_options::overwrite_existing);
}

using crashcheck::append_row;
using crashcheck::check_after_crash;

using Op = std::function<Status(Table&)>;

struct Scenario {
    const char* what;
    bool exclusive;
    // Added to the starting row count to give the second count the check accepts; 0 for changes
    // that add no row.
    int rows_added;
    Op op;
};

// Moves row 5 in both tags: its name goes from n5 to zz, past the other names, and its id from 95
// to 1, below the other ids. The new memo text makes the change touch all three files.
Status change_keys(Table& t) {
    if (auto s = t.go(5); !s) return s;
    if (auto s = t.replace("name", Value("zz")); !s) return s;
    if (auto s = t.replace("notes", Value("changed")); !s) return s;
    if (auto s = t.replace("id", Value(1.0)); !s) return s;
    return t.flush();
}

// Two flushed changes in one run, so a stop can also fall between them, with the delete complete
// and the key change not begun.
Status delete_and_change(Table& t) {
    if (auto s = t.go(2); !s) return s;
    if (auto s = t.delete_row(); !s) return s;
    if (auto s = t.flush(); !s) return s;
    if (auto s = t.go(3); !s) return s;
    if (auto s = t.replace("name", Value("aa")); !s) return s;
    return t.flush();
}

// Gives the values along with the new row in one call, where crashcheck::append_row adds a blank
// row and fills it field by field.
Status append_with_values(Table& t) {
    if (auto s = t.append_row({{"name", Value("new")}, {"id", Value(50.5)}, {"notes", Value("new notes")}}); !s) return s;
    return t.flush();
}

}  // namespace

TEST(CrashSafety, StoppedBeforeAnyWriteOfAChangeLeavesTablesWhoseTagsEqualTheirRows) {
    TempDir base;
    const uint32_t rows = 20;
    ASSERT_TRUE(crashcheck::make_table(base.path(), rows).ok());
    const Scenario scenarios[] = {
        {"shared change of keys and memo", false, 0, change_keys},
        {"shared append", false, 1, append_row},
        {"shared append with its values", false, 1, append_with_values},
        {"shared delete and change", false, 0, delete_and_change},
        {"exclusive change with a flush", true, 0, change_keys},
        {"exclusive append with a flush", true, 1, append_row},
        {"exclusive append with its values", true, 1, append_with_values},
        {"exclusive delete and change", true, 0, delete_and_change},
    };
    for (const auto& sc : scenarios) {
        bool finished = false;
        // Each round stops one write later on a fresh copy, until a run ends without reaching its
        // stop. A change of 12 writes is stopped in rounds 1 to 12 and finishes in round 13. The
        // limit of 200 keeps the loop finite, and reaching it fails the test.
        for (int n = 1; n < 200 && !finished; ++n) {
            TempDir dir;
            copy_files(base.path(), dir.path());
            const int code = e2test::with_child(
                [&] {
                    g_writes_left = n;
                    // Set before the open, so writes made while opening the table are counted as
                    // well.
                    set_write_hook(stop_at_write);
                    auto t = e2test::open_table(dir / "t.dbf", sc.exclusive);
                    if (!t) return 3;
                    return sc.op(**t).ok() ? 0 : 4;
                },
                [] {});
            // A failed open (3) or a failed change (4) is an error of its own, not a simulated
            // crash.
            ASSERT_TRUE(code == 0 || code == 42) << sc.what << ": child ended with " << code;
            finished = code == 0;
            EXPECT_EQ(check_after_crash(dir.path(), rows, rows + sc.rows_added), "") << sc.what << ", stopped before write " << n;
        }
        EXPECT_TRUE(finished) << sc.what;
    }
}

TEST(CrashSafety, RandomKillsWhileWritingLeaveSoundTables) {
    TempDir dir;
    ASSERT_TRUE(crashcheck::make_table(dir.path(), 10).ok());
    std::mt19937 rng(7);
    uint32_t rows = 10;
    for (int round = 0; round < 30; ++round) {
        // Rounds 2, 5, 8 and so on use the table exclusively. All rounds share one directory, so
        // each writer continues from what the last kill left.
        const bool exclusive = round % 3 == 2;
        const pid_t child = fork();
        // _exit keeps a writer that returns from running the rest of the test and the cleanup of
        // the parent's directory.
        if (child == 0) _exit(crashcheck::writer_loop(dir / "t.dbf", exclusive, static_cast<unsigned>(round), 400));
        // Between 2 and just under 22 milliseconds, so kills land at different points of the
        // writer's work.
        usleep(2000 + static_cast<useconds_t>(rng() % 20000));
        kill(child, SIGKILL);
        int st = 0;
        waitpid(child, &st, 0);
        // The writer returns only on an error, so a normal exit means that an open or a change
        // failed.
        ASSERT_TRUE(WIFSIGNALED(st)) << "the writer stopped by itself: " << (WIFEXITED(st) ? WEXITSTATUS(st) : -1);
        auto t = Table::open(dir / "t.dbf");
        ASSERT_TRUE(t.ok()) << t.error().message;
        const uint32_t now = (*t)->row_count();
        // The table must be closed first, because the check opens it exclusively too.
        t->reset();
        // The same count is passed twice: nothing is in flight any more, so the check's own opens
        // must not change it.
        EXPECT_EQ(check_after_crash(dir.path(), now, now), "") << "kill " << round;
        // Deleting only marks a row, so the count may grow from round to round but not fall.
        EXPECT_GE(now, rows) << "rows lost";
        rows = now;
    }
}
