/*
 * Gives the current local date and time from the system clock, or a fixed moment held in two
 * atomics, where day number 0 means that none is set.
 */
#include "base/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace base {
namespace {
std::atomic<int32_t> fixed_jdn{0};
std::atomic<int32_t> fixed_ms{0};
}  // namespace

void set_today(Date d, int32_t ms_of_day) {
    // Stored before the day, so a now() that sees a newly fixed day also finds its time.
    fixed_ms = ms_of_day;
    fixed_jdn = d.jdn;
}

DateTime now() {
    if (int32_t j = fixed_jdn.load()) return DateTime{j, fixed_ms.load()};
    auto tp = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(tp);
    std::tm tm{};
    localtime_r(&t, &tm);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count() % 1000;
    Date d = make_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return DateTime{d.jdn, static_cast<int32_t>((tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) * 1000 + ms)};
}

Date today() { return Date{now().jdn}; }

}  // namespace base
