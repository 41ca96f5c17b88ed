/*
 * Sets up the application object and ties settings, temporary database, holiday dates and errors
 * to the state it holds. `loadsw` fills the snapshot that `savesw` compares against, so it has to
 * run first. `recreate_data6` makes the database that `open_views_database` hands to other
 * workspaces.
 */
#include "core/suite_app.h"

#include <system_error>

#include "core/constants.h"
#include "core/fatal.h"
#include "core/helpers.h"
#include "core/rows.h"
#include "core/tempdir.h"
#include "platform/ui.h"

namespace fs = std::filesystem;

namespace core {

app::app() {
    w_ro = true;
    s_verifica_versnoi = 1;
    nrztvan = 0;
    s_sal17 = 1;
    s_zmg = 2;
    vers = "Q8";
    vers_minor = 1;
    data.reset();
    // The temporary folder of the temporary database: the user's own, so that a second copy
    // of the program is told by that database's lock.
    if (auto t = user_temp_dir()) caletemp = *t;
}

app::~app() = default;

void app::loadsw(settings_store& store) {
    loaded_ = load_settings(*this, store, data.value_or(base::Date{}));
    if (tva_7_2010 == 0) {
        // The 1 is stored after the upgrade returns, and directly, as `savesw` passes over item
        // 600. An upgrade that throws leaves 0 in the store and runs again at the next load.
        upgrd_7_2010();
        tva_7_2010 = 1;
        store.write_number(600, false, 1);
    }
}

void app::savesw(settings_store& store) { save_settings(*this, store, loaded_); }

void app::contor_bar(double step, double max, std::string_view text) { core::contor_bar(old_contor, step, max, text); }

fs::path data6_path(const fs::path& caletemp) { return caletemp / "data6.dbc"; }

void app::recreate_data6() {
    // Both references are dropped before the file is created anew, so that this run does not keep
    // its own hold on the old database.
    data6_.reset();
    ws_.set_database(nullptr);
    auto db = tables::TempDatabase::create(data6_path(caletemp));
    if (!db) maiedeschis();
    data6_ = *db;
    ws_.set_database(data6_);
}

void app::maiedeschis() { fatal("programul mai este deschis", std::string(atentie)); }

base::Status app::open_views_database(tables::Workspace& ws) {
    if (!data6_) return {};
    ws.set_database(data6_);
    return {};
}

base::Date app::zile_risc(base::Date d, int n) {
    if (d.empty()) return d;
    int prev = ws_.current_area();
    tables::Table* s = ws_.table("sarbatori");
    if (!s) {
        // A failed opening stays quiet and leaves `s` null; the lookup below then reports no
        // holidays.
        auto on_error = quiet_errors();
        auto t = ws_.use(caleins / "sarb.dbf", {.area = ws_.free_area(), .alias = "sarbatori", .read_only = true});
        s = t ? *t : nullptr;
    }
    auto holiday = [&](base::Date x) {
        if (!s) return false;
        return rows::find(*s, "data", "data", tables::Value(x));
    };
    base::Date r = core::zile_risc(d, n, holiday);
    // Puts back the caller's current area after the opening and the lookups.
    ws_.select(prev);
    return r;
}

void app::Error(const base::Error& e, std::string_view, int) {
    fa_key();
    if (const error_command* cmd = installed_error_command()) {
        (*cmd)(e);
    } else if (efxp) {
        if (platform::ui().ask(e.message + "\nSTEP ON", "APP")) enter_debugger();
    }
    // Set last: while the command or the question runs, `ult_err` still holds the previous number.
    ult_err = e.code;
}

}  // namespace core
