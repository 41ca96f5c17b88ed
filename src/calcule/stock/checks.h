#pragma once
// The month's data checks of the stock module: partners, type tables, recipes, opening rows,
// articles and VAT rates. Each check appends one finding per problem to the check report
// (`err_text` mode 2) and goes on; repairs run while the object's automatic repair is on,
// except those marked as always made. A table a check cannot read or write gives one finding
// naming it, and the check goes on with its next step.
#include <string_view>

#include "base/result.h"

namespace calcule {
class proc;
}

namespace stock {

// The mark a finding carries before its line break when the check deleted the row it reports.
inline constexpr std::string_view sasters = " s-a sters";

// Partners of `l`: empty and duplicated fiscal codes; under repair the rows reported are
// deleted (one per code and run) and every name is rewritten in the case `nume_tert` asks.
void verif_l(calcule::proc& p);
// Duplicated rows of `tip_doc`, `tip_mf` (by `ord`) and `h` (by `cod_g`); locations whose
// stock-keeping method is 0 get 5 (always).
void verif_tipuri(calcule::proc& p);
// Recipes of `retete` with a finished-product row and no header row get a header (always).
void verif_retete(calcule::proc& p);
// Opening document headers of `o` (dated before the month): an empty date or number deletes
// the row (always, except in a locked month, where they are only reported).
void verif_si_ben(calcule::proc& p);
// Opening payments of `j`: an empty date, or both amounts filled, deletes the row (as above).
void verif_si_plat(calcule::proc& p);
// Articles of `k` against `tip_mf`, duplicated article names, recipe components against `k`.
void verif_k(calcule::proc& p);
// True for a rate in force (0, `cota_1`..`cota_3`); otherwise the warning "cota TVA eronata"
// and false.
bool ver_cota(calcule::proc& p, double rate);

}  // namespace stock
