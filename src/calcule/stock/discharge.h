#pragma once
// The retail shops' month-end discharge: the working totals of every selected shop rebuilt on
// its row of `h`, the markup coefficient K, the amounts of goods, markup and VAT to take off,
// and the discharge notes (work number 20) of `i`, with the consignment collections posted.
#include <string>
#include <string_view>

#include "base/result.h"

namespace calcule {
class proc;
}

namespace stock {

// The discharge of the working month. False (and nothing written) in a locked month or when
// `s_incmag` is 0; true when the notes and the totals were saved; an error when the month is
// held by another run or the save failed, in which case the earlier discharge stays whole.
base::Result<bool> clcmag(calcule::proc& p);

// One discharge note line per rule of work number `work` and value kind `la_ce` whose location
// pattern matches `cod_g` and whose synthetic accounts are both filled. The grid `r` must be in
// the order of its tag `ord5`; nothing for a zero amount.
base::Status appe25nt(calcule::proc& p, int work, int la_ce, double amount, std::string_view cod_g,
                      std::string_view text);

// One consignment note line (work number 20) from the grid's current rule, accounts as they stand.
base::Status appe10nt(calcule::proc& p, double amount);

}  // namespace stock
