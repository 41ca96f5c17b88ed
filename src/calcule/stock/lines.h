#pragma once
// Exit and transfer lines of the entry forms (`scadst11`), the switched-off older variant
// (`scadstoc`), and the small helpers of the same forms: `valges`, `stgnrf`, `stg_doc`, `f_lace`,
// `acc_fc`, `sfnum`, `prtmtr`.
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/result.h"

namespace calcule {
class proc;
}

namespace stock {

struct exit_line {
    std::string den_m, cod_g;  // the article and the location it leaves
    double pret_in = 0, pret_mag = 0, cant = 0;
    int tip_art = 0;           // line kind
    double pret_dest = 0;      // the price at the destination (with VAT for a shop)
    std::string locons;        // the counter-location, empty when none
    std::string doc;           // the note number
};

// Appends the exit line to `c` for the current header of `o` and article of `k` (kind 7: a
// return, `in` true and a negative quantity), the entry line at the counter-location for kinds 4,
// 6, 7, 12 and 15, and adds the quantity to `out` (kind 7: `in`) of the article. Locks are waited
// for `lock_wait_ms`; a line that cannot be written is reported and nothing of it stays.
base::Status scadst11(calcule::proc& p, const exit_line& l);
// Switched off: shows "proc1.scadstoc NU MAI TREBUIE FOLOSiTA" and writes nothing.
void scadstoc(calcule::proc& p, const exit_line& l);

// Sets `stoc` and `tip_gest` of the current line of `c` and tells whether its location fits the
// article's stock class (warnings otherwise).
base::Result<bool> valges(calcule::proc& p);

// What an entry form offers `stgnrf`: the name of the variable or field under edit, and its
// variables `xseria`, `vnrf`, `xcod_f`, `xcodg`.
class entry_edit {
public:
    virtual ~entry_edit() = default;
    virtual std::string edited_name() const = 0;
    virtual void set_entry(std::string_view name, std::string value) = 0;
};
// Clears the entry under edit (`xseria`, `vnrf` 15 blanks, `xcod_f` 10, `xcodg` 7, `doc` of `c`).
base::Status stgnrf(calcule::proc& p);
// `doc` of the current row of `c` becomes 8 blanks.
base::Status stg_doc(calcule::proc& p);

// The name `den` of a value kind in `lace`; empty when missing.
base::Result<std::string> f_lace(calcule::proc& p, int code);
// The access question of a menu entry: every request is granted.
bool acc_fc(int module, int item, base::Date date);
// The trailing digits of a text (0 when it ends in another character or is empty).
long long sfnum(std::string_view text);
// A placeholder for a price of an article at a location: true.
bool prtmtr(std::string_view cod_g, std::string_view den_m);

}  // namespace stock
