#pragma once
// Small helpers of the suite's application object: the folder path check `verifdir_nou`, the
// stored procedures `save_proceduri`, and the Windows-only operations, which do nothing here
// (`getlibraryfile`, `shortcut`, `releasetoolbars`, `showtoolbars`, `aToolBars`).
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/script/script.h"

namespace core {

// Creates every missing level of `path` (existing levels are found without regard to case);
// true when every level exists afterwards. Kind 1 looks names up by their long names, kind 2 by
// short 8.3 names, which are the names themselves here. The current folder and the installed
// error command are left as they were.
bool verifdir_nou(const std::filesystem::path& path, int kind = 2);

// The in-process library of a registered automation class: there is no class registry here,
// so always an empty text.
std::string getlibraryfile(std::string_view progid);

// Desktop shortcuts are made by the installation: nothing to do.
void shortcut();

// The host environment's development toolbars: there are none, so the list stays empty,
// `releasetoolbars` hides nothing and `showtoolbars` shows nothing.
struct toolbars {
    std::vector<std::pair<std::string, bool>> aToolBars;  // (name, visible at start)
    void releasetoolbars() {}
    void showtoolbars() {}
};

// The installation's stored procedures (the memo of configuration item 0/579) as a Lua script:
// checked once, then run by payroll through `Script::call`. A syntax error is returned.
base::Result<platform::script::Script> save_proceduri(std::string_view text);

}  // namespace core
