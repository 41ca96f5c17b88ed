// Structure and index checks against the registry, and the rebuilds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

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

// Checks an open table against the registry's field rows and index lines, noting differences in
// comentariu, and rebuilds the table or its tags from the same registry data. A structure rebuild
// copies the rows into "~new" files beside the table, puts a "~swap" marker listing them in place,
// then moves the old files to "~old" and the new ones in. The marker decides recovery: without it
// the copy is thrown away, with it the swap is carried on to its end. finish_rebuild applies that
// to a table left midway, and both paths take rebuild_lock before touching these files. The index
// rebuild works on the open table itself and uses neither marker nor lock.
std::function<void(std::string_view)>& hook() {
    static std::function<void(std::string_view)> h;
    return h;
}
// Called where the files on disk have just reached a new state ("copied", "marked", "old moved",
// "new moved"); does nothing while no hook is set.
void step(std::string_view s) {
    if (hook()) hook()(s);
}

// These strings are both file endings and the entries searched for in the marker, so they must
// stay equal to what fac_struct_impl writes there.
const char* const exts[] = {".dbf", ".fpt", ".cdx"};

// Keeps the folder and stem and drops the old extension: d/abc.dbf with "~new" and ".fpt" gives
// d/abc~new.fpt, and with "~swap" alone d/abc~swap.
fs::path sibling(const fs::path& dbf, std::string_view suffix, std::string_view ext = {}) {
    return dbf.parent_path() / (dbf.stem().string() + std::string(suffix) + std::string(ext));
}

