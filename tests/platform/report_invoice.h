#pragma once
// An invoice as the detail form hands it to the layout `efactura`: the row `whed` with the
// fields of `efact`, its lines in `wdet` through the relation on id_efact, the six section
// texts as variables.
#include <string>
#include <vector>

#include "base/date.h"
#include "tables/workspace.h"

namespace testinvoice {

struct Line {
    int crt = 0;
    std::string den_prod, um, obs;
    double cant = 0, pret = 0, val_ftva = 0, deduceri = 0, taxe = 0;
    int proc_tva = 0;
};

struct Invoice {
    int id_efact = 7;
    std::string nrf = "FX-2024/0917", tipFct = "380", monedaFct = "RON", monedatva = "";
    base::Date dataFct = base::make_date(2024, 3, 9), datascd = base::make_date(2024, 4, 8);
    double cursfct = 0;
    std::string fur_den = "Furnizorul Exemplu SRL", fur_cui = "RO1234567";
    std::string cli_den = "Clientul Model SA", cli_cui = "RO7654321";
    double baza = 0, val_tva = 0, total = 0, rotunjire = 0, taxe = 0, deduceri = 0;
    std::vector<Line> lines;
    std::string x_vazator, x_cumparator, x_tva, x_livrare, x_plata, x_deduceri;
};

// `n` lines with distinct names and amounts, and totals that add up.
Invoice sample(int n);

// Fills the cursors, the index and relation and the variables in `ws`; whed stands on its row.
void load(tables::Workspace& ws, const Invoice& inv);

// The amount as the layout writes it ("1.234,56").
std::string ro_amount(double v);

}  // namespace testinvoice
