/*
 * Walks a path level by level, creating what is missing, and compiles the text of the stored
 * procedures into a script; the other operations return at once.
 */
#include "core/suite_helpers.h"

#include <system_error>

#include "base/text.h"

namespace core {

namespace fs = std::filesystem;

bool verifdir_nou(const fs::path& path, int kind) {
    (void)kind;  // short names are the long names on this system
    if (path.empty()) return false;
    fs::path at = path.has_root_path() ? path.root_path() : fs::current_path();
    for (const auto& part : path.relative_path()) {
        std::string name = part.string();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            at = at.parent_path();
            continue;
        }
        std::error_code ec;
        fs::path found;
        // Names are compared without case, so an existing `date` serves for `DATE` and no second
        // folder is made beside it; a plain file of that name does not count.
        for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec)) {
            if (base::iequal(it->path().filename().string(), name) && it->is_directory(ec)) {
                found = it->path();
                break;
            }
        }
        if (found.empty()) {
            fs::create_directory(at / name, ec);
            // The folder test decides, not the error of the creation, so a folder made meanwhile
            // by another process is accepted.
            if (!fs::is_directory(at / name, ec)) return false;
            found = at / name;
        }
        at = found;
    }
    return true;
}

std::string getlibraryfile(std::string_view) { return {}; }

void shortcut() {}

base::Result<platform::script::Script> save_proceduri(std::string_view text) {
    return platform::script::Script::compile(std::string(text), "proceduri");
}

}  // namespace core
