/*
 * Closes a month: `clc_bal` sums the note lines into the chart's turnover, writes closing notes
 * 950 and 990, derives the final balances, compares them with the notes and carries them into the
 * next month's chart. `adcttb`, `ana_121` and `vat_closing` work out the closing lines;
 * `closing_writer` writes them and passes them to `act_rul`, so the chart already includes them
 * when balances are computed. The steps share the current rows of the chart `f` and the notes `i`,
 * so a helper's seek or append moves what the next call sees. Inconsistent data is reported as a
 * finding and the run goes on.
 */
#include "calcule/ledger/trial_balance.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/accounts.h"
#include "calcule/ledger/notes.h"
#include "calcule/month_lock.h"
#include "calcule/partners/tvai.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "core/comune.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace ledger {

namespace {

using tables::Value;
constexpr std::string_view cr = calcule::crlf;

double r2(double v) { return base::round_to(v, 2); }
// Amounts that round to 0.00 count as zero, so 0.004 is not posted or reported.
bool nonzero(double v) { return r2(v) != 0; }
std::string rt(std::string_view s) { return std::string(base::rtrim(s)); }
std::string tr(std::string_view s) { return std::string(base::trim(s)); }

// A whole number as the balance check writes it ("0" for -0.3).
std::string whole(double v) {
    double w = base::round_to(v, 0);
    // Rounding -0.3 gives -0.0, which equals 0; the assignment drops the sign that would otherwise
    // be printed.
    if (w == 0) w = 0;
    return fmt::format("{:.0f}", w);
}

// Returns success, so reporting a finding does not stop the step that found it.
base::Status finding(calcule::proc& p, const std::string& text) {
    p.err_text(2, text);
    return {};
}

// Restores a table's order when the scope ends.
struct keep_order {
    // Restores only the order, not the current row. Code that needs its row again must go back to
    // it itself.
    tables::Table& t;
    std::string tag;
    explicit keep_order(tables::Table& t_) : t(t_), tag(t_.order()) {}
    ~keep_order() { (void)t.set_order(tag); }
};

// Writes a number when the row holds another value (at its decimals), so a run that changes
// nothing writes nothing.
base::Status set_num(tables::Table& t, int field, double v) {
    auto cur = t.get(field);
    if (!cur) return cur.error();
    const double c = cur->as_number();
    if (c == v) return {};
    // Values this far apart never round to the same cent (the rounding's own error included).
    const bool apart = std::fabs(c - v) > 0.011 + 1e-12 * std::max(std::fabs(c), std::fabs(v));
    if (!apart && r2(c) == r2(v)) return {};
    return t.replace(field, Value(v));
}
base::Status set_text(tables::Table& t, int field, std::string_view v) {
    // Trailing blanks do not count as a change, since fields are padded to their width.
    if (base::rtrim(t.field_bytes(field)) == base::rtrim(v)) return {};
    return t.replace(field, Value(std::string(v)));
}

// Keeps the first missing field in `st` and returns a negative position for it. Callers look up
// all their fields and then test `st` once, before any position is used.
int field_of(tables::Table& t, std::string_view name, base::Status& st) {
    int f = t.field_index(name);
    if (f < 0 && st) st = base::make_error(12, fmt::format("campul {} lipseste din {}", name, t.path().filename().string()));
    return f;
}

// The chart's fields by position.
struct chart_fields {
    // Positions are looked up once, because the scans below read these fields for every account.
    // They belong to the table passed in: the next month's chart gets its own set.
    int key, sint, ana, nume, tip_p, tip_c, deb_a, crd_a, deb_i, crd_i, deb_r, crd_r, sold_d, sold_c;
    base::Status st;
    explicit chart_fields(tables::Table& f) {
        key = field_of(f, "key", st);
        sint = field_of(f, "sint", st);
        ana = field_of(f, "ana", st);
        nume = field_of(f, "nume", st);
        tip_p = field_of(f, "tip_p", st);
        tip_c = field_of(f, "tip_c", st);
        deb_a = field_of(f, "deb_a", st);
        crd_a = field_of(f, "crd_a", st);
        deb_i = field_of(f, "deb_i", st);
        crd_i = field_of(f, "crd_i", st);
        deb_r = field_of(f, "deb_r", st);
        crd_r = field_of(f, "crd_r", st);
        sold_d = field_of(f, "sold_d", st);
        sold_c = field_of(f, "sold_c", st);
    }
};

double num(tables::Table& t, int field) {
    // A failed read counts as 0, so sums go on without an error.
    auto v = t.get(field);
    return v ? v->as_number() : 0.0;
}

// Appends an account the notes use and the chart lacks: synthetic, analytic, key.
base::Status append_account(tables::Table& f, const chart_fields& cf, std::string_view sint, std::string_view ana,
                            const std::string& key) {
    // Leaves the table on the new row, which callers rely on to read its number or write its
    // amounts. The other fields stay blank until a later step fills them.
    if (auto s = f.append_blank(); !s) return s;
    if (auto s = f.replace(cf.sint, Value(std::string(sint))); !s) return s;
    if (auto s = f.replace(cf.ana, Value(std::string(ana))); !s) return s;
    return f.replace(cf.key, Value(key));
}

// Seeks an account in `f` by key (tag `key`) and appends it when missing; `appended` tells.
base::Result<bool> find_or_add(tables::Table& f, const chart_fields& cf, std::string_view sint, std::string_view ana,
                               const std::string& key) {
    // Found or appended, the account is the current row afterwards; `act_rul` writes to it
    // directly.
    auto found = seek_in(f, "key", Value(key));
    if (!found) return found.error();
    if (*found) return false;
    if (auto s = append_account(f, cf, sint, ana, key); !s) return s.error();
    return true;
}

// A step that restates what the notes already say (the keys and turnover, the journal numbers):
// a failure is one finding and the next run restates it again. It runs outside a transaction,
// which would hold the lock of every one of a month's rows until its end.
base::Status restating_step(calcule::proc& p, std::string_view what, const std::function<base::Status()>& step) {
    // The status is returned as well, but `clc_bal` discards it and continues with the next step.
    base::Status st = step();
    if (!st) p.err_text(2, std::string(what) + ": " + st.error().message + std::string(cr));
    return st;
}

// One closing line written to its note and added to the turnover.
struct closing_writer {
    calcule::proc& p;
    tables::Table& i;
    double written = 0;                          // amounts written (they count in the note total)
    std::vector<uint32_t> rows;                  // lines written, for the journal numbering
    // `recno` and `act_rul` both read the current row of `i`, so they must directly follow
    // `adi_nota`. Without `local_contare`, or for an amount that rounds to zero, the line enters
    // neither the turnover nor `written`, which keeps the two comparable in step 13.
    base::Status line(int nota, int lucr, const closing_line& l) {
        if (auto s = adi_nota(p, nota, lucr, l.s_deb, l.a_deb, l.s_cdt, l.a_cdt, l.suma, l.text); !s) return s;
        if (!p.local_contare || !nonzero(l.suma)) return {};
        written += l.suma;
        rows.push_back(i.recno());
        return act_rul(p);
    }
};

// The month's turnover per account key, as the note lines give it.
struct turnover {
    double deb = 0, crd = 0;
};

}  // namespace

