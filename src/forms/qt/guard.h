#pragma once
// Qt must never see `core::fatal_stop`: every entry point of ours (event handlers, slots, the
// code after a modal loop) runs its body through `guarded`, which catches it, closes every open
// form and quits the event loops. After a modal loop returns during such a stop, the code that
// opened the form is stopped too (`continue_stop`), so nothing more of the caller runs.
#include <utility>

#include <QApplication>

#include "core/fatal.h"

namespace forms::qt {

// True from the first fatal stop until `reset_stop` (tests reset it between cases).
bool stopping();
// Closes every open form and quits every event loop.
void begin_stop();
// Lets a new run begin in the same process (tests); call it outside any event loop.
void reset_stop();
// Rethrows a fatal stop in the code that ran a modal loop which ended because of it.
void continue_stop();

template <class F>
void guarded(F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (const core::fatal_stop&) {
        begin_stop();
    }
}

// The application object of a program: also catches a fatal stop that escapes an event handler
// of a widget that is not ours.
class guarded_application : public QApplication {
public:
    guarded_application(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* e) override;
};

}  // namespace forms::qt
