#pragma once
// Helpers shared by the benchmarks: the brief run's sizes, a folder of their own, Qt without a display.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace bench {

// VDZ_BENCH_BRIEF=1 asks for tiny sizes (CI runs each benchmark once, briefly).
inline bool brief() {
    const char* b = std::getenv("VDZ_BENCH_BRIEF");
    return b && std::string(b) == "1";
}

// `full`, or `tiny` on a brief run.
template <class T>
T sized(T full, T tiny) {
    return brief() ? tiny : full;
}

// A new folder under the system's temporary folder, removed with the object.
class TempFolder {
public:
    explicit TempFolder(const std::string& stem) {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Profiles only the measured part: with VDZ_PERF_CTL naming perf's control fifo
// (perf record -D -1 --control fifo:<path>), sampling is on for the scope's lifetime.
class ProfiledScope {
public:
    ProfiledScope() { send("enable"); }
    ~ProfiledScope() { send("disable"); }
    ProfiledScope(const ProfiledScope&) = delete;
    ProfiledScope& operator=(const ProfiledScope&) = delete;

private:
    static void send(const char* what) {
        if (const char* p = std::getenv("VDZ_PERF_CTL")) std::ofstream(p) << what << '\n';
    }
};

// Qt's offscreen platform, unless the caller chose one; before the application object is made.
inline void offscreen_unless_chosen() {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace bench
