/*
 * Works out the VAT flag of a document header, then the rates, amounts and discounted prices of
 * its lines. The procedures copy the header values from `o` and reach the line through
 * `line_fields`, which hides whether it sits on a form or in a row of `c`. `tva_sw` writes the
 * `tva` and `tx_inv` that `tva_coef` and `tva_valori` branch on, so it has to run before them. In
 * a locked month nothing is written.
 */
#include "calcule/stock/vat.h"

#include "base/round.h"
#include "calcule/ledger/access.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "tables/workspace.h"

namespace stock {

namespace {

struct header {
    int tip_art = 0, tip_doc = 0, tva = 0, tx_inv = 0;
    double disco1 = 0, disco2 = 0;
    std::string cod_f;
};

base::Result<header> read_header(tables::Table& o) {
    ledger::row_io r(o);
    header h;
    h.tip_art = static_cast<int>(r.num("tip_art"));
    h.tip_doc = static_cast<int>(r.num("tip_doc"));
    h.tva = static_cast<int>(r.num("tva"));
    h.tx_inv = static_cast<int>(r.num("tx_inv"));
    h.disco1 = r.num("disco1");
    h.disco2 = r.num("disco2");
    h.cod_f = r.text("cod_f");
    if (!r.ok()) return r.status().error();
    return h;
}

base::Result<header> header_of(calcule::proc& p) {
    auto o = ledger::table_of(p, "o");
    if (!o) return o.error();
    return read_header(**o);
}

// Where the line's fields live: the entry form (where 1) or the current row of `c`.
class line_fields {
public:
    // A missing form, or one that does not implement `line_entry`, gives an error here. After that
    // a set `form_` is what sends reads and writes to the form instead of `c`.
    static base::Result<line_fields> of(calcule::proc& p, int where) {
        line_fields f;
        if (where == 1) {
            f.form_ = dynamic_cast<line_entry*>(p.form());
            if (!f.form_) return base::make_error(1, "the form does not edit a document line");
            return f;
        }
        auto c = ledger::table_of(p, "c");
        if (!c) return c.error();
        f.c_ = *c;
        return f;
    }
    // A failed read returns 0 and keeps the error in `st_`; `set` then refuses table writes, so a
    // price computed from that 0 does not reach the row.
    double get(std::string_view field) {
        if (form_) return form_->line_value(field);
        auto v = c_->get(field);
        if (!v) {
            if (st_) st_ = v.error();
            return 0;
        }
        return v->as_number();
    }
    void set(std::string_view field, double value) {
        if (form_) return form_->set_line_value(field, value);
        if (!st_) return;
        if (auto s = c_->replace(field, tables::Value(value)); !s) st_ = s;
    }
    const base::Status& status() const { return st_; }
    tables::Table* c() const { return c_; }

private:
    line_entry* form_ = nullptr;
    tables::Table* c_ = nullptr;
    base::Status st_;
};

bool locked() { return core::goapp().w_ro; }

}  // namespace

base::Result<int> tva_sw(calcule::proc& p) {
    auto o = ledger::table_of(p, "o");
    if (!o) return o.error();
    auto h = read_header(**o);
    if (!h) return h.error();
    if (h->tip_art != 1 && h->tip_art != 2) return 0;
    // The document type, the `s_tva` setting and, for kind 1, the partner in `l` are tried in
    // turn, and the first that applies gives 0. A type or partner that is not found leaves the 1.
    int result = 1;
    auto td = ledger::table_of(p, "tip_doc");
    if (!td) return td.error();
    auto found = ledger::seek_in(**td, "ORD", tables::Value(h->tip_doc));
    if (!found) return found.error();
    int tip_tva = 0;
    if (*found) {
        ledger::row_io r(**td);
        tip_tva = static_cast<int>(r.num("tip_tva"));
        if (!r.ok()) return r.status().error();
    }
    if (tip_tva == 1) {
        result = 0;
    } else if (core::goapp().s_tva == 2) {
        result = 0;
    } else if (h->tip_art == 1) {
        auto l = ledger::table_of(p, "l");
        if (!l) return l.error();
        auto f = ledger::seek_in(**l, "COD_F", tables::Value(h->cod_f));
        if (!f) return f.error();
        if (*f) {
            ledger::row_io r(**l);
            if (static_cast<int>(r.num("tva")) == 2) result = 0;
            if (!r.ok()) return r.status().error();
        }
    }
    if (locked()) return result;
    ledger::row_io w(**o);
    w.set("tva", tables::Value(result));
    if (result == 0) w.set("tx_inv", tables::Value(3));
    if (!w.ok()) return w.status().error();
    if (auto s = (*o)->table_update(); !s) return s.error();
    return result;
}

base::Status tva_coef(calcule::proc& p, int where) {
    if (locked()) return {};
    auto h = header_of(p);
    if (!h) return h.error();
    auto f = line_fields::of(p, where);
    if (!f) return f.error();
    auto k = ledger::table_of(p, "k");
    if (!k) return k.error();
    // With `where` 1 the current row of `k` is used as it stands, so the caller must have it on
    // the article. For a table line the seek is skipped when `k` is already there.
    if (where != 1) {
        auto den = f->c()->get("den_m");
        if (!den) return den.error();
        auto at = (*k)->get("den_m");
        if (!at || (*k)->eof() || at->as_text() != den->as_text()) {
            auto found = ledger::seek_in(**k, "DEN_M", *den);
            if (!found) return found.error();
        }
    }
    double rate = 0;
    if (!(*k)->eof()) {
        auto v = (*k)->get("tva");
        if (!v) return v.error();
        rate = v->as_number();
    }
    int s_tva = core::goapp().s_tva;
    // With rate 19, header `tva` 0 and `s_tva` 1, kind 1 gets `tva_c` 0 and `tva_v` 19, while kind
    // 2 gets 19 and 0.
    if (h->tip_art == 1) {
        f->set("tva_c", h->tva == 1 ? rate : 0);
        f->set("tva_v", s_tva == 1 || s_tva == 3 ? rate : 0);
    } else if (h->tip_art == 2) {
        f->set("tva_c", rate);
        f->set("tva_v", h->tva == 1 ? rate : 0);
    }
    return f->status();
}

base::Status tva_valori(calcule::proc& p, int where, double baza, double cota) {
    if (locked()) return {};
    auto h = header_of(p);
    if (!h) return h.error();
    auto f = line_fields::of(p, where);
    if (!f) return f.error();
    double vat = base::round_to(baza * cota / 100, core::goapp().s_zeci);
    if (h->tip_art == 1 && h->tip_doc == core::goapp().s_facte) {
        // foreign invoices keep what was entered
    } else if (h->tva == 1 && (h->tx_inv == 0 || h->tx_inv == 2 || h->tx_inv == 11)) {
        // Here and in the two branches below both fields are written, so an amount left by an
        // earlier `tx_inv` cannot stay beside the new one. A base of 200 at 19 gives 38.
        f->set("val_tva", vat);
        f->set("val_tx_inv", 0);
    } else if (h->tva == 1 && h->tx_inv == 1) {
        f->set("val_tva", 0);
        f->set("val_tx_inv", vat);
    } else {
        f->set("val_tva", 0);
        f->set("val_tx_inv", 0);
    }
    if (!f->status()) return f->status();
    if (where == 1) return {};
    if (auto s = f->c()->table_update(); !s) return s;
    // Runs last because it reads the `val_tva` just stored.
    return tva_dif(p);
}

base::Status tva_dif(calcule::proc& p) {
    if (locked()) return {};
    auto h = header_of(p);
    if (!h) return h.error();
    auto c = ledger::table_of(p, "c");
    if (!c) return c.error();
    if (h->tip_art == 1) {
        ledger::row_io r(**c);
        double dif = 0;
        // With `tx_inv` 1 `tva_valori` leaves `val_tva` at 0, so a comparison would report the
        // whole VAT as a difference. Otherwise 3 pieces at 10 with rate 19 and 5 entered give 5.7
        // - 5 = 0.7.
        if (h->tx_inv != 1) {
            double cant = r.num("cant");
            double value = (h->disco2 != 0 ? r.num("pret_dis") : r.num("pret_in")) * cant;
            dif = value * r.num("tva_c") / 100 - r.num("val_tva");
        }
        r.set("dif_tva", tables::Value(dif));
        if (!r.ok()) return r.status();
    }
    return (*c)->table_update();
}

base::Status pretout_cli(calcule::proc& p, int where) {
    if (locked()) return {};
    auto h = header_of(p);
    if (!h) return h.error();
    auto f = line_fields::of(p, where);
    if (!f) return f.error();
    double dis = f->get("pret_dis");
    // The undiscounted price is kept in `pret_dis` and serves as the base from then on, so
    // repeated calls do not discount twice: 100 with `disco2` 10 gives 90, and 90 again next time.
    if (dis == 0) {
        dis = f->get("pret_out");
        f->set("pret_dis", dis);
    }
    if (core::goapp().s_disc1 == 1 && h->disco2 != 0)
        f->set("pret_out", base::round_to(dis * (100 - h->disco2) / 100, core::goapp().nrzpr1));
    else
        f->set("pret_out", dis);
    return f->status();
}

base::Status pretin_fur(calcule::proc& p, int where) {
    if (locked()) return {};
    auto h = header_of(p);
    if (!h) return h.error();
    auto f = line_fields::of(p, where);
    if (!f) return f.error();
    double dis = f->get("pret_dis");
    // Discounts of 10 and 5 on 100 give 85, not 85.5.
    if (h->disco1 == 0 && h->disco2 == 0)
        f->set("pret_in", dis);
    else
        f->set("pret_in", base::round_to(dis - dis * (h->disco1 + h->disco2) / 100, core::goapp().nrzpr1));
    return f->status();
}

double fa_pretcutva(double pret, double cota) {
    // A rate of -100 would divide by zero. With `nrzpr1` 2, 9.99 at 19 has net 8.39 and VAT 1.59,
    // so it comes back as 9.98.
    if (1 + cota / 100 == 0) return 0;
    double net = base::round_to(pret / (1 + cota / 100), core::goapp().nrzpr1);
    return base::round_to(net + base::round_to(net * cota / 100, 2), 2);
}

}  // namespace stock
