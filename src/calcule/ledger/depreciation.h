#pragma once
// Depreciation notes: the cards `mifix` and their schedule rows `mifix2` recomputed for the
// working month, and the month's depreciation and wear posted under work numbers 22, 23, 24.
#include <string_view>

#include "base/result.h"

namespace calcule {
class proc;
}

namespace ledger {

// Card kinds (`mifix.tip_art`) and schedule row kinds (`mifix2.tip`).
namespace mifix_kind {
constexpr int fixed_asset = 1, inventory_object = 2, asset_as_object = 3;
}
namespace mifix2_tip {
constexpr int depreciation = 1, value_change = 2, move = 3;
}

// Opens `mifix` and `mifix2` for the working date in the form's workspace when they are not
// open (shared, optimistic row buffering).
base::Status open_mifix(calcule::proc& p);

// Recomputes the fixed-asset cards (kinds 1 and 3) from their schedule rows for the working
// month; an empty key means every card, else only the card of that key.
base::Status clcmf2(calcule::proc& p, std::string_view p_key = {});
// The same for inventory objects (kind 2); a card without rows gets its row of the month.
base::Status clcoi2(calcule::proc& p, std::string_view p_key = {});

// Posts the month's depreciation and wear: by the grid (work numbers 22, 23, 24) or, in the
// simplified mode, through `cont_mf_s`. Nothing in a locked month.
base::Status cont_mf(calcule::proc& p);
// The simplified posting from the article types' accounts.
base::Status cont_mf_s(calcule::proc& p);

// One note line dated the working date under the catalog's note number of the work number;
// nothing for 0.
base::Status appent2(calcule::proc& p, std::string_view psdb, std::string_view padb, std::string_view pscr,
                     std::string_view pacr, double psuma, std::string_view ptextu, int p_nrlucrnou);

}  // namespace ledger
