/*
 * Carries a session from start to end. `run_do` fills the run state, copies the developer switch,
 * dates and temporary folder into the global application object, checks the installation files and
 * opens the registry before the login, which decides whether the event loop starts. The loop ends
 * normally once the forms agree to close, with the settings saved before the backups.
 * `kilit_steps` runs during `wait_events`, so `run_do` asks `killed()` right after the wait and
 * leaves without repeating the backups.
 */
#include "core/suite_run.h"

#include <pwd.h>
#include <unistd.h>

#include <map>
#include <system_error>

#include "base/clock.h"
#include "base/text.h"
#include "core/app.h"
#include "core/constants.h"
#include "core/fatal.h"
#include "core/tempdir.h"
#include "tables/workspace.h"

namespace core {

namespace fs = std::filesystem;

namespace {

std::string run_name(std::string_view s) {
    std::string out = base::ascii_upper(base::trim(s));
    // Trimming comes first, so leading blanks do not use up the 25 characters.
    if (out.size() > 25) out.resize(25);
    return out;
}

bool has_file(const fs::path& dir, std::string_view name) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (base::iequal(it->path().filename().string(), name) && it->is_regular_file(ec)) return true;
    return false;
}

fs::path file_in(const fs::path& dir, std::string_view name) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (base::iequal(it->path().filename().string(), name)) return it->path();
    // A name not found still yields a path, spelled as given, so the caller's open fails there and
    // reports it.
    return dir / name;
}

std::string folder_text(const fs::path& p) {
    std::string s = p.string();
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

}  // namespace

machine_id split_identification(std::string_view text) {
    machine_id id;
    auto hash = text.find('#');
    // Without a `#` the whole text becomes the workstation and the user stays empty; ` ws1 # ana `
    // gives `WS1` and `ANA`.
    id.calculator = run_name(text.substr(0, hash));
    if (hash != std::string_view::npos) id.user = run_name(text.substr(hash + 1));
    return id;
}

machine_id machine_identification() {
    char host[256] = {};
    // The array starts zeroed and its last byte is kept out of the call, so a cut name still ends
    // in a zero.
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    std::string user;
    // `sysconf` returns -1 when there is no fixed limit, hence the fallback size.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        user = found->pw_name;
    if (user.empty()) user = std::to_string(::geteuid());
    return split_identification(std::string(host) + "#" + user);
}

do_result run_do(run_state& st, tables::Workspace& ws, suite_loop& loop, const do_steps& steps,
                 const do_settings& settings) {
    auto& app = goapp();
    // 1. developer mode
    st.efxp = settings.developer;
    app.efxp = st.efxp;
    // 2. workstation and user
    machine_id id = machine_identification();
    st.calculator = id.calculator;
    st.user = id.user;
    // 3. the working date
    st.data = st.data_incep = base::today();
    app.data = st.data;
    app.data_incep = st.data_incep;
    // 4. the temporary folder
    fs::path temp = settings.caletemp;
    if (temp.empty()) {
        auto own = user_temp_dir();
        // A failure here leaves `temp` empty, as an unusable configured folder does below, so one
        // test stops the run for both.
        if (own) temp = *own;
    } else {
        std::error_code ec;
        fs::create_directories(temp, ec);
        if (!fs::is_directory(temp, ec)) temp.clear();
    }
    if (temp.empty()) fatal("nu se poate folosi temporarul", std::string(atentie));
    st.caletemp = temp;
    app.caletemp = temp;
    // 5. every table closed
    ws.close_all();
    // 6, 7. the installation folder and the registry
    app.caleins = settings.caleins;
    if (!has_file(settings.caleins, "soc.dbf") || !has_file(settings.caleins, "useri.dbf") ||
        !has_file(settings.caleins, "soc_user.dbf"))
        fatal("fisierul " + folder_text(settings.caleins) + " SOC, USERI sau SOC_USER nu exista", std::string(eroare));
    if (!has_file(settings.caleins, "install.dbf"))
        fatal("fisierul " + folder_text(settings.caleins) + " INSTALL nu exista", std::string(eroare));
    tables::UseOptions o;
    o.area = 20;
    o.alias = "install";
    o.read_only = true;
    auto reg = ws.use(file_in(settings.caleins, "install.dbf"), o);
    if (!reg) fatal("fisierul " + folder_text(settings.caleins) + " INSTALL nu exista", std::string(eroare));

    // 8, 9. the login
    if (steps.prepared) steps.prepared(st);
    // A missing login step counts as a refusal.
    bool go_on = steps.login ? steps.login(ws) : false;
    if (!go_on) {
        if (loop.cleanup()) loop.cleanup2();
        return do_result::refused;
    }
    // 10. the menu (help file and host toolbars: none here)
    if (steps.menu) steps.menu();
    // 11. the event loop
    st.bucleaza = true;
    while (st.bucleaza) {
        loop.fa_key();
        loop.wait_events();
        if (loop.killed()) return do_result::killed;
        // A form that refuses keeps the session alive: the loop goes round, calls `fa_key` again
        // and waits for the next request.
        if (loop.cleanup()) {
            if (steps.savesw) steps.savesw();
            if (steps.salvari) steps.salvari();
            loop.cleanup2();
            break;
        }
    }
    return loop.killed() ? do_result::killed : do_result::ended;
}

void kilit_steps(run_state& st, suite_loop& loop, const do_steps& steps) {
    st.bucleaza = false;
    // Unlike the normal end, the backups come before the forms are asked, so a form's answer
    // cannot hold them up.
    if (steps.salvari) steps.salvari();
    (void)loop.cleanup();
    loop.cleanup2();
}

}  // namespace core
