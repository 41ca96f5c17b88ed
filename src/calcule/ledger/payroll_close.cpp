/*
 * Carries payroll from the working month into the next in two steps, each run through `run_carry`.
 * `tsm_sal` refills the next month's settings and employees, with the direction of each retention
 * balance taken from `retention_signs`; `tsm_deco` then sets the advance balance `sold` from the
 * month's payment rows. The copy has to come first: it brings `sold` over as the working month has
 * it, and rows already added by `tsm_deco` would make it refuse. The source walks here run under
 * `keep_state`, which puts order, filter and row back.
 */
#include "calcule/ledger/payroll_close.h"

#include <fmt/format.h>

#include <unordered_map>
#include <utility>
#include <vector>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/next_month.h"
#include "calcule/partners/vat_common.h"
#include "calcule/run.h"
#include "calcule/stock/utilities.h"
#include "calcule/proc.h"
#include "core/comune.h"
#include "core/helpers.h"
#include "platform/ui.h"
#include "tables/dbf/table.h"
#include "tables/errors.h"
#include "tables/workspace.h"

namespace ledger {

namespace {

using tables::Table;
using tables::Value;

// Each name must be a field of `persnou`, or `copy_employees` stops before it copies a row.
// `zi_co` is cleared in the copy, yet December still counts it in `co_ef`, since that sum reads
// the `pers` row.
constexpr std::string_view kInputs[] = {
    "zi_acord", "ore_acord", "zi_regie",   "ore_regie", "ore_sup",    "ore_sarb",   "ore_npt",
    "o_spp",    "prime",     "prime_co",   "diverse",   "aj_vac",     "zi_nemot",   "ore_nemot",
    "zi_liber", "zi_mort",   "avans_ac",   "avans_prim", "avans_co",  "avans_bo",   "avans_card",
    "r1",       "r2",        "r3",         "r4",        "r5",         "r6",         "r7",
    "zi_co",    "suma_co",   "val_tic2",   "necas",     "scad",       "nr_tic",     "alte_pens",
};

// Order, filter and row of a source table, put back when the walk is done.
class keep_state {
public:
    explicit keep_state(Table& t) : t_(t), order_(t.order()), filter_(t.filter_text()), recno_(t.recno()) {}
    // Filter and order go back before the row, so that the last move is made under the restored
    // view. Errors are dropped because a destructor cannot return them.
    ~keep_state() {
        (void)t_.set_filter(filter_);
        (void)t_.set_order(order_);
        // A saved row number outside 1 to the row count, such as one past the end, is restored by
        // stepping beyond the last row.
        if (recno_ >= 1 && recno_ <= t_.row_count()) (void)t_.go(recno_);
        else (void)t_.go_bottom(), (void)t_.skip(1);
    }
    // Record order, no filter.
    base::Status plain() {
        if (auto s = t_.set_filter(""); !s) return s;
        return t_.set_order("");
    }
    keep_state(const keep_state&) = delete;
    keep_state& operator=(const keep_state&) = delete;

private:
    Table& t_;
    std::string order_, filter_;
    uint32_t recno_;
};

// Target field -> source field, by name, leaving out the target's auto-increment field.
std::vector<std::pair<int, int>> field_map(Table& src, Table& dst) {
    // The pairs are (target, source) positions. A target field with no namesake in the source is
    // left out and keeps what the blank row holds.
    std::vector<std::pair<int, int>> m;
    const auto& df = dst.structure();
    for (size_t i = 0; i < df.size(); ++i) {
        if (df[i].autoinc && df[i].autoinc_step != 0) continue;
        int j = src.field_index(df[i].name);
        if (j >= 0) m.emplace_back(static_cast<int>(i), j);
    }
    return m;
}

// Appends to `dst` a copy of the current row of `src`.
base::Status append_copy(Table& src, Table& dst, const std::vector<std::pair<int, int>>& map) {
    // The new row stays current in `dst`, so callers go on writing to it with `replace`. A failure
    // halfway leaves it partly filled, so the error has to be passed up for the run to be undone.
    if (auto a = dst.append_blank(); !a) return a;
    Value v;
    for (auto [i, j] : map) {
        if (auto g = src.get(j, v); !g) return g;
        if (auto r = dst.replace(i, v); !r) return r;
    }
    return {};
}

// Marks every row of `t` deleted.
base::Status delete_all(Table& t) {
    if (auto s = t.set_order(""); !s) return s;
    for (auto s = t.go_top(); !t.eof(); s = t.skip(1)) {
        if (!s) return s;
        if (t.deleted()) continue;
        if (auto d = t.delete_row(); !d) return d;
    }
    return {};
}

// True when `t` holds a row not marked deleted.
base::Result<bool> has_rows(Table& t) {
    if (auto s = t.set_order(""); !s) return s.error();
    for (auto s = t.go_top(); !t.eof(); s = t.skip(1)) {
        if (!s) return s.error();
        // Rows marked deleted do not count, so a table emptied by `delete_all` is empty here too.
        if (!t.deleted()) return true;
    }
    return false;
}

// Notes a failure in `st` instead of returning it, so that a series of lookups needs one check at
// the end. The first missing field is the one reported; the -1 it gives must not be used before
// `st` is checked.
int field_of(Table& t, std::string_view name, base::Status& st) {
    int f = t.field_index(name);
    if (f < 0 && st)
        st = base::make_error(tables::err::field_not_found,
                              fmt::format("campul {} lipseste din {}", name, t.alias()));
    return f;
}

// The error is sticky: once `st` holds a failure, later calls return 0 without reading, so a sum
// of several fields can be checked once. A 0 means nothing until `st` has been tested.
double num(Table& t, int field, base::Status& st) {
    if (!st) return 0;
    Value v;
    if (auto g = t.get(field, v); !g) {
        st = g;
        return 0;
    }
    return v.as_number();
}

// Every row of `pers` appended to `persnou` with the inputs cleared, `co_ef` and the retention
// balances set; the values are the source row's as they stand before the clearing.
base::Status copy_employees(Table& pers, Table& persnou, const std::array<int, 9>& sign, bool december) {
    keep_state keep(pers);
    if (auto s = keep.plain(); !s) return s;
    const auto map = field_map(pers, persnou);
    base::Status st;
    std::vector<int> cleared;
    for (auto name : kInputs) cleared.push_back(field_of(persnou, name, st));
    std::array<int, 9> r{}, soldr{}, to_soldr{};
    for (int n = 1; n <= 8; ++n) {
        r[n] = field_of(pers, fmt::format("r{}", n), st);
        soldr[n] = field_of(pers, fmt::format("soldr{}", n), st);
        to_soldr[n] = field_of(persnou, fmt::format("soldr{}", n), st);
    }
    const int co_ef = field_of(pers, "co_ef", st), zi_co = field_of(pers, "zi_co", st);
    const int to_co_ef = field_of(persnou, "co_ef", st);
    if (!st) return st;
    const Value zero(0.0);
    for (auto s = pers.go_top(); !pers.eof(); s = pers.skip(1)) {
        if (!s) return s;
        // With `soldr3` 500, `r3` 100 and sign -1 the next month opens at 400; with sign 1 it
        // opens at 600, and with sign 0 it stays at 500.
        std::array<double, 9> bal{};
        for (int n = 1; n <= 8; ++n)
            bal[n] = base::round_to(num(pers, soldr[n], st) + sign[n] * num(pers, r[n], st), 2);
        // In December a `co_ef` of 4 and a `zi_co` of 6 give 10; in other months the next month
        // gets 0.
        const double coef = december ? num(pers, co_ef, st) + num(pers, zi_co, st) : 0.0;
        if (!st) return st;
        // The whole row is copied first and then partly overwritten, so the clearing and the new
        // balances must come after it.
        if (auto a = append_copy(pers, persnou, map); !a) return a;
        for (int f : cleared)
            if (auto w = persnou.replace(f, zero); !w) return w;
        for (int n = 1; n <= 8; ++n)
            if (auto w = persnou.replace(to_soldr[n], Value(bal[n])); !w) return w;
        if (auto w = persnou.replace(to_co_ef, Value(coef)); !w) return w;
    }
    return persnou.table_update(true, true);
}

// Net advance movement per employee over the month's payment rows of `j`.
base::Result<std::unordered_map<double, double>> advance_moves(Table& j, base::Date month) {
    keep_state keep(j);
    if (auto s = keep.plain(); !s) return s.error();
    base::Status st;
    const int marca = field_of(j, "marca", st), cod_f = field_of(j, "cod_f", st), data = field_of(j, "data_plt", st),
              inc = field_of(j, "incasat", st), plt = field_of(j, "platit", st);
    if (!st) return st.error();
    const base::Date from = core::data1(month), to = core::data31(month);
    std::unordered_map<double, double> moves;
    Value v;
    for (auto s = j.go_top(); !j.eof(); s = j.skip(1)) {
        if (!s) return s.error();
        const double m = num(j, marca, st);
        if (!st) return st.error();
        if (m == 0) continue;
        if (auto g = j.get(data, v); !g) return g.error();
        const base::Date d = v.as_date();
        if (d < from || d > to) continue;
        const bool partner = !base::trim(j.field_bytes(cod_f)).empty();
        // For `platit` 300 and `incasat` 50 the row counts 250 without a partner and -250 with
        // one.
        const double net = partner ? num(j, inc, st) - num(j, plt, st) : num(j, plt, st) - num(j, inc, st);
        if (!st) return st.error();
        moves[m] += net;
    }
    return moves;
}

// Every employee of `persnou` gets `sold` 0, then every employee of `pers` whose balance comes
// to other than 0 gets it (a copy of the working month's row when missing).
base::Status carry_advances(Table& pers, Table& persnou, const std::unordered_map<double, double>& moves) {
    base::Status st;
    const int to_sold = field_of(persnou, "sold", st);
    const int marca = field_of(pers, "marca", st), sold = field_of(pers, "sold", st);
    if (!st) return st;
    // Zeroing comes first, so that an employee without a balance does not keep the `sold` that the
    // copy of the employees brought over.
    if (auto s = persnou.set_order(""); !s) return s;
    const Value zero(0.0);
    for (auto s = persnou.go_top(); !persnou.eof(); s = persnou.skip(1)) {
        if (!s) return s;
        if (num(persnou, to_sold, st) != 0 && st)
            if (auto w = persnou.replace(to_sold, zero); !w) return w;
        if (!st) return st;
    }
    if (auto s = persnou.set_order("marca"); !s) return s;
    keep_state keep(pers);
    if (auto s = keep.plain(); !s) return s;
    const auto map = field_map(pers, persnou);
    for (auto s = pers.go_top(); !pers.eof(); s = pers.skip(1)) {
        if (!s) return s;
        const double m = num(pers, marca, st);
        double t = num(pers, sold, st);
        if (!st) return st;
        if (m == 0) continue;
        if (auto it = moves.find(m); it != moves.end()) t += it->second;
        // Rounding comes before the test for 0, so that a remainder of binary fractions is no
        // balance. An opening 120 with moves of 250 gives 370, while 0.30 with moves of -0.10 and
        // -0.20 gives 0 and adds no row.
        t = base::round_to(t, 2);
        if (t == 0) continue;
        auto found = seek_in(persnou, "marca", Value(m));
        if (!found) return found.error();
        // An appended row becomes the current one, so the `replace` below writes to the right
        // employee whether found or added.
        if (!*found)
            if (auto a = append_copy(pers, persnou, map); !a) return a;
        if (auto w = persnou.replace(to_sold, Value(t)); !w) return w;
    }
    return persnou.table_update(true, true);
}

// Working-month tables a carry opens when the form has not: closed again afterwards unless
// kept (the payroll settings `saly` stay open, as the form would have them).
class opened_here {
public:
    explicit opened_here(calcule::proc& p) : p_(p) {}
    // Closes just the tables that `need` listed; the lookup covers one that was closed in the
    // meantime.
    ~opened_here() {
        tables::Workspace& ws = p_.form()->workspace();
        for (auto& a : close_)
            if (ws.table(a)) ws.close_area(ws.area_of(a));
    }
    opened_here(const opened_here&) = delete;
    opened_here& operator=(const opened_here&) = delete;

