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

// A file of the folder named so without regard to case; the name itself when there is none.
fs::path find_file(const fs::path& dir, const std::string& name) {
    fs::path exact = dir / name;
    std::error_code ec;
    if (fs::exists(exact, ec)) return exact;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (base::iequal(e.path().filename().string(), name)) return e.path();
    return exact;
}

// The configuration store over the open table `config`: module 0 rows keyed by `nr_lucr`,
// `crt` and, for per-user rows, the user name (matched exactly on the padded key).
class config_table_store : public settings_store {
public:
    config_table_store(app& a) : a_(a) {}
    double read_number(int item, bool per_user) override {
        Table* t = find(item, per_user);
        return t ? rows::num(*t, "val1") : 0;
    }
    std::string read_text(int item, bool per_user) override {
        Table* t = find(item, per_user);
        return t ? rows::txt(*t, "val2") : std::string();
    }
    void write_number(int item, bool per_user, double v) override { write(item, per_user, "val1", Value(v)); }
    void write_text(int item, bool per_user, std::string_view v) override {
        write(item, per_user, "val2", Value(std::string(v)));
    }

private:
    std::string user_of(bool per_user) const { return per_user ? base::ascii_upper(base::trim(a_.user)) : std::string(); }
    Table* find(int item, bool per_user) {
        Table* t = a_.workspace().table("config");
        if (!t || !t->go_top()) return nullptr;
        std::string u = user_of(per_user);
        while (!t->eof()) {
            if (rows::num(*t, "nr_lucr") == 0 && rows::num(*t, "crt") == item && rows::rtrimmed(*t, "user") == u)
                return t;
            if (!t->skip(1)) break;
        }
        return nullptr;
    }
    void write(int item, bool per_user, const char* field, const Value& v) {
        Table* t = find(item, per_user);
        if (!t) {
            t = a_.workspace().table("config");
            if (!t) return;
            if (auto s = t->append_blank(); !s) return a_.Error(s.error(), "savesw");
            (void)t->replace("nr_lucr", Value(0));
            (void)t->replace("crt", Value(item));
            (void)t->replace("user", Value(user_of(per_user)));
        }
        if (auto s = t->replace(field, v); !s) return a_.Error(s.error(), "savesw");
        if (auto s = t->table_update(false, true); !s) a_.Error(s.error(), "savesw");
    }
    app& a_;
};

std::string str3(int n) { return fmt::format("{:3d}", n); }

}  // namespace

settings_store& app::config_store() {
    if (!config_) config_ = std::make_unique<config_table_store>(*this);
    return *config_;
}

int app::article_table(base::Date d) {
    if (d >= base::make_date(2017, 1, 1)) return 254;
    if (d >= base::make_date(2016, 1, 1)) return 250;
    if (d >= base::make_date(2010, 7, 1)) return 239;
    return 31;
}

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