// --- small operations ---------------------------------------------------------------------

double tot_deb(std::string_view tip_p, double balance) {
    // Type A keeps the whole balance on the debit side, even when negative; type P has nothing
    // there; other types go by sign. A balance of -50 gives debit -50 for A, and debit 0 with
    // credit 50 for the rest.
    std::string t = tr(tip_p);
    if (t == "A") return balance;
    if (t == "P") return 0;
    return balance >= 0 ? balance : 0;
}

// The counterpart of `tot_deb`: for each type, debit minus credit gives the balance back. A debit
// balance of 50 on a P account therefore appears as credit -50.
double tot_crd(std::string_view tip_p, double balance) {
    std::string t = tr(tip_p);
    if (t == "A") return 0;
    if (t == "P") return -balance;
    return balance < 0 ? -balance : 0;
}

// Takes the account type from the current row of the chart, so the caller must already stand on
// the account.
base::Result<double> tot_deb(calcule::proc& p, double balance) {
    auto f = table_of(p, "f");
    if (!f) return f.error();
    row_io r(**f);
    std::string t = r.text("tip_p");
    if (!r.ok()) return r.status().error();
    return tot_deb(t, balance);
}

base::Result<double> tot_crd(calcule::proc& p, double balance) {
    auto f = table_of(p, "f");
    if (!f) return f.error();
    row_io r(**f);
    std::string t = r.text("tip_p");
    if (!r.ok()) return r.status().error();
    return tot_crd(t, balance);
}

// `tcont`, `tdb` and `tcd` are parallel lists with one position per account, in order of first
// appearance. Side 1 adds to the credits, another value to the debits. A new key extends all three
// together.
void adcttb(closing_totals& t, std::string_view sint, std::string_view ana, double amount, int side) {
    std::string key = sir_cont(sint, ana);
    auto it = std::find(t.tcont.begin(), t.tcont.end(), key);
    size_t pos;
    if (it == t.tcont.end()) {
        t.tcont.push_back(key);
        t.tdb.push_back(0);
        t.tcd.push_back(0);
        pos = t.tcont.size() - 1;
        // Stays one above the number of keys: 2 after the first account.
        t.maxcrt = static_cast<int>(t.tcont.size()) + 1;
    } else {
        pos = static_cast<size_t>(it - t.tcont.begin());
    }
    (side == 1 ? t.tcd : t.tdb)[pos] += amount;
}

// Chooses the analytic of account 121. Setting 2 keeps the account's own; 3 keeps its leading
// part, so "0102" gives "01", "102" gives "1" and other lengths give none; 5 uses a fixed one; the
// rest close on 121 without analytic.
std::string ana_121(int s_vc, std::string_view ana) {
    std::string a = tr(ana);
    switch (s_vc) {
    case 2: return a;
    case 3:
        if (a.size() == 4) return a.substr(0, 2);
        if (a.size() == 3) return a.substr(0, 1);
        return {};
    case 5: return "00 00";
    default: return {};
    }
}

