#pragma once
// Partner ledger cards over a range of months: from the document headers and payments
// (`fisa_fur`, `fisa_cli` into `lista1`) and from the accounting notes (`fisa_cli_cont2` into
// `fcc`). Months whose files do not exist contribute no rows and get no files.
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/result.h"

namespace calcule {
class proc;
}

namespace partners {

// Partner selection of the cards: 2 one partner, 3 partners whose `cod` matches a pattern,
// 4 (document cards only) partners whose `tip` differs from a kind, any other all partners.
struct card_selection {
    int selection = 0;
    std::string cod_f;    // selection 2
    std::string pattern;  // selection 3: `*` any run, `?` one character, every other character as text
    int valuta = 0;       // document cards: 0 every currency, else only rows of that currency
    int tip = 0;          // selection 4
};

// `pattern` matched against `text` (both trimmed): `*` any run of characters, `?` one.
bool like(std::string_view pattern, std::string_view text);

base::Status fisa_fur(calcule::proc& p, base::Date from, base::Date to, const card_selection& sel);
base::Status fisa_cli(calcule::proc& p, base::Date from, base::Date to, const card_selection& sel);

// Side 1 suppliers, 2 clients. The currency of `sel` is not used.
base::Status fisa_cli_cont2(calcule::proc& p, base::Date from, base::Date to, const card_selection& sel, int side);

// The partner accounts of a side (synthetic accounts compared whole).
bool is_partner_account(int side, std::string_view sint);

}  // namespace partners
