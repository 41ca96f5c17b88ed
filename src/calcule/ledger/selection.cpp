/*
 * Finds the grid rules that fit an amount and hands each to appe3nt while the grid stands on that
 * rule. nt3_4 and nt3_prod walk a rule list kept in the run context by work number, whereas nt3_5
 * and nt3_2 search the table itself through a tag. All four end in post, which sets the sign.
 * nt3_2 and nt3_prod also read the current row of temp_3, so the context must hold that table,
 * placed on the right group, before they are called.
 */
#include "calcule/ledger/selection.h"

#include <map>
#include <vector>

#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/notes.h"
#include "calcule/proc.h"

namespace ledger {

namespace {

struct rule_head {
    int nr_lucrnou = 0, la_ce = 0, tip_marfa = 0, tip_doc = 0, cm = 0, semn = 0;
    std::string cod_g, cu_gest;
};

// The two location patterns are taken with text, not trimmed, and reach is_gest as read.
base::Result<rule_head> read_rule(tables::Table& r) {
    row_io g(r);
    rule_head h;
    h.nr_lucrnou = static_cast<int>(g.num("nr_lucrnou"));
    h.la_ce = static_cast<int>(g.num("la_ce"));
    h.tip_marfa = static_cast<int>(g.num("tip_marfa"));
    h.tip_doc = static_cast<int>(g.num("tip_doc"));
    h.cm = static_cast<int>(g.num("cm"));
    h.semn = static_cast<int>(g.num("semn"));
    h.cod_g = g.text("cod_g");
    h.cu_gest = g.text("cu_gest");
    if (!g.ok()) return g.status().error();
    return h;
}

// Only 2 turns the sign, so 100 becomes -100; any other value, 0 included, leaves the amount as it
// is.
double signed_amount(const rule_head& h, double v) { return h.semn == 2 ? -v : v; }

// Posts the rule on which `r` stands.
base::Status post(calcule::proc& p, run_ctx& ctx, const rule_head& h, double v, int nrlucr) {
    // The rule itself is not passed on, only the amount and work number, so the caller must have r
    // on the rule's row.
    return appe3nt(p, ctx, signed_amount(h, v), nrlucr);
}

}  // namespace

// The rules by work number, each list in the grid's row order.
struct grid_rules {
    // Table and row count together decide whether the list is still current; rules_of rebuilds it
    // when either differs.
    const tables::Table* table = nullptr;
    uint32_t rows = 0;
    struct rule : rule_head {
        // Lets a walk over the list bring the table back to the rule before posting.
        uint32_t recno = 0;
    };
    std::map<int, std::vector<rule>> by_work;
};

namespace {

// Builds the list on first use and then reuses it. The pointer belongs to ctx.grid and is good
// only until that is replaced.
base::Result<const grid_rules*> rules_of(run_ctx& ctx, tables::Table& r) {
    uint32_t rows = r.row_count();
    if (ctx.grid && ctx.grid->table == &r && ctx.grid->rows == rows) return ctx.grid.get();
    auto g = std::make_shared<grid_rules>();
    g->table = &r;
    g->rows = rows;
    std::string order = r.order();
    // Clearing the tag makes the walk follow the row order, on which the order of the notes
    // depends. The old tag is put back below.
    if (auto s = r.set_order(""); !s) return s.error();
    base::Status st = r.go_top();
    while (st && !r.eof()) {
        auto h = read_rule(r);
        if (!h) {
            // Leaves the loop instead of returning, so that the tag is restored after a failed
            // read too.
            st = h.error();
            break;
        }
        grid_rules::rule one;
        static_cast<rule_head&>(one) = *h;
        one.recno = r.recno();
        g->by_work[one.nr_lucrnou].push_back(std::move(one));
        st = r.skip(1);
    }
    // An error from the walk takes precedence over one from restoring the tag.
    if (auto s = r.set_order(order); !s && st) st = s;
    if (!st) return st.error();
    // Stored only after a complete walk, so a failure never leaves a partial list in the context.
    ctx.grid = std::move(g);
    return ctx.grid.get();
}

const std::vector<grid_rules::rule>& rules_of_work(const grid_rules& g, int nr) {
    // A lasting empty list, so that a work number without rules can still return a reference.
    static const std::vector<grid_rules::rule> none;
    auto it = g.by_work.find(nr);
    return it == g.by_work.end() ? none : it->second;
}

}  // namespace

base::Status nt3_4(calcule::proc& p, run_ctx& ctx, int n_nrlucr, int n_lace, int n_tipmf, std::string_view n_codg,
                   std::string_view n_locons, int n_grupa, int n_tipdoc, double n_val, int /*n_c_profi*/) {
    // Comes before the grid is fetched, so a zero amount succeeds even where the table could not
    // be had.
    if (n_val == 0.0) return {};
    auto rt = table_of(p, "r");
    if (!rt) return rt.error();
    tables::Table& r = **rt;
    auto grid = rules_of(ctx, r);
    if (!grid) return grid.error();

    // The candidates (`tempct`): rules of the work number and value kind for the article type or
    // any type, in the grid's row order.
    bool with_locons = !base::trim(n_locons).empty();
    for (const auto& h : rules_of_work(**grid, n_nrlucr)) {
        if (h.la_ce != n_lace || (h.tip_marfa != n_tipmf && h.tip_marfa != 99999)) continue;
        auto g = is_gest(p, n_codg, h.cod_g);
        if (!g) return g.error();
        if (!*g) continue;
        if (h.tip_doc != 99999 && h.tip_doc != n_tipdoc) continue;  // is_docf
        if (with_locons) {
            auto c = is_gest(p, n_locons, h.cu_gest);
            if (!c) return c.error();
            if (!*c) continue;
        }
        // Group 0 switches this test off. With group 3, only rules whose cm is 3 pass, and 99999
        // has no special meaning here.
        if (n_grupa != 0 && h.cm != n_grupa) continue;
        // The list is walked in memory, so the table has to be moved to the rule before post.
        if (auto s = r.go(h.recno); !s) return s;
        if (auto s = post(p, ctx, h, n_val, n_nrlucr); !s) return s;
    }
    return {};
}

base::Status nt3_5(calcule::proc& p, run_ctx& ctx, int n_nrlucr, int n_lace, std::string_view n_cg1,
                   std::string_view n_cg2, double n_val, std::optional<int> n_tip_mf) {
    if (n_val == 0.0) return {};
    auto rt = table_of(p, "r");
    if (!rt) return rt.error();
    tables::Table& r = **rt;
    const std::string prefix = str_n(n_nrlucr, 2) + str_n(n_lace, 2);
    auto found = seek_in(r, "ord5", tables::Value(prefix), false);
    if (!found) return found.error();
    while (*found && !r.eof()) {
        auto h = read_rule(r);
        if (!h) return h.error();
        // The seek lands on the first rule of this work number and value kind, and the tag keeps
        // such rules together, so the first different prefix ends the walk.
        if (str_n(h->nr_lucrnou, 2) + str_n(h->la_ce, 2) != prefix) break;
        uint32_t here = r.recno();
        if (h->nr_lucrnou == n_nrlucr && h->la_ce == n_lace && (!n_tip_mf || h->tip_marfa == *n_tip_mf)) {
            auto a = is_gest(p, n_cg1, h->cod_g);
            if (!a) return a.error();
            // The counter-location is tested only when the location matched; otherwise false
            // stands in and is_gest is not called again.
            auto b = *a ? is_gest(p, n_cg2, h->cu_gest) : base::Result<bool>(false);
            if (!b) return b.error();
            if (*a && *b)
                if (auto s = post(p, ctx, *h, n_val, n_nrlucr); !s) return s;
        }
        // The next skip must start from this rule, so r is brought back if testing or posting
        // moved it.
        if (r.recno() != here)
            if (auto s = r.go(here); !s) return s;
        if (auto s = r.skip(1); !s) return s;
    }
    return {};
}

base::Status nt3_2(calcule::proc& p, run_ctx& ctx, int n_nrlucr, int n_lace, double n_val) {
    if (n_val == 0.0) return {};
    auto rt = table_of(p, "r");
    if (!rt) return rt.error();
    if (!ctx.temp_3) return base::make_error(tables::err::alias_not_found, "Alias 'temp_3' is not found.");
    tables::Table& r = **rt;
    auto cod = ctx.temp_3->get("cod_g");
    if (!cod) return cod.error();
    const std::string prefix = str_n(n_nrlucr, 2) + str_n(n_lace, 2);
    // A hit does not end the loop: if the location's own code and "**" both have a rule, an amount
    // of 100 is posted by each.
    for (std::string_view pattern : {std::string_view(base::rtrim(cod->as_text())), std::string_view("**"),
                                     std::string_view("*A")}) {
        auto found = seek_in(r, "ord2", tables::Value(prefix + pad_to(pattern, 6)));
        if (!found) return found.error();
        if (!*found) continue;
        auto h = read_rule(r);
        if (!h) return h.error();
        if (auto s = post(p, ctx, *h, n_val, n_nrlucr); !s) return s;
    }
    return {};
}

base::Status nt3_prod(calcule::proc& p, run_ctx& ctx, int n_nrlucr, double input_value, double output_value) {
    auto rt = table_of(p, "r");
    if (!rt) return rt.error();
    if (!ctx.temp_3) return base::make_error(tables::err::alias_not_found, "Alias 'temp_3' is not found.");
    tables::Table& r = **rt;
    row_io g(*ctx.temp_3);
    std::string refer = g.text("refer");
    std::string codg = g.text("cod_g");
    int tip_mf = static_cast<int>(g.num("tip_mf"));
    if (!g.ok()) return g.status();

    // Stays 0 when the order is not found, and then only rules whose cm is 0 can match.
    int crt_prd = 0;
    auto comz = table_of(p, "comz");
    if (!comz) return comz.error();
    auto order = seek_in(**comz, "refer", tables::Value(pad_to(base::rtrim(refer), 15)));
    if (!order) return order.error();
    if (*order) {
        auto v = (*comz)->get("crt_prd");
        if (!v) return v.error();
        crt_prd = static_cast<int>(v->as_number());
    }

    auto grid = rules_of(ctx, r);
    if (!grid) return grid.error();
    for (const auto& h : rules_of_work(**grid, n_nrlucr)) {
        // Both must be equal; unlike in nt3_4, 99999 is no wildcard for the article type.
        if (h.tip_marfa != tip_mf || h.cm != crt_prd) continue;
        auto m = is_gest(p, codg, h.cod_g);
        if (!m) return m.error();
        if (!*m) continue;
        double v = h.la_ce == 1 ? input_value : output_value;
        // Zero is tested per rule because the value depends on it: with input 0 and output 50,
        // rules of value kind 1 are passed over and the others post 50.
        if (v == 0.0) continue;
        if (auto s = r.go(h.recno); !s) return s;
        if (auto s = post(p, ctx, h, v, n_nrlucr); !s) return s;
    }
    return {};
}

}  // namespace ledger
