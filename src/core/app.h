#pragma once
// The application object `goapp` as forms and business procedures see it. The suite's `app`
// and the register's light `app1` both derive from `application`; forms never know which.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/result.h"

namespace tables {
class Workspace;
}

namespace core {

class application {
public:
    application();
    virtual ~application();
    application(const application&) = delete;
    application& operator=(const application&) = delete;

    // --- properties read by forms and procedures (defaults are those of the light object)
    bool efxp = false;                 // developer mode: error handlers offer the debugger
    bool w_ro = false;                 // the working month is locked
    int nrztvan = 2;                   // decimals of the VAT contained in retail prices
    std::optional<base::Date> data;    // working date; nullopt when it is not a date
    std::filesystem::path cale_prg;    // program folder
    std::filesystem::path caleins;     // installation folder (its "err.txt" is the error log)
    std::filesystem::path calefis;     // the company's data folder
    std::filesystem::path caletemp;    // the application's temporary folder
    std::filesystem::path calefiltre;  // the folder of saved filters (registry folder kind 3); empty: caleins
    std::string user;                  // user name, upper case, at most 25 (key of per-user settings)
    std::string calculator;            // workstation name, upper case, at most 25 (error log lines)
    int brw_ref = 0;                   // refresh interval of shared data, seconds (0: none)
    int s_verifica_versnoi = 0;        // 0 lets the new-version check run
    int s_zeci = 2;                    // decimals of amounts
    int ult_err = 0;                   // last error number recorded by the data layer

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
