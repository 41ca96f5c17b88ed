#pragma once
// The frame of a procedure run: the working values a procedure shares with the procedures it
// calls (passed explicitly in a run context instead of by name), and the batch step that keeps
// a failed unit's writes out of the files.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/result.h"

namespace tables {
class Table;
}
namespace ledger {
struct grid_rules;
}

namespace calcule {

class proc;

struct run_ctx {
    // Closing date of the month posting, taken from its caller.
    base::Date cls_d;
    // The caller's grouped-lines cursor: the note writer takes the current row's location,
    // counter-location, article type, line kind, texts and document number from it
    // (fields `refer`, `cod_g`, `locons`, `tip_mf`, `tip_art`, `denum`, `c_profi`, optionally `in`).
    tables::Table* temp_3 = nullptr;
    // Message accumulator: emptied by the caller, appended to by callees (each line closed by
    // the line break), shown or written to the check report by the caller.
    std::string xmess;
    // Document type of the document being posted (`tip_doc.ord`).
    int odoc = 0;
    // The posting grid's rules as the selections walk them, read at the run's first selection
    // and read again when the grid's row count changed. A run that edits rules in place drops it.
    std::shared_ptr<ledger::grid_rules> grid;
};

// One unit of a batch (one document, one payment, one closing step): runs `step` inside a
// transaction of the form's workspace. On failure the unit's writes are rolled back, the check
// report gets one finding (`what`, ": ", the error's message and a line break) and the error is
// returned, so that the batch goes on with its next unit; no message box is shown.
base::Status run_step(proc& p, std::string_view what, const std::function<base::Status()>& step);

// The line break that closes each finding of the check report and each line of `xmess`.
inline constexpr std::string_view crlf = "\r\n";

}  // namespace calcule

namespace ledger {
using calcule::run_ctx;
}
