/*
 * Recalculates one fixed-asset card in mifix from its schedule rows in mifix2: the amount for the
 * working month, the current location and, after an exit, the removal of later schedule rows. The
 * rows are copied and sorted by month first, then evaluated in memory; the card is written next,
 * and deletions come last. The calculation needs the card to be already current on the given key
 * and tip_art.
 */
#include "calcule/stock/fixed_assets.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/proc.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace stock {

base::Status mf_calcul(calcule::proc& p, std::string_view key_arg, int tip_art) {
    auto mi = ledger::table_of(p, "mifix");
    if (!mi) return mi.error();
    auto m2 = ledger::table_of(p, "mifix2");
    if (!m2) return m2.error();
    tables::Table& card = **mi;
    tables::Table& sched = **m2;
    std::string key(base::rtrim(key_arg));
    {
        ledger::row_io r(card);
        bool current = !card.eof() && base::rtrim(r.text("key")) == key && r.num("tip_art") == tip_art;
        if (!r.ok()) return r.status();
        if (!current) {
            if (auto s = card.set_filter(fmt::format("TIP_ART={}", tip_art)); !s) return s;
            auto f = ledger::seek_in(card, "KEY", tables::Value(ledger::pad_to(key, 20)));
            if (!f) return f.error();
            if (!*f)
                platform::ui().message("keye inexistenta in mifix2 ", platform::Icon::Warning, platform::Buttons::Ok,
                                       "Eroare");
            return {};
        }
    }
    ledger::row_io c(card);
    platform::ui().status("Calcul " + c.trimmed("den"));
    base::Date out = c.date("data_out");
    std::string gest_ini = c.trimmed("gest_ini");
    // The starting location is saved once, because gest is overwritten below. Without it, a
    // repeated run would start from the last computed location.
    if (gest_ini.empty()) {
        gest_ini = c.trimmed("gest");
        c.set("gest_ini", tables::Value(gest_ini));
    }
    if (c.num("tip_amort") == 0) c.set("tip_amort", tables::Value(1));
    if (!c.ok()) return c.status();

    struct srow {
        uint32_t recno;
        int tip_art, tip, ll, aa;
        double val;
        std::string cod_g;
    };
    std::vector<srow> rows;
    std::string order = sched.order();
    (void)sched.set_order("");
    // The scan runs with no index order set; the caller's order is kept in a variable and put back
    // at the end.
    for (auto s = sched.go_top(); s && !sched.eof(); s = sched.skip(1)) {
        ledger::row_io r(sched);
        if (base::rtrim(r.text("key")) != key) continue;
        rows.push_back({sched.recno(), static_cast<int>(r.num("tip_art")), static_cast<int>(r.num("tip")),
                        static_cast<int>(r.num("ll")), static_cast<int>(r.num("aa")), r.num("val"), r.trimmed("cod_g")});
        if (!r.ok()) return r.status();
    }
    // Stable, so rows of the same month keep their table order, and the later of two moves in one
    // month decides the location.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const srow& a, const srow& b) { return std::tie(a.aa, a.ll) < std::tie(b.aa, b.ll); });
    base::Date today = ledger::working_date();
    base::Date month = base::first_of_month(today);
    base::Date exit_month = out.empty() ? base::Date{} : base::first_of_month(out);
    double dep = 0;
    std::string loc = gest_ini;
    bool exited = false;
    for (const auto& r : rows) {
        if (r.tip_art != tip_art) continue;
        base::Date d = base::make_date(r.aa, r.ll, 1);
        if (r.tip == 1) {
            // With an exit on 20 April, exit_month is 1 April: a March row still counts if March
            // is the working month, while an April row only sets exited.
            if (!out.empty() && d >= exit_month)
                exited = true;
            else if (d == month)
                dep += r.val;
        } else if (r.tip == 3 && d <= month) {
            // The last move up to the working month wins. With moves to A in January and B in
            // April, March gives A.
            loc = r.cod_g;
        }
    }
    c.set("vallun", tables::Value(dep));
    c.set("gest", tables::Value(loc));
    if (!c.ok()) return c.status();
    base::Status st;
    // exited is only set when data_out is filled, so exit_month is a real date here. A failed step
    // ends the loop, but the order and the status text are still restored before the error is
    // returned.
    if (exited) {
        for (const auto& r : rows) {
            if (base::make_date(r.aa, r.ll, 1) < exit_month) continue;
            if (st = sched.go(r.recno); !st) break;
            if (st = sched.delete_row(); !st) break;
        }
        if (st) st = sched.flush();
    }
    (void)sched.set_order(order);
    platform::ui().status("");
    return st;
}

}  // namespace stock
