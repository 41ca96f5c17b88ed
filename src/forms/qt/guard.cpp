#include "forms/qt/guard.h"

#include <QDialog>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include "forms/qt/formb.h"

namespace forms::qt {

namespace {
bool stop_flag = false;
}

bool stopping() { return stop_flag; }

void begin_stop() {
    if (!stop_flag) {
        stop_flag = true;
        formb::close_all_forms();
        // Other modal loops (a message box, a menu, a file dialog) end too.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
            else if (qobject_cast<QMenu*>(w)) w->close();
        }
    }
    // Every event loop returns, and none starts again in this run.
    QCoreApplication::exit(0);
}

void reset_stop() {
    stop_flag = false;
    // Loops may run again (tests go on in the same process): a turn of the application's own
    // loop clears the quit state that the stop left.
    if (QCoreApplication::instance()) {
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
}

void continue_stop() {
    if (stop_flag) throw core::fatal_stop("the run was stopped");
}

bool guarded_application::notify(QObject* receiver, QEvent* e) {
    try {
        return QApplication::notify(receiver, e);
    } catch (const core::fatal_stop&) {
        begin_stop();
        return true;
    }
}

}  // namespace forms::qt
