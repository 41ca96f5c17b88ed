#pragma once
// Retail price arithmetic: the VAT and markup contained in a retail price, the retail price after
// a reduction, prices with and without VAT, and the split of a consignment sale. Pure functions
// of their arguments and of the decimals settings of the application object (`s_tva`, `s_zeci`,
// `nrzpr1`, `s_zmg`, `cota_2`) and of `proc::nrz_tvan`; the forms without arguments read the
// current line of `c` (`pret_mag`, `pret_in`, `dif_pret`, `tva_v`).
#include <optional>

#include "base/result.h"

namespace calcule {
class proc;
}

namespace stock {

// The VAT contained in a VAT-inclusive price: 0 when the company is not a VAT payer (`s_tva` 0
// or 2), else p * t / (t + 100) at `nrz_tvan` decimals.
double f_tvan(const calcule::proc& p, double pret_mag, double tva);
// The markup contained in a retail price: p - i - f_tvan(p, t) at `nrz_tvan` decimals; 0 when
// p is 0.
double f_ada(const calcule::proc& p, double pret_in, double pret_mag, double tva);
// The retail price after a reduction given without VAT, at `s_zmg` decimals.
double f_newam(const calcule::proc& p, double pret_mag, double dif_pret, double tva);
// The VAT-inclusive price: q plus q * t / 100 at `s_zeci` decimals (q itself not rounded).
double f__pa2(const calcule::proc& p, double pret, double tva);
// The price without VAT: p / (1 + t / 100) at `nrzpr1` decimals; 0 when p is 0. The method and
// the free procedure the entry lines call are this one function.
double f__pvft2(const calcule::proc& p, double pret_tva, double tva);

// The same on the current line of `c` (`pret_mag`, `pret_in`, `dif_pret`, `tva_v`; `f__pa2`
// takes `pret_out`); an error when `c` is not open or unreadable.
base::Result<double> f_tvan(calcule::proc& p);
base::Result<double> f_ada(calcule::proc& p);
base::Result<double> f_newam(calcule::proc& p);
base::Result<double> f__pa2(calcule::proc& p);

// Sets `pret_out` of the current row of `c` from its `pret_mag` and `tva_v` (through f__pvft2);
// leaves `c` selected and the row in its buffer.
base::Status recpout(calcule::proc& p);

// One part of a consignment sale `s` at consignment percentage `c`: 1 the consignor's deposit
// value (not rounded), 2 the markup, 3 the VAT of the markup at `cota_2` (both whole units);
// any other part gives no amount.
std::optional<double> moncon(double s, int part, double c);

}  // namespace stock
