/*
 * Rebuilds one declaration in memory before writing it. A pass over `wben` maps partners to codes
 * and names, then a pass over `wf` gathers two sets of sums: one per operation type for the
 * header, one per type and partner code for the `wd` rows. The old `wd` rows of the declaration
 * are then deleted, the new ones appended, and the header in `dh` filled last. The caller must
 * have `dh` positioned on the declaration's header, because its current record is the one written.
 */
#include "calcule/partners/d394.h"

#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/proc.h"
#include "tables/workspace.h"

namespace partners {

using ledger::row_io;
using ledger::table_of;

namespace {

double r0(double v) { return base::round_to(v, 0); }

// Runs `fn` on the rows not marked deleted and stops at its first error. The row reader's own
// status is tested after the call, so `fn` can read fields without checking them one by one.
template <class F>
base::Status each_row(tables::Table& t, F fn) {
    for (bool more = t.go_top().ok() && !t.eof(); more; more = t.skip(1).ok() && !t.eof()) {
        if (t.deleted()) continue;
        row_io r(t);
        if (auto s = fn(r); !s) return s;
        if (!r.ok()) return r.status();
    }
    return {};
}

}  // namespace

base::Status d394_step2(calcule::proc& p, double idh) {
    auto dh = table_of(p, "dh");
    if (!dh) return dh.error();
    auto wf = table_of(p, "wf");
    if (!wf) return wf.error();
    auto wd = table_of(p, "wd");
    if (!wd) return wd.error();
    auto wben = table_of(p, "wben");
    if (!wben) return wben.error();
    // Noted at entry so that the same header can be selected again before its fields are written.
    uint32_t header = (*dh)->recno();
    std::string keep_wf = (*wf)->order(), keep_wd = (*wd)->order(), keep_ben = (*wben)->order();
    (void)(*wf)->set_order("");
    (void)(*wd)->set_order("");
    (void)(*wben)->set_order("");

    // Partners: id12 -> code (first row), code -> name (first row).
    std::unordered_map<long, std::string> code_of;
    // Several `id12` may share one code: `emplace` keeps the name met first, and their invoices
    // later fall into the same group.
    std::unordered_map<std::string, std::string> name_of;
    if (auto s = each_row(**wben, [&](row_io& r) -> base::Status {
            std::string code(base::trim(r.text("cod_f_394")));
            code_of.emplace(static_cast<long>(r.num("id12")), code);
            name_of.emplace(code, r.text("den_b"));
            return {};
        }); !s)
        return s;

    struct group {
        double baza = 0, tva = 0;
        std::set<std::string> invoices;
    };
    std::map<std::pair<std::string, std::string>, group> groups;  // (tip, code)
    // `bazac` and `tvac` here cover the rows of a type that have a `cod_cereal`; the header fields
    // of the same names receive the totals of type C.
    struct totals {
        double baza = 0, tva = 0, bazac = 0, tvac = 0;
        int n = 0;
    };
    std::map<std::string, totals> by_type;
    int errors = 0;
    if (auto s = each_row(**wf, [&](row_io& r) -> base::Status {
            if (r.num("idh") != idh) return {};
            // Counted before the `se_declara` test, so rows that are not declared still add to
            // `nr_erori`.
            if (!base::trim(r.text("erori1")).empty()) ++errors;
            if (!r.logical("se_declara")) return {};
            std::string tip(base::trim(r.text("tip")));
            double baza = r.num("baza"), tva = r.num("tva");
            totals& t = by_type[tip];
            t.baza += r0(baza), t.tva += r0(tva), ++t.n;
            if (!base::trim(r.text("cod_cereal")).empty()) t.bazac += r0(baza), t.tvac += r0(tva);
            auto it = code_of.find(static_cast<long>(r.num("id12")));
            // A row without a partner is already in the type totals but enters no group, so it can
            // make the two invoice counts at the end differ.
            if (it == code_of.end()) return {};
            group& g = groups[{tip, it->second}];
            // Groups add exact amounts and round once when written, while the type totals add
            // rounded rows. Two rows of 10.4 give 20 in the header but 20.8, written as 21, in the
            // partner row.
            g.baza += baza, g.tva += tva;
            g.invoices.insert(std::string(base::trim(r.text("nrf"))));
            return {};
        }); !s)
        return s;

    // The declaration's partner rows, anew.
    for (bool more = (*wd)->go_top().ok() && !(*wd)->eof(); more; more = (*wd)->skip(1).ok() && !(*wd)->eof()) {
        if ((*wd)->deleted()) continue;
        auto v = (*wd)->get("idh");
        if (!v) return v.error();
        if (v->as_number() != idh) continue;
        if (auto s = (*wd)->delete_row(); !s) return s;
    }
    int nrf_sum = 0;
    std::set<std::string> codes;
    for (auto& [key, g] : groups) {
        if (auto s = (*wd)->append_blank(); !s) return s;
        row_io w(**wd);
        w.set("idh", tables::Value(idh));
        w.set("tip", tables::Value(key.first));
        w.set("cif", tables::Value(key.second));
        w.set("baza", tables::Value(r0(g.baza)));
        w.set("tva", tables::Value(r0(g.tva)));
        w.set("nrf", tables::Value(static_cast<int>(g.invoices.size())));
        auto nm = name_of.find(key.second);
        w.set("den", tables::Value(nm == name_of.end() ? std::string() : nm->second));
        if (!w.ok()) return w.status();
        nrf_sum += static_cast<int>(g.invoices.size());
        // A partner with rows of two types gets two `wd` rows but counts once in `nrbeni`.
        codes.insert(key.second);
    }
    if (auto s = (*wd)->table_update(true, true); !s) return s;

    // The header.
    if (auto s = (*dh)->go(header); !s) return s;
    row_io h(**dh);
    // Tests with `count` so that the lookup inserts nothing; a type without rows gives zeros,
    // which replace whatever the header held before.
    auto t = [&](const char* tip) { return by_type.count(tip) ? by_type[tip] : totals{}; };
    totals l = t("L"), v = t("V"), a = t("A"), c = t("C");
    h.set("nrbeni", tables::Value(static_cast<int>(codes.size())));
    h.set("nr_erori", tables::Value(errors));
    h.set("bazal", tables::Value(l.baza)), h.set("tval", tables::Value(l.tva));
    h.set("bazav", tables::Value(v.baza)), h.set("tvav", tables::Value(v.tva));
    h.set("bazaa", tables::Value(a.baza)), h.set("tvaa", tables::Value(a.tva));
    h.set("bazac", tables::Value(c.baza)), h.set("tvac", tables::Value(c.tva));
    h.set("bazavc", tables::Value(v.bazac)), h.set("tvavc", tables::Value(v.tvac));
    h.set("bazacc", tables::Value(c.bazac)), h.set("tvacc", tables::Value(c.tvac));
    h.set("nrl", tables::Value(l.n)), h.set("nrv", tables::Value(v.n));
    h.set("nra", tables::Value(a.n)), h.set("nrc", tables::Value(c.n));
    if (!h.ok()) return h.status();
    if (auto s = (*dh)->table_update(false, true); !s) return s;
    (void)(*wf)->set_order(keep_wf);
    (void)(*wd)->set_order(keep_wd);
    (void)(*wben)->set_order(keep_ben);
    (void)(*dh)->go(header);

    // `nrf_sum` counts distinct invoice numbers per group, this sum counts rows. Two L rows of one
    // partner with the same `nrf` give 1 against 2, and the message is shown; the rebuilt rows and
    // header are already saved by then.
    int declared = l.n + a.n + v.n + c.n;
    if (nrf_sum != declared)
        p.err(fmt::format("problema cu nr.facturilor {:>5} {:>5}", nrf_sum, declared));
    return {};
}

}  // namespace partners
