#include "base/round.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace base {

double round_to(double value, int decimals) {
    if (!std::isfinite(value)) return value;
    if (decimals < 0) decimals = 0;
    if (decimals > 15) decimals = 15;
    // 15 significant digits remove the representation error (2.675 is stored as 2.67499999...).
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", value);
    double clean = std::strtod(buf, nullptr);
    double scale = std::pow(10.0, decimals);
    double scaled = clean * scale;
    // Re-clean after scaling, then round half away from zero.
    std::snprintf(buf, sizeof buf, "%.14e", scaled);
    scaled = std::strtod(buf, nullptr);
    double r = std::round(scaled) / scale;
    return r == 0.0 ? 0.0 : r;
}

bool same_amount(double a, double b, int decimals) { return round_to(a, decimals) == round_to(b, decimals); }

}  // namespace base
