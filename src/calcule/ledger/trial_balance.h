#pragma once
// The trial balance of the working month and its closing notes (950 revenues and expenses into
// 121, 990 VAT), the carry of the balances into the next month's chart, the journal numbering,
// and the small operations beside them.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "calcule/run.h"

namespace calcule {
class proc;
}

namespace ledger {

// The trial balance of the month of the working date, on the tables of the form's workspace
// (`f` chart, `i` note lines; `idn` opened when missing). Findings go to the check report; an
// error inside one step rolls that step back, is one finding, and the run goes on. A locked
// month returns at once; the month's run lock (calcule::month_lock) held by another station
// refuses the run with a stop message naming the holder, and the refusal is returned.
base::Status clc_bal(calcule::proc& p);

// Adds the current note line of `i` to the turnover of its two accounts in `f` (appending a
// missing account; a missing debit account is reported). The order of `f` is kept.
base::Status act_rul(calcule::proc& p);

// The revenue and expense totals of a balance run: keys in the order first met.
struct closing_totals {
    std::vector<std::string> tcont;
    std::vector<double> tdb, tcd;
    int maxcrt = 1;  // next free position, 1-based
};
// Side 1 adds the amount to the credit total of the account, any other side to the debit total.
void adcttb(closing_totals& t, std::string_view sint, std::string_view ana, double amount, int side);

// The sides of a final balance by the type of the current row of `f` ("A", "P", else bifunctional).
double tot_deb(std::string_view tip_p, double balance);
double tot_crd(std::string_view tip_p, double balance);
base::Result<double> tot_deb(calcule::proc& p, double balance);
base::Result<double> tot_crd(calcule::proc& p, double balance);

// The VAT closing of note 990 from the month's figures: C (credit turnover of 4427), D (debit
// minus credit turnover of 4426) per analytic, R (opening balance of 4424).
struct vat_figures {
    std::vector<std::string> analytics;  // those of 4427 in row order, then the others of 4426
    std::vector<double> c, d;            // C(a), D(a) by the same position
    double r = 0;
};
struct closing_line {
    std::string s_deb, a_deb, s_cdt, a_cdt;
    double suma = 0;
    std::string text;
    bool operator==(const closing_line&) const = default;
};
std::vector<closing_line> vat_closing(const vat_figures& v);

// The analytic of 121 that closes an account of analytic `ana` under `s_vc` (1, 2, 3, 5).
std::string ana_121(int s_vc, std::string_view ana);

// On the current note line: a debit 411 or 4111 becomes 418 when `ctx.odoc` is the
// delivery-note type `s_aviz`.
base::Status cont_aviz(calcule::proc& p, const run_ctx& ctx);

// Calls the regeneration of the VAT-on-collection note for a month; the single place the
// balance reaches it.
base::Status tva_la_incasare(calcule::proc& p, run_ctx& ctx, int month, int year);

}  // namespace ledger
