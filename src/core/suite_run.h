#pragma once
// The suite's run, `do`, in the layer without windows: the run's preparation (workstation and
// user, working date, temporary folder, installation checks, the registry in area 20), the
// login, the event loop driven through `suite_loop` (the Qt runner beside the forms implements
// it), and the normal end (settings saved, backups, `cleanup2`). F11 and a system shutdown run
// `kilit` inside the loop: backups, no settings saved.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/date.h"

namespace tables {
class Workspace;
}

namespace core {

// The workstation and user as the run keeps them: trimmed, upper case, at most 25 characters.
struct machine_id {
    std::string calculator;
    std::string user;
};
// Splits a "workstation#user" identification text.
machine_id split_identification(std::string_view text);
// From the system: the host name (gethostname) and the name of the process's account (its
// user id in the account database); never from environment variables.
machine_id machine_identification();

// The run's state that `do` fills in.
struct run_state {
    bool efxp = false;           // developer mode
    std::string calculator, user;
    base::Date data, data_incep;
    std::filesystem::path caletemp;
    bool bucleaza = true;        // the event loop repeats while true
};

// The event side of the run (the Qt runner; tests may script one).
class suite_loop {
public:
    virtual ~suite_loop() = default;
    // Binds F11 and the system's shutdown to `kilit`.
    virtual void fa_key() = 0;
    // Processes events until the event wait is ended (the menu's exit command) or `kilit` ran.
    virtual void wait_events() = 0;
    // Asks each open form in turn whether it may close, releasing those that agree; false at
    // the first refusal.
    virtual bool cleanup() = 0;
    // Ends the event wait and gives the host its menu back.
    virtual void cleanup2() = 0;
    // True once `kilit` ran: the program ends, nothing more of the run is done.
    virtual bool killed() const = 0;
};

// What lies outside the system or in other parts of the application object.
struct do_steps {
    // Called before the login with the run's state (workstation, user, dates, folders).
    std::function<void(const run_state&)> prepared;
    // The login form: true when the run may go on; it has set the company, the working date
    // and the data folder and opened the month.
    std::function<bool(tables::Workspace&)> login;
    std::function<void()> menu;     // installs the suite's menu (optional)
    std::function<void()> savesw;   // saves the settings
    std::function<void()> salvari;  // makes the backups
};

struct do_settings {
    std::filesystem::path caleins;   // the installation folder
    std::filesystem::path caletemp;  // empty: the user's own temporary folder
    bool developer = false;          // developer mode (efxp)
};

enum class do_result { ended, refused, killed };

// Runs the suite: a failed check shows its message and ends the run (`core::fatal`, which
// throws `fatal_stop`). `ws` is the application's workspace; the registry is opened there in
// area 20 under the alias `install`, shared and read-only.
do_result run_do(run_state& st, tables::Workspace& ws, suite_loop& loop, const do_steps& steps,
                 const do_settings& settings);

// The emergency stop's work before the program ends (the Qt runner calls it from F11 and the
// system shutdown): the loop stops, the backups are made, the forms are asked to close (the
// answer is not used) and the event wait ends. The settings are not saved.
void kilit_steps(run_state& st, suite_loop& loop, const do_steps& steps);

}  // namespace core
