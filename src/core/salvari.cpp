/*
 * Copies the tables of the current company into a backup folder named after the weekday, and
 * rebuilds the index files of a folder. salvari finds the company's row in soc for the folder
 * names, closes the other work areas, then walks the header rows of install to learn which tables
 * exist and how their files are named. copy_table builds each copy in a staging folder before it
 * replaces the previous one. Because the folder is named by weekday, a copy is replaced when the
 * same weekday comes round. Problems with one table go into the report and the run continues with
 * the next.
 */
#include "core/salvari.h"

#include <map>
#include <system_error>

#include "base/clock.h"
#include "base/text.h"
#include "core/constants.h"
#include "core/registry.h"
#include "platform/ui.h"
#include "tables/dbf/table.h"
#include "tables/errors.h"
#include "tables/workspace.h"

namespace core {

namespace fs = std::filesystem;
using tables::Table;
using tables::Value;

namespace {

void warn(const std::string& text) {
    platform::ui().message(text, platform::Icon::Warning, platform::Buttons::Ok, std::string(atentie));
}

std::string trimmed(const Value& v) { return std::string(base::trim(v.as_text())); }

// A folder name taken from the company list: one plain name, never a path.
bool plain_name(const std::string& name) {
    // An empty name is refused as well, so a caller for whom it is optional must test for that
    // first.
    if (name.empty() || name == "." || name == "..") return false;
    // Refuses two dots anywhere in the name, so "a..b" fails too.
    if (name.find("..") != std::string::npos) return false;
    if (name.find_first_of("/\\:") != std::string::npos) return false;
    // Read as unsigned, letters above 127 are not taken for negative numbers and so for control
    // characters.
    for (unsigned char c : name)
        if (c < 32) return false;
    return true;
}

// The files of a folder by lower-case name.
std::map<std::string, fs::path> files_of(const fs::path& dir) {
    // The map lets a lower-case name find a file whatever its spelling on disk. Of two names that
    // differ only in case, the first one met is kept; a folder that cannot be opened gives an
    // empty map.
    std::map<std::string, fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) out.emplace(base::ascii_lower(it->path().filename().string()), it->path());
    }
    return out;
}

// 2024 gives "24" and 2005 gives "05"; n must not be negative.
std::string two_digits(int n) {
    n %= 100;
    return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

// The table's file name for the working date, without extension.
std::string file_stem(const std::string& nume, bool lunar, bool anual, base::Date day) {
    // The month has no leading zero, the year has two digits: for March 2024 a monthly table "x"
    // is "x324" and a yearly one "x24". Monthly wins if both flags are set.
    base::Ymd d = base::ymd(day);
    if (lunar) return nume + std::to_string(d.month) + two_digits(d.year);
    if (anual) return nume + two_digits(d.year);
    return nume;
}

// Tries a second time at once when the first attempt fails; the result of the last attempt is
// returned, error included.
base::Result<std::unique_ptr<Table>> open_twice(const fs::path& p, bool exclusive) {
    tables::OpenOptions o;
    o.exclusive = exclusive;
    auto t = Table::open(p, o);
    if (!t) t = Table::open(p, o);
    return t;
}

// Writes the copy beside the old one (a staging folder of the weekday folder), then moves it
// into place, so that a failed copy leaves the earlier one whole.
base::Status copy_table(Table& src, const fs::path& folder, const std::string& file_name) {
    // Staging lies inside the target folder, so the moves below are renames within one directory
    // tree and not copies.
    fs::path staging = folder / (".salvare-" + file_name);
    std::error_code ec;
    // Clears what an interrupted run may have left under the same name.
    fs::remove_all(staging, ec);
    fs::create_directory(staging, ec);
    if (ec) return base::Error{tables::err::io_error, staging.string() + ": " + ec.message()};
    fs::path dbf = staging / (file_name + ".dbf");
    base::Status st;
    {
        tables::CreateOptions co;
        // The copy carries the code page mark of the source, so its text bytes are read the same
        // way.
        co.codepage_mark = src.codepage_mark();
        tables::Structure fields = src.structure();
        // Starts the counters of the copy at 1 instead of taking over the next value of the
        // source.
        for (auto& f : fields)
            if (f.autoinc) f.autoinc_next = 1;
        auto dst = Table::create(dbf, fields, co);
        if (!dst) {
            st = dst.error();
        } else {
            st = (*dst)->append_from(src);
            // Packing drops rows marked as deleted; each step runs only if the one before it
            // succeeded.
            if (st) st = (*dst)->pack();
            if (st) st = (*dst)->flush();
        }
    }
    if (st) {
        // The companions of the new copy first, the table last; an old companion the new copy
        // does not have (a memo file, an index) goes.
        std::map<std::string, fs::path> old = files_of(folder);
        for (const char* ext : {".fpt", ".cdx"}) {
            fs::path made = staging / (file_name + ext);
            // The lookup by lower-case name also finds an old companion spelled in another case,
            // which a rename would leave beside the new one.
            auto it = old.find(base::ascii_lower(file_name + ext));
            if (it != old.end()) fs::remove(it->second, ec);
            if (fs::exists(made)) {
                fs::rename(made, folder / (file_name + ext), ec);
                if (ec) st = base::Error{tables::err::io_error, ec.message()};
            }
        }
        auto it = old.find(base::ascii_lower(file_name + ".dbf"));
        // An old table with the same spelling is left for the rename to replace; one spelled
        // differently has to be removed by hand.
        if (it != old.end() && it->second.filename() != file_name + ".dbf") fs::remove(it->second, ec);
        // If a companion could not be moved, the new .dbf is not put in place.
        if (st) {
            fs::rename(dbf, folder / (file_name + ".dbf"), ec);
            if (ec) st = base::Error{tables::err::io_error, ec.message()};
        }
    }
    fs::remove_all(staging, ec);
    return st;
}

}  // namespace

