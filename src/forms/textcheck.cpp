/*
 * Strips blanks from both ends and searches the rest for a forbidden character; an empty or
 * all-blank value passes.
 */
#include "forms/textcheck.h"

#include "core/constants.h"

namespace forms {

bool has_forbidden_characters(std::string_view value) {
    size_t b = value.find_first_not_of(' ');
    if (b == std::string_view::npos) return false;
    size_t e = value.find_last_not_of(' ');
    return value.substr(b, e - b + 1).find_first_of(core::CarNepermise1) != std::string_view::npos;
}

}  // namespace forms
