#pragma once
// The key handling of the incremental-search combo box (`cboincrement`), apart from its window:
// the search text typed so far, the display text, the caret and selection, and the row of the
// control's row cursor that the search stands on.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace forms {

// The rows of the row cursor, in its order: their search-field texts (bytes as stored).
struct inc_rows {
    std::function<size_t()> size;
    std::function<std::string(size_t)> text;
};

struct inc_key {
    enum class name { right, del, backspace, shift_home, down, up, character, other };
    name what = name::other;
    char ch = 0;   // with `character`: the typed character (codes 32 to 126)
};

class inc_search {
public:
    std::string csearchstring;      // the text typed so far
    bool permite_adaugare = false;  // values not in the list may be typed (and added)

    // The control's state around one key.
    std::string display;            // the display text
    int caret = 0;
    int sel_start = 0, sel_length = 0;
    size_t row = 0;                 // the row cursor's current row; size() = past the last row

    struct outcome {
        bool handled = false;       // false: the toolkit handles the key as usual
        bool beep = false;
    };

    // `fits` tells whether a display text is narrower than the control (less 15 units): only
    // then is the completed part selected.
    outcome key(const inc_key& k, const inc_rows& rows, const std::function<bool(std::string_view)>& fits);

    // Choosing from the list, and losing the focus.
    void chosen();
    void left();
};

}  // namespace forms
