#pragma once
// Money sums of the current invoice or partner: settled amounts, collections and payments by
// instrument kind, a partner's invoices of the month, the totals of a client invoice. They read
// `j`, `o`, `l` and `c` of the form's workspace and put back the caller's selected table.
#include <string>
#include <string_view>

#include "base/result.h"

namespace calcule {
class proc;
}

namespace partners {

// Kinds of `incas1` / `plat1`.
namespace sum_kind {
constexpr int cash = 0, bank = 1, earlier = 2, no_invoice = 3, partner = 4, advances = 5, compensations = 6,
              balance = 7;
}

// VAT parts of the invoice's rows of kind 0: added for a collection, subtracted otherwise.
// `j` ends in its own order.
base::Result<double> plt1tva(calcule::proc& p, std::string_view nrf);
// Collections (`incas1`) and payments (`plat1`) of the current invoice (`o`) or partner (`l`) by
// kind; `j` is left on tag refer (cod_f after kind 4).
base::Result<double> incas1(calcule::proc& p, int kind);
base::Result<double> plat1(calcule::proc& p, int kind);
// The current partner's client (kind 2) / supplier (kind 1) invoices of the working month; `o`
// is left on tag cod_f and `l` selected.
base::Result<double> fct_cli(calcule::proc& p);
base::Result<double> fct_fur(calcule::proc& p);

// A total of the current client invoice (lines `c` by refer): 1 the total (written into
// `val_tot` when it differs), 2 standard base, 3 standard VAT, 4 exempt, 5 reduced base,
// 6 reduced VAT, 8 export. Another kind answers nullopt after computing.
struct clc1fc_result {
    bool is_amount = true;
    double amount = 0;
};
base::Result<clc1fc_result> clc1fc(calcule::proc& p, int kind);

// Settled amount (collections - payments, kinds 0, 7, 8) of the invoice over every row of `j`
// whatever its filter or order, row `id10` left out when not 0; kept in the one-row cursor `plt1f`.
base::Result<double> plt1f(calcule::proc& p, std::string_view nrf, double id10 = 0);
// The same within the working month; order and filter of `j` put back.
base::Result<double> plt1flc(calcule::proc& p, std::string_view nrf);

}  // namespace partners
