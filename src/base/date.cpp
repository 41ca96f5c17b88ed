/*
 * Turns calendar dates into day numbers and back, and reads and writes them as text. make_date
 * checks a year, month and day before computing the number, ymd undoes it, and the formatting and
 * month functions are built on ymd. Empty dates pass through: they print as blanks or an empty
 * string, and month arithmetic returns them as they came. The parsers report bad input
 * differently: from_dtos and from_iso give no value, while from_dmy gives an empty date.
 */
#include "base/date.h"

#include <cstdio>

namespace base {
namespace {

// Counts the year from March, so the leap day comes last: a is 1 for January and February, which
// become months 10 and 11 of the year before. For 1 March 2017, yy = 6817 and mm = 0, and the
// result is 2457814. The input must already be valid.
int32_t to_jdn(int y, int m, int d) {
    int a = (14 - m) / 12;
    int yy = y + 4800 - a;
    int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Expects digits only and does not guard against overflow; callers pass at most four characters
// checked by all_digits.
int to_int(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

}  // namespace

int days_in_month(int y, int m) {
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return d[m - 1];
}

bool valid_ymd(int y, int m, int d) {
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m);
}

Date make_date(int y, int m, int d) {
    // An impossible day such as 31 April gives an empty date, not the next valid one.
    if (!valid_ymd(y, m, d)) return Date{};
    return Date{to_jdn(y, m, d)};
}

Ymd ymd(Date dt) {
    if (dt.empty()) return {};
    int64_t a = dt.jdn + 32044;
    int64_t b = (4 * a + 3) / 146097;
    int64_t c = a - 146097 * b / 4;
    int64_t d = (4 * c + 3) / 1461;
    int64_t e = c - 1461 * d / 4;
    int64_t m = (5 * e + 2) / 153;
    Ymd r;
    r.day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
    // m counts from March as 0, so 10 and 11 are January and February: m = 10 gives 10 + 3 - 12 =
    // 1, and the same m / 10 moves the year on by one below.
    r.month = static_cast<int>(m + 3 - 12 * (m / 10));
    r.year = static_cast<int>(100 * b + d - 4800 + m / 10);
    return r;
}

int day_of_week(Date d) {
    if (d.empty()) return 0;
    // Runs from 1 for Sunday to 7 for Saturday, with 0 kept for an empty date. 1 March 2017, day
    // 2457814, gives 3 + 1 = 4, a Wednesday.
    return static_cast<int>((d.jdn + 1) % 7) + 1;
}

std::string to_dtos(Date d) {
    if (d.empty()) return std::string(8, ' ');
    Ymd v = ymd(d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", v.year, v.month, v.day);
    return buf;
}

std::optional<Date> from_dtos(std::string_view s) {
    if (s.size() != 8) return std::nullopt;
    // Eight spaces, eight zero bytes and, further down, eight "0" digits all mean an empty date,
    // which is a valid result; 20170230 gives no value.
    if (s.find_first_not_of(' ') == std::string_view::npos) return Date{};
    if (s.find_first_not_of('\0') == std::string_view::npos) return Date{};
    if (!all_digits(s)) return std::nullopt;
    int y = to_int(s.substr(0, 4)), m = to_int(s.substr(4, 2)), d = to_int(s.substr(6, 2));
    if (y == 0 && m == 0 && d == 0) return Date{};
    if (!valid_ymd(y, m, d)) return std::nullopt;
    return make_date(y, m, d);
}

std::string to_dmy(Date d, bool century, char sep) {
    // The blanks keep the separators, so the width matches that of a real date: 10 characters with
    // the century, 8 without.
    if (d.empty()) return century ? std::string("  ") + sep + "  " + sep + "    " : std::string("  ") + sep + "  " + sep + "  ";
    Ymd v = ymd(d);
    char buf[24];
    if (century)
        std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", v.day, sep, v.month, sep, v.year);
    else
        std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d", v.day, sep, v.month, sep, v.year % 100);
    return buf;
}

Date from_dmy(std::string_view s) {
    int parts[3] = {0, 0, 0};
    int lens[3] = {0, 0, 0};
    int n = 0;
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    // n counts the separators passed. A space after the date ends the scan, so a time behind it is
    // ignored, while a third separator makes n 3 and the date is refused below.
    for (; i < s.size() && n < 3; ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            parts[n] = parts[n] * 10 + (c - '0');
            // The limit of four digits also keeps the sum from overflowing.
            if (++lens[n] > 4) return Date{};
        } else if (c == '/' || c == '.' || c == '-') {
            if (lens[n] == 0) return Date{};
            ++n;
        } else if (c == ' ') {
            break;
        } else {
            return Date{};
        }
    }
    if (n != 2 || lens[2] == 0) return Date{};
    int y = parts[2];
    // One or two digits get a century: 49 becomes 2049 and 50 becomes 1950. Longer years are taken
    // literally.
    if (lens[2] <= 2) y += (y < 50 ? 2000 : 1900);
    return make_date(y, parts[1], parts[0]);
}

std::optional<Date> from_iso(std::string_view s) {
    // Only the first ten characters count, so a timestamp such as 2017-03-01T12:00 reads as its
    // date.
    if (s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    auto y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
    if (!all_digits(y) || !all_digits(m) || !all_digits(d)) return std::nullopt;
    if (!valid_ymd(to_int(y), to_int(m), to_int(d))) return std::nullopt;
    return make_date(to_int(y), to_int(m), to_int(d));
}

std::string to_iso(Date d) {
    if (d.empty()) return {};
    Ymd v = ymd(d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.year, v.month, v.day);
    return buf;
}

Date add_months(Date d, int months) {
    if (d.empty()) return d;
    Ymd v = ymd(d);
    // Months are counted in one running number, so year ends need no special case. 31 January 2017
    // plus 1 is 24204 + 1 = 24205, that is 2017 and month 2, and the day is cut to 28. Going back
    // a month then gives 28 January, not the 31st. A result outside years 1 to 9999 comes back
    // empty from make_date.
    int total = v.year * 12 + (v.month - 1) + months;
    int y = total / 12, m = total % 12 + 1;
    int day = v.day;
    int dim = days_in_month(y, m);
    if (day > dim) day = dim;
    return make_date(y, m, day);
}

Date first_of_month(Date d) {
    if (d.empty()) return d;
    Ymd v = ymd(d);
    return make_date(v.year, v.month, 1);
}

Date last_of_month(Date d) {
    if (d.empty()) return d;
    Ymd v = ymd(d);
    return make_date(v.year, v.month, days_in_month(v.year, v.month));
}

}  // namespace base
