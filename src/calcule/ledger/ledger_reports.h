#pragma once
// What the ledger's layouts read: reports/balanta.rap over the chart `f` and
// reports/registru_jurnal.rap over the cursor `rj`.
#include "base/result.h"

namespace calcule {
class proc;
}

namespace ledger {

// Orders `f` by `key` and sets the layouts' variables `x_firma` (the company's name) and
// `x_luna` ("mm/yyyy" of the working date).
base::Status balanta_variabile(calcule::proc& p);

// The month's note lines of `i` into the cursor `rj` in `crtrj` order (equal numbers in record
// order): crtrj, data, nr_nota, jur, text, cont_d, cont_c (accounts as `kontmare` writes them),
// suma. Sets the variables of balanta_variabile and leaves `rj` selected on its first row.
base::Status registru_jurnal(calcule::proc& p);

}  // namespace ledger
