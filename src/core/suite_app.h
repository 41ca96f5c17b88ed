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

    bool xins = false;                 // start-up switch: a missing registry does not end the run
    std::string calculator;            // workstation name, upper case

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

    // --- start-up upgrades
    void upgrd_r();
    void upgrd_7_2010();
    void upgrd_2016();
    void upgrd_2017();

    // The working-day step of sick-leave end dates, over the holiday table `sarbatori`
    // (sarb.dbf of the installation folder, opened once).
    base::Date zile_risc(base::Date d, int n);

    // The application's own error handler: the installed error command runs in its place;
    // in developer mode a question "STEP ON"; the number goes to `ult_err`.
    void Error(const base::Error& e, std::string_view method = {}, int line = 0);

    settings_snapshot& loaded_settings() { return loaded_; }

private:
    tables::Workspace ws_;
    std::shared_ptr<tables::TempDatabase> data6_;
    settings_snapshot loaded_;
};

// The temporary database's file in the temporary folder.
std::filesystem::path data6_path(const std::filesystem::path& caletemp);

}  // namespace core
