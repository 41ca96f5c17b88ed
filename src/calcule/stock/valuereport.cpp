/*
 * Builds the value report of one location in the cursor `fs`: goods and packaging in and out,
 * payments, and the balance before and after each row. `crerg` works out the two opening balances,
 * compares them with the ledger accounts and hands them to `crerg1`, which can also be called
 * directly with known openings. `crerg1` gathers all rows in memory, runs the balances through
 * them in report order and only then writes the cursor. The stages there depend on their order,
 * because the balances must see the netted movements and the payments.
 */
#include "calcule/stock/valuereport.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/accounts.h"
#include "calcule/proc.h"
#include "calcule/stock/prices.h"
#include "core/app.h"
#include "tables/workspace.h"

namespace stock {

namespace {

// These methods value stock at `pret_mag`; the others use `pret_in`.
bool is_shop(int metoda) { return metoda == 1 || metoda == 2 || metoda == 3 || metoda == 7; }

struct loc_row {
    bool found = false;
    std::string gest;  // as stored
    std::string ana_mag, ctamb;
    int tip_stoc = 0, verif1 = 0;
};

// Looks the location up and puts the order and position of `h` back afterwards. An unknown code is
// not an error: `found` stays false and the method is 0, so the location is valued at `pret_in`.
base::Result<loc_row> read_location(calcule::proc& p, std::string_view cod_g) {
    auto h = ledger::table_of(p, "h");
    if (!h) return h.error();
    tables::Table& t = **h;
    std::string order = t.order();
    uint32_t at = t.recno();
    loc_row r;
    auto f = ledger::seek_in(t, "COD_G", tables::Value(ledger::pad_to(base::rtrim(cod_g), 6)));
    if (!f) return f.error();
    if (*f) {
        ledger::row_io io(t);
        r.found = true;
        r.gest = io.text("gest");
        r.ana_mag = io.trimmed("ana_mag");
        r.ctamb = io.trimmed("ctamb");
        r.tip_stoc = static_cast<int>(io.num("tip_stoc"));
        r.verif1 = static_cast<int>(io.num("verif1"));
        if (!io.ok()) return io.status().error();
    }
    (void)t.set_order(order);
    if (at <= t.row_count()) (void)t.go(at);
    return r;
}

// Opening debit less credit of an account of `f` (0 when missing).
base::Result<double> opening_balance(calcule::proc& p, const std::string& key) {
    auto f = ledger::table_of(p, "f");
    if (!f) return f.error();
    // The key is padded to 34 characters before the seek. `f` is left standing where the seek put
    // it.
    auto found = ledger::seek_in(**f, "KEY", tables::Value(ledger::pad_to(key, 34)));
    if (!found) return found.error();
    if (!*found) return 0.0;
    ledger::row_io r(**f);
    // Debit counts as positive: 500 debit and 120 credit give 380, the same sign as a stock value.
    double v = r.num("deb_i") - r.num("crd_i");
    if (!r.ok()) return r.status().error();
    return v;
}

// One report row. The `m_` fields hold goods and the `a_` fields packaging; `mone` is money that
// lowers the goods balance. `soldim` and `soldia` are the balances before the row, `soldm` and
// `solda` those after it.
struct fs_row {
    base::Date data;
    std::string refer, doc, tert, den_misc;
    double m_in = 0, m_out = 0, a_in = 0, a_out = 0, mone = 0, cant_in = 0, cant_out = 0;
    double soldim = 0, soldia = 0, soldm = 0, solda = 0;
    int tip_art = 0;
};

// What the report needs of a document; `cards` is the sum of `cm_card` and `cm_bon`.
struct doc_row {
    base::Date data;
    int tip_art = 0;
    std::string cod_f, cod_g, nrf;
    double cards = 0;
};

// Calls `f` on each row in record order, then restores order and position, after an error too. `f`
// must leave the table on the row it was given, since the next step is relative to it. An empty
// table gives success without a call.
template <class F>
base::Status each_row(tables::Table& t, F&& f) {
    std::string order = t.order();
    uint32_t at = t.recno();
    (void)t.set_order("");
    base::Status st;
    for (auto s = t.go_top(); !t.eof(); s = t.skip(1)) {
        if (!s) {
            st = s;
            break;
        }
        if (st = f(); !st) break;
    }
    (void)t.set_order(order);
    if (at <= t.row_count()) (void)t.go(at);
    return st;
}

// The column names have to agree with the `set` calls at the end of `crerg1`, and REFER, DOC and
// DATA are also used in its tag expressions.
tables::Structure fs_fields() {
    using namespace tables;
    return {fdate("data"),          fchar("refer", 15),      fchar("doc", 8),        fnum("m_in", 14, 3),
            fnum("m_out", 14, 3),   fnum("a_in", 14, 3),     fnum("a_out", 14, 3),   fnum("mone", 11, 2),
            fchar("tert", 30),      fnum("soldim", 14, 2),   fnum("soldia", 14, 2),  fnum("soldm", 14, 2),
            fnum("solda", 14, 2),   fnum("tip_art", 2),      fchar("den_misc", 15),  fnum("cant_in", 14, 4),
            fnum("cant_out", 14, 4)};
}

// `fs`, emptied when it exists with its tags, else created.
base::Result<tables::Table*> fs_cursor(tables::Workspace& ws) {
    if (tables::Table* t = ws.table("fs"); t && t->tags().size() == 3) {
        // If emptying fails, control falls through and the cursor is created again. `zap` removes
        // only the rows, so the tags `crerg1` added earlier serve the next report as well.
        if (auto s = t->zap(); s) return t;
    }
    auto c = ws.create_cursor("fs", fs_fields());
    if (!c) return c.error();
    return *c;
}

}  // namespace

// Determines the opening values for goods and packaging, reports a disagreement with the ledger,
// and passes the values on. The ledger check only produces messages; it changes neither opening,
// and the report is built even when the figures differ.
base::Result<tables::Table*> crerg(calcule::proc& p, std::string_view cod_g, const crerg_options& opt) {
    auto loc = read_location(p, cod_g);
    if (!loc) return loc.error();
    const auto& app = core::goapp();
    double goods = 0, pack = 0;
    int metoda = loc->tip_stoc;
    // Method 3 takes its openings from the totals stored in `sold`; without a row there both
    // remain 0. The other methods add them up from the lines of `c`.
    if (metoda == 3) {
        auto sold = ledger::table_of(p, "sold");
        if (!sold) return sold.error();
        auto f = ledger::seek_in(**sold, "COD_G", tables::Value(ledger::pad_to(base::rtrim(cod_g), 6)));
        if (!f) return f.error();
        if (*f) {
            ledger::row_io r(**sold);
            goods = r.num("sold_m");
            pack = r.num("sold_a");
            if (!r.ok()) return r.status().error();
        }
    } else {
        // Opening lines; packaging (type `s_amb`) counts in the packaging opening.
        auto c = ledger::table_of(p, "c");
        if (!c) return c.error();
        auto k = ledger::table_of(p, "k");
        if (!k) return k.error();
        std::map<std::string, int> types;
        auto st = each_row(**k, [&]() -> base::Status {
            ledger::row_io r(**k);
            // Assignment overwrites, so with duplicate article names the last record decides the
            // type.
            types[std::string(base::rtrim(r.text("den_m")))] = static_cast<int>(r.num("tip_mf"));
            return r.status();
        });
        if (!st) return st.error();
        std::string code(base::rtrim(cod_g));
        int f_cod_g = (*c)->field_index("cod_g");
        if (f_cod_g < 0) return base::make_error(12, "c has no cod_g");
        st = each_row(**c, [&]() -> base::Status {
            if (base::rtrim((*c)->field_bytes(f_cod_g)) != code) return {};
            ledger::row_io r(**c);
            // Lines with `tip_art` 0 are the opening stock; `crerg1` leaves the same lines out of
            // the movements, so they are not counted twice.
            if (r.num("tip_art") != 0) return r.status();
            double price = is_shop(metoda) ? r.num("pret_mag") : r.num("pret_in");
            // Each line is rounded before it is added. Three lines of 3 x 1.234 = 3.702 give 3 x
            // 3.70 = 11.10, where rounding the total would give 11.11.
            double v = base::round_to(r.num("cant") * price, 2);
            auto it = types.find(std::string(base::rtrim(r.text("den_m"))));
            // With `s_amb` at 0 there is no separate packaging and everything counts as goods, as
            // does an article missing from `k`.
            bool packaging = app.s_amb != 0 && it != types.end() && it->second == app.s_amb;
            (packaging ? pack : goods) += v;
            return r.status();
        });
        if (!st) return st.error();
    }
    // The comparison is made only for a location that exists, has `verif1` at 0, and while
    // `s_inccc` is not 3.
    if (loc->found && loc->verif1 == 0 && app.s_inccc != 3) {
        auto tell = [&](const std::string& m) {
            if (p.verbose)
                p.err(m);
            else
                p.err_text(2, m);
        };
        std::string key = ledger::sir_cont("371", loc->ana_mag);
        auto bal = opening_balance(p, key);
        if (!bal) return bal.error();
        double dif = goods - *bal;
        // Differences of up to 1 are tolerated after rounding: 1.00 stays silent, 1.01 is
        // reported.
        if (std::fabs(base::round_to(dif, 2)) > 1)
            tell("diferenta la soldul initial marfa in gestiunea " + loc->gest + " diferenta=" +
                 fmt::format("{:13.2f}", dif) + "\r\n" + "Sold initial=" + fmt::format("{:16.2f}", goods) + "\r\n" +
                 key + "=" + fmt::format("{:16.2f}", *bal) + "\r\n");
        // Packaging is compared when the location names a packaging account or when there is
        // packaging stock; with neither there is nothing to compare.
        if (!loc->ctamb.empty() || pack != 0) {
            auto ab = opening_balance(p, loc->ctamb);
            if (!ab) return ab.error();
            double adif = pack - *ab;
            if (std::fabs(base::round_to(adif, 2)) > 1) {
                std::string m = "diferenta la soldul initial ambalaj" + fmt::format("{:13.2f}", adif) + "\r\n";
                // Only the short form needs the location's name added in front, and it gets it
                // here.
                if (!p.verbose) m = "gestiunea " + std::string(base::rtrim(loc->gest)) + ": " + m;
                tell(m);
            }
        }
    }
    return crerg1(p, cod_g, goods, pack, metoda, opt);
}

// Works in stages: load the lookups, turn the lines of `c` into rows grouped by document,
// optionally add card rows, net the goods, add the payments from `j`, compute the balances, write
// `fs`. Everything before the last stage happens in memory, so an error there leaves an existing
// `fs` as it was.
base::Result<tables::Table*> crerg1(calcule::proc& p, std::string_view cod_g_arg, double sold_m, double sold_a,
                                    int metoda, const crerg_options& opt) {
    auto ws = ledger::workspace_of(p);
    if (!ws) return ws.error();
    const auto& app = core::goapp();
    std::string cod_g(base::rtrim(cod_g_arg));
    tables::Table* keep = (*ws)->current();

    // Lookups: documents, articles, types, partners, transaction type names.
    std::map<std::string, doc_row> docs;
    // Keeps the documents in record order for the card rows, since the map `docs` sorts them by
    // number.
    std::vector<std::string> doc_order;
    std::map<std::string, int> art_type;
    std::map<int, int> type_class;
    std::map<std::string, std::string> partners;
    std::map<int, std::string> misc_names;
    {
        auto o = ledger::table_of(p, "o");
        if (!o) return o.error();
        auto st = each_row(**o, [&]() -> base::Status {
            ledger::row_io r(**o);
            doc_row d{r.date("data"), static_cast<int>(r.num("tip_art")), std::string(base::rtrim(r.text("cod_f"))),
                      std::string(base::rtrim(r.text("cod_g"))), std::string(base::rtrim(r.text("nrf"))),
                      r.num("cm_card") + r.num("cm_bon")};
            if (!r.ok()) return r.status();
            // The number has to be taken before the next line moves `d` into the map.
            doc_order.push_back(d.nrf);
            docs.emplace(d.nrf, std::move(d));
            return {};
        });
        if (!st) return st.error();
        auto k = ledger::table_of(p, "k");
        if (!k) return k.error();
        st = each_row(**k, [&]() -> base::Status {
            ledger::row_io r(**k);
            art_type[std::string(base::rtrim(r.text("den_m")))] = static_cast<int>(r.num("tip_mf"));
            return r.status();
        });
        if (!st) return st.error();
        auto tm = ledger::table_of(p, "tip_mf");
        if (!tm) return tm.error();
        st = each_row(**tm, [&]() -> base::Status {
            ledger::row_io r(**tm);
            type_class[static_cast<int>(r.num("ord"))] = static_cast<int>(r.num("stoc"));
            return r.status();
        });
        if (!st) return st.error();
        auto l = ledger::table_of(p, "l");
        if (!l) return l.error();
        st = each_row(**l, [&]() -> base::Status {
            ledger::row_io r(**l);
            partners.emplace(r.trimmed("cod_f"), r.trimmed("den_b"));
            return r.status();
        });
        if (!st) return st.error();
        // This table is optional; without it `misc` returns empty names and the report is still
        // built.
        if (auto m = ledger::table_of(p, "tip_misc"); m) {
            st = each_row(**m, [&]() -> base::Status {
                ledger::row_io r(**m);
                misc_names.emplace(static_cast<int>(r.num("tip_art3")), r.trimmed("den"));
                return r.status();
            });
            if (!st) return st.error();
        }
    }
    auto partner = [&](const std::string& cod_f) {
        auto it = partners.find(cod_f);
        return it == partners.end() ? std::string() : it->second;
    };
    auto misc = [&](int tip_art) {
        auto it = misc_names.find(tip_art);
        // Cut to 15 characters, the width of the `den_misc` column.
        return it == misc_names.end() ? std::string() : it->second.substr(0, 15);
    };

    std::vector<fs_row> rows;
    // Maps document number and `doc` to an index into `rows`. An index stays valid when the vector
    // grows; a pointer or reference would not.
    std::map<std::pair<std::string, std::string>, size_t> by_key;
    // Finds or creates the row for a document. Date, type, partner and kind name are set only on
    // creation, so the first line of a document decides whether the partner is shown.
    auto row_for = [&](const std::string& refer, const std::string& doc, const doc_row& d, bool with_partner) {
        auto key = std::make_pair(refer, doc);
        if (auto it = by_key.find(key); it != by_key.end()) return it->second;
        fs_row r;
        r.data = d.data;
        r.tip_art = d.tip_art;
        r.refer = refer;
        r.doc = doc;
        if (with_partner) r.tert = partner(d.cod_f);
        r.den_misc = misc(d.tip_art);
        rows.push_back(std::move(r));
        by_key.emplace(key, rows.size() - 1);
        return rows.size() - 1;
    };

    auto c = ledger::table_of(p, "c");
    if (!c) return c.error();
    tables::Table& ct = **c;
    const char* names[] = {"cod_g", "cant", "tip_art", "den_m", "refer", "in", "pret_mag", "pret_in",
                           "pret_out", "dif_pret", "tva_v", "doc"};
    int fi[12];
    // The order of `names` gives the numbers used with `fi` and `num` below: 1 is `cant`, 6
    // `pret_mag`, 7 `pret_in`, 8 `pret_out`. A new column belongs at the end.
    for (int i = 0; i < 12; ++i)
        if ((fi[i] = ct.field_index(names[i])) < 0) return base::make_error(12, std::string("c has no ") + names[i]);
    auto num = [&](int i) {
        auto v = ct.get(fi[i]);
        return v ? v->as_number() : 0.0;
    };
    auto st = each_row(ct, [&]() -> base::Status {
        if (base::rtrim(ct.field_bytes(fi[0])) != cod_g) return {};
        double cant = num(1);
        int kind = static_cast<int>(num(2));
        // Lines without quantity, opening lines (0) and lines of kind 8 are not movements of this
        // report.
        if (cant == 0 || kind == 0 || kind == 8) return {};
        std::string den(base::rtrim(ct.field_bytes(fi[3])));
        auto at = art_type.find(den);
        if (at == art_type.end()) return {};
        auto tc = type_class.find(at->second);
        // Only articles with a known type of a class below 2 are reported, so a line whose article
        // or type cannot be found is left out as well.
        if (tc == type_class.end() || tc->second >= 2) return {};
        std::string refer(base::rtrim(ct.field_bytes(fi[4])));
        auto dit = docs.find(refer);
        // A line without its document has no date to be placed by and is skipped.
        if (dit == docs.end()) return {};
        const doc_row& d = dit->second;
        auto inv = ct.get(fi[5]);
        if (!inv) return inv.error();
        bool in = inv->as_bool();
        double pm = num(6), pi = num(7), po = num(8), dif_pret = num(9), tva_v = num(10);
        std::string doc(base::rtrim(ct.field_bytes(fi[11])));
        size_t i = row_for(refer, doc, d, kind == 2 || kind == 3);
        double value;
        // Shops value incoming lines at `pret_mag` and outgoing ones at the price `f_newam`
        // derives from it, the price difference and the tax rate. Other locations use `pret_in` in
        // both directions.
        if (is_shop(metoda))
            value = base::round_to(cant * (in ? pm : f_newam(p, pm, dif_pret, tva_v)), 2);
        else
            value = base::round_to(cant * pi, 2);
        bool packaging = app.s_amb != 0 && at->second == app.s_amb;
        // Taken only after `row_for`, which may have enlarged the vector. The second `row_for`
        // below can do so again, so `row` must not be used from there on.
        fs_row& row = rows[i];
        if (packaging && in) {
            row.a_in += value;
            row.cant_in += cant;
        } else if (packaging) {
            row.a_out += value;
            row.cant_out += cant;
        } else if (in) {
            row.m_in += value;
            row.cant_in += cant;
        } else if (kind == 7 && cant > 0) {
            // An outgoing line of kind 7 with a positive quantity lowers the incoming value
            // instead of raising the outgoing one: a value of 50 adds -50 to `m_in`. Its quantity
            // is not added to either total.
            row.m_in -= value;
        } else {
            row.m_out += value;
            row.cant_out += cant;
        }
        if (!in && d.tip_art == 2 && is_shop(metoda)) {
            // Compares the value at `pret_mag` with the value at `pret_out` plus tax. With 2
            // pieces, `pret_mag` 11.90, `pret_out` 9, a rate of 19 and two decimals, that is 23.80
            // - 21.42 = 2.38.
            double dif = base::round_to(cant * pm, app.s_zeci) - base::round_to(cant * po * (100 + tva_v) / 100, app.s_zeci);
            if (std::fabs(dif) > 0.01) {
                // All differences of one document collect in a single row, because its key has an
                // empty `doc`. A positive difference goes to the incoming side, a negative one to
                // the outgoing side as a positive amount, so both can be filled before netting.
                size_t j = row_for("Dif." + refer, "", d, false);
                fs_row& dr = rows[j];
                dr.tip_art = 0;
                dr.den_misc.clear();
                if (dif > 0)
                    (packaging ? dr.a_in : dr.m_in) += std::fabs(dif);
                else
                    (packaging ? dr.a_out : dr.m_out) += std::fabs(dif);
            }
        }
        return {};
    });
    if (!st) return st.error();

    base::Date today = ledger::working_date();
    // True only for a dated value in the month of the working date; an empty date never matches.
    auto same_month = [&](base::Date d) {
        auto a = base::ymd(d), b = base::ymd(today);
        return !d.empty() && a.year == b.year && a.month == b.month;
    };
    if (opt.f_cmrg1 == 1) {
        for (const auto& nrf : doc_order) {
            const doc_row& d = docs.at(nrf);
            // A card row needs a document of type 8 that belongs to this location, falls in the
            // working month and has a non-zero card amount. It is appended directly, without
            // `by_key`, so it never merges with a movement row.
            if (d.tip_art != 8 || d.cod_g != cod_g || !same_month(d.data) || d.cards == 0) continue;
            fs_row r;
            r.data = d.data;
            r.tip_art = d.tip_art;
            r.refer = d.nrf;
            r.tert = partner(d.cod_f);
            r.den_misc = misc(d.tip_art);
            r.m_out = d.cards;
            rows.push_back(std::move(r));
        }
    }
    // Leaves goods on one side only: 100 in and 30 out become 70 in. A negative incoming value
    // works too: -50 in and 80 out become 130 out. Equal amounts both become 0. The net effect on
    // the balance is unchanged. Packaging and the payments added below are not netted.
    for (auto& r : rows)
        if (r.m_in != 0 && r.m_out != 0) {
            if (r.m_in - r.m_out > 0) {
                r.m_in -= r.m_out;
                r.m_out = 0;
            } else {
                r.m_out -= r.m_in;
                r.m_in = 0;
            }
        }
    auto j = ledger::table_of(p, "j");
    if (!j) return j.error();
    st = each_row(**j, [&]() -> base::Status {
        ledger::row_io r(**j);
        if (base::rtrim(r.text("cod_g")) != cod_g) return r.status();
        base::Date d = r.date("data_plt");
        if (!same_month(d)) return r.status();
        fs_row row;
        row.data = d;
        // Cut to 15 characters, the width of `refer` in the report.
        row.refer = std::string(base::rtrim(r.text("ident"))).substr(0, 15);
        int bc = static_cast<int>(r.num("bc"));
        double inc = r.num("incasat");
        // Payments of type 0 go to `mone`, except those with `consig` 1. For other types 96 gives
        // a negative outgoing value, so 40 raises the goods balance by 40, while 95 and 94 lower
        // it. Whatever fits no case still becomes a row, with zero amounts.
        if (r.num("tip_art") == 0 && !cod_g.empty()) {
            if (r.num("consig") != 1) row.mone = inc;
        } else if (bc == 96) {
            row.m_out = -inc;
        } else if (bc == 95 || bc == 94) {
            row.m_out = inc;
        }
        if (!r.ok()) return r.status();
        rows.push_back(std::move(row));
        return {};
    });
    if (!st) return st.error();

    // Running balances in `lista` order (date as day/month/year text, then the number).
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // This text must sort like the LISTA tag defined below, otherwise the balances would not
    // follow from row to row on reading. Being text, it compares the day first: within one month
    // that is date order, but 02/05 comes before 03/04.
    auto lista = [&](const fs_row& r) { return base::to_dmy(r.data, true, '/') + ledger::pad_to(r.refer, 15); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return lista(rows[a]) < lista(rows[b]); });
    double gm = sold_m, ga = sold_a;
    // Visits the rows in report order without moving them. With an opening of 100, 50 in, 20 out
    // and 10 in `mone`, `soldim` is 100 and `soldm` 120, which is then the `soldim` of the next
    // row.
    for (size_t i : order) {
        fs_row& r = rows[i];
        r.soldim = gm;
        r.soldia = ga;
        gm += r.m_in - r.m_out - r.mone;
        ga += r.a_in - r.a_out;
        r.soldm = gm;
        r.solda = ga;
    }

