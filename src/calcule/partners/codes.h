#pragma once
// Check digits of Romanian fiscal codes (CIF) and personal numeric codes (CNP).
#include <string>
#include <string_view>

#include "tables/value.h"

namespace partners {

// The characters `getnrfromstring` drops: blanks, tabs and the punctuation people write inside a
// fiscal code, and the letters of the "RO" prefix of a VAT code ("RO 123.456-7" reads 1234567).
// Any other letter stays, so that a code with a letter inside is refused.
inline constexpr std::string_view carnenumerice = " \t.,;:-/_ROro";

// The text without the characters of `carnenumerice`.
std::string getnrfromstring(std::string_view text);

// A company's fiscal code, as a text or a number: 2 to 10 digits, the last one the check digit
// of the weights 7 5 3 2 1 7 5 3 2 over the code written on ten digits; a code of 13 digits is
// checked as a personal code. A character other than a digit left after `getnrfromstring`, a
// null or a value of another type make the code invalid.
bool verifcf(const tables::Value& code);

// A personal numeric code: 13 digits (after trimming), the last one the check digit of the
// weights 2 7 9 1 4 6 3 5 8 2 7 9 (a remainder of 10 asks for 1).
bool validcnp(std::string_view code);

// The personal-code check without the length test: a number is read right-aligned on 13
// positions (its leading blanks count as 0); a text is read from its first position, missing
// positions and trailing blanks counting as 0. Any other character than a digit makes it invalid.
bool f_cnp(const tables::Value& code);

}  // namespace partners
