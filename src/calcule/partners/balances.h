#pragma once
// Partner balances of the working month: invoices and payments per partner account
// (`bal_pe_cont`), and the open items of clients and suppliers (`temp`).
#include <string>
#include <string_view>

#include "base/result.h"

namespace calcule {
class proc;
}

namespace partners {

// Posted invoice amounts on 40*/41*/46* (409*/419* left out), unposted rests (one per number
// and partner), carried invoices and every payment of a partner; an empty code means all.
base::Status balfc_cont(calcule::proc& p, std::string_view cod_f = {});

// Client invoices with their collections (`neincasate`) and supplier invoices with their
// payments (`neplatite`), from the documents or, with `s_balfurcli` 1, from the card of notes.
base::Status neincasate(calcule::proc& p, std::string_view cod_f = {});
base::Status neplatite(calcule::proc& p, std::string_view cod_f = {});

}  // namespace partners
