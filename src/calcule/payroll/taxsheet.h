#pragma once
// The annual tax sheet on rows in memory: one sheet row per person with the twelve months of
// net income, deductions, taxable base and tax, built from the twelve months' pay records.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "base/date.h"
#include "base/result.h"
#include "calcule/payroll/row.h"

namespace calcule {
class host_form;
}

namespace calcule::payroll {

struct sheet_row {
    double cod_pers = 0;
    std::string nume, prenume;
    base::Date data_vech, data_plec;
    // Index 1..13 by month (0 unused).
    std::array<double, 14> vn{}, dp{}, ds{}, vbc{}, icr{};
};

// One month written into a sheet row (months outside 1..13 write nothing). A tax cleared by a
// zero adds its line to `messages`.
void repl_ff1(sheet_row& r, int p_luna, double p_vn, double p_db, double p_ds, double p_vbc, double p_icr,
              std::string& messages);

// The sheet of `year` from `months[0..11]` (the pay records of each month in file order);
// `sheet` holds the rows already there (their months are rebuilt, their names upper-cased).
// Several records of one person in a month add up; records with `cod_pers` 0 are reported and
// left out. The months' findings and the cleared taxes go to `messages`.
void act_ff(std::map<double, sheet_row>& sheet, int year, const std::array<std::vector<row>, 12>& months,
            bool s_sal18, bool s_sal19, std::string& messages);

// The sheet of the working date's year on the tables: `ff1` and `ff2` open in the form's
// workspace under those aliases, work area 124 free. Each month's pay records (registry 41) are
// read in area 124 through the data layer (a month without its file adds nothing); `ff1` rows
// are found by `cod_pers` or appended (in the order the pay records first show them), their
// months rebuilt; the monthly columns of `ff2` are emptied. The rows are written in one
// transaction of the workspace (a failure leaves both tables as they were) and every finding is
// shown in one warning at the end.
base::Status act_ff(calcule::host_form& form);

}  // namespace calcule::payroll
