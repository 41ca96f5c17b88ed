#pragma once
// The invoice totals the value check calls: the supplier invoice's recomputation of the
// ledger and the client invoice's total and settled amount of the partner accounts.
#include <string_view>

#include "base/result.h"

namespace calcule {
class proc;
}

namespace ledger {
// Mode 1: recomputes the current supplier invoice of `o` from its lines and rewrites `val_tot`.
base::Status clcffr(calcule::proc& p, int mode);
}  // namespace ledger

namespace partners {
struct clc1fc_result {
    bool is_amount = true;
    double amount = 0;
};
// Kind 1: the total of the current client invoice, written into `val_tot` when it differs.
base::Result<clc1fc_result> clc1fc(calcule::proc& p, int kind);
// Settled amount (collections - payments) of the invoice over every row of `j`.
base::Result<double> plt1f(calcule::proc& p, std::string_view nrf, double id10 = 0);
}  // namespace partners
