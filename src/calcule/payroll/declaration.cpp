/*
 * Builds the monthly sick-leave declaration: a row for each employee in service and a header with
 * the totals. `decl_fnuas` reads the pay records and certificates into memory, lets `decl_rows`
 * compute the declaration, and replaces the contents of CASS2_A2 and CASS2_A1 in one transaction,
 * so a failure part of the way keeps the old declaration. `decl_fnuas2` works on a stored header:
 * it recomputes the balance with `settle`, which also closes a new header, and needs CASS2_A1 open
 * and standing on its row.
 */
#include "calcule/payroll/declaration.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "base/round.h"
#include "base/text.h"
#include "calcule/host_form.h"
#include "calcule/payroll/saly.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/fatal.h"
#include "tables/workspace.h"

namespace calcule::payroll {

namespace {

std::string trim(std::string_view s) { return std::string(base::trim(s)); }

double r0(double v) { return base::round_to(v, 0); }

// Prints without decimals or exponent, padded with blanks on the left: a number of 12 digits at
// width 13 gets one blank in front.
std::string digits(double v, int width = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%*.0f", width, v);
    return buf;
}

// Makes a numbered field name: `fn_g` and 3 give `fn_g3`.
std::string g(const char* prefix, int group) { return prefix + std::to_string(group); }

// Every visible row of a table in its order; the table stands where it stood.
base::Result<std::vector<row>> read_all(tables::Table& t) {
    std::vector<row> rows;
    const uint32_t at = t.recno();
    if (auto st = t.go_top(); !st) return st.error();
    while (!t.eof()) {
        auto r = row::read(t);
        if (!r) return r.error();
        rows.push_back(std::move(*r));
        if (auto st = t.skip(); !st) return st.error();
    }
    // The old position is restored only if it lies within the table; an end-of-file position is
    // not.
    if (at >= 1 && at <= t.row_count()) (void)t.go(at);
    return rows;
}

base::Status delete_all(tables::Table& t) {
    if (auto st = t.go_top(); !st) return st;
    while (!t.eof()) {
        if (auto st = t.delete_row(); !st) return st;
        if (auto st = t.skip(); !st) return st;
    }
    return {};
}

// The alias open in the workspace, else registry table `crt` of the working month opened in
// the lowest free area under that alias. nullptr when it cannot be opened.
tables::Table* ensure(calcule::host_form& form, int crt, base::Date date, const char* alias) {
    auto& ws = form.workspace();
    if (auto* t = ws.table(alias)) return t;
    // Opening changes the selected area, so the caller has to select its own again; a table
    // already open leaves the selection alone.
    ws.select(ws.free_area());
    try {
        form.data_layer().open_fis(crt, date, {}, alias);
    } catch (const core::fatal_stop&) {
        // The fatal stop ends here as a null pointer, which lets the caller report the failure and
        // return normally.
        return nullptr;
    }
    return ws.table(alias);
}

}  // namespace

// Blanks around the code are ignored. Codes other than 08 and 09, an empty one included, fall into
// group 1.
int indemnity_group(const std::string& cod_indemn) {
    const std::string c = trim(cod_indemn);
    if (c == "08") return 3;
    if (c == "09") return 4;
    return 1;
}

// Balances the contribution against the indemnities of the five groups, so at most one of the two
// results is above zero. A contribution of 850 against 1200 gives `tot_recup` 350; against 500 it
// gives `tot_virat` 350.
void settle(row& h) {
    double total = 0;
    for (int k = 1; k <= 5; ++k) total += h.n(g("fn_g", k));
    h["tot_cuant_"] = total;
    const double contri = h.n("tot_contri");
    if (contri > total) {
        h["tot_virat"] = contri - total;
        h["tot_recup"] = 0;
    } else {
        h["tot_recup"] = total - contri;
        h["tot_virat"] = 0;
    }
}

declaration decl_rows(const saly& s, const core::numbered_settings& company, int month, int year,
                      const std::vector<row>& pers, const std::vector<row>& certs, const decl_form& form) {
    declaration d;
    const std::string den_ang = company.s_numesc;
    const std::string cui = digits(form.codf);

    std::map<double, std::vector<const row*>> by_marca;
    // The lists hold pointers into `certs` in table order, so `certs` must not change while they
    // are in use.
    for (const auto& c : certs) by_marca[c.n("marca")].push_back(&c);

    struct group_sum {
        double cases = 0, zi_pre = 0, zi_fn = 0, fn = 0;
    };
    // Six places let the groups be indexed by their own numbers 1 to 5; place 0 is not used.
    std::array<group_sum, 6> groups{};
    double tot_sal_br = 0;
    std::set<double> seen;

    for (const auto& p : pers) {
        // The skip comes before the marca is marked as seen, so a record out of service does not
        // use up the certificates of a later one.
        if (p.n("in_stat") == 1) continue;
        row e;
        e["tipd"] = 0;
        e["ln"] = month;
        e["an"] = year;
        e.set_t("den_ang", den_ang);
        e.set_t("cui", cui);
        e["nr_crt"] = static_cast<double>(d.employees.size() + 1);
        e.set_t("tip_rectif", "");
        e.set_t("nume_asig", p.t("nume"));
        e.set_t("cnp", digits(p.n("cod_pers"), 13));
        e.set_t("cas_asig", form.cas_asig);
        e["zi_lucrat"] = s.m_dd_lcr;
        e["tot_zi_luc"] = p.n("zi_acord") + p.n("zi_regie");

        // The certificates of the marca, given to its first pay record only.
        const double marca = p.n("marca");
        std::array<group_sum, 6> own{};
        double zi_pre = 0, zi_fn = 0, fn = 0;
        // `insert` tells whether the marca is new. A further record of the same marca still gets
        // its row, but with zero days and amounts, so nothing is counted twice.
        if (seen.insert(marca).second) {
            auto it = by_marca.find(marca);
            if (it != by_marca.end()) {
                // The row has room for one certificate's series, number and code, while the days
                // and amounts below cover all of the marca's certificates.
                const row& first = *it->second.front();
                e.set_t("serie_ccm", first.t("serie_cm"));
                e.set_t("numar_ccm", first.t("nr_cm"));
                e.set_t("cod_indemn", first.t("cod_indemn"));
                e.set_t("serie_ccm_", first.t("serie_cmi"));
                e.set_t("numar_ccm_", first.t("nr_cmi"));
                for (const row* c : it->second) {
                    // Rounding is done per certificate, so row and group totals add up the same
                    // whole amounts: twice 100.40 gives 200, not 201.
                    const double amount = r0(c->n("suma_cas"));
                    zi_pre += c->n("zi_sc") + c->n("zi_cas") + c->n("zi_acc");
                    zi_fn += c->n("zi_cas");
                    fn += amount;
                    auto& gs = own[indemnity_group(c->t("cod_indemn"))];
                    // The group's days leave out `zi_acc`, which the row's own `zi_pre` includes.
                    gs.zi_pre += c->n("zi_sc") + c->n("zi_cas");
                    gs.zi_fn += c->n("zi_cas");
                    gs.fn += amount;
                }
            }
        }
        e["zi_pre"] = zi_pre;
        e["zi_fn"] = zi_fn;
        e["fn"] = fn;
        for (int k = 1; k <= 5; ++k) {
            // A case is an employee with days in the group, not a certificate: two certificates in
            // one group count once.
            if (own[k].zi_pre != 0) groups[k].cases += 1;
            groups[k].zi_pre += own[k].zi_pre;
            groups[k].zi_fn += own[k].zi_fn;
            groups[k].fn += own[k].fn;
        }
        if (p.n("plt_cas") == 0) tot_sal_br += p.n("brut") + p.n("boala_soc");
        d.employees.push_back(std::move(e));
    }

    row& h = d.header;
    h["tipd"] = 0;
    h["ln"] = month;
    h["an"] = year;
    h.set_d("data_lichi", form.datalich);
    h.set_t("den_ang", den_ang);
    h.set_t("cui", cui);
    h.set_t("reg_com", trim(form.rj) + "/" + trim(form.rn) + "/" + trim(form.ra));
    h["nr_angaj"] = static_cast<double>(d.employees.size());
    h["tot_sal_br"] = tot_sal_br;
    // The contribution is rounded to whole units: 100000 at 0.85 percent gives 850.
    h["tot_contri"] = r0(tot_sal_br * s.m_cci / 100);
    for (int k = 1; k <= 5; ++k) {
        h[g("caz_g", k)] = groups[k].cases;
        h[g("zi_pre_g", k)] = groups[k].zi_pre;
        h[g("zi_fn_g", k)] = groups[k].zi_fn;
        h[g("fn_g", k)] = groups[k].fn;
    }
    h["tot_virat"] = h.n("tot_contri");
    h.set_t("adr_loc", company.s_localitate);
    h.set_t("adr_str", company.s_strada);
    h.set_t("adr_nr", company.s_nr);
    h.set_t("adr_bl", company.s_bloc);
    h.set_t("adr_sc", company.s_scara);
    h.set_t("adr_et", company.s_etaj);
    h.set_t("adr_ap", company.s_apart);
    h.set_t("adr_jud", company.s_judet);
    // This comes last because it reads `tot_contri` and the group amounts, and it overwrites the
    // `tot_virat` set above.
    settle(h);
    return d;
}

bool decl_fnuas(saly& s, calcule::host_form& form, const decl_form& values) {
    auto& ws = form.workspace();
    const auto& app = core::goapp();
    const base::Date date = app.data.value_or(base::Date{});
    const int selected = ws.current_area();
    auto fail = [&](const base::Error& e) {
        ws.select(selected);
        s.Error(e, "decl_fnuas");
        return false;
    };

    tables::Table* pers = ws.table("pers");
    if (!pers) return fail({tables::err::alias_not_found, "pers nu este deschis"});
    tables::Table* a1 = ensure(form, 215, date, "CASS2_A1");
    tables::Table* a2 = a1 ? ensure(form, 216, date, "CASS2_A2") : nullptr;
    if (!a1 || !a2) return fail({tables::err::alias_not_found, "CASS2_A1/CASS2_A2 nu se pot deschide"});

    auto people = read_all(*pers);
    if (!people) return fail(people.error());
    std::vector<row> certs;
    {
        tables::Table* ct = ws.table("cmedh");
        const bool opened = !ct;
        if (opened) ct = ensure(form, 240, date, "cmedh");
        if (!ct) return fail({tables::err::alias_not_found, "cmedh nu se poate deschide"});
        auto rows = read_all(*ct);
        // The table is closed only if it was opened here. The read result is checked after that,
        // so a failed read does not leave it open.
        if (opened) (void)ws.close("cmedh");
        ws.select(selected);
        if (!rows) return fail(rows.error());
        certs = std::move(*rows);
    }
    const auto ymd = base::ymd(date);
    declaration d = decl_rows(s, app, ymd.month, ymd.year, *people, certs, values);

    if (auto st = ws.begin_transaction(); !st) return fail(st.error());
    // `st` keeps the first failure: the steps after it are skipped, and the rollback below undoes
    // the ones already done.
    base::Status st = delete_all(*a2);
    for (size_t i = 0; st && i < d.employees.size(); ++i) {
        st = a2->append_blank();
        if (st) st = d.employees[i].write(*a2, row{});
    }
    if (st) st = a2->table_update();
    if (st) st = delete_all(*a1);
    if (st) st = a1->append_blank();
    if (st) st = d.header.write(*a1, row{});
    if (st) st = a1->table_update();
    if (st) st = ws.end_transaction();
    if (!st) {
        (void)ws.rollback();
        return fail(st.error());
    }
    ws.select(selected);
    return true;
}

bool decl_fnuas2(saly& s, calcule::host_form& form) {
    auto fail = [&](const base::Error& e) {
        s.Error(e, "decl_fnuas2");
        return false;
    };
    tables::Table* a1 = form.workspace().table("CASS2_A1");
    if (!a1) return fail({tables::err::alias_not_found, "CASS2_A1 nu este deschis"});
    if (a1->eof() || a1->bof() || a1->row_count() == 0)
        return fail({tables::err::eof_reached, "CASS2_A1 nu are randul declaratiei"});
    auto h = row::read(*a1);
    if (!h) return fail(h.error());
    // The totals are computed in a copy, and just three fields go back to the table, so the rest
    // of the stored header is not rewritten.
    row r = *h;
    settle(r);
    base::Status st;
    for (const char* f : {"tot_cuant_", "tot_virat", "tot_recup"})
        if (st) st = a1->replace(f, tables::Value(r.n(f)));
    if (st) st = a1->table_update();
    if (!st) return fail(st.error());
    return true;
}

}  // namespace calcule::payroll
