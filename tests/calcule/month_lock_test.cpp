// The month lock of batch runs: one holder per month across processes, nested runs of one
// process, the holder named in the refusal.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "calcule/month_lock.h"
#include "support/test_support.h"

using calcule::month_lock;

namespace {
// Runs `body` in a child process and returns its exit code (the child's gtest state is not used).
template <class F>
int in_child(F body) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100;
}
}  // namespace

TEST(MonthLock, OneHolderPerMonthAcrossProcesses) {
    testsupport::TempDir tmp;
    const base::Date march = base::make_date(2017, 3, 31), april = base::make_date(2017, 4, 30);
    auto held = month_lock::take(tmp.path(), march, "clc_bal");
    ASSERT_TRUE(held) << held.error().message;

    // Another process: March refused with the holder named, April free.
    EXPECT_EQ(in_child([&] {
                  auto l = month_lock::take(tmp.path(), march, "contare");
                  if (l) return 1;
                  if (l.error().code != calcule::err_month_locked) return 2;
                  const std::string& m = l.error().message;
                  if (m.rfind("Luna 03/2017 este ocupata de rularea: clc_bal, utilizator ", 0) != 0) return 3;
                  if (m.find("proces " + std::to_string(::getppid())) == std::string::npos) return 4;
                  return month_lock::take(tmp.path(), april, "contare") ? 0 : 5;
              }),
              0);

    // The same process may take the month again (a nested run); the lock goes with the last.
    {
        auto nested = month_lock::take(tmp.path(), march, "clc_bal");
        ASSERT_TRUE(nested);
        held->release();
        EXPECT_EQ(in_child([&] { return month_lock::take(tmp.path(), march, "x") ? 1 : 0; }), 0);
    }
    EXPECT_EQ(in_child([&] { return month_lock::take(tmp.path(), march, "x") ? 0 : 1; }), 0);
    EXPECT_EQ(month_lock::file_of(tmp.path(), march).filename(), "lucru317.lck");
}

TEST(MonthLock, HolderThatDiesFreesTheMonth) {
    testsupport::TempDir tmp;
    const base::Date march = base::make_date(2017, 3, 31);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        auto l = month_lock::take(tmp.path(), march, "clc_bal");
        char c = l ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_FALSE(month_lock::take(tmp.path(), march, "contare"));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(month_lock::take(tmp.path(), march, "contare"));
    ::close(ready[0]);
    ::close(ready[1]);
}
