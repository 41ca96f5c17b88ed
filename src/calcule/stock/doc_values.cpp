/*
 * Recomputes the stored values of the documents dated in the working month and writes them back to
 * their rows. It first builds in-memory indexes of location kinds, of line record numbers by
 * document number, of production orders and of cash-register reports, then walks the documents and
 * branches on tip_art. Sums come from the indexed lines, except for invoices, whose totals come
 * from the ledger and partner routines. The branches share the table cursors, so a row must be
 * made current again with go before it is used after other work on its table. Errors leave through
 * a single exit.
 */
#include "calcule/stock/doc_values.h"

#include <unordered_map>
#include <vector>

#include "base/date.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/stock/check_support.h"
#include "calcule/stock/checks.h"
#include "calcule/stock/invoice_totals.h"
#include "calcule/stock/prices.h"
#include "core/app.h"
#include "tables/workspace.h"

namespace stock {

namespace {

using detail::finding;
using detail::live_rows;
using detail::row_reader;
using detail::row_writer;
const std::string br(calcule::crlf);

// Used both when an index is filled and when it is searched, so trailing padding in a text field
// can't break a match. Leading blanks still count.
std::string rt(std::string_view s) { return std::string(base::rtrim(s)); }

}  // namespace

void ver_fct_val(calcule::proc& p) {
    // The work sits in a lambda so that an error from any step ends it and reaches the one report
    // at the bottom. Documents handled before the error are not rolled back here.
    auto st = [&]() -> base::Status {
        const auto& a = core::goapp();
        const bool rep = p.repara_auto;
        auto tb = [&](const char* alias) { return ledger::table_of(p, alias); };
        auto ob = tb("o"), cb = tb("c"), hb = tb("h"), zb = tb("comz");
        for (auto* x : {&ob, &cb, &hb, &zb})
            if (!*x) return x->error();
        auto &o = **ob, &c = **cb, &h = **hb, &comz = **zb;
        // casam is optional, unlike the four tables above: it stays null without a workspace, and
        // shop sales then update only the document itself.
        tables::Table* casam = nullptr;
        if (auto* ws = o.workspace()) casam = ws->table("casam");
        const base::Date day = ledger::working_date();
        const base::Date first = base::first_of_month(day), last = base::last_of_month(day);

        // try_emplace keeps the first row met for a code, so a duplicate location code further on
        // doesn't change its kind.
        std::unordered_map<std::string, int> kind_of_location;
        {
            auto rows = live_rows(h);
            if (!rows) return rows.error();
            for (uint32_t n : *rows) {
                ST_TRY(h.go(n));
                row_reader x(h);
                auto code = x.trimmed("cod_g");
                int kind = static_cast<int>(x.num("tip_gest"));
                ST_TRY(x.status());
                kind_of_location.try_emplace(code, kind);
            }
        }
        // A location code that isn't in the index counts as not a shop, so its lines are valued at
        // pret_in.
        auto is_shop = [&](const std::string& code) {
            auto it = kind_of_location.find(rt(code));
            return it != kind_of_location.end() && it->second == 1;
        };
        // Holds record numbers, not values: each branch goes back to the row for current data. The
        // numbers stay in the order live_rows gave them.
        std::unordered_map<std::string, std::vector<uint32_t>> lines_of;
        {
            auto rows = live_rows(c);
            if (!rows) return rows.error();
            for (uint32_t n : *rows) {
                ST_TRY(c.go(n));
                lines_of[rt(c.get("refer")->as_text())].push_back(n);
            }
        }
        std::unordered_map<std::string, uint32_t> orders;
        {
            auto rows = live_rows(comz);
            if (!rows) return rows.error();
            for (uint32_t n : *rows) {
                ST_TRY(comz.go(n));
                orders.try_emplace(rt(comz.get("refer")->as_text()), n);
            }
        }
        std::unordered_map<std::string, uint32_t> reports;
        if (casam) {
            auto rows = live_rows(*casam);
            if (!rows) return rows.error();
            for (uint32_t n : *rows) {
                ST_TRY(casam->go(n));
                reports.try_emplace(rt(casam->get("nrf")->as_text()), n);
            }
        }
        // Gives lines() something to return by reference when a document has no lines. The sums
        // then stay 0, and that 0 is written to the document.
        const std::vector<uint32_t> none;
        auto lines = [&](const std::string& nrf) -> const std::vector<uint32_t>& {
            auto it = lines_of.find(rt(nrf));
            return it == lines_of.end() ? none : it->second;
        };

        // The record numbers are collected before the loop, so deleting a document inside it
        // doesn't disturb the walk.
        auto docs = live_rows(o);
        if (!docs) return docs.error();
        for (uint32_t d : *docs) {
            ST_TRY(o.go(d));
            row_reader x(o);
            base::Date data = x.date("data");
            int kind = static_cast<int>(x.num("tip_art"));
            std::string nrf = x.text("nrf"), cod_g = x.text("cod_g"), cu_g = x.text("cu_g");
            double val_tot = x.num("val_tot"), val_val = x.num("val_val"), plt_tot = x.num("plt_tot");
            ST_TRY(x.status());
            // Both month ends are included. This test comes before the kind and number tests, so
            // undated documents and those of other months are neither reported nor deleted.
            if (data.empty() || data < first || last < data) continue;
            // A document with neither kind nor number gives one finding only, since this branch
            // continues before the number is tested. With repair off the row stays, but it is
            // still left out of the recomputation.
            if (kind == 0) {
                finding(p, std::string(rep ? "articol fara tip in FACT , s-a sters" : "articol fara tip in FACT") + br);
                if (rep) ST_TRY(o.delete_row());
                continue;
            }
            if (base::trim(nrf).empty()) {
                finding(p, std::string(rep ? "articol fara data sau seri doc. in FACT , s-a sters"
                                           : "articol fara data sau seri doc. in FACT") +
                               br);
                if (rep) ST_TRY(o.delete_row());
                continue;
            }
            switch (kind) {
                case 1:
                case 2: {
                    if (kind == 1) {
                        auto t = ledger::clcffr(p, 1, base::Date{});
                        if (!t) return t.error();
                    } else {
                        auto t = partners::clc1fc(p, 1);
                        if (!t) return t.error();
                    }
                    // Makes this document current again wherever the routine left the cursor;
                    // otherwise the new total could be read from another row. val_tot still holds
                    // the value from before the call, which makes the comparison possible.
                    ST_TRY(o.go(d));
                    double now = o.get("val_tot")->as_number();
                    if (now != val_tot)
                        finding(p, nrf + (kind == 1 ? " valoare corectata" : "valoare corectata") +
                                       ledger::str_n(val_tot, 11) + "->" + ledger::str_n(now, 11));
                    auto settled = partners::plt1f(p, nrf);
                    if (!settled) return settled.error();
                    ST_TRY(o.go(d));
                    // The settled amount changes sign for kind 1: a result of 250 is stored as
                    // -250 there, and as 250 for kind 2.
                    ST_TRY(o.replace("plt_tot", tables::Value(kind == 1 ? -*settled : *settled)));
                    break;
                }
                case 4:
                case 6: {
                    double out = 0, in = 0;
                    // Entries and exits are summed apart because each side has its own price
                    // basis. With 10 units at pret_in 5 and pret_mag 8, an entry into a shop adds
                    // 80 to in, while an entry elsewhere adds 50. An exit from a shop is priced by
                    // f_newam, any other exit by pret_in.
                    for (uint32_t n : lines(nrf)) {
                        ST_TRY(c.go(n));
                        row_reader l(c);
                        int lk = static_cast<int>(l.num("tip_art"));
                        if (lk != 4 && lk != 6) continue;
                        double q = l.num("cant"), pin = l.num("pret_in"), pmag = l.num("pret_mag"),
                               dif = l.num("dif_pret"), tva_v = l.num("tva_v");
                        bool entry = l.logical("in");
                        ST_TRY(l.status());
                        // Kind 4 is turned into 6 on the lines, and below on the document. Both
                        // kinds are accepted on input, so a later run takes the converted rows the
                        // same way.
                        if (lk == 4) ST_TRY(c.replace("tip_art", tables::Value(6)));
                        if (entry)
                            in += q * (is_shop(cu_g) ? pmag : pin);
                        else
                            out += q * (is_shop(cod_g) ? f_newam(p, pmag, dif, tva_v) : pin);
                    }
                    ST_TRY(c.flush());
                    ST_TRY(o.go(d));
                    row_writer w(o);
                    // The entry side becomes val_tot and the exit side val_imob, so the two differ
                    // when the locations use different prices. cod_f takes the receiving location.
                    w.set("val_tot", tables::Value(in))
                        .set("val_imob", tables::Value(out))
                        .set("tip_art", tables::Value(6))
                        .set("cod_f", tables::Value(cu_g));
                    ST_TRY(w.status());
                    break;
                }
                case 8: {
                    double sums[3] = {0, 0, 0}, total = 0;
                    // Lines are taken whatever their own tip_art. Each adds cant times pret_mag to
                    // the total, so 3 units at 10 add 30, and the same amount goes to the slot
                    // whose rate equals tva_v.
                    for (uint32_t n : lines(nrf)) {
                        ST_TRY(c.go(n));
                        row_reader l(c);
                        double v = l.num("cant") * l.num("pret_mag"), rate = l.num("tva_v"),
                               val_tva = l.num("val_tva");
                        ST_TRY(l.status());
                        total += v;
                        if (rate == 0) sums[0] += v;
                        else if (rate == a.cota_1) sums[1] += v;
                        else if (rate == a.cota_2) sums[2] += v;
                        sums[0] += val_tva;
                    }
                    ST_TRY(o.go(d));
                    row_writer w(o);
                    w.set("val_tot", tables::Value(total)).set("val_imob", tables::Value(total));
                    ST_TRY(w.status());
                    auto r = reports.find(rt(nrf));
                    // The report is matched on the document number. Without a match the document
                    // keeps its new totals and no report row is created.
                    if (casam && r != reports.end()) {
                        ST_TRY(casam->go(r->second));
                        row_writer cw(*casam);
                        cw.set("incasat", tables::Value(total))
                            .set("dctva0", tables::Value(sums[0]))
                            .set("dctva9", tables::Value(sums[1]))
                            .set("dctva18", tables::Value(sums[2]));
                        ST_TRY(cw.status());
                        ST_TRY(casam->flush());
                    }
                    break;
                }
                // An order is only added when its number is missing; an existing one is left as it
                // is. tip_prod and crt_prd are taken from the document's val_val and plt_tot.
                case 10:
                    if (!orders.count(rt(nrf))) {
                        ST_TRY(comz.append_blank());
                        row_writer w(comz);
                        w.set("refer", tables::Value(nrf))
                            .set("data", tables::Value(data))
                            .set("tip_prod", tables::Value(val_val))
                            .set("crt_prd", tables::Value(plt_tot));
                        ST_TRY(w.status());
                        ST_TRY(comz.flush());
                        // Keeps the index in step with the table, so a second document with the
                        // same number in this run doesn't append another order.
                        orders.emplace(rt(nrf), comz.recno());
                    }
                    break;
                case 15: {
                    double value = 0;
                    for (uint32_t n : lines(nrf)) {
                        ST_TRY(c.go(n));
                        row_reader l(c);
                        int lk = static_cast<int>(l.num("tip_art"));
                        double q = l.num("cant"), pmag = l.num("pret_mag"), tva_v = l.num("tva_v");
                        bool entry = l.logical("in");
                        ST_TRY(l.status());
                        // The value is the net effect of the price change: 10 units out at 5 and
                        // back in at 6 give -50 + 60 = 10.
                        value += (entry ? 1 : -1) * q * pmag;
                        // Only exit lines of kind 15 get a new pret_out, though lines of other
                        // kinds still count in the value.
                        if (!entry && lk == 15) ST_TRY(c.replace("pret_out", tables::Value(f__pvft2(p, pmag, tva_v))));
                    }
                    ST_TRY(c.flush());
                    ST_TRY(o.go(d));
                    ST_TRY(o.replace("val_tot", tables::Value(value)));
                    break;
                }
                default: break;
            }
        }
        ST_TRY(o.flush());
        // Leaves the lines in refer order for the code that runs next; a failure here is reported
        // like any other.
        return c.set_order("refer");
    }();
    if (!st) detail::failed(p, "ver_fct_val", st.error());
}

}  // namespace stock
