/*
 * Formats dates and amounts for texts, looks accounts up in the chart and compares months for the
 * postings, without keeping any state between calls.
 */
#include "calcule/ledger/posting_util.h"

#include <fmt/format.h>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/accounts.h"
#include "tables/dbf/table.h"

namespace ledger {

std::string date_text(base::Date d) { return base::to_dmy(d, true, '.'); }

base::Result<bool> account_exists(tables::Table& f, std::string_view sint, std::string_view ana) {
    if (base::trim(sint).empty()) return false;
    std::string key = sir_cont(sint, ana);
    if (base::trim(key).empty()) return false;
    return seek_in(f, "key", tables::Value(key));
}

// Rounding is done by `base::round_to`, so the text agrees with amounts rounded elsewhere by it.
std::string fixed_text(double v, int decimals) { return fmt::format("{:.{}f}", base::round_to(v, decimals), decimals); }

bool same_month(base::Date d, base::Date month) {
    // An empty date matches no month, not even another empty one.
    if (d.empty() || month.empty()) return false;
    auto a = base::ymd(d), b = base::ymd(month);
    return a.year == b.year && a.month == b.month;
}

}  // namespace ledger
