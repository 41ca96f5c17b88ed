#pragma once
// The suite's event loop on Qt: runs `core::run_do` with this object as its `suite_loop`. The
// event wait lasts until the menu's exit command (`exit_command`) finds every form willing to
// close; F11 anywhere in the application and a system shutdown run `kilit` (backups, every form
// closed without asking twice, no settings saved, the run ends); the hourly timer runs the
// new-version check while the application's `timer1` is on, without blocking the window.
#include <functional>
#include <memory>
#include <string>

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include "core/online.h"
#include "core/suite_run.h"

namespace tables {
class Workspace;
}

namespace forms::qt {

class suite_runner : public QObject, public core::suite_loop {
    Q_OBJECT
public:
    suite_runner(tables::Workspace& ws, core::do_steps steps, core::do_settings settings,
                 core::online_settings online = {}, std::string vers = "Q8", int vers_minor = 1);
    ~suite_runner() override;

    // `do`: returns when the run ends normally, the login was refused or `kilit` stopped it
    // (then `forms::qt::stopping()` is true until the program ends). A failed start-up check
    // throws `core::fatal_stop` after its message.
    core::do_result run();

    // --- the run's operations
    // The menu's exit command: ends the event wait when `cleanup` closed every form; a form
    // that refuses keeps the loop running.
    void exit_command();
    // F11 and the system shutdown.
    void kilit();
    // One tick of `timer1` (the hourly timer calls it): starts the new-version check when the
    // timer is on; false when nothing was started.
    bool timer_tick();
    // The version check's outcome, on the window's thread (tests).
    std::function<void(const core::version_outcome&)> on_version;

    core::run_state& state() { return state_; }
    const core::version_check& version_check() const { return *version_; }
    QTimer& hourly_timer() { return timer_; }

    // --- core::suite_loop
    void fa_key() override;
    void wait_events() override;
    bool cleanup() override;
    void cleanup2() override;
    bool killed() const override { return killed_; }

    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    tables::Workspace& ws_;
    core::do_steps steps_;
    core::do_settings settings_;
    core::run_state state_;
    std::unique_ptr<core::version_check> version_;
    QTimer timer_;
    QEventLoop* wait_ = nullptr;
    bool end_requested_ = false;
    bool killed_ = false;
    bool keys_installed_ = false;
    bool in_kilit_ = false;
};

}  // namespace forms::qt
