#pragma once
// The suite's control colours (red, green, blue).

namespace forms {

struct rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const rgb&) const = default;
};

inline constexpr rgb cul0_bg{255, 255, 240};    // input and grid background
inline constexpr rgb cul0_fg{0, 0, 0};
inline constexpr rgb cul1_bg{236, 236, 244};    // pages
inline constexpr rgb cul1_fg{0, 0, 96};
inline constexpr rgb cul2_bg{220, 230, 245};    // headers, current row, disabled inputs
inline constexpr rgb cul2_fg{32, 32, 64};
inline constexpr rgb cul3_bg{245, 235, 200};    // filter-row headers
inline constexpr rgb cul4_bg{50, 90, 160};      // highlight and hover
inline constexpr rgb cul4_fg{255, 255, 255};
inline constexpr rgb cul_border{150, 150, 170};

// Picture buttons: mouse over, mouse button down, mouse gone.
inline constexpr rgb bt_hover{170, 171, 193};
inline constexpr rgb bt_pressed{176, 172, 173};
inline constexpr rgb bt_left{218, 218, 224};

}  // namespace forms
