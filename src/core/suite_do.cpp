/*
 * Adapts the application object to the run: one function copies its folders, date and settings
 * into a backup context, the other wraps the object in callbacks that `run_do` and `kilit_steps`
 * call later.
 */
#include "core/suite_do.h"

#include "core/suite_app.h"

namespace core {

salvari_context backup_context(const application& a, tables::Workspace& ws, const std::filesystem::path& backup_root) {
    salvari_context c;
    c.ws = &ws;
    c.caleins = a.caleins;
    c.calefis = a.calefis;
    c.backup_root = backup_root;
    c.data = a.data.value_or(base::Date{});
    c.s_numesc = a.s_numesc;
    c.s_save = a.s_save;
    c.s_rein = a.s_rein;
    return c;
}

do_steps app_steps(app& a, settings_store& store, const std::filesystem::path& backup_root,
                   std::function<bool(tables::Workspace&)> login) {
    do_steps s;
    s.prepared = [&a](const run_state& st) { a.calculator = st.calculator; };
    s.login = std::move(login);
    s.savesw = [&a, &store] { a.savesw(store); };
    // The context is built when the step runs, so it carries the object's values of that moment;
    // `a` must outlive the steps.
    s.salvari = [&a, backup_root] { (void)salvari(backup_context(a, a.workspace(), backup_root)); };
    return s;
}

}  // namespace core
