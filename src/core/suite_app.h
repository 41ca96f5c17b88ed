#pragma once
// The suite's application object `app`: the run's folders, user and working date, the opening
// of a company's month into the fixed work areas of its own table workspace, the settings
// loaded from and saved to the configuration store, the code tables and their lists, the
// temporary views, the start-up upgrades of stored data and a few helpers.
//
// The state that procedures and forms read sits on the base `application` (goapp()), so nobody
// downcasts; what only the opening needs lives here.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.h"
#include "core/attributes.h"
#include "core/comune.h"
#include "core/settings.h"
#include "tables/view.h"
#include "tables/workspace.h"

namespace core {

class app : public application {
public:
    // The defaults of a new object: locked month until a month opens, the new-version check
    // off (`s_verifica_versnoi` 1), `nrztvan` 0 (the loading makes it 4), `s_sal17` 1,
    // `s_zmg` 2, data version "Q8" minor 1, no working date.
    app();
    ~app() override;

    // The application's default table workspace: the month's tables under their fixed aliases.
    tables::Workspace& workspace() { return ws_; }
    // The data-file layer working in that workspace, and the file attributes.
    core::comune& comune() { return comune_; }
    core::atribute atribute1;

    bool xins = false;                 // start-up switch: a missing registry does not end the run

    // --- settings (the configuration store of the company)
    // Loads the numbered settings; runs the July 2010 VAT upgrade when item 600 is still 0 and
    // then stores 1 there at once.
    void loadsw(settings_store& store);
    // Writes back the settings whose value changed since the last loading.
    void savesw(settings_store& store);

    // --- progress meter of the opening (its own last step, `old_contor`)
    void contor_bar(double step, double max, std::string_view text = {});

    // --- code tables (over the month's tables of the workspace)
    void load_tab();
    void tabgest();
    // Adds a document type (1) or article type (2) of that name at the first free code.
    void appe24(int kind, std::string_view name);

    // --- temporary views: FACT, CONTARI, MISCALL, PLATI over the month's tables
    void viewuri();
    base::Status open_views_database(tables::Workspace& ws) override;
    std::shared_ptr<tables::TempDatabase> data6() const { return data6_; }
    // The temporary database of the temporary folder anew; a second running copy holds it
    // (1705): `maiedeschis` then shows "programul mai este deschis" and ends the run.
    void recreate_data6();
    [[noreturn]] void maiedeschis();

    // --- the opening of a month
    // Opens the month of the date (empty: today, after a message) in the fixed work areas.
    // Fatal problems end the run through `core::fatal` (a second running copy, the registry
    // missing or of another version, a shared list missing, a date before `data_incep`).
    void open(std::optional<base::Date> date);
    // The registry in area 20 and the company list `soc` in area 21.
    void open_21();
    // Rebuilds the index tags of the company folder's tables (except read-only ones) so that
    // each is rebuilt from the registry at its next opening; a table another station has open
    // is never touched: the rebuild stops there and gives false.
    bool reindexare();
    // `comune().open_fis` of table `crt` for the date in the current work area (under `alias`,
    // else the area's letters); the table opened. A table that cannot be used ends the run.
    tables::Table* open_fis(int crt, base::Date date, std::string_view alias = {});
    std::string stored_version;       // `val2` of the configuration store's version row

    // The configuration store of the opened company (module 0 items through `config`).
    settings_store& config_store();
    void loadsw() { loadsw(config_store()); }
    void savesw() { savesw(config_store()); }

    // --- start-up upgrades
    void upgrd_r();
    void upgrd_7_2010();
    void upgrd_2016();
    void upgrd_2017();
    void upgrade12();
    void upgrd_prd();
    void upgrd_7_25();
    // One medical certificate of `upgrd_7_25` from the current row of the pay file `pf` into `cm`.
    void appe_cm(tables::Table& pf, tables::Table& cm, double procent, std::string_view cod, double zi_sc,
                 double zi_cas, double zi_acc, double s_sc, double s_cas, double s_acc, int position);
    // Checks every table of the company (a zip copy of the data folder first).
    void verif_toate_fis();
    // The article table of the date's VAT regime: 254, 250, 239 or 31.
    static int article_table(base::Date d);

    // A new partner row numbered one above the largest `idul`, under the partner table's
    // lock (waited for at most `lock_wait_ms`); 0 when the lock was not obtained.
    int ada_ben();

    // The working-day step of sick-leave end dates, over the holiday table `sarbatori`
    // (sarb.dbf of the installation folder, opened once).
    base::Date zile_risc(base::Date d, int n);

    // The application's own error handler: the installed error command runs in its place;
    // in developer mode a question "STEP ON"; the number goes to `ult_err`.
    void Error(const base::Error& e, std::string_view method = {}, int line = 0);

    settings_snapshot& loaded_settings() { return loaded_; }

private:
    void set_rates(base::Date d);
    void open_config();
    void open_month_tables(base::Date d);
    void startup_upgrades(base::Date d);
    void delete_keyless();
    void duplicate_checks(base::Date d);
    void show_main_window(base::Date d);
    // Fills the empty article table of the date's regime from the newest earlier non-empty one.
    void fill_articles(base::Date d);
    // One step of the VAT-regime upgrades: copies `from` into `to` with the rate mapping.
    void upgrade_articles(int from, int to, bool change_source, const char* done_text);

    tables::Workspace ws_;
    core::comune comune_{&ws_};
    std::unique_ptr<settings_store> config_;
    std::shared_ptr<tables::TempDatabase> data6_;
    settings_snapshot loaded_;
};

// The temporary database's file in the temporary folder.
std::filesystem::path data6_path(const std::filesystem::path& caletemp);

}  // namespace core
