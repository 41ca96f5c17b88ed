#pragma once
// The month close's carry of partner invoices and payments (`tsm_fact`) into the next month's
// document headers `fctnou` and payments `pltnou`, through the frame of next_month.h.
#include <string>
#include <vector>

#include "base/date.h"
#include "base/result.h"
#include "calcule/run.h"

namespace calcule {
class proc;
}

namespace ledger {

// One partner line of the month closed (`olde`): a row of `bal_pe_cont` (`s_balfurcli` 0) or of
// the card `fcc` (`s_balfurcli` 1; `tip_art` is then the card's line kind `tip`).
struct olde_line {
    std::string nrf, cod_f, sint, ana, chitanta, doc;
    int tip_art = 0, bc = 0, valuta = 0;
    base::Date data;
    double suma_d = 0, suma_c = 0;                       // bal_pe_cont
    double lei_db = 0, lei_cr = 0, vlt_db = 0, vlt_cr = 0, curs = 0;  // fcc
};

// The account text of the card split at its first ".": the synthetic before it (all of it
// without one) and the trimmed analytic after it.
void split_kont(const std::string& kont, std::string& sint, std::string& ana);

// The duplicate-number warning for `count` numbers.
std::string duplicate_numbers_text(int count);

// `tsm_fact`: replaces the next month's headers dated before its first day and its payments
// paid before it (what an earlier close carried; written over in place, the rest deleted) with
// the month's partner lines:
// - `s_balfurcli` 1: every line of the cards (clients, then suppliers) as an invoice (kinds 1,
//   2, 6, 7) or a payment (3, 4, 8, 9);
// - otherwise, before December: the invoices of `bal_pe_cont` with their posted value, every
//   payment of `j` with a partner copied whole (a new `id10`), the currency value of `o`'s
//   header (whole, or in proportion to a part carried);
// - otherwise, in December: the open amounts only, per invoice, or with `s_incben2` 1 one row
//   per partner and account.
// Invoice rows without a number are numbered "SI1", "SI2", ... in the order written. Before
// anything is deleted, numbers of the next month's own headers (kind 1 or 2) that the carry
// would write again refuse it (not in December): the warning, the list of those headers
// (number, date, kind) in a read-only list, and false, the next month left as it was. Both
// files are packed after a carry. A locked next month or a failure carries nothing (the
// frame's message); the error is returned.
base::Result<bool> tsm_fact(calcule::proc& p, calcule::run_ctx& ctx);
base::Result<bool> tsm_fact(calcule::proc& p);

}  // namespace ledger
