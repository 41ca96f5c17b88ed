#pragma once
// The checks of the month's stock documents and lines: lines against their documents, the
// production orders and the cash-register daily reports (`ver_fct`); lines against articles,
// locations, opening stock, prices and transfer pairs (`verif_misc`). Findings go to the check
// report; repairs run while automatic repair is on (off for the object in a locked month).
namespace calcule {
class proc;
}

namespace stock {

void ver_fct(calcule::proc& p);
void verif_misc(calcule::proc& p);

}  // namespace stock
