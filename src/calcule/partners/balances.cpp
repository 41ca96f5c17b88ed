/*
 * Builds the partner balance cursors of the working month in the form's workspace. An entry reads
 * the company maps, copies the documents `o` into memory and gathers its rows in a vector before
 * it creates a cursor, so reading and writing stay apart. The balance per account adds the note
 * lines `i` and the payments `j` and leaves `bal_pe_cont` selected. The client and supplier
 * entries share one routine, steered by a kind of 2 or 1, which leaves `temp` selected and takes
 * its rows either from documents and payments or from the card cursor `fcc`. A failed read or
 * append is returned at once.
 */
#include "calcule/partners/balances.h"

#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/partners/cards.h"
#include "calcule/partners/keep.h"
#include "calcule/partners/month_files.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "core/helpers.h"
#include "tables/workspace.h"

namespace partners {

using ledger::row_io;

namespace {

// A string shorter than the prefix is compared whole and so fails: "4" does not begin with "40".
bool begins(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
// Wider than `is_partner_account`: it goes by the first two characters, so 409 and 419 pass here
// and balfc_cont has to drop them later.
bool partner_like(std::string_view sint) { return begins(sint, "40") || begins(sint, "41") || begins(sint, "46"); }

// One row of `o`. The number and the partner code are held trimmed because they serve as keys;
// `sint` and `ana` keep their padding until a row is built from them.
struct doc {
    std::string nrf, cod_f, sint, ana;
    int tip_art = 0, tip_doc = 0, valuta = 0, marca = 0;
    base::Date data, data_plt;
    double val_tot = 0, val_val = 0;
};

// Loads the rows of `o` without a filter, since the callers select by different dates and kinds.
// Callers keep pointers into the returned vector, so it must neither grow nor be destroyed while
// they are in use.
base::Result<std::vector<doc>> read_docs(calcule::proc& p) {
    auto o = ledger::table_of(p, "o");
    if (!o) return o.error();
    std::vector<doc> out;
    auto s = each_row(**o, [&](tables::Table& t) {
        row_io r(t);
        doc d;
        d.nrf = r.trimmed("nrf");
        d.cod_f = r.trimmed("cod_f");
        d.sint = r.text("sint");
        d.ana = r.text("ana");
        d.tip_art = static_cast<int>(r.num("tip_art"));
        d.tip_doc = static_cast<int>(r.num("tip_doc"));
        d.valuta = static_cast<int>(r.num("valuta"));
        d.marca = static_cast<int>(r.num("marca"));
        d.data = r.date("data");
        d.data_plt = r.date("data_plt");
        d.val_tot = r.num("val_tot");
        d.val_val = r.num("val_val");
        out.push_back(std::move(d));
        return r.status();
    });
    if (!s) return s.error();
    return out;
}

struct bal_row {
    double suma_d = 0, suma_c = 0;
    std::string nrf, sint, ana, cod_f, chitanta;
    int tip_art = 0, bc = 0;
    base::Date data;
};

}  // namespace

// Collects rows in a fixed order: posted amounts, unposted rests, carried invoices, payments. The
// rests need the posted sums, so the note lines must be read before step 3.
base::Status balfc_cont(calcule::proc& p, std::string_view cod_f_in) {
    auto wsr = ledger::workspace_of(p);
    if (!wsr) return wsr.error();
    tables::Workspace& w = **wsr;
    std::string given = trimmed(cod_f_in);
    auto maps = read_company(p);
    if (!maps) return maps.error();
    auto docs = read_docs(p);
    if (!docs) return docs.error();
    auto i = ledger::table_of(p, "i");
    if (!i) return i.error();
    auto j = ledger::table_of(p, "j");
    if (!j) return j.error();
    base::Date first = core::data1(ledger::working_date()), last = core::data31(ledger::working_date());
    auto of_partner = [&](const std::string& c) { return given.empty() || c == given; };

    // The month's documents that count, by number (the first header of a number and partner).
    std::map<std::string, std::vector<const doc*>> by_nrf;
    // Earlier documents stay out because step 4.3 lists them as carried. One number can belong to
    // several partners, hence a list per number.
    for (const doc& d : *docs)
        if (maps->counts(d.tip_doc) && d.data >= first && of_partner(d.cod_f)) by_nrf[d.nrf].push_back(&d);

    // Steps 1 and 2: posted amounts grouped by number, account, partner, kind, date, work number.
    using gkey = std::tuple<std::string, std::string, std::string, std::string, int, base::Date, int>;
    // The map sums and the vector remembers the order in which keys first appeared, so the output
    // follows the note lines and not the sort order of the key.
    std::map<gkey, std::pair<double, double>> posted;
    std::vector<gkey> order;
    auto s = each_row(**i, [&](tables::Table& t) {
        row_io r(t);
        int lucr = static_cast<int>(r.num("nr_lucrnou"));
        // The work number is also part of the key, so the same account of one document under 2 and
        // under 3 gives two rows.
        if (lucr != 2 && lucr != 3) return r.status();
        auto it = by_nrf.find(r.trimmed("nrf"));
        if (it == by_nrf.end()) return r.status();
        std::string line_cod = r.trimmed("cod_f");
        // The line is tied to a document by number first and by partner second. With number 17
        // used by partners A and B, a line coded B goes to B's document, while a line with no
        // matching code falls to the first one, A. The key then takes partner, kind and date from
        // the document, not from the line.
        const doc* d = it->second.front();
        for (const doc* x : it->second)
            if (x->cod_f == line_cod) {
                d = x;
                break;
            }
        double suma = r.num("suma");
        auto add = [&](const std::string& sint, const std::string& ana, bool debit) {
            gkey k{d->nrf, sint, ana, d->cod_f, d->tip_art, d->data, lucr};
            // An existing key is left as it is and its sums grow; a new one starts at zero on both
            // sides and is noted once in `order`.
            auto [pos, fresh] = posted.try_emplace(k, 0.0, 0.0);
            if (fresh) order.push_back(k);
            (debit ? pos->second.first : pos->second.second) += suma;
        };
        std::string sd = r.trimmed("s_deb"), sc = r.trimmed("s_cdt");
        // Both tests run on the same line: 100 from 401 to 403 adds 100 to the debit of 401 and
        // 100 to the credit of 403.
        if (partner_like(sd)) add(sd, r.trimmed("a_deb"), true);
        if (partner_like(sc)) add(sc, r.trimmed("a_cdt"), false);
        return r.status();
    });
    if (!s) return s;

    std::vector<bal_row> rows;
    std::map<std::pair<std::string, std::string>, double> posted_of;  // (nrf, cod_f) -> debit + credit
    for (const gkey& k : order) {
        const std::string& sint = std::get<1>(k);
        // Skipped before `posted_of` is increased, so amounts on 409 and 419 do not lower the
        // unposted rest of the document.
        if (begins(sint, "409") || begins(sint, "419")) continue;
        auto [db, cr] = posted[k];
        bal_row b;
        b.nrf = std::get<0>(k);
        b.sint = sint;
        b.ana = std::get<2>(k);
        b.cod_f = std::get<3>(k);
        b.tip_art = std::get<4>(k);
        b.data = std::get<5>(k);
        b.suma_d = db;
        b.suma_c = cr;
        // Debit and credit are added, not netted, over the accounts and work numbers of the
        // document; step 3 subtracts this sum from the document total.
        posted_of[{b.nrf, b.cod_f}] += db + cr;
        rows.push_back(std::move(b));
    }

    // Step 3: one unposted rest per number and partner of the month's invoices.
    std::map<std::pair<std::string, std::string>, std::pair<double, const doc*>> rests;
    std::vector<std::pair<std::string, std::string>> rest_order;
    for (const doc& d : *docs) {
        if ((d.tip_art != 1 && d.tip_art != 2) || d.data < first || d.data > last || !maps->counts(d.tip_doc) ||
            !of_partner(d.cod_f))
            continue;
        // Headers with the same number and partner are added up, and the first one supplies the
        // kind and date of the rest. Two headers of 100 and 19 make one total of 119.
        auto [it, fresh] = rests.try_emplace({d.nrf, d.cod_f}, 0.0, &d);
        if (fresh) rest_order.push_back(it->first);
        it->second.first += d.val_tot;
    }
    for (const auto& k : rest_order) {
        auto [total, d] = rests[k];
        // A key with nothing posted reads as 0, so the whole total is the rest. With a total of
        // 119 and 100 posted the rest is 19.
        double rest = total - posted_of[k];
        // The sums are binary floating point, so a fully posted document may differ from zero by a
        // tiny fraction; rounding keeps such residues from becoming rows. A negative rest still
        // gives a row.
        if (base::round_to(rest, 2) == 0) continue;
        // The account stays empty because nothing has been posted for this amount. Kind 2 puts the
        // rest on the debit side, kind 1 on the credit side.
        bal_row b;
        b.nrf = d->nrf;
        b.cod_f = d->cod_f;
        b.tip_art = d->tip_art;
        b.data = d->data;
        (d->tip_art == 2 ? b.suma_d : b.suma_c) = rest;
        rows.push_back(std::move(b));
    }

    // Step 4.3: the carried invoices.
    for (const doc& d : *docs) {
        // Carried headers are listed one by one, without grouping by number.
        if (d.data >= first || !of_partner(d.cod_f)) continue;
        bal_row b;
        b.nrf = d.nrf;
        b.cod_f = d.cod_f;
        b.sint = trimmed(d.sint);
        b.ana = trimmed(d.ana);
        b.tip_art = d.tip_art;
        b.data = d.data;
        // A header of another kind still produces a row, with both amounts zero.
        if (d.tip_art == 2) b.suma_d = d.val_tot;
        else if (d.tip_art == 1) b.suma_c = d.val_tot;
        rows.push_back(std::move(b));
    }

    // Step 4.4: every payment row of a partner.
    s = each_row(**j, [&](tables::Table& t) {
        row_io r(t);
        std::string c = r.trimmed("cod_f");
        // Payment rows without a partner are left out even when the run covers all partners.
        if (c.empty() || !of_partner(c)) return r.status();
        bal_row b;
        b.suma_d = r.num("platit");
        b.suma_c = r.num("incasat");
        b.nrf = r.trimmed("refer");
        b.sint = r.trimmed("sint");
        b.ana = r.trimmed("ana");
        b.cod_f = c;
        // The kind follows the side of the payment: a non-zero `platit` gives 1, everything else
        // 2, including a row with both amounts zero.
        b.tip_art = b.suma_d != 0 ? 1 : 2;
        std::string ident = r.text("ident");
        // Cut to the 15 characters of the `chitanta` column; the minimum covers shorter texts.
        b.chitanta = ident.substr(0, std::min<size_t>(ident.size(), 15));
        b.bc = static_cast<int>(r.num("bc"));
        b.data = r.date("data_plt");
        rows.push_back(std::move(b));
        return r.status();
    });
    if (!s) return s;

    auto cur = w.create_cursor("bal_pe_cont", {tables::fnum("suma_d", 15, 2), tables::fnum("suma_c", 15, 2),
                                               tables::fchar("nrf", 15), tables::fchar("sint", 4),
                                               tables::fchar("ana", 6), tables::fchar("cod_f", 15),
                                               tables::fnum("tip_art", 2), tables::fchar("chitanta", 15),
                                               tables::fnum("bc", 2), tables::fdate("data")});
    if (!cur) return cur.error();
    tables::Table& t = **cur;
    for (const bal_row& b : rows) {
        if (auto st = t.append_blank(); !st) return st;
        row_io r(t);
        r.set("suma_d", tables::Value(b.suma_d));
        r.set("suma_c", tables::Value(b.suma_c));
        r.set("nrf", tables::Value(b.nrf));
        // The note lines and payments may carry longer codes than the cursor, so the account is
        // cut to 4 characters and the next field to 6.
        r.set("sint", tables::Value(b.sint.substr(0, std::min<size_t>(b.sint.size(), 4))));
        r.set("ana", tables::Value(b.ana.substr(0, std::min<size_t>(b.ana.size(), 6))));
        r.set("cod_f", tables::Value(b.cod_f));
        r.set("tip_art", tables::Value(b.tip_art));
        r.set("chitanta", tables::Value(b.chitanta));
        r.set("bc", tables::Value(b.bc));
        r.set("data", tables::Value(b.data));
        if (!r.ok()) return r.status();
    }
    // Flushed and set to the first row before it is selected, so the caller finds the finished
    // cursor as the current one.
    if (auto st = t.flush(); !st) return st;
    (void)t.go_top();
    return w.select("bal_pe_cont");
}

namespace {

// One line of `temp`, either an invoice (`val_fct`, `val_val`) or a payment (`val_plt`, `amt_val`)
// when built from documents; the two are not netted here. An unset `valuta` becomes null in the
// cursor.
struct open_item {
    std::optional<int> valuta;
    std::string cod_f, nrf;
    double val_fct = 0, val_plt = 0, val_val = 0, amt_val = 0;
};

// `kind` is both the `tip_art` to keep and the side: 2 reads collections, 1 reads payments. It
// also decides the column names and whether agents are added.
base::Status open_items(calcule::proc& p, std::string_view cod_f_in, int kind) {
    auto wsr = ledger::workspace_of(p);
    if (!wsr) return wsr.error();
    tables::Workspace& w = **wsr;
    std::string given = trimmed(cod_f_in);
    auto of_partner = [&](const std::string& c) { return given.empty() || c == given; };
    auto maps = read_company(p);
    if (!maps) return maps.error();
    auto docs = read_docs(p);
    if (!docs) return docs.error();

    // The latest date and due date per number of the side's invoices.
    std::map<std::string, std::pair<base::Date, base::Date>> dates;
    // Indexed by number alone and over all partners, because payment rows look up their dates
    // through the number they refer to. Invoices 17 due on the 10th and on the 20th give the 20th.
    for (const doc& d : *docs) {
        if (d.tip_art != kind) continue;
        auto& e = dates[d.nrf];
        e.first = std::max(e.first, d.data);
        e.second = std::max(e.second, d.data_plt);
    }
    std::vector<open_item> items;
    if (core::goapp().s_balfurcli != 1) {
        for (const doc& d : *docs) {
            if (d.tip_art != kind || !maps->counts(d.tip_doc) || !of_partner(d.cod_f)) continue;
            // The values are positional and must follow the field order of `open_item`; the two
            // zeros are the payment amounts.
            items.push_back({d.valuta, d.cod_f, d.nrf, d.val_tot, 0, d.val_val, 0});
        }
        auto j = ledger::table_of(p, "j");
        if (!j) return j.error();
        const char* lei = kind == 2 ? "incasat" : "platit";
        const char* val = kind == 2 ? "inc_val" : "plt_val";
        auto s = each_row(**j, [&](tables::Table& t) {
            row_io r(t);
            std::string c = r.trimmed("cod_f");
            // The test is on the lei amount, so a row of the other direction, where this column is
            // zero, drops out.
            if (r.num(lei) == 0 || c.empty() || !of_partner(c)) return r.status();
            open_item x;
            // The currency of a payment comes from its instrument; an unknown instrument leaves it
            // unset.
            if (const instrument_info* bi = maps->instrument(static_cast<int>(r.num("bc")))) x.valuta = bi->valuta;
            x.cod_f = c;
            x.nrf = r.trimmed("refer");
            x.val_plt = r.num(lei);
            x.amt_val = r.num(val);
            items.push_back(std::move(x));
            return r.status();
        });
        if (!s) return s;
    } else {
        base::Date wd = ledger::working_date();
        card_selection sel;
        // Selection 1 takes all partners, 2 the one in `cod_f`.
        sel.selection = given.empty() ? 1 : 2;
        sel.cod_f = given;
        if (auto s = fisa_cli_cont2(p, core::data1(wd), core::data31(wd), sel, kind == 2 ? 2 : 1); !s) return s;
        // `fcc` was created by the call above, so its status has to be checked before the pointer
        // is used.
        auto* fcc = w.table("fcc");
        auto s = each_row(*fcc, [&](tables::Table& t) {
            row_io r(t);
            open_item x;
            x.valuta = static_cast<int>(r.num("valuta"));
            x.cod_f = r.trimmed("cod_f");
            x.nrf = r.trimmed("nrf");
            // For clients the debit is the invoice and the credit the collection; for suppliers
            // the two sides swap.
            bool cli = kind == 2;
            x.val_fct = r.num(cli ? "lei_db" : "lei_cr");
            x.val_plt = r.num(cli ? "lei_cr" : "lei_db");
            x.val_val = r.num(cli ? "vlt_db" : "vlt_cr");
            x.amt_val = r.num(cli ? "vlt_cr" : "vlt_db");
            items.push_back(std::move(x));
            return r.status();
        });
        if (!s) return s;
    }

    // The same name is used for the column and for the later set, so both must come from this
    // variable.
    const char* amt = kind == 2 ? "inc_val" : "plt_val";
    tables::Structure st = {tables::fnum("valuta", 2),        tables::fchar("cod_f", 15),
                            tables::fchar("nrf", 15),         tables::fnum("val_fct", 15, 2),
                            tables::fnum("val_plt", 15, 2),   tables::fnum("val_val", 15, 2),
                            tables::fnum(amt, 15, 2),         tables::fdate("data"),
                            tables::fdate("data_plt")};
    // Positions 0, 7 and 8 are `valuta`, `data` and `data_plt`. A column inserted before them
    // shifts these indexes; the client columns are appended afterwards for that reason.
    st[0].nullable = true;
    st[7].nullable = true;
    st[8].nullable = true;
    if (kind == 2) {
        st.push_back(tables::fnum("marca", 8));
        st.push_back(tables::fchar("agent", 70));
    }
    auto cur = w.create_cursor("temp", st);
    if (!cur) return cur.error();
    tables::Table& t = **cur;

    // Sales agents of the client invoices (by number, the first header) and their names.
    std::map<std::string, int> agent_of;
    std::map<int, std::string> names;
    if (kind == 2) {
        for (const doc& d : *docs) agent_of.try_emplace(d.nrf, d.marca);
        // Without the `pers` table the names stay empty: `marca` is still written and `agent` is
        // blank.
        if (auto* pers = w.table("pers")) {
            auto s = each_row(*pers, [&](tables::Table& pt) {
                row_io r(pt);
                names.try_emplace(static_cast<int>(r.num("marca")), r.text("nume"));
                return r.status();
            });
            if (!s) return s;
        }
    }
    // Only supplier items built from documents get a missing due date replaced by the invoice
    // date.
    bool fill_due = kind == 1 && core::goapp().s_balfurcli != 1;
    for (const open_item& x : items) {
        if (auto s = t.append_blank(); !s) return s;
        row_io r(t);
        r.set("valuta", x.valuta ? tables::Value(*x.valuta) : tables::Value::null_of(tables::Kind::Number));
        r.set("cod_f", tables::Value(x.cod_f));
        r.set("nrf", tables::Value(x.nrf));
        r.set("val_fct", tables::Value(x.val_fct));
        r.set("val_plt", tables::Value(x.val_plt));
        r.set("val_val", tables::Value(x.val_val));
        r.set(amt, tables::Value(x.amt_val));
        // An invoice and its payments find the same dates through the number. A payment that
        // refers to no invoice of this kind gets nulls.
        auto dt = dates.find(x.nrf);
        if (dt != dates.end()) {
            r.set("data", tables::Value(dt->second.first));
            base::Date due = dt->second.second;
            if (due.empty() && fill_due) due = dt->second.first;
            r.set("data_plt", tables::Value(due));
        } else {
            r.set("data", tables::Value::null_of(tables::Kind::Date));
            r.set("data_plt", tables::Value::null_of(tables::Kind::Date));
        }
        if (kind == 2) {
            auto a = agent_of.find(x.nrf);
            // An item whose number has no header keeps the blank values of the appended row.
            if (a != agent_of.end()) {
                r.set("marca", tables::Value(a->second));
                auto n = names.find(a->second);
                r.set("agent", tables::Value(n == names.end() ? std::string() : n->second));
            }
        }
        if (!r.ok()) return r.status();
    }
    if (auto s = t.flush(); !s) return s;
    (void)t.go_top();
    return w.select("temp");
}

}  // namespace

base::Status neincasate(calcule::proc& p, std::string_view cod_f) { return open_items(p, cod_f, 2); }
base::Status neplatite(calcule::proc& p, std::string_view cod_f) { return open_items(p, cod_f, 1); }

}  // namespace partners
