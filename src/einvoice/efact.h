#pragma once
// The e-invoice table `efact` and the import of one UBL invoice or credit note into it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "forms/functii.h"
#include "tables/dbf/field.h"

namespace tables {
class Table;
class Workspace;
}  // namespace tables
namespace core {
class comune;
}

namespace einvoice {

// The table's file name, as created.
inline constexpr std::string_view efact_file = "efact.dbf";

// Fields of `efact`, in their order: id_efact (auto-increment), monedaFct, monedatva, dataFct,
// datascd, cursfct, tipFct, nrf, cli_cui, cli_den, fur_cui, fur_den, baza, val_tva, total,
// rotunjire, taxe, deduceri, obs, xmlul (memo).
const tables::Structure& efact_structure();

// The file `name` in `folder`, matched without regard to case; folder/name when there is none.
std::filesystem::path file_in(const std::filesystem::path& folder, std::string_view name);

// Opens `efact` of the program folder shared under `alias`, without making it the current
// table. A table already open under the alias is kept. When the file is missing it is created
// first (code page mark 0: the texts are the invoices' own UTF-8); of several workstations
// racing to create it, one creates it and the others open that table.
base::Result<tables::Table*> open_efact(tables::Workspace& ws, const std::filesystem::path& program_folder,
                                        std::string_view alias = "efact");

// Cleaning of an imported text: tabs, carriage returns and line feeds become blanks, blanks are
// trimmed, Romanian letters folded (by character for a UTF-8 document, else by `diacritice`)
// and comments removed.
std::string clean_xml(std::string_view raw, const core::comune& comune1);

// Whether a cleaned text is a UBL document ("pecification:ubl" without regard to case).
bool is_ubl(std::string_view cleaned);

// Whether a text holds a whole XML document: a root element, and every element opened is
// closed again before the end (a file cut short is not); declarations, comments, CDATA
// sections and quoted attribute values are stepped over.
bool complete_xml(std::string_view text);

struct ImportResult {
    bool stored = false;
    std::string refused;                         // why nothing was stored (shown to the user)
    int error = 0;                               // the engine's error number when a failure refused it;
                                                 // 0 when the document itself was refused (empty, not UBL)
    int32_t id_efact = 0;                        // the new row's id
    std::vector<forms::CopyFailure> not_copied;  // values the row could not take (shown after the import)
};

// The import of the file at `file` into the `efact` open under `alias` in `ws` (read, clean,
// test for UBL, append the row with its text, flatten it into `tt2` and copy the header, party
// and total values). A refusal and the values that could not be copied are told to the user
// through the ui seam, with an empty title. Afterwards `efact` is the current table, on the new row.
ImportResult import_xml(tables::Workspace& ws, forms::functii& functii1, const core::comune& comune1,
                        const std::filesystem::path& file, std::string_view alias = "efact");

// The text of a field of a table's current row without its trailing blanks; empty when it
// cannot be read.
std::string field_text(tables::Table& t, int field);

// Whether the document last flattened into `tt` of `ws` is a credit note: the local name of its
// root element is CreditNote, in any case.
bool flattened_credit_note(tables::Workspace& ws);

// The message that lists the values that could not be copied.
std::string not_copied_message(const std::vector<forms::CopyFailure>& failures);

}  // namespace einvoice
