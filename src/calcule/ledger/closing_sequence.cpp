/*
 * Calls the six carries one after another and turns each result into one entry of the returned
 * list, so that the caller can show them in call order. Payroll and partners are unpacked by hand
 * because they can refuse without an error.
 */
#include "calcule/ledger/closing_sequence.h"

#include "calcule/ledger/month_close.h"
#include "calcule/ledger/partner_close.h"
#include "calcule/ledger/payroll_close.h"
#include "calcule/proc.h"

namespace ledger {

namespace {

carry_outcome outcome_of(std::string name, const base::Status& s) {
    carry_outcome o{std::move(name), static_cast<bool>(s), {}};
    if (!s) o.why = s.error().message;
    return o;
}

}  // namespace

std::vector<carry_outcome> close_month(calcule::proc& p, calcule::run_ctx& ctx) {
    std::vector<carry_outcome> out;
    out.push_back(outcome_of("tsm_plt", tsm_plt(p, ctx)));
    out.push_back(outcome_of("tsm_mag", tsm_mag(p, ctx)));
    out.push_back(outcome_of("tsm_stoc", tsm_stoc(p, ctx)));

    auto sal = tsm_sal(p);
    carry_outcome s{"tsm_sal", sal && sal->transmis, {}};
    if (!sal)
        s.why = sal.error().message;
    else if (!sal->transmis)
        s.why = sal->text;
    out.push_back(s);
    // Either branch adds an entry, so the list keeps six.
    if (sal)
        out.push_back(outcome_of("tsm_deco", tsm_deco(p, ctx)));
    else
        out.push_back({"tsm_deco", false, "tsm_sal: " + sal.error().message});

    auto fact = tsm_fact(p, ctx);
    // The value is read only on success; false there means a refusal.
    carry_outcome f{"tsm_fact", fact && *fact, {}};
    if (!fact)
        f.why = fact.error().message;
    else if (!*fact)
        f.why = "numere de factura deja existente in luna urmatoare";
    out.push_back(f);
    return out;
}

}  // namespace ledger