// A read-only descriptor is enough for fsync and also works on a folder; a path that cannot be
// opened is skipped.
void sync_file(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Renames are changes to the folder, so they need its own fsync. A bare file name has an empty
// parent path, which stands for the current folder.
void sync_folder(const fs::path& dir) { sync_file(dir.empty() ? fs::path(".") : dir); }

// The lock a rebuild holds from its copy to the end of its swap; a later opening repairs an
// interrupted swap only when it can take the lock.
class rebuild_lock {
public:
    // Does not wait or throw: when another holder has the lock the constructor returns at once,
    // and the caller must ask held().
    explicit rebuild_lock(const fs::path& dbf) : path_(sibling(dbf, "~rebuild")) {
        for (int tries = 0; tries < 3; ++tries) {
            fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd_ < 0) return;
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_len = 1;
            // An open-file-description lock belongs to this open call, not to the process, so two
            // rebuilds inside one program exclude each other too. It requires l_pid to be zero,
            // which the braces above ensure.
            if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
            // The file may have been removed by its last holder after we opened it.
            struct stat a {}, b {};
            // The path must still lead to the inode we locked. Otherwise the lock sits on an
            // unlinked file that nobody else will open, so it is dropped and the open is tried
            // again.
            if (::fstat(fd_, &a) == 0 && ::stat(path_.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev)
                return;
            ::close(fd_);
            fd_ = -1;
        }
    }
    // Unlinks while still holding the lock. Closing first would let another station lock the file
    // and then lose its name to our unlink.
    ~rebuild_lock() {
        if (fd_ >= 0) {
            ::unlink(path_.c_str());
            ::close(fd_);
        }
    }
    // A copy would unlink and close the same descriptor twice.
    rebuild_lock(const rebuild_lock&) = delete;
    rebuild_lock& operator=(const rebuild_lock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    fs::path path_;
    int fd_ = -1;
};

// Puts the new files of a marked rebuild in place (any part may be done already), or throws
// away the copy of an unmarked one. Caller holds the rebuild lock.
void swap_or_undo(const fs::path& dbf) {
    const fs::path marker = sibling(dbf, "~swap");
    std::error_code ec;
    // The marker is put in place before any original file is moved, so without it the table is
    // still whole and only the copy has to go.
    if (!fs::exists(marker, ec)) {
        for (const char* e : exts) fs::remove(sibling(dbf, "~new", e), ec);
        return;
    }
    std::string listed;
    {
        std::ifstream in(marker, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        listed = ss.str();
    }
    // The old files aside first, then the new ones in their place.
    for (const char* e : exts) {
        // A part that is not listed has no successor. With ".dbf\n.cdx\n" the new table has no
        // memo, yet the old .fpt must still go aside or it would stay next to the new .dbf.
        bool in_new = listed.find(e) != std::string::npos;
        fs::path n = sibling(dbf, "~new", e), o = sibling(dbf, "~old", e);
        auto cur = find_nocase(dbf.parent_path(), dbf.stem().string() + e);
        // Tells old from new after an interruption. While the ~new file exists, the current one is
        // still old; if it is listed but gone, the current file is already the new one and must
        // stay. An existing ~old file means this move was done before.
        if ((fs::exists(n, ec) || !in_new) && cur && !fs::exists(o, ec)) fs::rename(*cur, o, ec);
    }
    step("old moved");
    for (const char* e : exts) {
        fs::path n = sibling(dbf, "~new", e);
        if (fs::exists(n, ec)) {
            auto cur = find_nocase(dbf.parent_path(), dbf.stem().string() + e);
            // The name on disk may differ in case, such as ABC.DBF, and a rename to abc.dbf would
            // not replace it on a case-sensitive file system.
            if (cur) fs::remove(*cur, ec);
            fs::rename(n, sibling(dbf, "", e), ec);
        }
    }
    // The new names must be on disk before the last copy of the old files is deleted.
    sync_folder(dbf.parent_path());
    step("new moved");
    for (const char* e : exts) fs::remove(sibling(dbf, "~old", e), ec);
    // Removed last: while the marker stands, a rerun finds no ~new files, leaves the placed ones
    // alone and only repeats the removals.
    fs::remove(marker, ec);
    sync_folder(dbf.parent_path());
}

}  // namespace

// There is one hook for the whole process; an empty function turns it off.
void comune::set_rebuild_hook(std::function<void(std::string_view)> h) { hook() = std::move(h); }

void comune::finish_rebuild(const fs::path& dbf) {
    std::error_code ec;
    // Looked at without the lock first, so that opening a table with no leftovers creates no lock
    // file.
    if (!fs::exists(sibling(dbf, "~swap"), ec) && !fs::exists(sibling(dbf, "~new", ".dbf"), ec) &&
        !fs::exists(sibling(dbf, "~old", ".dbf"), ec))
        return;
    rebuild_lock lock(dbf);
    if (!lock.held()) return;  // a rebuild is running on another station
    // Looked at again under the lock, since another station may have finished the swap in between.
    // If the table itself is missing, its ~old files are renamed back.
    if (!fs::exists(sibling(dbf, "~swap"), ec) && !fs::exists(sibling(dbf, "~new", ".dbf"), ec)) {
        // Only old files: the swap ended but for their removal (or the table is missing).
        if (!find_nocase(dbf.parent_path(), dbf.filename().string()))
            for (const char* e : exts) fs::rename(sibling(dbf, "~old", e), sibling(dbf, "", e), ec);
        for (const char* e : exts) fs::remove(sibling(dbf, "~old", e), ec);
        return;
    }
    swap_or_undo(dbf);
}

// --- checks

int comune::verific_struct(std::string_view u2key, int v_crt, std::string_view n_ali) {
    tables::Table* reg = detail::registry_of(ws_);
    std::vector<registry::field_row> rf;
    // A nonzero v_crt takes precedence over the number held in the key.
    if (reg) rf = detail::read_fields(*reg, v_crt ? v_crt : detail::crt_of_key(u2key));
    // Set before the check that the alias is in use, so it is filled even when that check returns
    // early. If several registry fields have a step, the last one stays.
    eautoinc.clear();
    for (const auto& f : rf)
        if (f.step > 0) eautoinc = base::ascii_lower(f.name);
    // A table that is not open counts as one difference, so the result cannot pass for a match; no
    // text is added for it.
    if (!ws_ || !ws_->used(n_ali)) return 1;
    tables::Table& t = *ws_->table(n_ali);
    const std::string fname = detail::engine_name(t);
    const std::string pre = check_prefix();
    const std::string crlf_s(crlf);
    int n = 0;
    const auto& s = t.structure();
    // Fields are compared one by one only when the counts agree; otherwise the whole structure is
    // reported as a single difference.
    if (s.size() == rf.size()) {
        for (size_t i = 0; i < s.size(); ++i) {
            const auto& f = s[i];
            // The name may stand anywhere in the registry, but width, type and step are compared
            // with the row at the same position. Swapping a field of width 10 with one of width 20
            // therefore gives two width differences.
            bool known = std::any_of(rf.begin(), rf.end(), [&](const auto& r) { return base::iequal(r.name, f.name); });
            if (!known) {
                ++n;
                comentariu += pre + " in fis " + fname + " nu exista cimpul " + f.name + crlf_s;
                continue;
            }
            if (f.width != rf[i].width) {
                ++n;
                comentariu += pre + " in fis " + fname + " cimp cu lungime diferita " + f.name + crlf_s;
            }
            if (base::ascii_upper(f.type) != base::ascii_upper(rf[i].type)) {
                ++n;
                comentariu += pre + " in fis " + fname + " cimp cu tip diferit " + f.name + crlf_s;
            }
            // A field without autoincrement counts as step 0, which matches a registry row whose
            // step is 0.
            int step_t = f.autoinc ? f.autoinc_step : 0;
            if (step_t != rf[i].step) {
                ++n;
                comentariu += pre + " in fis " + fname + " AUTOINC diferit " + crlf_s;
            }
        }
    } else {
        ++n;
        comentariu += pre + "IN FIS " + fname + " nr cimp diferit " + fmt::format("{:10d}{:10d}", s.size(), rf.size()) + crlf_s;
    }
    return n;
}

int comune::verific_indx(std::string_view u2key, int nrzona) {
    tables::Table* reg = detail::registry_of(ws_);
    detail::header_row h;
    // Without a registry or a header row there is nothing to compare with, and that counts as no
    // difference.
    if (!reg || !detail::read_header(*reg, detail::crt_of_key(u2key), h)) return 0;
    tables::Table* t = ws_ ? ws_->at(nrzona) : nullptr;
    std::vector<tables::TagInfo> tags;
    // With no table in the area the list stays empty, so each line that has an expression is
    // reported.
    if (t) tags = t->tags();
    const std::string fname = t ? detail::engine_name(*t) : std::string();
    const std::string pre = check_prefix();
    int n = 0;
    // Line i is compared with tag i, so the same tags in another order count as differences. Tags
    // beyond the last line are not looked at.
    for (size_t i = 0; i < h.lines.size(); ++i) {
        auto il = registry::split_index_line(h.lines[i]);
        if (il.expr.empty()) continue;
        std::string tag = i < tags.size() ? base::ascii_upper(tags[i].name) : std::string();
        std::string key = i < tags.size() ? base::ascii_upper(base::rtrim(tags[i].key_text)) : std::string();
        if (tag != il.tag) {
            ++n;
            comentariu += pre + " " + fname + "TAG index diferit " + tag + " <> " + il.tag + std::string(crlf);
        }
        if (key != il.expr) {
            ++n;
            comentariu += pre + " " + fname + "KEYE index diferita " + key + " <> " + il.expr + std::string(crlf);
        }
    }
    return n;
}

// --- rebuilds

void comune::fac_struct(std::string_view u2key, std::string_view u3key, int nrzona) {
    fac_struct_impl(u2key, u3key, nrzona);
}

namespace {

// Creates the tags of the index lines in order; logs each created tag.
void make_tags(tables::Table& t, const std::vector<std::string>& lines, const std::string& fname,
               const std::function<void(const base::Error&)>& error, const std::function<void(std::string_view)>& log) {
    for (const auto& l : lines) {
        auto ti = registry::tag_of(l);
        if (!ti) continue;
        // A tag that fails is reported and passed over, so the ones after it are still created.
        if (auto st = t.add_tag(*ti); !st) {
            error(st.error());
            continue;
        }
        log("Fisier " + fname + " ,refacere index: " + ti->name + std::string(crlf));
    }
}

}  // namespace

// Builds the complete copy while the table stays open in its area, and closes it only once the
// marker is in place. A false return therefore leaves the table open.
bool comune::fac_struct_impl(std::string_view u2key, std::string_view, int nrzona) {
    auto& ui = platform::ui();
    tables::Table* t = ws_ ? ws_->at(nrzona) : nullptr;
    if (!t) {
        ui.message(fmt::format("{:2d} nu s-a putut deschide", nrzona), platform::Icon::Warning, platform::Buttons::Ok,
                   std::string(eroare));
        return false;
    }
    tables::Table* reg = detail::registry_of(ws_);
    const int crt = detail::crt_of_key(u2key);
    detail::header_row h;
    if (!reg || !detail::read_header(*reg, crt, h)) return false;
    auto rf = detail::read_fields(*reg, crt);
    // Without field rows there would be no columns to copy into.
    if (rf.empty()) return false;
    const fs::path dbf = t->path();
    const std::string fname = detail::engine_name(*t);
    log("Se refacere structura ptr fisierul " + fname + std::string(crlf));
    ui.notify("Refacere " + fname);
    auto quiet = quiet_errors();
    // Each use comes before the marker is in place, while the table's own files still hold the
    // rows. After that point the ~new files must not be deleted this way.
    auto fail = [&](const base::Error& e) {
        Error(e, "fac_struct");
        std::error_code ec;
        for (const char* x : exts) fs::remove(sibling(dbf, "~new", x), ec);
        ui.notify("");
        return false;
    };

    rebuild_lock lock(dbf);
    if (!lock.held()) return fail(base::Error{tables::err::access_denied, "a rebuild of " + fname + " is running"});
    // A leftover of an earlier rebuild is finished or undone first.
    swap_or_undo(dbf);

    registry::table_entry e;
    e.fields = rf;
    tables::Structure s = registry::structure_of(e);
    std::string auto_field;
    int auto_step = 0;
    // The field is created as a plain one so that rows keep their old numbers and zeros can be
    // filled in below. Its name and step are remembered for set_autoinc.
    for (auto& f : s) {
        if (f.autoinc) {
            auto_field = f.name;
            auto_step = f.autoinc_step;
        }
        f.autoinc = false;
        f.autoinc_next = 0;
        f.autoinc_step = 0;
    }
    const fs::path ndbf = sibling(dbf, "~new", ".dbf");
    // Noted while the new table is open; the block below ends its life before its files are synced
    // and renamed.
    bool memo = false, cdx = false;
    {
        tables::CreateOptions copt;
        copt.codepage_mark = t->codepage_mark();
        auto n = tables::Table::create(ndbf, s, copt);
        if (!n) return fail(n.error());
        tables::Table& nt = **n;
        if (auto st = nt.append_from(*t); !st) return fail(st.error());
        // Numbers the rows that hold 0 after the highest value in use. Values 5, 0, 9, 0 give top
        // 9, the zeros become 10 and 11, and the next value is set to 12. An empty table starts at
        // 1.
        if (!auto_field.empty()) {
            int fi = nt.field_index(auto_field);
            double top = 0;
            uint32_t rows = nt.row_count();
            for (uint32_t r = 1; r <= rows; ++r) {
                if (!nt.go(r)) continue;
                if (auto v = nt.get(fi)) top = std::max(top, v->as_number());
            }
            for (uint32_t r = 1; r <= rows; ++r) {
                if (!nt.go(r)) continue;
                auto v = nt.get(fi);
                if (v && v->as_number() == 0)
                    if (auto st = nt.replace(fi, tables::Value(++top)); !st) return fail(st.error());
            }
            if (auto st = nt.flush(); !st) return fail(st.error());
            if (auto st = nt.set_autoinc(auto_field, static_cast<uint32_t>(top) + 1, static_cast<uint8_t>(auto_step)); !st)
                return fail(st.error());
        }
        // Tags come after the rows and their numbers, so the keys are built from final values. A
        // failed tag is reported but does not stop the rebuild.
        make_tags(nt, h.lines, fname, [&](const base::Error& er) { Error(er, "fac_indx"); },
                  [&](std::string_view l) { log(l); });
        if (auto st = nt.flush(); !st) return fail(st.error());
        memo = nt.has_memo();
        cdx = !nt.tags().empty();
    }
    std::string listed = ".dbf\n";
    if (memo) listed += ".fpt\n";
    if (cdx) listed += ".cdx\n";
    // The marker promises complete copies, so their contents must reach the disk before it does.
    for (const char* x : exts)
        if (listed.find(x) != std::string::npos) sync_file(sibling(dbf, "~new", x));
    step("copied");
    {
        // Written under another name and renamed, so the marker does not appear half written. With
        // a cut list, a rerun could take a new file already in place for an old one and delete it.
        fs::path tmp = sibling(dbf, "~swap.tmp");
        std::error_code ec;
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << listed;
            if (!out) return fail(base::Error{tables::err::io_error, "cannot write " + tmp.string()});
        }
        sync_file(tmp);
        fs::rename(tmp, sibling(dbf, "~swap"), ec);
        if (ec) return fail(base::Error{tables::err::io_error, "cannot write " + tmp.string()});
        // Makes the marker durable before the first original file is moved.
        sync_folder(dbf.parent_path());
    }
    step("marked");
    // Ends the use of t; from here on only the copied path and names may be used.
    ws_->close_area(nrzona);
    swap_or_undo(dbf);
    open1(1, nrzona, dbf, alias_);
    ui.notify("");
    return true;
}

bool comune::fac_indx(std::string_view u2key, int nrzona) {
    auto& ui = platform::ui();
    tables::Table* t = ws_ ? ws_->at(nrzona) : nullptr;
    tables::Table* reg = detail::registry_of(ws_);
    detail::header_row h;
    if (!t || !reg || !detail::read_header(*reg, detail::crt_of_key(u2key), h)) return false;
    const fs::path dbf = t->path();
    const std::string fname = detail::engine_name(*t);
    const std::string alias = t->alias();
    // Changing the tags needs the table exclusively. If that opening fails, the area is opened
    // again in mode 2 and the tags stay as they were.
    if (!t->exclusive() && !open1(1, nrzona, dbf, alias)) {
        open1(2, nrzona, dbf, alias);
        ui.notify("nu pot sa indexez " + fname);
        return false;
    }
    // The area may have been reopened above, so the earlier pointer must not be used.
    t = ws_->at(nrzona);
    auto quiet = quiet_errors();
    // The lines' tags in their order; tags the registry does not describe stay, after them.
    std::vector<tables::TagInfo> described, others;
    for (const auto& l : h.lines) {
        if (auto ti = registry::tag_of(l)) described.push_back(*ti);
    }
    for (const auto& tg : t->tags())
        if (std::none_of(described.begin(), described.end(), [&](const auto& d) { return base::iequal(d.name, tg.name); }))
            others.push_back(tg);
    // A copy of the list, so the loop below can delete tags while walking it.
    auto existing = t->tags();
    // In order means that the table's first tags carry the described names in sequence. For lines
    // A, B the tags A, B, X pass; A, X, B do not, so all are deleted and created again as A, B, X.
    bool in_order = existing.size() >= described.size();
    for (size_t i = 0; in_order && i < described.size(); ++i) in_order = base::iequal(existing[i].name, described[i].name);
    if (!in_order)
        for (const auto& tg : existing)
            if (auto st = t->delete_tag(tg.name); !st) Error(st.error(), "fac_indx");
    make_tags(*t, h.lines, fname, [&](const base::Error& er) { Error(er, "fac_indx"); },
              [&](std::string_view l) { log(l); });
    // The other tags were deleted only when the order was wrong; otherwise they are still there.
    if (!in_order)
        for (const auto& tg : others)
            if (auto st = t->add_tag(tg); !st) Error(st.error(), "fac_indx");
    // Leaves exclusive use in either case, also when single tags failed and were reported.
    open1(2, nrzona, dbf, alias);
    return true;
}

}  // namespace core
