/*
 * Turns a control's kind, its Tag and the edit mode into the properties to change, touching no
 * control itself. An optional left unset keeps that property as it is, which is how Tag "3" works
 * where it is honoured.
 */
#include "forms/enabling.h"

namespace forms {

enable_effect enable_rule(control_kind kind, std::string_view tag, bool editmode, bool read_only) {
    const bool inverse = tag == "2", untouched = tag == "3", never = tag == "4";
    enable_effect e;
    switch (kind) {
        case control_kind::command_button:
            if (!untouched) e.enabled = inverse ? !editmode : editmode;
            break;
        case control_kind::button_group:
        case control_kind::list:
        case control_kind::grid:
            if (inverse) e.enabled = !editmode;
            else if (never) e.enabled = false;
            else if (!untouched) e.enabled = editmode;
            break;
        case control_kind::text:
            // The control's own read-only state outranks its Tag: with Tag "2" outside edit mode
            // the inverse rule would enable the box, but it stays disabled.
            if (read_only) e.enabled = false;
            else if (inverse) e.enabled = !editmode;
            else if (never) e.enabled = false;
            else if (!untouched) e.enabled = editmode;
            break;
        case control_kind::edit_box:
            // Tag "2" works inversely; every other Tag, "3" and "4" included, follows the mode.
            e.read_only = inverse ? editmode : !editmode;
            e.enabled = inverse ? !editmode : editmode;
            break;
        case control_kind::container:
            // Tag "3" shields the controls inside as well, since they are not visited.
            e.visit_children = !untouched;
            break;
        case control_kind::page_frame:
            e.visit_children = true;
            break;
        case control_kind::other:
            break;
    }
    return e;
}

}  // namespace forms
