/*
 * Builds partner cards over a range of months, in two forms that share the partner selection. The
 * card from documents reads invoices and payments month by month and writes `lista`, in reading
 * order, and `lista1`, filtered by currency and sorted. The card from notes ties the note lines to
 * invoices and payments by their ids and writes `fcc`. In both, rows dated before the range come
 * only from the first month's files and form the opening part. Rows are gathered in memory and
 * written once the month loop is over, and the result is left selected.
 */
#include "calcule/partners/cards.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/partners/files.h"
#include "calcule/partners/keep.h"
#include "calcule/partners/month_files.h"
#include "calcule/proc.h"
#include "calcule/run.h"
#include "core/helpers.h"
#include "tables/workspace.h"

namespace partners {

using ledger::row_io;

// Matches a whole text against a pattern in which `?` stands for one character and `*` for any
// run, also an empty one. Both are trimmed and letter case counts. Pattern "A*C" on "ABCC": `*`
// first takes "B", C matches the third character, text is left over, so `*` is widened to "BC" and
// the last C matches. An empty pattern matches only an empty text.
bool like(std::string_view pattern, std::string_view text) {
    std::string p = trimmed(pattern), t = trimmed(text);
    // Iterative match with one backtrack point for the last `*`.
    size_t i = 0, j = 0, star = std::string::npos, mark = 0;
    while (j < t.size()) {
        if (i < p.size() && (p[i] == '?' || p[i] == t[j])) {
            ++i;
            ++j;
        } else if (i < p.size() && p[i] == '*') {
            // The star starts out covering nothing: the pattern moves on while the text position
            // stays and is remembered in `mark`.
            star = i++;
            mark = j;
        } else if (star != std::string::npos) {
            // On a mismatch the last star takes one more character and the rest of the pattern is
            // tried again after it. `mark` only grows, so the loop ends.
            i = star + 1;
            j = ++mark;
        } else {
            return false;
        }
    }
    while (i < p.size() && p[i] == '*') ++i;
    // Stars left at the end match nothing, so "A*" accepts "A"; any other remainder means the text
    // was too short.
    return i == p.size();
}

// Compares whole account codes after trimming the right padding, so a longer code passes only if
// it is listed itself, as 4111 is. Side 1 uses the supplier list and every other value the client
// list.
bool is_partner_account(int side, std::string_view sint) {
    static const char* const fur[] = {"401", "403", "404", "405", "408", "409", "462"};
    static const char* const cli[] = {"411", "4111", "413", "416", "418", "419", "461"};
    std::string s = std::string(base::rtrim(sint));
    for (const char* a : side == 1 ? fur : cli)
        if (s == a) return true;
    return false;
}

namespace {

// The day after the month's last day, so 31 December leads to 1 January with no special case for
// the year.
base::Date next_month(base::Date m) { return base::Date{core::data31(m).jdn + 1}; }

// Whether a partner passes the card's selection; `p` null for a partner missing from `l`.
bool selected(const card_selection& sel, const std::string& cod_f, const partner_info* p) {
    // A partner missing from `l` passes selection 2 and the default but fails 3 and 4, which need
    // its data. Selection 4 excludes the type `sel.tip` and keeps the others.
    switch (sel.selection) {
        case 2: return cod_f == trimmed(sel.cod_f);
        case 3: return p && like(sel.pattern, p->cod);
        case 4: return p && p->tip != sel.tip;
        default: return true;
    }
}

// One line of the card, an invoice, a payment or an opening sum. `partner` points into the company
// maps, so these must outlive the rows.
struct lista_row {
    std::string nrf, cod_f, obs, doc;
    base::Date data;
    double val_fct = 0, val_plt = 0, fct_val = 0, amt_val = 0, curs = 0;
    int valuta = 0;
    const partner_info* partner = nullptr;
};

// Kind 1 is the supplier card and 2 the client card; it picks the invoices by `tip_art` and the
// payment columns by name.
base::Status card_from_documents(calcule::proc& p, base::Date from, base::Date to, const card_selection& sel,
                                 int kind) {
    // Released only on the successful path, just before `lista1` is selected; the early returns
    // leave it in force.
    keep_selected keep(p);
    auto wsr = ledger::workspace_of(p);
    if (!wsr) return wsr.error();
    tables::Workspace& w = **wsr;
    auto maps = read_company(p);
    if (!maps) return maps.error();
    const char* paid = kind == 1 ? "platit" : "incasat";
    const char* paid_val = kind == 1 ? "plt_val" : "inc_val";
    std::vector<lista_row> rows;
    // Both ends are moved to the first of their month, so whole months are read: 15 March to 2 May
    // covers March, April and May. If `from` falls in a later month than `to`, the loop does not
    // run and the cursors come out empty.
    base::Date first = core::data1(from), last = core::data1(to);
    for (base::Date m = first; m <= last; m = next_month(m)) {
        auto o = open_month(p, 15, m, 100, "xyz100");
        if (!o) return o.error();
        auto j = open_month(p, 10, m, 101, "xyz101");
        if (!j) return j.error();
        base::Date m1 = m, m31 = core::data31(m);
        // Opening sums by partner. They are filled only in the first month; in later months, rows
        // dated before the month are ignored, as they would otherwise count again beside the rows
        // of the months already read.
        std::map<std::string, lista_row> opening;
        auto open_row = [&](const std::string& cod_f) -> lista_row& {
            auto [it, fresh] = opening.try_emplace(cod_f);
            return it->second;
        };
        std::vector<lista_row> month_rows;
        // A successful open may still hold no table; the month then contributes nothing from that
        // file.
        if (*o) {
            auto s = each_row(**o, [&](tables::Table& t) {
                row_io r(t);
                if (r.num("tip_art") != kind || !maps->counts(static_cast<int>(r.num("tip_doc")))) return r.status();
                base::Date d = r.date("data");
                double lei = r.num("val_tot"), val = r.num("val_val");
                std::string cod_f = r.trimmed("cod_f");
                const partner_info* pi = maps->partner(cod_f);
                // Selection comes before the date test, so it applies to the opening sums as well
                // as to the month's rows.
                if ((lei == 0 && val == 0) || !selected(sel, cod_f, pi)) return r.status();
                if (d >= m1 && d <= m31) {
                    lista_row x;
                    x.nrf = r.text("nrf");
                    x.data = d;
                    x.cod_f = cod_f;
                    x.val_fct = lei;
                    x.fct_val = val;
                    x.valuta = static_cast<int>(r.num("valuta"));
                    x.curs = r.num("curs");
                    x.doc = x.nrf;
                    x.partner = pi;
                    month_rows.push_back(std::move(x));
                } else if (m == first && d < m1) {
                    // For a client card of one partner, a code missing from `l` gets no opening
                    // line; the payments below keep the same rule.
                    if (kind == 2 && sel.selection == 2 && !pi) return r.status();
                    lista_row& x = open_row(cod_f);
                    x.val_fct += lei;
                    x.fct_val += val;
                }
                return r.status();
            });
            if (!s) return s;
        }
        if (*j) {
            auto s = each_row(**j, [&](tables::Table& t) {
                row_io r(t);
                std::string cod_f = r.trimmed("cod_f");
                if (cod_f.empty()) return r.status();
                base::Date d = r.date("data_plt");
                double lei = r.num(paid), val = r.num(paid_val);
                const partner_info* pi = maps->partner(cod_f);
                if (!selected(sel, cod_f, pi)) return r.status();
                if (d >= m1 && d <= m31) {
                    // A payment inside the month is listed only for a partner known in `l`, and
                    // only if one of its amounts is not zero.
                    if (!pi || (lei == 0 && val == 0)) return r.status();
                    lista_row x;
                    x.nrf = r.text("refer");
                    x.data = d;
                    x.cod_f = cod_f;
                    x.val_plt = lei;
                    x.amt_val = val;
                    x.curs = r.num("curs");
                    x.doc = r.text("ident");
                    const instrument_info* bi = maps->instrument(static_cast<int>(r.num("bc")));
                    // Currency 0 marks a payment whose instrument is unknown; such a row stays in
                    // `lista` but is dropped from `lista1` when a currency is chosen.
                    x.valuta = bi ? bi->valuta : 0;
                    x.obs = x.doc + " " + (bi ? bi->den_b : std::string());
                    x.partner = pi;
                    month_rows.push_back(std::move(x));
                } else if (m == first && d < m1 && lei != 0) {
                    if (kind == 2 && sel.selection == 2 && !pi) return r.status();
                    // Invoices and payments are summed separately, so the opening line shows both
                    // totals and not their difference.
                    lista_row& x = open_row(cod_f);
                    x.val_plt += lei;
                    x.amt_val += val;
                }
                return r.status();
            });
            if (!s) return s;
        }
        // The month's rows go in ahead of the opening lines; `lista` keeps that order, while the
        // sort for `lista1` brings the openings forward by date.
        for (auto& x : month_rows) rows.push_back(std::move(x));
        for (auto& [cod_f, x] : opening) {
            // Partners without lei amounts get no opening line. With invoices of 500 and payments
            // of 200 the line shows 500 and 200.
            if (x.val_fct == 0 && x.val_plt == 0) continue;
            // Padded to the 15 characters of `nrf`.
            x.nrf = "Sold initial   ";
            // Dated one day before the first month, so for a card from March the opening stands at
            // the end of February, ahead of the partner's other rows.
            x.data = base::Date{m1.jdn - 1};
            x.cod_f = cod_f;
            // Takes the chosen currency so that the filter for `lista1` lets the opening line
            // through.
            x.valuta = sel.valuta;
            x.doc = "SI";
            x.partner = maps->partner(cod_f);
            rows.push_back(std::move(x));
        }
    }

    // The amount column is named after the kind, and both the structure and the row writes depend
    // on this name.
    const std::string amt = kind == 1 ? "plt_val" : "inc_val";
    tables::Structure s = {tables::fchar("nrf", 15),        tables::fdate("data"),
                           tables::fchar("cod_f", 15),      tables::fnum("val_fct", 15, 2),
                           tables::fnum("val_plt", 15, 2),  tables::fchar("den_b", 60, true),
                           tables::fchar("obs", 50),        tables::fnum("valuta", 2),
                           tables::fnum("fct_val", 15, 2),  tables::fnum(amt, 15, 2),
                           tables::fnum("curs", 10, 4),     tables::fchar("doc", 20)};
    // Writes one cursor from a list of rows; it runs twice with the same structure, once for each
    // result.
    auto fill = [&](const std::string& alias, const std::vector<const lista_row*>& list) -> base::Status {
        auto c = w.create_cursor(alias, s);
        if (!c) return c.error();
        tables::Table& t = **c;
        for (const lista_row* x : list) {
            if (auto st = t.append_blank(); !st) return st;
            row_io r(t);
            r.set("nrf", tables::Value(x->nrf));
            r.set("data", tables::Value(x->data));
            r.set("cod_f", tables::Value(x->cod_f));
            r.set("val_fct", tables::Value(x->val_fct));
            r.set("val_plt", tables::Value(x->val_plt));
            // A missing partner gives a null name and not an empty one, hence the nullable column.
            r.set("den_b", x->partner ? tables::Value(x->partner->den_b) : tables::Value::null_of(tables::Kind::Text));
            r.set("obs", tables::Value(x->obs.substr(0, std::min<size_t>(x->obs.size(), 50))));
            r.set("valuta", tables::Value(x->valuta));
            r.set("fct_val", tables::Value(x->fct_val));
            r.set(amt, tables::Value(x->amt_val));
            r.set("curs", tables::Value(x->curs));
            r.set("doc", tables::Value(x->doc));
            if (!r.ok()) return r.status();
        }
        if (auto st = t.flush(); !st) return st;
        return t.go_top();
    };
    // The lists hold pointers into `rows`, which must not change from here on.
    std::vector<const lista_row*> all;
    for (auto& x : rows) all.push_back(&x);
    if (auto st = fill("lista", all); !st) return st;
    std::vector<const lista_row*> sorted;
    for (auto* x : all)
        if (sel.valuta == 0 || x->valuta == sel.valuta) sorted.push_back(x);
    // Stable, so rows with equal name and date keep their reading order, with invoices ahead of
    // payments. Two partners with the same name are not kept apart and mix by date.
    std::stable_sort(sorted.begin(), sorted.end(), [](const lista_row* a, const lista_row* b) {
        // Rows of partners missing from `l` (no name) come first.
        if ((a->partner == nullptr) != (b->partner == nullptr)) return a->partner == nullptr;
        if (a->partner && b->partner && a->partner->den_b != b->partner->den_b)
            return a->partner->den_b < b->partner->den_b;
        return a->data < b->data;
    });
    if (auto st = fill("lista1", sorted); !st) return st;
    keep.release();
    return w.select("lista1");
}

// --- the card from notes

struct fcc_row {
    // One line of `fcc`. `tip` tells where it came from: 1 and 2 are grouped invoice lines of
    // suppliers and clients, 3 and 4 debit and credit of other note lines, 6 and 7 carried
    // supplier and client invoices, 8 and 9 carried payments.
    std::string nrf, cod_f, obs, doc, kont;
    base::Date data, data_scad;
    double lei_db = 0, lei_cr = 0, vlt_db = 0, vlt_cr = 0, curs = 0;
    int valuta = 0, tip = 0, bc = 0;
};

// What a note line needs from its invoice, looked up by `id15`.
struct header {
    std::string nrf, cod_f;
    base::Date data, data_plt;
    int tip_art = 0, valuta = 0;
};
// What a note line needs from its payment, looked up by `id10`.
struct payment {
    std::string refer, cod_f, ident;
    int bc = 0;
};

}  // namespace

base::Status fisa_fur(calcule::proc& p, base::Date from, base::Date to, const card_selection& sel) {
    return card_from_documents(p, from, to, sel, 1);
}
base::Status fisa_cli(calcule::proc& p, base::Date from, base::Date to, const card_selection& sel) {
    return card_from_documents(p, from, to, sel, 2);
}

// For each month the invoices and payments are indexed first, as the note lines carry only their
// ids. The note lines then supply the month's movements, while the invoice and payment files
// supply only the opening rows.
base::Status fisa_cli_cont2(calcule::proc& p, base::Date from, base::Date to, const card_selection& sel, int side) {
    keep_selected keep(p);
    auto wsr = ledger::workspace_of(p);
    if (!wsr) return wsr.error();
    tables::Workspace& w = **wsr;
    auto maps = read_company(p);
    if (!maps) return maps.error();
    std::vector<fcc_row> rows;
    auto pick = [&](const std::string& cod_f) { return selected(sel, cod_f, maps->partner(cod_f)); };
    base::Date first = core::data1(from), last = core::data1(to);
    for (base::Date m = first; m <= last; m = next_month(m)) {
        auto fct = open_month(p, 15, m, 100, "fct");
        if (!fct) return fct.error();
        auto plt = open_month(p, 10, m, 101, "plt");
        if (!plt) return plt.error();
        auto nc = open_month(p, 1, m, 103, "nc");
        if (!nc) return nc.error();
        // Rebuilt for each month, so an id is resolved only within the files of its own month.
        std::map<double, header> headers;
        std::vector<header> carried;
        if (*fct) {
            auto s = each_row(**fct, [&](tables::Table& t) {
                row_io r(t);
                header h{r.text("nrf"), r.trimmed("cod_f"), r.date("data"), r.date("data_plt"),
                         static_cast<int>(r.num("tip_art")), static_cast<int>(r.num("valuta"))};
                // Headers of both sides are indexed, before any selection, and the first one wins
                // if an id repeats. Side and partner are tested later, when a note line finds its
                // header.
                headers.emplace(r.num("id15"), h);
                // Opening rows come one per carried invoice, not summed per partner as in the card
                // from documents, and only for partners known in `l`.
                if (m == first && h.tip_art == side && h.data < m && maps->partner(h.cod_f) && pick(h.cod_f)) {
                    fcc_row x;
                    x.nrf = h.nrf;
                    x.data = h.data;
                    x.data_scad = h.data_plt;
                    x.cod_f = h.cod_f;
                    (side == 2 ? x.lei_db : x.lei_cr) = r.num("val_tot");
                    x.valuta = h.valuta;
                    x.doc = "SI";
                    x.kont = kont_of(r.text("sint"), r.text("ana"));
                    x.tip = side == 1 ? 6 : 7;
                    rows.push_back(std::move(x));
                }
                return r.status();
            });
            if (!s) return s;
        }
        std::map<double, payment> payments;
        if (*plt) {
            auto s = each_row(**plt, [&](tables::Table& t) {
                row_io r(t);
                payment pay{r.text("refer"), r.trimmed("cod_f"), r.text("ident"), static_cast<int>(r.num("bc"))};
                // Indexed before the filter below, since the month's note lines need payments that
                // give no opening row.
                payments.emplace(r.num("id10"), pay);
                base::Date d = r.date("data_plt");
                if (m == first && d < m && maps->partner(pay.cod_f) && is_partner_account(side, r.text("sint")) &&
                    pick(pay.cod_f)) {
                    const instrument_info* bi = maps->instrument(pay.bc);
                    // An unknown instrument is reported with the payment's text and number, but
                    // the row is still added, with currency 0.
                    if (!bi)
                        p.err_text(2, "plata " + trimmed(pay.ident) + " a tertului " + pay.cod_f +
                                          ": casa/banca " + std::to_string(pay.bc) + " inexistenta" +
                                          std::string(calcule::crlf));
                    fcc_row x;
                    x.nrf = pay.refer;
                    x.data = d;
                    x.cod_f = pay.cod_f;
                    x.lei_db = r.num("platit");
                    x.vlt_db = r.num("plt_val");
                    x.lei_cr = r.num("incasat");
                    x.vlt_cr = r.num("inc_val");
                    x.valuta = bi ? bi->valuta : 0;
                    x.doc = "SI";
                    x.kont = kont_of(r.text("sint"), r.text("ana"));
                    x.bc = pay.bc;
                    // 8 when something was paid in lei, otherwise 9.
                    x.tip = x.lei_db != 0 ? 8 : 9;
                    rows.push_back(std::move(x));
                }
                return r.status();
            });
            if (!s) return s;
        }
        if (*nc) {
            struct group {
                double db = 0, cr = 0, vdb = 0, vcr = 0;
            };
            using gkey = std::tuple<std::string, double, int, std::string, base::Date, base::Date, std::string>;
            // Invoice lines are summed when account, rate, currency, number, both dates and
            // partner agree. Since the rate is part of the key, one invoice posted at two rates
            // gives two rows. The map also sorts the groups, by account first.
            std::map<gkey, group> groups;
            std::vector<fcc_row> other;
            auto s = each_row(**nc, [&](tables::Table& t) {
                row_io r(t);
                double id15 = r.num("id15");
                bool deb = is_partner_account(side, r.text("s_deb"));
                bool cdt = is_partner_account(side, r.text("s_cdt"));
                if (!deb && !cdt) return r.status();
                double suma = r.num("suma"), vlt = r.num("suma_vlt"), curs = r.num("curs");
                // A line with an invoice id is handled as an invoice line and returns below; the
                // rest of this function sees only lines without one.
                if (id15 != 0) {
                    auto h = headers.find(id15);
                    // Dropped when the id is not in this month's headers, the invoice belongs to
                    // the other side or its partner is not selected.
                    if (h == headers.end() || h->second.tip_art != side || !pick(h->second.cod_f)) return r.status();
                    const header& hd = h->second;
                    auto add = [&](const std::string& kont, bool debit) {
                        group& g = groups[gkey{kont, curs, hd.valuta, hd.nrf, hd.data, hd.data_plt, hd.cod_f}];
                        (debit ? g.db : g.cr) += suma;
                        (debit ? g.vdb : g.vcr) += vlt;
                    };
                    // A line with partner accounts on both sides enters two groups, or both sides
                    // of one group if the accounts are the same.
                    if (deb) add(kont_of(r.text("s_deb"), r.text("a_deb")), true);
                    if (cdt) add(kont_of(r.text("s_cdt"), r.text("a_cdt")), false);
                    return r.status();
                }
                auto pit = payments.find(r.num("id10"));
                // An id of 0 means no payment, even if a payment row with id 0 was indexed.
                const payment* pay = pit == payments.end() || r.num("id10") == 0 ? nullptr : &pit->second;
                // First pass debit, second pass credit, so a line between two partner accounts
                // gives two rows, each with its own account.
                for (int k = 0; k < 2; ++k) {
                    bool debit = k == 0;
                    if (debit ? !deb : !cdt) continue;
                    std::string cod_f = pay ? pay->cod_f : std::string();
                    if (!debit && !maps->partner(cod_f)) cod_f.clear();
                    // With one partner or a pattern chosen, a line must lead to a payment of a
                    // selected partner. Under the other selections a line without a payment stays,
                    // with an empty partner code.
                    if (sel.selection == 2 || sel.selection == 3) {
                        if (!pay || !pick(pay->cod_f)) continue;
                    }
                    fcc_row x;
                    x.nrf = pay ? pay->refer : std::string();
                    x.data = r.date("data");
                    x.cod_f = cod_f;
                    (debit ? x.lei_db : x.lei_cr) = suma;
                    (debit ? x.vlt_db : x.vlt_cr) = vlt;
                    x.curs = curs;
                    x.obs = r.text("text");
                    const instrument_info* bi = pay ? maps->instrument(pay->bc) : nullptr;
                    x.valuta = bi ? bi->valuta : 0;
                    x.doc = pay ? pay->ident : std::string();
                    x.kont = debit ? kont_of(r.text("s_deb"), r.text("a_deb")) : kont_of(r.text("s_cdt"), r.text("a_cdt"));
                    x.bc = pay ? pay->bc : 0;
                    x.tip = debit ? 3 : 4;
                    other.push_back(std::move(x));
                }
                return r.status();
            });
            if (!s) return s;
            for (auto& [k, g] : groups) {
                fcc_row x;
                x.kont = std::get<0>(k);
                x.curs = std::get<1>(k);
                x.valuta = std::get<2>(k);
                x.nrf = std::get<3>(k);
                x.data = std::get<4>(k);
                x.data_scad = std::get<5>(k);
                x.cod_f = std::get<6>(k);
                // A group is reduced to one amount on the side's natural column: for a supplier,
                // credit 119 and debit 19 give `lei_cr` 100. If the opposite side is larger, the
                // amount is negative and stays in the same column.
                if (side == 1) {
                    x.lei_cr = g.cr - g.db;
                    x.vlt_cr = g.vcr - g.vdb;
                } else {
                    x.lei_db = g.db - g.cr;
                    x.vlt_db = g.vdb - g.vcr;
                }
                x.doc = x.nrf;
                x.tip = side;
                rows.push_back(std::move(x));
            }
            // The other lines follow the month's invoice groups, in the order they were read.
            for (auto& x : other) rows.push_back(std::move(x));
        }
        // The next month opens its files under the same three names, so these are closed at the
        // end of each pass.
        close1fis(p, "fct");
        close1fis(p, "plt");
        close1fis(p, "nc");
    }

    auto c = w.create_cursor("fcc", {tables::fchar("nrf", 15),      tables::fdate("data"),
                                     tables::fdate("data_scad"),    tables::fchar("cod_f", 15),
                                     tables::fnum("lei_db", 12, 2), tables::fnum("lei_cr", 12, 2),
                                     tables::fchar("obs", 100),     tables::fnum("valuta", 2),
                                     tables::fnum("vlt_db", 12, 2), tables::fnum("vlt_cr", 12, 2),
                                     tables::fnum("curs", 12, 4),   tables::fchar("doc", 15),
                                     tables::fchar("kont", 14),     tables::fchar("den_b", 50),
                                     tables::fnum("tip", 2),        tables::fint("bc"),
                                     tables::fnum("tva", 1)});
    if (!c) return c.error();
    tables::Table& t = **c;
    for (const fcc_row& x : rows) {
        if (auto st = t.append_blank(); !st) return st;
        const partner_info* pi = maps->partner(x.cod_f);
        row_io r(t);
        // Texts are cut to their column widths here; the rows in memory keep the full length.
        r.set("nrf", tables::Value(x.nrf.substr(0, std::min<size_t>(x.nrf.size(), 15))));
        r.set("data", tables::Value(x.data));
        r.set("data_scad", tables::Value(x.data_scad));
        r.set("cod_f", tables::Value(x.cod_f));
        r.set("lei_db", tables::Value(x.lei_db));
        r.set("lei_cr", tables::Value(x.lei_cr));
        r.set("obs", tables::Value(x.obs.substr(0, std::min<size_t>(x.obs.size(), 100))));
        r.set("valuta", tables::Value(x.valuta));
        r.set("vlt_db", tables::Value(x.vlt_db));
        r.set("vlt_cr", tables::Value(x.vlt_cr));
        r.set("curs", tables::Value(x.curs));
        r.set("doc", tables::Value(x.doc.substr(0, std::min<size_t>(x.doc.size(), 15))));
        r.set("kont", tables::Value(x.kont.substr(0, std::min<size_t>(x.kont.size(), 14))));
        // Unlike `lista`, a missing partner is written as an empty name, with `tva` 0.
        r.set("den_b", tables::Value(pi ? pi->den_b.substr(0, std::min<size_t>(pi->den_b.size(), 50)) : std::string()));
        r.set("tip", tables::Value(x.tip));
        r.set("bc", tables::Value(x.bc));
        r.set("tva", tables::Value(pi ? pi->tva : 0));
        if (!r.ok()) return r.status();
    }
    if (auto st = t.flush(); !st) return st;
    (void)t.go_top();
    // The cursor is complete at this point, so the guard is released before `fcc` becomes the
    // selected table that the caller reads.
    keep.release();
    return w.select("fcc");
}

}  // namespace partners
