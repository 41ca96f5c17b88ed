#pragma once
// The application settings the ledger reads, behind one accessor, and the location arrays
// (`tges1` to `tges5`) through which analytic placeholders resolve.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/result.h"

namespace tables {
class Table;
}

namespace ledger {

// One stock location of the arrays: code, kind, trimmed goods and revenue analytics, method.
struct location_entry {
    std::string cod_g;
    int tip_gest = 0;
    std::string ana_mag;
    std::string ana_vc;
    int tip_stoc = 0;
};

struct settings {
    int s_tva = 1;          // VAT status of the company (s_tva codes)
    int s_inccc = 0;
    int s_zeci = 2;         // decimals of amounts
    int nrztvan = 2;        // decimals of VAT contained in retail prices
    int s_regulterti = 0;   // 1: revaluation notes of currency invoices
    int s_notadedu50 = 0;   // 1: note of the half-deductible VAT
    int s_vc = 0;
    int s_tv = 0;
    int s_balfurcli = 0;    // partner carry from balances (0) or from the card of notes
    std::vector<location_entry> tges;  // tges1..tges5, one element per location

    // Index of the first location whose code equals `code` (trailing blanks ignored), or -1.
    int find_location(std::string_view code) const;
};

// The settings in effect: the application's values the ledger reads; the working date comes
// from `core::goapp().data`.
settings& cfg();

// Rebuilds the location arrays from the locations table (every row, in its current order).
base::Status tabgest(tables::Table& h);

// The working date (empty date when the application has none).
base::Date working_date();

}  // namespace ledger
