#pragma once
// A fatal problem ends the run: its message is shown, then `fatal_stop` unwinds to the nearest
// framework entry point (a Qt event handler, a modal loop, main), which closes every form.
// Nothing else is thrown across an operation; tests catch it directly.
#include <string>

#include "platform/ui.h"

namespace core {

class fatal_stop {
public:
    explicit fatal_stop(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// Shows the message through the ui seam (OK only), then throws `fatal_stop`.
[[noreturn]] void fatal(const std::string& text, const std::string& title,
                        platform::Icon icon = platform::Icon::Warning);

}  // namespace core
