#pragma once
// The payroll posting `cont_sal`: the working month's pay records and the employer
// contributions of its recapitulation turned into note lines of work number 21, by the rules
// of the posting grid `r`.
#include <array>
#include <string>
#include <vector>

#include "base/result.h"

namespace calcule {
class proc;
}

namespace calcule::payroll {

class saly;

// Work number of the payroll's note lines and rules.
inline constexpr int payroll_work = 21;

// The pay-record amounts summed per work place and employment kind.
enum class pay_sum {
    negociat, brut, boala_soc, boala_cas, boala_am, cass_ol_s, cass_ob_s, impozit, imp_ret, somaj, casat,
    avans_ac, avans_prim, avans_co, avans_bo, r1, r2, r3, r4, r5, r6, r7, r8, fond_sal, val_tic, count_
};
using pay_sums = std::array<double, static_cast<size_t>(pay_sum::count_)>;
// The `pers` field of each sum, in the order above.
const std::array<const char*, static_cast<size_t>(pay_sum::count_)>& pay_sum_fields();

// One rule of the grid, as read.
struct sal_rule {
    int la_ce = 0, cm = 0, semn = 0, nr_nota = 0;
    double proc = 0;
    std::string cod_g, s_deb, a_deb, s_cdt, a_cdt, text;
};

// The first-pass amount of a rule for a group of work place `cod_g` (trimmed) and employment
// kind `kind` (1 permanent, 2 civil contract, 3 pensioner): 0 when the rule's kind posts
// nothing in this pass or the rule's place or employment kind does not match the group.
double pass1_amount(const sal_rule& rule, const std::string& cod_g, int kind, const pay_sums& sums);

// The `recap` field that a second-pass rule of kind `la_ce` posts; nullptr for other kinds.
const char* pass2_field(int la_ce);

// Posts the working month's payroll. Needs `i`, `r`, `pers` and `tip_misc` open in the form's
// workspace. Deletes the lines of work number 21 (not while `local_contare` is false), stores
// `cm` 0 of the payroll rules as 1, posts the pay-record sums of the records on the payroll
// (`in_stat` not 1), rebuilds the recapitulation (`cre_vars2`) and posts its employer amounts;
// all in one transaction of the form's workspace, under the month's batch lock. A locked month
// (`w_ro`) changes nothing. True when both passes ran; false for a locked month, or when the
// recapitulation was not rebuilt (the second pass is then left out and the user told why).
// A failure rolls everything back and is returned.
base::Result<bool> cont_sal(calcule::proc& p, saly& saly1);

}  // namespace calcule::payroll
