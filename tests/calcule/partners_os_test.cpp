// The desktop's "open" of a file and programs run with an argument vector.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/os.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// The stub opener logs its working folder and then each argument in brackets on its own line, so
// split or altered arguments become visible. OPENER_EXIT sets its exit code, 0 by default.
class Os : public ::testing::Test {
protected:
    void SetUp() override {
        log = tmp / "log";
        stub = tmp / "opener.sh";
        write_file(stub, "#!/bin/sh\npwd >> '" + log.string() + "'\nfor a in \"$@\"; do echo \"[$a]\" >> '" +
                             log.string() + "'; done\nexit ${OPENER_EXIT:-0}\n");
        fs::permissions(stub, fs::perms::owner_all);
        platform::set_opener(stub);
        // A shell would split this name at the blank and the semicolon and run $(x), so it arrives
        // whole only if no shell sees it.
        write_file(tmp / "a b;$(x).txt", "x");
        write_file(tmp / "-n", "x");
    }
    void TearDown() override { platform::set_opener({}); }
    testsupport::TempDir tmp;
    fs::path log, stub;
};

}  // namespace

TEST_F(Os, ShellExecuteHandsTheFileToTheOpener) {
    const std::string dir = tmp.path().string();
    EXPECT_GT(platform::shellexecute("  " + dir + "/a b;$(x).txt "), 32);
    EXPECT_GT(platform::shellexecute("a b;$(x).txt", dir), 32);  // relative to the folder
    EXPECT_GT(platform::shellexecute("-n", dir, "explore"), 32);  // never read as an option
    // The first call gives no folder and runs in the current one; the others run in `dir`. "-n"
    // arrives as "./-n", which no program takes for an option.
    EXPECT_EQ(read_file(log), fs::current_path().string() + "\n[" + dir + "/a b;$(x).txt]\n" + dir +
                                  "\n[a b;$(x).txt]\n" + dir + "\n[./-n]\n");
}

// Results above 32 mean success. A blank name gives -1, a missing file 2, the verb "print" or a
// failing opener 31, and an opener that cannot be started 0.
TEST_F(Os, ShellExecuteResults) {
    const std::string dir = tmp.path().string();
    EXPECT_EQ(platform::shellexecute(""), -1);
    EXPECT_EQ(platform::shellexecute("   "), -1);
    EXPECT_EQ(platform::shellexecute(dir + "/lipsa.txt"), 2);
    EXPECT_EQ(platform::shellexecute("-n", dir, "print"), 31);
    ::setenv("OPENER_EXIT", "3", 1);
    EXPECT_EQ(platform::shellexecute("-n", dir), 31);
    ::unsetenv("OPENER_EXIT");
    platform::set_opener(tmp / "no-such-opener");
    EXPECT_EQ(platform::shellexecute("-n", dir), 0);
}

TEST_F(Os, AnOpenerThatStaysCountsAsOpened) {
    // Without a desktop environment xdg-open runs the program itself and waits for it.
    fs::path fifo = tmp / "hold";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::path held = tmp / "held.sh";
    write_file(held, "#!/bin/sh\nread x < '" + fifo.string() + "'\nexit 1\n");
    fs::permissions(held, fs::perms::owner_all);
    // The script blocks on the fifo and would then exit with 1, so a result above 32 can only come
    // from giving up the wait.
    platform::set_opener(held, 50);
    EXPECT_GT(platform::shellexecute("-n", tmp.path().string()), 32);
    write_file(fifo, "go\n");  // lets it end; its reaper collects it
}

TEST_F(Os, RunProgram) {
    auto code = platform::run_program("/bin/sh", {"-c", "exit 7"});
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 7);
    auto in_dir = platform::run_program(stub, {"x"}, tmp.path());
    ASSERT_TRUE(in_dir);
    EXPECT_EQ(read_file(log), tmp.path().string() + "\n[x]\n");
    // A program that cannot be started gives an error, not an exit code.
    EXPECT_FALSE(platform::run_program(tmp / "no-such-program", {}));
}
