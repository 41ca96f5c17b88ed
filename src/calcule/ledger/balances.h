#pragma once
// Opening balance of a payment instrument, and the packing of a table file.
#include <filesystem>

#include "base/result.h"

namespace calcule {
class proc;
}

namespace ledger {

// The instrument's opening balance of the working month: kind 1 `sold` (lei) and kind 3
// `sold_val` (currency) of its row in `sold` (tag `bc`); kind 2 `deb_i` - `crd_i` of the
// instrument's account (`cont_s`, `cont_a` of `banci`) in the chart `f`; kind 2 opens `banci`
// through the form's data layer when it is not open. 0 without a row.
base::Result<double> soldi_bc(calcule::proc& p, int bc, int kind);

// Packs a table file when it can have it to itself: opened exclusively in a free area of the
// form's workspace (two tries, failures silent), packed and closed; a read-only file is closed
// again unpacked, a file held elsewhere left alone. Nothing is reported.
void pakuie1(calcule::proc& p, const std::filesystem::path& file);

}  // namespace ledger
