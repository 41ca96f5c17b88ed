/*
 * Makes a month's data files read-only or writable as one group. The file names are derived from
 * the date, each existing file is changed in turn, and its earlier permissions are kept in memory
 * so that one failure can undo the whole group.
 */
#include "calcule/ledger/month_close_lock.h"

#include <utility>

#include "calcule/proc.h"
#include "core/app.h"
#include "core/attributes.h"

namespace fs = std::filesystem;

namespace ledger {

std::vector<fs::path> month_lock_files(const fs::path& dir, base::Date d) {
    struct table { const char* base; std::vector<const char*> exts; };
    static const table tables[] = {
        {"fact", {".dbf", ".cdx", ".fpt"}}, {"misc", {".dbf", ".cdx"}}, {"plat", {".dbf", ".cdx", ".fpt"}},
        {"stoc", {".dbf", ".cdx"}},         {"pers", {".dbf", ".fpt", ".cdx"}}, {"saly", {".dbf", ".cdx"}},
        {"note", {".dbf", ".cdx"}},         {"cont", {".dbf", ".cdx"}},  {"idn_", {".dbf", ".cdx"}}};
    const base::Ymd y = base::ymd(d);
    // March 2005 gives "305", hence "fact305.dbf"; December 2024 gives "1224".
    const std::string suffix = std::to_string(y.month) + (y.year % 100 < 10 ? "0" : "") + std::to_string(y.year % 100);
    std::vector<fs::path> out;
    for (const table& t : tables)
        for (const char* e : t.exts) out.push_back(dir / (std::string(t.base) + suffix + e));
    return out;
}

base::Result<std::vector<fs::path>> blocare_luna(calcule::proc&, int mode, const fs::path& dir) {
    const auto& data = core::goapp().data;
    if (!data) return base::make_error(0, "blocare_luna: the working date is not set");
    const int code = mode == 1 ? 1 : 5;
    core::atribute atribute1;
    std::vector<std::pair<fs::path, fs::perms>> changed;  // with the permissions they had
    std::vector<fs::path> failed;
    for (const fs::path& f : month_lock_files(dir, *data)) {
        std::error_code ec;
        // A name that is there but is no file (a dangling link, a folder) cannot be changed.
        if (!fs::exists(fs::symlink_status(f, ec))) continue;
        // `symlink_status` above looks at the entry itself, while `status` follows a link. A
        // dangling link therefore passes the first test and fails this one, which puts it among
        // the failures.
        const auto st = fs::status(f, ec);
        const bool known = !ec && fs::exists(st);
        if (!known || !atribute1.setatrib(f, code)) {
            failed.push_back(f);
            continue;
        }
        // `st` was read before `setatrib` ran, so it holds the permissions to go back to.
        changed.emplace_back(f, st.permissions());
    }
    if (!failed.empty()) {
        // All or nothing: the files already changed get their own permissions back.
        for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
            std::error_code ec;
            fs::permissions(it->first, it->second, fs::perm_options::replace, ec);
            // A file that cannot be restored is reported as well, so the answer may also name
            // files whose first change succeeded.
            if (ec) failed.push_back(it->first);
        }
    }
    // An empty list means success. Files that could not be changed come back as a value, not as an
    // error.
    return failed;
}

}  // namespace ledger
