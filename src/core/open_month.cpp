// The opening of a company's month: VAT rates, the temporary database, the registry and its
// version, the month's tables in their fixed work areas, the locked month, the index rebuild,
// the start-up upgrades, rows without a key, duplicate keys, the settings, the main window's
// lines, the code tables and the views.
#include <fmt/format.h>

#include <map>
#include <system_error>

#include "base/clock.h"
#include "core/constants.h"
#include "core/fatal.h"
#include "core/findfile.h"
#include "core/helpers.h"
#include "core/registry.h"
#include "core/rows.h"
#include "core/suite_app.h"
#include "platform/ui.h"
#include "tables/index.h"

namespace fs = std::filesystem;

namespace core {

namespace {

using tables::Table;
using tables::Value;

void warn(const std::string& text, std::string_view title = atentie) {
    platform::ui().message(text, platform::Icon::Warning, platform::Buttons::Ok, std::string(title));
}

fs::path find_file(const fs::path& dir, const std::string& name) { return file_in(dir, name); }

// The numbered settings through the configuration store of the data-file layer.
class config_store_adapter : public settings_store {
public:
    explicit config_store_adapter(core::comune& c) : c_(c) {}
    // Settings of the application live under module 0. Per-user numbers use the pair
    // `incarc4`/`salvez4` and shared ones `incarc1`/`salvez1`; texts use 2 and 3 in the same way.
    // A read and its write must keep to the same pair.
    double read_number(int item, bool per_user) override { return per_user ? c_.incarc4(0, item) : c_.incarc1(0, item); }
    std::string read_text(int item, bool per_user) override { return per_user ? c_.incarc2(0, item) : c_.incarc3(0, item); }
    void write_number(int item, bool per_user, double v) override {
        per_user ? c_.salvez4(0, item, v) : c_.salvez1(0, item, v);
    }
    void write_text(int item, bool per_user, std::string_view v) override {
        per_user ? c_.salvez2(0, item, v) : c_.salvez3(0, item, v);
    }

private:
    // Held by reference, so the adapter must not outlive the `comune` it was given.
    core::comune& c_;
};

// Pads to three places, so 7 becomes two blanks and "7"; longer numbers are not cut.
std::string str3(int n) { return fmt::format("{:3d}", n); }

}  // namespace

settings_store& app::config_store() {
    if (!config_) config_ = std::make_unique<config_store_adapter>(comune_);
    return *config_;
}

// Gives the file number `open_month_tables` uses for work area 11. The newest limit is tested
// first: 10 May 2016 fails the 2017 test, passes the 2016 one and gives 250. `set_rates` splits at
// the same three dates.
int app::article_table(base::Date d) {
    if (d >= base::make_date(2017, 1, 1)) return 254;
    if (d >= base::make_date(2016, 1, 1)) return 250;
    if (d >= base::make_date(2010, 7, 1)) return 239;
    return 31;
}

// The tests run from the newest period down, so their order matters. On 31 December 2016 `cota_2`
// is 20 and `cota_4` is 24; a day later they are 19 and 20. A date before 1900 leaves the five
// values as they were.
void app::set_rates(base::Date d) {
    if (d >= base::make_date(2017, 1, 1)) {
        cota_1 = 9, cota_2 = 19, cota_3 = 5, cota_4 = 20, cota_5 = 24;
    } else if (d >= base::make_date(2016, 1, 1)) {
        cota_1 = 9, cota_2 = 20, cota_3 = 5, cota_4 = 24, cota_5 = 19;
    } else if (d >= base::make_date(2010, 7, 1)) {
        cota_1 = 9, cota_2 = 24, cota_3 = 5, cota_4 = 19, cota_5 = 22;
    } else if (d >= base::make_date(1900, 1, 1)) {
        cota_1 = 9, cota_2 = 19, cota_3 = 5, cota_4 = 0, cota_5 = 22;
    }
}

// No work area is passed on, so the caller selects one first; the result is whatever table the
// current area holds afterwards.
Table* app::open_fis(int crt, base::Date date, std::string_view alias) {
    comune_.open_fis(crt, date, {}, alias);
    return ws_.current();
}

// Can be called repeatedly: a table already in its area under the right alias is kept, and
// anything else there is closed first. `open` relies on this when it calls again after
// `reindexare` has closed everything.
void app::open_21() {
    auto quiet = quiet_errors();
    Table* reg = ws_.at(20);
    if (!reg || !base::iequal(reg->alias(), "install")) {
        ws_.close_area(20);
        auto t = ws_.use(find_file(caleins, "install.dbf"), {.area = 20, .alias = "install", .read_only = true});
        if (!t) Error(t.error(), "open_21");
    }
    Table* soc = ws_.at(21);
    if (!soc || !base::iequal(soc->alias(), "soc")) {
        ws_.close_area(21);
        auto t = ws_.use(find_file(caleins, "soc.dbf"), {.area = 21, .alias = "soc"});
        if (t)
            (void)(*t)->set_buffering(tables::Buffering::row_optimistic);
        else
            Error(t.error(), "open_21");
    }
}

void app::open_config() {
    ws_.select(53);
    Table* t = open_fis(200, data.value_or(base::today()), "config");
    // Cleared first, so that a store that cannot be opened or has no rows leaves the version
    // empty, which `startup_upgrades` treats as due for the upgrade.
    stored_version.clear();
    if (!t || !t->go_top()) return;
    bool found = false;
    while (!t->eof()) {
        if (rows::num(*t, "crt") == 9999) {
            found = true;
            break;
        }
        // A failed skip must end the loop, because the pointer might not move and the end would
        // not be reached. The other scans here do the same.
        if (!t->skip(1)) break;
    }
    if (!found) {
        if (auto s = t->append_blank(); !s) return Error(s.error(), "open");
        (void)t->replace("user", Value("VERSIUNE"));
        (void)t->replace("crt", Value(9999));
        if (auto s = t->table_update(false, true); !s) Error(s.error(), "open");
    }
    // The pointer stands on row 9999, either found or just added. A row just added has no `val2`
    // yet, so the version comes out empty.
    stored_version = rows::trimmed(*t, "val2");
}

// The order of the steps carries dependencies: the registry's version is checked before company
// tables are opened, the lock state is known before anything is repaired, and the upgrades find
// their tables by the aliases opened before them.
void app::open(std::optional<base::Date> date) {
    // 1, 2: the date and the VAT rates
    if (!date || date->empty()) {
        warn("data de deschidere a fisierelor este eronata", eroare);
        date = base::today();
    }
    base::Date d = *date;
    set_rates(d);
    // 3: every table closed
    ws_.close_all();
    // 4: the temporary database anew (a second running copy holds it)
    (void)verifdir(caletemp);
    recreate_data6();
    // 5: the registry and its version
    fs::path reg = find_file(caleins, "install.dbf");
    std::error_code ec;
    if (!fs::exists(reg, ec) && !xins) fatal("nu gasesc fis.INSTALL ", std::string(atentie));
    {
        auto quiet = quiet_errors();
        auto t = ws_.use(reg, {.area = 20, .alias = "install", .read_only = true});
        // The next line dereferences `t`, so this relies on `fatal` not returning.
        if (!t) fatal("fis.INSTALL defect ", std::string(atentie));
        Table& in = **t;
        (void)in.set_filter("");
        (void)in.set_order("");
        std::string version;
        bool found = false;
        if (in.go_top()) {
            while (!in.eof()) {
                // The first row of this kind decides; later ones are not looked at.
                if (rows::inum(in, "tip_art") == registry::row_version) {
                    version = rows::trimmed(in, "nume");
                    found = true;
                    break;
                }
                if (!in.skip(1)) break;
            }
        }
        // A missing version row and a differing version end the same way; in the first case the
        // message shows an empty version.
        if (!found || version != base::trim(vers)) {
            ws_.close_all();
            fatal("Fisierul install, versiune eronata " + version + " " + vers, std::string(atentie));
        }
        (void)in.set_order("crt");
    }
    // 6, 7, 8: the installation tables, the document headers, the configuration store
    open_21();
    contor_bar(1, 30);
    ws_.select(15);
    // A read-only table in area 15 marks the month as locked. `w_ro` then holds back the index
    // rebuild, the correction of partner locations and the deletion of keyless rows, and it
    // changes the main window's text.
    w_ro = open_fis(15, d)->read_only();
    open_config();
    contor_bar(22, 30);
    // 9, 10: the index rebuild when the user asks for it
    s_rein = static_cast<int>(config_store().read_number(509, true));
    contor_bar(2, 30);
    if (!w_ro && s_rein == 1) {
        reindexare();
        // The rebuild leaves nothing open, whatever it returned, so the tables opened above are
        // opened again and the lock state is read afresh.
        open_21();
        open_config();
        ws_.select(15);
        w_ro = open_fis(15, d)->read_only();
        contor_bar(2, 30);
    }
    // 11: the month's tables
    open_month_tables(d);
    // 12: start-up upgrades
    startup_upgrades(d);
    // 13, 14: rows without a key, duplicate keys
    if (!w_ro) delete_keyless();
    // Runs after the deletion, so that in an unlocked month keyless rows just removed do not show
    // up as duplicates of one another. It changes no rows and therefore runs for a locked month
    // too.
    duplicate_checks(d);
    // 15: the settings
    loadsw();
    contor_bar(30, 30);
    // 16, 17: the main window
    show_main_window(d);
    // 18: code tables and views
    load_tab();
    viewuri();
    // 19: a date before the company's first date
    if (!data_incep.empty() && d < data_incep)
        fatal("data de lucru trebuie sa fie > " + base::to_dmy(data_incep), std::string(atentie));
    // 20
    platform::ui().status("");
}

// Other code reaches these tables by area or alias, so the pairs in the list are fixed. Area 6
// receives its starting rows here when it is empty, before the upgrades look at the tables.
void app::open_month_tables(base::Date d) {
    struct entry {
        int area;
        int crt;
        const char* alias;
        int step;
    };
    // Each entry holds area, file number, alias and meter step. {43, 62, "sold", 0} opens number
    // 62 in area 43 as `sold` and leaves the meter alone, as step 0 means no drawing.
    const entry list[] = {{3, 3, "", 3},          {4, 4, "", 4},          {6, 6, "", 5},
                          {8, 8, "", 6},          {9, 1, "", 7},          {10, 10, "", 8},
                          {11, article_table(d), "", 9}, {12, 12, "", 10}, {13, 48, "", 11},
                          {17, 14, "", 12},       {18, 24, "", 13},       {40, 41, "pers", 14},
                          {41, 110, "banci", 15}, {43, 62, "sold", 0},    {44, 201, "tip_doc", 16},
                          {45, 202, "tip_mf", 17}, {46, 39, "cursuri", 18}};
    for (const entry& e : list) {
        ws_.select(e.area);
        // Number 24 follows the working date when one is set; the others follow the month being
        // opened.
        Table* t = open_fis(e.crt, e.crt == 24 ? data.value_or(d) : d, e.alias);
        // An empty table in area 6 is filled from `cont.dbf` of the installation folder. Without
        // that file it simply stays empty.
        if (e.area == 6 && t && t->row_count() == 0) {
            fs::path seed = find_file(caleins, "cont.dbf");
            if (fs::exists(seed)) {
                auto s = Table::open(seed, {.exclusive = false, .read_only = true});
                if (s) {
                    if (auto st = t->append_from(**s); !st) Error(st.error(), "open");
                    // The first argument is true here, after many appended rows, where the
                    // single-row edits in the other methods pass false.
                    if (auto st = t->table_update(true, true); !st) Error(st.error(), "open");
                }
            }
        }
        if (e.area == 11 && t) (void)t->set_order("den_m");
        if (e.step) contor_bar(e.step, 30);
    }
    // With `must` set a missing file is fatal, as for `OPP` and `TVAURI`. For the other two lists
    // a failed open is reported through `Error` and the opening goes on.
    auto list_file = [&](int area, const char* file, const char* alias, int step, bool must) {
        fs::path p = find_file(caleins, std::string(file) + ".dbf");
        std::error_code ec;
        if (must && !fs::exists(p, ec)) fatal("nu exista " + p.string(), std::string(atentie));
        auto quiet = quiet_errors();
        auto t = ws_.use(p, {.area = area, .alias = alias, .read_only = true});
        if (!t) Error(t.error(), "open");
        if (step) contor_bar(step, 30);
    };
    list_file(50, "lace", "lace", 19, false);
    ws_.select(51);
    open_fis(40, d, "saly");
    contor_bar(20, 30);
    list_file(52, "tip_misc", "tip_misc", 21, false);
    ws_.select(55);
    open_fis(17, d, "retete");
    contor_bar(23, 30);
    // Number 48 is already open in area 13; this second opening in area 56 gives it the alias
    // `comz`.
    ws_.select(56);
    open_fis(48, d, "comz");
    contor_bar(24, 30);
    list_file(57, "OPP", "OPP", 0, true);
    list_file(58, "TVAURI", "tvauri", 0, true);
    ws_.select(59);
    open_fis(223, d, "LISTAP");
    contor_bar(23, 30);
}

void app::startup_upgrades(base::Date d) {
    Table* k = ws_.table("k");
    if (k && k->row_count() == 0) fill_articles(d);
    Table* l = ws_.table("l");
    if (l && l->row_count() == 0) upgrade12();
    // The table is looked up again instead of reusing the pointer from before `upgrade12`.
    if (!w_ro && (l = ws_.table("l"))) {
        // every partner location 0 becomes 1; a row another station holds is left as it is
        int wait = ws_.settings().lock_wait_ms;
        // With no waiting, rows held elsewhere do not add a delay each to the start-up. The old
        // value is put back after the loop.
        ws_.settings_mut().lock_wait_ms = 0;
        if (l->go_top()) {
            while (!l->eof()) {
                if (rows::num(*l, "loc_livr") == 0) {
                    auto s = l->replace("loc_livr", Value(1));
                    if (s) s = l->table_update(false, true);
                    // Drops the pending change, so the failed edit does not stay in the buffer
                    // when the loop moves on. The row still has 0 and is tried again at a later
                    // opening.
                    if (!s) l->table_revert(false);
                }
                if (!l->skip(1)) break;
            }
        }
        ws_.settings_mut().lock_wait_ms = wait;
    }
    if (stored_version.empty() || stored_version == "Q7.25") {
        upgrd_7_25();
        if (Table* c = ws_.table("config")) {
            // The scan for row 9999 moves the pointer, so the record number is kept and restored
            // below, provided it still lies within the table.
            uint32_t keep = c->recno();
            if (c->go_top()) {
                while (!c->eof()) {
                    if (rows::num(*c, "crt") == 9999) {
                        (void)c->replace("val2", Value(vers));
                        if (auto s = c->table_update(false, true); !s) Error(s.error(), "open");
                        break;
                    }
                    if (!c->skip(1)) break;
                }
            }
            if (keep <= c->row_count()) (void)c->go(keep);
        }
        // The copy in memory follows the stored one, so code reading it later in this run sees the
        // new version.
        stored_version = vers;
    }
}

void app::delete_keyless() {
    int wait = ws_.settings().lock_wait_ms;
    ws_.settings_mut().lock_wait_ms = 0;  // a row another station holds is left for later
    // Deletes the rows whose key is blank after trimming and commits them one by one, so one
    // refused row does not undo the others. The count covers committed deletions only, and no
    // message appears when it is 0.
    auto sweep = [&](const char* alias, const char* key, const char* what) {
        Table* t = ws_.table(alias);
        if (!t) return;
        int n = 0;
        if (t->go_top()) {
            while (!t->eof()) {
                if (rows::trimmed(*t, key).empty()) {
                    auto s = t->delete_row();
                    if (s) s = t->table_update(false, true);
                    if (s)
                        ++n;
                    else
                        t->table_revert(false);
                }
                if (!t->skip(1)) break;
            }
        }
        if (n > 0) platform::ui().message("s-au sters " + str3(n) + what);
    };
    sweep("l", "cod_f", " inregistrari fara cod fiscal din fis.TERTI");
    sweep("h", "cod_g", " inregistrari fara cod din fis.GESTIUNI");
    // Reached even when a table is missing, since the early return inside `sweep` leaves just the
    // lambda.
    ws_.settings_mut().lock_wait_ms = wait;
}

void app::duplicate_checks(base::Date d) {
    std::string msg;
    // Counts how often each key value occurs and adds one line to the shared message when some
    // repeat. The scan leaves the table's pointer at the end.
    auto check = [&](const char* alias, const char* key, const std::string& text, bool month_only) {
        Table* t = ws_.table(alias);
        if (!t) return;
        std::map<std::string, int> seen;
        // The first day of the working month. For a check with `month_only`, rows dated earlier
        // are passed over; there is no upper limit.
        base::Date first = data1(data.value_or(d));
        // The scan runs without an index order, so it does not depend on the tag in use; the order
        // is put back afterwards.
        std::string order = t->order();
        (void)t->set_order("");
        if (t->go_top()) {
            while (!t->eof()) {
                if (!month_only || rows::date(*t, "data") >= first) {
                    auto v = t->get(key);
                    // Numbers become text with six decimals, so 5 is counted as "5.000000". Texts
                    // lose only their trailing blanks, so a difference in case or leading blanks
                    // makes another key.
                    if (v) ++seen[v->is_number() ? std::to_string(v->as_number()) : std::string(base::rtrim(v->as_text()))];
                }
                if (!t->skip(1)) break;
            }
        }
        (void)t->set_order(order);
        int n = 0;
        // Counts repeated values, not surplus rows: the keys 5, 5, 5, 7, 7, 8 give 2.
        for (const auto& [k, c] : seen) n += c > 1;
        if (n > 0) msg += "exista " + str3(n) + text + std::string(cr);
    };
    // The texts below are built before `check` tests its table, so a missing table must give an
    // empty path here.
    auto file = [&](const char* alias) {
        Table* t = ws_.table(alias);
        return t ? t->path().string() : std::string();
    };
    check("o", "nrf", " NRF duble in " + file("o"), true);
    check("k", "den_m", " DENUMIRI duble in " + file("k"), false);
    check("f", "key", " CONTURI duble in " + file("f"), false);
    check("pers", "marca", " MARCI duble in " + file("pers"), false);
    check("l", "cod_f", " CODURI FISCALE duble in " + file("l"), false);
    check("tip_doc", "ord", " nr.de ordine duble in TIP_DOC", false);
    check("tip_mf", "ord", " nr.de ordine duble in TIP_MF", false);
    check("h", "cod_g", " CODURI duble in GEST", false);
    check("banci", "crt", " CODURI duble in BANCI", false);
    // The findings are shown together in one warning at the end, and nothing is shown when no key
    // repeats.
    if (!msg.empty()) warn(msg + std::string(cr) + "verificati cu : Diverse\\Reparare");
}

void app::show_main_window(base::Date d) {
    platform::MainWindowText w;
    w.caption = "Zelbor2  SC=" + std::string(base::trim(s_numesc)) + " Data=" + base::to_dmy(d);
    if (w_ro) w.caption += " luna blocata";
    std::string pic(base::trim(s_fundal1));
    std::error_code ec;
    // A picture that is not set or no longer exists leaves the background as it is by default.
    if (!pic.empty() && fs::exists(pic, ec)) w.background = pic;
    // The line with the month uses the working date when one is set, while the caption shows the
    // date being opened.
    base::Ymd y = base::ymd(data.value_or(d));
    w.lines = {"SC : " + s_numesc,
               "Utilizator : " + user + "   ,Vers: " + vers + "." + std::to_string(vers_minor),
               fmt::format("data de lucru : {:02}/{:04}", y.month, y.year) + (s_tva == 3 ? " Tva la incasare " : ""),
               w_ro ? "Luna blocata" : ""};
    w.red = w_ro;
    platform::ui().main_window(w);
}

// Returns true when no table stopped the run, which includes a folder without index files. On
// false the tables rebuilt so far stay rebuilt. The caller must open its tables again either way.
bool app::reindexare() {
    // The tables are opened exclusively below, which this program's own open tables would prevent.
    ws_.close_all();
    std::error_code ec;
    std::vector<fs::path> tables;
    for (const auto& e : fs::directory_iterator(calefis, ec)) {
        if (!base::iequal(e.path().extension().string(), ".cdx")) continue;
        auto st = fs::status(e.path(), ec);
        // A file counts as locked when it has no write permission for owner, group or others; one
        // of the three is enough to include it.
        if ((st.permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) ==
            fs::perms::none)
            continue;  // a locked month's index file
        // Paths are collected first, so that the folder is not being walked while the rebuild
        // writes into it.
        tables.push_back(e.path());
    }
    for (const fs::path& cdx : tables) {
        fs::path dbf = find_file(cdx.parent_path(), cdx.stem().string() + ".dbf");
        auto quiet = quiet_errors();
        auto t = Table::open(dbf, {.exclusive = true});
        if (!t) {
            // Refused access ends the whole run, whereas a table that fails to open for another
            // reason, such as an index without its table, is passed over.
            if (t.code() == tables::err::access_denied) return false;  // open on another station
            continue;
        }
        if (auto s = (*t)->reindex(); !s) return false;
    }
    return true;
}

}  // namespace core
