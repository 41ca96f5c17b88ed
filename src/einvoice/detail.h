#pragma once
// What the detail form of one stored e-invoice builds without a window: the invoice lines in the
// cursor `wdet`, the six section texts (labels from the table `structura`), the VAT total
// written into `efact`, and the relation its print preview runs over.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "forms/functii.h"
#include "tables/dbf/field.h"

namespace tables {
class Workspace;
}

namespace einvoice {

inline constexpr std::string_view structura_file = "structura.dbf";

// `structura`: tag2..tag5 (an element path, as in tt2) and valoarea (the label of that path).
const tables::Structure& structura_structure();
// `wdet`: crt, den_prod, um, cant, pret, val_ftva, proc_tva, obs, reducere, deduceri, taxe, id_efact.
const tables::Structure& wdet_structure();
// What the printed invoice shows beyond the row and its lines, built by `begin_print`:
// `wtva`, the VAT breakdown (categorie, cota, baza, tva, motiv), one row per category and rate;
// `wtot`, the totals the document gives (eticheta, valoare, moneda, tare: printed bold).
const tables::Structure& wtva_structure();
const tables::Structure& wtot_structure();

// The printed title of a document type (the UBL code list of invoice types): "FACTURA" for
// 380, "NOTA DE CREDITARE" for 381, "FACTURA CORECTATA (STORNO)" for 384, ...; an empty type
// gives that of an invoice or, for a credit note, of a credit note.
std::string document_title(std::string_view tip, bool credit_note);

class InvoiceDetail {
public:
    // The form's workspace and its `Functii1`.
    InvoiceDetail(tables::Workspace& ws, forms::functii& functii1);

    // Load: `efact` of the program folder opened a second time, shared, as `whed`, and
    // `structura` opened shared and read-only from the same folder. Without `structura` the
    // sections show every value by its generic line. Tables already open under these aliases stay.
    base::Status load(const std::filesystem::path& program_folder);

    // Init(p_id): `whed` filtered to the invoice and standing on it, its text flattened, the
    // six section texts built, `wdet` made anew with the invoice's lines and standing on its
    // first row, and the VAT total of the breakdown written into the invoice's row.
    // An id that matches no row gives no lines, empty sections, and writes nothing.
    base::Status init(int32_t p_id);

    // The section text of the values below the invoice's child element `p_tag`: one line per value,
    // "label = value" with the label of its path, or the path's parts from tag4 on joined by "-"
    // and "=" and the value; each line ends with a carriage return and a line feed.
    std::string element_h(std::string_view p_tag);

    // Print: an index `id_efact` on `wdet`, the relation whed -> wdet on id_efact, and the six texts
    // as the report variables x_vazator .. x_deduceri. Besides, from the stored text: the cursors
    // `wtva` and `wtot` and the variables x_titlu (the title by document type), x_referinta (the
    // invoice corrected), x_fur_den, x_fur_regcom, x_fur_adresa, x_cli_den, x_cli_regcom,
    // x_cli_adresa (name, registration number and address of both parties), x_plata_info (payment
    // means, account, terms) and x_note (the document's notes). `end_print` removes the relation.
    base::Status begin_print();
    void end_print();

    // Form properties.
    int32_t idul = 0;
    std::string h_vazator, h_cumparator, h_tva, h_livrare, h_plata, h_deduceri;
    double val_tva = 0;          // the VAT total written by the last init
    bool val_tva_written = false;
    // Values of the lines or the total that did not fit their fields (the rest was filled).
    std::vector<forms::CopyFailure> not_copied;

private:
    struct Row {  // one tt2 row, its texts without the fields' padding
        std::string valoarea, supliment;
        std::string tag[forms::functii::path_fields];
    };
    void read_rows();
    void read_labels();
    base::Status build_lines(bool credit_note);
    void write_total();
    base::Status print_data();
    bool credit_note_ = false;

    tables::Workspace& ws_;
    forms::functii& functii_;
    std::vector<Row> rows_;
    std::unordered_map<std::string, std::string> labels_;  // lower-cased path -> first label
    bool labels_read_ = false;
};

}  // namespace einvoice
