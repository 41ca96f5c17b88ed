// Crash safety: a process stopped before any one of the writes of a change (shared or exclusive
// use) leaves a table that opens, whose every tag holds exactly its rows in key order, and whose
// row count agrees with readers that stop at the end-of-file mark; at most the row in flight is
// lost. A short loop of random SIGKILLs checks the same (the long one is in bench/).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "engine2_support.h"
#include "support/test_support.h"
#include "tables/dbf/shared_file.h"
#include "tables/dbf/table.h"

using namespace tables;
using testsupport::TempDir;

namespace {

int g_writes_left = 0;
void stop_at_write(const std::filesystem::path&, uint64_t, size_t) {
    if (--g_writes_left == 0) _exit(42);
}

const char* kFiles[] = {"t.dbf", "t.fpt", "t.cdx"};

void make_table(const std::filesystem::path& dir, int rows) {
    auto t = Table::create(dir / "t.dbf", {fnum("id", 6), fchar("name", 10), fmemo("notes")});
    ASSERT_TRUE(t.ok()) << t.error().message;
    for (int i = 1; i <= rows; ++i) {
        ASSERT_TRUE((*t)->append_blank().ok());
        ASSERT_TRUE((*t)->replace("id", Value(double(100 - i))).ok());
        ASSERT_TRUE((*t)->replace("name", Value("n" + std::to_string(i))).ok());
        ASSERT_TRUE((*t)->replace("notes", Value(std::string(static_cast<size_t>(i), 'm'))).ok());
    }
    ASSERT_TRUE((*t)->add_tag(e2test::tag("id", "id")).ok());
    ASSERT_TRUE((*t)->add_tag(e2test::tag("name", "name")).ok());
}

void copy_files(const std::filesystem::path& from, const std::filesystem::path& to) {
    for (const char* f : kFiles) std::filesystem::copy_file(from / f, to / f, std::filesystem::copy_options::overwrite_existing);
}

// The rows of the file as a reader that stops at the end-of-file mark counts them.
uint32_t rows_to_end_mark(const std::filesystem::path& dbf) {
    const std::string b = testsupport::read_file(dbf);
    const size_t hl = static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9]) << 8;
    const size_t rl = static_cast<unsigned char>(b[10]) | static_cast<unsigned char>(b[11]) << 8;
    uint32_t n = 0;
    for (size_t at = hl; at + rl <= b.size() && b[at] != '\x1a'; at += rl) ++n;
    return n;
}

// Every tag walks every row once, in key order; "" when so, else what is wrong.
std::string tags_match_rows(Table& t) {
    const uint32_t n = t.row_count();
    for (const auto& tag : t.tags()) {
        if (!t.set_order(tag.name).ok()) return "cannot order by " + tag.name;
        std::vector<uint32_t> seen;
        std::string last_key;
        bool first = true;
        if (!t.go_top().ok()) return "go_top failed on " + tag.name;
        while (!t.eof()) {
            seen.push_back(t.recno());
            auto v = t.get(tag.key_text);
            if (!v) return "unreadable key";
            std::string k = v->is_text() ? v->as_text() : std::to_string(1e6 + v->as_number());
            if (!first && k < last_key) return tag.name + " out of order at row " + std::to_string(t.recno());
            first = false;
            last_key = k;
            if (!t.skip(1).ok()) return "skip failed on " + tag.name;
            if (seen.size() > n + 1) break;
        }
        std::sort(seen.begin(), seen.end());
        std::vector<uint32_t> all;  // deleted rows are hidden
        for (uint32_t r = 1; r <= n; ++r)
            if (t.go(r).ok() && !t.deleted()) all.push_back(r);
        if (seen != all) return tag.name + " holds " + std::to_string(seen.size()) + " entries for " + std::to_string(n) + " rows";
    }
    return "";
}

// What a crash left, as every later user meets it: "" when sound.
std::string check_after_crash(const std::filesystem::path& dir, uint32_t rows_before, uint32_t rows_after) {
    const auto p = dir / "t.dbf";
    {
        OpenOptions ro;
        ro.read_only = true;
        auto t = Table::open(p, ro);
        if (!t) return "read-only open: " + t.error().message;
        if ((*t)->index_status().ok()) {
            if (auto w = tags_match_rows(**t); !w.empty()) return "read-only, index called sound: " + w;
        } else if ((*t)->index_status().code() != err::index_tag_corrupt) {
            return "read-only: " + (*t)->index_status().error().message;
        }
    }
    for (bool exclusive : {false, true}) {
        auto t = e2test::open_table(p, exclusive);
        if (!t) return "open: " + t.error().message;
        if (!(*t)->index_status().ok()) return "index: " + (*t)->index_status().error().message;
        const uint32_t n = (*t)->row_count();
        if (n != rows_before && n != rows_after) return "row count " + std::to_string(n);
        if (auto w = tags_match_rows(**t); !w.empty()) return w;
        for (uint32_t r = 1; r <= n; ++r) {
            if (!(*t)->go(r).ok()) return "row " + std::to_string(r) + " cannot be reached";
            if (!(*t)->get("notes").ok()) return "memo of row " + std::to_string(r) + " unreadable";
        }
    }
    const std::string head = testsupport::read_file(p).substr(0, 8);
    uint32_t count = 0;
    for (int b = 3; b >= 0; --b) count = count << 8 | static_cast<unsigned char>(head[4 + static_cast<size_t>(b)]);
    if (rows_to_end_mark(p) != count)
        return "the end-of-file mark and the row count disagree";
    return "";
}

