/*
 * Prepares the data an invoice layout prints for the current header. One pass over the document's
 * lines sums net value and VAT by rate, the sums go into the cursor `tvacota`, and the partner
 * names and totals become workspace variables. The relation from the header to its lines is set
 * last and relies on the `REFER` order chosen before the pass.
 */
#include "calcule/stock/invoice.h"

#include <map>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "tables/workspace.h"

namespace stock {

base::Status prepare_factura(calcule::proc& p) {
    auto ws = ledger::workspace_of(p);
    if (!ws) return ws.error();
    auto o = ledger::table_of(p, "o");
    if (!o) return o.error();
    auto c = ledger::table_of(p, "c");
    if (!c) return c.error();
    auto l = ledger::table_of(p, "l");
    if (!l) return l.error();
    tables::Workspace& w = **ws;
    ledger::row_io h(**o);
    std::string nrf(base::rtrim(h.text("nrf")));
    std::string cod_f = h.text("cod_f");
    if (!h.ok()) return h.status();

    // VAT by rate over the document's lines.
    std::map<double, std::pair<double, double>> rates;
    double baza = 0, tva = 0;
    tables::Table& ct = **c;
    if (auto s = ct.set_order("REFER"); !s) return s;
    auto found = ledger::seek_in(ct, "REFER", tables::Value(ledger::pad_to(nrf, 15)));
    if (!found) return found.error();
    // A missed seek needs no test of its own: the first row with another `refer`, or the end of
    // the table, stops the loop with totals of 0.
    for (; !ct.eof(); (void)ct.skip(1)) {
        ledger::row_io r(ct);
        if (base::rtrim(r.text("refer")) != nrf) break;
        // Each line is rounded before it is summed: three lines of 1 x 0.334 give 0.99, not 1.00.
        // The VAT is taken as stored in the line.
        double v = base::round_to(r.num("cant") * r.num("pret_out"), 2), t = r.num("val_tva");
        auto& x = rates[r.num("tva_v")];
        x.first += v;
        x.second += t;
        baza += v;
        tva += t;
        if (!r.ok()) return r.status();
    }
    tables::Table* keep = w.current();
    auto cur = w.create_cursor("tvacota", {tables::fnum("cota", 6, 2), tables::fnum("baza", 15, 2),
                                           tables::fnum("tva", 15, 2)});
    if (!cur) return cur.error();
    // The map is sorted, so lines at 19, 9 and 19 give two rows, 9 first.
    for (auto& [cota, v] : rates) {
        if (auto s = (*cur)->append_blank(); !s) return s;
        ledger::row_io r(**cur);
        r.set("cota", tables::Value(cota));
        r.set("baza", tables::Value(v.first));
        r.set("tva", tables::Value(v.second));
        if (!r.ok()) return r.status();
    }
    (void)(*cur)->go_top();

    std::string client, cif;
    // A partner that is missing or cannot be read is no failure; both client variables are then
    // empty.
    if (auto f = ledger::seek_in(**l, "COD_F", tables::Value(cod_f)); f && *f) {
        ledger::row_io r(**l);
        client = r.trimmed("den_b");
        cif = r.trimmed("cod_f");
    }
    const auto& app = core::goapp();
    w.set_variable("x_furnizor", tables::Value(std::string(base::rtrim(app.s_numesc))));
    w.set_variable("x_cif_furnizor", tables::Value(std::string(base::rtrim(app.s_cif))));
    w.set_variable("x_client", tables::Value(client));
    w.set_variable("x_cif_client", tables::Value(cif));
    w.set_variable("x_total_baza", tables::Value(baza));
    w.set_variable("x_total_tva", tables::Value(tva));
    if (auto s = w.set_relation("o", "nrf", "c"); !s) return s;
    if (keep) (void)w.select(keep->alias());
    return {};
}

}  // namespace stock
