/*
 * Prepares the data behind two printed layouts, the chart of accounts and the month's journal.
 * Both entry points find the form's workspace and their source table, share one helper for the
 * heading variables, and return the first failure as a status. The journal copies its source rows
 * into memory, sorts them there and then fills a new cursor, so no order has to be set on `i`.
 */
#include "calcule/ledger/ledger_reports.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "calcule/ledger/access.h"
#include "calcule/ledger/accounts.h"
#include "calcule/partners/month_files.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "tables/workspace.h"

namespace ledger {

namespace {

// The date is checked before either variable is set, so error 9 leaves both as they were. A
// working date in March 2024 gives `x_luna` "03/2024".
base::Status set_variables(tables::Workspace& w) {
    const base::Date d = working_date();
    if (d.empty()) return base::make_error(9, "data de lucru lipseste");
    const auto ymd = base::ymd(d);
    w.set_variable("x_firma", tables::Value(core::goapp().s_numesc));
    w.set_variable("x_luna", tables::Value(fmt::format("{:02}/{}", ymd.month, ymd.year)));
    return {};
}

// One row of `i` held in memory for sorting. `rec` is its record number, which serves as the
// tie-breaker and is not written to `rj`.
struct journal_line {
    double crtrj = 0;
    uint32_t rec = 0;
    base::Date data;
    double nr_nota = 0, suma = 0;
    std::string jur, text, cont_d, cont_c;
};

}  // namespace

base::Status balanta_variabile(calcule::proc& p) {
    auto w = workspace_of(p);
    if (!w) return w.error();
    auto f = table_of(p, "f");
    if (!f) return f.error();
    // The order has to be set before go_top, because the first row depends on the active order.
    if (auto s = (*f)->set_order("key"); !s) return s;
    (void)(*f)->go_top();
    return set_variables(**w);
}

base::Status registru_jurnal(calcule::proc& p) {
    auto w = workspace_of(p);
    if (!w) return w.error();
    auto i = table_of(p, "i");
    if (!i) return i.error();
    if (auto s = set_variables(**w); !s) return s;
    std::vector<journal_line> lines;
    auto s = partners::each_row(**i, [&](tables::Table& t) {
        row_io r(t);
        journal_line l;
        l.crtrj = r.num("crtrj");
        l.rec = t.recno();
        l.data = r.date("data");
        l.nr_nota = r.num("nr_nota");
        l.suma = r.num("suma");
        l.jur = r.trimmed("jur");
        l.text = r.trimmed("text");
        l.cont_d = kontmare(r.text("s_deb"), r.text("a_deb"));
        l.cont_c = kontmare(r.text("s_cdt"), r.text("a_cdt"));
        lines.push_back(std::move(l));
        return r.status();
    });
    if (!s) return s;
    // Lines given as (crtrj, rec) = (5, 9), (5, 2), (3, 12) come out as (3, 12), (5, 2), (5, 9).
    std::stable_sort(lines.begin(), lines.end(), [](const journal_line& a, const journal_line& b) {
        return a.crtrj != b.crtrj ? a.crtrj < b.crtrj : a.rec < b.rec;
    });
    auto cur = (*w)->create_cursor("rj", {tables::fnum("crtrj", 7), tables::fdate("data"), tables::fnum("nr_nota", 4),
                                          tables::fchar("jur", 10), tables::fchar("text", 130),
                                          tables::fchar("cont_d", 35), tables::fchar("cont_c", 35),
                                          tables::fnum("suma", 15, 2)});
    if (!cur) return cur.error();
    tables::Table& t = **cur;
    for (const journal_line& l : lines) {
        if (auto a = t.append_blank(); !a) return a;
        row_io r(t);
        r.set("crtrj", tables::Value(l.crtrj));
        r.set("data", tables::Value(l.data));
        r.set("nr_nota", tables::Value(l.nr_nota));
        r.set("jur", tables::Value(l.jur));
        r.set("text", tables::Value(l.text));
        r.set("cont_d", tables::Value(l.cont_d));
        r.set("cont_c", tables::Value(l.cont_c));
        r.set("suma", tables::Value(l.suma));
        if (!r.ok()) return r.status();
    }
    // The appended rows are flushed first, so a write failure is returned instead of a selected,
    // incomplete cursor.
    if (auto f = t.flush(); !f) return f;
    (void)t.go_top();
    return (*w)->select("rj");
}

}  // namespace ledger
