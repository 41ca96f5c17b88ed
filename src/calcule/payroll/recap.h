#pragma once
// The monthly payroll recapitulation `cre_vars2`: the month's pay records added up into one
// row of `recap`, with the employer contributions and their caps computed from the totals.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "calcule/payroll/row.h"

namespace calcule {
class host_form;
}

namespace calcule::payroll {

class saly;

// The recapitulation of `pers` rows for a month of `year`, on rows in memory. `xcodg` keeps one
// work place, `xcod2` one group of work places (`groups`: trimmed `cod_g` -> trimmed `cod2` of
// the stock locations; a work place missing from it fails the group). The cap lines go to `caps`.
row recap_row(const saly& s, int year, const std::vector<row>& pers, std::string_view xcodg,
              std::string_view xcod2, const std::map<std::string, std::string>& groups, std::string& caps);

// On the form's tables: `pers` open on the working month, `h` when a group is given. Opens
// registry table 213 under the alias `recap`, replaces the month's row and leaves `recap`
// selected on it. False when it stopped (working days not set, a table missing) and nothing
// was rebuilt.
bool cre_vars2(saly& s, calcule::host_form& form, std::string_view xcodg = {}, std::string_view xcod2 = {});

}  // namespace calcule::payroll
