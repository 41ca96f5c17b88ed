#pragma once
// Helpers shared by the VAT register, the VAT journals and the declaration.
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/result.h"
#include "base/text.h"
#include "calcule/partners/files.h"

namespace calcule {
class proc;
}
namespace tables {
class Table;
}

namespace partners {

// The key by which payments find their invoice: trimmed partner code and trimmed number.
inline std::string match_key(std::string_view cod_f, std::string_view nrf) {
    std::string k(base::trim(cod_f));
    k += '\x01';
    k += base::trim(nrf);
    return k;
}

// Opens table `crt` of the registry for `date` through the form's data layer under `alias` in a
// free area of the form's workspace (shared, optimistic row buffering). An alias already open is
// used as it is unless `reopen` asks for a fresh opening. A table that cannot be used ends the
// run through the data layer.
base::Result<tables::Table*> open_alias(calcule::proc& p, int crt, base::Date date, std::string_view alias, bool reopen);

}  // namespace partners
