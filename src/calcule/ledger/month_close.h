#pragma once
// The month close's carries of balances and stock into the next month (through the frame of
// next_month.h): payment instruments and cash registers, shops kept by value, stock on hand.
#include <string_view>

#include "base/result.h"
#include "calcule/run.h"
#include "platform/os.h"

namespace calcule {
class proc;
}

namespace ledger {

// `tsm_plt`: the next month's `soldnou` rows of the instruments of `banci`. Banks and the cash
// desk: the working month's opening (`sold`) + the month's ordinary payment rows of `j`
// (receipts - payments + favourable - unfavourable differences; currency receipts - payments).
// Cash registers (`lei` 4): `banci.sold` + the net of the next month's `casam`. Rows of other
// instruments and of the shops stay. Needs `banci`, `j` and `sold`.
base::Status tsm_plt(calcule::proc& p, calcule::run_ctx& ctx);
base::Status tsm_plt(calcule::proc& p);

// `tsm_mag`: for every location of `h` kept by value only (`tip_stoc` 3) the last row of its
// value report `fs` (`crerg`, in `lista` order) gives `sold_m` and `sold_a` of its `soldnou` row.
base::Status tsm_mag(calcule::proc& p, calcule::run_ctx& ctx);
base::Status tsm_mag(calcule::proc& p);

// `tsm_stoc`: deletes the next month's opening-stock lines (`miscnou` rows of `tip_art` 0) and
// writes one for every stock row (`stoc1g`) of each other location that its carry rule admits
// (`sw_stoca` for packaging articles, `sw_stoc` for the rest; see `carries_stock`).
base::Status tsm_stoc(calcule::proc& p, calcule::run_ctx& ctx);
base::Status tsm_stoc(calcule::proc& p);

// The carry rule of a location: 0 or 1 every quantity, 2 zero or above, 3 above zero, any other
// value none. The quantity is compared at 3 decimals (its stored form).
bool carries_stock(int rule, double quantity);

// The ledger's open-with-its-program: the desktop opener of `platform::shellexecute` (a normal
// window). The opener hands a file to its program and takes no arguments for it, so
// `parameters` has nothing to go to. Nothing calls it.
inline int shellexecute(std::string_view file, std::string_view folder = {}, std::string_view operation = {},
                        std::string_view parameters = {}) {
    (void)parameters;
    return platform::shellexecute(file, folder, operation, 1);
}

}  // namespace ledger
