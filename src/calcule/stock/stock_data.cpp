/*
 * Reads one location's share of the working month out of the open tables into a `month_data`. The
 * location row comes from a seek; `o`, `k`, `tip_mf` and `l` are then walked whole into hash maps,
 * and the movement lines of `c` come last because each is matched to its document while it is
 * read. `read_all` does every walk with the index order switched off, so lines arrive in record
 * order. An unknown location is no error: `loc_found` stays false and the remaining tables are
 * still read.
 */
#include "calcule/stock/stock_data.h"

#include <functional>

#include "base/text.h"
#include "calcule/ledger/access.h"
#include "tables/workspace.h"

namespace stock {

namespace {

// Switches the table to record order, calls `each` with the table standing on each row in turn,
// then sets the former order again. An error from `each` stops the walk and is returned after the
// order is restored. The record position is not put back, so callers cannot count on where the
// table stands afterwards.
base::Status read_all(tables::Table& t, const std::function<base::Status()>& each) {
    std::string order = t.order();
    if (auto s = t.set_order(""); !s) return s;
    base::Status st;
    for (auto s = t.go_top(); s && !t.eof(); s = t.skip(1)) {
        if (!s) return s;
        if (st = each(); !st) break;
    }
    (void)t.set_order(order);
    return st;
}

}  // namespace

base::Result<month_data> month_data::load(calcule::proc& p, std::string_view cod_g_arg) {
    month_data m;
    std::string cod_g(base::rtrim(cod_g_arg));
    auto h = ledger::table_of(p, "h");
    if (!h) return h.error();
    // The seek value is padded to six characters, while `loc.cod_g` and the later comparison with
    // `c` use the form without trailing blanks.
    auto found = ledger::seek_in(**h, "COD_G", tables::Value(ledger::pad_to(cod_g, 6)));
    if (!found) return found.error();
    if (*found) {
        ledger::row_io r(**h);
        m.loc.cod_g = cod_g;
        m.loc.tip_stoc = static_cast<int>(r.num("tip_stoc"));
        m.loc.tip_gest = static_cast<int>(r.num("tip_gest"));
        m.loc.ana_mag = r.trimmed("ana_mag");
        m.loc.ctamb = r.trimmed("ctamb");
        // The field reads above are checked together here, so `loc_found` is set only when all of
        // them succeeded.
        if (!r.ok()) return r.status().error();
        m.loc_found = true;
    }

    auto o = ledger::table_of(p, "o");
    if (!o) return o.error();
    struct doc {
        base::Date data;
        std::string cod_f;
    };
    // Documents by `nrf`, needed only until the lines are matched. `emplace` keeps the first row
    // when a number occurs twice.
    std::unordered_map<std::string, doc> docs;
    {
        tables::Table& t = **o;
        int f_nrf = t.field_index("nrf"), f_data = t.field_index("data"), f_cod = t.field_index("cod_f");
        // Only the number and the date are required of `o`; without a `cod_f` column the documents
        // simply carry an empty partner code.
        if (f_nrf < 0 || f_data < 0) return base::make_error(12, "o has no nrf or data");
        auto st = read_all(t, [&]() -> base::Status {
            auto d = t.get(f_data);
            if (!d) return d.error();
            std::string nrf(base::rtrim(t.field_bytes(f_nrf)));
            std::string cf = f_cod >= 0 ? std::string(base::rtrim(t.field_bytes(f_cod))) : std::string();
            docs.emplace(std::move(nrf), doc{d->as_date(), std::move(cf)});
            return {};
        });
        if (!st) return st.error();
    }

    auto k = ledger::table_of(p, "k");
    if (!k) return k.error();
    {
        tables::Table& t = **k;
        auto st = read_all(t, [&]() -> base::Status {
            ledger::row_io r(t);
            article a{r.trimmed("cod"), r.trimmed("um"), static_cast<int>(r.num("tip_mf")), r.num("tva")};
            std::string den(base::rtrim(r.text("den_m")));
            if (!r.ok()) return r.status();
            // Keyed by the article name without trailing blanks, the same form as `line::den_m`,
            // which is what lets `find_article` match a line directly. The first of two equal
            // names is kept.
            m.articles.emplace(std::move(den), std::move(a));
            return {};
        });
        if (!st) return st.error();
    }
    auto tm = ledger::table_of(p, "tip_mf");
    if (!tm) return tm.error();
    {
        tables::Table& t = **tm;
        auto st = read_all(t, [&]() -> base::Status {
            ledger::row_io r(t);
            int ord = static_cast<int>(r.num("ord")), stoc = static_cast<int>(r.num("stoc"));
            if (!r.ok()) return r.status();
            m.type_stoc.emplace(ord, stoc);
            return {};
        });
        if (!st) return st.error();
    }
    // `l` is optional, unlike the tables before it: when it cannot be had, `partners` stays empty
    // and `partner_name` returns an empty string.
    if (auto l = ledger::table_of(p, "l"); l) {
        tables::Table& t = **l;
        auto st = read_all(t, [&]() -> base::Status {
            ledger::row_io r(t);
            std::string cf = r.trimmed("cod_f"), den = r.trimmed("den_b");
            if (!r.ok()) return r.status();
            m.partners.emplace(std::move(cf), std::move(den));
            return {};
        });
        if (!st) return st.error();
    }

    auto c = ledger::table_of(p, "c");
    if (!c) return c.error();
    tables::Table& t = **c;
    int f_cod_g = t.field_index("cod_g");
    const char* names[] = {"refer", "den_m", "tip_art", "in", "cant", "pret_in", "pret_mag", "pret_out", "tva_v",
                           "dif_pret", "tip_mf"};
    int f[11];
    // Positions are looked up once, before the walk, so the per-row code works by number. The
    // order of `names` fixes the meaning of `f[0]` to `f[10]` below; change both together.
    for (int i = 0; i < 11; ++i)
        if ((f[i] = t.field_index(names[i])) < 0) return base::make_error(12, std::string("c has no ") + names[i]);
    if (f_cod_g < 0) return base::make_error(12, "c has no cod_g");
    // A number that cannot be read counts as 0, whereas a failed read of `in` ends the load.
    auto num = [&](int i) -> double {
        auto v = t.get(i);
        return v ? v->as_number() : 0;
    };
    auto st = read_all(t, [&]() -> base::Status {
        // Both sides are compared without trailing blanks; an empty code therefore selects the
        // lines whose `cod_g` is blank.
        if (base::rtrim(t.field_bytes(f_cod_g)) != cod_g) return {};
        line l;
        l.refer = std::string(base::rtrim(t.field_bytes(f[0])));
        l.den_m = std::string(base::rtrim(t.field_bytes(f[1])));
        l.tip_art = static_cast<int>(num(f[2]));
        auto in = t.get(f[3]);
        if (!in) return in.error();
        l.in = in->as_bool();
        l.cant = num(f[4]);
        l.pret_in = num(f[5]);
        l.pret_mag = num(f[6]);
        l.pret_out = num(f[7]);
        l.tva_v = num(f[8]);
        l.dif_pret = num(f[9]);
        l.tip_mf = static_cast<int>(num(f[10]));
        l.recno = t.recno();
        // A line whose `refer` has no document is still kept, with `has_doc` false, an empty
        // `cod_f` and a default date; test `has_doc` before using the date.
        if (auto it = docs.find(l.refer); it != docs.end()) {
            l.has_doc = true;
            l.doc_date = it->second.data;
            l.cod_f = it->second.cod_f;
        }
        m.lines.push_back(std::move(l));
        return {};
    });
    if (!st) return st.error();
    return m;
}

}  // namespace stock
