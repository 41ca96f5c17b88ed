/*
 * Carries closing balances and stock of the working month into the next month's tables. Each entry
 * point names the next-month tables it needs and hands a body to `run_carry`, which opens them,
 * supplies the transaction and writes the buffered rows, so the bodies just read, compute and set
 * fields. The two balance bodies index the existing `soldnou` rows by key and update them in
 * place, appending a row when a key is new. The stock body instead deletes the old opening lines
 * and writes new ones. A failed read or write ends the body, and the frame then undoes the carry.
 */
#include "calcule/ledger/month_close.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/next_month.h"
#include "calcule/proc.h"
#include "calcule/stock/onhand.h"
#include "calcule/stock/valuereport.h"
#include "core/app.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace ledger {

namespace {

using tables::Table;
using tables::Value;

// Runs `f` on every row of `t` not marked deleted, from the top; the first failure ends it.
base::Status each_row(Table& t, const std::function<base::Status(Table&)>& f) {
    // `st` carries the result of go_top and of each skip, so a failed move ends the loop and is
    // what the caller gets. The callback may delete the current row, because the walk goes on from
    // the same position.
    auto st = t.go_top();
    while (st && !t.eof()) {
        if (!t.deleted())
            if (auto s = f(t); !s) return s;
        st = t.skip(1);
    }
    return st;
}

// A pair of totals: `lei` feeds the field `sold` and `val`, the currency side, feeds `sold_val`.
struct amounts {
    double lei = 0, val = 0;
};

// The rows of an opening-balances table: instruments by `bc` (rows without a location code,
// so that the cash desk `bc` 0 is not confused with a shop's row) and shops by `cod_g`; the
// first row of each key wins.
struct balance_rows {
    // Both maps lead from a key to a record number, so a row can be reached again after the table
    // has moved.
    std::map<int, uint32_t> bc;
    std::map<std::string, uint32_t> cod_g;

    // `emplace` ignores a key already present, which is how the first row wins. A row with an
    // empty `cod_g` and `bc` 0 is indexed under bc[0], while one with `cod_g` "M1" and `bc` 0 goes
    // under cod_g["M1"].
    static base::Result<balance_rows> read(Table& t) {
        balance_rows r;
        auto st = each_row(t, [&](Table& s) -> base::Status {
            row_io io(s);
            std::string g = io.trimmed("cod_g");
            int bc = static_cast<int>(io.num("bc"));
            if (!io.ok()) return io.status();
            if (g.empty()) r.bc.emplace(bc, s.recno());
            else r.cod_g.emplace(std::move(g), s.recno());
            return {};
        });
        if (!st) return st.error();
        return r;
    }

