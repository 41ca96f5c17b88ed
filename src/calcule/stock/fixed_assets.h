#pragma once
// The fixed-asset card roll-up (`mf.calcul`): one card of `mifix` and its schedule rows in
// `mifix2` rolled up into the working month's depreciation `vallun` and the current location
// `gest`; the schedule rows after the card's exit are removed.
#include <string_view>

#include "base/result.h"

namespace calcule {
class proc;
}

namespace stock {

// When the current card is not (`key`, `tip_art`), `mifix` is only filtered to the kind and put
// on the key ("keye inexistenta in mifix2 " when missing); a second call computes.
base::Status mf_calcul(calcule::proc& p, std::string_view key, int tip_art);

}  // namespace stock
