#pragma once
// The invoice totals the value check calls: the supplier invoice's recomputation of the ledger
// (declared here until the ledger's own header carries it) and the client invoice's total and
// settled amount of the partner accounts.
#include <string_view>

#include "base/date.h"
#include "base/result.h"
#include "calcule/partners/sums.h"

namespace calcule {
class proc;
}

namespace ledger {
// Kind 1: the total of the current supplier invoice of `o` from its lines, also written into
// `val_tot`; invoices dated before `datatva` count as exempt.
base::Result<double> clcffr(calcule::proc& p, int kind, base::Date datatva);
}  // namespace ledger

