/*
 * Turns one header click into a sort spec, a refusal or nothing, and remembers the run of
 * Shift+clicks between calls. It only decides the order; no rows are sorted here.
 */
#include "forms/sortgrid.h"

namespace forms {

bool combinable_type(char type) {
    switch (type) {
        case 'C': case 'V': case 'N': case 'F': case 'B': case 'I': case 'D': case 'T': return true;
        default: return false;
    }
}

bool sort_state::in_order(int display_pos) const {
    return display_pos >= 1 && display_pos <= static_cast<int>(order_coloane.size()) &&
           order_coloane[static_cast<size_t>(display_pos - 1)] == '1';
}

sort_state::outcome sort_state::click(int display_pos, const std::optional<sort_field>& field, bool shift) {
    // The first Shift+click still sorts by its column alone, and the plain click before it is not
    // part of the combined key: plain A, Shift B, Shift C gives A, then B, then B and C.
    alciteleashift = shift ? alciteleashift + 1 : 0;
    if (alciteleashift <= 1) order_coloane.assign(50, '0');
    if (display_pos >= 1 && display_pos <= 50) order_coloane[static_cast<size_t>(display_pos - 1)] = '1';

    outcome out;
    if (!field || field->index < 0) return out;

    int width = 0;
    if (!shift) {
        order_sir_cimpuri.clear();
        combined_unusable = false;
    } else {
        order_sir_cimpuri.push_back({field->index, field->type, false});
        if (!combinable_type(field->type)) combined_unusable = true;
        width = field->width;
    }

    if (alciteleashift > 1) {
        if (width > 100) {
            out.what = outcome::kind::too_long;
            return out;
        }
        // The flag stays set until a plain click on a table field clears it, so further
        // Shift+clicks keep failing.
        if (combined_unusable) {
            out.what = outcome::kind::failed;
            out.message = "Operator/operand type mismatch.";
            return out;
        }
        out.what = outcome::kind::sort;
        out.spec = order_sir_cimpuri;
        return out;
    }
    out.what = outcome::kind::sort;
    out.spec = {{field->index, field->type, field->type == 'C' || field->type == 'V' || field->type == 'M'}};
    return out;
}

}  // namespace forms
