#pragma once
// The declaration of domestic deliveries and acquisitions: its rows per partner and operation
// type rebuilt from the invoice rows, and the header's totals and counts.
#include "base/result.h"

namespace calcule {
class proc;
}

namespace partners {

// Rebuilds the `wd` rows of declaration `idh` from its declared invoice rows of `wf` (with a
// partner in `wben`), and writes the totals and counts of its header in `dh`. Needs `dh`, `wf`,
// `wd` and `wben` open in the form's workspace. When the distinct invoices of the partner rows
// and the declared rows differ in number, shows "problema cu nr.facturilor " with both counts.
base::Status d394_step2(calcule::proc& p, double idh);

}  // namespace partners
