/*
 * Rebuilds the month's discharge of the retail shops from lines, documents and collections, and
 * leaves it as totals on the rows of `h` and as note lines in `i`. `clcmag` tests the settings,
 * takes the month lock and runs `discharge` as one step. `discharge` gathers its figures in `shop`
 * records in memory and writes `h` only once K and the amounts are known. Consignment notes go
 * through `appe10nt` right after the collections are read, the others through `appe25nt` near the
 * end; both take their accounts from the rules in `r` and finish in `append_note`. The old notes
 * must go first, because the new ones carry the same work number.
 */
#include "calcule/stock/discharge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <unordered_map>

#include "base/date.h"
#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/accounts.h"
#include "calcule/ledger/notes.h"
#include "calcule/month_lock.h"
#include "calcule/proc.h"
#include "calcule/run.h"
#include "calcule/stock/check_support.h"
#include "calcule/stock/prices.h"
#include "core/app.h"
#include "tables/workspace.h"

namespace stock {

namespace {

using detail::live_rows;
using detail::row_reader;
using detail::row_writer;

std::string rt(std::string_view s) { return std::string(base::rtrim(s)); }
double rnd(double v, int dec) { return base::round_to(v, dec); }

// The working totals of a location row, in the order of their fields.
enum total : int {
    // The order is relied on twice: `total_names` is indexed by these values, and the line loop
    // writes to `base`, `base + 1` and `base + 2` as value, markup and VAT. `mfinf`, `mfipv`,
    // `mfin`, `mfopv`, `mfobc` and `mfout` must therefore keep their markup and VAT right behind
    // them. `n_totals` stays last because it sizes the arrays.
    mfidb, mficd, adaidb, adaicd, tvaidb, tvaicd, mfinf, adainf, tvainf, mfipv, adaipv, tvaipv, mfin, adain,
    tvain, mfopv, adaopv, tvaopv, mfobc, adaobc, tvaobc, mfout, adaout, tvaout, monf, dinctf, adaoutf, tvaoutf,
    mfoutf, monetar, dincaretva, pv, tvapv, depcons, adacons, tvacons, tvacmon, mft, adat, tvat, coef, c7, admst,
    admfv, mfdesc, tvadesc, n_totals
};
// Field names of `h`, in exactly the order of `total`. A name out of place would put a total in
// another field without any error, and a missing one would leave a null pointer at the end.
constexpr std::array<const char*, n_totals> total_names = {
    "mfidb",  "mficd",  "adaidb", "adaicd", "tvaidb",  "tvaicd",  "mfinf",   "adainf",     "tvainf", "mfipv",
    "adaipv", "tvaipv", "mfin",   "adain",  "tvain",   "mfopv",   "adaopv",  "tvaopv",     "mfobc",  "adaobc",
    "tvaobc", "mfout",  "adaout", "tvaout", "monf",    "dinctf",  "adaoutf", "tvaoutf",    "mfoutf", "monetar",
    "dincaretva", "pv", "tvapv",  "depcons", "adacons", "tvacons", "tvacmon", "mft",       "adat",   "tvat",
    "coef",   "c7",     "admst",  "admfv",  "mfdesc",  "tvadesc"};

// A selected location of kind 1. Its totals stay here until all sources are read; `recno` then
// leads back to its row.
struct shop {
    uint32_t recno = 0;
    std::string cod_g;  // as stored
    std::string ana_mag;
    // Lines are counted only for 1, 2, 3 and 7; collections are counted whatever the value.
    int tip_stoc = 0;
    std::array<double, n_totals> v{};
};

// One part of a consignment collection waiting for its note; `la_ce` is 36, 37 or 38.
struct posting {
    int la_ce;
    double amount;
    std::string cod_g;
};

// The opening debit and credit of an account of `f` (zeros when the chart lacks it).
base::Status opening_of(tables::Table& f, std::string_view sint, std::string_view ana, double& deb, double& crd) {
    auto found = ledger::seek_in(f, "key", tables::Value(ledger::pad_to(ledger::sir_cont(sint, ana), 34)));
    if (!found) return found.error();
    // Zeroed before the early return, so an account missing from the chart is no error and leaves
    // no old figures in the caller's variables.
    deb = crd = 0;
    if (!*found) return {};
    row_reader x(f);
    deb = x.num("deb_i");
    crd = x.num("crd_i");
    return x.status();
}

// A note line of `i` from a rule's accounts.
base::Status append_note(calcule::proc& p, tables::Table& i, const std::string& s_deb, const std::string& a_deb,
                         const std::string& s_cdt, const std::string& a_cdt, double nr_nota, double la_ce,
                         double amount, int work, const std::string& text) {
    // Looked up before the row is appended, so a failed lookup leaves no blank line in `i`.
    auto jur = ledger::jur_of(p, work);
    if (!jur) return jur.error();
    ST_TRY(i.append_blank());
    row_writer w(i);
    // `key_d` and `key_c` are built from the same account pairs as the four account fields; a
    // change to one side must be made on the other.
    w.set("s_deb", tables::Value(s_deb))
        .set("a_deb", tables::Value(a_deb))
        .set("s_cdt", tables::Value(s_cdt))
        .set("a_cdt", tables::Value(a_cdt))
        .set("nr_nota", tables::Value(nr_nota))
        .set("la_ce", tables::Value(la_ce))
        .set("suma", tables::Value(amount))
        .set("nr_lucrnou", tables::Value(work))
        .set("key_d", tables::Value(ledger::key35(s_deb, a_deb)))
        .set("key_c", tables::Value(ledger::key35(s_cdt, a_cdt)));
    if (!text.empty()) w.set("text", tables::Value(text));
    if (work != 0) w.set("jur", tables::Value(*jur));
    ST_TRY(w.status());
    return i.flush();
}

}  // namespace

base::Status appe25nt(calcule::proc& p, int work, int la_ce, double amount, std::string_view cod_g,
                      std::string_view text) {
    if (amount == 0) return {};
    auto rb = ledger::table_of(p, "r");
    if (!rb) return rb.error();
    auto ib = ledger::table_of(p, "i");
    if (!ib) return ib.error();
    auto& r = **rb;
    auto& i = **ib;
    // Work number 20 and kind 21 give the prefix "2021". Whether the seek found anything is not
    // tested: the loop stops at once if the row it reached belongs to another work number or kind.
    std::string prefix = ledger::str_n(work, 2) + ledger::str_n(la_ce, 2);
    auto found = ledger::seek_in(r, "ord5", tables::Value(prefix), false);
    if (!found) return found.error();
    // The rules are listed before any note is written, so the walk does not depend on where `r`
    // stands afterwards; each rule is reached again by its record number.
    std::vector<uint32_t> rules;
    while (!r.eof()) {
        row_reader x(r);
        int w = static_cast<int>(x.num("nr_lucrnou")), k = static_cast<int>(x.num("la_ce"));
        ST_TRY(x.status());
        if (w != work || k != la_ce) break;
        rules.push_back(r.recno());
        ST_TRY(r.skip(1));
    }
    const std::string line_text = std::string(text) + " gest=" + std::string(base::trim(cod_g));
    for (uint32_t rule : rules) {
        ST_TRY(r.go(rule));
        row_reader x(r);
        std::string pattern = x.text("cod_g"), s_deb = x.trimmed("s_deb"), s_cdt = x.trimmed("s_cdt");
        std::string a_deb = x.trimmed("a_deb"), a_cdt = x.trimmed("a_cdt");
        double nr_nota = x.num("nr_nota");
        ST_TRY(x.status());
        // A rule with a blank synthetic account is passed over without a finding, and the rules
        // after it still run.
        if (s_deb.empty() || s_cdt.empty()) continue;
        auto match = ledger::is_gest(p, cod_g, pattern);
        if (!match) return match.error();
        if (!*match) continue;
        ST_TRY(append_note(p, i, s_deb, ledger::ana_999(cod_g, a_deb), s_cdt, ledger::ana_999(cod_g, a_cdt), nr_nota,
                           la_ce, amount, work, line_text));
    }
    if (auto* ws = r.workspace()) (void)ws->select("r");
    return {};
}

base::Status appe10nt(calcule::proc& p, double amount) {
    if (amount == 0) return {};
    auto rb = ledger::table_of(p, "r");
    if (!rb) return rb.error();
    auto ib = ledger::table_of(p, "i");
    if (!ib) return ib.error();
    // Nothing is sought here: the caller must already have placed `r` on the rule to be posted.
    row_reader x(**rb);
    std::string s_deb = x.trimmed("s_deb"), s_cdt = x.trimmed("s_cdt");
    std::string a_deb = x.trimmed("a_deb"), a_cdt = x.trimmed("a_cdt");
    double nr_nota = x.num("nr_nota"), la_ce = x.num("la_ce");
    ST_TRY(x.status());
    if (s_deb.empty() || s_cdt.empty()) return {};
    // The kind comes from the rule, but the work number is 20 although the rule itself was found
    // under 3. That way the next run deletes this line with the other discharge notes.
    return append_note(p, **ib, s_deb, a_deb, s_cdt, a_cdt, nr_nota, la_ce, amount, 20, {});
}

namespace {

// The discharge itself, inside the caller's transaction.
base::Status discharge(calcule::proc& p) {
    const auto& a = core::goapp();
    const base::Date day = ledger::working_date();
    // Both ends belong to the month in the date tests below.
    const base::Date first = base::first_of_month(day), last = base::last_of_month(day);
    const int nz = p.nrz_tvan;
    auto tb = [&](const char* alias) { return ledger::table_of(p, alias); };
    auto ib = tb("i"), rb = tb("r"), hb = tb("h"), fb = tb("f"), cb = tb("c"), ob = tb("o"), kb = tb("k"),
         mb = tb("tip_mf"), jb = tb("j");
    // All nine results are tested before one is dereferenced, so a table that cannot be had ends
    // the step before the first deletion.
    for (auto* x : {&ib, &rb, &hb, &fb, &cb, &ob, &kb, &mb, &jb})
        if (!*x) return x->error();
    auto &i = **ib, &r = **rb, &h = **hb, &f = **fb, &c = **cb, &o = **ob, &k = **kb, &tmf = **mb, &j = **jb;

    // 2. The earlier discharge goes.
    ST_TRY(i.set_filter(""));
    ST_TRY(i.set_order(""));
    {
        auto rows = live_rows(i);
        if (!rows) return rows.error();
        for (uint32_t n : *rows) {
            ST_TRY(i.go(n));
            // The notes written below carry the same number 20, so a repeated run replaces the
            // earlier discharge instead of adding to it.
            if (i.get("nr_lucrnou")->as_number() == 20) ST_TRY(i.delete_row());
        }
        ST_TRY(i.flush());
    }

    // 3. The locations: working totals set to zero, the selected shops taken.
    ST_TRY(r.set_filter(""));
    ST_TRY(h.set_filter(""));
    ST_TRY(h.set_order(""));
    std::vector<uint32_t> cleared;
    std::vector<shop> shops;
    std::unordered_map<std::string, size_t> shop_of;
    {
        auto rows = live_rows(h);
        if (!rows) return rows.error();
        for (uint32_t n : *rows) {
            ST_TRY(h.go(n));
            row_reader x(h);
            // A location marked `nu_selecta` is not even zeroed: its row keeps the totals it had.
            if (x.num("nu_selecta") != 0) continue;
            int kind = static_cast<int>(x.num("tip_gest"));
            shop s;
            s.recno = n;
            s.cod_g = x.text("cod_g");
            s.ana_mag = x.trimmed("ana_mag");
            s.tip_stoc = static_cast<int>(x.num("tip_stoc"));
            ST_TRY(x.status());
            cleared.push_back(n);
            if (kind != 1) continue;
            // The index is taken just before `push_back`, so it is the place the shop is about to
            // get. Where a code occurs twice, the first row receives the movements; the second is
            // still a shop, with opening balances only.
            shop_of.try_emplace(rt(s.cod_g), shops.size());
            shops.push_back(std::move(s));
        }
    }

    // 4. Opening balances of 4428, 371 and 378 with the shop's analytic.
    ST_TRY(f.set_filter(""));
    for (auto& s : shops) {
        // Each account fills a debit and credit pair: 4428 for VAT, 371 for goods, 378 for markup.
        ST_TRY(opening_of(f, "4428", s.ana_mag, s.v[tvaidb], s.v[tvaicd]));
        ST_TRY(opening_of(f, "371", s.ana_mag, s.v[mfidb], s.v[mficd]));
        ST_TRY(opening_of(f, "378", s.ana_mag, s.v[adaidb], s.v[adaicd]));
    }

    // 5. The month's lines.
    std::unordered_map<std::string, base::Date> doc_date;
    {
        ST_TRY(o.set_filter(""));
        auto rows = live_rows(o);
        if (!rows) return rows.error();
        for (uint32_t n : *rows) {
            ST_TRY(o.go(n));
            row_reader x(o);
            auto nrf = x.trimmed("nrf");
            auto d = x.date("data");
            ST_TRY(x.status());
            doc_date.try_emplace(nrf, d);
        }
    }
    std::unordered_map<int, int> type_class;
    {
        auto rows = live_rows(tmf);
        if (!rows) return rows.error();
        for (uint32_t n : *rows) {
            ST_TRY(tmf.go(n));
            row_reader x(tmf);
            int ord = static_cast<int>(x.num("ord")), stoc = static_cast<int>(x.num("stoc"));
            ST_TRY(x.status());
            type_class.try_emplace(ord, stoc);
        }
    }
    struct art {
        double tva;
        int tip_mf;
    };
    std::unordered_map<std::string, art> arts;
    {
        auto rows = live_rows(k);
        if (!rows) return rows.error();
        for (uint32_t n : *rows) {
            ST_TRY(k.go(n));
            row_reader x(k);
            auto den = x.trimmed("den_m");
            art ar{x.num("tva"), static_cast<int>(x.num("tip_mf"))};
            ST_TRY(x.status());
            arts.try_emplace(den, ar);
        }
    }
    {
        ST_TRY(c.set_filter(""));
        ST_TRY(c.set_order(""));
        auto rows = live_rows(c);
        if (!rows) return rows.error();
        for (uint32_t n : *rows) {
            ST_TRY(c.go(n));
            row_reader x(c);
            int kind = static_cast<int>(x.num("tip_art"));
            // Kind 0 is opening stock, which already comes in through the balances of step 4; kind
            // 8 is left out as well.
            if (kind == 0 || kind == 8) continue;
            auto at = shop_of.find(x.trimmed("cod_g"));
            if (at == shop_of.end()) continue;
            shop& s = shops[at->second];
            if (!(s.tip_stoc == 1 || s.tip_stoc == 2 || s.tip_stoc == 3 || s.tip_stoc == 7)) continue;
            auto d = doc_date.find(x.trimmed("refer"));
            // A line is dated by its document. With an unknown or undated document, or one outside
            // the month, it counts nowhere.
            if (d == doc_date.end() || d->second.empty() || d->second < first || last < d->second) continue;
            auto ar = arts.find(x.trimmed("den_m"));
            if (ar == arts.end()) continue;
            auto cls = type_class.find(ar->second.tip_mf);
            // A type missing from `tip_mf` is treated like class 2 and above: the line is passed
            // over.
            if (cls == type_class.end() || cls->second >= 2) continue;
            if (ar->second.tip_mf == a.s_amb) continue;
            const double q = x.num("cant"), pin = x.num("pret_in"), pmag = x.num("pret_mag"),
                         pout = x.num("pret_out"), dif = x.num("dif_pret"), tva_v = x.num("tva_v");
            const bool in = x.logical("in");
            ST_TRY(x.status());
            const double t = ar->second.tva;
            // Rounded after multiplying, once per line: with two decimals, 0.333 a unit by 3 gives
            // 1.00, where rounding the unit first would give 0.99.
            const double vat = rnd(f_tvan(p, pmag, t) * q, nz);
            if (in) {
                const double markup = rnd(f_ada(p, pin, pmag, t) * q, nz);
                const double value = rnd(q * pin, kind == 3 ? a.s_zeci : 2);
                // Picks the first field of a triple: an entry of kind 15 adds to `mfipv`, `adaipv`
                // and `tvaipv`.
                int base = kind == 3 ? mfinf : kind == 15 ? mfipv : mfin;
                s.v[base] += value;
                s.v[base + 1] += markup;
                s.v[base + 2] += vat;
                continue;
            }
            const double value = rnd(q * pin, 2);
            const double markup = q * f_ada(p, pin, pmag, t);
            if (kind == 2) {
                // The price difference holds VAT, which is taken out of it. With `pmag` 100,
                // `pnew` 90, `q` 2 and `t` 25, `dd` is 20, `dt` is 20 * 25 / 125 = 4, so `adaoutf`
                // falls by 16 and `tvaoutf` by 4.
                if (std::fabs(dif) > 0.01) {
                    double pnew = f_newam(p, pmag, dif, tva_v);
                    double dd = rnd(pmag * q - pnew * q, 2);
                    double dt = rnd(dd * t / (100 + t), 2);
                    s.v[adaoutf] -= dd - dt;
                    s.v[tvaoutf] -= dt;
                }
                s.v[monf] += rnd(q * pout, a.s_zeci);
                // Here VAT is added on top of the price, not taken out of it: `pout` 100 at rate
                // 25 gives 25 a unit.
                s.v[dinctf] += rnd(pout * t * q / 100, a.s_zeci);
                continue;
            }
            int base = kind == 15 ? mfopv : kind == 5 ? mfobc : mfout;
            s.v[base] += value;
            s.v[base + 1] += markup;
            s.v[base + 2] += vat;
        }
    }

    // 6. The month's collections; consignment ones are posted at once.
    std::vector<posting> consignments;
    {
        ST_TRY(j.set_filter(""));
        auto rows = live_rows(j);
        if (!rows) return rows.error();
        for (uint32_t n : *rows) {
            ST_TRY(j.go(n));
            row_reader x(j);
            auto at = shop_of.find(x.trimmed("cod_g"));
            if (at == shop_of.end()) continue;
            base::Date d = x.date("data_plt");
            // A collection belongs to the month by its payment date; a blank date leaves it out.
            if (d.empty() || d < first || last < d) continue;
            shop& s = shops[at->second];
            const double in = x.num("incasat"), vat = x.num("dincaretva"), pc = x.num("p_consig");
            const int bc = static_cast<int>(x.num("bc"));
            const bool consig = x.num("consig") == 1;
            ST_TRY(x.status());
            if (consig) {
                // The three parts become kinds 36, 37 and 38. Their totals are stored on the
                // shop's row but take no part in K or the discharge values of step 7.
                const double parts[3] = {*moncon(in, 1, pc), *moncon(in, 2, pc), *moncon(in, 3, pc)};
                s.v[depcons] += parts[0];
                s.v[adacons] += parts[1];
                s.v[tvacons] += parts[2];
                s.v[tvacmon] += vat;
                for (int kpart = 0; kpart < 3; ++kpart) consignments.push_back({36 + kpart, parts[kpart], s.cod_g});
            } else if (bc >= 0 && bc <= 95) {
                s.v[monetar] += in - vat;
                s.v[dincaretva] += vat;
            } else if (bc >= 96) {
                // From 96 up the sign is turned: `incasat` -125 with VAT -25 raises `pv` by 100
                // and `tvapv` by 25.
                s.v[pv] -= in - vat;
                s.v[tvapv] -= vat;
            }
        }
    }
    for (auto& cp : consignments) {
        auto found = ledger::seek_in(r, "ord2",
                                     tables::Value(ledger::str_n(3, 2) + ledger::str_n(cp.la_ce, 2) +
                                                   ledger::pad_to(cp.cod_g, 6)));
        if (!found) return found.error();
        if (!*found) continue;
        std::vector<uint32_t> rules;
        while (!r.eof()) {
            row_reader x(r);
            // Both codes are compared as stored, with their blanks, which is why `cod_g` is not
            // trimmed in the shop record. Unlike in `appe25nt`, the rule must name this very
            // location, not a pattern.
            bool same = x.num("nr_lucrnou") == 3 && x.num("la_ce") == cp.la_ce && x.text("cod_g") == cp.cod_g;
            ST_TRY(x.status());
            if (!same) break;
            rules.push_back(r.recno());
            ST_TRY(r.skip(1));
        }
        for (uint32_t rule : rules) {
            ST_TRY(r.go(rule));
            ST_TRY(appe10nt(p, cp.amount));
        }
    }

    // 7. K and the discharge values.
    const int coef_dec = [&] {
        int fi = h.field_index("coef");
        return fi < 0 ? 4 : static_cast<int>(h.structure()[fi].decimals);
    }();
    for (auto& s : shops) {
        auto& v = s.v;
        // With `k_cum` 2 the exits in `mfout`, `adaout` and `tvaout` are not taken off; otherwise
        // they are.
        if (a.k_cum == 2) {
            v[mft] = v[mfin] + v[mfinf] + v[mfipv] - v[mfopv] - v[mfobc] - v[pv];
            v[adat] = v[adain] + v[adainf] + v[adaipv] - v[adaoutf] - v[adaopv] - v[adaobc];
            v[tvat] = v[tvain] + v[tvainf] + v[tvaipv] - v[tvaoutf] - v[tvaopv] - v[tvaobc] - v[tvapv];
        } else {
            v[mft] = v[mfin] + v[mfinf] + v[mfipv] - v[mfout] - v[mfopv] - v[mfobc] - v[pv];
            v[adat] = v[adain] + v[adainf] + v[adaipv] - v[adaout] - v[adaoutf] - v[adaopv] - v[adaobc];
            v[tvat] = v[tvain] + v[tvainf] + v[tvaipv] - v[tvaout] - v[tvaoutf] - v[tvaopv] - v[tvaobc] - v[tvapv];
        }
        // The base of K: with `mfidb` 1190, `tvaicd` 190, `adaicd` 200, `mft` 500 and `adat` 100,
        // D is 1600 and K is 300 / 1600 = 0.1875.
        const double D = v[mfidb] - v[tvaicd] + v[mft] + v[adat];
        // With no base, the values derived from K stay 0 and give no notes, while `pv` and `tvapv`
        // can still be posted.
        if (D == 0) continue;
        const double K = rnd((v[adaicd] + v[adat]) / D, coef_dec);
        v[coef] = K;
        if (a.k_cum == 2) {
            // K is applied to what went out: `c7` 1000 and K 0.1875 give a markup of 187.50 and
            // goods of 812.50.
            v[c7] = v[monetar] + v[monf] + v[mfopv] + v[adaopv] + v[mfobc] + v[adaobc] + v[pv];
            v[admst] = rnd(K * v[c7], nz);
            v[admfv] = v[admst];
            v[mfdesc] = v[c7] - v[admfv];
            v[tvadesc] = v[dincaretva] + v[dinctf] + v[tvaoutf] + v[tvaopv] + v[tvaobc] + v[tvapv];
        } else {
            // Here `c7` is what remains, so K gives the markup left in stock and the markup to
            // discharge is the rest. Following the figures at D with `monetar` 600: `c7` is 1000,
            // `admst` 187.50, `admfv` 300 - 187.50 = 112.50 and `mfdesc` 487.50.
            v[c7] = v[mfidb] - v[mficd] - v[tvaicd] + v[tvaidb] + v[mft] + v[adat] - v[monetar] - v[monf];
            v[admst] = rnd(K * v[c7], nz);
            v[admfv] = v[adaicd] - v[adaidb] + v[adat] - v[admst];
            v[mfdesc] = v[monetar] + v[monf] - v[admfv];
            v[tvadesc] = v[dincaretva];
        }
    }

    // The location rows: zeros for every location taken, the totals for the shops.
    std::unordered_map<uint32_t, const shop*> by_row;
    // Pointers into `shops` are kept from here on, so the vector must not grow any more.
    for (auto& s : shops) by_row[s.recno] = &s;
    for (uint32_t n : cleared) {
        ST_TRY(h.go(n));
        row_writer w(h);
        auto it = by_row.find(n);
        for (int t = 0; t < n_totals; ++t) {
            // A location that is no shop keeps its `mft`, `adat` and `tvat`; its other totals are
            // set to zero.
            if (it == by_row.end() && (t == mft || t == adat || t == tvat)) continue;
            w.set(total_names[t], tables::Value(it == by_row.end() ? 0.0 : it->second->v[t]));
        }
        ST_TRY(w.status());
    }
    ST_TRY(h.flush());

    // 8. The discharge notes, shops in the order of their codes.
    std::vector<const shop*> ordered;
    for (auto& s : shops) ordered.push_back(&s);
    std::sort(ordered.begin(), ordered.end(), [](const shop* x, const shop* y) { return x->cod_g < y->cod_g; });
    // The consignment search used the tag `ord2`; `appe25nt` needs the rules of one work number
    // and kind side by side.
    ST_TRY(r.set_order("ord5"));
    struct note_kind {
        int la_ce;
        int total;
        const char* text;
    };
    // Each entry sends one total to the rules of its kind. A zero total, or a kind without rules,
    // writes nothing.
    static const note_kind notes[] = {{21, mfdesc, "Desc.mag. cheltuiala cu marfa"},
                                      {18, admfv, "Desc.mg. adaos la mf.vinduta"},
                                      {19, tvadesc, "Desc.mg. tva din monetare"},
                                      {56, pv, "P.V.imputatii, val.fara TVA"},
                                      {57, tvapv, "P.V.imputatii, val. TVA"}};
    for (const shop* s : ordered)
        for (auto& nk : notes) ST_TRY(appe25nt(p, 20, nk.la_ce, s->v[nk.total], s->cod_g, nk.text));

    // 9. The form's save.
    if (auto* form = p.form()) {
        // Without a form the step ends well with no save. A refused save is made an error, so that
        // the step fails instead of passing as saved.
        auto saved = form->updaterows();
        if (!saved) return saved.error();
        if (!*saved) return base::make_error(0, "clcmag: the form did not save");
    }
    return {};
}

}  // namespace

base::Result<bool> clcmag(calcule::proc& p) {
    const auto& a = core::goapp();
    if (a.w_ro || a.s_incmag == 0) return false;
    // `lock` lives until the function returns, so it covers the whole step.
    auto lock = calcule::month_lock::take(a.calefis, ledger::working_date(), "clcmag");
    if (!lock) return lock.error();
    auto st = calcule::run_step(p, "clcmag", [&] { return discharge(p); });
    if (!st) return st.error();
    return true;
}

}  // namespace stock
