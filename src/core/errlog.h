#pragma once
// The error log "err.txt" as the data layer writes it: plain text appended in one write, and the
// date and time of its check lines ("26/12/2026 08:41:07 PM").
#include <filesystem>
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/result.h"

namespace core {

// dd/mm/yyyy hh:mm:ss AM|PM, 12-hour clock (00:30 is 12:30:00 AM, 12:05 is 12:05:00 PM).
std::string log_stamp(base::DateTime t);

// Appends `text` with one write (stations append without a lock); a link planted in the file's
// place is not followed.
base::Status append_text(const std::filesystem::path& file, std::string_view text);

}  // namespace core
