#pragma once
// Key codes of the form toolkit, as the forms' key handlers compare them, and the rule of the
// modified marker: which keys count as a change.

namespace forms::key {

constexpr int home = 1;
constexpr int pgdn = 3;
constexpr int right = 4;
constexpr int up = 5;
constexpr int end = 6;
constexpr int del = 7;
constexpr int tab = 9;
constexpr int enter = 13;
constexpr int pgup = 18;
constexpr int left = 19;
constexpr int insert = 22;
constexpr int down = 24;
constexpr int ctrl_y = 25;
constexpr int esc = 27;
constexpr int f1 = 28;
constexpr int backspace = 127;
constexpr int f11 = 133;
constexpr int f12 = 134;
// F2 to F10 are -1 to -9.
constexpr int fkey(int n) { return n == 1 ? f1 : n == 11 ? f11 : n == 12 ? f12 : -(n - 1); }

// Codes the controls pass for changes made without a key.
constexpr int changed_value = 0;   // a combo box whose value changed
constexpr int clicked = 100;       // a check box click
constexpr int saved = 9999;        // after a save or a revert: back to "no changes"

// Navigation keys never mark a form modified: Home, Right, Up, End, Tab, Enter, Left, Insert,
// and the Down arrow (the one key of the list left to choose between Down and Ctrl+Y).
constexpr bool is_navigation(int code) {
    switch (code) {
        case home: case right: case up: case end: case tab: case enter: case left: case insert: case down:
            return true;
        default:
            return false;
    }
}

}  // namespace forms::key