    auto fs = fs_cursor(**ws);
    if (!fs) return fs.error();
    tables::Table& t = **fs;
    // Rows are written in the order they were collected; the LISTA order set at the end presents
    // them in balance order.
    for (const auto& r : rows) {
        if (auto s = t.append_blank(); !s) return s.error();
        ledger::row_io w(t);
        w.set("data", tables::Value(r.data));
        w.set("refer", tables::Value(r.refer));
        w.set("doc", tables::Value(r.doc));
        w.set("m_in", tables::Value(r.m_in));
        w.set("m_out", tables::Value(r.m_out));
        w.set("a_in", tables::Value(r.a_in));
        w.set("a_out", tables::Value(r.a_out));
        w.set("mone", tables::Value(r.mone));
        w.set("tert", tables::Value(r.tert));
        w.set("soldim", tables::Value(r.soldim));
        w.set("soldia", tables::Value(r.soldia));
        w.set("soldm", tables::Value(r.soldm));
        w.set("solda", tables::Value(r.solda));
        w.set("tip_art", tables::Value(r.tip_art));
        w.set("den_misc", tables::Value(r.den_misc));
        w.set("cant_in", tables::Value(r.cant_in));
        w.set("cant_out", tables::Value(r.cant_out));
        // Checks all the `set` calls of the row at once.
        if (!w.ok()) return w.status().error();
    }
    // A reused cursor already has its tags, a new one gets them here. The count of 3 is also the
    // test in `fs_cursor`, so adding or removing a tag means changing both places.
    if (t.tags().size() != 3) {
        if (auto s = t.add_tag({"DATA", "DATA", "", false, false, false}); !s) return s.error();
        if (auto s = t.add_tag({"REFER", "REFER+DOC", "", false, false, false}); !s) return s.error();
        // The same key as `lista` above: day, month and year as text, followed by the number.
        if (auto s = t.add_tag({"LISTA", "PADL(LTRIM(STR(DAY(DATA))),2,'0')+'/'+PADL(LTRIM(STR(MONTH(DATA))),2,'0')+'/'+STR(YEAR(DATA),4)+REFER", "", false, false, false}); !s) return s.error();
    }
    if (auto s = t.set_order("LISTA"); !s) return s.error();
    if (auto s = t.go_top(); !s) return s.error();
    // Selects again the table that was current on entry, unless that was the report cursor itself;
    // the caller reaches the report through the returned pointer.
    if (keep && keep != &t) (void)(*ws)->select(keep->alias());
    return &t;
}

}  // namespace stock
