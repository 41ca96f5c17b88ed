#pragma once
// The purchases and sales VAT journal: the VAT period, the journal cursor `jv` (one row per
// document, cash takings, VAT-on-collection invoice or payment, over the amount columns c5..c30),
// and the summary `tvai_300` of the VAT on collection not yet exigible.
#include "base/date.h"
#include "base/result.h"

namespace calcule {
class proc;
struct run_ctx;
}  // namespace calcule

namespace tables {
class Workspace;
}

namespace partners {

// The VAT period that holds a month: first and last month of the same year and their first and
// last days.
struct tva_period {
    int xll1 = 0, xll2 = 0;
    base::Date data_tva1, data_tva2;
};

// The period of month `m` of year `y` by the company's periodicity `s_tval` of the application:
// "A" the year, "S" the half-year, "T" the quarter, anything else the month itself.
tva_period tva_date(int m, int y);

// Appends one document row to `jv` in group `grupa` from the current row of the working set
// `temp` (number, date, partner name, attribute and code, treatment, kind; `e_fct` 1).
base::Status jur_tva_ada(calcule::proc& p, int grupa);

// The journal of the VAT period holding `date`: the register rebuilt for every month of the
// period (`tvai_nc`), `jv` made anew with the VAT-on-collection rows and the document rows of
// every month, `tvai_300` made anew, the register closed and packed, and the messages (the
// rebuilds' findings and the unplaced lines) shown in one warning box. `period` receives the
// period. With `cu_furtxinv` reverse-charge purchases stand in the sales journal too (group 6).
// Needs the working month's `l`, `k`, `h`, `tip_doc`, `tip_mf` and `f` open.
base::Status jur_tva_2013(calcule::proc& p, calcule::run_ctx& ctx, base::Date date, bool cu_furtxinv,
                          tva_period& period);

// The journal of one month under the rules before VAT on collection, into the narrow `jv`
// (made anew): every document of the month's files whatever its date, treatment 11 taken as 2,
// no register, no totals.
base::Status jur_tva_2012(calcule::proc& p, calcule::run_ctx& ctx, base::Date date, bool cu_furtxinv);

// The variables the journal layouts (reports/jurnal_vanzari.rap, jurnal_cumparari.rap) read
// for their column captions: x_cota1 .. x_cota5, the rate slots of the application in force.
void jurnal_variabile(tables::Workspace& ws);

}  // namespace partners