Table* app::open_fis(int crt, base::Date date, std::string_view alias) {
    if (date.empty()) {
        platform::ui().message("data de deschidere a fisierelor este eronata", platform::Icon::Warning,
                               platform::Buttons::Ok, std::string(eroare));
        date = base::today();
    }
    int area = ws_.current_area();
    Table* reg = ws_.at(20);
    if (!reg || !base::iequal(reg->alias(), "install"))
        fatal("fis.INSTALL nu este deschis, reporniti programul", std::string(atentie));
    if (!reg->set_order("crt") || !reg->seek(Value(registry::key(registry::row_header, crt))) || !reg->found())
        fatal(fmt::format("fisierul {:3d} inexistent in INSTALL", crt), std::string(eroare));
    std::string nume = rows::trimmed(*reg, "nume");
    int tip_fis = rows::inum(*reg, "tip_fis");
    bool lunar = rows::flag(*reg, "lunar"), anual = rows::flag(*reg, "anual");
    std::vector<std::string> taguri = registry::memo_lines(rows::txt(*reg, "taguri"));
    base::Ymd y = base::ymd(date);
    std::string name = nume;
    if (lunar)
        name += fmt::format("{}{:02}", y.month, y.year % 100);
    else if (anual)
        name += fmt::format("{:02}", y.year % 100);
    fs::path dir = tip_fis == registry::folder_install || tip_fis == registry::folder_companies ? caleins
                   : tip_fis == registry::folder_temp                                          ? caletemp
                                                                                                : calefis;
    fs::path file = find_file(dir, name + ".dbf");
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        tables::Structure st;
        if (reg->skip(1)) {
            while (!reg->eof() && rows::inum(*reg, "tip_art") == registry::row_field && rows::inum(*reg, "crt") == crt) {
                tables::FieldDef f;
                f.name = base::ascii_upper(rows::trimmed(*reg, "field_name"));
                f.type = rows::trimmed(*reg, "field_type").empty() ? 'C' : rows::trimmed(*reg, "field_type")[0];
                f.width = rows::inum(*reg, "field_len");
                f.decimals = rows::inum(*reg, "field_dec");
                f.nullable = rows::flag(*reg, "field_null");
                int step = rows::inum(*reg, "field_step");
                if (step > 0) f.autoinc = true, f.autoinc_next = 1, f.autoinc_step = static_cast<uint8_t>(step);
                st.push_back(f);
                if (!reg->skip(1)) break;
            }
        }
        auto made = Table::create_or_open(file, st);
        if (!made) fatal("Un fisier este defect :" + file.string(), std::string(atentie));
        if ((*made)->exclusive())
            for (const auto& line : taguri) {
                auto il = registry::split_index_line(line);
                if (il.expr.empty()) continue;
                tables::TagInfo ti;
                ti.name = il.tag;
                ti.key_text = il.expr;
                ti.unique = il.unique;
                if (auto s = (*made)->add_tag(ti); !s) Error(s.error(), "open_fis");
            }
    }
    std::string al = alias.empty() ? tables::Workspace::default_alias(area) : std::string(alias);
    Table* cur = ws_.at(area);
    if (!(cur && cur->path() == file && base::iequal(cur->alias(), al))) {
        auto t = ws_.use(file, {.area = area, .alias = al, .select = true});
        if (!t) {
            if (t.code() == tables::err::access_denied)
                fatal("un fisier este deschis exclusiv pe una din statii, reveniti mai tirziu " + std::string(crlf) +
                          file.string(),
                      std::string(atentie));
            fatal("Un fisier este defect :" + file.string(), std::string(atentie));
        }
        cur = *t;
    }
    ws_.select(area);
    (void)cur->set_buffering(tables::Buffering::row_optimistic);
    return cur;
}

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
    stored_version.clear();
    if (!t || !t->go_top()) return;
    bool found = false;
    while (!t->eof()) {
        if (rows::num(*t, "crt") == 9999) {
            found = true;
            break;
        }
        if (!t->skip(1)) break;
    }
    if (!found) {
        if (auto s = t->append_blank(); !s) return Error(s.error(), "open");
        (void)t->replace("user", Value("VERSIUNE"));
        (void)t->replace("crt", Value(9999));
        if (auto s = t->table_update(false, true); !s) Error(s.error(), "open");
    }
    stored_version = rows::trimmed(*t, "val2");
}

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
        if (!t) fatal("fis.INSTALL defect ", std::string(atentie));
        Table& in = **t;
        (void)in.set_filter("");
        (void)in.set_order("");
        std::string version;
        bool found = false;
        if (in.go_top()) {
            while (!in.eof()) {
                if (rows::inum(in, "tip_art") == registry::row_version) {
                    version = rows::trimmed(in, "nume");
                    found = true;
                    break;
                }
                if (!in.skip(1)) break;
            }
        }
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
    w_ro = open_fis(15, d)->read_only();
    open_config();
    contor_bar(22, 30);
    // 9, 10: the index rebuild when the user asks for it
    s_rein = static_cast<int>(config_store().read_number(509, true));
    contor_bar(2, 30);
    if (!w_ro && s_rein == 1) {
        reindexare();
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
    if (!data_incep.empty() && d < data_incep) {
        warn("data de lucru trebuie sa fie > " + base::to_dmy(data_incep), atentie);
        fatal_stop stop("data de lucru trebuie sa fie > " + base::to_dmy(data_incep));
        throw stop;
    }
    // 20
    platform::ui().status("");
}

