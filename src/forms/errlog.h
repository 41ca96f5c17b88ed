#pragma once
// The base form's error handler without its window: the entry it appends to the error log
// "err.txt" and what it does next for each error number.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/result.h"
#include "platform/ui.h"

namespace forms {

// "dd/mm/yyyy hh:mm:ss"
std::string datetime_text(base::DateTime t);

// One log entry: date and time, the program unit and the message on the first line, the message
// again on the second, and the source file and line on a third when known (file not empty).
// Lines end with CR LF.
std::string err_log_entry(base::DateTime when, std::string_view unit, std::string_view message,
                          std::string_view file = {}, int line = 0);

// Appends an entry with one write (several workstations append without a lock); a link planted
// in the file's place is not followed.
base::Status append_log(const std::filesystem::path& file, std::string_view entry);

struct error_reply {
    enum class action { nothing, message, question, run_command };
    action what = action::nothing;
    std::string text;
    platform::Icon icon = platform::Icon::None;
    std::string title;
    bool browse_soc = false;   // 202: then show the company list when it is open
};

// The dispatch of the base form's handler by error number. `alias` is the current alias (109).
error_reply dispatch_error(int code, std::string_view message, std::string_view alias, bool command_installed,
                           bool developer_mode);

}  // namespace forms
