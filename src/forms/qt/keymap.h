#pragma once
// Qt key presses as the toolkit's key codes (forms/keys.h) and shift bits.
class QKeyEvent;

namespace forms::qt {

// 0 for a key with no code (a modifier alone).
int toolkit_code(const QKeyEvent* e);
// 1 Shift, 2 Ctrl, 4 Alt.
int shift_bits(const QKeyEvent* e);

}  // namespace forms::qt
