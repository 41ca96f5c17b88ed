/*
 * Tracks whether a form has unsaved changes, fed with key codes by samodificat, and mirrors that
 * state as a star before the caption.
 */
#include "forms/marker.h"

#include "base/codepage.h"
#include "forms/keys.h"

namespace forms {

namespace {
// Byte offset of the n-th UTF-8 character (or the text's end).
size_t char_offset(const std::string& s, size_t n) {
    // Bytes 0x80 to 0xBF continue a character, so they are skipped without being counted.
    size_t i = 0;
    while (n > 0 && i < s.size()) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        --n;
    }
    return i;
}
}  // namespace

void marker::samodificat(int code) {
    if (code == key::saved) {
        sa_modificat = false;
        if (!caption.empty() && caption[0] == '*') {
            std::string rest = caption.substr(char_offset(caption, 2));
            caption = rest.substr(0, char_offset(rest, 100));
        }
        return;
    }
    if (key::is_navigation(code)) return;
    // Tested before the flag is set, so repeated changes add one star.
    if (!sa_modificat) caption = "* " + caption;
    sa_modificat = true;
}

}  // namespace forms
