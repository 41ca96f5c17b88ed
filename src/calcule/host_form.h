#pragma once
// What business procedures reach of the form that runs them: its private table workspace, its
// caption, its buffered save and its error handler. The base form implements it.
#include <source_location>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tables {
class Workspace;
}
namespace core {
class comune;
}

namespace calcule {

class host_form {
public:
    virtual ~host_form() = default;

    virtual tables::Workspace& workspace() = 0;
    // The number of the form's table workspace (its data session).
    virtual int workspace_number() const = 0;
    // The caption, UTF-8.
    virtual std::string caption() const = 0;
    // The form's data-file layer, its member `comune1` (tables opened by registry number).
    virtual core::comune& data_layer() = 0;

    // Writes the buffered rows of every company or installation table open in the workspace
    // (`updaterows`). An error result means the save could not run at all.
    virtual base::Result<bool> updaterows() = 0;

    // The form's error handler: logs the error and tells the user as the form does. `lost` says
    // that the failed step stored nothing or only part of what the user asked.
    virtual void Error(const base::Error& e, std::string_view method, bool lost = false,
                       std::source_location where = std::source_location::current()) = 0;
};

}  // namespace calcule
