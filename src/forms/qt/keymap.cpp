#include "forms/qt/keymap.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include "forms/keys.h"

namespace forms::qt {

int toolkit_code(const QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
        case Qt::Key_Home: return key::home;
        case Qt::Key_End: return key::end;
        case Qt::Key_Right: return key::right;
        case Qt::Key_Left: return key::left;
        case Qt::Key_Up: return key::up;
        case Qt::Key_Down: return key::down;
        case Qt::Key_Tab: return key::tab;
        case Qt::Key_Backtab: return 15;
        case Qt::Key_Return:
        case Qt::Key_Enter: return key::enter;
        case Qt::Key_Insert: return key::insert;
        case Qt::Key_Delete: return key::del;
        case Qt::Key_Backspace: return key::backspace;
        case Qt::Key_Escape: return key::esc;
        case Qt::Key_PageUp: return key::pgup;
        case Qt::Key_PageDown: return key::pgdn;
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock: return 0;
        default: break;
    }
    if (e->key() >= Qt::Key_F1 && e->key() <= Qt::Key_F12) return key::fkey(e->key() - Qt::Key_F1 + 1);
    if (ctrl && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) return e->key() - Qt::Key_A + 1;  // Ctrl+A 1 .. Ctrl+Y 25
    QString t = e->text();
    if (!t.isEmpty()) return t.at(0).unicode();
    return e->key() & 0xFFFF;
}

bool leaves_control(const QFocusEvent* e) {
    switch (e->reason()) {
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
        case Qt::MenuBarFocusReason: return false;
        default: return true;
    }
}

int shift_bits(const QKeyEvent* e) {
    int b = 0;
    if (e->modifiers() & Qt::ShiftModifier) b |= 1;
    if (e->modifiers() & Qt::ControlModifier) b |= 2;
    if (e->modifiers() & Qt::AltModifier) b |= 4;
    return b;
}

}  // namespace forms::qt
