#pragma once
// Stock of a location from the working month's lines: per article and price batch (`stoc1g`,
// `stoc1g1zi` into the cursor `stoc1`), of one article (`stoc1den`, a number or the detail
// cursor `temp`), and the FIFO batches (`fifo`, the cursors `tmps2` and `tmpp3`). They read `c`,
// `o`, `h`, `k`, `tip_mf` and `l` of the form's workspace and write nothing to the tables.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/result.h"

namespace calcule {
class proc;
}
namespace tables {
class Table;
}

namespace stock {

// Which prices a location's method keeps: the input price for 1, 4, 5, 6, the retail price for
// 1, 2, 3, 7.
constexpr bool carries_pret_in(int tip_stoc) { return tip_stoc == 1 || (tip_stoc >= 4 && tip_stoc <= 6); }
constexpr bool carries_pret_mag(int tip_stoc) { return (tip_stoc >= 1 && tip_stoc <= 3) || tip_stoc == 7; }

// `stoc1`: one row per article and price batch up to `end` (default: the last day of the
// working month), shaped by the location's method (method 4: one row per article at its
// weighted average input price, at `nrzpr1` decimals).
base::Result<tables::Table*> stoc1g(calcule::proc& p, std::string_view cod_g, base::Date end = {});
// The same over [start, end]: the stock before `start` goes into `ini`.
base::Result<tables::Table*> stoc1g1zi(calcule::proc& p, std::string_view cod_g, base::Date start,
                                      base::Date end = {});

// The stock of one article. `metoda` chooses the mode (6, 7: the FIFO batch; 1, 2, 4, 5: the sum
// of the lines; 3: 0); `detail` 1 builds the cursor `temp` of the article's lines instead (the
// result is then 0). Prices filter only when not 0 (and carried by the location's method).
base::Result<double> stoc1den(calcule::proc& p, std::string_view cod_g, int metoda, std::string_view den_m,
                              double pret_in = 0, double pret_mag = 0, int detail = 0, base::Date data = {});

// Filters of `fifo`: an article (exactly as stored; none: every article), prices (0: any), a
// batch date (empty: any).
struct fifo_filter {
    std::optional<std::string> den_m;
    double pret_in = 0, pret_mag = 0;
    base::Date data1;
};
// `tmps2`: the FIFO batches of the location (outputs taken from the oldest batch of the same
// article and prices first; a shortage goes to the newest candidate, or to a new batch with an
// empty date when there is none), selected on its first row. `tmpp3` holds the lines.
base::Result<tables::Table*> fifo(calcule::proc& p, std::string_view cod_g, const fifo_filter& f = {});

}  // namespace stock
