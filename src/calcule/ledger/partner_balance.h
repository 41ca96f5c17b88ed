#pragma once
// The movements behind the partner balances of the working month, with the currency and rate
// of each invoice or payment instrument.
#include <string_view>

#include "base/result.h"

namespace calcule {
class proc;
}

namespace ledger {

// Builds the cursor `bal_pe_cont` anew and leaves it selected: the month's note lines of work
// numbers 2 and 3 on partner accounts (40*, 41*, 46*; 409*/419* left out), one row per line and
// side; the unposted rest of each invoice of the month; every document dated before the month
// (all partners); every payment of a partner. Columns: suma_d, suma_c, nrf, sint, ana, cod_f,
// tip_art, chitanta, bc, data, valuta (null for an instrument missing from `banci`), curs.
// An empty code means all partners.
base::Status balfc_cont_v(calcule::proc& p, std::string_view cod_f = {});

}  // namespace ledger
