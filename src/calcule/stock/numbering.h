#pragma once
// Document numbering: proposals (`get_nrdoc`, `nr_nir`) read without locks; recordings
// (`pun_nrdoc`, `save_nir`) write the counter under its row's lock and only raise it (or lower
// a descending company series). Counters live on the location row of `h` (setting 1) or on the
// company's row of `soc` (setting 2); the kind's setting is `s_sefc`, `s_Secf`, `s_seav`,
// `s_sebt`, `s_sebc` or `s_senir` of the application object.
#include <string>
#include <string_view>

#include "base/result.h"

namespace calcule {
class proc;
}

namespace stock {

// Numbering kinds.
namespace nrdoc {
constexpr int factura = 1, chitanta_fiscala = 2, aviz = 3, transfer = 4, consum = 5, nir = 6;
}

// The leading digits of a text as a number (0 when it does not begin with a digit).
double leading_number(std::string_view s);

// The proposed number of a document of `kind` at location `cod_g`: 15 characters, blank padded.
// An exhausted series shows its warning and proposes the last number again.
base::Result<std::string> get_nrdoc(calcule::proc& p, int kind, std::string_view cod_g);

struct recorded {
    bool written = false;  // the counter moved
    bool taken = false;    // another saved document of the month bears the number
};
// Records the number a saved document bears (the part after the first blank; its leading digits).
// The current row of `o` is the caller's document (documents of kinds 1 to 5 are found in `o` by
// `nrf`, goods-received notes in `doc` of the entry lines). A row locked past the wait is an error
// and nothing is written.
base::Result<recorded> pun_nrdoc(calcule::proc& p, int kind, std::string_view cod_g, std::string_view number);

// The goods-received-note number of the entry lines of document `nrf` at `cod_g` (digits, at most
// 8 characters), empty when none applies. `f_nir_nestoc` is the purchase holder's option.
base::Result<std::string> nr_nir(calcule::proc& p, std::string_view nrf, std::string_view cod_g, int f_nir_nestoc);
// Raises the counters to the numbers the document's lines carry: per location `nir` of `h`, per
// company `s_nr_nir` (written to the configuration store at once, under its lock, as the greater
// of stored and new).
base::Status save_nir(calcule::proc& p, std::string_view nrf);

// `nr_plata` of the current row of `j`: the highest of the other rows of the same instrument
// `bc` and payment date, plus one. Leaves `j` selected.
base::Status crtnou(calcule::proc& p, int bc);

}  // namespace stock
