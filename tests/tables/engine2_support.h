#pragma once
// Helpers of the tests of indexes through tables, buffering, transactions and views: a signal
// between processes, a forked second station, walks of a table in its order.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/test_support.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"

namespace e2test {

// A one-way signal between two processes.
struct Signal {
    int fd[2];
    Signal() { EXPECT_EQ(pipe(fd), 0); }
    ~Signal() {
        close(fd[0]);
        close(fd[1]);
    }
    void post() { EXPECT_EQ(write(fd[1], "x", 1), 1); }
    bool wait() {
        char c;
        return read(fd[0], &c, 1) == 1;
    }
};

// Runs `child` in a forked process (its result is the exit code) while `parent` runs here;
// returns the child's exit code. Both start once the child has forked.
inline int with_child(const std::function<int()>& child, const std::function<void()>& parent) {
    pid_t p = fork();
    if (p == 0) _exit(child());
    parent();
    int st = 0;
    waitpid(p, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100 + WTERMSIG(st);
}

// A table opened for shared or exclusive use.
inline tables::Result<std::unique_ptr<tables::Table>> open_table(const std::filesystem::path& p, bool exclusive) {
    tables::OpenOptions o;
    o.exclusive = exclusive;
    return tables::Table::open(p, o);
}

// A tag description: its name, key expression and optional filter.
inline tables::TagInfo tag(const char* name, const char* key, const char* for_text = "") {
    tables::TagInfo t;
    t.name = name;
    t.key_text = key;
    t.for_text = for_text;
    return t;
}

// Record numbers of a walk from the top in the table's current order.
inline std::vector<uint32_t> walk(tables::Table& t) {
    std::vector<uint32_t> out;
    EXPECT_TRUE(t.go_top().ok());
    while (!t.eof() && out.size() < 10'000'000) {
        out.push_back(t.recno());
        EXPECT_TRUE(t.skip(1).ok());
    }
    return out;
}

inline std::string text(tables::Table& t, std::string_view field) {
    auto v = t.get(field);
    return v ? std::string(base::rtrim(v->as_text())) : "<" + v.error().message + ">";
}

inline double num(tables::Table& t, std::string_view field) {
    auto v = t.get(field);
    return v ? v->as_number() : -999999;
}

}  // namespace e2test
