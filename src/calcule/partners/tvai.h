#pragma once
// The VAT-on-collection register `tvai`: invoices of treatment 11, the payments made against
// them split into the invoice's rate groups, the day-90 rows, and the month's note 964 that moves
// the VAT from the pending accounts 4428.DD / 4428.CL to 4426 / 4427.
#include "base/result.h"

namespace calcule {
class proc;
struct run_ctx;
}  // namespace calcule

namespace partners {

// Rebuilds the register rows of month `m` of year `y` and the month's note 964. Needs the
// working month's chart `f` open under its alias. Findings (invoices with two standard rates,
// over-collected invoices) are appended to `ctx.xmess`, never emptied here, so a caller that
// rebuilds several months collects them all. A locked month (its document headers read-only)
// keeps its rows and its note; a month rebuilt is rebuilt whole in one transaction of the form's
// workspace or not at all. A table that cannot be opened ends the run through the data layer
// before anything is deleted.
base::Status tvai_nc(calcule::proc& p, calcule::run_ctx& ctx, int m, int y);

}  // namespace partners
