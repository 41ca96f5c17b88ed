#pragma once
// Proportional resize: the arithmetic of `cmstretcher`, apart from the widgets it walks.

namespace forms {

struct stretch_ratios {
    double width = 1;   // current form width / width at the snapshot
    double height = 1;

    // The ratio fonts follow: the height ratio when its absolute value is the smaller, else the width ratio.
    double font() const;
};

stretch_ratios make_ratios(int width_now, int height_now, int width_then, int height_then);

// A saved size or position scaled and brought to whole screen units (halves away from zero).
int scale_length(int saved, double ratio);
// A saved font size scaled by the font ratio, rounded, at least 4 points.
int scale_font(double saved_points, const stretch_ratios& r);

}  // namespace forms