using Op = std::function<Status(Table&)>;

struct Scenario {
    const char* what;
    bool exclusive;
    int rows_added;
    Op op;
};

Status change_keys(Table& t) {
    if (auto s = t.go(5); !s) return s;
    if (auto s = t.replace("name", Value("zz")); !s) return s;
    if (auto s = t.replace("notes", Value("changed")); !s) return s;
    if (auto s = t.replace("id", Value(1.0)); !s) return s;
    return t.flush();
}

Status append_row(Table& t) {
    if (auto s = t.append_blank(); !s) return s;
    if (auto s = t.replace("name", Value("new")); !s) return s;
    if (auto s = t.replace("id", Value(50.5)); !s) return s;
    if (auto s = t.replace("notes", Value("new notes")); !s) return s;
    return t.flush();
}

Status delete_and_change(Table& t) {
    if (auto s = t.go(2); !s) return s;
    if (auto s = t.delete_row(); !s) return s;
    if (auto s = t.flush(); !s) return s;
    if (auto s = t.go(3); !s) return s;
    if (auto s = t.replace("name", Value("aa")); !s) return s;
    return t.flush();
}

}  // namespace

TEST(CrashSafety, StoppedBeforeAnyWriteOfAChangeLeavesTablesWhoseTagsEqualTheirRows) {
    TempDir base;
    const uint32_t rows = 20;
    make_table(base.path(), rows);
    const Scenario scenarios[] = {
        {"shared change of keys and memo", false, 0, change_keys},
        {"shared append", false, 1, append_row},
        {"shared delete and change", false, 0, delete_and_change},
        {"exclusive change with a flush", true, 0, change_keys},
        {"exclusive append with a flush", true, 1, append_row},
        {"exclusive delete and change", true, 0, delete_and_change},
    };
    for (const auto& sc : scenarios) {
        bool finished = false;
        for (int n = 1; n < 200 && !finished; ++n) {
            TempDir dir;
            copy_files(base.path(), dir.path());
            const int code = e2test::with_child(
                [&] {
                    g_writes_left = n;
                    set_write_hook(stop_at_write);
                    auto t = e2test::open_table(dir / "t.dbf", sc.exclusive);
                    if (!t) return 3;
                    return sc.op(**t).ok() ? 0 : 4;
                },
                [] {});
            ASSERT_TRUE(code == 0 || code == 42) << sc.what << ": child ended with " << code;
            finished = code == 0;
            EXPECT_EQ(check_after_crash(dir.path(), rows, rows + sc.rows_added), "") << sc.what << ", stopped before write " << n;
        }
        EXPECT_TRUE(finished) << sc.what;
    }
}

TEST(CrashSafety, RandomKillsWhileWritingLeaveSoundTables) {
    TempDir dir;
    make_table(dir.path(), 10);
    std::mt19937 rng(7);
    uint32_t rows = 10;
    for (int round = 0; round < 30; ++round) {
        const bool exclusive = round % 3 == 2;
        const pid_t child = fork();
        if (child == 0) {
            std::mt19937 r(static_cast<unsigned>(round));
            auto t = e2test::open_table(dir / "t.dbf", exclusive);
            if (!t) _exit(3);
            for (int i = 0;; ++i) {
                const uint32_t n = (*t)->row_count();
                Status s;
                switch (r() % 4) {
                    case 0: s = append_row(**t); break;
                    case 1:
                        s = (*t)->go(1 + r() % n);
                        if (s) s = (*t)->replace("name", Value("k" + std::to_string(r() % 1000)));
                        if (s) s = (*t)->replace("id", Value(double(r() % 500)));
                        break;
                    case 2:
                        s = (*t)->go(1 + r() % n);
                        if (s) s = (*t)->replace("notes", Value(std::string(r() % 300, 'x')));
                        break;
                    default:
                        s = (*t)->go(1 + r() % n);
                        if (s) s = (*t)->delete_row();
                }
                if (s) s = (*t)->flush();
                if (!s) _exit(5);
            }
        }
        usleep(2000 + static_cast<useconds_t>(rng() % 20000));
        kill(child, SIGKILL);
        int st = 0;
        waitpid(child, &st, 0);
        ASSERT_TRUE(WIFSIGNALED(st)) << "the writer stopped by itself: " << (WIFEXITED(st) ? WEXITSTATUS(st) : -1);
        auto t = Table::open(dir / "t.dbf");
        ASSERT_TRUE(t.ok()) << t.error().message;
        const uint32_t now = (*t)->row_count();
        t->reset();
        EXPECT_EQ(check_after_crash(dir.path(), now, now), "") << "kill " << round;
        EXPECT_GE(now, rows);
        rows = now;
    }
}
