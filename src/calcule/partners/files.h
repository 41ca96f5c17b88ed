#pragma once
// Company-file utilities: closing an alias, copying a table's files from the installation into
// the company folder, opening a company table under an alias, the classification tables.
#include <string>
#include <string_view>

#include "base/result.h"

namespace calcule {
class proc;
}

namespace partners {

// Closes the alias of the form's workspace when it is open.
void close1fis(calcule::proc& p, std::string_view alias);

// Copies "name.ext" from the installation folder into the company folder: for .dbf the table's
// .dbf/.cdx/.fpt, for .dbc the .dbc/.dct/.dcx, else that one file; each only when present.
// Gives the number of files copied; 0 for a name without stem or extension, or one with a
// folder part.
int copy1file(calcule::proc& p, std::string_view name);

// Opens a file of the company folder shared under `alias` in a free area (the alias closed
// first). False when the file exists and does not open; a missing file opens nothing (true).
bool desc1fissoc(calcule::proc& p, std::string_view name, std::string_view alias);

// Opens the classification tables 225, 226, 231, 232 as `bugdoc`, `clsbug`, `propu1`, `propu2`
// (created from the registry when missing) and the installation list `tip_ang` read-only.
base::Status open_bug(calcule::proc& p);

}  // namespace partners

namespace partners {

// Checks the fixed-asset cards `mifix` and their schedule rows `mifix2` (opened when not open):
// duplicate keys, cards without key, cards of kind 0, cards without inventory number, schedule
// rows without a card. Findings go to the check report; repairs only with `repara_auto` on.
base::Status verif_mf(calcule::proc& p);

}  // namespace partners
