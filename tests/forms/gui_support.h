#pragma once
// Helpers of the form tests: run a modal form while a script drives it, answer the dialogs
// that open on the way through their own widgets.
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace guitest {

// Runs `steps` once `form` is shown and active (the form's `run` waits in its modal loop
// meanwhile); a form still open after the steps is closed.
template <class Form>
bool run_with(Form& form, std::function<void()> steps);

// Waits until a modal dialog other than `below` stands on top and returns it (nullptr after 5 s).
QWidget* wait_modal(QWidget* below, int ms = 5000);

// Schedules an action on the next modal dialog that opens above the current one.
void on_next_modal(std::function<void(QWidget*)> act);

// Schedules the answer of the next message box: records its text and presses `button`.
void answer_next_box(QMessageBox::StandardButton button, std::vector<std::string>* texts = nullptr);

// Makes a window the active one, as a click on it would.
void activate(QWidget* w);

// Processes pending events for a moment.
void settle(int ms = 20);

}  // namespace guitest

#include <QTimer>

namespace guitest {

template <class Form>
bool run_with(Form& form, std::function<void()> steps) {
    QPointer<Form> f(&form);
    QTimer::singleShot(0, [f, steps] {
        if (!f) return;
        activate(f.data());
        steps();
        if (f && f->is_open()) f->release();
    });
    return form.run();
}

}  // namespace guitest
