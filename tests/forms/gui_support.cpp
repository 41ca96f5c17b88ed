/*
 * Drives modal dialogs from test code while their nested event loops are running. A timer polls
 * for a modal window other than the one present at scheduling, activates it and hands it to a
 * callback; message-box answers build on that same path. The scheduling must come before the call
 * that opens the dialog, since that call blocks. The entry point creates the application ahead of
 * the test run.
 */
#include "gui_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <memory>
#include <QTest>

#include "forms/qt/guard.h"

namespace guitest {

QWidget* wait_modal(QWidget* below, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QWidget* m = QApplication::activeModalWidget();
        if (m && m != below && m->isVisible()) return m;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return nullptr;
}

void on_next_modal(std::function<void(QWidget*)> act) {
    // Polls without blocking, so the code that opens the dialog runs meanwhile.
    QPointer<QWidget> below = QApplication::activeModalWidget();
    auto* timer = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, below, act, started] {
        QWidget* m = QApplication::activeModalWidget();
        if (m && m != below.data() && m->isVisible()) {
            // The timer stops before the action runs, because the action may spin a nested event
            // loop in which another tick would run it twice.
            timer->stop();
            timer->deleteLater();
            activate(m);
            act(m);
        } else if (started->elapsed() > 5000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no dialog opened";
        }
    });
    timer->start();
}

void answer_next_box(QMessageBox::StandardButton button, std::vector<std::string>* texts) {
    on_next_modal([button, texts](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        EXPECT_NE(box, nullptr) << "not a message box: " << w->metaObject()->className();
        if (!box) return;
        if (texts) texts->push_back(box->text().toStdString());
        if (QAbstractButton* b = box->button(button)) b->click();
        else box->reject();
    });
}

void activate(QWidget* w) {
    w->activateWindow();
    QApplication::setActiveWindow(w);
    settle(5);
}

void settle(int ms) {
    QCoreApplication::processEvents();
    QTest::qWait(ms);
}

}  // namespace guitest

int main(int argc, char** argv) {
    // Set before the application object exists, since Qt picks its platform plugin during
    // construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    forms::qt::guarded_application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
