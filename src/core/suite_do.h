#pragma once
// The run `do` on the suite's application object `app`: the steps it fills in from the
// object (its settings saved through the configuration store, the backups from its settings)
// and the backup context of a run.
#include <filesystem>
#include <functional>

#include "core/salvari.h"
#include "core/suite_run.h"

namespace core {

class application;
class app;
class settings_store;

// The backup of the object's month: its data folder and working date, `s_numesc`, `s_save`,
// `s_rein`; the backup root is a setting of the installation.
salvari_context backup_context(const application& a, tables::Workspace& ws, const std::filesystem::path& backup_root);

// The steps of `do` for `a`: the workstation and user copied in before the login, `savesw`
// into `store`, `salvari` below `backup_root`.
do_steps app_steps(app& a, settings_store& store, const std::filesystem::path& backup_root,
                   std::function<bool(tables::Workspace&)> login);

}  // namespace core
