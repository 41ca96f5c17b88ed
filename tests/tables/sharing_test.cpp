// Two processes on one table: appends, locks, exclusive use, creation races, seeing commits.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <vector>

#include "support/test_support.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"

using namespace tables;
using testsupport::TempDir;

namespace {

// A one-way signal between processes.
struct Signal {
    int fd[2];
    Signal() { EXPECT_EQ(pipe(fd), 0); }
    ~Signal() {
        close(fd[0]);
        close(fd[1]);
    }
    void post(int n = 1) {
        for (int i = 0; i < n; ++i) EXPECT_EQ(write(fd[1], "x", 1), 1);
    }
    void wait(int n = 1) {
        char c;
        for (int i = 0; i < n; ++i) EXPECT_EQ(read(fd[0], &c, 1), 1);
    }
};

// Runs each function in its own process, all released at once; returns their exit codes.
std::vector<int> run_together(const std::vector<std::function<int()>>& fns) {
    Signal ready, go;
    std::vector<pid_t> pids;
    for (const auto& fn : fns) {
        pid_t p = fork();
        if (p == 0) {
            ready.post();
            go.wait();
            int rc = fn();
            _exit(rc);
        }
        pids.push_back(p);
    }
    ready.wait(static_cast<int>(fns.size()));
    go.post(static_cast<int>(fns.size()));
    std::vector<int> codes;
    for (pid_t p : pids) {
        int st = 0;
        waitpid(p, &st, 0);
        codes.push_back(WIFEXITED(st) ? WEXITSTATUS(st) : 100 + WTERMSIG(st));
    }
    return codes;
}

Structure log_structure() { return {fint("id", true), fnum("who", 1), fnum("seq", 6), fchar("text", 20)}; }

void create_shared(const std::filesystem::path& p) {
    auto t = Table::create(p, log_structure());
    ASSERT_TRUE(t.ok()) << t.error().message;
}

}  // namespace

TEST(Sharing, TwoProcessesAppendInterleavedWithDistinctIds) {
    TempDir d;
    auto p = d / "log.dbf";
    create_shared(p);
    const int n = 10000;
    auto appender = [&](int who) {
        return [&, who]() -> int {
            Workspace ws;
            auto t = ws.use(p);
            if (!t) return 1;
            for (int i = 1; i <= n; ++i) {
                if (!(*t)->append_blank()) return 2;
                if (!(*t)->replace("who", Value(who))) return 3;
                if (!(*t)->replace("seq", Value(i))) return 4;
                if (!(*t)->replace("text", Value("process " + std::to_string(who)))) return 5;
            }
            return 0;
        };
    };
    EXPECT_EQ(run_together({appender(1), appender(2)}), (std::vector<int>{0, 0}));

    auto t = Table::open(p);
    ASSERT_TRUE(t.ok()) << t.error().message;
    ASSERT_EQ((*t)->row_count(), 2u * n);
    EXPECT_EQ((*t)->structure()[0].autoinc_next, 2u * n + 1);
    std::set<int> ids;
    int last_seq[3] = {0, 0, 0};
    int switches = 0, prev = 0;
    for (uint32_t r = 1; r <= 2u * n; ++r) {
        ASSERT_TRUE((*t)->go(r).ok());
        int id = static_cast<int>((*t)->get("id")->as_number());
        int who = static_cast<int>((*t)->get("who")->as_number());
        int seq = static_cast<int>((*t)->get("seq")->as_number());
        ASSERT_TRUE(who == 1 || who == 2) << "row " << r;
        EXPECT_EQ(seq, last_seq[who] + 1) << "row " << r;
        EXPECT_EQ((*t)->get("text")->as_text(), "process " + std::to_string(who) + "           ");
        last_seq[who] = seq;
        ids.insert(id);
        if (prev && who != prev) ++switches;
        prev = who;
    }
    EXPECT_EQ(ids.size(), 2u * n);
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_GT(switches, 10) << "the appends did not interleave";
}

