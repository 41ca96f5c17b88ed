#pragma once
// Treasury: the currency revaluation of a payment instrument at the month's closing rate, the
// revaluation of a carried currency invoice, and the bank identifier code of an account number.
#include <string>
#include <string_view>

#include "base/result.h"

namespace calcule {
class proc;
}

namespace partners {

// Revalues instrument `bc` at `rate`: the earlier revaluation rows of `j` deleted, one row of the
// cursor `regul_bc` added, and the difference written as a receipt or payment row of `j` on the
// month's last day. Rate 0 only writes the check-report line; a locked `j` (read-only) is
// refused with 111 before anything changes; no revaluation type in `opp` changes nothing.
base::Status regul_curs_banca(calcule::proc& p, int bc, double rate);

// Revaluation of a carried currency invoice: does nothing.
void clc_soldvltfct(calcule::proc& p);

// The bank identifier code of a Romanian account number from the installation's "bici.dbf":
// the bank's code, "TREZROBU" for a treasury account, or eight blanks.
std::string bici(calcule::proc& p, std::string_view iban);

}  // namespace partners
