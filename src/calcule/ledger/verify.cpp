/*
 * Checks the month's tables against one another and, where allowed, repairs them: payment
 * instruments, chart of accounts, note lines, payments and staff. Each public check runs its body
 * through `run_check`, which turns a failed table step into one finding in the report. Inside,
 * rows are visited through a list of record numbers taken beforehand, while `plain` guards give
 * back the filter, order and row of most tables used. Checks that need accounts share one `chart`
 * object per run, so a missing account is reported once however many rows name it. Writing depends
 * on two switches, the read-only state from `locked` and `p.repara_auto`; some checks turn the
 * second off when the month is locked, and it stays off for later checks on the same `p`.
 */
#include "calcule/ledger/verify.h"

#include <fmt/format.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/date.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/accounts.h"
#include "calcule/partners/vat_common.h"
#include "calcule/proc.h"
#include "calcule/run.h"
#include "core/app.h"
#include "platform/ui.h"
#include "tables/workspace.h"

// Returns the error of a failed step from the enclosing function.
#define VF_TRY(expr)                          \
    do {                                      \
        auto vf_try_ = (expr);                \
        if (!vf_try_) return vf_try_.error(); \
    } while (0)

namespace ledger {

namespace {

using tables::Table;
using tables::Value;
const std::string br(calcule::crlf);

// Read from the application at each call and not cached, so every check sees the current read-only
// state.
bool locked() { return core::goapp().w_ro; }
// The caller ends the text with `br`; nothing is added here.
void finding(calcule::proc& p, const std::string& text) { p.err_text(2, text); }

// Runs one check; a failure on a table ends it with one finding naming the check.
void run_check(calcule::proc& p, std::string_view name, const std::function<base::Status()>& body) {
    // Only the first error is reported, since the body returns at that point. Nothing is undone
    // here: rows the body committed before the failure stay as they are.
    auto st = body();
    if (!st) finding(p, std::string(name) + ": " + st.error().message + br);
}

// Takes the filter off a table for the check and gives back its filter, order and row after.
class plain {
public:
    // An empty filter is left alone both here and in the destructor, so an unfiltered table gets
    // no filter call at all. The order is only remembered; a check that needs another one sets it
    // after the guard is made.
    explicit plain(Table& t) : t_(t), filter_(t.filter_text()), order_(t.order()), recno_(t.recno()) {
        if (!filter_.empty()) (void)t_.set_filter("");
    }
    // Results are ignored because a destructor has no way to return them. The row is set last,
    // after order and filter, so that neither can leave the table on another row.
    ~plain() {
        (void)t_.set_order(order_);
        if (!filter_.empty()) (void)t_.set_filter(filter_);
        // The saved row number may lie outside the table, for instance when the table was empty,
        // so it is used only when it is between 1 and the current row count.
        if (recno_ >= 1 && recno_ <= t_.row_count()) (void)t_.go(recno_);
    }
    // A copy would put the state back twice, the second time over whatever was set in between.
    plain(const plain&) = delete;
    plain& operator=(const plain&) = delete;

private:
    // Held by reference, so the table must outlive the guard.
    Table& t_;
    std::string filter_, order_;
    uint32_t recno_;
};

// The live record numbers of `t` in physical order, taken at the call.
base::Result<std::vector<uint32_t>> live_rows(Table& t) {
    // The list is complete before the caller changes anything, so rows appended during the
    // caller's loop are not visited by it, and rows deleted then do not shift it. The table is
    // left on its last row; callers go to each record themselves.
    std::vector<uint32_t> rows;
    uint32_t n = t.row_count();
    rows.reserve(n);
    for (uint32_t r = 1; r <= n; ++r) {
        VF_TRY(t.go(r));
        if (!t.deleted()) rows.push_back(r);
    }
    return rows;
}

// Gives 0 for a field the table lacks, which `exists` takes as no cutting.
int width_of(Table& t, std::string_view field) {
    int f = t.field_index(field);
    return f < 0 ? 0 : t.structure()[static_cast<size_t>(f)].width;
}

// Whether a row of `t` has `key` in tag `tag` (a text key is cut to its field's width).
base::Result<bool> exists(Table& t, std::string_view tag, const Value& key) {
    // The tag name doubles as the field name for the width, so this works for tags named after
    // their field. With a field of 10 characters, a 12-character key is searched by its first 10,
    // which is all that a stored row could hold. Trailing blanks go after the cut, since cutting
    // can expose new ones.
    if (key.kind() == tables::Kind::Text) {
        int w = width_of(t, tag);
        std::string k = key.as_text();
        if (w > 0 && static_cast<int>(k.size()) > w) k.resize(static_cast<size_t>(w));
        return seek_in(t, tag, Value(std::string(base::rtrim(k))));
    }
    return seek_in(t, tag, key);
}

// Commits the change of the current row.
base::Status commit(Table& t) { return t.table_update(); }

std::string trimmed(std::string_view s) { return std::string(base::trim(s)); }
// Blank and "0" both count as no synthetic account, whatever blanks surround them. "00" is not in
// this rule, unlike in `analytic`.
bool no_synthetic(std::string_view sint) {
    auto s = base::trim(sint);
    return s.empty() || s == "0";
}
// An analytic "0" or "00" is none (as in the account key).
std::string analytic(std::string_view ana) {
    std::string a = trimmed(ana);
    return a == "0" || a == "00" ? std::string() : a;
}

// The host's VAL of a text: its leading number, 0 when it has none.
double val(std::string_view s) {
    // "12AB" gives 12 and "AB" gives 0, so an analytic made of letters falls in the low range that
    // `fa_cont` compares against.
    std::string t = trimmed(s);
    return t.empty() ? 0.0 : std::strtod(t.c_str(), nullptr);
}

// The chart `f` as the checks use it: lookups by key, appends, and the keys a run already
// reported, which count as present so that an account missing from several places is
// reported once.
class chart {
public:
    // The guard member takes the filter off for the whole life of the object, so lookups see every
    // live account and not just the filtered ones.
    chart(Table& f) : f_(f), keep_(f) {}

