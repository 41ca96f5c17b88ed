/*
 * Adds up the month's pay records and derives the employer contributions from the totals.
 * `recap_row` does the arithmetic on rows in memory: it sums the records that pass the filters,
 * caps the bases, then applies the rates held in `saly`. `cre_vars2` wraps it with the table work:
 * it reopens `recap`, loads `pers`, calls `recap_row` and swaps the month's row in a transaction.
 * Its cap warnings are shown only after the row is stored.
 */
#include "calcule/payroll/recap.h"

#include <cmath>
#include <set>

#include "base/round.h"
#include "calcule/host_form.h"
#include "calcule/payroll/saly.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/constants.h"
#include "core/fatal.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace calcule::payroll {

namespace {

// Strips spaces only, at both ends; a code of nothing but spaces becomes empty and therefore means
// no filter.
std::string trim(std::string_view s) {
    auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

// Used for the cap messages only; halves go away from zero, so 1234.5 prints as 1235.
std::string whole(double v) { return std::to_string(static_cast<long long>(std::llround(v))); }

double r0(double v) { return base::round_to(v, 0); }

}  // namespace

row recap_row(const saly& s, int year, const std::vector<row>& pers, std::string_view xcodg,
              std::string_view xcod2, const std::map<std::string, std::string>& groups, std::string& caps) {
    row r;
    const std::string codg = trim(xcodg), cod2 = trim(xcod2);
    // Creates the field on first use. A field no record contributed to stays absent from the row,
    // and `n` reads it as 0.
    auto add = [&](const char* field, double v) { r[field] += v; };
    for (const auto& p : pers) {
        if (p.n("in_stat") == 1) continue;
        if (!codg.empty() && trim(p.t("cod_g")) != codg) continue;
        if (!cod2.empty()) {
            auto it = groups.find(trim(p.t("cod_g")));
            if (it == groups.end() || it->second != cod2) continue;
        }
        const double temporar = p.n("temporar"), brut = p.n("brut"), boala_soc = p.n("boala_soc");
        const double plt_cass = p.n("plt_cass");
        // A `plt_` flag that excludes a record mostly keeps it out of the contribution's base.
        // Amounts such as `somaj` and `impozit` are added whatever the flags say.
        const bool cas0 = p.n("plt_cas") == 0;
        // Only kind 1 counts in the first pair of totals; every other value, 0 included, goes to
        // the `_2` pair.
        if (temporar == 1) {
            add("brut", brut);
            add("nr_pers", 1);
        } else {
            add("brut_2", brut);
            add("nr_pers2", 1);
        }
        add("zicmsc", p.n("zi_cm_sc"));
        add("zicmcas", p.n("zi_cm_cas"));
        add("zicmacc", p.n("accid_c"));
        for (const char* f : {"boala_soc", "boala_cas", "boala_am"}) add(f, p.n(f));
        add("nrzcmsc", p.n("zi_cm_sc"));
        add("nrzcmcas", p.n("zi_cm_acc"));
        add("nrzcmam", p.n("accid_c"));
        // Values of `plt_cass` other than 0, 1 and 3 keep the record out of these two bases, but
        // not out of the amounts added next.
        if (plt_cass == 0 || plt_cass == 1 || plt_cass == 3) {
            add("cass_ol_b", p.n("cass_ol_b"));
            add("cass_a_b", p.n("cass_a_b"));
        }
        for (const char* f : {"cass_ol_s", "cass_on_b", "cass_on_s", "cassaccsc", "cassaccfaa"}) add(f, p.n(f));
        if (cas0)
            for (const char* f : {"baza_cas", "ppcas", "bass", "casat"}) add(f, p.n(f));
        if (p.n("plt_som") == 0) add("b_som1", p.n("b_som1"));
        add("somaj", p.n("somaj"));
        if (p.n("plt_som5") == 0) add("baza_som5", p.n("b_som55"));
        if (p.n("handicapat") != 2) add("baza_imp", p.n("baza_imp"));
        add("impozit", p.n("impozit"));
        if (temporar != 2) add("b_cammc", brut + boala_soc + p.n("s_st1"));
        if (cas0 && temporar != 2) {
            add("b_ribf", p.n("baza_cas"));
            add("b_cas_sc", p.n("b_cas_sc"));
        }
        if (p.n("plt_gar") == 0) add("b_fdgar", brut + boala_soc);
        add("fond_sal", p.n("fond_sal"));
        if (p.n("plt_cci") == 0) add("b_cci", brut + boala_soc);
        add("b_cam", brut + boala_soc);
    }

    const double days = r.n("zicmsc") + r.n("zicmcas");
    // Sick days enter this base at the minimum wage per working day: with 2000, 5 days and 20
    // working days it grows by 500. This has to follow the loop, which totals the days, and
    // precede `s_ribf`. The test avoids a division by zero for callers that come here directly.
    if (s.m_dd_lcr != 0) r["b_ribf"] += r0(s.m_salminec * days / s.m_dd_lcr);
    r["nrz_faa"] = days;

    // The caps count the whole company's records on the payroll.
    double nrp_cci = 0;
    // A set, because this count is of persons: someone with two pay records adds 2 to `nrp_cci`
    // but 1 to `nrp_cas`.
    std::set<double> cas_people;
    for (const auto& p : pers) {
        if (p.n("in_stat") == 1) continue;
        if (p.n("plt_cci") == 0) ++nrp_cci;
        if (p.n("plt_cas") == 0) cas_people.insert(p.n("cod_pers"));
    }
    // The cap is skipped for a group of work places, but applies when a single place is chosen,
    // still with the company-wide count. With 3 records and a minimum of 1000 it is 3 x 12 x 1000
    // = 36000, so a base of 40000 is cut to 36000. It must come before `s_cci` is computed.
    if (cod2.empty()) {
        r["nrp_cci"] = nrp_cci;
        const double cap = nrp_cci * 12 * s.m_salminec;
        if (r.n("b_cci") > cap) {
            caps += "s-a plafonat baza CCI de la " + whole(r.n("b_cci")) + " la " + whole(cap) + "\r";
            r["b_cci"] = cap;
        }
    }

    // Each contribution is rounded to a whole amount once, from the total base and not per record.
    r["s_som5"] = r0(r.n("baza_som5") * s.m_somf / 100);
    r["s_ribf"] = r0(r.n("b_ribf") * s.m_ribf / 100);
    r["s_cammc"] = r0(r.n("b_cammc") * s.m_cammc / 100);
    r["s_cci"] = r0(r.n("b_cci") * s.m_cci / 100);
    r["cass_a_s"] = r0(r.n("cass_a_b") * s.m_cassf / 100);
    r["s_fdgar"] = r0(r.n("b_fdgar") * s.m_fdgar / 100);

    const double cas_rate = s.m_gr3 - s.m_gr3p;
    if (year >= 2011) {
        r["nrp_cas"] = static_cast<double>(cas_people.size());
        const double cap = r.n("nrp_cas") * s.m_cas_nrs * s.m_salme;
        const double base_ = r.n("b_cas_sc");
        // With 10 persons, `m_cas_nrs` 5 and `m_salme` 2000 the cap is 100000, so a base of 120000
        // is stored as 100000. When `m_cas_nrs` is 0 no cap applies: the contribution uses the
        // full base, although 0 is stored here.
        r["bazacaspl"] = std::min(cap, base_);
        if (s.m_cas_nrs == 0) {
            r["cas_sc"] = r0(base_ * cas_rate / 100);
        } else {
            r["cas_sc"] = r0(r.n("bazacaspl") * cas_rate / 100);
            if (cap < base_) caps += "s-a plafonat CAS de la " + whole(base_) + " la " + whole(cap) + "\r";
        }
    } else {
        r["cas_sc"] = r0((r.n("baza_cas") + r.n("bass")) * cas_rate / 100);
    }

    if (year >= 2018) {
        r["s_cam"] = r0(r.n("b_cam") * 2.25 / 100);
    } else {
        // A contribution that came out as 0 on an existing base is raised to 1: a base of 30 at
        // 0.5 percent is 0.15, rounds to 0 and becomes 1. `any` also admits a negative base.
        auto floor1 = [&](const char* amount, const char* base_, bool any) {
            if (r.n(amount) == 0 && (any ? r.n(base_) != 0 : r.n(base_) > 0)) r[amount] = 1;
        };
        floor1("s_som5", "baza_som5", true);
        floor1("s_ribf", "b_ribf", false);
        floor1("s_cci", "b_cci", false);
        floor1("cass_a_s", "cass_a_b", false);
        floor1("s_fdgar", "b_fdgar", false);
        floor1("cas_sc", "bazacaspl", false);
    }
    return r;
}

bool cre_vars2(saly& s, calcule::host_form& form, std::string_view xcodg, std::string_view xcod2) {
    auto& ws = form.workspace();
    const base::Date date = core::goapp().data.value_or(base::Date{});
    // An alias left open is closed first, so the table is always opened for the current working
    // date; pointers to the earlier one are no longer usable.
    if (ws.table("recap")) (void)ws.close("recap");
    ws.select(ws.free_area());
    try {
        form.data_layer().open_fis(213, date, {}, "recap");
    } catch (const core::fatal_stop&) {
        return false;
    }
    tables::Table* recap = ws.table("recap");
    if (!recap) return false;
    // Checked before any record is read, because the daily wage for sick days divides by it.
    if (s.m_dd_lcr == 0) {
        platform::ui().message("Zile total/luna neconfigurate", platform::Icon::Warning, platform::Buttons::Ok,
                               "Recapitulatie salar");
        return false;
    }
    tables::Table* pers = ws.table("pers");
    if (!pers) return false;

    std::vector<row> rows;
    if (!pers->go_top()) return false;
    while (!pers->eof()) {
        auto p = row::read(*pers);
        if (!p) return false;
        rows.push_back(std::move(*p));
        if (!pers->skip()) return false;
    }
    std::map<std::string, std::string> groups;
    if (!trim(xcod2).empty()) {
        tables::Table* h = ws.table("h");
        if (h && h->go_top()) {
            while (!h->eof()) {
                auto g = row::read(*h);
                if (!g) break;
                // For a repeated `cod_g` the first entry wins, as `emplace` does not overwrite.
                groups.emplace(trim(g->t("cod_g")), trim(g->t("cod2")));
                if (!h->skip()) break;
            }
        }
    }
    const auto ymd = base::ymd(date);
    std::string caps;
    row r = recap_row(s, ymd.year, rows, xcodg, xcod2, groups, caps);
    r["ll"] = ymd.month;
    r["aa"] = ymd.year;

    (void)ws.select("recap");
    // The month's row replaced in a transaction of its own: a failed write leaves the old row.
    auto replace_row = [&]() -> bool {
        if (!recap->go_top()) return false;
        while (!recap->eof()) {
            auto ll = recap->get("ll");
            auto aa = recap->get("aa");
            // Only month and year are compared, and every match is deleted. A call for one work
            // place or group therefore replaces the same row as a call for the whole company.
            if (ll && aa && ll->as_number() == ymd.month && aa->as_number() == ymd.year && !recap->deleted())
                if (!recap->delete_row()) return false;
            if (!recap->skip()) return false;
        }
        if (!recap->append_blank()) return false;
        // The computed row can hold names the table has no column for; those are passed over.
        for (const auto& [name, v] : r.numbers())
            if (recap->field_index(name) >= 0)
                if (!recap->replace(name, tables::Value(v))) return false;
        return recap->table_update().ok();
    };
    if (!ws.begin_transaction()) return false;
    // The transaction is ended only if the row was fully written; otherwise the pending edits are
    // dropped before the rollback.
    if (!replace_row() || !ws.end_transaction()) {
        (void)recap->table_revert();
        (void)ws.rollback();
        return false;
    }
    if (!caps.empty()) platform::ui().message(caps, platform::Icon::Warning, platform::Buttons::Ok, std::string(core::atentie));
    return true;
}

}  // namespace calcule::payroll
