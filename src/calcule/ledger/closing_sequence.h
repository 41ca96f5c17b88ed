#pragma once
// The month close as one sequence of carries into the next month, in the order they require:
// balances, shops and stock, then payroll before the expense advances, then partners.
#include <string>
#include <vector>

#include "base/result.h"
#include "calcule/run.h"

namespace calcule {
class proc;
}

namespace ledger {

// One carry of the sequence: its name, whether it carried, and why not.
struct carry_outcome {
    std::string name;
    bool carried = false;
    // Empty when carried; the refusal ("NU s-a transmis", the partner carry's duplicate numbers)
    // or the error's text otherwise.
    std::string why;
};

// Runs `tsm_plt`, `tsm_mag`, `tsm_stoc`, `tsm_sal`, `tsm_deco` and `tsm_fact` in that order. Each
// carry is its own transaction: a failure rolls back that carry only (it was shown by the carry),
// the earlier ones stand and the sequence goes on, except that the advances (`tsm_deco`) are not
// carried when the payroll copy failed with an error. A refused payroll copy (the next month
// already has its employees) still lets the advances be carried into them.
std::vector<carry_outcome> close_month(calcule::proc& p, calcule::run_ctx& ctx);

}  // namespace ledger
