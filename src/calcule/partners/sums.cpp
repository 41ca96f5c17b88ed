/*
 * Adds up ledger amounts for the invoice or partner whose row is current in `o` or `l`, or for an
 * invoice number passed in. A sum seeks the first row of its key and walks forward while the key
 * holds, so the table must be in the order of that key. Lambdas choose the rows and answer 0 for
 * what is left out. The walks move shared tables, so a caller should position a table anew before
 * relying on its row. Errors end a sum and are returned in its place.
 */
#include "calcule/partners/sums.h"

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/partners/keep.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "core/helpers.h"
#include "tables/workspace.h"

namespace partners {

using ledger::row_io;
using ledger::table_of;

namespace {

// Trailing blanks are dropped so that a padded field and a shorter key compare equal: "A12   " and
// "A12" both give "A12". Leading blanks stay and still tell two keys apart.
std::string key_text(std::string_view s) { return std::string(base::rtrim(s)); }

// Sums `field` over the rows of `j` whose `tag` value equals `key`, from a seek, stopping at the
// first row of another key; `take` chooses the rows.
template <class Take>
base::Result<double> sum_by(tables::Table& j, std::string_view tag, std::string_view tag_field,
                            const std::string& key, Take take) {
    auto found = seek_in_text(j, tag, key);
    if (!found) return found.error();
    double total = 0;
    // A key without rows is a sum of 0, not an error.
    if (!*found) return total;
    while (!j.eof()) {
        row_io r(j);
        if (key_text(r.text(tag_field)) != key) break;
        auto v = take(r);
        // The row is checked after `take`, since the lambda reads fields too; a failed read ends
        // the sum before its value is added.
        if (!r.ok()) return r.status().error();
        total += v;
        if (auto s = j.skip(1); !s) return s.error();
    }
    return total;
}

base::Result<double> money_by_kind(calcule::proc& p, int kind, const char* field) {
    if (kind == sum_kind::balance) return 0.0;
    keep_selected keep(p);
    auto j = table_of(p, "j");
    if (!j) return j.error();
    auto in_month = [](row_io& r) { return core::ctrldata(r.date("data_plt")); };
    auto amount = [field](row_io& r) { return r.num(field); };
    if (kind == sum_kind::partner) {
        auto l = table_of(p, "l");
        if (!l) return l.error();
        row_io lr(**l);
        std::string cod = key_text(lr.text("cod_f"));
        if (!lr.ok()) return lr.status().error();
        return sum_by(**j, "cod_f", "cod_f", cod, [&](row_io& r) {
            return r.num("tip_art") == 0 && in_month(r) ? amount(r) : 0.0;
        });
    }
    auto o = table_of(p, "o");
    if (!o) return o.error();
    row_io orow(**o);
    std::string nrf = key_text(orow.text("nrf"));
    std::string cod = key_text(orow.text("cod_f"));
    if (!orow.ok()) return orow.status().error();
    if (kind == sum_kind::no_invoice) {
        // Rows without an invoice number cannot be told apart by refer, so the walk goes over all
        // rows of the partner and keeps those whose refer is blank.
        auto v = sum_by(**j, "cod_f", "cod_f", cod, [&](row_io& r) {
            return r.num("tip_art") == 0 && key_text(r.text("refer")).empty() && in_month(r) ? amount(r) : 0.0;
        });
        if (auto s = (*j)->set_order("refer"); !s) return s.error();
        return v;
    }
    // With a blank number the walk below would gather rows that belong to no invoice, so advances
    // answer 0 here, with the order set to refer as on the other path.
    if (kind == sum_kind::advances && nrf.empty()) {
        if (auto s = (*j)->set_order("refer"); !s) return s.error();
        return 0.0;
    }
    return sum_by(**j, "refer", "refer", nrf, [&](row_io& r) {
        // The kinds overlap: a row of kind 0 in the month with `bc` 98 and amount 50 gives 50 to
        // the bank sum and 50 to the compensations sum, so adding the kinds would count it twice.
        // Advances test only `bc` 97 and the month, whatever `tip_art` is.
        int bc = static_cast<int>(r.num("bc"));
        bool kind0 = r.num("tip_art") == 0;
        switch (kind) {
            case sum_kind::cash: return kind0 && bc == 0 && in_month(r) ? amount(r) : 0.0;
            case sum_kind::bank: return kind0 && bc != 0 && in_month(r) ? amount(r) : 0.0;
            case sum_kind::earlier: return kind0 && !in_month(r) ? amount(r) : 0.0;
            case sum_kind::advances: return bc == 97 && in_month(r) ? amount(r) : 0.0;
            case sum_kind::compensations: return kind0 && bc == 98 && in_month(r) ? amount(r) : 0.0;
            default: return 0.0;
        }
    });
}

// Walks the partner's rows of `o` with the code taken from the current row of `l`. No guard
// restores the selection: `l` is selected only on success.
base::Result<double> invoices_of_partner(calcule::proc& p, int tip_art) {
    auto l = table_of(p, "l");
    if (!l) return l.error();
    auto o = table_of(p, "o");
    if (!o) return o.error();
    row_io lr(**l);
    std::string cod = key_text(lr.text("cod_f"));
    if (!lr.ok()) return lr.status().error();
    auto found = seek_in_text(**o, "cod_f", cod);
    if (!found) return found.error();
    double total = 0;
    while (*found && !(*o)->eof()) {
        row_io r(**o);
        if (key_text(r.text("cod_f")) != cod) break;
        if (r.num("tip_art") == tip_art && core::ctrldata(r.date("data"))) total += r.num("val_tot");
        if (!r.ok()) return r.status().error();
        if (auto s = (*o)->skip(1); !s) return s.error();
    }
    if (auto s = (*workspace_of_proc(p))->select("l"); !s) return s.error();
    return total;
}

// Sums collections - payments of kinds 0, 7, 8 of the invoice, every filter removed.
base::Result<double> settled(calcule::proc& p, std::string_view nrf, double id10, bool month_only) {
    auto j = table_of(p, "j");
    if (!j) return j.error();
    // The order and filter are remembered before the filter is cleared, so that hidden rows count
    // and the caller's view can still come back.
    keep_order_filter kept(**j);
    if (auto s = (*j)->set_filter(""); !s) return s.error();
    std::string key = key_text(nrf);
    auto v = sum_by(**j, "refer", "refer", key, [&](row_io& r) {
        int tip = static_cast<int>(r.num("tip_art"));
        if (tip != 0 && tip != 7 && tip != 8) return 0.0;
        if (id10 != 0 && r.num("id10") == id10) return 0.0;
        if (month_only && !core::ctrldata(r.date("data_plt"))) return 0.0;
        // Collections count plus and payments minus: 100 collected and 30 paid back give 70, and
        // an invoice that was only paid gives a negative sum.
        return r.num("incasat") - r.num("platit");
    });
    if (!v) return v;
    if (auto s = kept.restore(); !s) return s.error();
    return v;
}

}  // namespace

base::Result<double> plt1tva(calcule::proc& p, std::string_view nrf) {
    keep_selected keep(p);
    auto j = table_of(p, "j");
    if (!j) return j.error();
    std::string old = (*j)->order();
    auto v = sum_by(**j, "refer", "refer", key_text(nrf), [](row_io& r) {
        if (r.num("tip_art") != 0) return 0.0;
        double t = r.num("dincaretva");
        return r.num("incasat") != 0 ? t : -t;
    });
    // The order goes back before `v` is looked at, so it is restored after a failed sum as well.
    if (auto s = (*j)->set_order(old); !s) return s.error();
    return v;
}

base::Result<double> incas1(calcule::proc& p, int kind) { return money_by_kind(p, kind, "incasat"); }
base::Result<double> plat1(calcule::proc& p, int kind) { return money_by_kind(p, kind, "platit"); }

base::Result<double> fct_cli(calcule::proc& p) { return invoices_of_partner(p, 2); }
base::Result<double> fct_fur(calcule::proc& p) { return invoices_of_partner(p, 1); }

base::Result<clc1fc_result> clc1fc(calcule::proc& p, int kind) {
    keep_selected keep(p);
    auto o = table_of(p, "o");
    if (!o) return o.error();
    auto c = table_of(p, "c");
    if (!c) return c.error();
    const auto& a = core::goapp();
    row_io orow(**o);
    std::string nrf = key_text(orow.text("nrf"));
    bool foreign = static_cast<int>(orow.num("tip_doc")) == a.s_facte;
    double corectie = orow.num("corectie");
    double val_tot = orow.num("val_tot");
    if (!orow.ok()) return orow.status().error();

    double exp = 0, scut = 0, baza_red = 0, tva_red = 0, baza_std = 0, tva_std = 0, tva_alta = 0, valori = 0;
    auto found = seek_in_text(**c, "refer", nrf);
    if (!found) return found.error();
    while (*found && !(*c)->eof()) {
        row_io r(**c);
        if (key_text(r.text("refer")) != nrf) break;
        // A line without VAT would be recomputed here by the client-line VAT; until then it
        // counts with zero VAT.
        double cota = r.num("tva_v");
        // The bases add the unrounded value, while `valori` adds each line rounded. With two
        // decimals, two lines of 1.004 give a base of 2.008 but 2.00 in `valori`, so the total
        // need not equal bases plus VAT.
        double val = r.num("cant") * r.num("pret_out");
        double tva = r.num("val_tva");
        if (!r.ok()) return r.status().error();
        if (cota == 0) {
            (foreign ? exp : scut) += val;
        } else if (cota == a.cota_1) {
            baza_red += val;
            tva_red += tva;
        } else if (cota == a.cota_2) {
            baza_std += val;
            tva_std += tva;
        } else {
            tva_alta += tva;  // another rate still carries its VAT into the total
        }
        valori += base::round_to(val, a.s_zeci);
        if (auto s = (*c)->skip(1); !s) return s.error();
    }
    // The correction enters the standard VAT even when no line has the standard rate, and through
    // it the total.
    tva_std += corectie;
    double total = valori + tva_red + tva_std + tva_alta;
    clc1fc_result res;
    switch (kind) {
        case 1:
            // Compared at the working number of decimals, so an equal total causes no write. After
            // a write the guard is released and `o` is left selected instead of the caller's
            // table.
            if (!base::same_amount(total, val_tot, a.s_zeci)) {
                if (auto s = (*o)->replace("val_tot", tables::Value(base::round_to(total, a.s_zeci))); !s)
                    return s.error();
                keep.release();
                (void)(*workspace_of_proc(p))->select("o");
            }
            res.amount = total;
            break;
        case 2: res.amount = baza_std; break;
        case 3: res.amount = tva_std; break;
        case 4: res.amount = scut; break;
        case 5: res.amount = baza_red; break;
        case 6: res.amount = tva_red; break;
        case 8: res.amount = exp; break;
        default: res.is_amount = false; break;
    }
    return res;
}

base::Result<double> plt1f(calcule::proc& p, std::string_view nrf, double id10) {
    keep_selected keep(p);
    auto v = settled(p, nrf, id10, false);
    if (!v) return v;
    auto ws = workspace_of_proc(p);
    // The cursor field holds two decimals, while the caller gets the unrounded sum.
    auto cur = (*ws)->create_cursor("plt1f", {tables::fnum("plt1f", 16, 2)});
    if (!cur) return cur.error();
    if (auto s = (*cur)->append_blank(); !s) return s.error();
    if (auto s = (*cur)->replace("plt1f", tables::Value(*v)); !s) return s.error();
    if (auto s = (*cur)->flush(); !s) return s.error();
    return v;
}

base::Result<double> plt1flc(calcule::proc& p, std::string_view nrf) {
    keep_selected keep(p);
    return settled(p, nrf, 0, true);
}

}  // namespace partners
