#pragma once
// Statements as query objects: a C++ callable that runs against a form's tables with its values
// bound (captured), never a text. Given a cursor name, a query leaves its result in a writable
// cursor of that name.
#include <functional>
#include <string>

#include "base/result.h"

namespace tables {
class Workspace;
}

namespace forms {

using statement = std::function<base::Status(tables::Workspace&, const std::string& cursor)>;
// A form's statement runner (`sqe1`): true when the statement succeeded.
using statement_runner = std::function<bool(const statement&, const std::string& cursor)>;

}  // namespace forms
