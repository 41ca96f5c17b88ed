/*
 * Computes the stock of one location by loading the working month's lines through month_data and
 * adding them up per article and per price that the location's method carries. stoc1g and
 * stoc1g1zi differ in how they split lines over opening, entered and issued stock; both hand their
 * sums to write_stoc1, which merges them as the method asks and fills a cursor. stoc1den picks the
 * lines of one article itself or asks fifo for a batch, and fifo spreads outputs over dated
 * entries. The returned pointers refer to cursors of the workspace, so the caller does not free
 * them.
 */
#include "calcule/stock/onhand.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/proc.h"
#include "calcule/stock/stock_data.h"
#include "core/app.h"
#include "core/helpers.h"
#include "tables/workspace.h"

namespace stock {

namespace {

using key3 = std::tuple<std::string, double, double>;  // article, input price, retail price

struct sums {
    double ini = 0, intr = 0, out = 0;
};

// Prices compare as exact doubles, so 2.5 and 2.50001 are two batches. Keys that compare equal
// must hash equal.
struct key3_hash {
    size_t operator()(const key3& k) const {
        size_t h = std::hash<std::string>()(std::get<0>(k));
        h ^= std::hash<double>()(std::get<1>(k)) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= std::hash<double>()(std::get<2>(k)) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};
using grouped = std::unordered_map<key3, sums, key3_hash>;

// write_stoc1 adds doubles while walking the groups; a fixed order keeps the last digits of those
// sums from depending on the hash table's layout.
std::map<key3, sums> ordered(const grouped& g) { return std::map<key3, sums>(g.begin(), g.end()); }

base::Date end_or_default(base::Date end) {
    return end.empty() ? core::data31(ledger::working_date()) : end;
}

// write_stoc1 sets these fields by name, so the names must agree in both places. Prices and
// quantities keep five decimals.
tables::Structure stoc1_fields() {
    return {tables::fchar("den_m", 40), tables::fchar("cod", 15),     tables::fnum("pret_in", 16, 5),
            tables::fnum("pret_mag", 16, 5), tables::fnum("tip_mf", 5), tables::fnum("tva", 6, 2),
            tables::fchar("um", 5),          tables::fnum("ini", 15, 5), tables::fnum("intr", 15, 5),
            tables::fnum("out", 15, 5)};
}

// Shapes the sums of step 3 by the location's method and writes `stoc1`.
base::Result<tables::Table*> write_stoc1(calcule::proc& p, const month_data& m, const std::map<key3, sums>& all) {
    int method = m.loc.tip_stoc;
    auto ws = ledger::workspace_of(p);
    if (!ws) return ws.error();
    std::map<key3, sums> shaped;
    // Filled only under method 4. The input price leaves the key when the batches merge, so the
    // value has to be gathered before that.
    std::map<std::string, std::pair<double, double>> avg;  // article: value, quantity
    for (const auto& [k, s] : all) {
        const auto& [den, pi, pm] = k;
        const article* a = m.find_article(den);
        // A group whose article is not found is left out, so the lookup in the writing loop below
        // always finds one.
        if (!a) continue;
        bool typed_stocked = m.stocked_type(a->tip_mf);
        key3 to = k;
        // Chooses the key a group is merged under; a price set to 0 no longer separates rows.
        // Under method 3, 4 pieces at retail price 10 and 6 at 12 become one row of 10 pieces.
        // Method 4 and the default also drop articles whose type is not stocked, while the other
        // methods keep them.
        switch (method) {
            case 1: break;
            case 2:
            case 7: to = {den, 0.0, pm}; break;
            case 3: to = {den, 0.0, 0.0}; break;
            case 4:
                if (!typed_stocked) continue;
                to = {den, 0.0, 0.0};
                // Opening stock and entries weigh in the average, outputs do not. 10 pieces at 2
                // and 30 at 4 gather value 140 and quantity 40, a price of 3.5 however much was
                // issued.
                avg[den].first += pi * (s.ini + s.intr);
                avg[den].second += s.ini + s.intr;
                break;
            default:
                if (!typed_stocked) continue;
                to = {den, pi, 0.0};
        }
        auto& d = shaped[to];
        d.ini += s.ini;
        d.intr += s.intr;
        d.out += s.out;
    }
    auto cur = (*ws)->create_cursor("stoc1", stoc1_fields());
    if (!cur) return cur.error();
    tables::Table& t = **cur;
    int nrzpr1 = core::goapp().nrzpr1;
    for (const auto& [k, s] : shaped) {
        const auto& [den, pi, pm] = k;
        const article* a = m.find_article(den);
        double price = pi;
        if (method == 4) {
            auto [v, q] = avg[den];
            // Opening stock and entries can cancel out, for instance 5 and -5; the price is then 0
            // instead of a division by zero.
            price = q == 0 ? 0 : base::round_to(v / q, nrzpr1);
        }
        ledger::row_io w(t);
        if (auto st = t.append_blank(); !st) return st.error();
        w.set("den_m", tables::Value(den));
        w.set("cod", tables::Value(a->cod));
        w.set("pret_in", tables::Value(price));
        w.set("pret_mag", tables::Value(pm));
        w.set("tip_mf", tables::Value(a->tip_mf));
        w.set("tva", tables::Value(a->tva));
        w.set("um", tables::Value(a->um));
        w.set("ini", tables::Value(s.ini));
        w.set("intr", tables::Value(s.intr));
        w.set("out", tables::Value(s.out));
        if (!w.ok()) return w.status().error();
    }
    if (auto st = t.go_top(); !st) return st.error();
    return &t;
}

}  // namespace

base::Result<tables::Table*> stoc1g(calcule::proc& p, std::string_view cod_g, base::Date end) {
    end = end_or_default(end);
    auto m = month_data::load(p, cod_g);
    if (!m) return m.error();
    int method = m->loc.tip_stoc;
    grouped all;
    for (const auto& l : m->lines) {
        // A line without a document has no date to compare, so it passes the limit and is counted.
        if (l.has_doc && l.doc_date > end) continue;
        // A price the method does not carry becomes 0, so lines that differ only in that price
        // share a group.
        key3 k{l.den_m, carries_pret_in(method) ? l.pret_in : 0.0, carries_pret_mag(method) ? l.pret_mag : 0.0};
        auto& s = all[k];
        if (l.tip_art == 0)
            s.ini += l.cant;
        else if (l.in)
            s.intr += l.cant;
        else
            s.out += l.cant;
    }
    return write_stoc1(p, *m, ordered(all));
}

// Movements before start are netted into the opening stock. With start on the 10th, 5 pieces
// entered on the 3rd and 2 issued on the 4th give ini 3, while an entry on the 10th itself goes to
// intr.
base::Result<tables::Table*> stoc1g1zi(calcule::proc& p, std::string_view cod_g, base::Date start, base::Date end) {
    end = end_or_default(end);
    auto m = month_data::load(p, cod_g);
    if (!m) return m.error();
    int method = m->loc.tip_stoc;
    grouped all;
    for (const auto& l : m->lines) {
        if (l.has_doc && l.doc_date > end) continue;
        key3 k{l.den_m, carries_pret_in(method) ? l.pret_in : 0.0, carries_pret_mag(method) ? l.pret_mag : 0.0};
        auto& s = all[k];
        // This test comes first because such lines are opening stock with or without a document.
        // Any other line without a document cannot be placed before or after start and is left out
        // here, whereas stoc1g counts it.
        if (l.tip_art == 0)
            s.ini += l.cant;
        else if (!l.has_doc)
            continue;
        else if (l.doc_date < start)
            s.ini += l.in ? l.cant : -l.cant;
        else if (l.in)
            s.intr += l.cant;
        else
            s.out += l.cant;
    }
    return write_stoc1(p, *m, ordered(all));
}

// metoda is the caller's mode, method the setting of the location: the first decides how the
// answer is computed, the second which price filters apply. data matters only in modes 6 and 7;
// the others take the article's lines whatever their date.
base::Result<double> stoc1den(calcule::proc& p, std::string_view cod_g, int metoda, std::string_view den_m,
                              double pret_in, double pret_mag, int detail, base::Date data) {
    auto m = month_data::load(p, cod_g);
    if (!m) return m.error();
    int method = m->loc.tip_stoc;
    bool in_c = carries_pret_in(method), mag_c = carries_pret_mag(method);
    std::string den(base::rtrim(den_m));
    const article* a = m->find_article(den);
    std::vector<const line*> lines;
    // An unknown article or a type that is not stocked leaves the list empty: the sum is then 0
    // and the detail cursor has no rows, without an error.
    if (a && m->stocked_type(a->tip_mf)) {
        for (const auto& l : m->lines) {
            if (l.den_m != den) continue;
            // Under method 4 the input price given by the caller does not narrow the lines. Prices
            // match exactly, with no tolerance.
            if (pret_in != 0 && in_c && method != 4 && l.pret_in != pret_in) continue;
            if (pret_mag != 0 && mag_c && l.pret_mag != pret_mag) continue;
            lines.push_back(&l);
        }
    }
    // Splits a line into three quantities, at most one of them not 0. An opening line counts only
    // when it is marked as an entry.
    auto qty = [](const line& l, double& ini, double& intr, double& out) {
        ini = intr = out = 0;
        if (l.tip_art == 0) {
            if (l.in) ini = l.cant;
        } else if (l.in) {
            intr = l.cant;
        } else {
            out = l.cant;
        }
    };
    if (detail == 0) {
        // fifo loads the month again and filters for itself, so the lines gathered above play no
        // part. As a side effect it rebuilds tmpp3 and tmps2 and leaves tmps2 selected.
        if (metoda == 6 || metoda == 7) {
            fifo_filter f{std::string(den_m), pret_in, pret_mag, data};
            auto t = fifo(p, cod_g, f);
            if (!t) return t.error();
            if ((*t)->eof()) return 0.0;
            ledger::row_io r(**t);
            // This is the remainder of the one batch the cursor stands on, not of all batches: 10
            // in and 7 out give 3. It is negative when fifo booked a shortage on that batch.
            double rest = r.num("intr") - r.num("out");
            if (!r.ok()) return r.status().error();
            return rest;
        }
        if (metoda == 1 || metoda == 2 || metoda == 4 || metoda == 5) {
            double s = 0;
            for (const line* l : lines) {
                double i, e, o;
                qty(*l, i, e, o);
                s += i + e - o;
            }
            return s;
        }
        return 0.0;
    }
    // Any other detail or mode ends here, before temp is created.
    if (detail != 1 || metoda < 1 || metoda > 7) return 0.0;
    // The sort is stable, so lines with the same prices and day keep the order in which the
    // month's data lists them.
    std::stable_sort(lines.begin(), lines.end(), [](const line* x, const line* y) {
        return std::tie(x->pret_in, x->pret_mag, x->doc_date) < std::tie(y->pret_in, y->pret_mag, y->doc_date);
    });
    auto ws = ledger::workspace_of(p);
    if (!ws) return ws.error();
    tables::Structure s = {tables::fnum("ini", 15, 5),     tables::fnum("intr", 15, 5),  tables::fnum("out", 15, 5),
                           tables::fchar("refer", 15),     tables::fnum("tip_art", 2),   tables::fdate("data"),
                           tables::fchar("den_m", 40),     tables::fnum("pret_in", 16, 5),
                           tables::fnum("pret_mag", 16, 5), tables::fnum("pret_out", 16, 5),
                           tables::fchar("cod_f", 15),     tables::fchar("den_b", 60),   tables::fnum("tip_gest", 1)};
    auto cur = (*ws)->create_cursor("temp", s);
    if (!cur) return cur.error();
    tables::Table& t = **cur;
    for (const line* l : lines) {
        double i, e, o;
        qty(*l, i, e, o);
        // Mode 3 still lists the lines with their prices and partners, but with zero quantities.
        if (metoda == 3) i = e = o = 0;
        if (auto st = t.append_blank(); !st) return st.error();
        ledger::row_io w(t);
        w.set("ini", tables::Value(i));
        w.set("intr", tables::Value(e));
        w.set("out", tables::Value(o));
        w.set("refer", tables::Value(l->refer));
        w.set("tip_art", tables::Value(l->tip_art));
        w.set("data", tables::Value(l->doc_date));
        w.set("den_m", tables::Value(l->den_m));
        w.set("pret_in", tables::Value(l->pret_in));
        w.set("pret_mag", tables::Value(l->pret_mag));
        w.set("pret_out", tables::Value(l->pret_out));
        w.set("cod_f", tables::Value(l->cod_f));
        w.set("den_b", tables::Value(m->partner_name(l->cod_f)));
        w.set("tip_gest", tables::Value(m->loc.tip_gest));
        if (!w.ok()) return w.status().error();
    }
    (void)t.go_top();
    return 0.0;
}

// Batches are worked out in memory and the cursors only receive the result. Both cursors hold the
// retail price at two decimals, while batches are told apart by its full value. A batch group's
// outputs are spread as one total, so their own dates do not matter.
base::Result<tables::Table*> fifo(calcule::proc& p, std::string_view cod_g, const fifo_filter& f) {
    auto m = month_data::load(p, cod_g);
    if (!m) return m.error();
    auto ws = ledger::workspace_of(p);
    if (!ws) return ws.error();
    int method = m->loc.tip_stoc;
    bool in_c = carries_pret_in(method), mag_c = carries_pret_mag(method);
    base::Date end = core::data31(ledger::working_date());
    // Opening stock is dated the day before the month begins, which makes it older than the
    // month's entries and so used up first. For a working date in March 2024 this is 29 February.
    base::Date opening{core::data1(ledger::working_date()).jdn - 1};
    std::optional<std::string> only;
    // A blank name means no article filter, not an article without a name.
    if (f.den_m && !base::rtrim(*f.den_m).empty()) only = std::string(base::rtrim(*f.den_m));

    struct mv {
        base::Date data1;
        std::string den_m;
        double pi, pm, cin, cout;
    };
    std::vector<mv> moves;
    // An unknown location gives no movements; both cursors are still created, empty, and the call
    // succeeds.
    if (m->loc_found) {
        for (const auto& l : m->lines) {
            if (l.has_doc && l.doc_date > end) continue;
            if (only && l.den_m != *only) continue;
            const article* a = m->find_article(l.den_m);
            if (!a) continue;
            int cls = m->type_class(a->tip_mf);
            if (cls != 1 && cls != 3 && cls != 4) continue;
            bool entering = l.tip_art == 0 || l.in;
            mv x{l.tip_art == 0 ? opening : (l.has_doc ? l.doc_date : base::Date{}), l.den_m,
                 in_c ? l.pret_in : 0.0, mag_c ? l.pret_mag : 0.0, 0, 0};
            // Negative quantities change sides, so neither amount is ever below 0, which the
            // spreading below relies on: an entry of -3 becomes an output of 3. A line of 0
            // appears in tmpp3 but touches no batch.
            if (entering) {
                if (l.cant > 0) x.cin = l.cant;
                else if (l.cant < 0) x.cout = -l.cant;
            } else {
                if (l.cant > 0) x.cout = l.cant;
                else if (l.cant < 0) x.cin = -l.cant;
            }
            moves.push_back(std::move(x));
        }
    }
    tables::Structure s3 = {tables::fdate("data1"), tables::fchar("den_m", 40), tables::fnum("pret_in", 16, 5),
                            tables::fnum("pret_mag", 12, 2), tables::fnum("cantin", 15, 5),
                            tables::fnum("cantout", 15, 5)};
    auto c3 = (*ws)->create_cursor("tmpp3", s3);
    if (!c3) return c3.error();
    for (const auto& x : moves) {
        if (auto st = (*c3)->append_blank(); !st) return st.error();
        ledger::row_io w(**c3);
        w.set("data1", tables::Value(x.data1));
        w.set("den_m", tables::Value(x.den_m));
        w.set("pret_in", tables::Value(x.pi));
        w.set("pret_mag", tables::Value(x.pm));
        w.set("cantin", tables::Value(x.cin));
        w.set("cantout", tables::Value(x.cout));
        if (!w.ok()) return w.status().error();
    }
    (void)(*c3)->flush();

    struct batch {
        base::Date data1;
        std::string den_m;
        double pi, pm, intr, out;
    };
    // Entries of the same article, prices and day form one batch, so 4 and 6 pieces make 10. The
    // day stands last in the key, which makes the map yield batches of equal article and prices
    // oldest first.
    std::map<std::tuple<std::string, double, double, int32_t>, double> in_sums;
    std::map<key3, double> out_sums;
    for (const auto& x : moves) {
        if (x.cin != 0) in_sums[{x.den_m, x.pi, x.pm, x.data1.jdn}] += x.cin;
        if (x.cout != 0) out_sums[{x.den_m, x.pi, x.pm}] += x.cout;
    }
    std::vector<batch> batches;
    // Holds positions and not pointers, because batches keeps growing and may move its elements.
    std::map<key3, std::vector<size_t>> by_pool;  // in ascending date
    for (const auto& [k, q] : in_sums) {
        const auto& [den, pi, pm, d] = k;
        by_pool[{den, pi, pm}].push_back(batches.size());
        batches.push_back({base::Date{d}, den, pi, pm, q, 0});
    }
    for (const auto& [k, total] : out_sums) {
        double left = total;
        size_t last = SIZE_MAX;
        if (auto it = by_pool.find(k); it != by_pool.end()) {
            // With batches of 5 and 8 and an output of 7, the first gives 5 and the second 2.
            for (size_t i : it->second) {
                batch& b = batches[i];
                double rest = b.intr - b.out;
                if (rest <= 0) continue;
                last = i;
                if (left <= 0) break;
                double take = std::min(rest, left);
                b.out += take;
                left -= take;
            }
        }
        // More went out than came in. With batches of 5 and 8 and an output of 15, the remaining 2
        // go to the second, which then shows 8 in and 10 out.
        if (left > 0) {
            if (last != SIZE_MAX)
                batches[last].out += left;
            else
                batches.push_back({base::Date{}, std::get<0>(k), std::get<1>(k), std::get<2>(k), 0, left});
        }
    }

    tables::Structure s2 = {tables::fint("idul", true, 1, 1), tables::fdate("data1"), tables::fchar("den_m", 40),
                            tables::fnum("pret_in", 16, 5),   tables::fnum("pret_mag", 12, 2),
                            tables::fnum("intr", 15, 5),      tables::fnum("out", 15, 5)};
    auto c2 = (*ws)->create_cursor("tmps2", s2);
    if (!c2) return c2.error();
    tables::Table& t = **c2;
    for (const auto& b : batches) {
        if (auto st = t.append_blank(); !st) return st.error();
        ledger::row_io w(t);
        w.set("data1", tables::Value(b.data1));
        w.set("den_m", tables::Value(b.den_m));
        w.set("pret_in", tables::Value(b.pi));
        w.set("pret_mag", tables::Value(b.pm));
        w.set("intr", tables::Value(b.intr));
        w.set("out", tables::Value(b.out));
        if (!w.ok()) return w.status().error();
        // The filters run after the outputs are spread: leaving out an older batch earlier would
        // push its outputs onto a newer one and change that batch's remainder.
        bool drop = (f.pret_in != 0 && b.pi != f.pret_in) || (f.pret_mag != 0 && b.pm != f.pret_mag) ||
                    (!f.data1.empty() && b.data1 != f.data1);
        if (drop)
            if (auto st = t.delete_row(); !st) return st.error();
    }
    if (auto st = t.add_tag({"IDUL", "IDUL", "", false, false, false}); !st) return st.error();
    if (auto st = (*ws)->select("tmps2"); !st) return st.error();
    if (auto st = t.go_top(); !st) return st.error();
    return &t;
}

}  // namespace stock
