// `formb`: the form's tables. The buffered save, the statement runner, the opening of tables
// and views in the form's workspace, field copies into form properties and the per-form
// settings in the configuration store.
#include <fmt/format.h>

#include "base/text.h"
#include "core/app.h"
#include "core/suite_app.h"
#include "forms/save.h"
#include "forms/qt/formb.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace forms::qt {

using platform::Buttons;
using platform::Icon;
using tables::Value;

namespace {

// Both buffered saves share these options: the two folders and `efxp` come from the application,
// and only the handling of row conflicts is the caller's choice.
forms::save_options save_in_folders(forms::row_conflicts rows) {
    const auto& app = core::goapp();
    forms::save_options o;
    o.folders = {app.calefis, app.caleins};
    o.rows = rows;
    o.efxp = app.efxp;
    return o;
}

// Right-aligned in three places: 7 becomes two blanks and "7", while 1234 keeps all four digits.
std::string pad3(int n) { return fmt::format("{:>3}", n); }

// A type without a case here, such as 'C' or 'M', becomes a text property. `dbf2thsf` uses this to
// declare properties; `dbf1thsf` has its own switch over the same letters, so a new type needs a
// look at both.
forms::prop_type prop_type_of(char field_type) {
    switch (field_type) {
        case 'N':
        case 'F':
        case 'B':
        case 'Y': return forms::prop_type::number;
        case 'I': return forms::prop_type::integer;
        case 'L': return forms::prop_type::logical;
        case 'D':
        case 'T': return forms::prop_type::date;  // a date-time field is copied as its date
        default: return forms::prop_type::text;
    }
}

}  // namespace

// --- the buffered save

base::Result<bool> formb::updaterows() { return forms::updaterows(ws_, save_in_folders(forms::row_conflicts::overwrite)); }

bool formb::updaterows_asking() { return forms::updaterows(ws_, save_in_folders(forms::row_conflicts::ask)); }

// --- statements

bool formb::sqe1(const statement& p_sir, const std::string& p_tabela) {
    // An empty statement counts as done, so a form without one needs no test at the call.
    if (!p_sir) return true;
    if (auto s = p_sir(ws_, p_tabela); !s) {
        Error(s.error(), "formb.sqe1");
        return false;
    }
    return true;
}

// --- the form's table workspace

bool formb::open1f(int nr, const std::string& alias) {
    // An alias already in use ends the call with success, whatever file is behind it; its
    // buffering is not set again.
    if (ws_.used(alias)) return true;
    auto& app = core::goapp();
    // The registry is opened once per workspace and stays open. Area 20 lies outside the areas 1
    // to 10 that single-letter aliases claim below.
    if (!ws_.used("install")) {
        tables::UseOptions o;
        o.area = 20;
        o.alias = "install";
        o.read_only = true;
        auto t = ws_.use(app.caleins / "install.dbf", o);
        if (!t) {
            Error(t.error(), "formb.open1f");
            return false;
        }
        (void)(*t)->set_order("crt");
    }
    tables::Table* reg = ws_.table("install");
    std::string nume;
    // The key is "2" followed by the number in three places: table 7 is sought as "2  7", table 12
    // as "2 12". The blanks matter, because the key must have the layout of the `crt` order.
    if (!reg->seek(Value(fmt::format("2{:>3}", nr))) || !reg->found()) {
        platform::ui().message(fmt::format("nu gasesc {:>3} in install", nr), Icon::None, Buttons::Ok, "");
        return false;
    }
    // The name serves only the message about an occupied area.
    if (auto v = reg->get("nume")) nume = std::string(base::trim(v->as_text()));
    int area = 0;
    // A one-letter alias from A to J, in either case, fixes the area: "c" gives 'C' - 'A' + 1 = 3.
    // Such an area must be empty, and the form refuses to push out what is there. Other aliases
    // take a free area.
    if (alias.size() == 1 && base::ascii_upper(alias[0]) >= 'A' && base::ascii_upper(alias[0]) <= 'J') {
        area = base::ascii_upper(alias[0]) - 'A' + 1;
        if (tables::Table* busy = ws_.at(area)) {
            platform::ui().message("nu se poate deschide fisierul " + nume + " in zona " + alias + " este ocupata " +
                                       busy->path().string(),
                                   Icon::None, Buttons::Ok, "");
            return false;
        }
    } else {
        area = ws_.free_area();
    }
    // `open_fis` is given no area, so the wanted one has to be current before the call; the test
    // after it looks for the table in that same area.
    ws_.select(area);
    const base::Date data = app.data.value_or(base::Date{});
    if (open_fis(nr, data) && ws_.at(area)) {
        // The same file again in the same area, under the requested alias.
        std::filesystem::path file = ws_.at(area)->path();
        // `open_fis` receives no alias either, so the opened file's path is used to open it once
        // more under the name asked for.
        tables::UseOptions o;
        o.area = area;
        o.alias = alias;
        (void)ws_.use(file, o);
    }
    if (!ws_.used(alias)) {
        // The last resort: the application's data-file layer opens it in the application's
        // workspace; the form then opens that file in its own area under its alias.
        auto* suite = dynamic_cast<core::app*>(&app);
        if (!suite) return false;
        tables::Workspace& aw = suite->workspace();
        // The application's current area is noted and selected again afterwards, so that borrowing
        // a free area leaves its workspace as it was.
        const int keep = aw.current_area(), at = aw.free_area();
        aw.select(at);
        const bool opened = suite->comune().open_fis(nr, data);
        tables::Table* there = aw.at(at);
        // The path is copied out before `close_area`, since `there` must not be used once its area
        // is closed.
        std::filesystem::path file = opened && there ? there->path() : std::filesystem::path();
        aw.close_area(at);
        aw.select(keep);
        if (file.empty()) return false;
        tables::UseOptions o;
        o.area = area;
        o.alias = alias;
        if (auto t = ws_.use(file, o); !t) {
            Error(t.error(), "formb.open1f");
            return false;
        }
    }
    ws_.settings_mut().multilocks = true;
    (void)ws_.select(alias);
    // The result is that of the buffering call, so a table that opened but could not be buffered
    // is reported and gives false, and stays open.
    return check(ws_.table(alias)->set_buffering(tables::Buffering::row_optimistic), "formb.open1f");
}

