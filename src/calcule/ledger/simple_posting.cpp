// The simplified posting of one document: fixed accounts of the article type, the document type
// and the five configurable accounts, without the grid's rules.
#include <cmath>
#include <map>
#include <tuple>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/accounts.h"
#include "calcule/ledger/grouping.h"
#include "calcule/ledger/posting.h"
#include "calcule/ledger/posting_util.h"
#include "calcule/ledger/rows.h"
#include "calcule/proc.h"
#include "calcule/stock/prices.h"
#include "core/app.h"
#include "tables/workspace.h"

namespace ledger {

namespace {

// The sums cover all lines of the group, including `first`. Accounts, rate and retail price are
// read from `first` when the group is posted.
struct simple_key_group {
    doc_line first;  // the line that opened the group (its keys and accounts)
    double cant = 0, val_tva = 0, val_tx_inv = 0, val_in = 0, val_out = 0;
};

// The defaults describe a location that is not in the table: not a shop, and no analytic.
struct location {
    bool shop = false;
    std::string ana_mag;
};

base::Result<location> location_of(calcule::proc& p, const std::string& cod_g) {
    auto h = table_of(p, "h");
    if (!h) return h.error();
    location l;
    auto f = seek_in(**h, "cod_g", tables::Value(pad_to(cod_g, 6)));
    if (!f) return f.error();
    // A missing location is no error; the caller goes on with the defaults.
    if (!*f) return l;
    row_io g(**h);
    l.shop = static_cast<int>(g.num("tip_gest")) == 1;
    l.ana_mag = g.trimmed("ana_mag");
    if (!g.ok()) return g.status().error();
    return l;
}

}  // namespace

// Mode 1 loads the five configurable accounts from table `r` into `cont_alte`; another mode stores
// them there. Account n lives in the row whose `la_ce` is 1000 - n, so accounts 1 to 5 use 999
// down to 995.
base::Status alte_cont(calcule::proc& p, int mode) {
    if (mode != 1) {
        for (int n = 1; n <= 5; ++n)
            if (auto s = alte_cont2(p, 1000 - n, n); !s) return s;
        return {};
    }
    auto r = table_of(p, "r");
    if (!r) return r.error();
    for (int n = 1; n <= 5; ++n) {
        auto f = seek_in(**r, "la_ce", tables::Value(1000 - n));
        if (!f) return f.error();
        // Without a row the account becomes empty, replacing what `cont_alte(n)` held before.
        std::string acc;
        if (*f) {
            auto v = (*r)->get("s_deb");
            if (!v) return v.error();
            acc = std::string(base::trim(v->as_text()));
        }
        p.cont_alte(n) = acc;
    }
    return {};
}

// Updates the row with this `la_ce`, or appends it first. The code is written right after the
// append, so the next run finds the row instead of adding a second one.
base::Status alte_cont2(calcule::proc& p, int la_ce, int index) {
    auto r = table_of(p, "r");
    if (!r) return r.error();
    auto f = seek_in(**r, "la_ce", tables::Value(la_ce));
    if (!f) return f.error();
    if (!*f) {
        if (auto s = (*r)->append_blank(); !s) return s;
        if (auto s = (*r)->replace("la_ce", tables::Value(la_ce)); !s) return s;
    }
    return (*r)->replace("s_deb", tables::Value(p.cont_alte(index)));
}

// Appends one note line to table `i` for the current document. An account that does not exist
// gives a message and a successful return, so the caller goes on with the document's other
// amounts. Table errors are returned and do stop it.
base::Status appent(calcule::proc& p, const simple_group& group, std::string_view sdeb, std::string_view adeb,
                    std::string_view scdt, std::string_view acdt, double suma, std::string_view text) {
    // Callers pass amounts without testing them, and this line drops the zero ones. The test is
    // exact, so a tiny residue would still be posted; callers therefore round most values first.
    if (suma == 0) return {};
    auto ot = table_of(p, "o");
    if (!ot) return ot.error();
    auto ft = table_of(p, "f");
    if (!ft) return ft.error();
    auto it = table_of(p, "i");
    if (!it) return it.error();
    auto doc = read_fact(**ot);
    if (!doc) return doc.error();
    std::string tipdoc_name;
    // The type's name only enters the explanation text. When the table or the row is missing, the
    // name stays empty and the line is still written.
    if (auto td = table_of(p, "tip_doc")) {
        auto f = seek_in(**td, "ord", tables::Value(doc->tip_doc));
        if (!f) return f.error();
        if (*f) {
            auto v = (*td)->get("denum");
            if (!v) return v.error();
            tipdoc_name = std::string(base::trim(v->as_text()));
        }
    }
    const std::string when = date_text(doc->data);
    // Both accounts are checked before anything is written, so a line is never added with just one
    // valid side. The first wrong account ends the check.
    for (auto [s, a] : {std::pair{sdeb, adeb}, std::pair{scdt, acdt}}) {
        std::string key = sir_cont(s, a);
        auto ok = account_exists(**ft, s, a);
        if (!ok) return ok.error();
        if (!*ok) {
            p.err_text(2, key + "cont eronat document=" + std::string(base::trim(doc->nrf)) + " " + when +
                              std::string(calcule::crlf));
            return {};
        }
    }
    std::string jur;
    int nr_nota = 0;
    if (auto tm = table_of(p, "tip_misc")) {
        // Documents of kind 1 take their journal and note number from the row with `tip_art3` 3,
        // other kinds from the row of their own number. Without a row the journal is empty and the
        // note number 0.
        auto f = seek_in(**tm, "tip_art3", tables::Value(doc->tip_art == 1 ? 3 : doc->tip_art));
        if (!f) return f.error();
        if (*f) {
            row_io g(**tm);
            jur = std::string(base::rtrim(g.text("jur")));
            nr_nota = static_cast<int>(g.num("nr_nota"));
            if (!g.ok()) return g.status();
        }
    }
    tables::Table& i = **it;
    // The values are collected first and appended in one call at the end, so none of the returns
    // above leaves a half-filled row.
    new_row w;
    w.set("s_deb", tables::Value(std::string(base::trim(sdeb))));
    w.set("a_deb", tables::Value(std::string(base::trim(adeb))));
    w.set("s_cdt", tables::Value(std::string(base::trim(scdt))));
    w.set("a_cdt", tables::Value(std::string(base::trim(acdt))));
    w.set("jur", tables::Value(jur));
    w.set("nr_nota", tables::Value(nr_nota));
    w.set("nrf", tables::Value(group.refer));
    w.set("tip3art", tables::Value(group.tip_art));
    w.set("data", tables::Value(doc->data));
    w.set("suma", tables::Value(suma));
    w.set("text", tables::Value(tipdoc_name + " " + std::string(base::trim(doc->nrf)) + " " + when + " " +
                                std::string(base::trim(group.denum)) + " " + std::string(text)));
    w.set("key_d", tables::Value(key35(sdeb, adeb)));
    w.set("key_c", tables::Value(key35(scdt, acdt)));
    w.set("id15", tables::Value(doc->id15));
    // The currency amount needs a rate other than 0, as it divides by it: 500.00 at a rate of 5
    // gives 100.00.
    if (doc->valuta != 0 && doc->curs != 0) {
        w.set("curs", tables::Value(doc->curs));
        w.set("suma_vlt", tables::Value(base::round_to(suma / doc->curs, 2)));
    }
    return w.append(i);
}

// Groups the document's lines, computes the amounts of each group once, then picks the accounts by
// document kind and, for the remaining kinds, by the line's article kind. Writing goes through
// `appent`. An unknown document type posts nothing and returns success.
base::Status cont_1fct2(calcule::proc& p, std::string_view nrf) {
    const auto& app = core::goapp();
    auto ot = table_of(p, "o");
    if (!ot) return ot.error();
    auto doc = read_fact(**ot);
    if (!doc) return doc.error();
    // The document type: its supplier and client accounts; without it nothing posts.
    std::string ct_fur, ct_cli;
    {
        auto td = table_of(p, "tip_doc");
        if (!td) return td.error();
        auto f = seek_in(**td, "ord", tables::Value(doc->tip_doc));
        if (!f) return f.error();
        if (!*f) return {};
        row_io g(**td);
        ct_fur = g.trimmed("ct_fur");
        ct_cli = g.trimmed("ct_cli");
        if (!g.ok()) return g.status();
    }
    auto lines = document_lines(p, nrf);
    if (!lines) return lines.error();

    using key_t = std::tuple<std::string, std::string, double, double, bool, int, std::string, int, int, double>;
    // Rate, direction and retail price are part of the key, so the values of the first line hold
    // for the whole group and can be multiplied by the summed quantity.
    std::map<key_t, size_t> at;
    std::vector<simple_key_group> groups;
    for (const auto& d : *lines) {
        const misc_row& l = d.line;
        key_t k{l.cod_g, l.locons, l.chelt_fab, l.tva_v, l.in, d.tip_mf, l.refer, l.tip_art, l.c_profi, l.pret_mag};
        auto it = at.find(k);
        if (it == at.end()) {
            it = at.emplace(k, groups.size()).first;
            // The new group starts with zero sums; the additions below count the opening line like
            // the others.
            groups.push_back({d});
        }
        auto& g = groups[it->second];
        g.cant += l.cant;
        g.val_tva += l.val_tva;
        g.val_tx_inv += l.val_tx_inv;
        g.val_in += base::round_to(l.cant * l.pret_in, app.s_zeci);
        g.val_out += base::round_to(l.cant * l.pret_out, app.s_zeci);
    }

    const std::string c1 = p.cont_alte(1), c2 = p.cont_alte(2), c3 = p.cont_alte(3), c4 = p.cont_alte(4),
                      c5 = p.cont_alte(5);
    const bool reverse = doc->tx_inv == tx_inv::reverse_charge;
    for (const auto& g : groups) {
        const doc_line& d = g.first;
        const misc_row& l = d.line;
        auto L = location_of(p, l.cod_g);
        if (!L) return L.error();
        const std::string& la = L->ana_mag;
        // The retail value R splits into cost V, contained VAT N and markup A, with A as the
        // remainder. With 10 pieces, cost 8.00 and retail 11.90, V is 80.00 and R 119.00; if
        // `f_tvan` gives 19.00, A is 20.00.
        const double V = base::round_to(g.val_in, app.s_zeci);
        const double T = reverse ? g.val_tx_inv : g.val_tva;
        const double R = base::round_to(l.pret_mag * g.cant, 2);
        const double N = base::round_to(stock::f_tvan(p, R, l.tva_v), 2);
        const double A = base::round_to(R - V - N, app.s_zeci);
        simple_group sg{l.refer, l.tip_art, d.denum};
        base::Status st;
        // After a failure the later calls do nothing, and `st` is returned at the end of the
        // group.
        auto put = [&](std::string_view sd, std::string_view ad, std::string_view sc, std::string_view ac, double v,
                       std::string_view text) {
            if (st) st = appent(p, sg, sd, ad, sc, ac, v, text);
        };
        const int kind = doc->tip_art;
        if (kind == 1) {
            // The order of the tests matters: a line with `stoc` 2 goes to its expense account
            // even when the location is a shop.
            if (d.stoc == 2) put(d.cont_ch, "", ct_fur, "", V, " val.intrare");
            else if (L->shop) put(c3, la, ct_fur, "", V, " val.intrare");
            else put(d.cont_s, la, ct_fur, "", V, " val.intrare");
            // Under reverse charge the VAT is posted between `c1` and `c2`, so the supplier's
            // account is not credited with it.
            if (reverse) put(c1, "", c2, "", T, " tva deductibila-tx.inversa");
            else put(c1, "", ct_fur, "", T, " tva deductibila");
            // A shop keeps its goods at retail price. VAT and markup are added to the cost on
            // `c3`: 80.00 + 19.00 + 20.00 brings it to 119.00.
            if (L->shop) {
                put(c3, la, c5, la, N, " tva neexigibil la receptia in magazin de la fur.");
                put(c3, la, c4, la, A, " adaos la intrarea in magazin de la fur.");
            }
        } else if (kind == 2) {
            put(ct_cli, "", d.cont_vn, "", g.val_out, " venit din vinzare");
            if (reverse) put(c1, "", c2, "", T, " tva cloectata-tx.inversa");
            else put(ct_cli, "", c2, "", T, " tva cloectata");
            if (L->shop) {
                const double P = base::round_to(g.val_out * (100 + l.tva_v) / 100, 2);
                put(d.cont_ch, "", c3, la, P, " cheltuiala cu vinzarea");
                put(c4, la, c3, la, A, " adaos iesit din magazin ");
                put(c5, la, c3, la, N, " tva neexigibil iesit din magazin");
                // A gap of up to one cent between listed and sold value counts as rounding; the
                // 1e-9 keeps a gap of exactly 0.01 from passing the test through binary error.
                if (std::abs(P - R) > 0.01 + 1e-9) {
                    const double D = R - P;
                    // Takes the VAT contained in the difference. At rate 19, R 119.00 and P 107.10
                    // give D 11.90, DT 11.90 * 19 / 119 = 1.90 and DA 10.00. DA is the remainder,
                    // so both lines add up to D.
                    const double DT = base::round_to(D * l.tva_v / (100 + l.tva_v), 2);
                    const double DA = D - DT;
                    put(c4, la, c3, la, DA, " adaos la dif.pret la vinzare din magazin ");
                    put(c5, la, c3, la, DT, " tva neexigibil pentru dif.pret la vinzare din magazin");
                }
            } else {
                put(d.cont_ch, "", c3, la, g.val_in, " cheltuiala cu vinzarea");
                // The cost was credited to `c3`. When the goods are kept on another account, this
                // line moves the same value from there to `c3`, which then nets to 0.
                if (d.cont_s != c3 && d.stoc != 2) put(c3, la, d.cont_s, la, g.val_in, " transformarea in marfa");
            }
        } else if ((kind == 4 || kind == 6) && l.in) {
            // The entry line posts the cost for both ends of the transfer, so it needs the
            // counter-location too. Either end uses `c3` if it is a shop and the article's stock
            // account if not.
            auto M = location_of(p, l.locons);
            if (!M) return M.error();
            put(L->shop ? c3 : d.cont_s, la, M->shop ? c3 : d.cont_s, M->ana_mag, V, "");
            if (L->shop) {
                put(c3, la, c5, la, N, " tva neexigibil la intrarea in magazin");
                put(c3, la, c4, la, A, " adaos la intrarea in magazin");
            }
        } else if (kind == 4 || kind == 6) {
            // The exit line takes only markup and VAT off the shop, because the cost is posted
            // with the entry line.
            if (L->shop) {
                put(c4, la, c3, la, A, " adaos iesit din magazin ");
                put(c5, la, c3, la, N, " tva neexigibil iesit din magazin");
            }
        } else if (l.tip_art == 5 || l.tip_art == 10 || l.tip_art == 13 || (l.tip_art == 15 && !l.in)) {
            if (L->shop) {
                put(d.cont_ch, "", c3, la, g.val_in, " ");
                put(c4, la, c3, la, A, " adaos iesit din magazin ");
                put(c5, la, c3, la, N, " tva neexigibil iesit din magazin");
            } else {
                put(d.cont_ch, "", d.cont_s, la, g.val_in, "");
            }
        } else if (l.tip_art == 9 || l.tip_art == 11 || l.tip_art == 14 || (l.tip_art == 15 && l.in)) {
            if (L->shop) {
                put(c3, la, d.cont_vn, "", V, " val.intrare");
                put(c3, la, c5, la, N, " tva neexigibil intrat in magazin");
                put(c3, la, c4, la, A, " adaos intrat in magazin");
            } else {
                put(d.cont_s, la, d.cont_vn, "", V, " val.intrare");
            }
        }
        if (!st) return st;
    }
    return {};
}

}  // namespace ledger
