#pragma once
// The application object `goapp` as forms and business procedures see it. The suite's `app`
// and the register's light `app1` both derive from `application`; forms never know which.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/date.h"
#include "base/result.h"
#include "core/settings.h"

namespace tables {
class Workspace;
}

namespace core {

// The numbered settings (`s_...`, core/settings.h) are members of the base, so procedures
// and forms read `goapp().s_zeci` whichever object is installed.
class application : public numbered_settings {
public:
    application();
    virtual ~application();
    application(const application&) = delete;
    application& operator=(const application&) = delete;

    // --- properties read by forms and procedures (defaults are those of the light object)
    bool efxp = false;                 // developer mode: error handlers offer the debugger
    bool w_ro = false;                 // the working month is locked
    std::optional<base::Date> data;    // working date; nullopt when it is not a date
    std::filesystem::path cale_prg;    // program folder
    std::filesystem::path caleins;     // installation folder (its "err.txt" is the error log)
    std::filesystem::path calefis;     // the company's data folder
    std::filesystem::path caletemp;    // the application's temporary folder
    std::filesystem::path calefiltre;  // the folder of saved filters (registry folder kind 3); empty: caleins
    std::string user;                  // user name, upper case, at most 25 (key of per-user settings)
    std::string calculator;            // workstation name, upper case, at most 25 (error log lines)
    int ult_err = 0;                   // last error number recorded by the data layer

    // --- the suite's month state (the suite's `app` fills it when it opens a month)
    std::string vers = "Q8";           // data version: the registry's version row carries it
    int vers_minor = 1;
    double cota_1 = 0, cota_2 = 0, cota_3 = 0, cota_4 = 0, cota_5 = 0;  // VAT rates by date
    int bc = 0;                        // payment instrument of the view PLATI
    double old_contor = 0;             // the step the progress meter drew last
    // Codes of the named document types (`tip_doc.ord`) and article types (`tip_mf.ord`).
    int s_fct = 0, s_cf = 0, s_facte = 0, s_aviz = 0, s_adev = 0, s_borderou = 0, s_profo = 0;
    int s_favans = 0, s_bonvinz = 0, s_bon = 0, s_monetar = 0;
    int s_amb = 0, s_mf = 0, s_oi = 0;
    std::string s_banca, s_banca_cont;  // the first active payment instrument: name, account
    // Article types in order of code: (name, code), and the stock class of the same row.
    std::vector<std::pair<std::string, int>> tart;
    std::vector<int> tart1;
    // Stock locations, one element per location in each: code, kind, trimmed goods analytic,
    // trimmed revenue analytic, stock-keeping method.
    std::vector<std::string> tges1;
    std::vector<int> tges2;
    std::vector<std::string> tges3, tges4;
    std::vector<int> tges5;

    // --- the new-version check timer `timer1`: off while any form is open
    virtual void set_timer1(bool on);
    bool timer1_enabled() const { return timer1_on_; }

    // Re-installs the application's global keys (nothing in the light object).
    virtual void fa_key() {}

    // Text folding of the application object (the full variant).
    virtual std::string diacritice(std::string_view text, bool p_fara_sql = false,
                                   bool p_fara_nonprintable = false) const;

    // Opens the temporary database of the views in a browse form's workspace; an application
    // without views (the register) has nothing to open.
    virtual base::Status open_views_database(tables::Workspace& ws);

private:
    bool timer1_on_ = false;
};

// The installed application object. Without one installed, a default light object serves
// (today's date, an unlocked month), so that code run without a program still has its settings.
application& goapp();
// Installs the object; returns the previous one. The caller keeps ownership.
application* set_goapp(application* a);

class scoped_goapp {
public:
    explicit scoped_goapp(application& a) : prev_(set_goapp(&a)) {}
    ~scoped_goapp() { set_goapp(prev_); }
    scoped_goapp(const scoped_goapp&) = delete;
    scoped_goapp& operator=(const scoped_goapp&) = delete;

private:
    application* prev_;
};

// --- the run-wide error command: a procedure that records its failed steps installs one, and
// the error handlers run it in place of their message.
using error_command = std::function<void(const base::Error&)>;

// The command in effect, or nullptr when none is installed.
const error_command* installed_error_command();

// Installs a command for its lifetime and restores the earlier one afterwards. An empty
// function installs "no command" (the default state).
class on_error {
public:
    explicit on_error(error_command cmd);
    ~on_error();
    on_error(const on_error&) = delete;
    on_error& operator=(const on_error&) = delete;

private:
    error_command cmd_;
    const error_command* prev_;
};

// A command that does nothing: failures of the guarded steps pass silently (the caller tests
// the outcome).
on_error quiet_errors();

// --- the debugger hook: handlers "open the debugger" through it; without one it does nothing.
void set_debugger_hook(std::function<void()> hook);
void enter_debugger();

}  // namespace core
