#pragma once
// Posting of stock and invoice documents into note lines: one document (`cont_1fct`), the
// month (`cont_fct`), the rule-driven mode (`cont_1fct1` with the shop passes), the simplified
// mode (`cont_1fct2`, `appent`, the five accounts `alte_cont`), and the correspondent columns
// of the account journal (`capcon`).
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "calcule/run.h"

namespace calcule {
class proc;
}

namespace ledger {

// Posts the document `xnrf` on which `o` stands, inside a transaction of the form's workspace:
// its earlier lines go (its own only: same `nrf`, no payment link, not work numbers 91/92, the
// same `id15`), the posting mode writes the new ones, the VAT on collection moves to 4428, the
// revaluation line of note 971 is added, and the form commits. A failure rolls the document
// back (its earlier lines stay) and is one finding. Nothing for an empty number or a locked month.
base::Status cont_1fct(calcule::proc& p, run_ctx& ctx, std::string_view xnrf);

// Reposts the documents of the month of `ctx.cls_d`: every kind for 0, else one document kind.
base::Status cont_fct(calcule::proc& p, run_ctx& ctx, int xtipart = 0);

// The rule-driven mode: the grouped lines offered to the grid by the document kind's scenario,
// then the shop passes. Expects the earlier lines deleted.
base::Status cont_1fct1(calcule::proc& p, run_ctx& ctx, std::string_view xnrf);
// The shop passes of the rule-driven mode (transfer entries at retail value, shop totals).
base::Status shop_passes(calcule::proc& p, run_ctx& ctx, std::string_view xnrf);

// The simplified mode: fixed accounts of the article type, the document type and `cont_alte`.
base::Status cont_1fct2(calcule::proc& p, std::string_view nrf);
// One note line of the current document of the simplified mode, or the "cont eronat" finding.
// `group` is the grouped-lines row the line comes from (its `refer` and line kind).
struct simple_group {
    std::string refer;
    int tip_art = 0;
    std::string denum;
};
base::Status appent(calcule::proc& p, const simple_group& group, std::string_view sdeb, std::string_view adeb,
                    std::string_view scdt, std::string_view acdt, double suma, std::string_view text);
// Mode 1 loads `p.cont_alte(1..5)` from the grid rows of value kinds 999..995; any other mode
// saves them there.
base::Status alte_cont(calcule::proc& p, int mode);
// Saves `p.cont_alte(index)` into the grid row of value kind `la_ce` (appended when missing).
base::Status alte_cont2(calcule::proc& p, int la_ce, int index);

// The correspondent-account columns of the account journal. The list `ct` is built by part 1
// and serves the later parts; `lgct` columns per part; the columns go to `core::jurcont()`.
struct capcon_state {
    struct account {
        std::string sint, ana, sint_c, ana_c;
    };
    std::vector<account> ct;
    int lgct = 10;
};
base::Result<bool> capcon(calcule::proc& p, capcon_state& st, int xparte, std::string_view xcont, int xdbcd,
                          std::string_view xana, std::string_view xxcore = {}, bool totiana = false);

}  // namespace ledger
