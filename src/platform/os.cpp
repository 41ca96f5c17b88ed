/*
 * Starts child processes straight from an argument vector and turns how they end into numbers for
 * the caller. Both public calls begin with spawn and differ in the wait: run_program blocks until
 * the child ends, while shellexecute polls for a limited time and leaves a slower opener to a
 * detached thread. The opener and its grace period are shared variables without a lock, so
 * set_opener belongs before other threads start opening files.
 */
#include "platform/os.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/text.h"
#include "tables/errors.h"

extern char** environ;

namespace platform {
namespace fs = std::filesystem;

namespace {

const fs::path default_opener = "xdg-open";
fs::path opener_program = default_opener;
int opener_grace_ms = 5000;

// ShellExecute's numbers.
constexpr int se_ok = 42;
constexpr int se_file_not_found = 2;
constexpr int se_no_association = 31;
constexpr int se_cannot_start = 0;

// posix_spawnp with a working folder; the pid, or -errno.
pid_t spawn(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder, bool search) {
    // The pointers borrow the strings of `args`, which must stay alive and unchanged until the
    // spawn returns; the list has to end with a null pointer. The caller supplies argv[0] itself.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The folder change happens in the child before the program is loaded, so the parent keeps its
    // own folder and a relative program path is read from `folder`.
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
    pid_t pid = 0;
    int rc = search ? posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), environ)
                    : posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -rc;
}

// Waits for the child; its exit code, or -1 when it did not exit normally.
int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits up to `limit_ms` for the child: its exit code, -1 when it did not exit normally, -2 when
// it still runs (a thread of its own then reaps it when it ends).
int wait_at_most(pid_t pid, int limit_ms) {
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::milliseconds(limit_ms);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR) return -1;
        if (clock::now() >= until) break;
        std::this_thread::sleep_for(pause);
        // The pauses run 1, 2, 4, 8, 16, 32 and then 50 ms: a quick child is noticed at once, a
        // slow one costs little polling.
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    // Without a wait the ended child would stay a zombie for the life of this process.
    std::thread([pid] { wait_for(pid); }).detach();
    return -2;
}

}  // namespace

void set_opener(const fs::path& program, int grace_ms) {
    opener_program = program.empty() ? default_opener : program;
    opener_grace_ms = program.empty() ? 5000 : grace_ms;
}
const fs::path& opener() { return opener_program; }

int shellexecute(std::string_view file, std::string_view folder, std::string_view operation, int) {
    std::string name(base::trim(file));
    if (name.empty()) return -1;
    std::string dir(base::trim(folder));
    std::string op(base::trim(operation));
    if (op.empty()) op = "Open";
    if (!base::iequal(op, "open") && !base::iequal(op, "explore")) return se_no_association;
    fs::path target = fs::path(name);
    // The check looks where the opener will, since it is started in `dir` and gets the name as
    // given.
    if (target.is_relative() && !dir.empty()) target = fs::path(dir) / target;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return se_file_not_found;
    // A name starting with '-' would read as an option of the opener.
    if (name.front() == '-') name = "./" + name;
    pid_t pid = spawn(opener_program, {opener_program.string(), name}, dir, true);
    if (pid < 0) return se_cannot_start;
    int code = wait_at_most(pid, opener_grace_ms);
    if (code == 0 || code == -2) return se_ok;
    if (code == 2) return se_file_not_found;
    return se_no_association;
}

base::Result<int> run_program(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder) {
    std::vector<std::string> argv;
    argv.push_back(program.string());
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = spawn(program, argv, folder, false);
    if (pid < 0)
        return base::make_error(tables::err::file_not_found,
                                "nu se poate porni " + program.string() + ": " + std::strerror(static_cast<int>(-pid)));
    // Exit codes are 0 to 255, so a negative number can only mean a failed wait or an abnormal
    // end.
    int code = wait_for(pid);
    if (code < 0) return base::make_error(tables::err::io_error, program.string() + " s-a oprit anormal");
    return code;
}

}  // namespace platform
