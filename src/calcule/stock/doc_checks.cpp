/*
 * Compares the month's documents, lines, production orders, partners, articles and cash-register
 * reports with one another, reports what does not fit and, under repair, corrects part of it.
 * `ver_fct` looks after the document headers and what hangs on them; `verif_misc` looks after the
 * lines: article, location, prices and transfer pairs. Both load the tables they search into maps
 * and walk lists of record numbers taken beforehand. A row added by a repair is entered in its map
 * at once, so the next line that needs it finds it instead of adding another. Errors from tables
 * end the running check and are handed on by `run_check`.
 */
#include "calcule/stock/doc_checks.h"

#include <map>
#include <unordered_map>
#include <unordered_set>

#include "base/date.h"
#include "base/text.h"
#include "calcule/host_form.h"
#include "calcule/ledger/access.h"
#include "calcule/stock/check_support.h"
#include "calcule/stock/checks.h"
#include "calcule/stock/vat.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/fatal.h"
#include "tables/workspace.h"

namespace stock {

namespace {

using detail::finding;
using detail::live_rows;
using detail::row_reader;
using detail::row_writer;
const std::string br(calcule::crlf);

std::string rt(std::string_view s) { return std::string(base::rtrim(s)); }

// The first live row of every key (trailing blanks cut) of `field`, in physical order.
base::Result<std::unordered_map<std::string, uint32_t>> first_rows(tables::Table& t, std::string_view field) {
    auto rows = live_rows(t);
    if (!rows) return rows.error();
    std::unordered_map<std::string, uint32_t> out;
    out.reserve(rows->size());
    for (uint32_t r : *rows) {
        ST_TRY(t.go(r));
        auto v = t.get(field);
        if (!v) return v.error();
        // A blank field is kept too, under the empty key, so a line with a blank reference matches
        // a document with a blank number.
        out.try_emplace(rt(v->as_text()), r);
    }
    return out;
}

struct location_info {
    int tip_gest = 0, tip_stoc = 0;
};

// Keyed by trimmed code, so lookups must trim as well. Of several rows with one code, the first
// one counts.
base::Result<std::unordered_map<std::string, location_info>> locations(tables::Table& h) {
    auto rows = live_rows(h);
    if (!rows) return rows.error();
    std::unordered_map<std::string, location_info> out;
    for (uint32_t r : *rows) {
        ST_TRY(h.go(r));
        row_reader x(h);
        location_info li{static_cast<int>(x.num("tip_gest")), static_cast<int>(x.num("tip_stoc"))};
        auto code = x.trimmed("cod_g");
        if (!x.status()) return x.status().error();
        out.try_emplace(code, li);
    }
    return out;
}

// Article name -> its type; type -> stock class.
struct article_info {
    int tip_mf = 0;
};

base::Result<std::unordered_map<std::string, article_info>> articles(tables::Table& k) {
    auto rows = live_rows(k);
    if (!rows) return rows.error();
    std::unordered_map<std::string, article_info> out;
    for (uint32_t r : *rows) {
        ST_TRY(k.go(r));
        row_reader x(k);
        auto name = x.trimmed("den_m");
        article_info a{static_cast<int>(x.num("tip_mf"))};
        if (!x.status()) return x.status().error();
        out.try_emplace(name, a);
    }
    return out;
}

// `verif_misc` reads class 2 as not stocked and asks for prices only in class 1.
base::Result<std::unordered_map<int, int>> type_classes(tables::Table& t) {
    auto rows = live_rows(t);
    if (!rows) return rows.error();
    std::unordered_map<int, int> out;
    for (uint32_t r : *rows) {
        ST_TRY(t.go(r));
        row_reader x(t);
        int ord = static_cast<int>(x.num("ord"));
        int stoc = static_cast<int>(x.num("stoc"));
        if (!x.status()) return x.status().error();
        out.try_emplace(ord, stoc);
    }
    return out;
}

// The first error ends the body, so the later steps of that check do not run. Rows written before
// it are not undone here.
void run_check(calcule::proc& p, std::string_view name, const std::function<base::Status()>& body) {
    auto st = body();
    if (!st) detail::failed(p, name, st.error());
}

// The month's `casam`: the one open under its alias, else opened in area 107 and closed after.
class casam_table {
public:
    explicit casam_table(calcule::proc& p) : p_(p) {}
    ~casam_table() {
        // Closes the table only when `open` opened it; one found under its alias belongs to
        // someone else and stays open.
        if (opened_ && ws_) (void)ws_->close("casam");
    }
    base::Result<tables::Table*> open() {
        auto ws = ledger::workspace_of(p_);
        if (!ws) return ws.error();
        ws_ = *ws;
        if (auto* t = ws_->table("casam")) return t;
        if (!p_.form()) return base::make_error(13, "casam: no form");
        // The current area is kept and put back on the failing path as well as the good one, so
        // callers do not find area 107 selected.
        int was = ws_->current_area();
        ws_->select(107);
        // `open_fis` reports failure by throwing; it is turned into an ordinary error here, so the
        // check ends with a report instead of the exception passing through.
        try {
            p_.form()->data_layer().open_fis(61, ledger::working_date(), {}, "casam");
        } catch (const core::fatal_stop& e) {
            ws_->select(was);
            return base::make_error(13, "casam: " + e.message());
        }
        ws_->select(was);
        auto* t = ws_->table("casam");
        if (!t) return base::make_error(13, "casam: not open");
        // Set last, once the table is known to be open, so the destructor has nothing to close
        // after a failed attempt.
        opened_ = true;
        return t;
    }

private:
    calcule::proc& p_;
    tables::Workspace* ws_ = nullptr;
    bool opened_ = false;
};

// Parts of a cash-register collection's ident "M-<instrument>-<number>-<rate>".
struct register_ident {
    // The ident "M-1-25-19" gives the key "M-1-25-", instrument 1 and rate 19. The key keeps its
    // last dash, and reports are stored and sought under that form.
    bool ok = false;
    std::string key;
    int instrument = 0;
    double rate = 0;
};

// The dash at position 1 is known from the "M-" test, so the search for the second starts behind
// it. An ident with fewer than three dashes comes back with `ok` false and the other fields at
// their defaults.
register_ident parse_ident(std::string_view ident) {
    register_ident r;
    auto id = base::rtrim(ident);
    if (id.substr(0, 2) != "M-") return r;
    size_t d1 = 1, d2 = id.find('-', d1 + 1);
    if (d2 == std::string_view::npos) return r;
    size_t d3 = id.find('-', d2 + 1);
    if (d3 == std::string_view::npos) return r;
    r.ok = true;
    r.key = std::string(id.substr(0, d3 + 1));
    r.instrument = std::atoi(std::string(id.substr(d1 + 1, d2 - d1 - 1)).c_str());
    // Text that is no number, or nothing after the last dash, gives rate 0, and the collection is
    // then handled as one without VAT.
    r.rate = std::atof(std::string(id.substr(d3 + 1, 10)).c_str());
    return r;
}

}  // namespace

void ver_fct(calcule::proc& p) {
    // Switched off on `p` itself, not just for this check, so later checks with the same `p` only
    // report too, unless it is set again.
    if (detail::locked_month()) p.repara_auto = false;
    // Declared outside the body so that the table stays open until the check has ended, well or
    // with an error.
    casam_table casam_holder(p);
    run_check(p, "ver_fct", [&]() -> base::Status {
        const auto& a = core::goapp();
        const bool rep = p.repara_auto;
        auto cs = casam_holder.open();
        if (!cs) return cs.error();
        auto& casam = **cs;
        auto tb = [&](const char* alias) { return ledger::table_of(p, alias); };
        auto ob = tb("o"), cb = tb("c"), lb = tb("l"), zb = tb("comz"), jb = tb("j");
        for (auto* r : {&ob, &cb, &lb, &zb, &jb})
            if (!*r) return r->error();
        auto &o = **ob, &c = **cb, &l = **lb, &comz = **zb, &j = **jb;
        // The comparisons need whole tables: a document missing from `docs` would be reported as
        // lacking and, under repair, added a second time.
        for (auto* t : {&o, &c, &l, &comz, &j, &casam}) ST_TRY(t->set_filter(""));
        ST_TRY(c.set_order(""));
        auto docs = first_rows(o, "nrf");
        if (!docs) return docs.error();
        auto partners = first_rows(l, "cod_f");
        if (!partners) return partners.error();
        auto orders = first_rows(comz, "refer");
        if (!orders) return orders.error();
        auto reports = first_rows(casam, "nrf");
        if (!reports) return reports.error();
        const base::Date first = base::first_of_month(ledger::working_date());
        const base::Date last = base::last_of_month(ledger::working_date());

        // The instrument given to sales documents added below: the first row of `banci` whose
        // `lei` is 4. It stays 0 when there is none, and a missing `banci` table does not stop the
        // check.
        int register_bc = 0;
        if (auto bb = tb("banci")) {
            auto rows = live_rows(**bb);
            if (!rows) return rows.error();
            for (uint32_t r : *rows) {
                ST_TRY((*bb)->go(r));
                row_reader x(**bb);
                if (x.num("lei") == 4) {
                    register_bc = static_cast<int>(x.num("crt"));
                    break;
                }
            }
        }

        // 2. Lines against their documents.
        auto lines = live_rows(c);
        if (!lines) return lines.error();
        for (uint32_t r : *lines) {
            ST_TRY(c.go(r));
            row_reader x(c);
            int kind = static_cast<int>(x.num("tip_art"));
            // Opening stock is not tied to a document here.
            if (kind == 0) continue;
            std::string refer = x.text("refer");
            bool in = x.logical("in");
            std::string cod_g = x.text("cod_g"), locons = x.text("locons");
            if (!x.status()) return x.status().error();
            auto at = docs->find(rt(refer));
            if (at == docs->end()) {
                finding(p, "Articol lipsa in FACT cu nr.document=" + refer + " tip_art=" + ledger::str_n(kind, 3) + br);
                // Without repair there is no header to compare with, so nothing more is checked
                // for this line.
                if (!rep) continue;
                ST_TRY(o.append_blank());
                row_writer w(o);
                // The document takes the last day of the month, since the line gives no date here.
                // Its kind is the line's, except that lines of kind 3 belong to a document of kind
                // 1.
                w.set("tip_art", tables::Value(kind == 3 ? 1 : kind))
                    .set("data", tables::Value(last))
                    .set("nrf", tables::Value(refer));
                if (kind == 8) w.set("tip_doc", tables::Value(a.s_bonvinz)).set("bc", tables::Value(register_bc));
                ST_TRY(w.status());
                ST_TRY(o.flush());
                // Keeps the other lines with the same number from reporting and adding the
                // document again.
                at = docs->emplace(rt(refer), o.recno()).first;
            }
            ST_TRY(o.go(at->second));
            row_reader d(o);
            int dkind = static_cast<int>(d.num("tip_art"));
            std::string nrf = d.text("nrf");
            if (!d.status()) return d.status().error();
            if (rep) {
                row_writer w(o);
                // The header takes its locations from its lines, so with several lines the last
                // one decides. Kind 5 gives `cod_g`. An outgoing transfer gives `cod_g` and, from
                // `locons`, `cu_g`; the incoming half is left aside. Kind 15 puts the line's
                // location in `cu_g` and blanks `cod_g`.
                if (kind == 5) w.set("cod_g", tables::Value(cod_g));
                if (kind == 6 && !in) w.set("cod_g", tables::Value(cod_g)).set("cu_g", tables::Value(locons));
                if (kind == 15) w.set("cu_g", tables::Value(cod_g)).set("cod_g", tables::Value(std::string()));
                ST_TRY(w.status());
                // A sales document without a report in `casam` gets one, filled from its header.
                // The header is read again because it may have been added just now.
                if (kind == 8 && !reports->count(rt(nrf))) {
                    row_reader h(o);
                    auto data = h.date("data");
                    double bc = h.num("bc"), tip_doc = h.num("tip_doc");
                    ST_TRY(h.status());
                    ST_TRY(casam.append_blank());
                    row_writer cw(casam);
                    cw.set("tip_art", tables::Value(8))
                        .set("data", tables::Value(data))
                        .set("nrf", tables::Value(nrf))
                        .set("bc", tables::Value(bc))
                        .set("tip_doc", tables::Value(tip_doc));
                    ST_TRY(cw.status());
                    ST_TRY(casam.flush());
                    reports->emplace(rt(nrf), casam.recno());
                }
            }
            // The kinds that can hang on a production document: those not dealt with above, plus
            // the incoming half of a transfer.
            bool other = kind != 2 && kind != 5 && kind != 8 && kind != 15 && !(kind == 6 && !in);
            if (other && dkind == 10) {
                row_reader h(o);
                auto data = h.date("data");
                // On a document of kind 10 these two fields hold the production types, and they
                // must equal `tip_prod` and `crt_prd` of the order.
                double val_val = h.num("val_val"), plt_tot = h.num("plt_tot");
                ST_TRY(h.status());
                auto z = orders->find(rt(nrf));
                // `orders` gains an entry only under repair. When only reporting, a document with
                // several such lines is reported once for each of them.
                if (z == orders->end()) {
                    finding(p, "in COMENZI PRODUCTIE (COMZ) articol lipsa cu seria=" + nrf + br);
                    if (rep) {
                        ST_TRY(comz.append_blank());
                        row_writer zw(comz);
                        zw.set("refer", tables::Value(nrf))
                            .set("data", tables::Value(data))
                            .set("tip_prod", tables::Value(val_val))
                            .set("crt_prd", tables::Value(plt_tot));
                        ST_TRY(zw.status());
                        ST_TRY(comz.flush());
                        orders->emplace(rt(nrf), comz.recno());
                    }
                } else {
                    ST_TRY(comz.go(z->second));
                    row_reader zr(comz);
                    bool differs = zr.num("tip_prod") != val_val || zr.num("crt_prd") != plt_tot;
                    ST_TRY(zr.status());
                    // The document is taken as right: under repair its two values overwrite those
                    // of the order.
                    if (differs) {
                        finding(p, "tipurile de productie eronat in  COMENZI PRODUCTIE (COMZ)  document=" + nrf + br);
                        if (rep) {
                            row_writer zw(comz);
                            zw.set("tip_prod", tables::Value(val_val)).set("crt_prd", tables::Value(plt_tot));
                            ST_TRY(zw.status());
                            ST_TRY(comz.flush());
                        }
                    }
                }
            }
            if (dkind == 1 || dkind == 2) {
                // Read again from the table, because the repairs above may have written to this
                // header.
                ST_TRY(o.go(at->second));
                row_reader h(o);
                std::string cod_f = h.text("cod_f");
                ST_TRY(h.status());
                // A blank code can only be reported, as there is nothing to add a partner by.
                if (base::trim(cod_f).empty()) {
                    finding(p, "documentul " + nrf + " nu are specificat tertul, corectati " + br);
                } else if (!partners->count(rt(cod_f))) {
                    if (!rep) {
                        finding(p, "documentul " + nrf + " are tertul inexistent " + br);
                    } else {
                        finding(p, "documentul " + nrf + " are tertul inexistent, s-a adaugat tertul " + br);
                        ST_TRY(l.append_blank());
                        row_writer lw(l);
                        lw.set("cod_f", tables::Value(cod_f)).set("den_b", tables::Value("???" + rt(cod_f)));
                        ST_TRY(lw.status());
                        ST_TRY(l.flush());
                        partners->emplace(rt(cod_f), l.recno());
                    }
                }
            }
        }
        ST_TRY(o.flush());

        // 3. Duplicate numbers from the month's first day; 4. documents without number.
        auto drows = live_rows(o);
        if (!drows) return drows.error();
        std::map<std::string, int> count;
        // `count` is sorted by number; this list keeps the order in which the numbers were first
        // met, and the findings follow it.
        std::vector<std::string> order;
        std::vector<uint32_t> unnumbered;
        for (uint32_t r : *drows) {
            ST_TRY(o.go(r));
            row_reader h(o);
            std::string nrf = h.text("nrf");
            base::Date data = h.date("data");
            ST_TRY(h.status());
            // Documents without a number are set aside whatever their date, before the month test;
            // deletion waits until the walk is over.
            if (base::trim(nrf).empty()) {
                unnumbered.push_back(r);
                continue;
            }
            // Opening documents from before the month, and undated ones, may repeat a number
            // without a finding.
            if (data.empty() || data < first) continue;
            // The old count is 0 only at the first meeting, so a number enters `order` once and
            // gives one finding, even if it occurs three times.
            if (count[nrf]++ == 0) order.push_back(nrf);
        }
        for (auto& nrf : order)
            if (count[nrf] > 1) finding(p, nrf + " serie dubla in FACT, stergeti-o manual" + br);
        for (uint32_t r : unnumbered) {
            finding(p, " document fara serie in FACT" + br);
            if (!rep) continue;
            ST_TRY(o.go(r));
            ST_TRY(o.delete_row());
        }
        ST_TRY(o.flush());

        // 5. Production orders against their documents.
        auto zrows = live_rows(comz);
        if (!zrows) return zrows.error();
        for (uint32_t r : *zrows) {
            ST_TRY(comz.go(r));
            row_reader zr(comz);
            std::string refer = zr.text("refer");
            base::Date data = zr.date("data");
            double tip_prod = zr.num("tip_prod"), crt_prd = zr.num("crt_prd");
            ST_TRY(zr.status());
            auto at = docs->find(rt(refer));
            if (at != docs->end()) {
                ST_TRY(o.go(at->second));
                // `docs` was built before step 4, so it can still lead to a row deleted there.
                // Such a row counts as missing.
                if (!o.deleted()) {
                    double dk = o.get("tip_art")->as_number();
                    // A document of another kind under the order's number is only reported;
                    // changing its kind would touch lines that belong to it.
                    if (dk != 10)
                        finding(p, "document productie=" + refer + " are echivalent eronat in FACT cu tipul=" +
                                       ledger::str_n(dk, 2) + " nu se poate corecta" + br);
                    continue;
                }
            }
            finding(p, "in FACT articol de productie lipsa cu seria " + refer + br);
            if (!rep) continue;
            ST_TRY(o.append_blank());
            // The mirror of step 2: the production types go from the order to `val_val` and
            // `plt_tot`. The map entry is then assigned, not emplaced, because an entry for a
            // deleted row may have to be replaced.
            row_writer w(o);
            w.set("tip_art", tables::Value(10))
                .set("data", tables::Value(data))
                .set("nrf", tables::Value(refer))
                .set("val_val", tables::Value(tip_prod))
                .set("plt_tot", tables::Value(crt_prd));
            ST_TRY(w.status());
            ST_TRY(o.flush());
            (*docs)[rt(refer)] = o.recno();
        }

        // 6. Cash-register reports rebuilt from the collections (a rewrite: only under repair).
        if (rep) {
            auto crows = live_rows(casam);
            if (!crows) return crows.error();
            std::unordered_map<std::string, uint32_t> built;
            std::vector<uint32_t> sales;
            for (uint32_t r : *crows) {
                ST_TRY(casam.go(r));
                row_reader cr(casam);
                // Splits the reports in two: those made from collections are rebuilt, the rest are
                // the source for the sales documents further down.
                bool from_payments = cr.num("tip_doc") == a.s_monetar;
                std::string nrf = cr.trimmed("nrf");
                ST_TRY(cr.status());
                if (!from_payments) {
                    sales.push_back(r);
                    continue;
                }
                built.try_emplace(nrf, r);
                row_writer w(casam);
                // The amounts must start at zero because `platit` is summed up again below;
                // otherwise each run would add the month's collections once more.
                for (auto* f : {"platit", "dctva0", "dctva9", "dctva18"}) w.set(f, tables::Value(0.0));
                ST_TRY(w.status());
            }
            auto prows = live_rows(j);
            if (!prows) return prows.error();
            for (uint32_t r : *prows) {
                ST_TRY(j.go(r));
                row_reader jr(j);
                auto id = parse_ident(jr.text("ident"));
                double incasat = jr.num("incasat");
                base::Date data_doc = jr.date("data_doc");
                ST_TRY(jr.status());
                // Only collections with a cash-register ident take part; others leave the reports
                // as they are.
                if (!id.ok) continue;
                auto at = built.find(id.key);
                if (at == built.end()) {
                    // A report that does not exist yet is dated by the first collection met for it
                    // and takes its instrument from the ident.
                    ST_TRY(casam.append_blank());
                    row_writer w(casam);
                    w.set("data", tables::Value(data_doc))
                        .set("nrf", tables::Value(id.key))
                        .set("bc", tables::Value(id.instrument))
                        .set("tip_doc", tables::Value(a.s_monetar));
                    ST_TRY(w.status());
                    at = built.emplace(id.key, casam.recno()).first;
                } else {
                    ST_TRY(casam.go(at->second));
                }
                row_writer w(casam);
                // Collections that differ only in rate share one report: "M-1-25-19" with 119 and
                // "M-1-25-9" with 109 bring the `platit` of "M-1-25-" to 228.
                w.set("platit", tables::Value(casam.get("platit")->as_number() + incasat));
                if (id.rate == 0) w.set("dctva0", tables::Value(incasat));
                else if (id.rate == a.cota_1) w.set("dctva9", tables::Value(incasat));
                else if (id.rate == a.cota_2) w.set("dctva18", tables::Value(incasat));
                ST_TRY(w.status());
            }
            for (uint32_t r : sales) {
                ST_TRY(casam.go(r));
                row_reader cr(casam);
                std::string nrf = cr.trimmed("nrf");
                double bc = cr.num("bc"), tip_doc = cr.num("tip_doc");
                base::Date data = cr.date("data");
                ST_TRY(cr.status());
                // Sales reports without a document get one of kind 8. It is entered in `docs`, so
                // a second report with the same number uses it too.
                auto at = docs->find(nrf);
                if (at == docs->end()) {
                    ST_TRY(o.append_blank());
                    row_writer w(o);
                    w.set("tip_art", tables::Value(8)).set("nrf", tables::Value(nrf));
                    ST_TRY(w.status());
                    at = docs->emplace(nrf, o.recno()).first;
                } else {
                    ST_TRY(o.go(at->second));
                }
                row_writer w(o);
                // Here the report is taken as right: instrument, date and document type of the
                // header are overwritten, also where the document existed before.
                w.set("bc", tables::Value(bc)).set("data", tables::Value(data)).set("tip_doc", tables::Value(tip_doc));
                ST_TRY(w.status());
                ST_TRY(o.flush());
            }
            ST_TRY(casam.flush());
        }
        ST_TRY(o.flush());
        // The orders are put back for whoever uses the tables next: `c` has been walked without
        // one. After an error this point is not reached.
        ST_TRY(o.set_order("nrf"));
        return c.set_order("refer");
    });
}

void verif_misc(calcule::proc& p) {
    if (detail::locked_month()) p.repara_auto = false;
    run_check(p, "verif_misc", [&]() -> base::Status {
        const bool rep = p.repara_auto;
        auto tb = [&](const char* alias) { return ledger::table_of(p, alias); };
        auto ob = tb("o"), cb = tb("c"), kb = tb("k"), hb = tb("h"), tb_mf = tb("tip_mf"), mb = tb("tip_misc");
        for (auto* r : {&ob, &cb, &kb, &hb, &tb_mf, &mb})
            if (!*r) return r->error();
        auto &o = **ob, &c = **cb, &k = **kb, &h = **hb, &tmf = **tb_mf, &misc = **mb;
        for (auto* t : {&o, &c, &k, &h, &tmf, &misc}) ST_TRY(t->set_filter(""));
        ST_TRY(c.set_order(""));

        // The transaction names by line kind.
        std::unordered_map<int, std::string> names;
        {
            auto rows = live_rows(misc);
            if (!rows) return rows.error();
            for (uint32_t r : *rows) {
                ST_TRY(misc.go(r));
                row_reader x(misc);
                int kind = static_cast<int>(x.num("tip_art3"));
                int work = static_cast<int>(x.num("nr_lucrnou"));
                std::string den = x.text("den");
                ST_TRY(x.status());
                // A line kind's own row (its work number is its kind or that of its posting).
                if (kind != 0 || work == 0) names.try_emplace(kind, den);
            }
        }
        auto name_of = [&](int kind) {
            auto it = names.find(kind);
            return it == names.end() ? std::string() : it->second;
        };

        // 2. Opening stock that is not an entry.
        auto lines = live_rows(c);
        // This list serves all the later passes over the lines. Rows deleted on the way stay in
        // it, so the passes after step 4 have to test `deleted()` first.
        if (!lines) return lines.error();
        for (uint32_t r : *lines) {
            ST_TRY(c.go(r));
            row_reader x(c);
            if (x.num("tip_art") != 0 || x.logical("in")) {
                ST_TRY(x.status());
                continue;
            }
            std::string den = x.text("den_m");
            ST_TRY(x.status());
            finding(p, den + " articol stoc initial eronat- nu este intrare" + br);
            // The sign of the stock is the only thing changed; the line's values stay as they are.
            if (rep) ST_TRY(c.replace("in", tables::Value(true)));
        }
        ST_TRY(c.flush());

        // 3. Documents without number.
        auto drows = live_rows(o);
        if (!drows) return drows.error();
        for (uint32_t r : *drows) {
            ST_TRY(o.go(r));
            if (!base::trim(o.get("nrf")->as_text()).empty()) continue;
            finding(p, " document fara serie in FACT" + br);
            if (rep) ST_TRY(o.delete_row());
        }
        ST_TRY(o.flush());

        // Built after the deletions above, so that under repair a line with a blank reference no
        // longer finds a document that has just gone.
        auto docs = first_rows(o, "nrf");
        if (!docs) return docs.error();
        auto arts = articles(k);
        if (!arts) return arts.error();
        auto classes = type_classes(tmf);
        if (!classes) return classes.error();
        auto locs = locations(h);
        if (!locs) return locs.error();
        // Returns -1 for an unknown article or type. Step 4 then handles the line as stocked and
        // asks for a location, while step 6 passes over it because it wants class 1.
        auto class_of = [&](const std::string& den) {
            auto a = arts->find(rt(den));
            if (a == arts->end()) return -1;
            auto t = classes->find(a->second.tip_mf);
            return t == classes->end() ? -1 : t->second;
        };
        // Only the name and VAT rate are known from the line. The map entry gets type 0, so the
        // class of the new article is whatever `tip_mf` says of type 0, or -1.
        auto add_article = [&](const std::string& den, double tva) -> base::Status {
            ST_TRY(k.append_blank());
            row_writer w(k);
            w.set("den_m", tables::Value(den)).set("tva", tables::Value(tva));
            ST_TRY(w.status());
            ST_TRY(k.flush());
            arts->emplace(rt(den), article_info{0});
            return {};
        };

        // 4. Lines of the month's movements.
        double total = 0, step = 0;
        for (uint32_t r : *lines) {
            ST_TRY(c.go(r));
            if (c.get("tip_art")->as_number() != 0) ++total;
        }
        for (uint32_t r : *lines) {
            ST_TRY(c.go(r));
            if (c.deleted()) continue;
            row_reader x(c);
            int kind = static_cast<int>(x.num("tip_art"));
            if (kind == 0) continue;
            p.contor_bar(++step, total, "verif_misc");
            std::string refer = x.text("refer"), den = x.text("den_m"), cod_g = x.text("cod_g"),
                        locons = x.text("locons");
            double tva_v = x.num("tva_v");
            ST_TRY(x.status());
            const std::string n = name_of(kind);
            auto doc = docs->find(rt(refer));
            // Not repaired here, in contrast to `ver_fct`, which adds the missing header. The
            // checks of the line go on all the same.
            if (doc == docs->end())
                finding(p, n + " document=" + refer + " fara articol in O nu se repara automat" + br);
            if (base::trim(den).empty()) {
                if (rep) {
                    finding(p, n + " document=" + refer + " fara articol" + br + "s-a sters");
                    ST_TRY(c.delete_row());
                    // The row is gone, so nothing else may be checked or written on it. Without
                    // repair the line goes on to the location check.
                    continue;
                }
                finding(p, n + " document=" + refer + " fara articol" + br);
            } else if (!arts->count(rt(den))) {
                finding(p, n + " document=" + refer + " articol " + den + " inexistent in K" + br);
                if (rep) ST_TRY(add_article(den, tva_v));
            } else {
                int cls = class_of(den);
                bool placed = !base::trim(cod_g).empty(), counter = !base::trim(locons).empty();
                // An article that is not stocked may have neither of the two locations; the other
                // branch asks the opposite of the rest, which need at least `cod_g`.
                if (cls == 2 && (placed || counter)) {
                    finding(p, n + " document=" + refer + " articolulu " + den + " are gestiune, dar este nestocabil" +
                                   br);
                    if (rep) {
                        row_writer w(c);
                        w.set("cod_g", tables::Value(std::string())).set("locons", tables::Value(std::string()));
                        ST_TRY(w.status());
                        // The copies are emptied along with the row, so the check of unknown
                        // locations below does not report codes that were just removed.
                        cod_g.clear();
                        locons.clear();
                    }
                } else if (cls != 2 && !placed) {
                    finding(p, "! " + n + " document=" + refer + " articolul " + den +
                                   " nu are gestiune, dar este stocabil, corectati manual" + br);
                }
            }
            // Each code is tested on its own, so one line can give two findings. Blank codes are
            // no fault here; the branch above deals with them.
            for (auto* code : {&cod_g, &locons})
                if (!base::trim(*code).empty() && !locs->count(rt(*code)))
                    finding(p, "! " + n + " document=" + refer + " articolul " + den + " se refera la gestiuna " +
                                   *code + " inexistenta, corectati manual" + br);
            if (rep && doc != docs->end()) {
                ST_TRY(o.go(doc->second));
                double dk = o.get("tip_art")->as_number();
                if (dk == 1 || dk == 2) {
                    // `tva_coef` is given no row, only `p`, so the tables must stand on this line
                    // and its document before the call. It is called only for documents of kind 1
                    // or 2.
                    ST_TRY(c.go(r));
                    ST_TRY(tva_coef(p, 2));
                }
            }
        }
        ST_TRY(c.flush());

        // 5. Opening stock.
        for (uint32_t r : *lines) {
            ST_TRY(c.go(r));
            if (c.deleted()) continue;
            row_reader x(c);
            // Opening stock was passed over in step 4 and gets its own, shorter set of checks,
            // with no document to look for.
            if (x.num("tip_art") != 0) continue;
            std::string den = x.text("den_m"), cod_g = x.text("cod_g");
            double tva_v = x.num("tva_v");
            ST_TRY(x.status());
            if (base::trim(den).empty()) {
                finding(p, "SI fara articol" + br + (rep ? "s-a sters" : ""));
                if (rep) ST_TRY(c.delete_row());
                continue;
            }
            if (!arts->count(rt(den))) {
                finding(p, " SI articol " + den + " inexistent in K" + br);
                if (rep) ST_TRY(add_article(den, tva_v));
                // An article added just now has no real type yet, so the class and location checks
                // are left for a later run.
                continue;
            }
            int cls = class_of(den);
            // In the month's movements such a line only loses its location; as opening stock it
            // has no use at all and is deleted.
            if (cls == 2) {
                finding(p, " SI cu articol nestocabil " + den + (rep ? " se sterge" : "") + br);
                if (rep) ST_TRY(c.delete_row());
                continue;
            }
            if (base::trim(cod_g).empty())
                finding(p, "SI articolul " + den + " nu are gestiune, dar este stocabil, corectati manual" + br);
        }
        ST_TRY(c.flush());

        // 6. Prices.
        for (uint32_t r : *lines) {
            ST_TRY(c.go(r));
            if (c.deleted()) continue;
            row_reader x(c);
            int kind = static_cast<int>(x.num("tip_art"));
            std::string refer = x.trimmed("refer"), den = x.trimmed("den_m"), cod_g = x.trimmed("cod_g");
            double pret_in = x.num("pret_in"), pret_mag = x.num("pret_mag");
            ST_TRY(x.status());
            // The kind of line is not tested, so opening stock is checked for prices as well. A
            // location unknown to `h` was reported in step 4 for movements and is passed over
            // here.
            if (class_of(den) != 1 || cod_g.empty()) continue;
            auto loc = locs->find(cod_g);
            if (loc == locs->end()) continue;
            const std::string t = "Tranzactia=" + rt(name_of(kind)) + " Doc=" + refer + " Articol=" + den;
            // Kind 1 locations need the selling price, and the entry price only when `tip_stoc` is
            // 1. With `tip_stoc` 2 and both prices 0 there is one finding, not two.
            if (loc->second.tip_gest == 1) {
                if (pret_mag == 0) finding(p, t + " fara pret cu amanuntul" + br);
                if (pret_in == 0 && loc->second.tip_stoc == 1) finding(p, t + " fara pret de intrare" + br);
            } else if (loc->second.tip_gest == 3) {
                if (pret_in == 0) finding(p, t + " fara pret de intrare" + br);
                // A kind 3 location keeps no selling price: it is cleared under repair without a
                // finding.
                if (pret_mag != 0 && rep) ST_TRY(c.replace("pret_mag", tables::Value(0.0)));
            }
        }
        ST_TRY(c.flush());

        // 7. Transfer pairs.
        struct half {
            // One line of a transfer, either the outgoing or the incoming half. All halves are
            // collected first, since a line's counterpart may come before or after it.
            uint32_t recno;
            bool in;
            std::string refer, den, cod_g, locons;
            double pret_in;
        };
        std::vector<half> transfers;
        for (uint32_t r : *lines) {
            ST_TRY(c.go(r));
            if (c.deleted()) continue;
            row_reader x(c);
            if (x.num("tip_art") != 6) continue;
            half hf{r, x.logical("in"), x.text("refer"), x.text("den_m"), x.trimmed("cod_g"), x.trimmed("locons"),
                    x.num("pret_in")};
            ST_TRY(x.status());
            transfers.push_back(std::move(hf));
        }
        std::unordered_set<std::string> keys;
        // Prices are turned into text with six decimals, so differences below that do not separate
        // a pair. Document and article are compared with their blanks, the locations trimmed.
        auto key = [](bool in, const std::string& refer, const std::string& den, double pret, const std::string& g,
                      const std::string& lc) {
            return std::string(in ? "I" : "E") + "|" + refer + "|" + den + "|" + std::to_string(pret) + "|" + g + "|" + lc;
        };
        // A half and its counterpart differ in direction and have their locations swapped:
        // "E|doc|art|10.000000|A|B" needs "I|doc|art|10.000000|B|A". A half that stands alone
        // gives one finding; two halves with different prices give one each.
        for (auto& t : transfers) keys.insert(key(t.in, t.refer, t.den, t.pret_in, t.cod_g, t.locons));
        for (auto& t : transfers)
            if (!keys.count(key(!t.in, t.refer, t.den, t.pret_in, t.locons, t.cod_g)))
                finding(p, "TRANSFER Doc=" + t.refer + " articol=" + t.den +
                               " articol eronat ,stergeti-l si reintroduceti-l" + br);
        // Leaves `k` without an order, but only when all steps went through; after an error its
        // order is not touched here.
        return k.set_order("");
    });
}

}  // namespace stock
