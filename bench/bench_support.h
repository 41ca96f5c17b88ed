#pragma once
// Helpers shared by the benchmarks: the brief run's sizes, a folder of their own, Qt without a
// display, a quiet ui, an installation laid out under a folder.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/app.h"
#include "core/install_lists.h"
#include "core/registry.h"
#include "platform/ui.h"
#include "tables/workspace.h"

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

// Stops the setup of a benchmark whose step failed.
// `what` is a C string or a std::string, passed on as it is.
template <class Text>
void check(bool ok, const Text& what) {
    if (!ok) throw std::runtime_error(what);
}

// A ui that answers Ok to every message and shows nothing.
class quiet_ui : public platform::Ui {
public:
    platform::Answer message(const std::string&, platform::Icon, platform::Buttons, const std::string&) override {
        return platform::Answer::Ok;
    }
    void notify(const std::string&) override {}
    void status(const std::string&) override {}
    void progress(const std::string&, int) override {}
    std::filesystem::path open_file(const std::string&, const std::string&, const std::filesystem::path&) override {
        return {};
    }
    bool show_text_file(const std::filesystem::path&) override { return true; }
};

// The application's installation, company and temporary folders under `root` (instal3/, firma/,
// temp/), made.
inline void installation_folders(core::application& app, const std::filesystem::path& root) {
    app.caleins = root / "instal3";
    app.calefis = root / "firma";
    app.caletemp = root / "temp";
    for (auto& d : {app.caleins, app.calefis, app.caletemp}) std::filesystem::create_directories(d);
}

// The registry of `registry_source` (and the lists of `lists_source`, when given) written into the
// installation folder, `install` open read-only in area 20 of `ws` in its `crt` order.
inline void install_registry(const core::application& app, tables::Workspace& ws,
                             const std::filesystem::path& registry_source,
                             const std::filesystem::path& lists_source = {}) {
    auto src = core::registry::read_folder(registry_source);
    check(src.ok(), "registry source");
    check(core::registry::write_install(*src, app.caleins).ok(), "registry");
    if (!lists_source.empty()) check(core::write_lists(lists_source, app.caleins).ok(), "lists");
    tables::UseOptions o;
    o.area = 20;
    o.alias = "install";
    o.read_only = true;
    auto t = ws.use(app.caleins / "install.dbf", o);
    check(t && (*t)->set_order("crt"), "install");
}

}  // namespace bench
