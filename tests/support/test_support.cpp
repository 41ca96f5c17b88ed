/*
 * Gives tests throwaway folders, fixture paths, whole-file reads and writes, and child processes.
 * Fixture and run-time roots come from the VDZ_ macros, which must be defined when this is
 * compiled. Several helpers report failure through their result, an empty path, an empty string or
 * -1, so callers have to check it.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
        auto p = fs::temp_directory_path() / ("vdz-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        std::error_code ec;
        // create_directory returns false for a name already taken, so creating is itself the test
        // for a free name and no other process can slip in between.
        if (fs::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Give back write bits that a test cleared, then remove.
    for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator(); ++it)
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

fs::path shared_fixture(const std::string& sub) {
    fs::path p = fs::path(VDZ_SHARED_FIXTURES) / sub;
    return fs::exists(p) ? p : fs::path{};
}

fs::path own_fixture(const std::string& sub) { return fs::path(VDZ_TEST_FIXTURES) / sub; }

fs::path runtime_dir() { return fs::path(VDZ_RUNTIME_DIR); }

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

fs::path copy_into(const fs::path& src, const fs::path& dir) {
    fs::path dst = dir / src.filename();
    if (fs::is_directory(src)) {
        fs::create_directories(dst);
        for (auto& e : fs::directory_iterator(src)) copy_into(e.path(), dst);
    } else {
        fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
        // copy_file carries over the source's permissions, so a copy of a read-only fixture needs
        // these bits before a test can change it.
        fs::permissions(dst, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    }
    return dst;
}

std::vector<int> run_together(const std::vector<std::function<int()>>& children) {
    std::vector<int> codes(children.size(), -1);
    int barrier[2];
    if (pipe(barrier) != 0) {
        ADD_FAILURE() << "no pipe for the barrier";
        return codes;
    }
    std::vector<pid_t> pids;
    for (const auto& child : children) {
        pid_t pid = fork();
        if (pid == 0) {
            // The read below ends only when every write end is closed, so the child must drop its
            // own copy or it would wait for itself.
            close(barrier[1]);
            char c;
            (void)!read(barrier[0], &c, 1);  // released when the parent closes its end
            // _exit skips the exit handlers and static destructors inherited from the parent.
            _exit(child());
        }
        EXPECT_GE(pid, 0) << "fork failed";
        pids.push_back(pid);
    }
    close(barrier[0]);
    close(barrier[1]);  // all start now
    for (size_t i = 0; i < pids.size(); ++i) {
        int status = 0;
        // The pid test matters after a failed fork, because waitpid(-1) would collect some other
        // child. A child ended by a signal keeps -1.
        if (pids[i] > 0 && waitpid(pids[i], &status, 0) == pids[i] && WIFEXITED(status)) codes[i] = WEXITSTATUS(status);
    }
    return codes;
}

std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string pdf_text(const fs::path& pdf) { return command_output("pdftotext -layout '" + pdf.string() + "' -"); }

}  // namespace testsupport
