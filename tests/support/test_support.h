#pragma once
// Helpers shared by the tests: temporary folders and the fixture folders.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A new empty folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// ../shared/fixtures/<sub>; empty when the folder is absent (the test then skips and says why).
std::filesystem::path shared_fixture(const std::string& sub);
// tests/fixtures/<sub> (fixtures the project makes itself).
std::filesystem::path own_fixture(const std::string& sub);
// The run-time folder of the build (bin/: executables with reports/, media/, structura).
std::filesystem::path runtime_dir();

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);
// Copies a file (or a folder's files) into dir; returns the copy's path.
std::filesystem::path copy_into(const std::filesystem::path& src, const std::filesystem::path& dir);

// Runs each of `children` in a process of its own (its result is the exit code); they start
// together once all have been forked. Returns their exit codes in order, -1 for a process that
// did not exit normally.
std::vector<int> run_together(const std::vector<std::function<int()>>& children);

// What a shell command writes to its standard output; empty when it cannot be run.
std::string command_output(const std::string& command);
// The text of a PDF file as `pdftotext -layout` lays it out (each page ends with a form feed);
// empty when pdftotext cannot be run.
std::string pdf_text(const std::filesystem::path& pdf);

}  // namespace testsupport

// Skips the current test when a shared fixture folder is missing.
#define REQUIRE_SHARED_FIXTURE(var, sub)                                                  \
    auto var = ::testsupport::shared_fixture(sub);                                        \
    if (var.empty())                                                                      \
    GTEST_SKIP() << "the shared fixtures " << VDZ_SHARED_FIXTURES << "/" << (sub)          \
                 << " are absent (the clone has no shared folder beside it)"
