#pragma once
// The monthly sick-leave fund declaration: the employee annex `CASS2_A2` (one row per pay
// record on the payroll, its certificates' days and fund amounts) and the header annex
// `CASS2_A1` (the company, the contribution, the indemnity groups and the settlement).
#include <string>
#include <vector>

#include "base/date.h"
#include "calcule/payroll/row.h"

namespace core {
struct numbered_settings;
}
namespace calcule {
class host_form;
}

namespace calcule::payroll {

class saly;

// The values of the calling form the declaration writes.
struct decl_form {
    double codf = 0;        // the company's fiscal code
    std::string cas_asig;   // insured kind, two characters
    base::Date datalich;    // settlement date of the payroll
    std::string rj, rn, ra; // trade-register parts
};

struct declaration {
    std::vector<row> employees;  // CASS2_A2
    row header;                  // CASS2_A1
};

// The indemnity group (1..5) of an indemnity code: "08" pregnancy and confinement 3, "09" care
// of a sick child 4, any other code ordinary illness 1.
int indemnity_group(const std::string& cod_indemn);

// The declaration of `month`/`year` on rows in memory: `pers` in the table's order, `certs` the
// month's certificates in record order (by `marca`; a marca's certificates go to its first pay
// record on the payroll). The header's settlement is computed (`settle`).
declaration decl_rows(const saly& s, const core::numbered_settings& company, int month, int year,
                      const std::vector<row>& pers, const std::vector<row>& certs, const decl_form& form);

// The settlement of a header row: `tot_cuant_` from the groups, then `tot_virat` or `tot_recup`.
void settle(row& header);

// On the form's tables: `pers` open on the working month; `cmedh` when open (else the month's
// file is opened and closed again); `CASS2_A1`/`CASS2_A2` opened when not open. Both annexes
// are replaced in one transaction of the form's workspace; `CASS2_A1` is left on its row.
// False (and the error through `saly::Error`) when nothing was written.
bool decl_fnuas(saly& s, calcule::host_form& form, const decl_form& values);

// The settlement of the current row of `CASS2_A1`, committed. False when there is no row or
// it could not be written.
bool decl_fnuas2(saly& s, calcule::host_form& form);

}  // namespace calcule::payroll
