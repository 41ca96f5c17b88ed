#pragma once
// Control enabling by edit mode (`setallprop`): what each kind of control becomes, from the
// form's `editmode` and the control's `Tag`.
#include <optional>
#include <string_view>

namespace forms {

enum class control_kind {
    command_button,
    button_group,    // option group or command group: its buttons follow the group's Tag
    container,
    page_frame,      // page frames and pages are visited whatever their Tag
    list,            // list box, spinner, combo box
    text,            // check box, text box, bound OLE control
    edit_box,
    grid,
    other,           // labels, images, lines, shapes: never changed
};

struct enable_effect {
    std::optional<bool> enabled;    // nullopt: left as it is
    std::optional<bool> read_only;
    bool visit_children = false;    // a container whose controls are set in turn
};

// `read_only` is the control's own read-only state (text boxes and check boxes).
enable_effect enable_rule(control_kind kind, std::string_view tag, bool editmode, bool read_only = false);

}  // namespace forms
