#pragma once
// The month close of payroll: the next month's payroll settings and employees (`tsm_sal`) and
// the employees' expense-advance balances (`tsm_deco`). Both read the working month's tables of
// the form's workspace (`pers`, `saly`, `d`, `j`) and write the next month's through the
// next-month frame, each in one transaction under the month's run lock.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "calcule/run.h"

namespace calcule {
class proc;
}
namespace tables {
class Table;
}

namespace ledger {

// The result text of a refused payroll copy.
inline constexpr std::string_view nu_s_a_transmis = "NU s-a transmis";

// What `tsm_sal` gives: `transmis` true when it copied; false with `text` "NU s-a transmis"
// when the next month already holds employees and `fortez_sal` is not 1 (nothing written).
struct tsm_sal_result {
    bool transmis = false;
    std::string text;
};

// The pay inputs of an employee's row that the copy into the next month sets to 0 (`r8` and
// the balances stay).
std::span<const std::string_view> pers_inputs_cleared();

// Sign with which retention 1..8 moves its balance, from the rows of kind 7 of `d` (`ord` the
// retention, `tip2` 1 gives +1, 2 gives -1, else 0); index 0 is unused, a missing row gives 0.
base::Result<std::array<int, 9>> retention_signs(tables::Table& d);

// Copies the working month's payroll settings `saly` and employees `pers` into the next month
// (`salynou`, `persnou`): the settings row for row, every employee with its inputs cleared,
// `co_ef` accumulated in December (else 0) and each retention balance moved by its sign; in
// December also the annual tax sheets `ff1`, `ff2` into the next year (its dependants' table
// `pint` made when missing, never copied). `saly` and `d` are opened when not open.
base::Result<tsm_sal_result> tsm_sal(calcule::proc& p);

// Carries every employee's expense-advance balance into `sold` of the next month's `persnou`:
// the opening `sold` plus the month's payments of `j` by `marca` (without a partner
// `platit` - `incasat`, with one `incasat` - `platit`); an employee missing from the next month
// gets a copy of the working month's row. Every other employee of the next month gets 0.
// `ctx.cls_d` is set to the working date.
base::Status tsm_deco(calcule::proc& p);
base::Status tsm_deco(calcule::proc& p, calcule::run_ctx& ctx);

}  // namespace ledger