// The names have at most eight letters, hence WEDNESDA. Day 4 takes names[3]; a number outside
// 1..7 gives an empty string.
std::string weekday_folder(base::Date day) {
    static const char* names[] = {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDA", "THURSDAY", "FRIDAY", "SATURDAY"};
    int dow = base::day_of_week(day);  // 1 = Sunday
    return dow >= 1 && dow <= 7 ? names[dow - 1] : std::string();
}

// Returns early, with a warning in most cases, when the user declines or a folder, space or table
// is lacking; rep.made is set only after those checks. The other work areas are closed on the way,
// so a caller must not use tables it had open there afterwards.
salvari_report salvari(const salvari_context& ctx) {
    salvari_report rep;
    if (!ctx.ws) return rep;
    tables::Workspace& ws = *ctx.ws;
    if (ctx.s_save == 0) {
        std::string q = "nu s-au configurat \"salvarile de siguranta\"\rdortiti totusi salvarea datelor ?";
        if (platform::ui().message(q, platform::Icon::Question, platform::Buttons::YesNo, std::string(atentie)) !=
            platform::Answer::Yes)
            return rep;
    }

    // Uses soc if it is already open and otherwise opens it from caleins. If that fails, soc stays
    // null and the run ends below with the warning about the path.
    Table* soc = ws.table("soc");
    if (!soc) {
        tables::UseOptions o;
        o.area = 21;
        o.alias = "soc";
        auto files = files_of(ctx.caleins);
        auto it = files.find("soc.dbf");
        if (it != files.end()) {
            auto t = ws.use(it->second, o);
            if (t) {
                soc = *t;
                (void)soc->set_buffering(tables::Buffering::row_optimistic);
            }
        }
    }
    std::string dir_fis, dir_save;
    bool found = false;
    if (soc && soc->go_top()) {
        // Names are compared trimmed and in upper case, and the first matching row decides.
        std::string wanted = base::ascii_upper(base::trim(ctx.s_numesc));
        while (!soc->eof()) {
            auto name = soc->get("nume_soc");
            if (name && base::ascii_upper(trimmed(*name)) == wanted) {
                found = true;
                if (auto v = soc->get("dir_fis")) dir_fis = trimmed(*v);
                if (auto v = soc->get("dir_save")) dir_save = trimmed(*v);
                break;
            }
            if (!soc->skip(1)) break;
        }
    }
    // dir_fis may be empty, which just leaves out that folder level; dir_save is required.
    bool dir_fis_ok = dir_fis.empty() || plain_name(dir_fis);
    if (!found || dir_save.empty() || !dir_fis_ok || !plain_name(dir_save) || ctx.backup_root.empty()) {
        warn("calea salvarilor de siguranta nu este precizata");
        return rep;
    }

    fs::path folder = ctx.backup_root;
    if (!dir_fis.empty()) folder /= dir_fis;
    folder /= dir_save;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Tests the outcome instead of the error of create_directories, so a folder that already
    // existed is fine.
    if (!fs::is_directory(folder, ec)) {
        warn(folder.string() + "/ DIR de salvari inexistent");
        return rep;
    }
    auto space = fs::space(folder, ec);
    // Free space that cannot be determined counts as too little.
    if (ec || space.available < ctx.min_free) {
        warn("! SPATIU DISK F.MIC,nu se pot face copii");
        return rep;
    }
    // The folder follows today's date, while the file names below follow the working date
    // ctx.data.
    fs::path day_folder = folder / weekday_folder(base::today());
    fs::create_directories(day_folder, ec);
    rep.folder = day_folder;

    Table* install = ws.table("install");
    int keep_install = ws.area_of("install");
    // Area 0 lies outside the loop below, so it stands for no soc to keep.
    int keep_soc = soc ? ws.area_of("soc") : 0;
    // Closes the program's own handles on the data tables, which could stand in the way of the
    // exclusive open below. install and soc stay open.
    for (int a = 1; a <= 32767; ++a) {
        if (a == keep_install || a == keep_soc) continue;
        if (ws.at(a)) ws.close_area(a);
    }
    if (!install) return rep;  // the run always has the registry open; nothing to copy without it
    rep.made = true;

    // The folder is listed once; the tables are looked up in this list by lower-case name.
    auto files = files_of(ctx.calefis);
    if (!install->go_top()) return rep;
    // The skip sits in the loop header so that each continue below still moves on to the next row.
    for (; !install->eof(); (void)install->skip(1)) {
        auto kind = install->get("tip_art");
        if (!kind || static_cast<int>(kind->as_number()) != registry::row_header) continue;
        auto tip_fis = install->get("tip_fis");
        if (tip_fis && static_cast<int>(tip_fis->as_number()) == registry::folder_temp) continue;
        auto nume = install->get("nume");
        if (!nume) continue;
        auto lunar = install->get("lunar");
        auto anual = install->get("anual");
        std::string stem = file_stem(base::ascii_lower(trimmed(*nume)), lunar && lunar->as_bool(),
                                     anual && anual->as_bool(), ctx.data);
        if (stem.empty() || !plain_name(stem)) continue;
        auto it = files.find(stem + ".dbf");
        // A table with no file for the working date is passed over and not counted as failed.
        if (it == files.end()) continue;
        std::string file_name = stem;

        // Packing the original needs exclusive use. If that is not granted, the table is copied
        // unpacked; the handle is released at the end of this block, before the shared open.
        if (ctx.s_rein == 1) {
            auto t = open_twice(it->second, true);
            if (t) {
                platform::ui().notify("se compacteaza " + day_folder.string() + "/" + file_name + ".dbf");
                (void)(*t)->pack();
            }
        }
        auto t = open_twice(it->second, false);
        if (!t) {
            rep.failed.push_back(file_name);
            continue;
        }
        platform::ui().notify("se copiaza" + (day_folder / (file_name + ".dbf")).string());
        if (copy_table(**t, day_folder, file_name)) {
            rep.copied.push_back(file_name);
        } else {
            rep.failed.push_back(file_name);
        }
    }
    platform::ui().notify("");
    return rep;
}

// Works on each .cdx that has a .dbf of the same name, ignoring case. rep.ok is cleared when a
// table cannot be opened or its reindex fails, and the loop goes on with the next file.
reindex_report reindex_folder(const fs::path& folder) {
    reindex_report rep;
    auto files = files_of(folder);
    for (const auto& [lower, path] : files) {
        if (!lower.ends_with(".cdx")) continue;
        std::string stem = lower.substr(0, lower.size() - 4);
        auto dbf = files.find(stem + ".dbf");
        if (dbf == files.end()) continue;
        std::error_code ec;
        auto perms = fs::status(path, ec).permissions();
        using p = fs::perms;
        // An index file without a single write permission is left alone and does not count as a
        // failure.
        if (!ec && (perms & (p::owner_write | p::group_write | p::others_write)) == p::none) continue;
        tables::OpenOptions o;
        // Rebuilding rewrites the index, so nobody else may have the table open.
        o.exclusive = true;
        auto t = Table::open(dbf->second, o);
        if (!t) {
            rep.ok = false;
            std::string name = dbf->second.filename().string();
            // Only a table in use elsewhere is listed by name and shown to the user; other open
            // errors show in rep.ok alone.
            if (t.code() == tables::err::access_denied) {
                rep.skipped.push_back(name);
                warn("fisierul " + name + " este deschis de alt utilizator; indexul nu a fost refacut");
            }
            continue;
        }
        if ((*t)->read_only()) continue;
        if ((*t)->reindex()) rep.rebuilt.push_back(dbf->second.filename().string());
        else rep.ok = false;
    }
    return rep;
}

}  // namespace core
