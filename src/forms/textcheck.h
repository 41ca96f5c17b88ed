#pragma once
// The character check of text fields (`verific_car`): a value is refused when a character of
// `CarNepermise1` stands between its first and last non-blank character.
#include <string_view>

namespace forms {

bool has_forbidden_characters(std::string_view value);

}  // namespace forms
