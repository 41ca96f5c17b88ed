#pragma once
// What the client invoice layout (`cli::f_lista_fct`, "factura3" by default) reads besides the
// header `o`: its lines in `c` through a relation on `refer`, the VAT by rate in the cursor
// `tvacota` (cota, baza, tva) and the variables x_furnizor, x_cif_furnizor, x_client,
// x_cif_client, x_total_baza, x_total_tva.
#include "base/result.h"

namespace calcule {
class proc;
}

namespace stock {

// For the current document of `o`. `c` is left ordered by `refer`.
base::Status prepare_factura(calcule::proc& p);

}  // namespace stock