base::Status formb::open_fis(int nr, base::Date data) {
    // A table the layer cannot use ends the run with its own message (a fatal stop).
    if (comune1.open_fis(nr, data)) return {};
    return base::make_error(tables::err::file_not_found, "table " + pad3(nr) + " could not be opened");
}

// Null when the running application is not a `core::app`; callers must test for it.
tables::Workspace* formb::application_workspace() {
    auto* suite = dynamic_cast<core::app*>(&core::goapp());
    return suite ? &suite->workspace() : nullptr;
}

// Replaces a view of the same name and opens it. The name is upper-cased first, so the lookup, the
// deletion and the alias agree on one spelling.
bool formb::create_view(std::string name, tables::ViewDef def) {
    auto& app = core::goapp();
    name = base::ascii_upper(name);
    // Every failure passes through here and gives false; the message and the debugger come only
    // with `efxp` set, so otherwise the return value is the only sign.
    auto failed = [&](const base::Error& e) {
        if (app.efxp) {
            platform::ui().message(e.message, Icon::Warning, Buttons::Ok, "CREATE_VIEW");
            core::enter_debugger();
        }
        return false;
    };
    // The application's views database is tried first. Its status is dropped because the next test
    // asks directly whether a database is now open; if not, `data6` in the temporary folder is
    // used.
    if (!ws_.database()) (void)app.open_views_database(ws_);
    if (!ws_.database())
        if (auto s = ws_.open_database(app.caletemp / "data6"); !s) return failed(s.error());
    tables::TempDatabase* db = ws_.database();
    if (db->has_view(name)) (void)db->delete_view(name);
    if (auto s = db->create_view(name, std::move(def)); !s) return failed(s.error());
    // A cursor already open under this name is left alone, though its definition has just been
    // replaced.
    if (!ws_.used(name)) {
        tables::UseOptions o;
        o.exclusive = true;
        if (auto t = ws_.use_view(name, o); !t) return failed(t.error());
    }
    return true;
}

// Without an application workspace there is nothing to take over, which counts as success.
bool formb::re_open_fis() {
    tables::Workspace* app_ws = application_workspace();
    return app_ws ? re_open_fis(*app_ws) : true;
}

