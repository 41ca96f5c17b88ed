#pragma once
// Starting outside programs: the desktop's "open" of a file (xdg-open) and programs run with an
// argument vector. Nothing goes through a shell, so names and arguments are never interpreted.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace platform {

// Opens a file (or a folder) with the desktop's program for it, the way Windows' ShellExecute
// does: -1 for an empty file name; otherwise a number above 32 on success, 2 when the file is
// not there, 31 when no program opens it (or the operation is not "open" or "explore"), 0 when
// the opener cannot be started. `folder` is the folder a relative file name is read from; the
// operation defaults to "Open" and the show mode (1, a normal window) is accepted for its form.
// The opener is started with posix_spawn and waited for: xdg-open hands the file on and ends;
// one still running after the opener's grace period (xdg-open without a desktop environment runs
// the program itself) counts as a success and is reaped when it ends.
int shellexecute(std::string_view file, std::string_view folder = {}, std::string_view operation = {},
                 int show = 1);

// The program shellexecute starts ("xdg-open", found on PATH) and how long it is waited for
// (5 s); tests put a stub in its place. An empty path restores the defaults.
void set_opener(const std::filesystem::path& program, int grace_ms = 5000);
const std::filesystem::path& opener();

// Runs a program with its arguments (argv[0] is the program's path) in `folder` (empty: the
// current one) and waits for it to end; the exit code, or an error when it cannot be started
// or does not end normally.
base::Result<int> run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                              const std::filesystem::path& folder = {});

}  // namespace platform
