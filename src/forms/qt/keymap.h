#pragma once
// Qt key presses as the toolkit's key codes (forms/keys.h) and shift bits.
class QKeyEvent;
class QFocusEvent;

namespace forms::qt {

// 0 for a key with no code (a modifier alone).
int toolkit_code(const QKeyEvent* e);
// 1 Shift, 2 Ctrl, 4 Alt.
int shift_bits(const QKeyEvent* e);

// Whether a loss of focus leaves the control for another control of the form: another window
// coming to the front (a message box, a menu) does not.
bool leaves_control(const QFocusEvent* e);

}  // namespace forms::qt
