#include "calcule/ledger/partner_balance.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/partners/month_files.h"
#include "calcule/proc.h"
#include "core/helpers.h"
#include "tables/workspace.h"

namespace ledger {

namespace {

using partners::each_row;

bool begins(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool partner_account(std::string_view sint) { return begins(sint, "40") || begins(sint, "41") || begins(sint, "46"); }
bool advance_account(std::string_view sint) { return begins(sint, "409") || begins(sint, "419"); }
std::string trim_copy(std::string_view s) { return std::string(base::trim(s)); }
std::string cut(const std::string& s, size_t n) { return s.substr(0, std::min(s.size(), n)); }

struct document {
    std::string nrf, cod_f, sint, ana;
    int tip_art = 0, tip_doc = 0;
    base::Date data;
    double val_tot = 0, valuta = 0, curs = 0;
};

struct movement {
    double suma_d = 0, suma_c = 0;
    std::string nrf, sint, ana, cod_f, chitanta;
    int tip_art = 0, bc = 0;
    base::Date data;
    std::optional<double> valuta;
    double curs = 0;
};

movement of_document(const document& d) {
    movement m;
    m.nrf = d.nrf;
    m.cod_f = d.cod_f;
    m.tip_art = d.tip_art;
    m.data = d.data;
    m.valuta = d.valuta;
    m.curs = d.curs;
    return m;
}

}  // namespace

base::Status balfc_cont_v(calcule::proc& p, std::string_view cod_f_in) {
    auto wsr = workspace_of(p);
    if (!wsr) return wsr.error();
    tables::Workspace& w = **wsr;
    auto i = table_of(p, "i");
    if (!i) return i.error();
    auto o = table_of(p, "o");
    if (!o) return o.error();
    auto td = table_of(p, "tip_doc");
    if (!td) return td.error();
    auto j = table_of(p, "j");
    if (!j) return j.error();
    auto bk = table_of(p, "banci");
    if (!bk) return bk.error();

    const std::string given = trim_copy(cod_f_in);
    auto of_partner = [&](const std::string& c) { return given.empty() || c == given; };
    const base::Date first = core::data1(working_date()), last = core::data31(working_date());

    std::map<int, int> dp;  // document type -> dp
    auto s = each_row(**td, [&](tables::Table& t) {
        row_io r(t);
        dp.try_emplace(static_cast<int>(r.num("ord")), static_cast<int>(r.num("dp")));
        return r.status();
    });
    if (!s) return s;
    auto counts = [&](int tip_doc) {
        auto it = dp.find(tip_doc);
        return it != dp.end() && it->second == 1;
    };
    std::map<int, double> currency;  // instrument -> valuta
    s = each_row(**bk, [&](tables::Table& t) {
        row_io r(t);
        currency.try_emplace(static_cast<int>(r.num("crt")), r.num("valuta"));
        return r.status();
    });
    if (!s) return s;
    std::vector<document> docs;
    s = each_row(**o, [&](tables::Table& t) {
        row_io r(t);
        document d;
        d.nrf = r.trimmed("nrf");
        d.cod_f = r.trimmed("cod_f");
        d.sint = r.trimmed("sint");
        d.ana = r.trimmed("ana");
        d.tip_art = static_cast<int>(r.num("tip_art"));
        d.tip_doc = static_cast<int>(r.num("tip_doc"));
        d.data = r.date("data");
        d.val_tot = r.num("val_tot");
        d.valuta = r.num("valuta");
        d.curs = r.num("curs");
        docs.push_back(std::move(d));
        return r.status();
    });
    if (!s) return s;
    // Documents of a counting type by number, whatever their date.
    std::map<std::string, std::vector<const document*>> counting;
    for (const document& d : docs)
        if (counts(d.tip_doc)) counting[d.nrf].push_back(&d);

    // 1. Posted part: one row per note line and partner side.
    std::vector<movement> rows;
    std::map<std::pair<std::string, std::string>, double> posted;  // (nrf, cod_f) -> debit + credit
    std::vector<std::pair<std::string, std::string>> posted_order;
    s = each_row(**i, [&](tables::Table& t) {
        row_io r(t);
        const int lucr = static_cast<int>(r.num("nr_lucrnou"));
        if (lucr != 2 && lucr != 3) return r.status();
        auto it = counting.find(r.trimmed("nrf"));
        if (it == counting.end()) return r.status();
        // A number shared by several partners' documents: the one of the line's partner.
        const std::string line_cod = r.trimmed("cod_f");
        const document* d = it->second.front();
        for (const document* x : it->second)
            if (x->cod_f == line_cod) {
                d = x;
                break;
            }
        if (!of_partner(d->cod_f)) return r.status();
        const double suma = r.num("suma");
        auto side = [&](const std::string& sint, const std::string& ana, bool debit) {
            if (!partner_account(sint) || advance_account(sint)) return;
            movement m = of_document(*d);
            m.sint = sint;
            m.ana = ana;
            (debit ? m.suma_d : m.suma_c) = suma;
            auto [pos, fresh] = posted.try_emplace({d->nrf, d->cod_f}, 0.0);
            if (fresh) posted_order.push_back(pos->first);
            pos->second += suma;
            rows.push_back(std::move(m));
        };
        side(r.trimmed("s_deb"), r.trimmed("a_deb"), true);
        side(r.trimmed("s_cdt"), r.trimmed("a_cdt"), false);
        return r.status();
    });
    if (!s) return s;

    // 2. Unposted rest per number and partner: the month's invoices less what step 1 posted; a
    // document posted in the month but dated outside it gets minus what was posted.
    std::map<std::pair<std::string, std::string>, std::pair<double, const document*>> rests;
    std::vector<std::pair<std::string, std::string>> rest_order;
    for (const document& d : docs) {
        if ((d.tip_art != 1 && d.tip_art != 2) || d.data < first || d.data > last || !counts(d.tip_doc) ||
            !of_partner(d.cod_f))
            continue;
        auto [it, fresh] = rests.try_emplace({d.nrf, d.cod_f}, 0.0, &d);
        if (fresh) rest_order.push_back(it->first);
        it->second.first += d.val_tot;
    }
    for (const auto& k : posted_order) {
        if (rests.count(k)) continue;
        const document* d = nullptr;
        for (const document& x : docs)
            if (x.nrf == k.first && x.cod_f == k.second && (x.tip_art == 1 || x.tip_art == 2)) {
                d = &x;
                break;
            }
        if (!d) continue;  // no invoice of kind 1 or 2 to carry the rest
        rests.try_emplace(k, 0.0, d);
        rest_order.push_back(k);
    }
    for (const auto& k : rest_order) {
        auto [total, d] = rests[k];
        auto pp = posted.find(k);
        const double rest = base::round_to(total - (pp == posted.end() ? 0.0 : pp->second), 2);
        if (rest == 0) continue;
        movement m = of_document(*d);
        (d->tip_art == 2 ? m.suma_d : m.suma_c) = rest;
        rows.push_back(std::move(m));
    }

    // 3. Earlier invoices: every document dated before the month, of every partner and type.
    for (const document& d : docs) {
        if (d.data >= first) continue;
        movement m = of_document(d);
        m.sint = d.sint;
        m.ana = d.ana;
        if (d.tip_art == 2) m.suma_d = d.val_tot;
        else if (d.tip_art == 1) m.suma_c = d.val_tot;
        rows.push_back(std::move(m));
    }

    // 4. Payments of a partner, whatever their date and instrument.
    s = each_row(**j, [&](tables::Table& t) {
        row_io r(t);
        movement m;
        m.cod_f = r.trimmed("cod_f");
        if (m.cod_f.empty() || !of_partner(m.cod_f)) return r.status();
        m.suma_d = r.num("platit");
        m.suma_c = r.num("incasat");
        m.nrf = r.trimmed("refer");
        m.sint = r.trimmed("sint");
        m.ana = r.trimmed("ana");
        m.tip_art = m.suma_d != 0 ? 1 : 2;
        m.chitanta = cut(r.text("ident"), 15);
        m.bc = static_cast<int>(r.num("bc"));
        m.data = r.date("data_plt");
        if (auto c = currency.find(m.bc); c != currency.end()) m.valuta = c->second;
        m.curs = m.nrf.empty() ? r.num("curs") : r.num("curs_f");
        rows.push_back(std::move(m));
        return r.status();
    });
    if (!s) return s;

    // 5. The cursor, in the order of the parts.
    tables::Structure st = {tables::fnum("suma_d", 15, 2), tables::fnum("suma_c", 15, 2), tables::fchar("nrf", 15),
                            tables::fchar("sint", 4),       tables::fchar("ana", 30),       tables::fchar("cod_f", 15),
                            tables::fnum("tip_art", 2),     tables::fchar("chitanta", 15),  tables::fnum("bc", 2),
                            tables::fdate("data"),          tables::fnum("valuta", 3),      tables::fnum("curs", 10, 4)};
    st[10].nullable = true;
    auto cur = w.create_cursor("bal_pe_cont", st);
    if (!cur) return cur.error();
    tables::Table& c = **cur;
    for (const movement& m : rows) {
        if (auto a = c.append_blank(); !a) return a;
        row_io r(c);
        r.set("suma_d", tables::Value(m.suma_d));
        r.set("suma_c", tables::Value(m.suma_c));
        r.set("nrf", tables::Value(m.nrf));
        r.set("sint", tables::Value(cut(m.sint, 4)));
        r.set("ana", tables::Value(m.ana));
        r.set("cod_f", tables::Value(m.cod_f));
        r.set("tip_art", tables::Value(m.tip_art));
        r.set("chitanta", tables::Value(m.chitanta));
        r.set("bc", tables::Value(m.bc));
        r.set("data", tables::Value(m.data));
        r.set("valuta", m.valuta ? tables::Value(*m.valuta) : tables::Value::null_of(tables::Kind::Number));
        r.set("curs", tables::Value(m.curs));
        if (!r.ok()) return r.status();
    }
    if (auto f = c.flush(); !f) return f;
    (void)c.go_top();
    return w.select("bal_pe_cont");
}

}  // namespace ledger
