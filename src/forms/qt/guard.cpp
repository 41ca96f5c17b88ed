#include "forms/qt/guard.h"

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
    }
    QCoreApplication::exit(0);
}

void reset_stop() { stop_flag = false; }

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
