#pragma once
// Account checks of the entry grids, the current supplier invoice's totals by VAT rate, and the
// check of a D394 declaration's rows against their partners.
#include <string_view>

#include "base/date.h"
#include "base/result.h"

namespace calcule {
class proc;
}

namespace ledger {

// Whether the account exists in the chart `f` (tag `key`, exact); an analytic placeholder
// (numeric value 900000 or more) counts as no analytic.
base::Result<bool> val_ct(calcule::proc& p, std::string_view sint, std::string_view ana);
// The entry-grid check: nothing typed (both parts empty or zero) passes, else `val_ct`.
base::Result<bool> v_ctcas(calcule::proc& p, std::string_view sint, std::string_view ana);
// Kept for old callers: does nothing.
inline void actstoc(double, double, double) {}

// An amount of the current supplier invoice (`o` and its lines of `c`): 1 total (also written
// into `o.val_tot`), 2 standard-rate base, 3 standard-rate VAT, 4 exempt value, 5 reduced-rate
// base, 6 reduced-rate VAT; any other kind 0. Invoices dated before `datatva` are all exempt.
base::Result<double> clcffr(calcule::proc& p, int kind, base::Date datatva);

// Rewrites `erori1` of every row of declaration `idh` in `wf` from its partner in `wben`;
// `wf` is left selected, unfiltered, on its first row.
base::Status d394_valid(calcule::proc& p, double idh);

// Partner balances into the cursor `BTEMP`: every column of `l` plus `sold_f`, `sold_c` (before
// 1 January), `cdt_f`, `deb_c` (invoices of the month), `cdti_f`, `debi_c` (1 January to the end
// of the previous month, plus the balance before), `deb_f`, `cdt_c` (payments and collections
// of the month), `debi_f`, `cdti_c` (the same before the month). Invoices: `o` of kind
// (`tip_art`) 1 and 2 whose type has `dp` 1 in `tip_doc`; payments: `j` with a fiscal code.
// With `cod_f`, only that partner. The text of its errors: always empty.
base::Result<std::string> balfc1(calcule::proc& p, std::string_view cod_f = {});

}  // namespace ledger
