#pragma once
// Small helpers shared by the document, payment and depreciation postings.
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/result.h"

namespace tables {
class Table;
}

namespace ledger {

// A date as the findings show it: dd.mm.yyyy.
std::string date_text(base::Date d);

// True when the account (synthetic, analytic) has a row in the chart `f` (tag `key`); an empty
// synthetic is no account.
base::Result<bool> account_exists(tables::Table& f, std::string_view sint, std::string_view ana);

// Number text with fixed decimals, without leading blanks.
std::string fixed_text(double v, int decimals);

// True when `d` lies in the month and year of `month`.
bool same_month(base::Date d, base::Date month);

}  // namespace ledger
