#pragma once
// VAT and prices of document lines: whether a document may carry VAT, the rates of a line, the
// VAT amount and where it is booked, the supplier line's VAT difference, the discounted sale and
// purchase prices, and a VAT-inclusive price made consistent with its rounded net price. They
// work on the current header of `o` and line of `c` (the caller positions both); with `where`
// 1 they work on the entry form's own fields instead, through `line_entry`.
#include <string_view>

#include "base/result.h"

namespace calcule {
class proc;
}

namespace stock {

// The fields of a line that an entry form edits (`val_tva`, `val_tx_inv`, `tva_c`, `tva_v`,
// `pret_dis`, `pret_out`, `pret_in`). A form that calls these procedures with `where` 1
// implements it beside `calcule::host_form`.
class line_entry {
public:
    virtual ~line_entry() = default;
    virtual double line_value(std::string_view field) const = 0;
    virtual void set_line_value(std::string_view field, double value) = 0;
};

// 0 or 1: whether the current document of `o` may carry VAT. Kinds other than 1 and 2 give 0 and
// write nothing; otherwise (unless the month is locked) `tva` of `o` takes the result, a 0 also
// sets `tx_inv` 3, and `o` is committed.
base::Result<int> tva_sw(calcule::proc& p);

// Writes `tva_c` and `tva_v` from the article's rate (`k` by `den_m` on a line).
base::Status tva_coef(calcule::proc& p, int where);

// Writes `val_tva` and `val_tx_inv` from base * rate / 100; on a line commits `c` and runs
// `tva_dif`.
base::Status tva_valori(calcule::proc& p, int where, double baza, double cota);

// `dif_tva` of the current supplier line: computed less entered VAT; commits `c`.
base::Status tva_dif(calcule::proc& p);

// `pret_dis` (from `pret_out` when 0) and `pret_out` after the document discount.
base::Status pretout_cli(calcule::proc& p, int where);

// `pret_in` after the document's two discounts (added, not applied one after the other).
base::Status pretin_fur(calcule::proc& p, int where);

// The price with VAT rebuilt from its net price at `nrzpr1` decimals plus the net price's VAT
// at 2 decimals.
double fa_pretcutva(double pret, double cota);

}  // namespace stock
