/*
 * Opens a table by its registry number and leaves it shared in the current work area, creating,
 * reindexing or rebuilding it on the way when the registry says so. open_fis drives the sequence:
 * it reads the header row from area 20, builds the file name, creates a missing table, opens it
 * through open1, compares it with the registry and, on a difference, takes the file exclusively
 * for the rebuild. State travels in members: numelung and target_area_ must be set before fal_ro
 * runs, while open1 reports through ult_err and edeschiexclu. Other handles of the file in this
 * process are closed before the exclusive opening and reopened afterwards.
 */
#include "core/comune.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/text.h"
#include "core/app.h"
#include "core/attributes.h"
#include "core/comune_internal.h"
#include "core/constants.h"
#include "core/errlog.h"
#include "core/fatal.h"
#include "core/findfile.h"
#include "core/fold.h"
#include "platform/ui.h"
#include "tables/dbf/dbf_header.h"
#include "tables/errors.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;
using platform::Buttons;
using platform::Icon;

namespace core {

namespace detail {

// Null is returned for a missing workspace, an empty area 20, or a table there whose alias is not
// install; the alias is compared without regard to case or surrounding blanks.
tables::Table* registry_of(tables::Workspace* ws) {
    if (!ws) return nullptr;
    tables::Table* t = ws->at(20);
    if (!t || !base::iequal(base::trim(t->alias()), "install")) return nullptr;
    return t;
}

namespace {
// The order is switched only when it is not already crt, and it stays switched afterwards.
// read_fields depends on that, because it walks on from the row found here in the same order.
bool seek_key(tables::Table& reg, const std::string& key) {
    if (base::ascii_lower(reg.order()) != "crt")
        if (!reg.set_order("crt")) return false;
    return reg.seek(tables::Value(key)) && reg.found();
}
// A field that cannot be read counts as 0, just as text and logical below give an empty string and
// false, so callers cannot tell a missing field from a blank one.
int number(tables::Table& t, const char* f) {
    auto v = t.get(f);
    return v ? static_cast<int>(v->as_number()) : 0;
}
std::string text(tables::Table& t, const char* f) {
    auto v = t.get(f);
    return v ? v->as_text() : std::string();
}
bool logical(tables::Table& t, const char* f) {
    auto v = t.get(f);
    return v && v->as_bool();
}
}  // namespace

// When the key is not found, false is returned and out keeps its previous contents.
bool read_header(tables::Table& reg, int crt, header_row& out) {
    if (!seek_key(reg, registry::key(registry::row_header, crt))) return false;
    out.nume = std::string(base::trim(text(reg, "nume")));
    out.tip_fis = number(reg, "tip_fis");
    out.lunar = logical(reg, "lunar");
    out.anual = logical(reg, "anual");
    out.lines = registry::memo_lines(text(reg, "taguri"));
    // Lines over 250 characters are split on two lines; lines stop at the first empty one.
    auto first_empty = std::find_if(out.lines.begin(), out.lines.end(),
                                    [](const std::string& l) { return base::trim(l).empty(); });
    // The cut at the first blank line comes before the size cap, so lines after a gap never count
    // as index lines: "a", "", "b" leaves only "a".
    out.lines.erase(first_empty, out.lines.end());
    if (out.lines.size() > static_cast<size_t>(registry::max_index_lines)) out.lines.resize(registry::max_index_lines);
    return true;
}

// Rows of one table are expected to lie together in crt order: the scan starts at the first match
// and ends at the first row with another kind or number. An empty result means that no field row
// was found.
std::vector<registry::field_row> read_fields(tables::Table& reg, int crt) {
    std::vector<registry::field_row> out;
    const std::string key = registry::key(registry::row_field, crt);
    if (!seek_key(reg, key)) return out;
    while (!reg.eof()) {
        if (number(reg, "tip_art") != registry::row_field || number(reg, "crt") != crt) break;
        registry::field_row f;
        f.name = base::ascii_upper(base::trim(text(reg, "field_name")));
        std::string ty = base::ascii_upper(base::trim(text(reg, "field_type")));
        // An empty type becomes a blank, so later code always has a character to test.
        f.type = ty.empty() ? ' ' : ty[0];
        f.width = number(reg, "field_len");
        f.decimals = number(reg, "field_dec");
        if (reg.field_index("field_null") >= 0) f.nullable = logical(reg, "field_null");
        if (reg.field_index("field_nocp") >= 0) f.binary = logical(reg, "field_nocp");
        f.step = number(reg, "field_step");
        // The engine's fixed widths win over a registry row of another width.
        if (int fw = tables::dbf::fixed_width(f.type); fw && f.width != fw && !(f.type == 'M' && f.width == 10))
            f.width = fw;
        out.push_back(std::move(f));
        if (!reg.skip()) break;
    }
    return out;
}

// The first character is the row kind and is skipped, so "2014" gives 14. Other non-digits are
// ignored, and an empty key gives 0.
int crt_of_key(std::string_view u2key) {
    int n = 0;
    for (char c : u2key.substr(std::min<size_t>(1, u2key.size())))
        if (c >= '0' && c <= '9') n = n * 10 + (c - '0');
    return n;
}

// Removes the trailing blank that open_fis puts at the end of numelung; with it the path would
// name another file.
fs::path path_of(std::string_view numelung) { return fs::path(std::string(base::rtrim(numelung))); }

std::string engine_name(const tables::Table& t) { return base::ascii_upper(t.path().string()); }

// Returns only the files that exist, under their real spelling on disk, so a table without memo or
// index yields a shorter list.
std::vector<fs::path> table_files(const fs::path& dbf) {
    std::vector<fs::path> out;
    const std::string stem = dbf.stem().string();
    for (const char* ext : {".dbf", ".fpt", ".cdx"})
        if (auto p = find_nocase(dbf.parent_path(), stem + ext)) out.push_back(*p);
    return out;
}

// A number is free only when none of the three extensions uses it. If only x_defect1.cdx exists,
// the result is still x_defect2.dbf, so a moved set never mixes with an older one.
fs::path aside_name(const fs::path& dbf) {
    const std::string stem = dbf.stem().string();
    for (int n = 1;; ++n) {
        std::string cand = fmt::format("{}_defect{}", stem, n);
        bool used = false;
        for (const char* ext : {".dbf", ".fpt", ".cdx"}) used = used || find_nocase(dbf.parent_path(), cand + ext);
        if (!used) return dbf.parent_path() / (cand + ".dbf");
    }
}

// A failed rename does not stop the loop: the remaining files are still moved and the result is
// false, so a set can end up split between both names. With no files to move the result is true.
bool move_table_files(const fs::path& dbf, const fs::path& to) {
    bool ok = true;
    for (const auto& f : table_files(dbf)) {
        std::error_code ec;
        fs::path dest = fs::path(to).replace_extension(base::ascii_lower(f.extension().string()));
        fs::rename(f, dest, ec);
        ok = ok && !ec;
    }
    return ok;
}

}  // namespace detail

// --- handles of one file held by the layer's workspaces in this process

namespace {
// The list of live layer objects, through which held::release finds the workspaces of other forms.
// Being a function static, it exists before the first constructor adds to it.
std::vector<comune*>& instances() {
    static std::vector<comune*> v;
    return v;
}
}  // namespace

// Remembers what is needed to reopen a handle in the same area: alias, buffering, order and record
// number. A release is paired with a restore on the same file, on the failure path too.
struct comune::held {
    struct one {
        tables::Workspace* ws;
        int area;
        std::string alias;
        int buffering;
        std::string order;
        uint32_t recno;
    };
    std::vector<one> handles;

