#include "forms/qt/suite_runner.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QSessionManager>

#include "core/app.h"
#include "forms/qt/formb.h"
#include "forms/qt/guard.h"

namespace forms::qt {

suite_runner::suite_runner(tables::Workspace& ws, core::do_steps steps, core::do_settings settings,
                           core::online_settings online, std::string vers, int vers_minor)
    : ws_(ws), steps_(std::move(steps)), settings_(std::move(settings)),
      version_(std::make_unique<core::version_check>(std::move(online), std::move(vers), vers_minor)) {
    timer_.setInterval(3'600'000);
    connect(&timer_, &QTimer::timeout, this, [this] { guarded([this] { (void)timer_tick(); }); });
}

suite_runner::~suite_runner() {
    version_.reset();  // a download still running is cancelled before this object goes
    if (keys_installed_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

core::do_result suite_runner::run() {
    killed_ = false;
    end_requested_ = false;
    timer_.start();
    struct stop_timer {
        QTimer& t;
        ~stop_timer() { t.stop(); }
    } stop{timer_};
    return core::run_do(state_, ws_, *this, steps_, settings_);
}

void suite_runner::fa_key() {
    if (keys_installed_) return;
    keys_installed_ = true;
    QCoreApplication::instance()->installEventFilter(this);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { guarded([this] { kilit(); }); });
    }
}

bool suite_runner::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F11 &&
        !static_cast<QKeyEvent*>(e)->isAutoRepeat() && watched->isWidgetType()) {
        guarded([this] { kilit(); });
        return true;
    }
    return QObject::eventFilter(watched, e);
}

void suite_runner::wait_events() {
    if (killed_ || stopping()) return;
    if (end_requested_) {
        end_requested_ = false;
        return;
    }
    QEventLoop loop;
    wait_ = &loop;
    loop.exec();
    wait_ = nullptr;
    end_requested_ = false;
}

void suite_runner::exit_command() {
    if (!cleanup()) return;  // a form refused: the run goes on with it open
    end_requested_ = true;
    if (wait_) wait_->quit();
}

bool suite_runner::cleanup() {
    for (formb* f : formb::open_forms()) {
        if (!f->release()) return false;
    }
    return true;
}

void suite_runner::cleanup2() {
    if (wait_) wait_->quit();
    end_requested_ = true;
}

void suite_runner::kilit() {
    if (in_kilit_ || killed_) return;
    in_kilit_ = true;
    core::kilit_steps(state_, *this, steps_);
    killed_ = true;
    in_kilit_ = false;
    begin_stop();  // every form closed, every loop ended: the program ends
}

bool suite_runner::timer_tick() {
    if (!core::goapp().timer1_enabled()) return false;
    // Called on the download's thread; the job runs on this object's thread. The check is
    // cancelled and joined before this object goes, and a queued call to a gone object is dropped.
    auto post = [this](core::version_check::job j) {
        QMetaObject::invokeMethod(
            this, [j = std::move(j)] { guarded([&] { j(); }); }, Qt::QueuedConnection);
    };
    return version_->tick(post, [this](const core::version_outcome& o) {
        if (on_version) on_version(o);
    });
}

}  // namespace forms::qt
