#pragma once
// The ledger's data checks of the working month: payment instruments, the chart of accounts
// and the note lines, payments, staff, and the completion of the chart from the posting grid.
// Each check appends one finding per problem to the check report (`err_text` 2, every finding
// ended by `calcule::crlf`); a finding that no repair can fix begins with "!". Repairs run while
// the object's `repara_auto` is on; the additions marked "always" run with it off too. Nothing
// is written in a locked month. A table a check cannot read or write gives one finding
// "name: message" and the check ends; the next check runs.
#include <string_view>

namespace calcule {
class proc;
}

namespace ledger {

// Payment instruments of `banci` (opened from the company when not open) against the payments
// `j` and the chart `f`. Always: an instrument for every code of `j` below 9999 that `banci`
// lacks, instrument 0 "CASA" (5311), the instruments 55, 94 and 95 with their names, the chart
// accounts the instruments name. Under repair: of a duplicated code the first instrument goes,
// its accounts (where the kept one has none) and its balance passing to the next instrument of
// that code.
void verif_bc(calcule::proc& p);

// The chart `f` (rows without a synthetic, duplicated keys: the first row of a key goes and its
// money columns are added to the next row of that key), the note lines `i` (wrong synthetics,
// accounts missing from the chart), then the accounts the posting grid `r` implies through
// `verif_f2`. A locked month turns the repair off and tests nothing.
void verif_f(calcule::proc& p);

// The accounts one synthetic of the grid implies: the synthetic alone and, unless `mode` is 3,
// the synthetic with the goods and sales analytics of the locations `mode` chooses (0 every
// location, 1 shops: `tip_stoc` 1, 2, 3 or 7, 2 depots: 4, 5 or 6). A missing account is
// reported and, under repair, appended with type "B" and its key as name.
void verif_f2(calcule::proc& p, std::string_view synthetic, int mode);

// Ordinary payments of the working month in `j` on instruments below 51 or 55, 94, 95: unknown
// employee (reported only), cash through the expense-advance instrument, unknown partner,
// location, invoice and accounts, a row with both a receipt and a payment.
void verif_j(calcule::proc& p);

// Employees of `pers` with their teams (`echi`, opened when not open) and job functions (`saly`
// rows of kind 3, opened when not open). Always: team 0 "*", location "0" "NEVOI INTERNE"
// (method 5), function 0 "*". Under repair: duplicated teams (the first row of a code goes),
// numbers for employees without one, names and work places trimmed, unknown references
// pointed to the fallback rows.
void ver_pers(calcule::proc& p);

// Completes the chart `f` with every account the posting grid `r` can produce, silently
// (the location analytics of `h` for location placeholders, those of the profit centres of `d`
// for 999995). Does nothing in a locked month.
void fa_cont(calcule::proc& p);
// Makes sure `f` holds the synthetic alone and the synthetic with `analytic` (name "??? " +
// key, no type). False for an empty synthetic.
bool fa_cont2(calcule::proc& p, std::string_view synthetic, std::string_view analytic);

}  // namespace ledger
