#pragma once
// The invoice totals the value check calls: the supplier invoice's recomputation of the ledger
// (declared here until the ledger's own header carries it) and the client invoice's total and
// settled amount of the partner accounts.
#include <string_view>

#include "base/result.h"
#include "calcule/partners/sums.h"

namespace calcule {
class proc;
}

namespace ledger {
// Mode 1: recomputes the current supplier invoice of `o` from its lines and rewrites `val_tot`.
base::Status clcffr(calcule::proc& p, int mode);
}  // namespace ledger

