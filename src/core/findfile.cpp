/*
 * Looks a name up in one folder, first exactly, then by a scan that ignores case; the other two
 * functions fall back to the name as given.
 */
#include "core/findfile.h"

#include "base/text.h"

namespace fs = std::filesystem;

namespace core {

std::optional<fs::path> find_nocase(const fs::path& folder, std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
        return std::nullopt;
    std::error_code ec;
    fs::path exact = folder / std::string(name);
    if (fs::exists(exact, ec)) return exact;
    // An empty folder means the current one. A folder that cannot be read ends the scan and counts
    // as no match.
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (base::iequal(it->path().filename().string(), name)) return folder / it->path().filename();
    }
    return std::nullopt;
}

fs::path file_in(const fs::path& folder, std::string_view name) {
    if (auto p = find_nocase(folder, name)) return *p;
    return folder / std::string(name);
}

fs::path existing_path(const fs::path& p) { return file_in(p.parent_path(), p.filename().string()); }

}  // namespace core