    // The noted keys are asked first. They matter when an account is missing but may not be added:
    // the table would go on answering no, and each further row naming it would report it again.
    base::Result<bool> has(const std::string& key) {
        if (noted_.count(key)) return true;
        return exists(f_, "key", Value(key));
    }
    void note(const std::string& key) { noted_.insert(key); }

    // `key` must be what `key_of` gives for the same two parts, because later lookups go by it
    // alone. An analytic "0" is stored blank. An empty `tip_p` leaves that column as the append
    // made it. The key is noted only after the commit, so a failed append does not count as
    // present.
    base::Status add(std::string_view sint, std::string_view ana, const std::string& key, const std::string& nume,
                     std::string_view tip_p = {}) {
        VF_TRY(f_.append_blank());
        row_io w(f_);
        w.set("key", Value(key));
        w.set("sint", Value(trimmed(sint)));
        w.set("ana", Value(analytic(ana)));
        w.set("nume", Value(nume));
        if (!tip_p.empty()) w.set("tip_p", Value(std::string(tip_p)));
        VF_TRY(w.status());
        VF_TRY(commit(f_));
        note(key);
        return {};
    }

    Table& table() { return f_; }

private:
    Table& f_;
    plain keep_;
    std::set<std::string> noted_;
};

std::string dmy(base::Date d) { return base::to_dmy(d); }

// The account key as the chart's `key` holds it (trailing blanks cut).
std::string key_of(std::string_view sint, std::string_view ana) {
    // Lookups, appends and the noted set must all use this form; a key with trailing blanks would
    // miss in the set even where the table search finds it.
    return std::string(base::rtrim(sir_cont(sint, ana)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Payment instruments

namespace {

// Instruments that must exist under fixed codes. `verif_j` accepts the same three codes beside
// those below 51.
struct fixed_instrument {
    int crt;
    const char* name;
};
const fixed_instrument fixed_instruments[] = {
    {55, "PLATI DIN DECONT PERS."}, {94, "CUPOANE AGRICOLE"}, {95, "TICHETE MASA"}};

// Two levels of change apply. Missing instruments and accounts are added, and fixed names set, in
// any unlocked month; merging duplicated codes also needs `p.repara_auto`. The caller must have
// taken the filter off `b`.
base::Status instruments(calcule::proc& p, Table& b, Table& j, chart& accounts) {
    const bool write = !locked();
    const bool repair = write && p.repara_auto;
    auto code_name = [](double crt) { return "???" + str_n(crt, 4); };

    // Codes of the payments that `banci` lacks.
    std::set<double> codes;
    {
        // Scoped so that `j` has its own filter, order and row back before the instruments are
        // changed.
        plain keep_j(j);
        auto rows = live_rows(j);
        if (!rows) return rows.error();
        row_io r(j);
        for (uint32_t rec : *rows) {
            VF_TRY(j.go(rec));
            double bc = r.num("bc");
            // Codes from 9999 up are not taken as instruments. The set keeps one entry per code,
            // so a code used by many payments is looked up and reported once.
            if (bc < 9999) codes.insert(bc);
        }
        VF_TRY(r.status());
    }
    for (double code : codes) {
        auto found = exists(b, "crt", Value(code));
        if (!found) return found.error();
        if (*found) continue;
        // The finding is written in a locked month too, there without the words saying that the
        // instrument was added.
        finding(p, std::string(write ? "s-a adaugat " : "") + "BANCA " + code_name(code) + " existenta in J" + br);
        if (!write) continue;
        VF_TRY(b.append_blank());
        row_io w(b);
        w.set("crt", Value(code));
        w.set("den_b", Value(code_name(code)));
        VF_TRY(w.status());
        VF_TRY(commit(b));
    }

    // Instrument 0.
    auto cash = exists(b, "crt", Value(0.0));
    if (!cash) return cash.error();
    // Added without a finding. `verif_j` moves some payments to code 0, so this row has to be
    // there.
    if (!*cash && write) {
        VF_TRY(b.append_blank());
        row_io w(b);
        w.set("crt", Value(0.0));
        w.set("den_b", Value("CASA"));
        w.set("cont_s", Value("5311"));
        VF_TRY(w.status());
        VF_TRY(commit(b));
    }

    // Duplicated codes: the first instrument of a code goes, its accounts and balance kept.
    {
        // The rows are listed afresh because the steps above may have appended some. One `row_io`
        // serves the loop, as it reads whichever row the table is on.
        auto rows = live_rows(b);
        if (!rows) return rows.error();
        std::map<double, std::vector<uint32_t>> by_code;
        row_io r(b);
        for (uint32_t rec : *rows) {
            VF_TRY(b.go(rec));
            by_code[r.num("crt")].push_back(rec);
        }
        VF_TRY(r.status());
        for (auto& [code, at] : by_code) {
            if (at.size() < 2) continue;
            VF_TRY(b.go(at[0]));
            finding(p, "crt dublu la instrumente de plata : " + r.text("den_b") + br);
            if (!repair) continue;
            // Copied into locals before moving on, because after the next `go` the same reader
            // would return the second row's values.
            std::string s1 = r.text("cont_s"), a1 = r.text("cont_a");
            std::string s2 = r.text("cont2_s"), a2 = r.text("cont2_a");
            double sold = r.num("sold");
            VF_TRY(r.status());
            VF_TRY(b.go(at[1]));
            row_io w(b);
            // The surviving row's own accounts win; the first row's are used only where the
            // survivor has none. Synthetic and analytic move as a pair, so that the two halves of
            // an account never come from different instruments.
            if (base::trim(w.text("cont_s")).empty() && !base::trim(s1).empty()) {
                w.set("cont_s", Value(s1));
                w.set("cont_a", Value(a1));
            }
            if (base::trim(w.text("cont2_s")).empty() && !base::trim(s2).empty()) {
                w.set("cont2_s", Value(s2));
                w.set("cont2_a", Value(a2));
            }
            // Balances are added together: 100 on the first row and 50 on the second leave 150 on
            // the second.
            if (sold != 0) w.set("sold", Value(w.num("sold") + sold));
            VF_TRY(w.status());
            VF_TRY(commit(b));
            // The first row goes only after the second has been committed, so a failure in between
            // leaves the balance and accounts still on record.
            VF_TRY(b.go(at[0]));
            VF_TRY(b.delete_row());
            VF_TRY(commit(b));
        }
    }

    // The accounts of the instruments other than cash registers.
    {
        // Listed again, since the merge above may have deleted rows that an older list would still
        // hold.
        auto rows = live_rows(b);
        if (!rows) return rows.error();
        row_io r(b);
        for (uint32_t rec : *rows) {
            VF_TRY(b.go(rec));
            if (r.num("lei") == 4) continue;
            std::string name = r.text("den_b");
            std::vector<std::pair<std::string, std::string>> sides = {{r.text("cont_s"), r.text("cont_a")}};
            // Only kind 3 has its second account checked; for the other kinds that pair is ignored
            // even when filled.
            if (r.num("lei") == 3) sides.emplace_back(r.text("cont2_s"), r.text("cont2_a"));
            VF_TRY(r.status());
            for (auto& [s, a] : sides) {
                if (base::trim(s).empty()) {
                    finding(p, "! in BANCI " + name + " nu are cont sintetic " + br);
                    continue;
                }
                std::string key = key_of(s, a);
                auto has = accounts.has(key);
                if (!has) return has.error();
                if (*has) continue;
                finding(p, "in BANCI " + name + " contul " + key + "inexitent in PLANCONTURi" +
                               (write ? ", s-a creeat" : "") + br);
                if (write) VF_TRY(accounts.add(s, a, key, "??? " + key));
                // `add` notes the key itself; this call is for the locked month, where the account
                // stays missing but should be reported once.
                accounts.note(key);
            }
        }
    }

    // The special instruments with their names.
    if (write) {
        for (const auto& fi : fixed_instruments) {
            auto found = exists(b, "crt", Value(fi.crt));
            if (!found) return found.error();
            if (!*found) {
                VF_TRY(b.append_blank());
                VF_TRY(b.replace("crt", Value(fi.crt)));
            }
            row_io w(b);
            if (base::rtrim(w.text("den_b")) != fi.name) w.set("den_b", Value(fi.name));
            VF_TRY(w.status());
            VF_TRY(commit(b));
        }
    }
    return b.table_update(true);
}

}  // namespace

// Leaves `p.repara_auto` untouched, as `instruments` looks at the locked state itself. The tables
// are opened inside the body so that a failed opening also ends as a finding.
void verif_bc(calcule::proc& p) {
    run_check(p, "verif_bc", [&]() -> base::Status {
        auto b = partners::open_alias(p, 110, working_date(), "banci", false);
        if (!b) return b.error();
        auto j = table_of(p, "j");
        if (!j) return j.error();
        auto f = table_of(p, "f");
        if (!f) return f.error();
        plain keep_b(**b);
        chart accounts(**f);
        return instruments(p, **b, **j, accounts);
    });
}

// ---------------------------------------------------------------------------------------------
// Chart of accounts and note lines

namespace {

// The amounts carried over when two rows of the same account are merged. A money column left out
// of this list would be lost with the deleted row.
const char* const money_columns[] = {"deb_a", "crd_a", "deb_i", "crd_i", "deb_r", "crd_r", "sold_d", "sold_c"};

// Looks only at `p.repara_auto`; the locked case is turned away earlier by `verif_f`. The parts of
// each account are put in standard form first and duplicates sought afterwards, so that two
// spellings of one account, say with analytic "0" and with a blank one, meet under the same key.
// Without repair the stored keys are compared as they stand.
base::Status chart_rows(calcule::proc& p, Table& f) {
    const bool repair = p.repara_auto;
    plain keep(f);
    auto rows = live_rows(f);
    if (!rows) return rows.error();
    for (uint32_t rec : *rows) {
        VF_TRY(f.go(rec));
        row_io r(f);
        std::string sint = r.text("sint"), ana = r.text("ana"), key = r.text("key");
        VF_TRY(r.status());
        std::string s = trimmed(sint), a = analytic(ana), k = key_of(s, a);
        if (repair) {
            // Each column is written only when it differs. The left sides are cut at the right end
            // only, so leading blanks count as a difference and are removed.
            if (base::rtrim(sint) != s) r.set("sint", Value(s));
            if (base::rtrim(ana) != a) r.set("ana", Value(a));
            if (std::string(base::rtrim(key)) != k) r.set("key", Value(k));
            VF_TRY(r.status());
            VF_TRY(commit(f));
        }
        // This test comes after the rewriting, so a row without a synthetic account may be
        // committed once and then deleted.
        if (!no_synthetic(s)) continue;
        finding(p, "contul " + s + "." + a + " din PLANUL DE CONTURI ,sintetic eronat" + br);
        if (repair) {
            VF_TRY(f.delete_row());
            VF_TRY(commit(f));
        }
    }

    // Duplicated keys: the first row of a key goes; its money columns join the next one.
    rows = live_rows(f);
    // The first list may name rows just deleted, so the second pass works on a fresh one, and by
    // the keys as now stored.
    if (!rows) return rows.error();
    std::map<std::string, std::vector<uint32_t>> by_key;
    for (uint32_t rec : *rows) {
        VF_TRY(f.go(rec));
        row_io r(f);
        std::string k(base::rtrim(r.text("key")));
        VF_TRY(r.status());
        by_key[k].push_back(rec);
    }
    for (auto& [key, at] : by_key) {
        if (at.size() < 2) continue;
        finding(p, key + " cont dublu dublu in PLANUL DE CONTURI" + br);
        if (!repair) continue;
        VF_TRY(f.go(at[0]));
        std::vector<double> money;
        row_io r(f);
        for (const char* c : money_columns) money.push_back(r.num(c));
        VF_TRY(r.status());
        VF_TRY(f.go(at[1]));
        row_io w(f);
        // With 100 in `deb_a` of the first row and 40 in the second, the second ends with 140.
        // Columns that are zero in the first row are not written at all.
        for (size_t c = 0; c < money.size(); ++c)
            if (money[c] != 0) w.set(money_columns[c], Value(w.num(money_columns[c]) + money[c]));
        VF_TRY(w.status());
        VF_TRY(commit(f));
        // The deletion follows the commit of the sums; the other way round, a failure between the
        // two would lose the first row's amounts.
        VF_TRY(f.go(at[0]));
        VF_TRY(f.delete_row());
        VF_TRY(commit(f));
    }
    return {};
}

// Expects a month that is not locked, which `verif_f` ensures, and a chart whose rows `chart_rows`
// has already put in order. Both accounts of each line are then looked up, and the missing ones
// are added under repair.
base::Status note_lines(calcule::proc& p, Table& i, chart& accounts) {
    const bool repair = p.repara_auto;
    plain keep(i);
    auto rows = live_rows(i);
    if (!rows) return rows.error();
    for (uint32_t rec : *rows) {
        VF_TRY(i.go(rec));
        row_io r(i);
        std::string sd = r.text("s_deb"), ad = r.text("a_deb"), sc = r.text("s_cdt"), ac = r.text("a_cdt");
        std::string kd_old = r.text("key_d"), kc_old = r.text("key_c");
        VF_TRY(r.status());
        std::string kd = key_of(sd, ad), kc = key_of(sc, ac);
        if (repair) {
            // Pointers to the local copies let the loop trim the text in the row and in the locals
            // together; the keys written below are built from the trimmed values.
            const std::pair<const char*, std::string*> fields[] = {
                {"s_deb", &sd}, {"a_deb", &ad}, {"s_cdt", &sc}, {"a_cdt", &ac}};
            for (auto& [name, v] : fields) {
                std::string t = trimmed(*v);
                if (std::string(base::rtrim(*v)) != t) r.set(name, Value(t));
                *v = t;
            }
            if (kd_old != key35(sd, ad)) r.set("key_d", Value(key35(sd, ad)));
            if (kc_old != key35(sc, ac)) r.set("key_c", Value(key35(sc, ac)));
            VF_TRY(r.status());
            VF_TRY(commit(i));
        }
        if (no_synthetic(sd) || no_synthetic(sc)) {
            finding(p, "contul " + kd + "-" + kc + " din NOTE, sintetic eronat" + br);
            if (repair) {
                VF_TRY(i.delete_row());
                VF_TRY(commit(i));
            }
            // A line without one of its synthetic accounts is not checked further, so its other
            // account is neither looked up nor added because of it.
            continue;
        }
        const std::pair<std::string, std::pair<std::string, std::string>> sides[] = {{kd, {sd, ad}}, {kc, {sc, ac}}};
        for (auto& [key, acc] : sides) {
            auto has = accounts.has(key);
            if (!has) return has.error();
            if (*has) continue;
            finding(p, "contul " + key + " din NOTE, inexistent in PLANUL DE CONTURI" + br);
            if (repair) VF_TRY(accounts.add(acc.first, acc.second, key, "???" + key));
            // Without repair the account stays missing; noting it keeps the next line that uses it
            // from reporting it again.
            accounts.note(key);
        }
    }
    return {};
}

// verif_f2 over a chart already taken.
base::Status implied_accounts(calcule::proc& p, chart& accounts, std::string_view synthetic, int mode) {
    // The synthetic account alone is checked in every mode, and mode 3 stops there. Modes 0, 1 and
    // 2 go on to the analytics of the locations in `h`: 0 takes each location, 1 those of stock
    // kinds 1, 2, 3 and 7, 2 those of kinds 4, 5 and 6.
    if (no_synthetic(synthetic)) return {};
    // The locked state is tested here as well because `verif_f2` comes in directly, without the
    // early return of `verif_f`.
    const bool repair = p.repara_auto && !locked();
    auto check = [&](std::string_view ana) -> base::Status {
        std::string key = key_of(synthetic, ana);
        auto has = accounts.has(key);
        if (!has) return has.error();
        if (*has) return {};
        // Accounts added here take their own key as the name and type "B", which is neither "A"
        // nor "P" and so is treated as bifunctional by the balance.
        if (repair) VF_TRY(accounts.add(synthetic, ana, key, key, "B"));
        accounts.note(key);
        finding(p, "contul " + key + " rezultat din CONTARI inexistent PLANUL DE CONTURI" + br);
        return {};
    };
    VF_TRY(check({}));
    if (mode == 3) return {};
    auto h = table_of(p, "h");
    if (!h) return h.error();
    plain keep(**h);
    auto rows = live_rows(**h);
    if (!rows) return rows.error();
    for (uint32_t rec : *rows) {
        VF_TRY((*h)->go(rec));
        row_io r(**h);
        double kind = r.num("tip_stoc");
        std::string mag = trimmed(r.text("ana_mag")), vc = trimmed(r.text("ana_vc"));
        VF_TRY(r.status());
        bool shop = kind == 1 || kind == 2 || kind == 3 || kind == 7;
        bool depot = kind == 4 || kind == 5 || kind == 6;
        // A location whose kind is in neither group, such as 0, takes part only in mode 0.
        if ((mode == 1 && !shop) || (mode == 2 && !depot)) continue;
        for (auto& a : {mag, vc})
            if (!a.empty()) VF_TRY(check(a));
    }
    return {};
}

// Turns each row of the posting grid into the accounts it can produce and checks them through
// `implied_accounts`, debit and credit side separately.
base::Status grid_accounts(calcule::proc& p, chart& accounts) {
    auto r = table_of(p, "r");
    if (!r) return r.error();
    Table& g = **r;
    VF_TRY(g.set_filter(""));
    auto rows = live_rows(g);
    if (!rows) return rows.error();
    for (uint32_t rec : *rows) {
        VF_TRY(g.go(rec));
        row_io io(g);
        std::string pattern(base::rtrim(io.text("cod_g")));
        const std::pair<std::string, std::string> sides[] = {{io.text("s_deb"), io.text("a_deb")},
                                                             {io.text("s_cdt"), io.text("a_cdt")}};
        VF_TRY(io.status());
        for (auto& [s, a] : sides) {
            // Placeholders stand for the article type's accounts, not for accounts of the chart.
            if (base::trim(s).empty() || in_sint9(s)) continue;
            // The pattern decides how far the analytics are spread: "**" over each location, "*A"
            // and "*D" over one group of kinds. With any other pattern, a side that has an
            // analytic is checked for its synthetic account only, and a side without one is
            // skipped.
            int mode = pattern == "**" ? 0 : pattern == "*A" ? 1 : pattern == "*D" ? 2 : base::trim(a).empty() ? -1 : 3;
            if (mode >= 0) VF_TRY(implied_accounts(p, accounts, s, mode));
        }
    }
    return {};
}

}  // namespace

// A locked month is not even reported on here, unlike in `verif_j` and `ver_pers`, which still
// list their findings. The repair switch is turned off before leaving, so later checks on `p` do
// not write either.
void verif_f(calcule::proc& p) {
    if (locked()) {
        p.repara_auto = false;
        return;
    }
    auto& ui = platform::ui();
    run_check(p, "verif_f", [&]() -> base::Status {
        // The four tables are obtained before the first change, so a missing one ends the check
        // while nothing has been repaired yet.
        auto f = table_of(p, "f");
        if (!f) return f.error();
        auto i = table_of(p, "i");
        if (!i) return i.error();
        auto r = table_of(p, "r");
        if (!r) return r.error();
        auto h = table_of(p, "h");
        if (!h) return h.error();
        ui.status("verific PLANCONTURI");
        // The order counts: the chart is cleaned before it is searched, and the notes come before
        // the grids. The last two steps share one `chart`, so an account missing from both is
        // reported by the notes alone.
        VF_TRY(chart_rows(p, **f));
        chart accounts(**f);
        ui.status("verific NOTE");
        VF_TRY(note_lines(p, **i, accounts));
        ui.status("adaug conturi din grilele de contari");
        return grid_accounts(p, accounts);
    });
    // Placed outside the body so that the status line is cleared after a failed step too.
    ui.status("");
}

// Checks one synthetic account for a caller outside the full run. Its `chart` is new each time, so
// an account that is missing and not added is reported again on the next call.
void verif_f2(calcule::proc& p, std::string_view synthetic, int mode) {
    run_check(p, "verif_f2", [&]() -> base::Status {
        auto f = table_of(p, "f");
        if (!f) return f.error();
        chart accounts(**f);
        return implied_accounts(p, accounts, synthetic, mode);
    });
}

// ---------------------------------------------------------------------------------------------
// Payments

void verif_j(calcule::proc& p) {
    // Findings are still written in a locked month; only the changes are suppressed, and `repair`
    // below is read after this line for that reason.
    if (locked()) p.repara_auto = false;
    run_check(p, "verif_j", [&]() -> base::Status {
        Table* t[6];
        const char* aliases[] = {"j", "pers", "l", "h", "o", "f"};
        for (int k = 0; k < 6; ++k) {
            auto x = table_of(p, aliases[k]);
            if (!x) return x.error();
            t[k] = *x;
        }
        // The references follow the positions in `aliases`, so the two lists must be changed
        // together. The sixth table, `f`, is handed to `chart`, which guards it itself.
        Table &j = *t[0], &pers = *t[1], &l = *t[2], &h = *t[3], &o = *t[4];
        plain keep_j(j), keep_pers(pers), keep_l(l), keep_h(h), keep_o(o);
        chart accounts(*t[5]);
        // Set after `keep_pers` was made, so the order found on entry is the one given back.
        VF_TRY(pers.set_order("marca"));
        const bool repair = p.repara_auto;
        base::Date day = working_date();
        auto month = base::ymd(day);
        // Codes reported once a run, whether or not the repair added them.
        std::set<double> marci;
        std::set<std::string> partners_seen, locations_seen;

        auto rows = live_rows(j);
        if (!rows) return rows.error();
        for (uint32_t rec : *rows) {
            VF_TRY(j.go(rec));
            row_io r(j);
            base::Date d = r.date("data_plt");
            double tip = r.num("tip_art"), bc = r.num("bc");
            VF_TRY(r.status());
            // An empty date is dropped before it is split into year and month.
            if (d.empty()) continue;
            auto ymd = base::ymd(d);
            // Only payments dated in the working month with `tip_art` 0 are checked. Among these,
            // instrument codes below 51 and the codes 55, 94 and 95 pass; a payment with code 52,
            // for example, is left out.
            if (ymd.year != month.year || ymd.month != month.month || tip != 0) continue;
            if (!(bc < 51 || bc == 55 || bc == 94 || bc == 95)) continue;
            // The texts and amounts are read before any repair, so the checks below judge the row
            // as it was stored even after an earlier one has changed a column.
            double marca = r.num("marca"), op = r.num("op_decont");
            std::string ident = r.text("ident"), cod_f = r.text("cod_f"), cod_g = r.text("cod_g");
            std::string refer = r.text("refer"), sint = r.text("sint"), ana = r.text("ana");
            std::string sinttva = r.text("sinttva"), anatva = r.text("anatva");
            double tva = r.num("dincaretva"), in = r.num("incasat"), out = r.num("platit");
            VF_TRY(r.status());
            const std::string date = dmy(d);
            std::string doc = "in PLATI document= " + ident + " si data " + date;

            // Only numbers found missing are remembered. A number that exists is searched again
            // for each payment, which costs time but changes no result.
            if (marca != 0 && !marci.count(marca)) {
                auto found = exists(pers, "marca", Value(marca));
                if (!found) return found.error();
                if (!*found) {
                    // Reported only: a placeholder employee would enter the payroll.
                    finding(p, "marca=" + str_n(marca, 6) + " din PLATI inexistenta in PERS" + br);
                    marci.insert(marca);
                }
            }
            if ((op == 1 || op == 2) && bc == 55) {
                finding(p, "document=" + ident + date +
                               " preluare sau retur de numerar nu se face prin PLATI DIN DECONT PERSONAL" + br);
                // The payment is moved to instrument 0, the cash row that `instruments` creates
                // when it is absent.
                if (repair) r.set("bc", Value(0.0));
            }
            if (!base::trim(cod_f).empty() && !partners_seen.count(trimmed(cod_f))) {
                auto found = exists(l, "cod_f", Value(cod_f));
                if (!found) return found.error();
                if (!*found) {
                    finding(p, "cod fiscal " + cod_f + " din PLATI inexistent in TERTI " + br);
                    partners_seen.insert(trimmed(cod_f));
                    if (repair) {
                        VF_TRY(l.append_blank());
                        row_io w(l);
                        w.set("cod_f", Value(trimmed(cod_f)));
                        w.set("den_b", Value("???" + trimmed(cod_f)));
                        VF_TRY(w.status());
                        VF_TRY(commit(l));
                    }
                }
            }
            if (!base::trim(cod_g).empty() && !locations_seen.count(trimmed(cod_g))) {
                auto found = exists(h, "cod_g", Value(cod_g));
                if (!found) return found.error();
                if (!*found) {
                    finding(p, "gestiunea " + cod_g + " din PLATI inexistenta in GESTIUNI " + br);
                    locations_seen.insert(trimmed(cod_g));
                    if (repair) {
                        VF_TRY(h.append_blank());
                        row_io w(h);
                        w.set("cod_g", Value(trimmed(cod_g)));
                        w.set("gest", Value("???" + trimmed(cod_g)));
                        VF_TRY(w.status());
                        VF_TRY(commit(h));
                    }
                }
            }
            if (!base::trim(refer).empty()) {
                auto found = exists(o, "nrf", Value(refer));
                if (!found) return found.error();
                if (!*found) {
                    finding(p, "! in PLATI data platii=" + date + " nr.factura " + refer + " inexistenta in FACTURI" + br);
                    // A missing invoice cannot be made up from a payment, so under repair the
                    // reference is cleared and the payment remains without one.
                    if (repair) r.set("refer", Value(""));
                }
            }
            auto account = [&](const std::string& s, const std::string& a, const char* missing,
                               const char* sep) -> base::Status {
                // A blank synthetic account leaves nothing to build a key from, so it is reported
                // for each such payment and not repaired. `sep` only shapes the message: a blank
                // for the main account, nothing for the VAT one.
                if (base::trim(s).empty()) {
                    finding(p, "! " + doc + missing + br);
                    return {};
                }
                std::string key = key_of(s, a);
                auto has = accounts.has(key);
                if (!has) return has.error();
                if (*has) return {};
                finding(p, doc + " contul " + key + sep + "inexitent in PLANCONTURi" + br);
                if (repair) VF_TRY(accounts.add(s, a, key, "??? " + key));
                accounts.note(key);
                return {};
            };
            VF_TRY(account(sint, ana, " cont sintetic neprecizat, nu se poate repara", " "));
            // The VAT account is required only when the payment carries VAT; with zero VAT a blank
            // account is in order.
            if (tva != 0) VF_TRY(account(sinttva, anatva, " cont sintetic TVA neprecizat, nu se poate repara", ""));
            // Under repair the payment side wins: 100 received and 30 paid on one row become 0 and
            // 30.
            if (in != 0 && out != 0) {
                finding(p, "in PLATI document= " + ident + " din data are si incasare si plata" +
                               (repair ? ", s-a sters incasarea " : " ") + br);
                if (repair) r.set("incasat", Value(0.0));
            }
            // One commit per payment covers the changes made above to its row. This relies on `j`
            // staying on this record throughout, so the checks in the loop move the other tables
            // only.
            VF_TRY(r.status());
            VF_TRY(commit(j));
        }
        return {};
    });
}

// ---------------------------------------------------------------------------------------------
// Staff

namespace {

// Team 0, location "0" and function 0 are made sure of first, because the employee loop at the end
// points faulty rows at them. They are added in any unlocked month, while changes to existing rows
// also need `p.repara_auto`.
base::Status staff(calcule::proc& p, Table& pers, Table& h, Table& saly, Table& echi) {
    const bool write = !locked();
    const bool repair = write && p.repara_auto;
    plain keep_pers(pers), keep_h(h), keep_saly(saly), keep_echi(echi);

    // Team 0 and the duplicated teams.
    auto team0 = exists(echi, "cod_ech", Value(0.0));
    if (!team0) return team0.error();
    if (!*team0 && write) {
        VF_TRY(echi.append_blank());
        row_io w(echi);
        w.set("cod_ech", Value(0.0));
        w.set("sef_np", Value("*"));
        VF_TRY(w.status());
        VF_TRY(commit(echi));
    }
    {
        auto rows = live_rows(echi);
        if (!rows) return rows.error();
        std::map<double, std::vector<uint32_t>> by_code;
        row_io r(echi);
        for (uint32_t rec : *rows) {
            VF_TRY(echi.go(rec));
            by_code[r.num("cod_ech")].push_back(rec);
        }
        VF_TRY(r.status());
        for (auto& [code, at] : by_code) {
            if (at.size() < 2) continue;
            if (!repair) {
                finding(p, "in ECHIPE un articol cu cod dublu " + str_n(code, 5) + br);
                continue;
            }
            // Nothing is carried over from the deleted team: employees refer to it by code, and
            // the remaining row has the same code.
            VF_TRY(echi.go(at[0]));
            VF_TRY(echi.delete_row());
            VF_TRY(commit(echi));
            finding(p, "S-a sters din ECHIPE un articol cu cod dublu " + str_n(code, 5) + br);
        }
    }

    // Location "0".
    auto loc0 = exists(h, "cod_g", Value("0"));
    if (!loc0) return loc0.error();
    if (!*loc0 && write) {
        VF_TRY(h.append_blank());
        row_io w(h);
        w.set("cod_g", Value("0"));
        w.set("gest", Value("NEVOI INTERNE"));
        // Kind 5 puts this location in the group that mode 2 of `implied_accounts` takes in.
        w.set("tip_stoc", Value(5.0));
        VF_TRY(w.status());
        VF_TRY(commit(h));
    }

    // Function 0 and the list of job functions.
    std::set<double> functions;
    {
        auto rows = live_rows(saly);
        if (!rows) return rows.error();
        row_io r(saly);
        for (uint32_t rec : *rows) {
            VF_TRY(saly.go(rec));
            // The table holds other kinds of rows as well; only those with `tip_art` 3 count as
            // job functions.
            if (r.num("tip_art") == 3) functions.insert(r.num("cod"));
        }
        VF_TRY(r.status());
        if (!functions.count(0) && write) {
            VF_TRY(saly.append_blank());
            row_io w(saly);
            w.set("tip_art", Value(3.0));
            w.set("cod", Value(0.0));
            w.set("den", Value("*"));
            VF_TRY(w.status());
            VF_TRY(commit(saly));
            // Keeps the set in step with the table, so that the employee loop accepts function 0
            // without reading the table again.
            functions.insert(0);
        }
    }

    // Employee numbers.
    auto rows = live_rows(pers);
    if (!rows) return rows.error();
    // Becomes one more than the highest number in use. Employees numbered 3, 7, 0 and 0 give 8, so
    // the two without a number receive 8 and 9. In an empty table it stays 1.
    double next = 1;
    {
        std::map<double, int> count;
        row_io r(pers);
        for (uint32_t rec : *rows) {
            VF_TRY(pers.go(rec));
            double m = r.num("marca");
            ++count[m];
            if (m + 1 > next) next = m + 1;
        }
        VF_TRY(r.status());
        // Duplicated numbers are reported but not changed, whatever the repair switch says.
        for (auto& [m, n] : count)
            if (n > 1) finding(p, "Personal : " + fmt::format("{:.0f}", m) + " este marca dubla" + br);
        // Needs a second pass, since a free number is known only once each row has been seen.
        for (uint32_t rec : *rows) {
            VF_TRY(pers.go(rec));
            if (r.num("marca") != 0) continue;
            finding(p, "Personal : " + r.text("nume") + " fara marca" + br);
            if (!repair) continue;
            r.set("marca", Value(next));
            next += 1;
            VF_TRY(r.status());
            VF_TRY(commit(pers));
        }
        VF_TRY(r.status());
    }

    // Each employee.
    for (uint32_t rec : *rows) {
        VF_TRY(pers.go(rec));
        row_io r(pers);
        std::string nume = r.text("nume"), cod_g = r.text("cod_g");
        // Team and function are fetched as `Value` because a null has to be told apart from a
        // stored 0, which is a valid code for both.
        auto ech_v = pers.get("cod_ech");
        if (!ech_v) return ech_v.error();
        auto fn_v = pers.get("cod_f");
        if (!fn_v) return fn_v.error();
        const Value ech = *ech_v, fn = *fn_v;
        double gr = r.num("gr_m"), cnp = r.num("cod_pers");
        VF_TRY(r.status());
        if (repair) {
            std::string up = base::ascii_upper(base::trim(nume));
            if (std::string(base::rtrim(nume)) != up) r.set("nume", Value(up));
            // The local copies follow the repaired columns, so the messages and the location
            // lookup below use the corrected text.
            nume = up;
            std::string g = trimmed(cod_g);
            if (std::string(base::rtrim(cod_g)) != g) r.set("cod_g", Value(g));
            cod_g = g;
        }
        const std::string n = trimmed(nume) + "  ";
        if (base::trim(nume).empty()) finding(p, n + "salariat fara nume" + br);
        if (gr != 1 && gr != 2 && gr != 3) finding(p, n + "grupa de munca eronata" + br);
        if (cnp == 0) finding(p, n + "nu are CNP" + br);
        auto at = exists(h, "cod_g", Value(cod_g));
        if (!at) return at.error();
        if (!*at) {
            finding(p, n + "nu are LOC DE MUNCA" + br);
            if (repair) r.set("cod_g", Value("0"));
        }
        // A null and a code with no row in the team table lead to the same finding and the same
        // repair, team 0.
        bool team = !ech.is_null();
        if (team) {
            auto t = exists(echi, "cod_ech", Value(ech.as_number()));
            if (!t) return t.error();
            team = *t;
        }
        if (!team) {
            finding(p, n + "nu are ECHIPA" + br);
            if (repair) r.set("cod_ech", Value(0.0));
        }
        // Only a null function is reported. A code absent from the list is set to 0 under repair
        // without a finding.
        if (fn.is_null()) {
            finding(p, n + "nu are FUNCTIE" + br);
            if (repair) r.set("cod_f", Value(0.0));
        } else if (!functions.count(fn.as_number()) && repair) {
            r.set("cod_f", Value(0.0));
        }
        VF_TRY(r.status());
        // The commit covers the changes gathered for this employee; without repair nothing was
        // set, so there is nothing to write.
        if (repair) VF_TRY(commit(pers));
    }
    return {};
}

}  // namespace

// In a locked month the switch is turned off but the staff is still checked and reported. The
// tables are obtained before `staff` adds anything.
void ver_pers(calcule::proc& p) {
    if (locked()) p.repara_auto = false;
    run_check(p, "ver_pers", [&]() -> base::Status {
        auto pers = table_of(p, "pers");
        if (!pers) return pers.error();
        auto h = table_of(p, "h");
        if (!h) return h.error();
        auto saly = partners::open_alias(p, 40, working_date(), "saly", false);
        if (!saly) return saly.error();
        auto echi = partners::open_alias(p, 64, working_date(), "echi", false);
        if (!echi) return echi.error();
        return staff(p, **pers, **h, **saly, **echi);
    });
}

// ---------------------------------------------------------------------------------------------
// Chart completion

namespace {

// False means a blank synthetic account and nothing else. In a locked month it answers true
// without looking at the chart. Missing accounts are added without a finding.
base::Result<bool> complete(chart& accounts, std::string_view synthetic, std::string_view ana) {
    if (base::trim(synthetic).empty()) return false;
    if (locked()) return true;
    // The synthetic account comes first, then the one with the analytic, so an analytic is not
    // left without its parent. For an analytic such as "0" both rounds have the same key, and the
    // second finds what the first added.
    for (std::string a : {std::string(), analytic(ana)}) {
        std::string key = key_of(synthetic, a);
        auto has = accounts.has(key);
        if (!has) return has.error();
        if (!*has) VF_TRY(accounts.add(synthetic, a, key, "??? " + key));
    }
    return true;
}

}  // namespace

// The answer depends only on whether `synthetic` is filled. It is still true when the month is
// locked or a table step failed; the failure appears in the report.
bool fa_cont2(calcule::proc& p, std::string_view synthetic, std::string_view analytic_) {
    bool made = !base::trim(synthetic).empty();
    run_check(p, "fa_cont2", [&]() -> base::Status {
        auto f = table_of(p, "f");
        if (!f) return f.error();
        chart accounts(**f);
        auto r = complete(accounts, synthetic, analytic_);
        if (!r) return r.error();
        return {};
    });
    return made;
}

// Adds to the chart the accounts the posting grid can lead to, with real analytics put in place of
// the numeric codes. `p.repara_auto` is not consulted: in an unlocked month the accounts are added
// anyway, and only a failed step produces a finding.
void fa_cont(calcule::proc& p) {
    if (locked()) return;
    auto& ui = platform::ui();
    ui.notify("asteptati verifcarea conturilor");
    run_check(p, "fa_cont", [&]() -> base::Status {
        Table* t[4];
        const char* aliases[] = {"r", "h", "d", "f"};
        for (int k = 0; k < 4; ++k) {
            auto x = table_of(p, aliases[k]);
            if (!x) return x.error();
            t[k] = *x;
        }
        Table &r = *t[0], &h = *t[1], &d = *t[2];
        plain keep_r(r), keep_h(h), keep_d(d);
        chart accounts(*t[3]);

        // The analytics of the locations and of the profit centres, read once.
        std::vector<std::string> locations, centres;
        auto hr = live_rows(h);
        if (!hr) return hr.error();
        for (uint32_t rec : *hr) {
            VF_TRY(h.go(rec));
            row_io io(h);
            std::string mag = trimmed(io.text("ana_mag")), vc = trimmed(io.text("ana_vc"));
            VF_TRY(io.status());
            // A location gives up to two analytics. Repeats in the list do no harm, since an
            // account already added is found as present.
            for (auto& a : {mag, vc})
                if (!a.empty()) locations.push_back(a);
        }
        auto dr = live_rows(d);
        if (!dr) return dr.error();
        for (uint32_t rec : *dr) {
            VF_TRY(d.go(rec));
            row_io io(d);
            double kind = io.num("tip_art");
            std::string cp = trimmed(io.text("ana_cp"));
            VF_TRY(io.status());
            // Only rows of kind 9 in `d` supply a profit centre.
            if (kind == 9 && !cp.empty()) centres.push_back(cp);
        }

        auto rows = live_rows(r);
        if (!rows) return rows.error();
        for (uint32_t rec : *rows) {
            VF_TRY(r.go(rec));
            row_io io(r);
            const std::pair<std::string, std::string> sides[] = {{io.text("s_deb"), io.text("a_deb")},
                                                                 {io.text("s_cdt"), io.text("a_cdt")}};
            VF_TRY(io.status());
            for (auto& [s, a] : sides) {
                // Placeholders stand for the article type's accounts, not for accounts of the chart.
                if (in_sint9(s)) continue;
                // Makes the synthetic account whatever the analytic code is, and tells a blank
                // side, which is then skipped.
                auto made = complete(accounts, s, {});
                if (!made) return made.error();
                if (!*made) continue;
                double v = val(a);
                const std::vector<std::string>* list = nullptr;
                // The numeric value of the analytic selects the case. Below 900000 it is used as
                // written, so "12" stays 12; 999995 stands for each profit centre, and anything
                // above it, such as 999999, for each location. From 900000 to 999994 no analytic
                // account is made, only the synthetic one.
                if (v < 900000) {
                    auto m = complete(accounts, s, a);
                    if (!m) return m.error();
                } else if (v > 999995) {
                    list = &locations;
                } else if (v == 999995) {
                    list = &centres;
                }
                if (list)
                    for (auto& x : *list) {
                        auto m = complete(accounts, s, x);
                        if (!m) return m.error();
                    }
            }
        }
        return {};
    });
    // Outside the body, so the waiting message goes away after a failed check as well.
    ui.notify("");
}

}  // namespace ledger
