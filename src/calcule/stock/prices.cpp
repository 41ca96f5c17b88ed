/*
 * Derives VAT, markup and prices with or without VAT from one another, and splits a consignment
 * sale. The functions given explicit amounts hold the arithmetic; those given only the procedure
 * object read the current row of c through current_line and pass its figures on. recpout alone
 * changes that row. Rates are percentages, so 19 means 19 %.
 */
#include "calcule/stock/prices.h"

#include "base/round.h"
#include "calcule/ledger/access.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "tables/workspace.h"

namespace stock {

// A price of 119 at rate 19 contains 19. A rate of -100 would divide by zero and gives 0.
double f_tvan(const calcule::proc& p, double pret_mag, double tva) {
    int s_tva = core::goapp().s_tva;
    if (s_tva == 0 || s_tva == 2) return 0;
    if (tva + 100 == 0) return 0;
    return base::round_to(pret_mag * tva / (tva + 100), p.nrz_tvan);
}

// 119 retail, 80 input and rate 19 leave 20. The result is negative when the input price and VAT
// exceed the retail price.
double f_ada(const calcule::proc& p, double pret_in, double pret_mag, double tva) {
    if (pret_mag == 0) return 0;
    return base::round_to(pret_mag - pret_in - f_tvan(p, pret_mag, tva), p.nrz_tvan);
}

double f_newam(const calcule::proc&, double pret_mag, double dif_pret, double tva) {
    // The reduction is raised by the rate first: 10 off 119 at rate 19 takes away 11.9 and leaves
    // 107.1.
    return base::round_to(pret_mag - dif_pret * (100 + tva) / 100, core::goapp().s_zmg);
}

double f__pa2(const calcule::proc&, double pret, double tva) {
    // With two decimals, 0.333 at rate 20 gives 0.333 + 0.07 = 0.403.
    return pret + base::round_to(pret * tva / 100, core::goapp().s_zeci);
}

double f__pvft2(const calcule::proc&, double pret_tva, double tva) {
    if (pret_tva == 0 || 1 + tva / 100 == 0) return 0;
    return base::round_to(pret_tva / (1 + tva / 100), core::goapp().nrzpr1);
}

namespace {
struct line_prices {
    double pret_mag = 0, pret_in = 0, pret_out = 0, dif_pret = 0, tva_v = 0;
};
base::Result<line_prices> current_line(calcule::proc& p) {
    auto c = ledger::table_of(p, "c");
    if (!c) return c.error();
    ledger::row_io r(**c);
    line_prices l{r.num("pret_mag"), r.num("pret_in"), r.num("pret_out"), r.num("dif_pret"), r.num("tva_v")};
    if (!r.ok()) return r.status().error();
    return l;
}
}  // namespace

base::Result<double> f_tvan(calcule::proc& p) {
    auto l = current_line(p);
    if (!l) return l.error();
    return f_tvan(p, l->pret_mag, l->tva_v);
}

base::Result<double> f_ada(calcule::proc& p) {
    auto l = current_line(p);
    if (!l) return l.error();
    return f_ada(p, l->pret_in, l->pret_mag, l->tva_v);
}

base::Result<double> f_newam(calcule::proc& p) {
    auto l = current_line(p);
    if (!l) return l.error();
    return f_newam(p, l->pret_mag, l->dif_pret, l->tva_v);
}

base::Result<double> f__pa2(calcule::proc& p) {
    auto l = current_line(p);
    if (!l) return l.error();
    return f__pa2(p, l->pret_out, l->tva_v);
}

base::Status recpout(calcule::proc& p) {
    auto c = ledger::table_of(p, "c");
    if (!c) return c.error();
    ledger::row_io r(**c);
    double pm = r.num("pret_mag"), t = r.num("tva_v");
    r.set("pret_out", tables::Value(f__pvft2(p, pm, t)));
    // One check covers both reads and the write.
    if (!r.ok()) return r.status();
    if (auto* ws = (*c)->workspace()) {
        if (auto s = ws->select("c"); !s) return s;
    }
    return {};
}

std::optional<double> moncon(double s, int part, double c) {
    // The fraction keeps two decimals, so 12.4 % counts as 0.12.
    double f = base::round_to(c / 100, 2);
    double cota = core::goapp().cota_2;
    // For s 1238, c 20 and cota_2 19 the divisor is 1.2 + 0.038 = 1.238, and the parts are 1000,
    // 200 and 38.
    double den = (1 + f) + f * cota / 100;
    double v = den == 0 ? 0 : s / den;
    switch (part) {
        case 1: return v;
        case 2: return base::round_to(v * f, 0);
        case 3: return base::round_to(v * f * cota / 100, 0);
        default: return std::nullopt;
    }
}

}  // namespace stock
