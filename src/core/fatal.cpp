/*
 * Shows a message, then unwinds by throwing once the user has answered.
 */
#include "core/fatal.h"

namespace core {

void fatal(const std::string& text, const std::string& title, platform::Icon icon) {
    platform::ui().message(text, icon, platform::Buttons::Ok, title);
    throw fatal_stop(text);
}

}  // namespace core