    // Moves to the instrument's row, appending one with that `bc` when there is none.
    base::Status go_bc(Table& t, int code) {
        if (auto it = bc.find(code); it != bc.end()) return t.go(it->second);
        if (auto s = t.append_blank(); !s) return s;
        if (auto s = t.replace("bc", Value(code)); !s) return s;
        // The new row joins the index, so a second request for the same code finds it and appends
        // no duplicate.
        bc.emplace(code, t.recno());
        return {};
    }
    // Does for shops what `go_bc` does for instruments. `code` has to be trimmed, because `read`
    // trims the keys it stores; `locations` delivers it that way.
    base::Status go_cod_g(Table& t, const std::string& code) {
        if (auto it = cod_g.find(code); it != cod_g.end()) return t.go(it->second);
        if (auto s = t.append_blank(); !s) return s;
        if (auto s = t.replace("cod_g", Value(code)); !s) return s;
        cod_g.emplace(code, t.recno());
        return {};
    }
};

// The fields of a `banci` row that the carry needs. `lei` 4 selects the cash register path, and
// that path alone uses `sold`.
struct instrument {
    int crt = 0;
    int lei = 0;
    double sold = 0;
};

// Works in two passes over the same instrument list: first those with `lei` other than 4, from
// opening plus payments, then the cash registers, from their own balance plus takings. Both passes
// share one index of `soldnou`, so rows appended by the first are known to the second.
base::Status plt_body(calcule::proc& p, const calcule::run_ctx& ctx, next_month& nm) {
    auto banci = table_of(p, "banci");
    if (!banci) return banci.error();
    auto j = table_of(p, "j");
    if (!j) return j.error();
    auto sold = table_of(p, "sold");
    if (!sold) return sold.error();
    Table& soldnou_t = nm[soldnou];
    Table& casam_t = nm[casam];

    platform::ui().status("transmitere solduri instrumente de plata");
    // A filter left on either table would hide rows and falsify the totals. The filters are not
    // put back afterwards.
    if (auto s = (*banci)->set_filter({}); !s) return s;
    if (auto s = (*j)->set_filter({}); !s) return s;

    std::vector<instrument> instruments;
    if (auto s = each_row(**banci, [&](Table& t) -> base::Status {
            row_io io(t);
            instrument i{static_cast<int>(io.num("crt")), static_cast<int>(io.num("lei")), io.num("sold")};
            if (!io.ok()) return io.status();
            instruments.push_back(i);
            return {};
        });
        !s)
        return s;

    // The month's ordinary payment rows, by instrument.
    const base::Date from = base::first_of_month(ctx.cls_d), to = base::last_of_month(ctx.cls_d);
    // Both date bounds are inclusive. They come from `ctx.cls_d`, so that date must be set before
    // this body runs.
    std::map<int, amounts> moved;
    if (auto s = each_row(**j, [&](Table& t) -> base::Status {
            row_io io(t);
            // Skipped rows return the reader's status rather than plain success, so a failed field
            // read still ends the walk.
            if (io.num("tip_art") != 0) return io.status();
            base::Date d = io.date("data_plt");
            if (d < from || d > to) return io.status();
            amounts& a = moved[static_cast<int>(io.num("bc"))];
            // With 100 received, 30 paid, a favourable difference of 5 and an unfavourable one of
            // 2, the row adds 100 - 30 + 5 - 2 = 73.
            a.lei += io.num("incasat") - io.num("platit") + io.num("dif_fav") - io.num("dif_nefav");
            a.val += io.num("inc_val") - io.num("plt_val");
            return io.status();
        });
        !s)
        return s;

    // The working month's openings of the instruments.
    std::map<int, amounts> opening;
    // Going through the index rather than the table takes one opening per instrument, even if
    // `sold` repeats a `bc`, and leaves the shops' rows out.
    auto open_rows = balance_rows::read(**sold);
    if (!open_rows) return open_rows.error();
    for (const auto& [bc, rec] : open_rows->bc) {
        if (auto s = (*sold)->go(rec); !s) return s;
        row_io io(**sold);
        opening[bc] = {io.num("sold"), io.num("sold_val")};
        if (!io.ok()) return io.status();
    }

    auto rows = balance_rows::read(soldnou_t);
    if (!rows) return rows.error();
    for (const instrument& i : instruments) {
        if (i.lei == 4) continue;
        if (auto s = rows->go_bc(soldnou_t, i.crt); !s) return s;
        // A missing key yields zeros here, so an instrument without an opening or without payments
        // still gets its row written. An opening of 200 and a movement of 73 store 273.
        const amounts o = opening[i.crt], m = moved[i.crt];
        row_io io(soldnou_t);
        io.set("sold", Value(base::round_to(o.lei + m.lei, 2)));
        io.set("sold_val", Value(base::round_to(o.val + m.val, 2)));
        if (!io.ok()) return io.status();
    }

    platform::ui().status("transmitere solduri case de marcat");
    // Sums all undeleted rows of the next month's `casam` by `bc`, with no date test.
    std::map<int, double> takings;
    if (auto s = each_row(casam_t, [&](Table& t) -> base::Status {
            row_io io(t);
            takings[static_cast<int>(io.num("bc"))] += io.num("incasat") - io.num("platit");
            return io.status();
        });
        !s)
        return s;
    for (const instrument& i : instruments) {
        if (i.lei != 4) continue;
        if (auto s = rows->go_bc(soldnou_t, i.crt); !s) return s;
        row_io io(soldnou_t);
        // A `banci.sold` of 50 with takings of 120 received and 20 paid gives 150. `sold_val` is
        // left alone for registers.
        io.set("sold", Value(base::round_to(i.sold + takings[i.crt], 2)));
        if (!io.ok()) return io.status();
    }
    return {};
}

// A location's code and stock settings. `tip_stoc` 3 sends it to `mag_body` and any other value to
// `stoc_body`, where `sw_stoc` and `sw_stoca` are the two carry rules.
struct location {
    std::string cod_g;
    int tip_stoc = 0, sw_stoc = 0, sw_stoca = 0;
};

// Copies `h` into memory, so the callers' loops do not depend on where `h` stands while they build
// a report for each location. The filter on `h` is cleared and stays cleared.
base::Result<std::vector<location>> locations(calcule::proc& p) {
    auto h = table_of(p, "h");
    if (!h) return h.error();
    if (auto s = (*h)->set_filter({}); !s) return s.error();
    std::vector<location> out;
    auto st = each_row(**h, [&](Table& t) -> base::Status {
        row_io io(t);
        location l{io.trimmed("cod_g"), static_cast<int>(io.num("tip_stoc")), static_cast<int>(io.num("sw_stoc")),
                   static_cast<int>(io.num("sw_stoca"))};
        if (!io.ok()) return io.status();
        out.push_back(std::move(l));
        return {};
    });
    if (!st) return st.error();
    return out;
}

base::Status mag_body(calcule::proc& p, next_month& nm) {
    Table& soldnou_t = nm[soldnou];
    auto locs = locations(p);
    if (!locs) return locs.error();
    auto rows = balance_rows::read(soldnou_t);
    if (!rows) return rows.error();
    for (const location& l : *locs) {
        if (l.tip_stoc != 3) continue;
        auto fs = stock::crerg(p, l.cod_g);
        if (!fs) return fs.error();
        // The order decides which row is the last one, so it has to be set before go_bottom.
        if (auto s = (*fs)->set_order("lista"); !s) return s;
        if (auto s = (*fs)->go_bottom(); !s) return s;
        // An empty report leaves both amounts at zero, and these zeros overwrite whatever the
        // shop's row held.
        double m = 0, a = 0;
        if (!(*fs)->eof()) {
            row_io io(**fs);
            m = io.num("soldm");
            a = io.num("solda");
            if (!io.ok()) return io.status();
        }
        if (auto s = rows->go_cod_g(soldnou_t, l.cod_g); !s) return s;
        row_io io(soldnou_t);
        io.set("sold_m", Value(base::round_to(m, 2)));
        io.set("sold_a", Value(base::round_to(a, 2)));
        if (!io.ok()) return io.status();
    }
    return {};
}

// The old lines are deleted before any is appended; the other way round, the new lines, also of
// `tip_art` 0, would be deleted too. This order also lets the carry be repeated without doubling
// the stock.
base::Status stoc_body(calcule::proc& p, next_month& nm) {
    Table& misc = nm[miscnou];
    auto h = table_of(p, "h");
    if (!h) return h.error();
    auto locs = locations(p);
    if (!locs) return locs.error();
    const double n_h = (*h)->row_count();

    // The next month's opening-stock lines of every location go first.
    if (auto s = each_row(misc, [](Table& t) -> base::Status {
            row_io io(t);
            if (io.num("tip_art") != 0) return io.status();
            if (!io.ok()) return io.status();
            return t.delete_row();
        });
        !s)
        return s;

    // The article type that follows the location's `sw_stoca` rule instead of `sw_stoc`.
    const int s_amb = core::goapp().s_amb;
    int k = 0;
    for (const location& l : *locs) {
        if (l.tip_stoc == 3) continue;
        auto st1 = stock::stoc1g(p, l.cod_g);
        if (!st1) return st1.error();
        p.contor_bar(++k, n_h, "transmitere stocuri");
        if (auto s = each_row(**st1, [&](Table& t) -> base::Status {
                row_io r(t);
                const int rule = static_cast<int>(r.num("tip_mf")) == s_amb ? l.sw_stoca : l.sw_stoc;
                // An initial 10, with 5 in and 12 out, leaves 3 to carry.
                const double q = r.num("ini") + r.num("intr") - r.num("out");
                if (!r.ok()) return r.status();
                if (!carries_stock(rule, q)) return {};
                const std::string den = r.text("den_m");
                const double pi = r.num("pret_in"), pm = r.num("pret_mag"), tva = r.num("tva");
                if (!r.ok()) return r.status();
                if (auto s = misc.append_blank(); !s) return s;
                row_io w(misc);
                w.set("den_m", Value(den));
                w.set("pret_in", Value(pi));
                w.set("pret_mag", Value(pm));
                w.set("cod_g", Value(l.cod_g));
                w.set("in", Value(true));
                w.set("tip_art", Value(0));
                // The single rate of the stock row fills both VAT fields of the new line.
                w.set("tva_c", Value(tva));
                w.set("tva_v", Value(tva));
                // Rounded to the same 3 decimals that `carries_stock` compares, so the rule is
                // applied to the value that is stored.
                w.set("cant", Value(base::round_to(q, 3)));
                return w.status();
            });
            !s)
            return s;
    }
    return {};
}

}  // namespace

