/*
 * Computes resize ratios against a snapshot size and applies them to lengths and font sizes.
 */
#include "forms/stretch.h"

#include <algorithm>
#include <cmath>

#include "base/round.h"

namespace forms {

double stretch_ratios::font() const { return std::fabs(height) < std::fabs(width) ? height : width; }

// A snapshot size of zero or less leaves that ratio at 1. Going from 800 to 1200 gives 1.5, and
// `scale_length` turns 101 into 152.
stretch_ratios make_ratios(int width_now, int height_now, int width_then, int height_then) {
    stretch_ratios r;
    if (width_then > 0) r.width = static_cast<double>(width_now) / width_then;
    if (height_then > 0) r.height = static_cast<double>(height_now) / height_then;
    return r;
}

int scale_length(int saved, double ratio) { return static_cast<int>(base::round_to(saved * ratio, 0)); }

int scale_font(double saved_points, const stretch_ratios& r) {
    return std::max(4, static_cast<int>(base::round_to(saved_points * r.font(), 0)));
}

}  // namespace forms