    // The table under `alias`, opened through the data layer (table `crt` for `date`) when missing.
    base::Result<Table*> need(int crt, base::Date date, const std::string& alias, bool keep = false) {
        // Asked before opening, since afterwards the alias is there in either case. A table that
        // was already open is not listed and so stays open.
        const bool was_open = p_.form()->workspace().table(alias) != nullptr;
        auto t = partners::open_alias(p_, crt, date, alias, false);
        if (t && !was_open && !keep) close_.push_back(alias);
        return t;
    }

private:
    calcule::proc& p_;
    std::vector<std::string> close_;
};

}  // namespace

std::span<const std::string_view> pers_inputs_cleared() { return kInputs; }

base::Result<std::array<int, 9>> retention_signs(Table& d) {
    std::array<int, 9> sign{};
    std::array<bool, 9> seen{};
    keep_state keep(d);
    if (auto s = keep.plain(); !s) return s.error();
    base::Status st;
    const int tip_art = field_of(d, "tip_art", st), ord = field_of(d, "ord", st), tip2 = field_of(d, "tip2", st);
    if (!st) return st.error();
    for (auto s = d.go_top(); !d.eof(); s = d.skip(1)) {
        if (!s) return s.error();
        if (num(d, tip_art, st) != 7) continue;
        double n = num(d, ord, st);
        int kind = static_cast<int>(num(d, tip2, st));
        if (!st) return st.error();
        // `ord` becomes an array index, so it must be a whole number from 1 to 8: 3 with `tip2` 2
        // sets `sign[3]` to -1, while 0, 2.5 and 9 are passed over.
        if (n < 1 || n > 8 || n != static_cast<int>(n)) continue;
        const auto k = static_cast<size_t>(n);
        if (seen[k]) continue;  // the first row of a retention holds
        // Set even when the kind gives 0, so that a later row with the same `ord` cannot replace
        // that 0.
        seen[k] = true;
        sign[k] = kind == 1 ? 1 : kind == 2 ? -1 : 0;
    }
    return sign;
}

base::Result<tsm_sal_result> tsm_sal(calcule::proc& p) {
    auto pt = table_of(p, "pers");
    if (!pt) return pt.error();
    Table& pers = **pt;
    const base::Date today = working_date();
    if (today.empty()) return base::make_error(0, "tsm_sal: the working date is not set");
    const bool december = base::ymd(today).month == 12;

    // Lives outside the run, so the tables it opened are closed after `run_carry` has finished
    // with them.
    opened_here own(p);
    if (auto s = own.need(40, today, "saly", true); !s) return s.error();
    auto d = own.need(4, today, "d");
    if (!d) return d.error();
    auto sign = retention_signs(**d);
    if (!sign) return sign.error();
    if (december)
        for (auto [crt, alias] : {std::pair{73, "ff1"}, {75, "ff2"}, {102, "pint"}})
            if (auto s = own.need(crt, today, alias); !s) return s.error();

    bool refused = false;
    // Looks for existing employees before the first deletion. A refusal leaves through `refused`
    // with a success status, since it is an answer and not an error; otherwise the old rows are
    // marked deleted and the new ones copied in.
    auto body = [&](next_month& nm) -> base::Status {
        Table& pn = nm[persnou];
        auto filled = has_rows(pn);
        if (!filled) return filled.error();
        if (*filled && p.fortez_sal != 1) {
            refused = true;
            return {};
        }
        if (auto s = delete_all(nm[salynou]); !s) return s;
        if (auto c = stock::copy_gath(p, "saly", "salynou"); !c) return c.error();
        if (auto s = delete_all(pn); !s) return s;
        if (auto s = copy_employees(pers, pn, *sign, december); !s) return s;
        if (december)
            for (auto [from, to] : {std::pair{"ff1", ff1nou}, {"ff2", ff2nou}}) {
                if (auto s = delete_all(nm[to]); !s) return s;
                if (auto c = stock::copy_gath(p, from, to.alias); !c) return c.error();
            }
        return {};
    };
    calcule::run_ctx ctx;
    base::Status st = december
                          ? run_carry(p, ctx, "tsm_sal", {persnou, salynou, ff1nou, ff2nou, pintnou}, body, false)
                          : run_carry(p, ctx, "tsm_sal", {persnou, salynou}, body, false);
    if (!st) return st.error();
    if (refused) return tsm_sal_result{false, std::string(nu_s_a_transmis)};
    return tsm_sal_result{true, {}};
}

base::Status tsm_deco(calcule::proc& p) {
    calcule::run_ctx ctx;
    return tsm_deco(p, ctx);
}

base::Status tsm_deco(calcule::proc& p, calcule::run_ctx& ctx) {
    auto pers = table_of(p, "pers");
    if (!pers) return pers.error();
    auto j = table_of(p, "j");
    if (!j) return j.error();
    return run_carry(p, ctx, "tsm_deco", {persnou}, [&](next_month& nm) -> base::Status {
        platform::ui().status("transmitere sold deconturi");
        // `ctx.cls_d` is read inside the run because the short overload hands in a fresh context
        // and nothing before `run_carry` sets it.
        auto moves = advance_moves(**j, ctx.cls_d);
        // Unreadable payment rows stop the carry before `persnou` is touched.
        if (!moves) return moves.error();
        return carry_advances(**pers, nm[persnou], *moves);
    });
}

}  // namespace ledger