bool carries_stock(int rule, double quantity) {
    // A quantity of 0.0004 becomes 0 here, so rule 2 admits it and rule 3 does not. Rules 0 and 1
    // also admit negative quantities.
    const double q = base::round_to(quantity, 3);
    switch (rule) {
        case 0:
        case 1: return true;
        case 2: return q >= 0;
        case 3: return q > 0;
        default: return false;
    }
}

// The body reads `ctx` by reference after `run_carry` has set `cls_d` in it. It may index `nm`
// just with the tables listed here, because `operator[]` dereferences the lookup without a null
// test.
base::Status tsm_plt(calcule::proc& p, calcule::run_ctx& ctx) {
    return run_carry(p, ctx, "tsm_plt", {soldnou, casam}, [&](next_month& nm) { return plt_body(p, ctx, nm); });
}

base::Status tsm_mag(calcule::proc& p, calcule::run_ctx& ctx) {
    return run_carry(p, ctx, "tsm_mag", {soldnou}, [&](next_month& nm) {
        platform::ui().status("transmitere solduri magazine");
        return mag_body(p, nm);
    });
}

base::Status tsm_stoc(calcule::proc& p, calcule::run_ctx& ctx) {
    return run_carry(p, ctx, "tsm_stoc", {miscnou}, [&](next_month& nm) { return stoc_body(p, nm); });
}

// For callers with no run context of their own: an empty one is enough, since `run_carry` fills in
// the closing date.
base::Status tsm_plt(calcule::proc& p) {
    calcule::run_ctx ctx;
    return tsm_plt(p, ctx);
}
base::Status tsm_mag(calcule::proc& p) {
    calcule::run_ctx ctx;
    return tsm_mag(p, ctx);
}
base::Status tsm_stoc(calcule::proc& p) {
    calcule::run_ctx ctx;
    return tsm_stoc(p, ctx);
}

}  // namespace ledger