TEST(Sharing, CommittedChangeIsSeenWithoutReopening) {
    TempDir d;
    auto p = d / "t.dbf";
    create_shared(p);
    {
        auto t = Table::open(p);
        ASSERT_TRUE((*t)->append_blank().ok());
        ASSERT_TRUE((*t)->replace("text", Value("before")).ok());
    }
    auto mine = Table::open(p);
    ASSERT_TRUE(mine.ok());
    ASSERT_TRUE((*mine)->go(1).ok());
    EXPECT_EQ((*mine)->get("text")->as_text().substr(0, 6), "before");
    EXPECT_EQ(run_together({[&]() -> int {
                  auto t = Table::open(p);
                  if (!t || !(*t)->go(1) || !(*t)->replace("text", Value("after"))) return 1;
                  if (!(*t)->append_blank() || !(*t)->replace("text", Value("second"))) return 2;
                  return (*t)->flush() ? 0 : 3;
              }}),
              (std::vector<int>{0}));
    ASSERT_TRUE((*mine)->go(1).ok());
    EXPECT_EQ((*mine)->get("text")->as_text().substr(0, 5), "after");
    ASSERT_TRUE((*mine)->skip(1).ok());
    EXPECT_FALSE((*mine)->eof());
    EXPECT_EQ((*mine)->get("text")->as_text().substr(0, 6), "second");
    EXPECT_EQ((*mine)->get("id")->as_number(), 2);
}

TEST(Sharing, RowAndTableLocksHeldElsewhereGive109) {
    TempDir d;
    auto p = d / "t.dbf";
    create_shared(p);
    {
        auto t = Table::open(p);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE((*t)->append_blank().ok());
    }
    Signal locked, done;
    pid_t child = fork();
    if (child == 0) {
        // Two handles of one process lock row 2; one lets go, the other still holds it.
        auto t = Table::open(p);
        auto other = Table::open(p);
        int rc = t && other && (*t)->lock_row(2) && (*other)->lock_row(2) ? 0 : 1;
        if (rc == 0) (*other)->unlock_all();
        if (rc == 0) other->reset();
        locked.post();
        done.wait();
        if (t && rc == 0) {
            (*t)->unlock_all();
            rc = (*t)->lock_table() ? 0 : 2;
            locked.post();
            done.wait();
        }
        _exit(rc);
    }
    locked.wait();
    Workspace ws;
    ws.settings_mut().lock_wait_ms = 50;
    auto t = ws.use(p);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ((*t)->lock_row(2).code(), err::record_locked);
    ASSERT_TRUE((*t)->go(2).ok());
    EXPECT_EQ((*t)->replace("text", Value("x")).code(), err::record_locked);
    ASSERT_TRUE((*t)->go(1).ok());
    EXPECT_TRUE((*t)->replace("text", Value("row 1 is free")).ok());
    EXPECT_TRUE((*t)->lock_row(3).ok());
    (*t)->unlock_all();
    done.post();
    locked.wait();  // the child now holds the table lock
    EXPECT_EQ((*t)->append_blank().code(), err::record_locked);
    ASSERT_TRUE((*t)->go(3).ok());
    EXPECT_EQ((*t)->replace("text", Value("x")).code(), err::record_locked);
    EXPECT_EQ((*t)->lock_table().code(), err::record_locked);
    done.post();
    int st = 0;
    waitpid(child, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_TRUE((*t)->append_blank().ok());
    EXPECT_EQ((*t)->row_count(), 4u);
}

TEST(Sharing, ExclusiveUseIsRefusedWhileOpenElsewhere) {
    TempDir d;
    auto p = d / "t.dbf";
    create_shared(p);
    OpenOptions ex;
    ex.exclusive = true;
    Signal opened, done;
    pid_t child = fork();
    if (child == 0) {
        {
            auto t = Table::open(p);
            opened.post();
            done.wait();
        }
        auto t = Table::open(p, ex);
        opened.post();
        done.wait();
        _exit(t ? 0 : 1);
    }
    opened.wait();
    EXPECT_EQ(Table::open(p, ex).code(), err::access_denied);
    EXPECT_TRUE(Table::open(p).ok());  // shared with the child
    done.post();
    opened.wait();  // the child holds it exclusively now
    EXPECT_EQ(Table::open(p).code(), err::access_denied);
    EXPECT_EQ(Table::open(p, ex).code(), err::access_denied);
    done.post();
    int st = 0;
    waitpid(child, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_TRUE(Table::open(p, ex).ok());
}

TEST(Sharing, TableCreatedByTwoProcessesAtOnceExistsOnce) {
    for (int round = 0; round < 5; ++round) {
        TempDir d;
        auto p = d / "race.dbf";
        auto creator = [&]() -> int {
            CreateOptions co;
            co.exclusive = false;
            auto s = log_structure();
            s.push_back(fmemo("m"));
            auto t = Table::create_or_open(p, s, co);
            if (!t) return 1;
            if (!(*t)->append_blank() || !(*t)->replace("m", Value("memo")) || !(*t)->flush()) return 2;
            return 0;
        };
        EXPECT_EQ(run_together({creator, creator}), (std::vector<int>{0, 0}));
        auto t = Table::open(p);
        ASSERT_TRUE(t.ok()) << t.error().message;
        EXPECT_EQ((*t)->row_count(), 2u);
        ASSERT_TRUE((*t)->go(2).ok());
        EXPECT_EQ((*t)->get("m")->as_text(), "memo");
        // nothing but the table and its memo file is left behind
        int files = 0;
        for (auto& e : std::filesystem::directory_iterator(d.path())) {
            (void)e;
            ++files;
        }
        EXPECT_EQ(files, 2);
    }
    TempDir d;
    auto plain = [&]() -> int {
        auto t = Table::create(d / "once.dbf", log_structure());
        return t ? 0 : t.code() == err::file_exists ? 7 : 1;
    };
    auto codes = run_together({plain, plain});
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int>{0, 7}));
}