void app::open_month_tables(base::Date d) {
    struct entry {
        int area;
        int crt;
        const char* alias;
        int step;
    };
    const entry list[] = {{3, 3, "", 3},          {4, 4, "", 4},          {6, 6, "", 5},
                          {8, 8, "", 6},          {9, 1, "", 7},          {10, 10, "", 8},
                          {11, article_table(d), "", 9}, {12, 12, "", 10}, {13, 48, "", 11},
                          {17, 14, "", 12},       {18, 24, "", 13},       {40, 41, "pers", 14},
                          {41, 110, "banci", 15}, {43, 62, "sold", 0},    {44, 201, "tip_doc", 16},
                          {45, 202, "tip_mf", 17}, {46, 39, "cursuri", 18}};
    for (const entry& e : list) {
        ws_.select(e.area);
        Table* t = open_fis(e.crt, e.crt == 24 ? data.value_or(d) : d, e.alias);
        if (e.area == 6 && t && t->row_count() == 0) {
            fs::path seed = find_file(caleins, "cont.dbf");
            if (fs::exists(seed)) {
                auto s = Table::open(seed, {.exclusive = false, .read_only = true});
                if (s) {
                    if (auto st = t->append_from(**s); !st) Error(st.error(), "open");
                    if (auto st = t->table_update(true, true); !st) Error(st.error(), "open");
                }
            }
        }
        if (e.area == 11 && t) (void)t->set_order("den_m");
        if (e.step) contor_bar(e.step, 30);
    }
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
    if (!w_ro && (l = ws_.table("l"))) {
        if (l->go_top()) {
            while (!l->eof()) {
                if (rows::num(*l, "loc_livr") == 0)
                    if (auto s = l->replace("loc_livr", Value(1)); !s) Error(s.error(), "open");
                if (!l->skip(1)) break;
            }
        }
        if (auto s = l->table_update(true, true); !s) Error(s.error(), "open");
    }
    if (stored_version.empty() || stored_version == "Q7.25") {
        upgrd_7_25();
        if (Table* c = ws_.table("config")) {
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
        stored_version = vers;
    }
}

void app::delete_keyless() {
    int wait = ws_.settings().lock_wait_ms;
    ws_.settings_mut().lock_wait_ms = 0;  // a row another station holds is left for later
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
    ws_.settings_mut().lock_wait_ms = wait;
}

void app::duplicate_checks(base::Date d) {
    std::string msg;
    auto check = [&](const char* alias, const char* key, const std::string& text, bool month_only) {
        Table* t = ws_.table(alias);
        if (!t) return;
        std::map<std::string, int> seen;
        base::Date first = data1(data.value_or(d));
        std::string order = t->order();
        (void)t->set_order("");
        if (t->go_top()) {
            while (!t->eof()) {
                if (!month_only || rows::date(*t, "data") >= first) {
                    auto v = t->get(key);
                    if (v) ++seen[v->is_number() ? std::to_string(v->as_number()) : std::string(base::rtrim(v->as_text()))];
                }
                if (!t->skip(1)) break;
            }
        }
        (void)t->set_order(order);
        int n = 0;
        for (const auto& [k, c] : seen) n += c > 1;
        if (n > 0) msg += "exista " + str3(n) + text + std::string(cr);
    };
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
    if (!msg.empty()) warn(msg + std::string(cr) + "verificati cu : Diverse\\Reparare");
}

void app::show_main_window(base::Date d) {
    platform::MainWindowText w;
    w.caption = "Zelbor2  SC=" + std::string(base::trim(s_numesc)) + " Data=" + base::to_dmy(d);
    if (w_ro) w.caption += " luna blocata";
    std::string pic(base::trim(s_fundal1));
    std::error_code ec;
    if (!pic.empty() && fs::exists(pic, ec)) w.background = pic;
    base::Ymd y = base::ymd(data.value_or(d));
    w.lines = {"SC : " + s_numesc,
               "Utilizator : " + user + "   ,Vers: " + vers + "." + std::to_string(vers_minor),
               fmt::format("data de lucru : {:02}/{:04}", y.month, y.year) + (s_tva == 3 ? " Tva la incasare " : ""),
               w_ro ? "Luna blocata" : ""};
    w.red = w_ro;
    platform::ui().main_window(w);
}

bool app::reindexare() {
    ws_.close_all();
    std::error_code ec;
    std::vector<fs::path> tables;
    for (const auto& e : fs::directory_iterator(calefis, ec)) {
        if (!base::iequal(e.path().extension().string(), ".cdx")) continue;
        auto st = fs::status(e.path(), ec);
        if ((st.permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) ==
            fs::perms::none)
            continue;  // a locked month's index file
        tables.push_back(e.path());
    }
    for (const fs::path& cdx : tables) {
        fs::path dbf = find_file(cdx.parent_path(), cdx.stem().string() + ".dbf");
        auto quiet = quiet_errors();
        auto t = Table::open(dbf, {.exclusive = true});
        if (!t) {
            if (t.code() == tables::err::access_denied) return false;  // open on another station
            continue;
        }
        if (auto s = (*t)->reindex(); !s) return false;
    }
    return true;
}

}  // namespace core
