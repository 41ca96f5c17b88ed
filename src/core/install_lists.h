#pragma once
// The shared lists of the installation folder (the holidays `sarb`, the payment operation types
// `OPP`, the VAT rates `TVAURI`, the value kinds `lace`, the transaction types `tip_misc` and the
// seed chart of accounts `cont`), written with their rows from readable sources
// (data/instal3/lists/*.txt) at build time. Source format, one list per file:
//   file lace                 the table's base name
//   field crt N 3             name type [width [decimals]] (fixed types may omit the width)
//   index CRT-CRT             tag, hyphen, key expression
//   row 1|valoare ...         the values of one row in field order, "|" between them; dates
//                             day/month/year; missing values stay blank
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace core {

// Writes dir/<file>.dbf (with its .cdx when the list has tags) from one source text, under a
// temporary name renamed into place.
base::Status write_list(std::string_view source, std::string_view origin, const std::filesystem::path& dir);
// Every *.txt of a folder.
base::Status write_lists(const std::filesystem::path& src_dir, const std::filesystem::path& dir);

}  // namespace core