TEST(Sharing, LocksOfOneProcessOverlapUntilTheLastLetsGo) {
    TempDir d;
    auto p = d / "t.dbf";
    create_shared(p);
    {
        auto t = Table::open(p);
        for (int i = 0; i < 4; ++i) ASSERT_TRUE((*t)->append_blank().ok());
    }
    // What another process may lock: bits 0 to 3 rows 1 to 4, bit 4 the table.
    auto free_mask = [&]() {
        std::vector<int> rc = run_together({[&]() -> int {
            Workspace ws;
            ws.settings_mut().lock_wait_ms = 0;
            ws.settings_mut().multilocks = true;
            auto t = ws.use(p);
            if (!t) return 64;
            int free = 0;
            for (uint32_t r = 1; r <= 4; ++r)
                if ((*t)->lock_row(r).ok()) free |= 1 << (r - 1);
            (*t)->unlock_all();
            if ((*t)->lock_table().ok()) free |= 16;
            return free;
        }});
        return rc[0];
    };
    Workspace ws;
    ws.settings_mut().multilocks = true;
    UseOptions second;
    second.alias = "b";
    auto a = ws.use(p);
    auto b = ws.use(p, second);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_TRUE((*a)->lock_row(2).ok());
    ASSERT_TRUE((*b)->lock_row(2).ok());
    ASSERT_TRUE((*b)->lock_row(3).ok());
    ASSERT_TRUE((*a)->lock_table().ok());
    EXPECT_EQ(free_mask(), 0);
    (*a)->unlock_all();  // row 2 and the table from a; b still holds rows 2 and 3
    EXPECT_EQ(free_mask(), 1 | 8);
    ASSERT_TRUE((*a)->lock_table().ok());
    ASSERT_TRUE((*b)->unlock_row(2).ok());
    ASSERT_TRUE((*b)->unlock_row(3).ok());
    EXPECT_EQ(free_mask(), 0) << "the table lock still covers every row";
    (*a)->unlock_all();
    EXPECT_EQ(free_mask(), 1 | 2 | 4 | 8 | 16);
}

TEST(Sharing, RowsGoneFromAFileShortenedElsewhereReadAsAnError) {
    TempDir d;
    auto p = d / "t.dbf";
    create_shared(p);
    const uint32_t n = 3000;  // rows over many pages
    {
        Workspace w;
        UseOptions o;
        o.exclusive = true;
        auto t = w.use(p, o);
        ASSERT_TRUE(t.ok());
        for (uint32_t i = 1; i <= n; ++i) {
            ASSERT_TRUE((*t)->append_blank().ok());
            ASSERT_TRUE((*t)->replace("seq", Value(static_cast<double>(i))).ok());
        }
    }
    Workspace ws;
    auto t = ws.use(p);
    ASSERT_TRUE(t.ok());
    for (uint32_t r : {1u, n / 2, n}) {
        ASSERT_TRUE((*t)->go(r).ok());
        EXPECT_EQ((*t)->get("seq")->as_number(), r);
    }
    // Another writer cuts the file after row 10 (as a rolled-back append does); this handle
    // still counts every row.
    unsigned char head[12];
    {
        std::ifstream in(p, std::ios::binary);
        in.read(reinterpret_cast<char*>(head), sizeof head);
    }
    const uint64_t header = head[8] | (head[9] << 8), row_len = head[10] | (head[11] << 8);
    ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(header + 10 * row_len)), 0);
    for (uint32_t r : {n, n / 2, 12u}) EXPECT_EQ((*t)->go(r).code(), err::table_corrupt) << "row " << r;
    ASSERT_TRUE((*t)->go(5).ok());
    EXPECT_EQ((*t)->get("seq")->as_number(), 5);
}
