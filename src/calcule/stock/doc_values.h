#pragma once
// The recomputation of the values of the month's documents.
namespace calcule {
class proc;
}

namespace stock {

// Every document dated in the working month, by kind: invoices' totals and settled amounts,
// transfers, shop sales (with their cash-register report), production orders, price changes;
// documents without kind or number are deleted under automatic repair.
void ver_fct_val(calcule::proc& p);

}  // namespace stock
