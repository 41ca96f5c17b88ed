// The shop passes of the rule-driven posting: transfer entries valued at retail price (value
// kinds 85 to 87), then the document's totals per shop by the document's kind.
#include <map>
#include <tuple>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/grouping.h"
#include "calcule/ledger/posting.h"
#include "calcule/ledger/rows.h"
#include "calcule/ledger/selection.h"
#include "calcule/proc.h"
#include "calcule/stock/prices.h"
#include "core/app.h"
#include "tables/workspace.h"

namespace ledger {

namespace {

// Running sums of the second pass, one element per location, counter-location, direction and
// packaging flag. `head` takes its document reference and article kind from the line that opened
// the row, since neither is part of the key. The `sold_*` and `*_diff` sums stay 0 unless the row
// meets sale lines.
struct shop_row {
    line_group head;  // location, counter-location, entry flag, document number, line kind
    bool packaging = false;
    double input = 0, vat = 0, markup = 0, sold_input = 0, sold_markup = 0, sold_vat = 0, markup_diff = 0,
           vat_diff = 0;
};

// The method of each location of `h` (-1 when the location is missing).
base::Result<int> method_of(calcule::proc& p, std::map<std::string, int>& cache, const std::string& cod_g) {
    // Each location is sought once per run: the result is kept in `cache`, and so is the -1 of a
    // missing location. A failed read returns before the `emplace` below, so errors are not
    // cached.
    auto it = cache.find(cod_g);
    if (it != cache.end()) return it->second;
    auto h = table_of(p, "h");
    if (!h) return h.error();
    auto f = seek_in(**h, "cod_g", tables::Value(pad_to(cod_g, 6)));
    if (!f) return f.error();
    int m = -1;
    if (*f) {
        auto v = (*h)->get("tip_stoc");
        if (!v) return v.error();
        m = static_cast<int>(v->as_number());
    }
    cache.emplace(cod_g, m);
    return m;
}

}  // namespace

// Posts through `nt3_5` and `nt3_2`, which receive the amounts one at a time while the matching
// row of `temp_3` is current. Both passes read the same `lines`, but each builds its own groups
// and its own `temp_3`. The first error ends the method.
base::Status shop_passes(calcule::proc& p, run_ctx& ctx, std::string_view xnrf) {
    const auto& app = core::goapp();
    auto ot = table_of(p, "o");
    if (!ot) return ot.error();
    auto doc = read_fact(**ot);
    if (!doc) return doc.error();
    auto lines = document_lines(p, xnrf);
    if (!lines) return lines.error();
    const int zeci = app.s_zeci, nrz = p.nrz_tvan;

    // First pass: transfer entries.
    {
        using key_t = std::tuple<std::string, double, double, std::string, double, int, std::string, int, std::string, int>;
        // Both prices and the article rate are in the key, so a group has one price pair and its
        // value can be computed from the summed quantity. The map holds an index into `groups`,
        // because references would not survive the vector's growth.
        std::map<key_t, size_t> at;
        std::vector<line_group> groups;
        std::vector<std::tuple<double, double, double>> prices;  // input price, retail price, article rate
        for (const auto& d : *lines) {
            const misc_row& l = d.line;
            if (l.tip_art != 6 || !l.in) continue;
            key_t k{l.cod_g, l.pret_in, l.pret_mag, l.locons, d.art_tva, d.tip_mf, d.denum, l.c_profi, l.refer, l.tip_art};
            auto it = at.find(k);
            if (it == at.end()) {
                line_group g;
                g.cod_g = l.cod_g;
                g.locons = l.locons;
                g.tip_mf = d.tip_mf;
                g.denum = d.denum;
                g.c_profi = l.c_profi;
                g.refer = l.refer;
                g.tip_art = l.tip_art;
                g.in = true;
                it = at.emplace(k, groups.size()).first;
                groups.push_back(std::move(g));
                // `prices` runs parallel to `groups`: element n of both describes the same group,
                // so they must grow together.
                prices.emplace_back(l.pret_in, l.pret_mag, d.art_tva);
            }
            groups[it->second].cant += l.cant;
        }
        if (!groups.empty()) {
            auto t3 = write_temp_3(p, groups);
            if (!t3) return t3.error();
            ctx.temp_3 = *t3;
            for (size_t n = 0; n < groups.size(); ++n) {
                // Table rows count from 1 and the vector from 0, so group n is row n + 1.
                if (auto s = (*t3)->go(static_cast<uint32_t>(n + 1)); !s) return s;
                const auto& g = groups[n];
                auto [pin, pmag, rate] = prices[n];
                double q = g.cant;
                // Markup is the remainder, so the three parts add up to the rounded retail value.
                // For 10 pieces bought at 8.00 and sold at 11.90, with 1.90 from `f_tvan`, input
                // is 80.00, VAT 19.00 and markup 119.00 - 80.00 - 19.00 = 20.00.
                double input = base::round_to(q * pin, zeci);
                double vat = base::round_to(stock::f_tvan(p, pmag, rate) * q, 2);
                double markup = base::round_to(q * pmag, zeci) - input - vat;
                // Rounding to 6 decimals removes the binary residue that the subtraction can leave
                // in the markup.
                if (auto s = nt3_5(p, ctx, 6, 85, g.cod_g, g.locons, base::round_to(input, 6), g.tip_mf); !s) return s;
                if (auto s = nt3_5(p, ctx, 6, 86, g.cod_g, g.locons, base::round_to(markup, 6), g.tip_mf); !s) return s;
                if (auto s = nt3_5(p, ctx, 6, 87, g.cod_g, g.locons, base::round_to(vat, 6), g.tip_mf); !s) return s;
            }
        }
    }

    // Second pass: the totals per shop.
    std::map<std::string, int> methods;
    using key_t = std::tuple<std::string, bool, bool, std::string>;
    // Prices are not in this key, so lines of different prices share a row. That is why the
    // amounts below are computed line by line.
    std::map<key_t, size_t> at;
    std::vector<shop_row> rows;
    for (const auto& d : *lines) {
        const misc_row& l = d.line;
        auto m = method_of(p, methods, l.cod_g);
        if (!m) return m.error();
        // Locations whose method is not 1, 2, 3 or 7 are skipped, and with them the missing ones,
        // which come back as -1.
        if (!(*m == 1 || *m == 2 || *m == 3 || *m == 7)) continue;
        const bool packaging = d.tip_mf == app.s_amb;
        key_t k{l.cod_g, packaging, l.in, l.locons};
        auto it = at.find(k);
        if (it == at.end()) {
            shop_row r;
            r.head.cod_g = l.cod_g;
            r.head.locons = l.locons;
            r.head.in = l.in;
            r.head.refer = l.refer;
            r.head.tip_art = l.tip_art;
            r.packaging = packaging;
            it = at.emplace(k, rows.size()).first;
            rows.push_back(std::move(r));
        }
        shop_row& r = rows[it->second];
        const double q = l.cant;
        // Each line is rounded before it is added, unlike the first pass. With 2 decimals, three
        // lines of one piece at 0.333 give 0.33 * 3 = 0.99, where the summed quantity would give
        // 1.00.
        double input = base::round_to(q * l.pret_in, zeci);
        double vat = base::round_to(stock::f_tvan(p, l.pret_mag, l.tva_v) * q, 2);
        double markup = base::round_to(q * l.pret_mag, zeci) - input - vat;
        double actual = stock::f_newam(p, l.pret_mag, l.dif_pret, l.tva_v);
        double vat_actual = base::round_to(stock::f_tvan(p, actual, l.tva_v) * q, nrz);
        r.input += input;
        r.vat += vat;
        r.markup += markup;
        // `sold_vat` is taken at the price from `f_newam`, while `sold_markup` uses the listed
        // `pret_mag`. The differences below compare the two prices.
        if (l.tip_art == 2 && !packaging) {
            r.sold_input += input;
            r.sold_markup += markup;
            if (l.tva_v != 0) r.sold_vat += vat_actual;
            // Old figures use the listed price and the article's rate, new ones the price from
            // `f_newam` and the line's rate. The difference keeps its sign: 19.00 before and 17.10
            // after adds -1.90.
            double old_vat = base::round_to(stock::f_tvan(p, l.pret_mag, d.art_tva) * q, nrz);
            double new_vat = base::round_to(stock::f_tvan(p, actual, l.tva_v) * q, nrz);
            r.vat_diff += new_vat - old_vat;
            double old_mk = base::round_to(stock::f_ada(p, l.pret_in, l.pret_mag, d.art_tva) * q, nrz);
            double new_mk = base::round_to(stock::f_ada(p, l.pret_in, actual, l.tva_v) * q, nrz);
            r.markup_diff += new_mk - old_mk;
        }
    }
    // Without shop rows `ctx.temp_3` stays as the first pass left it.
    if (rows.empty()) return {};
    std::vector<line_group> heads;
    // Packaging rows are written too, although the loop below posts nothing for them, so that row
    // n + 1 of the table still matches `rows[n]`.
    for (const auto& r : rows) heads.push_back(r.head);
    auto t3 = write_temp_3(p, heads);
    if (!t3) return t3.error();
    ctx.temp_3 = *t3;
    for (size_t n = 0; n < rows.size(); ++n) {
        const shop_row& r = rows[n];
        if (r.packaging) continue;
        if (auto s = (*t3)->go(static_cast<uint32_t>(n + 1)); !s) return s;
        const std::string& cg = r.head.cod_g;
        const std::string& lc = r.head.locons;
        base::Status st;
        // Once `st` holds an error, the remaining calls of the same `case` do nothing, and the
        // check after the `switch` returns that first error.
        auto two = [&](int work, int la_ce, double v) {
            if (st) st = nt3_2(p, ctx, work, la_ce, base::round_to(v, 6));
        };
        auto five = [&](int work, int la_ce, double v) {
            if (st) st = nt3_5(p, ctx, work, la_ce, cg, lc, base::round_to(v, 6));
        };
        // The choice follows the document's kind, not the kind of the lines. A kind without a
        // `case` posts nothing.
        switch (doc->tip_art) {
            case 1: two(3, 51, r.input), two(3, 52, r.markup), two(3, 53, r.vat); break;
            case 15: {
                // Entries and exits share the same value kinds here, so exits are posted with a
                // minus: markup 20 in and 5 out gives 20 and -5.
                double sign = r.head.in ? 1 : -1;
                two(15, 61, sign * r.markup), two(15, 62, sign * r.vat);
                break;
            }
            case 5: five(5, 58, r.input), five(5, 59, r.markup), five(5, 60, r.vat); break;
            case 6:
                if (r.head.in) five(6, 42, r.input), five(6, 49, r.markup), five(6, 50, r.vat);
                else five(6, 45, r.input), five(6, 43, r.markup), five(6, 44, r.vat);
                break;
            case 2:
                two(2, 46, r.sold_input), two(2, 47, r.sold_markup), two(2, 48, r.sold_vat),
                    two(2, 63, r.markup_diff), two(2, 64, r.vat_diff);
                break;
            default: break;
        }
        if (!st) return st;
    }
    return {};
}

}  // namespace ledger
