// Two workstations on one program folder: both create-or-open efact at once and import side by side.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "einvoice_support.h"

namespace {

using namespace einvoice_test;
namespace fs = std::filesystem;

// Runs in a child process: waits at the barrier, opens efact (creating it when missing) and imports `count` times.
[[noreturn]] void station(int barrier, const fs::path& folder, const fs::path& file, int count) {
    char go;
    if (read(barrier, &go, 1) < 0) _exit(3);
    platform::ScriptedUi ui;
    platform::ScopedUi guard(ui);
    tables::Workspace ws;
    forms::functii f(ws);
    core::comune c;
    if (!einvoice::open_efact(ws, folder)) _exit(1);
    for (int i = 0; i < count; ++i)
        if (!einvoice::import_xml(ws, f, c, file).stored) _exit(2);
    _exit(0);
}

TEST(TwoStations, CreateAndImportIntoOneTable) {
    testsupport::TempDir dir;
    const int count = 40;
    const std::string a = invoice("<cbc:ID>A</cbc:ID>"), b = invoice("<cbc:ID>B</cbc:ID>");
    testsupport::write_file(dir / "a.xml", a);
    testsupport::write_file(dir / "b.xml", b);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<pid_t> kids;
    for (const char* name : {"a.xml", "b.xml"}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[1]);
            station(fds[0], dir.path(), dir / name, count);
        }
        kids.push_back(pid);
    }
    close(fds[0]);
    close(fds[1]);  // both start now
    for (pid_t pid : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    tables::Workspace ws;
    auto t = einvoice::open_efact(ws, dir.path());
    ASSERT_TRUE(t);
    ASSERT_EQ((*t)->row_count(), 2u * count);
    std::string order;
    ASSERT_TRUE((*t)->go_top());
    for (uint32_t r = 1; !(*t)->eof(); ++r) {
        EXPECT_EQ(number(**t, "id_efact"), r) << "each append has its own id";
        std::string nrf = text(**t, "nrf");
        ASSERT_TRUE(nrf == "A" || nrf == "B") << r;
        EXPECT_EQ(text(**t, "xmlul"), nrf == "A" ? einvoice::clean_xml(a, core::comune{}) : einvoice::clean_xml(b, core::comune{}));
        order += nrf;
        ASSERT_TRUE((*t)->skip());
    }
    // The two stations' rows interleave.
    EXPECT_NE(order, std::string(count, 'A') + std::string(count, 'B'));
    EXPECT_NE(order, std::string(count, 'B') + std::string(count, 'A'));
}

}  // namespace