// Turns the collected VAT `c`, the deductible VAT `d` and the opening amount `r` of 4424 into
// closing lines without touching a table. `c` and `d` are parallel to `analytics`. The number in
// each text tells which case produced the line.
std::vector<closing_line> vat_closing(const vat_figures& v) {
    std::vector<closing_line> out;
    const auto& an = v.analytics;
    double C = 0, D = 0;
    for (double x : v.c) C += x;
    for (double x : v.d) D += x;
    C = r2(C);
    D = r2(D);
    const double R = r2(v.r);
    auto add = [&](std::string sd, std::string ad, std::string sc, std::string ac, double s, int k) {
        out.push_back({std::move(sd), std::move(ad), std::move(sc), std::move(ac), r2(s),
                       fmt::format("Inchidere TVA ({})", k)});
    };
    // What remains of an analytic's collected VAT after its deductible part. It can be negative
    // for one analytic while the total is positive; such a line is still written, so that the sum
    // stays right.
    auto x_of = [&](size_t k) { return r2(v.d[k] > 0 ? v.c[k] - v.d[k] : v.c[k]); };
    if (C > 0) {
        // Example for a positive P: C 190 and D 100 give P 90. The 100 is set off against 4426,
        // and the remaining 90 goes to 4423 or 4424 depending on R.
        const double P = r2(D > 0 ? C - D : C);
        if (P > 0) {
            if (D > 0)
                for (size_t k = 0; k < an.size(); ++k)
                    if (nonzero(v.d[k])) add("4427", an[k], "4426", an[k], v.d[k], 1);
            if (R == 0) {
                for (size_t k = 0; k < an.size(); ++k)
                    if (double x = x_of(k); x != 0) add("4427", an[k], "4423", "", x, 2);
            } else if (R == P) {
                add("4427", "", "4424", "", R, 3);
            } else if (R > P) {
                // Per analytic whose x is not 0, as case (2): a month without deductible VAT
                // closes its 4427 too.
                for (size_t k = 0; k < an.size(); ++k)
                    if (double x = x_of(k); x != 0) add("4427", an[k], "4424", "", x, 4);
            } else {
                // Part of P is covered by the amount in 4424 and the rest becomes payable: R 50
                // and P 90 give 50 to 4424 and 40 to 4423.
                add("4427", "", "4424", "", R, 5);
                add("4427", "", "4423", "", P - R, 5);
            }
        } else if (P == 0) {
            add("4427", "", "4426", "", D, 6);
        } else {
            // More deductible than collected: C 60 and D 100 on one analytic set off 60 and move
            // the other 40 to 4424.
            for (size_t k = 0; k < an.size(); ++k)
                if (nonzero(v.c[k])) add("4427", an[k], "4426", an[k], v.c[k], 7);
            for (size_t k = 0; k < an.size(); ++k)
                if (nonzero(v.d[k] - v.c[k])) add("4424", "", "4426", an[k], v.d[k] - v.c[k], 7);
        }
    } else if (D > 0) {
        for (size_t k = 0; k < an.size(); ++k)
            if (nonzero(v.d[k])) add("4424", "", "4426", an[k], v.d[k], 8);
    }
    return out;
}

// Adds the current note line to the turnover of its two accounts, appending accounts the chart
// lacks. It saves the chart's order because the lookups go through the `key` tag.
base::Status act_rul(calcule::proc& p) {
    auto i = table_of(p, "i");
    if (!i) return i.error();
    auto f = table_of(p, "f");
    if (!f) return f.error();
    chart_fields cf(**f);
    if (!cf.st) return cf.st;
    keep_order ko(**f);
    row_io n(**i);
    std::string sd = n.text("s_deb"), ad = n.text("a_deb"), sc = n.text("s_cdt"), ac = n.text("a_cdt");
    double suma = n.num("suma");
    if (!n.ok()) return n.status();
    std::string kd = sir_cont(sd, ad), kc = sir_cont(sc, ac);
    auto added = find_or_add(**f, cf, sd, ad, kd);
    if (!added) return added.error();
    if (*added) (void)finding(p, "contul " + rt(kd) + " inexistent in planul de conturi" + std::string(cr));
    // Must be written before the next lookup, which moves the chart to the credit account. If both
    // sides name the same account, its amounts are read afresh, so both additions hold.
    if (auto s = (*f)->replace(cf.deb_r, Value(num(**f, cf.deb_r) + suma)); !s) return s;
    added = find_or_add(**f, cf, sc, ac, kc);
    if (!added) return added.error();
    return (*f)->replace(cf.crd_r, Value(num(**f, cf.crd_r) + suma));
}

