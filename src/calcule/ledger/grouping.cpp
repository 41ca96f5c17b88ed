/*
 * Prepares a document's lines for posting in three steps. The lines are first joined with their
 * article and its type, then those with the same posting attributes are summed into groups, and
 * finally the groups' attributes are written to the cursor `temp_3`. The amounts stay in the
 * vector and are not in the cursor; since both keep the same order, cursor row n belongs to
 * element n - 1.
 */
#include "calcule/ledger/grouping.h"

#include <map>
#include <tuple>
#include <unordered_map>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/proc.h"
#include "tables/workspace.h"

namespace ledger {

base::Result<std::vector<doc_line>> document_lines(calcule::proc& p, std::string_view nrf) {
    auto ct = table_of(p, "c");
    if (!ct) return ct.error();
    auto kt = table_of(p, "k");
    if (!kt) return kt.error();
    auto tt = table_of(p, "tip_mf");
    if (!tt) return tt.error();
    tables::Table& c = **ct;
    std::vector<doc_line> out;
    // The reference is padded to 15, the width of `refer`, so that a short number cannot match a
    // longer one beginning with it. The same padding is used when testing for the end of the
    // document.
    const std::string key = pad_to(base::rtrim(nrf), 15);
    auto found = seek_in(c, "refer", tables::Value(key));
    if (!found) return found.error();
    struct art {
        bool ok = false;
        int tip_mf = 0;
        double tva = 0;
    };
    // Articles and types are remembered for the length of the call, failed lookups included (`ok`
    // stays false), so a repeated name or type costs one seek.
    std::unordered_map<std::string, art> arts;
    struct type {
        bool ok = false;
        int stoc = 0;
        std::string denum, cont_s, cont_ada, cont_vn, cont_ch, cont_am;
    };
    std::unordered_map<int, type> types;
    while (*found && !c.eof()) {
        auto m = read_misc(c);
        if (!m) return m.error();
        if (pad_to(m->refer, 15) != key) break;
        // The table moves on before the lookups because the `continue` statements below would
        // otherwise stay on the same row forever. The line's values are already copied in `m`.
        if (auto s = c.skip(1); !s) return s.error();
        auto a = arts.find(m->den_m);
        if (a == arts.end()) {
            art x;
            auto f = seek_in(**kt, "den_m", tables::Value(m->den_m), false);
            if (!f) return f.error();
            if (*f) {
                row_io g(**kt);
                x.ok = base::rtrim(g.text("den_m")) == base::rtrim(m->den_m);
                x.tip_mf = static_cast<int>(g.num("tip_mf"));
                x.tva = g.num("tva");
                if (!g.ok()) return g.status().error();
            }
            a = arts.emplace(m->den_m, x).first;
        }
        if (!a->second.ok) continue;
        auto t = types.find(a->second.tip_mf);
        if (t == types.end()) {
            type x;
            auto f = seek_in(**tt, "ord", tables::Value(a->second.tip_mf));
            if (!f) return f.error();
            if (*f) {
                row_io g(**tt);
                x.ok = true;
                x.stoc = static_cast<int>(g.num("stoc"));
                x.denum = g.trimmed("denum");
                x.cont_s = g.trimmed("cont_s");
                x.cont_ada = g.trimmed("cont_ada");
                x.cont_vn = g.trimmed("cont_vn");
                x.cont_ch = g.trimmed("cont_ch");
                x.cont_am = g.trimmed("cont_am");
                if (!g.ok()) return g.status().error();
            }
            t = types.emplace(a->second.tip_mf, x).first;
        }
        // A line whose article or type is not found is left out of the result without an error, so
        // the list can be shorter than the document.
        if (!t->second.ok) continue;
        doc_line d;
        // The line is moved only now, since its article name is needed up to the lookup above.
        d.line = std::move(*m);
        d.tip_mf = a->second.tip_mf;
        d.art_tva = a->second.tva;
        d.stoc = t->second.stoc;
        d.denum = t->second.denum;
        d.cont_s = t->second.cont_s;
        d.cont_ada = t->second.cont_ada;
        d.cont_vn = t->second.cont_vn;
        d.cont_ch = t->second.cont_ch;
        d.cont_am = t->second.cont_am;
        out.push_back(std::move(d));
    }
    return out;
}

// Groups appear in the order of their first line. The map stores positions and not pointers,
// because the vector may relocate its elements as it grows.
std::vector<line_group> group_lines(const std::vector<doc_line>& lines, const fact_row& doc, int s_zeci) {
    std::vector<line_group> groups;
    using key_t = std::tuple<std::string, std::string, double, double, bool, int, int, std::string, std::string, int,
                             int, int>;
    std::map<key_t, size_t> at;
    for (const auto& d : lines) {
        const misc_row& l = d.line;
        // The rate is compared at two decimals so that tiny differences do not split a group; the
        // group keeps the first line's unrounded rate. An attribute added to `line_group` must
        // also enter this key, or lines that differ in it would be merged.
        key_t k{l.cod_g, l.locons, l.chelt_fab, base::round_to(l.tva_v, 2), l.in, d.tip_mf, d.stoc, l.refer, d.denum,
                l.tip_art, l.c_profi, l.dedu_50};
        auto it = at.find(k);
        if (it == at.end()) {
            line_group g;
            g.cod_g = l.cod_g;
            g.locons = l.locons;
            g.chelt_fab = l.chelt_fab;
            g.tva_v = l.tva_v;
            g.in = l.in;
            g.tip_mf = d.tip_mf;
            g.stoc = d.stoc;
            g.refer = l.refer;
            g.denum = d.denum;
            g.tip_art = l.tip_art;
            g.c_profi = l.c_profi;
            g.dedu_50 = l.dedu_50;
            it = at.emplace(k, groups.size()).first;
            groups.push_back(std::move(g));
        }
        line_group& g = groups[it->second];
        // Each line is rounded before it is summed, so the group agrees with the rounded lines.
        // Three lines of 1 x 0.333 at two decimals give 0.99, where rounding the sum would give
        // 1.00.
        double in_line = base::round_to(l.cant * l.pret_in, s_zeci);
        g.cant += l.cant;
        g.val_tva += l.val_tva;
        g.val_tx_inv += l.val_tx_inv;
        g.tx_vam += l.cant * l.tx_vam;
        g.tx_tsp += l.cant * l.tx_tsp;
        g.val_in += in_line;
        // Takes out the customs and transport amounts when the document's flags say 1. For 10
        // pieces at 5 with `tx_vam` 0.2 and `tx_tsp` 0.1, both flags give 50 - 2 - 1 = 47, the
        // first alone 48. The deductions are not rounded.
        g.val_ftx += in_line - (doc.tx_nuprt == 1 ? l.cant * l.tx_vam : 0) - (doc.tsp_nuprt == 1 ? l.cant * l.tx_tsp : 0);
        g.val_out += base::round_to(l.cant * l.pret_out, s_zeci);
        g.val_mag += base::round_to(l.cant * l.pret_mag, s_zeci);
    }
    return groups;
}

base::Result<tables::Table*> write_temp_3(calcule::proc& p, const std::vector<line_group>& groups) {
    auto ws = workspace_of(p);
    if (!ws) return ws.error();
    tables::Structure s = {tables::fchar("refer", 15),  tables::fchar("cod_g", 6),   tables::fchar("locons", 6),
                           tables::fnum("tip_mf", 5),   tables::fnum("tip_art", 2),  tables::fchar("denum", 30),
                           tables::fnum("c_profi", 5),  tables::flogical("in"),      tables::fnum("chelt_fab", 10),
                           tables::fnum("tva_v", 6, 2), tables::fnum("stoc", 1),     tables::fnum("dedu_50", 1)};
    // The selected area is noted before the cursor is created and selected again at the end, so
    // the caller's current table does not change.
    int keep = (*ws)->current_area();
    auto t = (*ws)->create_cursor("temp_3", s);
    if (!t) return t.error();
    tables::Table& c = **t;
    for (const auto& g : groups) {
        if (auto st = c.append_blank(); !st) return st.error();
        row_io w(c);
        w.set("refer", tables::Value(g.refer));
        w.set("cod_g", tables::Value(g.cod_g));
        w.set("locons", tables::Value(g.locons));
        w.set("tip_mf", tables::Value(g.tip_mf));
        w.set("tip_art", tables::Value(g.tip_art));
        w.set("denum", tables::Value(g.denum));
        w.set("c_profi", tables::Value(g.c_profi));
        w.set("in", tables::Value(g.in));
        w.set("chelt_fab", tables::Value(g.chelt_fab));
        w.set("tva_v", tables::Value(g.tva_v));
        w.set("stoc", tables::Value(g.stoc));
        w.set("dedu_50", tables::Value(g.dedu_50));
        if (!w.ok()) return w.status().error();
    }
    if (auto st = c.flush(); !st) return st.error();
    // Appending leaves the cursor on its last row; the caller receives it on the first.
    if (auto st = c.go_top(); !st) return st.error();
    (*ws)->select(keep);
    return &c;
}

}  // namespace ledger
