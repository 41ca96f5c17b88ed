#pragma once
// Small builders of the stock tests on the ledger's fixture company: document headers, movement
// lines, and the location's method.
#include <string>

#include "calcule/ledger_support.h"

namespace stocktest {

struct doc {
    std::string nrf;
    int day = 0;  // of March 2017
    int tip_art = 1;
    std::string cod_f = "RO100";
};
inline void add_doc(ledgertest::company& co, const doc& d) {
    auto& o = co.t("o");
    (void)o.append_blank();
    (void)o.replace("nrf", tables::Value(d.nrf));
    (void)o.replace("data", tables::Value(base::make_date(2017, 3, d.day)));
    (void)o.replace("tip_art", tables::Value(d.tip_art));
    (void)o.replace("cod_f", tables::Value(d.cod_f));
    (void)o.table_update();
}

struct mv {
    std::string refer, cod_g, den_m;
    int tip_art = 1;
    bool in = true;
    double cant = 0, pret_in = 0, pret_mag = 0, pret_out = 0, tva_v = 19;
};
inline void add_line(ledgertest::company& co, const mv& l) {
    auto& c = co.t("c");
    (void)c.append_blank();
    (void)c.replace("refer", tables::Value(l.refer));
    (void)c.replace("cod_g", tables::Value(l.cod_g));
    (void)c.replace("den_m", tables::Value(l.den_m));
    (void)c.replace("tip_art", tables::Value(l.tip_art));
    (void)c.replace("in", tables::Value(l.in));
    (void)c.replace("cant", tables::Value(l.cant));
    (void)c.replace("pret_in", tables::Value(l.pret_in));
    (void)c.replace("pret_mag", tables::Value(l.pret_mag));
    (void)c.replace("pret_out", tables::Value(l.pret_out));
    (void)c.replace("tva_v", tables::Value(l.tva_v));
    (void)c.table_update();
}

// Sets the method of a location of the fixture (D1 depot, M1 shop).
inline void set_method(ledgertest::company& co, const std::string& cod_g, int tip_stoc) {
    auto& h = co.t("h");
    for (auto s = h.go_top(); s && !h.eof(); s = h.skip(1))
        if (base::rtrim(h.get("cod_g")->as_text()) == cod_g) {
            (void)h.replace("tip_stoc", tables::Value(tip_stoc));
            (void)h.table_update();
            return;
        }
}

}  // namespace stocktest