// For documents of type `s_aviz`, moves the debit of the current note line from 411 or 4111 to
// 418. `key_d` is not changed here; the turnover step of `clc_bal` rebuilds it from `s_deb`.
base::Status cont_aviz(calcule::proc& p, const run_ctx& ctx) {
    if (ctx.odoc != core::goapp().s_aviz) return {};
    auto i = table_of(p, "i");
    if (!i) return i.error();
    row_io n(**i);
    std::string sd = n.trimmed("s_deb");
    if (!n.ok()) return n.status();
    if (sd != "411" && sd != "4111") return {};
    return (*i)->replace("s_deb", Value(std::string("418")));
}

base::Status tva_la_incasare(calcule::proc& p, run_ctx& ctx, int month, int year) {
    return partners::tvai_nc(p, ctx, month, year);
}

// --- the balance ----------------------------------------------------------------------------

base::Status clc_bal(calcule::proc& p) {
    // The steps depend on each other: turnover is summed from the notes, closings are computed
    // from that turnover, balances need both, and the carry and the numbering come last. Most
    // steps discard their status, so one failure does not keep the others from running.
    auto& app = core::goapp();
    // 1. A locked month: nothing is written.
    if (app.w_ro) return {};
    auto wsr = workspace_of(p);
    if (!wsr) return wsr.error();
    tables::Workspace& ws = **wsr;
    auto fr = table_of(p, "f");
    if (!fr) return fr.error();
    auto ir = table_of(p, "i");
    if (!ir) return ir.error();
    tables::Table& f = **fr;
    tables::Table& i = **ir;
    const base::Date data = working_date();

    // Taken before the first change; when it cannot be had, the run ends with nothing written.
    auto lock = calcule::take_month_run(p, "clc_bal");
    if (!lock) return lock.error();

    // 2. Next month's chart closed; the note headers opened when missing.
    if (ws.table("bnou")) ws.close_area(ws.area_of("bnou"));
    if (!ws.table("idn")) {
        // Opening a table selects another work area, so the current one is remembered and selected
        // again.
        int keep = ws.current_area();
        ws.select(ws.free_area());
        p.form()->data_layer().open_fis(2, data, {}, "idn");
        ws.select(keep);
        auto idn = table_of(p, "idn");
        if (!idn) return idn.error();
        // Read-only note headers end the run quietly, before any note is touched.
        if ((*idn)->read_only()) return {};
        if (auto s = (*idn)->set_buffering(tables::Buffering::row_optimistic); !s) return s;
    }

    const int s_vc = app.s_vc, s_tv = app.s_tv, s_vc_fara1 = app.s_vc_fara1;
    const bool close_950 = s_vc == 1 || s_vc == 2 || s_vc == 3 || s_vc == 5;
    const auto ymd = base::ymd(data);

    // 3. Note 950 rewritten.
    if (close_950)
        (void)calcule::run_step(p, "nota 950", [&] { return stg_nota(p, 950, "Inchidere venituri si cheltuieli"); });

    // 4-5. VAT on collection.
    run_ctx ctx;
    std::string caption = p.form() ? p.form()->caption() : std::string();
    // The VAT-on-collection note is regenerated without asking, except from the two forms named
    // below, where the user decides. Without a form the caption is empty and no question appears.
    bool regen = true;
    if (caption == "Fisa sah" || caption == "Liste")
        regen = platform::ui().ask("Dorti (re)generarea notei TVA la incasare ?", "atntie");
    if (regen) (void)calcule::run_step(p, "nota TVA la incasare", [&] {
        return tva_la_incasare(p, ctx, ymd.month, ymd.year);
    });
    if (!ctx.xmess.empty())
        (void)finding(p, "Erori in jurnalele de TVA la incasare" + std::string(cr) + ctx.xmess + std::string(cr) +
                             std::string(100, '-') + std::string(cr));

    // 6. Note 990 rewritten.
    if (s_tv == 1) (void)calcule::run_step(p, "nota 990", [&] { return stg_nota(p, 990, "Inchidere TVA"); });

    chart_fields cf(f);
    if (!cf.st) return cf.st;

    // 7-8. Turnover from nothing: keys rebuilt, every note line added to its two accounts.
    closing_totals totals;
    double n_total = 0;                                   // every line of the month
    std::vector<std::pair<base::Date, uint32_t>> journal;  // date and row of every line
    (void)restating_step(p, "rulaje", [&]() -> base::Status {
        keep_order kf(f), ki(i);
        // Both tables are walked in record order, because the loops rewrite key fields. In an
        // index order on such a field, a changed row could move and be skipped or met twice.
        if (auto s = f.set_order(""); !s) return s;
        if (auto s = i.set_order(""); !s) return s;
        // Chart keys rebuilt; each key's account is its first row in key order.
        std::unordered_map<std::string, uint32_t> acct;
        std::unordered_map<uint32_t, turnover> turn;
        std::vector<uint32_t> chart_rows;
        for (auto s = f.go_top(); !f.eof(); s = f.skip(1)) {
            if (!s) return s;
            std::string key = sir_cont(f.field_bytes(cf.sint), f.field_bytes(cf.ana));
            if (auto w = set_text(f, cf.key, key); !w) return w;
            uint32_t r = f.recno();
            chart_rows.push_back(r);
            // When several rows share a key, the one with the lowest record number takes the
            // turnover; the others receive 0 in the write loop below.
            auto [it, fresh] = acct.emplace(rt(key), r);
            if (!fresh && r < it->second) it->second = r;
        }
        // Gives the chart row of an account. An appended account also joins `chart_rows`,
        // otherwise its turnover would never be written.
        auto account = [&](std::string_view sint, std::string_view ana, const std::string& key) -> base::Result<uint32_t> {
            if (auto it = acct.find(rt(key)); it != acct.end()) return it->second;
            if (auto s = append_account(f, cf, sint, ana, key); !s) return s.error();
            uint32_t r = f.recno();
            acct.emplace(rt(key), r);
            chart_rows.push_back(r);
            (void)finding(p, "CORECTAT !" + rt(key) + " cont inexistent in CONTURI" + std::string(cr));
            return r;
        };

        const int n_sd = i.field_index("s_deb"), n_ad = i.field_index("a_deb"), n_sc = i.field_index("s_cdt"),
                  n_ac = i.field_index("a_cdt"), n_kd = i.field_index("key_d"), n_kc = i.field_index("key_c"),
                  n_suma = i.field_index("suma"), n_data = i.field_index("data");
        if (std::min({n_sd, n_ad, n_sc, n_ac, n_kd, n_kc, n_suma, n_data}) < 0)
            return base::make_error(12, "tabela de note incompleta");
        // adcttb, with the position of each key kept beside its list (a month meets it per line).
        std::unordered_map<std::string, size_t> total_pos;
        // The position stored for a new key is the list's length before `adcttb` appends to it, so
        // both agree only while every addition goes through this lambda.
        auto add_total = [&](std::string_view sint, std::string_view ana, double amount, int side) {
            auto [it, fresh] = total_pos.try_emplace(sir_cont(sint, ana), totals.tcont.size());
            if (fresh)
                adcttb(totals, sint, ana, amount, side);
            else
                (side == 1 ? totals.tcd : totals.tdb)[it->second] += amount;
        };
        const double lines = std::max<double>(1, i.row_count());
        double step = 0;
        for (auto s = i.go_top(); !i.eof(); s = i.skip(1)) {
            if (!s) return s;
            // Own copies of the account fields, since the same row is written just below.
            std::string sd(i.field_bytes(n_sd)), ad(i.field_bytes(n_ad)), sc(i.field_bytes(n_sc)),
                ac(i.field_bytes(n_ac));
            std::string kd = key35(sd, ad), kc = key35(sc, ac);
            if (auto w = set_text(i, n_kd, kd); !w) return w;
            if (auto w = set_text(i, n_kc, kc); !w) return w;
            p.contor_bar(++step, lines, "rulaje");
            double suma = num(i, n_suma);
            n_total += suma;
            auto d = i.get(n_data);
            journal.emplace_back(d ? d->as_date() : base::Date{}, i.recno());
            // A line lacking an account is already in `n_total` and `journal` but gets no
            // turnover. A faulty line of 100.00 therefore also shows up in step 13 as a difference
            // of 100.00 on both sides.
            if (base::trim(kd).empty() || base::trim(kc).empty()) {
                (void)finding(p, "in NOTE inregistrare eronata DB=" + kd + " CR=" + kc + " valoare=" +
                                     fmt::format("{:16.2f}", suma) + std::string(cr));
                continue;
            }
            auto rd = account(sd, ad, sir_cont(sd, ad));
            if (!rd) return rd.error();
            turn[*rd].deb += suma;
            auto rc = account(sc, ac, sir_cont(sc, ac));
            if (!rc) return rc.error();
            turn[*rc].crd += suma;
            const std::string tsd = tr(sd), tsc = tr(sc);
            // With setting 0 every valid line counts for the closing. With 1, lines that have 709,
            // 711 or 770 on either side are left out. Another value leaves all of them out.
            bool counts = s_vc_fara1 == 0;
            if (s_vc_fara1 == 1) {
                auto out = [](const std::string& a) { return a == "709" || a == "711" || a == "770"; };
                counts = !out(tsd) && !out(tsc);
            }
            if (counts) {
                // Only accounts of classes 6 and 7 are closed by note 950. One line can count
                // twice, once for each side.
                if (!tsd.empty() && (tsd[0] == '6' || tsd[0] == '7')) add_total(sd, ad, suma, 2);
                if (!tsc.empty() && (tsc[0] == '6' || tsc[0] == '7')) add_total(sc, ac, suma, 1);
            }
        }
        // The turnover written to the chart; the balances of step 12 follow.
        for (uint32_t r : chart_rows) {
            if (auto s = f.go(r); !s) return s;
            auto t = turn.find(r);
            // Accounts without lines are set to 0, which clears the turnover of an earlier run.
            turnover v = t == turn.end() ? turnover{} : t->second;
            if (auto s = set_num(f, cf.deb_r, v.deb); !s) return s;
            if (auto s = set_num(f, cf.crd_r, v.crd); !s) return s;
        }
        return f.flush();
    });

    // Shared by steps 9 and 10. Step 13 needs its `written` sum and step 15 its `rows`.
    closing_writer cw{p, i, 0, {}};
    // 9. Note 950.
    if (close_950)
        (void)calcule::run_step(p, "nota 950", [&]() -> base::Status {
            double total = 0;
            for (size_t k = 0; k < totals.tcont.size(); ++k) {
                const std::string& key = totals.tcont[k];
                // The synthetic account takes the first four characters of the key and the
                // analytic the rest; `tr` removes the padding when the line is written.
                std::string sint = key.substr(0, std::min<size_t>(4, key.size()));
                std::string ana = key.size() > 4 ? key.substr(4) : std::string();
                double deb = totals.tdb[k], crd = totals.tcd[k];
                // The smaller side is netted into the larger: debit 500 and credit 20 leave debit
                // 480. Equal sides leave 0 on both, and no line is written.
                if (std::fabs(deb) > std::fabs(crd)) {
                    deb -= crd;
                    crd = 0;
                } else {
                    crd -= deb;
                    deb = 0;
                }
                deb = r2(deb);
                crd = r2(crd);
                const std::string a121 = ana_121(s_vc, ana);
                // A remaining debit is closed by crediting the account against 121, a remaining
                // credit by the reverse entry.
                if (deb != 0)
                    if (auto s = cw.line(950, 95, {"121", a121, tr(sint), tr(ana), deb, "Inchidere cheltuieli"}); !s)
                        return s;
                if (crd != 0)
                    if (auto s = cw.line(950, 95, {tr(sint), tr(ana), "121", a121, crd, "Inchidere venituri"}); !s)
                        return s;
                total += deb + crd;
            }
            auto idn = table_of(p, "idn");
            if (!idn) return idn.error();
            auto found = seek_in(**idn, "nr_nota", Value(950));
            if (!found) return found.error();
            // The total goes to the note's header only if there is one; a missing header is not an
            // error.
            if (*found)
                if (auto s = (*idn)->replace("total", Value(r2(total))); !s) return s;
            return {};
        });

    // 10. Note 990.
    auto rows_of = [&](std::string_view sint, const std::function<void()>& body) -> base::Status {
        // Runs `body` on each chart row of one synthetic account. It walks in the order set by the
        // seek on `sint` and stops at the first other account, so `body` must not move the chart.
        keep_order ko(f);
        auto found = seek_in(f, "sint", Value(std::string(sint)));
        if (!found) return found.error();
        while (!f.eof()) {
            if (base::rtrim(f.field_bytes(cf.sint)) != sint) break;
            body();
            if (auto s = f.skip(1); !s) return s;
        }
        return {};
    };
    if (s_tv == 1)
        (void)calcule::run_step(p, "nota 990", [&]() -> base::Status {
            vat_figures v;
            // Gives an analytic its position, adding it to all three lists at once so that they
            // stay parallel, even if it occurs under only one of the two accounts.
            auto slot = [&](const std::string& a) {
                auto it = std::find(v.analytics.begin(), v.analytics.end(), a);
                if (it != v.analytics.end()) return static_cast<size_t>(it - v.analytics.begin());
                v.analytics.push_back(a);
                v.c.push_back(0);
                v.d.push_back(0);
                return v.analytics.size() - 1;
            };
            // Record order within each synthetic, as the rows stand.
            std::vector<std::pair<uint32_t, std::string>> r4427, r4426;
            // Only record numbers are collected during the walk. They are sorted afterwards, so
            // the closing lines follow record order.
            auto collect = [&](auto& out) { return [&] { out.emplace_back(f.recno(), ""); }; };
            if (auto s = rows_of("4427", collect(r4427)); !s) return s;
            if (auto s = rows_of("4426", collect(r4426)); !s) return s;
            std::sort(r4427.begin(), r4427.end());
            std::sort(r4426.begin(), r4426.end());
            for (auto& [r, a] : r4427) {
                if (auto s = f.go(r); !s) return s;
                size_t k = slot(tr(f.field_bytes(cf.ana)));
                // Collected VAT takes only the credit turnover of 4427, while deductible VAT below
                // is the debit turnover of 4426 less its credits.
                v.c[k] += num(f, cf.crd_r);
            }
            for (auto& [r, a] : r4426) {
                if (auto s = f.go(r); !s) return s;
                size_t k = slot(tr(f.field_bytes(cf.ana)));
                v.d[k] += num(f, cf.deb_r) - num(f, cf.crd_r);
            }
            // Opening amounts only: the month's turnover on 4424 does not enter `r`.
            if (auto s = rows_of("4424", [&] { v.r += num(f, cf.deb_i) - num(f, cf.crd_i); }); !s) return s;
            // All figures are gathered before the first line is written, because writing moves the
            // chart through `act_rul`.
            for (const auto& l : vat_closing(v))
                if (auto s = cw.line(990, 99, l); !s) return s;
            return {};
        });

    // 11. VAT accounts left with a balance.
    for (std::string_view sint : {std::string_view("4426"), std::string_view("4427")})
        (void)calcule::run_step(p, "verificare TVA", [&] {
            return rows_of(sint, [&] {
                double b = num(f, cf.deb_i) - num(f, cf.crd_i) + num(f, cf.deb_r) - num(f, cf.crd_r);
                if (nonzero(b))
                    (void)finding(p, "Contul " + tr(f.field_bytes(cf.sint)) + "." + tr(f.field_bytes(cf.ana)) +
                                         " are sold " + whole(b) + std::string(cr));
            });
        });

    // 12. Final balances.
    double sum_d = 0, sum_c = 0, rul_d = 0, rul_c = 0;
    (void)calcule::run_step(p, "solduri", [&]() -> base::Status {
        keep_order ko(f);
        if (auto s = f.set_order(""); !s) return s;
        for (auto s = f.go_top(); !f.eof(); s = f.skip(1)) {
            if (!s) return s;
            double deb_r = num(f, cf.deb_r), crd_r = num(f, cf.crd_r);
            // Opening and turnover debits less the credits: 100 + 50 - 30 - 140 gives -20. On an A
            // account this is stored as `sold_d` -20, and the negative sign triggers the finding
            // below.
            double bal = r2(num(f, cf.deb_i) + deb_r - num(f, cf.crd_i) - crd_r);
            std::string tip = tr(f.field_bytes(cf.tip_p));
            double sd = r2(tot_deb(tip, bal)), sc = r2(tot_crd(tip, bal));
            if (auto w = set_num(f, cf.sold_d, sd); !w) return w;
            if (auto w = set_num(f, cf.sold_c, sc); !w) return w;
            sum_d += sd;
            sum_c += sc;
            rul_d += deb_r;
            rul_c += crd_r;
            std::string key = tr(f.field_bytes(cf.key));
            if (tip == "A" && sd < 0) (void)finding(p, "Contul " + key + " de activ cu sold creditor" + std::string(cr));
            if (tip == "P" && sc < 0) (void)finding(p, "Contul " + key + " de pasiv cu sold debitor" + std::string(cr));
        }
        return f.flush();
    });

    // 13. Totals.
    const double N = r2(n_total + cw.written);
    rul_d = r2(rul_d);
    rul_c = r2(rul_c);
    // Balances may differ by up to 1.00 in total without a finding, whereas the turnover must
    // match the notes to the cent.
    if (r2(std::fabs(sum_c - sum_d)) > 1) (void)finding(p, "balanta are solduri neegale" + std::string(cr));
    if (N != rul_c)
        (void)finding(p, "Diferenta la rulaj creditor (balanta<>note)" + fmt::format("{:15.2f}", r2(N - rul_c)) +
                             std::string(cr));
    if (N != rul_d)
        (void)finding(p, "Diferenta la rulaj debitor (balanta<>note)" + fmt::format("{:15.2f}", r2(N - rul_d)) +
                             std::string(cr));

    // 14. Carry into the next month's chart.
    {
        int keep = ws.current_area();
        ws.select(ws.free_area());
        p.form()->data_layer().open_fis(6, base::add_months(data, 1), {}, "bnou");
        ws.select(keep);
    }
    auto bn = table_of(p, "bnou");
    if (!bn) return bn.error();
    tables::Table& bnou = **bn;
    // A next month that cannot be written is left alone: its chart is closed and the run ends with
    // success, before the journal numbering.
    if (bnou.read_only()) {
        ws.close_area(ws.area_of("bnou"));
        return {};
    }
    (void)bnou.set_buffering(tables::Buffering::row_optimistic);
    (void)calcule::run_step(p, "solduri luna urmatoare", [&]() -> base::Status {
        chart_fields bf(bnou);
        if (!bf.st) return bf.st;
        struct opening {
            double deb_a = 0, crd_a = 0, deb_i = 0, crd_i = 0;
        };
        std::unordered_map<std::string, uint32_t> acct;
        // New openings are gathered in memory by row of the next chart and written in one pass at
        // the end, so rows without a counterpart this month can be recognised.
        std::unordered_map<uint32_t, opening> open;
        std::unordered_map<uint32_t, std::string> names;
        std::vector<uint32_t> rows;
        if (auto s = bnou.set_order(""); !s) return s;
        for (auto s = bnou.go_top(); !bnou.eof(); s = bnou.skip(1)) {
            if (!s) return s;
            std::string key = sir_cont(bnou.field_bytes(bf.sint), bnou.field_bytes(bf.ana));
            if (auto w = set_text(bnou, bf.key, key); !w) return w;
            rows.push_back(bnou.recno());
            auto [it, fresh] = acct.emplace(rt(key), bnou.recno());
            if (!fresh && bnou.recno() < it->second) it->second = bnou.recno();
        }
        keep_order ko(f);
        if (auto s = f.set_order(""); !s) return s;
        const bool december = ymd.month == 12;
        const double accounts = std::max<double>(1, f.row_count());
        double step = 0;
        for (auto s = f.go_top(); !f.eof(); s = f.skip(1)) {
            if (!s) return s;
            p.contor_bar(++step, accounts, "solduri");
            std::string key = sir_cont(f.field_bytes(cf.sint), f.field_bytes(cf.ana));
            uint32_t r;
            if (auto it = acct.find(rt(key)); it != acct.end()) {
                r = it->second;
            } else {
                if (auto a = bnou.append_blank(); !a) return a;
                // A new account copies its descriptive fields by name, since the two charts may
                // order their fields differently. The key is written separately.
                for (int fld : {cf.sint, cf.ana, cf.nume, cf.tip_c, cf.tip_p}) {
                    auto v = f.get(fld);
                    if (!v) return v.error();
                    int to = bnou.field_index(f.structure()[static_cast<size_t>(fld)].name);
                    if (to >= 0)
                        if (auto w = bnou.replace(to, *v); !w) return w;
                }
                if (auto w = bnou.replace(bf.key, Value(key)); !w) return w;
                r = bnou.recno();
                acct.emplace(rt(key), r);
                rows.push_back(r);
            }
            std::string nume = rt(f.field_bytes(cf.nume));
            // An empty name is not carried over, so it cannot erase the one already in the next
            // chart.
            if (!nume.empty()) names[r] = nume;
            opening& o = open[r];
            // December starts the new year with net balances, other months carry cumulative
            // totals. With debits 100 + 50 and credits 30 + 40, an A account opens at 150 and 70
            // during the year, but at 80 and 0 after December.
            if (december) {
                double bal = num(f, cf.deb_i) + num(f, cf.deb_r) - num(f, cf.crd_i) - num(f, cf.crd_r);
                std::string tip = tr(f.field_bytes(cf.tip_p));
                o.deb_i = o.deb_a = tot_deb(tip, bal);
                o.crd_i = o.crd_a = tot_crd(tip, bal);
            } else {
                o.deb_i = num(f, cf.deb_i) + num(f, cf.deb_r);
                o.crd_i = num(f, cf.crd_i) + num(f, cf.crd_r);
                o.deb_a = num(f, cf.deb_a);
                o.crd_a = num(f, cf.crd_a);
            }
        }
        for (uint32_t r : rows) {
            if (auto s = bnou.go(r); !s) return s;
            auto it = open.find(r);
            // An account found only in the next chart opens with zeros, which removes amounts left
            // by an earlier carry.
            opening o = it == open.end() ? opening{} : it->second;
            if (auto w = set_num(bnou, bf.deb_a, o.deb_a); !w) return w;
            if (auto w = set_num(bnou, bf.crd_a, o.crd_a); !w) return w;
            if (auto w = set_num(bnou, bf.deb_i, o.deb_i); !w) return w;
            if (auto w = set_num(bnou, bf.crd_i, o.crd_i); !w) return w;
            if (auto nm = names.find(r); nm != names.end())
                if (auto w = set_text(bnou, bf.nume, nm->second); !w) return w;
        }
        if (auto s = bnou.flush(); !s) return s;
        if (auto u = p.form()->updaterows(); !u) return u.error();
        return {};
    });
    // Closed whether or not the carry succeeded.
    ws.close_area(ws.area_of("bnou"));

    // 15. Journal numbering in date order.
    (void)restating_step(p, "numerotare jurnal", [&]() -> base::Status {
        std::unordered_set<uint32_t> seen;
        for (const auto& j : journal) seen.insert(j.second);
        for (uint32_t r : cw.rows) {
            // A closing line already listed in `journal` is skipped, otherwise it would take two
            // numbers.
            if (!seen.insert(r).second) continue;
            if (auto s = i.go(r); !s) return s;
            auto d = i.get("data");
            journal.emplace_back(d ? d->as_date() : base::Date{}, r);
        }
        // Lines of the same date keep record order, so repeated runs over the same rows give the
        // same numbers.
        std::stable_sort(journal.begin(), journal.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first || (a.first == b.first && a.second < b.second); });
        const int crtrj = i.field_index("crtrj");
        if (crtrj < 0) return base::make_error(12, "campul crtrj lipseste din note");
        keep_order ki(i);
        if (auto s = i.set_order(""); !s) return s;
        // Each line's number by its place in date order, written in record order (one pass over the file).
        std::vector<std::pair<uint32_t, double>> numbers;
        numbers.reserve(journal.size());
        double n = 0;
        // Numbers start at 1. If record 5 is dated the 1st and record 2 the 3rd, record 5 gets 1
        // and record 2 gets 2, although record 2 is written first.
        for (const auto& j : journal) numbers.emplace_back(j.second, ++n);
        std::sort(numbers.begin(), numbers.end());
        for (const auto& [r, number] : numbers) {
            if (auto s = i.go(r); !s) return s;
            if (auto s = set_num(i, crtrj, number); !s) return s;
        }
        return i.flush();
    });
    platform::ui().status("");
    return {};
}

}  // namespace ledger
