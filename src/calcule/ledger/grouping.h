#pragma once
// The grouped lines of one document (`temp_3`): its movement lines of `c` that agree in their
// keys, with their sums, as the document postings offer them to the grid.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "calcule/ledger/rows.h"

namespace calcule {
class proc;
}
namespace tables {
class Table;
}

namespace ledger {

struct line_group {
    // keys
    std::string cod_g, locons, refer, denum;
    double chelt_fab = 0, tva_v = 0;
    bool in = false;
    int tip_mf = 0, stoc = 0, tip_art = 0, c_profi = 0, dedu_50 = 0;
    // sums
    double cant = 0, val_tva = 0, val_tx_inv = 0, tx_vam = 0, tx_tsp = 0, val_in = 0, val_ftx = 0, val_out = 0,
           val_mag = 0;
};

// One line of the document with its article's type (for the shop passes and the simplified mode).
struct doc_line {
    misc_row line;
    int tip_mf = 0;      // the article's type
    double art_tva = 0;  // the article's VAT rate
    int stoc = 0;        // the type's stock class
    std::string denum;   // the type's name
    std::string cont_s, cont_ada, cont_vn, cont_ch, cont_am;
};

// The lines of the document `nrf` (`c` by `refer`) whose article (`k` by `den_m`) and article
// type (`tip_mf` by `ord`) exist, in their table's order.
base::Result<std::vector<doc_line>> document_lines(calcule::proc& p, std::string_view nrf);

// The groups of the rule-driven posting, in the order of their first line.
std::vector<line_group> group_lines(const std::vector<doc_line>& lines, const fact_row& doc, int s_zeci);

// A `temp_3` cursor in the form's workspace with the fields the note writer reads, one row per
// group (row n is group n); the cursor is left selected on row 1.
base::Result<tables::Table*> write_temp_3(calcule::proc& p, const std::vector<line_group>& groups);

}  // namespace ledger
