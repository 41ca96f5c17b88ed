#pragma once
// The run context of a posting run: the working values a procedure shares with the procedures
// it calls, passed explicitly instead of by name.
#include <memory>
#include <string>

#include "base/date.h"

namespace tables {
class Table;
}

namespace ledger {

struct grid_rules;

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
    std::shared_ptr<grid_rules> grid;
};

}  // namespace ledger
