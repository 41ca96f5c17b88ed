#pragma once
// Validation of one accounting entry against the chart `planc` of the caller's workspace.
#include "base/result.h"

namespace tables {
class Workspace;
}

namespace core {

// Checks the current row of the workspace's current table (fields sint_db, vn_db, ch_db,
// sint_cr, vn_cr, ch_cr) against the chart open under the alias `planc` (kont, editabil, vn,
// ch) and writes the findings into the row's txt_err, with e_err true when there are any.
// The current table stays current; an error when a table or field is missing.
base::Status vld_nota(tables::Workspace& ws);

}  // namespace core
