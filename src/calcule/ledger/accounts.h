#pragma once
// Account keys and account placeholders of the posting grid.
#include <string>
#include <string_view>

#include "base/result.h"

namespace calcule {
class proc;
}

namespace ledger {

// The account key: the trimmed synthetic filled with blanks to 4 and cut to 4, followed by the
// trimmed analytic, an analytic "0" or "00" counting as none.
std::string sir_cont(std::string_view synthetic, std::string_view analytic);
// The key as note lines store it in `key_d` and `key_c`: filled with blanks (or cut) to 35.
std::string key35(std::string_view synthetic, std::string_view analytic);

// True for the synthetic placeholders "9999", "9998", "9997" and "9996" (trailing blanks ignored).
bool in_sint9(std::string_view synthetic);

// Resolves a synthetic placeholder through the article types `tip_mf` (tag `ord`, left on the
// row looked up): 9999 `cont_s`, 9998 `cont_ada`, 9997 `cont_vn`, 9996 `cont_ch`, as stored; an
// article type missing from the table gives an empty text. Any other synthetic comes back trimmed.
base::Result<std::string> sint_99(calcule::proc& p, std::string_view synthetic, int tip_mf);

// The display form of an account: the trimmed synthetic, then "." and the trimmed analytic
// when there is one.
std::string kontmare(std::string_view synthetic, std::string_view analytic);

}  // namespace ledger
