#pragma once
// `blocare_luna`: the month lock. A month is locked when its main data files are read-only on
// disk (no write bit); the opening of a month then sets `w_ro`.
#include <filesystem>
#include <string>
#include <vector>

#include "base/date.h"
#include "base/result.h"

namespace calcule {
class proc;
}

namespace ledger {

// The month's locked files in the company folder `dir` for `d`, in lock order: base name + month
// without leading zero + two-digit year, with .dbf and .cdx (and .fpt for the tables with memos).
std::vector<std::filesystem::path> month_lock_files(const std::filesystem::path& dir, base::Date d);

// Mode 1 makes the files of the working month (`goapp().data`) read-only, any other mode makes
// them writable; `dir` is the company folder. Missing files are passed over. All or nothing: the
// answer names the files that could not be changed, and when there are any every file already
// changed gets its former attribute back. An error when the working date is not set.
base::Result<std::vector<std::filesystem::path>> blocare_luna(calcule::proc& p, int mode,
                                                              const std::filesystem::path& dir);

}  // namespace ledger
