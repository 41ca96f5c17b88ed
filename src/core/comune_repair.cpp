// Repair of a damaged table: what can still be read is copied out and put back in its place.
#include <fmt/format.h>

#include "base/text.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/comune_internal.h"
#include "core/constants.h"
#include "core/findfile.h"
#include "platform/ui.h"
#include "tables/errors.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;

namespace core {

namespace {

// Replaces a damaged table with a new one made from the rows that can still be read. repar_fis
// closes all work areas, opens the table without the header check and copies its rows twice: into
// a "dereparatN" table that stays in the folder, and into a work file. From the work file it makes
// a fresh table beside the damaged one, moves the damaged files aside and renames the fresh ones
// into place. The moved files are deleted only when those renames succeeded.
void remove_files(const fs::path& dbf) {
    std::error_code ec;
    for (const auto& f : detail::table_files(dbf)) fs::remove(f, ec);
}

// Copies the rows of `src` that can be read (fields that cannot stay blank) into a new table.
base::Status copy_readable(tables::Table& src, const fs::path& dest) {
    tables::Structure s = src.structure();
    // Turned off so that rows keep the numbers they had.
    for (auto& f : s) f.autoinc = false, f.autoinc_next = 0, f.autoinc_step = 0;
    tables::CreateOptions copt;
    copt.codepage_mark = src.codepage_mark();
    auto d = tables::Table::create(dest, s, copt);
    if (!d) return d.error();
    tables::Table& t = **d;
    // A table outside a workspace is treated as if deleted rows were hidden, so they are left out.
    bool hide = src.workspace() ? src.workspace()->settings().deleted_hidden : true;
    uint32_t rows = src.row_count();
    for (uint32_t r = 1; r <= rows; ++r) {
        if (!src.go(r)) continue;
        if (hide && src.deleted()) continue;
        if (auto st = t.append_blank(); !st) return st;
        // The row is already appended blank, so a field that cannot be read or stored stays blank
        // and the rest of the row is kept.
        for (int f = 0; f < src.field_count(); ++f)
            if (auto v = src.get(f)) (void)t.replace(f, *v);
    }
    return t.flush();
}

}  // namespace

fs::path comune::repair_work_file() const {
    // A set repar_temp wins. Otherwise the file lies beside the temp folder, not in it:
    // "/tmp/work/" becomes "/tmp/work" and then "/tmp/work.dbf".
    if (!repar_temp.empty()) return repar_temp;
    fs::path tmp = goapp().caletemp;
    if (tmp.empty()) return fs::temp_directory_path() / "temp.dbf";
    if (!tmp.has_filename()) tmp = tmp.parent_path();  // "c:\temp\" -> "c:\temp"
    return tmp.parent_path() / (tmp.filename().string() + ".dbf");
}

std::string comune::aflanume(const fs::path& folder) const {
    // With dereparat1.dbf and dereparat2.dbf present the result is "dereparat3"; case is ignored
    // in the search.
    for (int n = 1; n <= 10000; ++n) {
        std::string name = fmt::format("dereparat{}", n);
        if (!find_nocase(folder, name + ".dbf")) return name;
    }
    return "dereparat10000";
}

void comune::repar_fis(const fs::path& p_fisi) {
    auto& ui = platform::ui();
    std::error_code ec;
    if (!fs::exists(p_fisi, ec)) {
        ui.message("nu gasesc " + p_fisi.string() + " ca sa-l repar", platform::Icon::Warning, platform::Buttons::Ok,
                   std::string(atentie));
        return;
    }
    if (!ws_) return;
    // No area may keep the table open, since it is opened exclusively next and its files are moved
    // later.
    ws_->close_all();
    auto quiet = quiet_errors();
    for (int i = 0; i < 3 && !ws_->used("xx"); ++i) {
        // The header may be part of the damage, so its check is off.
        auto r = ws_->use(p_fisi, {.area = 1, .alias = "xx", .exclusive = true, .validate_header = false, .select = true});
        if (!r) Error(r.error(), "repar_fis");
    }
    tables::Table* t = ws_->at(1);
    if (!t) {
        ui.message("e prea stricat 1");
        return;
    }
    const fs::path work = repair_work_file();
    // Clears an earlier run's file, so that finding it after the copying means this run made it.
    remove_files(work);
    const fs::path folder = p_fisi.parent_path();
    // A failure here is only reported; the repair itself goes on from the work file.
    if (auto st = copy_readable(*t, folder / (aflanume(folder) + ".dbf")); !st) Error(st.error(), "repar_fis");
    if (auto st = copy_readable(*t, work); !st) Error(st.error(), "repar_fis");
    if (!fs::exists(work, ec)) return;
    ws_->close_area(1);

    // The restored copy is made beside the table, the damaged files are moved aside, the copy
    // takes their place; only then are the damaged files removed.
    const fs::path fresh = folder / (p_fisi.stem().string() + "~new.dbf");
    remove_files(fresh);
    {
        // Both tables live only in this block, so they are closed before the files are renamed.
        auto w = tables::Table::open(work, {.read_only = true});
        if (!w) {
            Error(w.error(), "repar_fis");
            return;
        }
        tables::Structure s = (*w)->structure();
        tables::CreateOptions copt;
        copt.codepage_mark = (*w)->codepage_mark();
        auto n = tables::Table::create(fresh, s, copt);
        if (!n) {
            Error(n.error(), "repar_fis");
            return;
        }
        if (auto st = (*n)->append_from(**w); !st) {
            Error(st.error(), "repar_fis");
            // Closes the unfinished table before its files are removed.
            n->reset();
            remove_files(fresh);
            return;
        }
    }
    fs::path aside = detail::aside_name(p_fisi);
    if (!detail::move_table_files(p_fisi, aside)) {
        Error(base::Error{tables::err::access_denied, "cannot move " + p_fisi.string() + " aside"}, "repar_fis");
        remove_files(fresh);
        return;
    }
    bool placed = true;
    // There is no .cdx to place, because no tags were added to the fresh table.
    for (const char* e : {".dbf", ".fpt"}) {
        fs::path from = fs::path(fresh).replace_extension(e);
        if (!fs::exists(from, ec)) continue;
        fs::rename(from, std::string(e) == ".dbf" ? p_fisi : fs::path(p_fisi).replace_extension(e), ec);
        // One failed rename keeps this false, and the damaged files then stay under their aside
        // name.
        placed = placed && !ec;
    }
    if (placed) remove_files(aside);
}

}  // namespace core
