#pragma once
// The value report of a stock location: `crerg` works out the opening goods and packaging values,
// compares them with the location's accounts (371 with the location's `ana_mag`, and `ctamb`),
// then `crerg1` builds the cursor `fs` (tags `data`, `refer`, `lista`) with the month's
// documents, price differences, takings and payments and the running balances in `lista` order.
#include <string_view>

#include "base/result.h"

namespace calcule {
class proc;
}
namespace tables {
class Table;
}

namespace stock {

struct crerg_options {
    int f_cmrg1 = 0;  // the outputs holder's option: card and voucher takings of shop sales as outputs
};

// Messages about the opening go to a warning box while `proc::verbose` is true, else to the
// check report (a batch caller such as the month close); each names the location.
base::Result<tables::Table*> crerg(calcule::proc& p, std::string_view cod_g, const crerg_options& o = {});
base::Result<tables::Table*> crerg1(calcule::proc& p, std::string_view cod_g, double sold_m, double sold_a,
                                    int metoda, const crerg_options& o = {});

}  // namespace stock
