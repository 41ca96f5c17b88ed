#pragma once
// Small utilities of the stock library: the all-movements join (`miscall`), packing the company's
// and the installation's open tables (`pakuie`), copying rows between open tables (`copy_gath`),
// the profit-centre match of a rule (`is_cprofit`), the articles' carry-forward (`tsm_prod`, a
// no-op: one articles file serves every month) and the months between two dates (`luniram`).
#include <optional>
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/result.h"

namespace calcule {
class proc;
}
namespace tables {
class Table;
}

namespace stock {

// Further conditions of the all-movements join, as values (never as statement text); an empty
// optional does not restrict.
struct miscall_where {
    std::optional<std::string> cod_g, den_m, refer;
    std::optional<int> tip_art;
    base::Date from, to;  // document dates, inclusive; empty: open
};
// Every movement line of `c` (with its locations in `h`, article in `k`, document in `o`, article
// type, document type, partner and line kind) that meets `w`, into a cursor `alias` of 48 columns;
// a missing joined row leaves its columns null (`codart` empty); a line of an article that is not
// stocked shows no locations and 20 blanks as their names.
base::Result<tables::Table*> miscall(calcule::proc& p, const miscall_where& w = {}, std::string alias = "miscall");

// Packs every table of areas 1 to 100 in the company's data folder (the folder of area 3's file)
// or the installation folder (the registry's) when `s_rein` is 1; tables held elsewhere stay
// open shared; each is opened again shared in its area under its alias, row-optimistic.
void pakuie(calcule::proc& p);

// Appends every row of `source` (its order and filter) to `target` by field name; the target's
// auto-increment field numbers itself. Nothing is committed.
base::Result<bool> copy_gath(calcule::proc& p, std::string_view source, std::string_view target);

constexpr bool is_cprofit(double rule, double line) { return rule == 0 || rule == line; }

inline void tsm_prod(calcule::proc&) {}

// Whole months between two dates (days do not count); 0 when d2 is before d1.
int luniram(base::Date d1, base::Date d2);

}  // namespace stock