bool formb::re_open_fis(tables::Workspace& app_ws) {
    const auto& app = core::goapp();
    // The company's folder is that of the month's document lines (area 3), the installation
    // folder that of the registry.
    std::vector<std::filesystem::path> folders;
    tables::Table* lines = app_ws.at(3);
    tables::Table* reg = app_ws.table("install");
    // When one of the two tables is not open, the application's own setting stands in for its
    // folder.
    folders.push_back(lines ? lines->path().parent_path() : app.calefis);
    folders.push_back(reg ? reg->path().parent_path() : app.caleins);
    struct noted {
        int area;
        std::filesystem::path file;
        std::string alias;
    };
    std::vector<noted> again;
    // The first pass only notes area, path and alias, leaving out temporary tables and files
    // outside the two folders. Closing and opening wait for the second loop, when the list is
    // complete.
    for (int area : app_ws.used_areas()) {
        tables::Table* t = app_ws.at(area);
        if (t && !t->temporary() && forms::in_folders(t->path(), folders)) again.push_back({area, t->path(), t->alias()});
    }
    ws_.settings_mut().multilocks = true;
    bool all = true;
    for (const auto& n : again) {
        tables::UseOptions o;
        o.area = n.area;
        o.alias = n.alias;
        // What the form had open in that area, or under that alias elsewhere, gives way.
        ws_.close_area(n.area);
        if (int other = ws_.area_of(n.alias)) ws_.close_area(other);
        auto t = ws_.use(n.file, o);
        if (!t) {
            Error(t.error(), "formb.re_open_fis");
            // One file that fails does not stop the others; the result is true only if each was
            // opened and buffered.
            all = false;
            continue;
        }
        if (!check((*t)->set_buffering(tables::Buffering::row_optimistic), "formb.re_open_fis")) all = false;
    }
    return all;
}

void formb::dbf2thsf(std::string_view alias) {
    tables::Table* t = ws_.table(alias);
    if (alias.empty() || !t) return;
    // `dbf1thsf` walks this stored list, so this method has to run before it. Properties that
    // exist already keep their type and value.
    cimpurile = t->structure();
    for (const auto& f : cimpurile)
        if (!props.has(f.name)) props.declare(base::ascii_lower(f.name), prop_type_of(f.type), Value::null_of(tables::Kind::Null));
}

void formb::dbf1thsf(std::string_view alias) {
    if (!ws_.select(alias)) return;
    tables::Table* t = ws_.current();
    for (const auto& f : cimpurile) {
        auto v = t->get(f.name);
        // The list may come from another table than the one now selected; a field that this table
        // lacks leaves its property untouched.
        if (!v) continue;
        Value val;
        switch (f.type) {
            case 'C':
            case 'V':
            case 'M':
            // A null text becomes an empty string, so text properties filled here never hold null.
            case 'G': val = v->is_null() ? Value(std::string()) : Value(v->as_text()); break;
            case 'N':
            case 'F':
            case 'I':
            case 'B':
            case 'Y': val = Value(v->as_number()); break;
            case 'L': val = Value(v->as_bool()); break;
            case 'D':
            case 'T':
                // With `datetime_date` off, dates fall through to the message below and their
                // properties keep the old value.
                if (datetime_date) {
                    val = Value(v->as_date());
                    break;
                }
                [[fallthrough]];
            default:
                platform::ui().message("tip neprevazut in procedura GEN_VARB, variab=" + f.name + " tipul=" + std::string(1, f.type),
                                       Icon::None, Buttons::Ok, "");
                // This continues the loop over the fields, not the switch, so `set` is skipped for
                // the unknown type.
                continue;
        }
        (void)props.set(f.name, val);
    }
}

// --- per-form settings

void formb::locale_save() {
    // The settings are stored under the form's `HelpContextID`; with 0 the form has no key, and
    // nothing is saved or loaded.
    if (HelpContextID == 0 || !ws_.used("config")) return;
    (void)set_config_text(HelpContextID, forms::locale_text(props));
}

void formb::locale_load() {
    if (HelpContextID == 0 || !ws_.used("config")) return;
    std::optional<std::string> text = config_text(HelpContextID);
    // Nothing stored yet: the properties keep the values the form gave them.
    if (!text) return;
    auto issues = forms::locale_apply(props, *text);
    if (core::goapp().efxp)
        for (const auto& i : issues) platform::ui().message(i, Icon::None, Buttons::Ok, "");
}

std::optional<std::string> formb::config_text(int id) {
    if (!ws_.used("config")) return std::nullopt;
    return comune1.incarc5(0, id);
}

bool formb::set_config_text(int id, const std::string& text) {
    // False tells that `config` is not open and nothing was handed on for storing.
    if (!ws_.used("config")) return false;
    comune1.salvez5(0, id, text);
    return true;
}

}  // namespace forms::qt
