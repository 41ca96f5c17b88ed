// The rule-driven posting of one document: its grouped lines offered to the grid by the
// scenario of the document's kind.
#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/accounts.h"
#include "calcule/ledger/depreciation.h"
#include "calcule/ledger/grouping.h"
#include "calcule/ledger/notes.h"
#include "calcule/ledger/posting.h"
#include "calcule/ledger/posting_util.h"
#include "calcule/ledger/selection.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "tables/workspace.h"

namespace ledger {

namespace {

// The note line an offer wrote last (the table's last row, when the offer appended one).
struct written {
    // False when the offer appended no row; the other members then keep their defaults and
    // describe no note.
    bool any = false;
    std::string s_deb, a_deb, key_d;
    int nr_nota = 0;
};

// Compares the row count with the one taken before the offer. With 40 rows before and 42 now, row
// 42 is read and row 41 is not looked at. The call leaves the table standing on the row it read.
base::Result<written> last_written(tables::Table& i, uint32_t rows_before) {
    written w;
    uint32_t n = i.row_count();
    if (n <= rows_before) return w;
    if (auto s = i.go(n); !s) return s.error();
    row_io g(i);
    w.any = true;
    w.s_deb = g.trimmed("s_deb");
    w.a_deb = g.trimmed("a_deb");
    w.key_d = g.text("key_d");
    w.nr_nota = static_cast<int>(g.num("nr_nota"));
    if (!g.ok()) return g.status().error();
    return w;
}

// The card of a fixed asset (kind 1) by inventory number in the cards table.
struct asset_card {
    // Kept apart from grupa so that post_group can tell a missing card from a card whose group is
    // 0; each case has its own message.
    bool found = false;
    int grupa = 0;
};

base::Result<asset_card> card_of(calcule::proc& p, double nrinv) {
    auto ws = workspace_of(p);
    if (!ws) return ws.error();
    tables::Table* s = (*ws)->table("s");
    // The alias s counts as the cards table only if it has a grupa field; otherwise mifix is
    // opened and used instead.
    if (!s || s->field_index("grupa") < 0) {
        if (auto st = open_mifix(p); !st) return st.error();
        s = (*ws)->table("mifix");
    }
    asset_card c;
    // No table after the opening ends like a missing card, so the caller reports it with the same
    // message.
    if (!s) return c;
    // The key joins the kind in one position and the inventory number in ten, the form the tag
    // tipinv is searched with.
    auto f = seek_in(*s, "tipinv", tables::Value(str_n(mifix_kind::fixed_asset, 1) + str_n(nrinv, 10)));
    if (!f) return f.error();
    if (!*f) return c;
    auto g = s->get("grupa");
    if (!g) return g.error();
    c.found = true;
    c.grupa = static_cast<int>(g->as_number());
    return c;
}

// Picks the scenario from the document's kind, and the first branch that fits returns. The work
// number offered is often not the kind: purchases of kind 1 use work 3, kinds 4 and 6 use work 6,
// kinds 9 and 14 use work 14. Unused amounts can be offered freely, since nt3_4 drops zeros.
base::Status post_group(calcule::proc& p, run_ctx& ctx, const fact_row& doc, const line_group& g) {
    const auto& app = core::goapp();
    auto it = table_of(p, "i");
    if (!it) return it.error();
    tables::Table& i = **it;
    // Rounding to six decimals comes before the zero test in nt3_4, so a remainder such as
    // 0.0000004 becomes 0 and posts nothing.
    auto offer = [&](int work, int la_ce, double v, std::string_view loc, std::string_view locons, int grupa,
                     int tipdoc) {
        return nt3_4(p, ctx, work, la_ce, g.tip_mf, loc, locons, grupa, tipdoc, base::round_to(v, 6), g.c_profi);
    };
    const int kind = doc.tip_art;

    if (kind == 1 && g.stoc == 4) {
        auto c = card_of(p, g.chelt_fab);
        if (!c) return c.error();
        if (!c->found) {
            p.err_text(2, "Mijlocul fix cu nr.inv=" + str_n(g.chelt_fab, 8) + " nu are fisa de mijloc fix, document=" +
                              std::string(base::trim(doc.nrf)) + std::string(calcule::crlf));
            // Returns success after the message: this group posts nothing, but cont_1fct1 goes on
            // with the next one.
            return {};
        }
        // Group 0 must stop here, because nt3_4 reads 0 as "do not test the group" and would let
        // rules of every asset group post.
        if (c->grupa == 0) {
            p.err_text(2, "Mijlocul fix cu nr.inv=" + str_n(g.chelt_fab, 8) + " nu are grupa specificata" +
                              std::string(calcule::crlf));
            return {};
        }
        if (auto s = offer(3, 1, g.val_in, g.cod_g, "", c->grupa, doc.tip_doc); !s) return s;
        return offer(3, 3, g.val_tva, g.cod_g, "", 0, doc.tip_doc);
    }
    if (kind == 1) {
        // The count is taken before the offer, so that last_written can tell whether this offer
        // wrote a row.
        uint32_t before = i.row_count();
        if (auto s = offer(3, 1, g.val_in, g.cod_g, "", 0, doc.tip_doc); !s) return s;
        auto expense = last_written(i, before);
        if (!expense) return expense.error();
        // Taken afresh: with the old count, a VAT offer that posted nothing would report the
        // expense row as its own.
        before = i.row_count();
        if (auto s = offer(3, 3, g.val_tva, g.cod_g, "", 0, doc.tip_doc); !s) return s;
        // Read before the offers below, which may append rows and so hide the VAT note from
        // last_written.
        auto vat = last_written(i, before);
        if (!vat) return vat.error();
        if (auto s = offer(3, 80, g.val_tx_inv, g.cod_g, "", 0, doc.tip_doc); !s) return s;
        if (auto s = offer(3, 95, g.val_ftx, g.cod_g, "", 0, doc.tip_doc); !s) return s;
        if (auto s = offer(3, 94, g.tx_vam, g.cod_g, "", 0, doc.tip_doc); !s) return s;
        if (auto s = offer(3, 96, g.tx_tsp, g.cod_g, "", 0, doc.tip_doc); !s) return s;
        // Half of the VAT of a line deductible at 50 % moves into the expense.
        if (app.s_notadedu50 == 1 && g.dedu_50 == 1 && expense->any && vat->any && expense->s_deb.rfind("6", 0) == 0 &&
            vat->s_deb.rfind("442", 0) == 0 && g.val_tva != 0) {
            // Reached only when both offers wrote a note, the expense one debiting an account that
            // starts with 6 and the VAT one an account that starts with 442. The row is built
            // directly, without a grid rule.
            new_row w;
            w.set("nr_lucrnou", tables::Value(3));
            w.set("tip3art", tables::Value(3));
            w.set("id15", tables::Value(doc.id15));
            w.set("jur", tables::Value("FUR"));
            w.set("nrf", tables::Value(g.refer));
            w.set("data", tables::Value(doc.data));
            w.set("nr_nota", tables::Value(expense->nr_nota));
            // VAT of 19.00 gives 9.50 here; the VAT account, debited with 19.00 and credited with
            // 9.50, keeps the other half.
            w.set("suma", tables::Value(base::round_to(g.val_tva / 2, 2)));
            w.set("s_deb", tables::Value(expense->s_deb));
            w.set("a_deb", tables::Value(expense->a_deb));
            w.set("key_d", tables::Value(expense->key_d));
            // The credit side takes the debit account of the VAT note, which is what takes half of
            // that debit back.
            w.set("s_cdt", tables::Value(vat->s_deb));
            w.set("a_cdt", tables::Value(vat->a_deb));
            w.set("key_c", tables::Value(vat->key_d));
            w.set("text", tables::Value("dedu.50% " + std::string(base::trim(g.denum))));
            return w.append(i);
        }
        return {};
    }
    if (kind == 2) {
        // With cost 80 and sale value 100 the markup is 20, and value kind 72 below receives 80 +
        // 20 = 100. A sale under cost gives a negative markup, which is posted too, as only zero
        // is dropped.
        double markup = base::round_to(g.val_out - g.val_in, app.s_zeci);
        if (auto s = offer(2, 1, g.val_in, g.cod_g, "", 0, doc.tip_doc); !s) return s;
        if (auto s = offer(2, 2, markup, g.cod_g, "", 0, doc.tip_doc); !s) return s;
        if (auto s = offer(2, 72, g.val_in + markup, g.cod_g, "", 0, doc.tip_doc); !s) return s;
        if (auto s = offer(2, 3, g.val_tva, g.cod_g, "", 0, doc.tip_doc); !s) return s;
        return offer(2, 80, g.val_tx_inv, g.cod_g, "", 0, doc.tip_doc);
    }
    // The location and counter-location change places here: locons is matched as the location and
    // cod_g as the counter-location. Document type 0 leaves only rules whose tip_doc is 99999 or
    // 0.
    if ((kind == 4 || kind == 6) && g.in) return offer(6, 1, g.val_in, g.locons, g.cod_g, 0, 0);
    if (kind == 7 && g.in) return offer(7, 1, g.val_in, g.locons, g.cod_g, 0, 0);
    // Ends kind 7 for lines without the in flag, so they cannot reach the production test further
    // down.
    if (kind == 7) return {};
    if (kind == 5) return offer(5, 1, g.val_in, g.cod_g, "", 0, 0);
    if (kind == 8) {
        // Takes the VAT out of a price that includes it: 119 at 19 % gives 119 * 19 / 119 = 19.00.
        // The net below is the rounded gross less this VAT, 100.00, so the two parts add up to the
        // gross.
        double vat = base::round_to(g.val_mag * g.tva_v / (g.tva_v + 100), 2);
        if (auto s = offer(8, 1, g.val_in, g.cod_g, "", 0, 0); !s) return s;
        if (auto s = offer(8, 3, vat, g.cod_g, "", 0, 0); !s) return s;
        return offer(8, 72, base::round_to(g.val_mag, 2) - vat, g.cod_g, "", 0, 0);
    }
    // Tests the group's own kind, not the document's. nt3_prod reads the current row of temp_3,
    // which cont_1fct1 has placed on this group.
    if (g.tip_art == 10 || g.tip_art == 11) return nt3_prod(p, ctx, g.tip_art, base::round_to(g.val_in, 6), base::round_to(g.val_out, 6));
    if (kind == 12) return offer(12, 1, g.val_in, g.cod_g, "", 0, 0);
    if (kind == 13) return offer(13, 1, g.val_in, g.cod_g, "", 0, 0);
    if (kind == 9 || kind == 14) return offer(14, 1, g.val_in, g.cod_g, "", 0, 0);
    return {};
}

}  // namespace

// The table o must already stand on the document, since the header comes from its current row
// while xnrf only selects the lines. A blank number, or w_ro set, returns success without posting.
base::Status cont_1fct1(calcule::proc& p, run_ctx& ctx, std::string_view xnrf) {
    if (base::trim(xnrf).empty() || core::goapp().w_ro) return {};
    auto ot = table_of(p, "o");
    if (!ot) return ot.error();
    auto doc = read_fact(**ot);
    if (!doc) return doc.error();
    ctx.odoc = doc->tip_doc;
    auto lines = document_lines(p, xnrf);
    if (!lines) return lines.error();
    auto groups = group_lines(*lines, *doc, core::goapp().s_zeci);
    auto t3 = write_temp_3(p, groups);
    if (!t3) return t3.error();
    // Shared through the context because nt3_2 and nt3_prod read the grouped row from there and
    // fail without it.
    ctx.temp_3 = *t3;
    for (size_t n = 0; n < groups.size(); ++n) {
        // Table rows count from 1 and the vector from 0, so row n + 1 must hold groups[n]; the
        // order of the two must stay the same.
        if (auto s = (*t3)->go(static_cast<uint32_t>(n + 1)); !s) return s;
        if (auto s = post_group(p, ctx, *doc, groups[n]); !s) return s;
    }
    // Runs after the last group has posted and gets the ungrouped lines.
    return shop_passes(p, ctx, *lines);
}

}  // namespace ledger