    // Closes every other handle of `file` in the workspaces the data layer works in (the
    // application's and each form's), except area `keep` of `mine`.
    static held release(const fs::path& file, tables::Workspace* mine, int keep) {
        held h;
        std::vector<tables::Workspace*> spaces;
        // Several objects may share one workspace, so each workspace is collected once.
        for (comune* c : instances())
            if (c->workspace() && std::find(spaces.begin(), spaces.end(), c->workspace()) == spaces.end())
                spaces.push_back(c->workspace());
        for (auto* ws : spaces) {
            for (int a : ws->used_areas()) {
                if (ws == mine && a == keep) continue;
                tables::Table* t = ws->at(a);
                std::error_code ec;
                // Paths are compared by file identity rather than by spelling. A comparison that
                // fails gives false, and that handle stays open.
                if (!t || t->temporary() || !fs::equivalent(t->path(), file, ec)) continue;
                (void)t->table_update(true, false);
                h.handles.push_back({ws, a, t->alias(), t->buffering(), t->order(), t->recno()});
                ws->close_area(a);
            }
        }
        return h;
    }
    // Opens them again, shared, as they were.
    void restore(const fs::path& file) {
        for (const auto& o : handles) {
            // Reopening works in other areas, so each workspace's current area is noted here and
            // selected again afterwards.
            int cur = o.ws->current_area();
            auto r = o.ws->use(file, {.area = o.area, .alias = o.alias});
            if (r) {
                (void)(*r)->set_buffering(o.buffering);
                if (!o.order.empty()) (void)(*r)->set_order(o.order);
                // A rebuild may leave fewer rows than before; a record number past the end is
                // dropped and the table stays where the opening put it.
                if (o.recno >= 1 && o.recno <= (*r)->row_count()) (void)(*r)->go(o.recno);
            }
            o.ws->select(cur);
        }
        handles.clear();
    }
};

comune::comune(tables::Workspace* ws) : ws_(ws) { instances().push_back(this); }

comune::~comune() { std::erase(instances(), this); }

void comune::set_workspace(tables::Workspace* ws) { ws_ = ws; }

std::string comune::diacritice(std::string_view p_sir_in, bool p_fara_sql, bool p_fara_nonprintable) const {
    return fold_bytes(p_sir_in, FoldVariant::full, p_fara_sql, p_fara_nonprintable);
}

// --- the error handler

void comune::Error(const base::Error& e, std::string_view) {
    auto& app = goapp();
    // The number is recorded before anything else, since open1 and open_fis decide their next step
    // from ult_err even when no message appears.
    app.ult_err = e.code;
    if (const error_command* cmd = installed_error_command()) {
        (*cmd)(e);
        return;
    }
    namespace err = tables::err;
    switch (e.code) {
        case err::index_not_found: case err::index_corrupt: case err::index_tag_missing:
        case err::index_tag_corrupt: case err::access_denied:
            // Index faults and refused access stay silent here; open_fis handles a missing
            // structural index and a refusal itself.
            return;
        default: break;
    }
    if (app.efxp && platform::ui().ask(e.message + std::string(cr) + "STEP ON", "COMUNE")) enter_debugger();
}

// --- the log

fs::path comune::log_file() const { return goapp().caleins / "err.txt"; }

void comune::log(std::string_view text) const {
    if (auto st = append_text(log_file(), text); !st) const_cast<comune*>(this)->Error(st.error(), "log");
}

std::string comune::check_prefix() const {
    return std::string(base::trim(goapp().calculator)) + log_stamp(base::now());
}

// --- one opening

bool comune::open1(int p_cum, int nrzona, const fs::path& p_fis_n, std::string_view p_aliasu) {
    if (!ws_) return false;
    auto& app = goapp();
    ws_->select(nrzona);
    // Cleared so that afterwards a nonzero value belongs to this opening, not to an earlier one.
    app.ult_err = 0;
    auto quiet = quiet_errors();
    tables::UseOptions o{.area = nrzona, .alias = std::string(p_aliasu), .exclusive = p_cum == 1, .select = true};
    // A second attempt is made only if the alias is still not in use. Success on it does not clear
    // ult_err, so a refusal on the first attempt still sets edeschiexclu below.
    for (int attempt = 0; attempt < 2 && (attempt == 0 || !ws_->used(p_aliasu)); ++attempt) {
        auto r = ws_->use(p_fis_n, o);
        if (!r) Error(r.error(), "open1");
    }
    if (app.ult_err == tables::err::access_denied) {
        if (app.efxp) enter_debugger();
        edeschiexclu = true;
    }
    return ws_->used(p_aliasu);
}

// --- open_fis

bool comune::open_fis(int v_crt, base::Date opndd, std::string_view l_numef, std::string_view n_ali) {
    auto& ui = platform::ui();
    auto& app = goapp();
    if (!ws_) fatal("fis.INSTALL nu este deschis, reporniti programul", std::string(atentie));
    ui.notify(fmt::format("deschid {}", v_crt));
    // The area current on entry is the one the table will occupy; target_area_ passes it to
    // fal_ro.
    const int area = ws_->current_area();
    target_area_ = area;
    v_crt_ = v_crt;
    ero = false;
    numelung.clear();
    comentariu.clear();
    edeschiexclu = false;

    if (opndd.empty()) {
        ui.message("data de deschidere a fisierelor este eronata", Icon::Warning, Buttons::Ok, std::string(eroare));
        opndd = base::today();
    }
    tables::Table* reg = detail::registry_of(ws_);
    if (!reg) fatal("fis.INSTALL nu este deschis, reporniti programul", std::string(atentie));
    detail::header_row h;
    if (!detail::read_header(*reg, v_crt, h))
        fatal(fmt::format("fisierul {:3d} inexistent in INSTALL", v_crt), std::string(eroare));
    const std::string u2key = registry::key(registry::row_header, v_crt);
    const std::string u3key = registry::key(registry::row_field, v_crt);

    // The file name: folder by kind, name part, period suffix.
    fs::path folder;
    std::string part = l_numef.empty() ? h.nume : std::string(base::trim(l_numef));
    // The temporary and companies folders take the registry's name and ignore l_numef; in the
    // others a given l_numef wins.
    switch (h.tip_fis) {
        case registry::folder_temp: folder = app.caletemp; part = h.nume; break;
        case registry::folder_install: folder = app.caleins; break;
        case registry::folder_filters: folder = app.calefiltre.empty() ? app.caleins : app.calefiltre; break;
        case registry::folder_companies: folder = app.caleins; part = h.nume; break;
        default: folder = app.calefis; break;
    }
    part = part.substr(0, part.find(' '));
    base::Ymd d = base::ymd(opndd);
    // The month has no leading zero but the year has two digits: March 2024 adds "324", December
    // 2024 adds "1224", and a yearly table adds "24".
    if (h.lunar)
        part += fmt::format("{}{:02d}", d.month, d.year % 100);
    else if (h.anual)
        part += fmt::format("{:02d}", d.year % 100);
    const fs::path file = file_in(folder, base::ascii_lower(part) + ".dbf");
    numelung = file.string() + " ";
    ui.notify("deschid " + numelung);
    if (open_if_present && !fs::exists(file)) return false;
    // Runs before the creation test, because an interrupted swap may have moved the table away,
    // and an empty one would then be created in its place.
    finish_rebuild(file);

    // Creation: one station creates the whole table (fields, auto-increment, tags); a station
    // racing it opens the winner's file.
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        auto fields = detail::read_fields(*reg, v_crt);
        if (!fields.empty()) {
            registry::table_entry e;
            e.fields = fields;
            auto quiet = quiet_errors();
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ws_->settings().lock_wait_ms);
            for (;;) {
                tables::CreateOptions copt;
                copt.exclusive = true;
                auto t = tables::Table::create_or_open(file, registry::structure_of(e), copt, {});
                if (t) {
                    // Tags are added only through an exclusive handle; a station that merely
                    // opened another's new file leaves them to its creator. A tag that fails is
                    // reported and the next one is still tried.
                    if ((*t)->exclusive())
                        for (const auto& l : h.lines) {
                            auto il = registry::split_index_line(l);
                            if (il.tag.empty() || il.expr.empty()) continue;
                            tables::TagInfo ti;
                            ti.name = il.tag;
                            ti.key_text = il.expr;
                            ti.unique = il.unique;
                            if (auto st = (*t)->add_tag(ti); !st) Error(st.error(), "open_fis");
                        }
                    break;
                }
                // Only a refusal is worth retrying, and only until the deadline. Another error is
                // reported at once and ends the loop.
                if (t.code() != tables::err::access_denied || std::chrono::steady_clock::now() > deadline) {
                    Error(t.error(), "open_fis");
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        // Reading the fields moved the registry off the header row; this seeks back to it.
        detail::read_header(*reg, v_crt, h);
    }

    // The alias.
    std::string alias = !n_ali.empty() ? std::string(n_ali)
                        : area > 40    ? fmt::format("xyz{}", area)
                                       : tables::Workspace::default_alias(area);
    // Without a given alias, area 45 yields "xyz45", while areas up to 40 use the workspace's
    // default.
    alias_ = alias;

    bool damaged = false;
    tables::Table* here = ws_->at(area);
    // The same file already open here under the same alias is not opened again and goes straight
    // to the checks.
    bool already = here && base::iequal(here->alias(), alias) && fs::equivalent(here->path(), file, ec);
    if (!already && fs::exists(file, ec)) {
        bool opened = open1(2, area, file, alias);
        // A station creating or rebuilding the table holds it exclusively for a moment only.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ws_->settings().lock_wait_ms);
        while (!opened && app.ult_err == tables::err::access_denied && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            opened = open1(2, area, file, alias);
        }
        // Refusals met while waiting have set the flag, and left standing it would stop the
        // program below despite the success.
        if (opened) edeschiexclu = false;
        if (opened) {
            ero = ws_->at(area)->read_only();
        } else if (app.ult_err == tables::err::structural_index_missing) {
            // The read-only attributes are lifted before another try at opening. Setting ero
            // afterwards makes the end of this method put them back.
            if (!fal_ro(2, 2, alias)) {
                damaged = true;
            } else {
                ero = true;
                if (!open1(2, area, file, alias)) damaged = true;
            }
        } else if (app.ult_err != tables::err::access_denied) {
            damaged = true;
        }
    }

    if (edeschiexclu)
        fatal("un fisier este deschis exclusiv pe una din statii, reveniti mai tirziu " + std::string(crlf) + numelung,
              std::string(atentie));
    if (damaged) {
        fs::path aside = detail::aside_name(file);
        std::string q = "Un fisier este defect :" + numelung + std::string(cr) + "daca doriti sa-l stergeti apasati Y " +
                        std::string(cr) + "daca doriti sa incerc sa-l repar automat apasati N ?" + std::string(cr) +
                        "(Y muta fisierele in " + fs::path(aside).replace_extension().string() + ".*)";
        if (ui.ask(q, std::string(atentie))) {
            // The area is closed first so that this process does not hold the files it is about to
            // rename.
            ws_->close_area(area);
            detail::move_table_files(file, aside);
        } else {
            repar_fis(file);
        }
        // Both answers end here: after a move or a repair this opening is abandoned, not resumed.
        throw fatal_stop(q);
    }

    // Check.
    eautoinc.clear();
    int nstruct = verific_struct(u2key, v_crt, alias);
    int nindx = verific_indx(u2key, area);
    if (nstruct > 0 || nindx > 0) {
        log(comentariu + std::string(crlf));
        if (ero) fal_ro(2, 2, alias);
        // Handles held by this process's other forms would block the exclusive opening just as
        // another station's would.
        held others = held::release(file, ws_, area);
        bool excl = open1(1, area, file, alias);
        // A station that is creating or rebuilding this table holds it for a moment only.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ws_->settings().lock_wait_ms);
        while (!excl && fs::exists(file, ec) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            excl = open1(1, area, file, alias);
        }
        // The waiting loop may have set this flag; from here on only excl decides.
        edeschiexclu = false;
        if (!excl) {
            // Must come before fatal, which throws; otherwise the other forms would lose their
            // open tables.
            others.restore(file);
            fatal("fisierului " + numelung +
                      " ii trebuie modificata structura, dar este deschis exclusiv pe o statie, reveniti mai tirziu",
                  std::string(atentie));
        }
        bool rebuilt = false;
        if (nstruct > 0) rebuilt = fac_struct_impl(u2key, u3key, area);
        // Indexes are rebuilt separately only when the structure was not rebuilt, either because
        // only tags differed or because fac_struct_impl returned false.
        if (!rebuilt) fac_indx(u2key, area);
        if (!ero) open1(2, area, file, alias);
        others.restore(file);
    }
    // A read-only table gets its attributes back even when nothing was rebuilt, and fal_ro reopens
    // it shared.
    if (ero) {
        if (!fal_ro(1, 2, alias))
            fatal("fisierului " + numelung + " ii trebuie modificata structura, dar este R/O , reveniti mai tirziu",
                  std::string(atentie));
    }
    tables::Table* t = ws_->at(area);
    // Catches an area left empty, holding another alias or still exclusive, and tries once more to
    // open the table shared.
    if (!t || !base::iequal(t->alias(), alias) || t->exclusive()) {
        open1(2, area, file, alias);
        t = ws_->at(area);
    }
    if (t) {
        ws_->select(area);
        if (auto st = t->set_buffering(tables::Buffering::row_optimistic); !st) Error(st.error(), "open_fis");
    }
    detail::read_header(*reg, v_crt, h);
    ui.notify("");
    return true;
}

// --- read-only switching

bool comune::fal_ro(int p_cefac, int p_cum, std::string_view p_aliasu) {
    if (!ws_) return false;
    fs::path dbf = detail::path_of(numelung);
    auto quiet = quiet_errors();
    ws_->close_area(target_area_);
    bool changed = true;
    // set_read_only stands left of the && so that it still runs for the remaining files after one
    // has failed.
    for (const auto& f : detail::table_files(dbf)) changed = set_read_only(f, p_cefac == 1) && changed;
    if (!changed) Error(base::Error{tables::err::access_denied, "cannot change the attributes of " + dbf.string()}, "fal_ro");
    open1(p_cum == 1 ? 1 : 2, target_area_, dbf, p_aliasu);
    return changed && ws_->at(target_area_) != nullptr;
}

}  // namespace core
