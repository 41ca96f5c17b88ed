#pragma once
// Drives the register's real forms from inside their modal loops: each step waits until its
// condition holds (polled on a timer that the nested event loops keep running), then acts. A
// walk that does not get on within the time limit fails the test and closes every window.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/app.h"
#include "einvoice/app1.h"
#include "einvoice/qt/tobrin1.h"
#include "einvoice/qt/tobrin2.h"
#include "forms/qt/formb.h"
#include "forms/qt/grd.h"
#include "forms/qt/guard.h"
#include "forms/qt/qtui.h"
#include "platform/ui.h"
#include "support/qt_app.h"
#include "support/test_support.h"

namespace tobrin_test {

inline QApplication& qt_app() { return testsupport::qt_app<forms::qt::guarded_application>("tobrin_tests"); }

class walk {
public:
    explicit walk(std::chrono::seconds limit = std::chrono::seconds(60)) : limit_(limit) {
        timer_.setInterval(15);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    ~walk() { timer_.stop(); }

    // A step: what it waits for (shown when the walk gets stuck), its condition and its action.
    walk& then(std::string what, std::function<bool()> ready, std::function<void()> act) {
        steps_.push_back({std::move(what), std::move(ready), std::move(act)});
        return *this;
    }
    void start() {
        started_ = std::chrono::steady_clock::now();
        timer_.start();
    }
    bool finished() const { return steps_.empty() && !stuck_; }
    const std::string& stuck_at() const { return stuck_at_; }

private:
    struct step {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    void tick() {
        if (busy_) return;
        if (steps_.empty()) {
            timer_.stop();
            return;
        }
        if (std::chrono::steady_clock::now() - started_ > limit_) {
            stuck_ = true;
            stuck_at_ = steps_.front().what;
            ADD_FAILURE() << "the walk got stuck waiting for: " << stuck_at_;
            steps_.clear();
            close_everything();
            return;
        }
        if (!steps_.front().ready()) return;
        step s = std::move(steps_.front());
        steps_.pop_front();
        busy_ = true;  // an action may open a modal loop of its own: the timer keeps ticking in it
        started_ = std::chrono::steady_clock::now();
        QTimer::singleShot(0, [this, act = std::move(s.act)] {
            busy_ = false;
            act();
        });
    }
    static void close_everything() {
        for (int i = 0; i < 20; ++i) {
            QWidget* m = QApplication::activeModalWidget();
            if (!m) break;
            if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
            else m->close();
        }
        forms::qt::formb::close_all_forms();
    }

    std::deque<step> steps_;
    QTimer timer_;
    std::chrono::seconds limit_;
    std::chrono::steady_clock::time_point started_;
    bool busy_ = false, stuck_ = false;
    std::string stuck_at_;
};

// --- what stands in front of the user

inline QWidget* modal() { return QApplication::activeModalWidget(); }

template <class T>
T* modal_as() {
    return qobject_cast<T*>(modal());
}

// The form the user works in: the top open form, when nothing else is modal over it.
template <class T>
T* front_form() {
    auto* f = dynamic_cast<T*>(forms::qt::formb::top_form());
    return f && f->isVisible() && modal() == f ? f : nullptr;
}

// A key pressed in a window, at its focused control.
inline void press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    if (!window->isActiveWindow()) {
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window, 2000);
    }
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, key, mods);
}

// Chooses a file in the open file dialog by typing its path and pressing Enter.
inline void choose_file(QFileDialog* dlg, const std::filesystem::path& file) {
    auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->setText(QString::fromStdString(file.string()));
    QTest::keyClick(edit, Qt::Key_Return);
}

// Answers the message box in front.
inline void answer(QMessageBox* box, QMessageBox::StandardButton b) {
    QAbstractButton* button = box->button(b);
    ASSERT_NE(button, nullptr);
    button->click();
}

inline std::string box_text(QMessageBox* box) { return box->text().toStdString(); }

// The register started on a program folder, with the build's installation root.
struct program {
    explicit program(const std::filesystem::path& folder,
                     const std::filesystem::path& install = testsupport::runtime_dir()) {
        qt_app();
        forms::qt::reset_stop();
        app.set_folders({folder, install});
    }
    einvoice::app1 app;
    core::scoped_goapp installed{app};
    forms::qt::qt_ui ui;
    platform::ScopedUi scoped{ui};
};

}  // namespace tobrin_test
