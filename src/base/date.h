#pragma once
// Calendar dates as Julian day numbers (0 = the empty date) and date-times.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct Date {
    int32_t jdn = 0;  // Julian day number; 0 is the empty date
    bool empty() const { return jdn == 0; }
    auto operator<=>(const Date&) const = default;
};

struct DateTime {
    int32_t jdn = 0;  // 0 is the empty date-time
    int32_t ms = 0;   // milliseconds since midnight
    bool empty() const { return jdn == 0; }
    auto operator<=>(const DateTime&) const = default;
};

struct Ymd {
    int year = 0, month = 0, day = 0;
};

bool valid_ymd(int y, int m, int d);
// Empty date when the parts are not a valid date.
Date make_date(int y, int m, int d);
Ymd ymd(Date d);
int days_in_month(int y, int m);
int day_of_week(Date d);  // 1 = Sunday .. 7 = Saturday, as the host counts

// "YYYYMMDD" (blanks for the empty date), as stored in a D field.
std::string to_dtos(Date d);
std::optional<Date> from_dtos(std::string_view s);  // nullopt when malformed; blanks give the empty date
// "dd/mm/yyyy" (century on) or "dd/mm/yy".
std::string to_dmy(Date d, bool century = true, char sep = '/');
// Parses day-month-year text with any of "/.-" separators; empty date when invalid.
Date from_dmy(std::string_view s);
// "YYYY-MM-DD" (the UBL form); nullopt when it is not a valid date.
std::optional<Date> from_iso(std::string_view s);
std::string to_iso(Date d);

Date add_months(Date d, int months);  // clamps the day to the month's length (GOMONTH)
Date first_of_month(Date d);
Date last_of_month(Date d);

}  // namespace base
