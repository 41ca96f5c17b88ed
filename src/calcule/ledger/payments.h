#pragma once
// Payment posting: the month's payments and collections of `j` become note lines of work number
// 91, its compensations one line of note 998 under work number 92.
#include <string_view>

#include "base/result.h"

namespace calcule {
class proc;
}

namespace ledger {

// Reposts every payment of the working month (each in a transaction of the form's workspace: a
// failure rolls that payment back, is one finding and the run goes on), then the month's
// compensation note. Nothing in a locked month or when `s_inccc` is neither 1 nor 2.
base::Status cont_plt(calcule::proc& p);

// Reposts the payment on which `j` stands: deletes its lines (by `id10`) and writes them again.
// A cash-register instrument keeps its lines. Findings go to the check report.
base::Status cont_1plt(calcule::proc& p);

// Puts the accounts and both keys into the current note line of `i`; the sides are swapped for
// a personal expense settlement (instrument 55) of the current payment without partner.
base::Status cont_casa(calcule::proc& p, std::string_view dbs, std::string_view dba, std::string_view crs,
                       std::string_view cra);

}  // namespace ledger
