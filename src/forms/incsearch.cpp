/*
 * Completes a combo box's text while the user types: a typed or erased character changes the
 * search prefix, and the first row starting with that prefix, ignoring case, becomes the current
 * row. For a typed character that row's text also fills the display, with the untyped tail
 * selected. Up and Down drop the prefix and step through the rows instead. All state sits in
 * public fields that key() reads and rewrites, so the owner has to set them before the call and
 * take them over afterwards.
 */
#include "forms/incsearch.h"

#include <algorithm>

#include "base/codepage.h"
#include "base/text.h"

namespace forms {

inc_search::outcome inc_search::key(const inc_key& k, const inc_rows& rows,
                                    const std::function<bool(std::string_view)>& fits) {
    using N = inc_key::name;
    outcome out;
    if (k.what == N::other) return out;
    out.handled = true;

    const size_t n = rows.size();
    const size_t remembered = row;
    const std::string before = csearchstring;
    auto clamp_caret = [&] { caret = std::clamp(caret, 0, static_cast<int>(display.size())); };
    // The caret is set from outside; bounding it to 0..display.size() keeps the casts to size_t
    // below valid.
    clamp_caret();

    switch (k.what) {
        // Accepts one more character of the completed text: with prefix "AB", display "ABACUS" and
        // caret 2, the prefix becomes "ABA" and the caret 3. No search follows, so the row stays.
        case N::right: {
            std::string s = csearchstring.substr(0, std::min(csearchstring.size(), static_cast<size_t>(caret)));
            if (static_cast<size_t>(caret) < display.size()) s += display[static_cast<size_t>(caret)];
            csearchstring = s;
            caret += 1;
            break;
        }
        case N::del: {
            std::string d = display;
            if (sel_length > 0) d.erase(static_cast<size_t>(std::clamp(sel_start, 0, static_cast<int>(d.size()))),
                                        static_cast<size_t>(sel_length));
            else if (static_cast<size_t>(caret) < d.size()) d.erase(static_cast<size_t>(caret), 1);
            csearchstring = std::string(base::trim(d));
            display = csearchstring;
            break;
        }
        case N::backspace: {
            size_t at = std::min(csearchstring.size(), static_cast<size_t>(caret));
            if (at > 0) csearchstring.erase(at - 1, 1);
            csearchstring = std::string(base::trim(csearchstring));
            display = csearchstring;
            caret = static_cast<int>(display.size());
            break;
        }
        case N::shift_home:
            sel_start = 0;
            sel_length = caret;
            return out;
        case N::down:
            csearchstring.clear();
            if (n > 0 && row + 1 < n) ++row;
            else if (n > 0 && row >= n) row = n - 1;
            break;
        case N::up:
            csearchstring.clear();
            if (n > 0 && row >= n) row = n - 1;
            else if (row > 0) --row;
            break;
        case N::character: {
            size_t at = std::min(csearchstring.size(), static_cast<size_t>(caret));
            csearchstring.insert(at, 1, base::upper_1250(k.ch));
            caret += 1;
            break;
        }
        case N::other: break;
    }

    bool found = false;
    const bool moves = k.what == N::right || k.what == N::up || k.what == N::down;
    if (!moves && !csearchstring.empty()) {
        std::string want = base::upper_1250(csearchstring);
        // n stands for "no match". After Delete or Backspace the row stays there, past the last
        // one; after a character the code below puts the earlier row back.
        row = n;
        for (size_t i = 0; i < n; ++i) {
            if (base::upper_1250(rows.text(i)).starts_with(want)) {
                row = i;
                found = true;
                break;
            }
        }
    }

    const bool edits = k.what == N::del || k.what == N::backspace || k.what == N::right;
    if (!edits) {
        const bool updown = k.what == N::up || k.what == N::down;
        if (!updown && (csearchstring.empty() || !found)) {
            row = remembered >= n ? 0 : remembered;
            if (permite_adaugare) {
                display = csearchstring;
            } else {
                // Undoes a refused character: "AB" plus "X" with no matching row returns to "AB"
                // and the caret from 3 to 2. The display was not touched yet, so it needs no
                // restoring.
                csearchstring = before;
                out.beep = true;
                caret = std::max(0, caret - 1);
            }
        } else if (row < n) {
            display = rows.text(row);
        }
    }

    clamp_caret();
    std::string shown(base::trim(display));
    if (fits(shown)) {
        sel_start = caret;
        // For prefix "AB" and text "ABACUS" this selects 6 - 2 = 4 characters from caret 2.
        sel_length = std::max(0, static_cast<int>(shown.size()) - static_cast<int>(base::trim(csearchstring).size()));
    } else {
        sel_start = caret;
        sel_length = 0;
    }
    return out;
}

void inc_search::chosen() { csearchstring.clear(); }

void inc_search::left() {
    csearchstring.clear();
    caret = 0;
    sel_start = 0;
    sel_length = 0;
}

}  // namespace forms
