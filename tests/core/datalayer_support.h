#pragma once
// A small installation for the data layer's tests: a registry written from source text, a
// company folder, an application object, the scripted ui and a workspace with the registry in
// area 20.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/clock.h"
#include "base/text.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/fatal.h"
#include "core/registry.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "tables/workspace.h"

namespace dltest {

namespace fs = std::filesystem;

// Document headers (monthly, auto-increment id, two tags), a yearly and a plain table, the store.
inline const std::string base_registry = R"(version Q8
table 15 fact
period month
field nrf C 10
field nume C 20
field id15 I step 1
index NRF-NRF
index ID15-STR(ID15,10) UNIQ
table 6 cont
period year
field key C 10
index KEY-KEY
table 20 plain
field a C 5
table 33 inst
folder install
field b C 5
table 34 filtre
folder filters
field b C 5
table 35 firme
folder companies
field b C 5
table 36 lucru
folder temp
period month
field b C 5
table 200 config
field nr_lucr N 2
field crt     N 5
field user    C 25
field val1    N 16 4
field val2    C 50
field val3    M
index CRT-STR(NR_LUCR,2)+STR(CRT,5)
index USER-STR(NR_LUCR,2)+STR(CRT,5)+USER
)";

inline std::string replaced(std::string s, const std::string& from, const std::string& to) {
    auto p = s.find(from);
    EXPECT_NE(p, std::string::npos) << from;
    if (p != std::string::npos) s.replace(p, from.size(), to);
    return s;
}

struct Install {
    testsupport::TempDir root;
    fs::path caleins = root / "instal3";
    fs::path calefis = root / "firma";
    core::application app;
    core::scoped_goapp installed{app};
    platform::ScriptedUi ui;
    platform::ScopedUi ui_guard{ui};
    tables::Workspace ws;
    core::comune c{&ws};

    explicit Install(const std::string& registry = base_registry) {
        fs::create_directories(calefis);
        fs::create_directories(root / "temp");
        app.caleins = caleins;
        app.calefis = calefis;
        app.caletemp = root / "temp";
        app.user = "ION";
        app.calculator = "PC1";
        base::set_today(base::make_date(2012, 1, 15), (13 * 3600 + 5 * 60 + 9) * 1000);
        write_registry(registry);
    }
    ~Install() { base::set_today(base::Date{}); }

    // Writes the registry anew and opens it in area 20 under the alias install.
    void write_registry(const std::string& text) {
        ws.close_area(20);
        core::registry::source src;
        auto st = core::registry::parse(text, "test", src);
        ASSERT_TRUE(st) << st.error().message;
        ASSERT_TRUE(core::registry::write_install(src, caleins));
        tables::UseOptions o;
        o.area = 20;
        o.alias = "install";
        o.read_only = true;
        auto r = ws.use(caleins / "install.dbf", o);
        ASSERT_TRUE(r) << r.error().message;
        ASSERT_TRUE((*r)->set_order("crt"));
    }

    // open_fis in `area`; the fatal stop's message, or empty when it returned.
    std::string open(int crt, base::Date d, int area, std::string_view alias = {}, std::string_view name = {}) {
        ws.select(area);
        try {
            EXPECT_TRUE(c.open_fis(crt, d, name, alias));
        } catch (const core::fatal_stop& f) {
            return f.message().empty() ? "(stop)" : f.message();
        }
        return {};
    }
    // Closes every table but the registry.
    void close_tables() {
        for (int a : ws.used_areas())
            if (a != 20) ws.close_area(a);
    }
    std::string log() const {
        std::error_code ec;
        return fs::exists(caleins / "err.txt", ec) ? testsupport::read_file(caleins / "err.txt") : std::string();
    }
    std::string upper(const fs::path& p) const { return base::ascii_upper(p.string()); }
};

inline base::Date jan2012() { return base::make_date(2012, 1, 15); }

// The check lines' prefix for the fixed clock: machine name, date, 12-hour time.
inline const std::string stamp = "PC115/01/2012 01:05:09 PM";

// Runs `child` in a forked process that signals when it is ready and then waits until the
// parent lets it go; `during` runs in the parent meanwhile.
inline void while_child_holds(const std::function<void()>& child, const std::function<void()>& during) {
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t pid = fork();
    if (pid == 0) {
        child();
        char c = 1;
        (void)!write(ready[1], &c, 1);
        (void)!read(go[0], &c, 1);
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    during();
    (void)!write(go[1], &c, 1);
    int status = 0;
    waitpid(pid, &status, 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

}  // namespace dltest
