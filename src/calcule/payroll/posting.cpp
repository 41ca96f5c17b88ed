/*
 * Turns the month's pay records into note lines in two passes, driven by the rules in `r` that
 * carry work number 21. `cont_sal` first reads the sums and the rules into memory, then opens one
 * transaction in which it clears the old lines, posts the pay-record sums, rebuilds `recap` and
 * posts its amounts. `pass1_amount` and `pass2_field` decide by `la_ce` what a rule posts, and no
 * code is known to both, so a rule posts in one pass at most. The tables' order and the selected
 * work area are put back before the result is returned.
 */
#include "calcule/payroll/posting.h"

#include <initializer_list>
#include <map>
#include <utility>

#include "base/round.h"
#include "base/text.h"
#include "calcule/host_form.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/notes.h"
#include "calcule/month_lock.h"
#include "calcule/payroll/recap.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/fatal.h"
#include "tables/errors.h"
#include "tables/workspace.h"

namespace calcule::payroll {

namespace {

// How a rule's percentage applies: amount x proc / 100, the same with 0 read as 100, or not at all.
enum class rate { pct, pct_0_is_100, whole };

// What a first-pass rule of kind `code` posts: the listed sums added together, then treated as
// `how` and `decimals` say. With `place` set the rule's `cod_g` has to fit the group, with
// `employment` set its `cm` has to; a cleared flag means that field of the rule is ignored.
struct kind_def {
    int code;
    std::initializer_list<pay_sum> sum;
    rate how;
    int decimals;  // -1: not rounded
    bool place, employment;
};

using S = pay_sum;
// Kind 73 with brut 1000, boala_soc 200 and proc 25 gives (1000 + 200) x 25 / 100 = 300. Kinds 9
// to 13 and 69 to 71 ignore the rule's place, so such a rule posts for each work place with a
// nonzero sum, and kind 91 ignores the employment kind too.
const kind_def kinds[] = {
    {65, {S::negociat}, rate::pct, 0, true, true},
    {66, {S::brut}, rate::pct, 0, true, true},
    {73, {S::brut, S::boala_soc}, rate::pct, 0, true, true},
    {89, {S::brut, S::boala_soc}, rate::pct, 0, true, true},
    {5, {S::fond_sal}, rate::pct, 0, true, true},
    {6, {S::impozit}, rate::pct, 0, true, true},
    {77, {S::imp_ret}, rate::pct, 0, true, true},
    {7, {S::somaj}, rate::whole, -1, true, true},
    {8, {S::casat}, rate::whole, -1, true, true},
    {74, {S::cass_ol_s}, rate::pct, 0, true, true},
    {75, {S::cass_ob_s}, rate::whole, -1, true, true},
    {9, {S::r1}, rate::pct_0_is_100, 2, false, true},
    {10, {S::r2}, rate::pct_0_is_100, 2, false, true},
    {11, {S::r3}, rate::pct_0_is_100, 2, false, true},
    {12, {S::r4}, rate::pct_0_is_100, 2, false, true},
    {13, {S::r5}, rate::pct_0_is_100, 2, false, true},
    {69, {S::r6}, rate::pct_0_is_100, 2, false, true},
    {70, {S::r7}, rate::pct_0_is_100, 2, false, true},
    {71, {S::r8}, rate::pct_0_is_100, 2, false, true},
    {91, {S::r1, S::r2, S::r3, S::r4, S::r5, S::r6, S::r7, S::r8}, rate::pct_0_is_100, 2, false, false},
    {54, {S::avans_ac, S::avans_prim, S::avans_co, S::avans_bo}, rate::whole, -1, false, true},
    {67, {S::boala_cas}, rate::whole, -1, false, true},
    {68, {S::boala_soc}, rate::whole, -1, true, true},
    {90, {S::boala_am}, rate::whole, -1, true, true},
    {97, {S::val_tic}, rate::pct_0_is_100, 0, true, true},
};

// A null result is normal: it marks second-pass and unknown codes, for which `pass1_amount`
// returns 0.
const kind_def* kind_of(int code) {
    for (const auto& k : kinds)
        if (k.code == code) return &k;
    return nullptr;
}

std::string trimmed(std::string_view s) { return std::string(base::trim(s)); }

base::Error not_open(std::string_view alias) {
    return base::make_error(tables::err::alias_not_found, "Alias '" + std::string(alias) + "' is not found.");
}

// The month's pay records on the payroll, summed per (work place, employment kind).
base::Result<std::map<std::pair<std::string, int>, pay_sums>> sum_pay_records(tables::Table& pers) {
    // Position k in the name list, in `idx` and in a group's sums means the same `pay_sum`. A sum
    // whose field is absent gets a negative index and counts as 0, while the three fields that
    // select and group the records are required.
    const auto& names = pay_sum_fields();
    std::array<int, static_cast<size_t>(pay_sum::count_)> idx{};
    for (size_t k = 0; k < names.size(); ++k) idx[k] = pers.field_index(names[k]);
    const int f_codg = pers.field_index("cod_g"), f_temp = pers.field_index("temporar"),
              f_stat = pers.field_index("in_stat");
    if (f_codg < 0 || f_temp < 0 || f_stat < 0)
        return base::make_error(tables::err::field_not_found, "pers: cod_g, temporar or in_stat missing");

    // The ordered map fixes the posting order: by work place, then by employment kind.
    std::map<std::pair<std::string, int>, pay_sums> groups;
    tables::Value v;
    const uint32_t n = pers.row_count();
    for (uint32_t rec = 1; rec <= n; ++rec) {
        if (auto s = pers.go(rec); !s) return s.error();
        if (pers.deleted()) continue;
        auto num = [&](int f) -> base::Result<double> {
            if (f < 0) return 0.0;
            if (auto s = pers.get(f, v); !s) return s.error();
            return v.as_number();
        };
        auto stat = num(f_stat);
        if (!stat) return stat.error();
        if (*stat == 1) continue;
        auto temp = num(f_temp);
        if (!temp) return temp.error();
        // `v` is shared by all reads of the record, so the employment kind is already copied out
        // before the work place is loaded into it.
        if (auto s = pers.get(f_codg, v); !s) return s.error();
        int kind = static_cast<int>(*temp);
        // An unset employment kind counts as 1, so no group has kind 0; stored rules with `cm` 0
        // are moved to 1 for the same reason.
        if (kind == 0) kind = 1;
        auto& sums = groups[{trimmed(v.as_text()), kind}];
        for (size_t k = 0; k < idx.size(); ++k) {
            auto x = num(idx[k]);
            if (!x) return x.error();
            sums[k] += *x;
        }
    }
    return groups;
}

// The payroll rules of the grid in stored order, with their record numbers.
base::Result<std::vector<std::pair<uint32_t, sal_rule>>> read_rules(tables::Table& r) {
    // The record number travels with each rule because `cont_sal` has to return to the stored row
    // to change its `cm`.
    std::vector<std::pair<uint32_t, sal_rule>> out;
    const uint32_t n = r.row_count();
    for (uint32_t rec = 1; rec <= n; ++rec) {
        if (auto s = r.go(rec); !s) return s.error();
        if (r.deleted()) continue;
        ledger::row_io g(r);
        if (static_cast<int>(g.num("nr_lucrnou")) != payroll_work) {
            // The status is looked at before skipping, so a failed read is reported and not
            // mistaken for a rule of another work number.
            if (!g.ok()) return g.status().error();
            continue;
        }
        sal_rule x;
        x.la_ce = static_cast<int>(g.num("la_ce"));
        x.cm = static_cast<int>(g.num("cm"));
        x.semn = static_cast<int>(g.num("semn"));
        x.nr_nota = static_cast<int>(g.num("nr_nota"));
        x.proc = g.num("proc");
        x.cod_g = g.trimmed("cod_g");
        x.s_deb = g.trimmed("s_deb");
        x.a_deb = g.trimmed("a_deb");
        x.s_cdt = g.trimmed("s_cdt");
        x.a_cdt = g.trimmed("a_cdt");
        x.text = g.trimmed("text");
        if (!g.ok()) return g.status().error();
        out.emplace_back(rec, std::move(x));
    }
    return out;
}

}  // namespace

const std::array<const char*, static_cast<size_t>(pay_sum::count_)>& pay_sum_fields() {
    // The names must stay in the order of `pay_sum`, since they are matched by position only. The
    // array's size does not reveal a forgotten name: the last entries would simply be null.
    static const std::array<const char*, static_cast<size_t>(pay_sum::count_)> f = {
        "negociat", "brut",     "boala_soc",  "boala_cas", "boala_am", "cass_ol_s", "cass_ob_s",
        "impozit",  "imp_ret",  "somaj",      "casat",     "avans_ac", "avans_prim", "avans_co",
        "avans_bo", "r1",       "r2",         "r3",        "r4",       "r5",        "r6",
        "r7",       "r8",       "fond_sal",   "val_tic"};
    return f;
}

double pass1_amount(const sal_rule& rule, const std::string& cod_g, int kind, const pay_sums& sums) {
    const kind_def* k = kind_of(rule.la_ce);
    if (!k) return 0;
    // An empty place or `**` in the rule fits every group; otherwise the codes must be equal.
    if (k->place && !(rule.cod_g.empty() || rule.cod_g == "**" || rule.cod_g == cod_g)) return 0;
    // `cm` 4 fits every employment kind.
    if (k->employment && rule.cm != kind && rule.cm != 4) return 0;
    double v = 0;
    for (pay_sum s : k->sum) v += sums[static_cast<size_t>(s)];
    // With `proc` 0 a `pct` rule yields 0 and so no line, while a `pct_0_is_100` rule yields the
    // full sum.
    if (k->how == rate::pct) v = v * rule.proc / 100;
    else if (k->how == rate::pct_0_is_100) v = v * (rule.proc == 0 ? 100 : rule.proc) / 100;
    // Rounding is applied to the total of the sums, not to each one, and the sign is turned last.
    // For example 333 at 10 percent with 0 decimals is 33.3, then 33, and -33 when `semn` is 2.
    if (k->decimals >= 0) v = base::round_to(v, k->decimals);
    if (rule.semn == 2) v = -v;
    return v;
}

// Maps to columns whose amounts are already computed in `recap`, so no percentage or rounding is
// applied to them here.
const char* pass2_field(int la_ce) {
    switch (la_ce) {
        case 78: return "cas_soc1";
        case 88: return "cas_soc2";
        case 92: return "cas_sc";
        case 76: return "cass_a_s";
        case 81: return "s_som5";
        case 82: return "s_ribf";
        case 83: return "s_cammc";
        case 84: return "s_cci";
        case 93: return "s_fdgar";
        default: return nullptr;
    }
}

base::Result<bool> cont_sal(calcule::proc& p, saly& saly1) {
    const auto& app = core::goapp();
    if (app.w_ro) return false;
    if (!p.form()) return base::make_error(tables::err::alias_not_found, "cont_sal: no form");
    if (!app.data) return base::make_error(tables::err::not_numeric, "cont_sal: the working date is not set");
    tables::Workspace& ws = p.form()->workspace();
    tables::Table* i = ws.table("i");
    tables::Table* r = ws.table("r");
    tables::Table* pers = ws.table("pers");
    if (!i) return not_open("i");
    if (!r) return not_open("r");
    if (!pers) return not_open("pers");

    // Held in a local until the function returns, so it covers the reading of the sums as well as
    // the writing.
    auto lock = calcule::take_month_run(p, "cont_sal");
    if (!lock) return lock.error();

    const base::Date date = app.data.value_or(base::Date{});
    const auto ymd = base::ymd(date);
    const int area = ws.current_area();

    // Everything read before the first write.
    auto groups = sum_pay_records(*pers);
    if (!groups) return groups.error();
    auto rules = read_rules(*r);
    if (!rules) return rules.error();

    // The recapitulation's table made or checked outside the transaction (a rebuild of its
    // structure or tags cannot run inside one); `cre_vars2` opens it again.
    if (!ws.table("recap")) {
        // The table is opened from a free work area, and the caller's area is selected again on
        // both the normal and the failing path.
        ws.select(ws.free_area());
        try {
            p.form()->data_layer().open_fis(213, date, {}, "recap");
        } catch (const core::fatal_stop& f) {
            ws.select(area);
            return base::make_error(tables::err::file_not_found, f.message());
        }
        ws.select(area);
    }

    // The deletion loop clears the order of `i`, so the current one is remembered here and set
    // again after the transaction, whatever its outcome.
    const std::string i_order = i->order();
    bool rebuilt = false;
    // Every failing step returns its status from here, which gives the code below a single place
    // to roll back.
    auto run = [&]() -> base::Status {
        if (p.local_contare) {
            if (auto s = i->set_order(""); !s) return s;
            const uint32_t n = i->row_count();
            for (uint32_t rec = 1; rec <= n; ++rec) {
                if (auto s = i->go(rec); !s) return s;
                if (i->deleted()) continue;
                auto w = i->get("nr_lucrnou");
                if (!w) return w.error();
                // Lines of other work numbers in the same table are left alone.
                if (static_cast<int>(w->as_number()) != payroll_work) continue;
                if (auto s = i->delete_row(); !s) return s;
            }
            if (auto s = i->flush(); !s) return s;
        }

        for (auto& [rec, rule] : *rules) {
            if (rule.cm != 0) continue;
            if (auto s = r->go(rec); !s) return s;
            if (auto s = r->replace("cm", tables::Value(1.0)); !s) return s;
            if (auto s = r->table_update(); !s) return s;
            // The copy in memory has to change with the stored row, because the first pass reads
            // the copy: left at 0 it would match no group.
            rule.cm = 1;
        }

        // Each rule is tried against each group, so a rule that fits two work places gives two
        // lines, told apart by the `gest=` part of the text. Zero amounts give no line.
        for (const auto& [group, sums] : *groups) {
            const auto& [cod_g, kind] = group;
            for (const auto& [rec, rule] : *rules) {
                const double amount = pass1_amount(rule, cod_g, kind, sums);
                if (amount == 0) continue;
                const std::string text = rule.text + " gest=" + cod_g;
                if (auto s = ledger::adi_nota(p, rule.nr_nota, payroll_work, rule.s_deb,
                                              ledger::ana_999(cod_g, rule.a_deb), rule.s_cdt,
                                              ledger::ana_999(cod_g, rule.a_cdt), amount, text);
                    !s)
                    return s;
            }
        }

        rebuilt = cre_vars2(saly1, *p.form());
        // An ok status with `rebuilt` still false lets the transaction end normally, so the first
        // pass is kept.
        if (!rebuilt) return {};
        // Looked up only now, because `cre_vars2` closes the alias and opens it anew; a pointer
        // taken earlier would refer to the closed table.
        tables::Table* recap = ws.table("recap");
        if (!recap) return base::Status(not_open("recap"));
        const uint32_t n = recap->row_count();
        for (uint32_t rec = 1; rec <= n; ++rec) {
            if (auto s = recap->go(rec); !s) return s;
            if (recap->deleted()) continue;
            auto ll = recap->get("ll");
            if (!ll) return ll.error();
            auto aa = recap->get("aa");
            if (!aa) return aa.error();
            // `recap` holds a row per month, so only the one for the working date's month and year
            // is posted.
            if (ll->as_number() != ymd.month || aa->as_number() != ymd.year) continue;
            for (const auto& [rrec, rule] : *rules) {
                // First-pass rules give null here and are skipped, as are rules whose column the
                // table lacks. The rule's `proc`, `semn`, `cm` and `cod_g` play no part: the
                // stored amount is passed on as it is.
                const char* field = pass2_field(rule.la_ce);
                if (!field || recap->field_index(field) < 0) continue;
                auto v = recap->get(field);
                if (!v) return v.error();
                if (auto s = ledger::adi_nota(p, rule.nr_nota, payroll_work, rule.s_deb, rule.a_deb, rule.s_cdt,
                                              rule.a_cdt, v->as_number(), rule.text);
                    !s)
                    return s;
            }
        }
        return {};
    };

    base::Status st = ws.begin_transaction();
    if (st) {
        // Reached only once the transaction has begun; if it could not begin, `st` already holds
        // the error and nothing is rolled back.
        st = run();
        if (st) st = ws.end_transaction();
        else (void)ws.rollback();
    }
    // Callers should expect `recap` to be closed afterwards, even if they had it open.
    if (ws.table("recap")) (void)ws.close("recap");
    (void)i->set_order(i_order);
    ws.select(area);
    if (!st) return st.error();
    if (!rebuilt)
        p.err("Contributiile angajatorului nu s-au contat: recapitulatia lunii nu s-a refacut");
    return rebuilt;
}

}  // namespace calcule::payroll
