#pragma once
// The one clock of the system: today and now, settable by tests.
#include "base/date.h"

namespace base {

Date today();
DateTime now();
// Tests fix today's date (and the time of day, milliseconds since midnight); an empty date restores the real clock.
void set_today(Date d, int32_t ms_of_day = 0);

}  // namespace base
