/*
 * Turns stock and invoice documents into note lines and lists the counterparts of an account.
 * `cont_fct` collects the month's documents from `o`, deletes the lines in `i` that no reposted
 * document will replace, then hands the documents one by one to `cont_1fct`. That wraps
 * `post_document`, which deletes the document's own lines, writes new ones through one of two
 * posting modes, and then handles VAT on collection and the exchange difference. Lines are matched
 * to a document by its number together with `id15`. `capcon` stands apart and works on the same
 * table `i`.
 */
#include "calcule/ledger/posting.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/accounts.h"
#include "calcule/ledger/posting_util.h"
#include "calcule/ledger/rows.h"
#include "calcule/month_lock.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "core/helpers.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace ledger {

namespace {

constexpr int kRevaluationNote = 971, kUnlistedNote = 9999;

// Walks the note lines of a document number (tag `nrf`), calling `body` on each line that
// belongs to the document: no payment link, not a payment or compensation line, and the
// document's row id (`id15`, 0 when the document has none).
template <class Body>
base::Status each_own_line(tables::Table& i, std::string_view nrf, double id15, Body body) {
    const std::string key = pad_to(base::rtrim(nrf), 15);
    auto found = seek_in(i, "nrf", tables::Value(key));
    if (!found) return found.error();
    // Record numbers are gathered before `body` runs, because it may delete or rewrite lines and
    // so disturb the walk along the index.
    std::vector<uint32_t> recs;
    while (*found && !i.eof()) {
        row_io g(i);
        std::string n = g.text("nrf");
        double line_id15 = g.num("id15"), id10 = g.num("id10");
        int work = static_cast<int>(g.num("nr_lucrnou"));
        if (!g.ok()) return g.status();
        if (pad_to(n, 15) != key) break;
        if (id10 == 0 && work != 91 && work != 92 && line_id15 == id15) recs.push_back(i.recno());
        if (auto s = i.skip(1); !s) return s;
    }
    for (uint32_t rec : recs) {
        if (auto s = i.go(rec); !s) return s;
        if (auto s = body(i); !s) return s;
    }
    return {};
}

// The VAT of a document under VAT on collection moves to 4428.
base::Status vat_on_collection(tables::Table& i, const fact_row& doc) {
    if (doc.id15 == 0) return {};
    return each_own_line(i, doc.nrf, doc.id15, [](tables::Table& t) -> base::Status {
        row_io g(t);
        std::string sd(base::trim(g.text("s_deb"))), sc(base::trim(g.text("s_cdt")));
        if (!g.ok()) return g.status();
        // Account, analytic and combined key change together, so that the key keeps matching the
        // two fields it is built from.
        auto move = [&](const char* sint_f, const char* ana_f, const char* key_f, const char* ana) {
            g.set(sint_f, tables::Value("4428"));
            g.set(ana_f, tables::Value(ana));
            g.set(key_f, tables::Value(pad_to(std::string("4428.") + ana, 35)));
        };
        bool changed = false;
        // The tests use the accounts as first read, so both sides of one line can move: 4426
        // becomes 4428.DD and 4427 becomes 4428.CL, on whichever side they stand.
        if (sd == "4426") move("s_deb", "a_deb", "key_d", "DD"), changed = true;
        if (sc == "4426") move("s_cdt", "a_cdt", "key_c", "DD"), changed = true;
        if (sc == "4427") move("s_cdt", "a_cdt", "key_c", "CL"), changed = true;
        if (sd == "4427") move("s_deb", "a_deb", "key_d", "CL"), changed = true;
        if (!changed) return {};
        base::Status st = g.status();
        if (st) st = t.table_update();
        if (!st) (void)t.table_revert();
        return st;
    });
}

// Adds one line for the exchange difference on `cm_bon` between the rates `curs` and `cm_cec`.
// Nothing is added when the setting is off, a needed value is missing or the difference rounds to
// 0.
base::Status revaluation(tables::Table& i, const fact_row& doc) {
    const auto& app = core::goapp();
    if (app.s_regulterti != 1 || doc.valuta == 0 || doc.cm_cec == 0 || base::trim(doc.cod_f).empty()) return {};
    double diff = base::round_to(doc.cm_bon * (doc.cm_cec - doc.curs), 2);
    if (diff == 0 || (doc.tip_art != 1 && doc.tip_art != 2)) return {};
    const char *deb = nullptr, *cdt = nullptr;
    double amount = diff > 0 ? diff : -diff;
    // An amount of 100 with the rate going from 4.90 to 5.00 differs by 10.00: a cost on a
    // supplier balance (665 against 401), a gain on a customer balance (4111 against 765). A
    // falling rate gives -10.00, booked as a positive 10.00 on 401 against 765, or on 665 against
    // 4111.
    if (doc.tip_art == 1) {
        deb = diff > 0 ? "665" : "401";
        cdt = diff > 0 ? "401" : "765";
    } else {
        deb = diff > 0 ? "4111" : "665";
        cdt = diff > 0 ? "765" : "4111";
    }
    new_row w;
    w.set("nrf", tables::Value(doc.nrf));
    w.set("nr_nota", tables::Value(kRevaluationNote));
    w.set("data", tables::Value(doc.data));
    w.set("s_deb", tables::Value(deb));
    w.set("s_cdt", tables::Value(cdt));
    w.set("key_d", tables::Value(key35(deb, "")));
    w.set("key_c", tables::Value(key35(cdt, "")));
    w.set("suma", tables::Value(amount));
    // With the document's number and `id15` the line is found by `each_own_line`, so it goes when
    // the document is posted again.
    w.set("id15", tables::Value(doc.id15));
    w.set("text", tables::Value("reevaluare curs factura " + std::string(base::trim(doc.nrf)) + "sold=" +
                                fixed_text(doc.cm_bon, 2) + " curs reev=" + fixed_text(doc.cm_cec, 4)));
    return w.append(i);
}

base::Status post_document(calcule::proc& p, run_ctx& ctx, std::string_view xnrf) {
    auto ot = table_of(p, "o");
    if (!ot) return ot.error();
    auto it = table_of(p, "i");
    if (!it) return it.error();
    tables::Table& i = **it;
    auto doc = read_fact(**ot);
    if (!doc) return doc.error();

    if (auto s = alte_cont(p, 1); !s) return s;
    // The old lines must go before the new ones are written: both carry the same number and
    // `id15`, so a later deletion would take the new ones too.
    if (auto s = each_own_line(i, xnrf, doc->id15, [](tables::Table& t) { return t.delete_row(); }); !s) return s;
    if (auto s = i.flush(); !s) return s;

    base::Status st = core::goapp().s_inccc == 2 ? cont_1fct2(p, xnrf) : cont_1fct1(p, ctx, xnrf);
    if (!st) return st;

    // Has to follow the posting mode, because it rewrites the lines which that mode has just
    // written.
    if (doc->tx_inv == tx_inv::on_collection && doc->data >= base::make_date(2013, 1, 1) &&
        (doc->tip_art == 1 || doc->tip_art == 2))
        if (auto s = vat_on_collection(i, *doc); !s) return s;
    if (auto s = revaluation(i, *doc); !s) return s;

    if (ctx.temp_3) {
        if (auto ws = workspace_of(p)) (void)(*ws)->close("temp_3");
        // The context outlives this document, so the pointer is cleared along with the table it
        // referred to.
        ctx.temp_3 = nullptr;
    }
    if (p.form()) {
        auto r = p.form()->updaterows();
        if (!r) return r.error();
    }
    return {};
}

}  // namespace

base::Status cont_1fct(calcule::proc& p, run_ctx& ctx, std::string_view xnrf) {
    if (base::trim(xnrf).empty() || core::goapp().w_ro) return {};
    return calcule::run_step(p, "document " + std::string(base::trim(xnrf)),
                             [&] { return post_document(p, ctx, xnrf); });
}

base::Status cont_fct(calcule::proc& p, run_ctx& ctx, int xtipart) {
    if (core::goapp().w_ro) return {};
    auto lock = calcule::take_month_run(p, "cont_fct");
    if (!lock) return lock.error();
    core::on_error no_handler{core::error_command{}};
    auto ot = table_of(p, "o");
    if (!ot) return ot.error();
    auto it = table_of(p, "i");
    if (!it) return it.error();
    tables::Table& o = **ot;
    tables::Table& i = **it;

    // The documents to post: dated in the month, of every kind or of the one asked.
    if (auto s = o.set_filter(""); !s) return s;
    if (auto s = o.set_order(""); !s) return s;
    std::vector<uint32_t> docs;
    std::set<std::pair<std::string, double>> posted;  // their number and row id
    const uint32_t rows = o.row_count();
    for (uint32_t rec = 1; rec <= rows; ++rec) {
        if (auto s = o.go(rec); !s) return s;
        if (o.deleted()) continue;
        row_io g(o);
        base::Date d = g.date("data");
        int kind = static_cast<int>(g.num("tip_art"));
        std::string nrf = pad_to(base::rtrim(g.text("nrf")), 15);
        double id15 = o.field_index("id15") >= 0 ? g.num("id15") : 0;
        if (!g.ok()) return g.status();
        if (!same_month(d, ctx.cls_d)) continue;
        // Asking for 0 takes all kinds except 0 itself; otherwise just the kind asked for is
        // taken.
        if (xtipart == 0 ? kind == 0 : kind != xtipart) continue;
        docs.push_back(rec);
        posted.emplace(nrf, id15);
    }

    // The bulk deletion: the note lines made from document lines (or from those of one kind)
    // whose document is not reposted here; a reposted document replaces its own lines inside
    // its transaction, so that a failed posting keeps them.
    const int line_kind = xtipart == 1 ? 3 : xtipart;
    if (auto s = i.set_order(""); !s) return s;
    const uint32_t n = i.row_count();
    for (uint32_t rec = 1; rec <= n; ++rec) {
        if (auto s = i.go(rec); !s) return s;
        if (i.deleted()) continue;
        row_io g(i);
        int k = static_cast<int>(g.num("tip3art"));
        std::string nrf = pad_to(base::rtrim(g.text("nrf")), 15);
        double id15 = g.num("id15"), id10 = g.num("id10");
        if (!g.ok()) return g.status();
        // Lines of document kind 1 are looked for under `tip3art` 3, other kinds under their own
        // number. Asking for 0 takes each line whose `tip3art` is not 0.
        if (!(xtipart == 0 ? k != 0 : k == line_kind)) continue;
        // A line with a payment link (`id10` not 0) is deleted here even when its document is
        // reposted, because `each_own_line` passes over such lines.
        if (id10 == 0 && posted.count({nrf, id15})) continue;
        if (auto s = i.delete_row(); !s) return s;
    }
    if (auto s = i.flush(); !s) return s;

    double counter = 0;
    for (uint32_t rec : docs) {
        // `post_document` reads the current row of `o`, so the table is placed before each call. A
        // document that fails does not stop the rest, as its status is dropped.
        if (auto s = o.go(rec); !s) return s;
        auto nrf = o.get("nrf");
        if (!nrf) return nrf.error();
        counter += 1;
        (void)cont_1fct(p, ctx, nrf->as_text());
        p.contor_bar(counter, static_cast<double>(docs.size()), "contare documente");
    }
    platform::ui().notify("");
    platform::ui().status("");
    return {};
}

base::Result<bool> capcon(calcule::proc& p, capcon_state& st, int xparte, std::string_view xcont, int xdbcd,
                          std::string_view xana, std::string_view xxcore, bool totiana) {
    auto it = table_of(p, "i");
    if (!it) return it.error();
    tables::Table& i = **it;
    const std::string cont(base::trim(xcont)), ana(base::trim(xana)), core_ana(base::trim(xxcore));
    if (xparte == 1) {
        st.ct.clear();
        // The set merges repeated counterparts and orders them by synthetic, then analytic
        // account; later parts continue in that same order.
        std::set<std::pair<std::string, std::string>> seen;
        if (auto s = i.set_order(""); !s) return s.error();
        const uint32_t n = i.row_count();
        for (uint32_t rec = 1; rec <= n; ++rec) {
            if (auto s = i.go(rec); !s) return s.error();
            if (i.deleted()) continue;
            row_io g(i);
            int nr = static_cast<int>(g.num("nr_nota"));
            if (!g.ok()) return g.status().error();
            // Building the list also changes the table: lines of this note number are deleted on
            // the way.
            if (nr == kUnlistedNote) {
                if (auto s = i.delete_row(); !s) return s.error();
                continue;
            }
            // With `xdbcd` 1 the account is sought on the debit side and its counterparts are read
            // from the credit side; other values swap the sides.
            const bool debit_side = xdbcd == 1;
            std::string own_s = g.trimmed(debit_side ? "s_deb" : "s_cdt");
            std::string own_a = g.trimmed(debit_side ? "a_deb" : "a_cdt");
            std::string other_s = g.trimmed(debit_side ? "s_cdt" : "s_deb");
            std::string other_a = g.trimmed(debit_side ? "a_cdt" : "a_deb");
            if (!g.ok()) return g.status().error();
            if (own_s != cont) continue;
            // `totiana` accepts any analytic of the account itself, and a blank `xxcore` any
            // analytic of the counterpart.
            if (!totiana && own_a != ana) continue;
            if (!core_ana.empty() && other_a != core_ana) continue;
            seen.emplace(other_s, other_a);
        }
        if (auto s = i.flush(); !s) return s.error();
        for (const auto& [s, a] : seen) st.ct.push_back({cont, "", s, a});
        if (st.ct.empty()) {
            p.err("nu exista nimic de listat pentru " + cont + "." + ana);
            return false;
        }
    }
    if (auto s = i.set_filter(""); !s) return s.error();
    platform::ui().notify("( Partea " + str_n(xparte, 2) + ")");
    auto& cols = core::jurcont();
    cols.xdbcd = xdbcd;
    const size_t lg = st.lgct > 0 ? static_cast<size_t>(st.lgct) : 0;
    cols.t1.assign(lg, std::string());
    cols.t2.assign(lg, std::string());
    // With 25 counterparts and `lgct` 10, parts 1 to 3 start at 0, 10 and 20 and fill 10, 10 and 5
    // columns, the unused ones staying blank. Part 4 fills none and returns false.
    size_t from = static_cast<size_t>(std::max(0, xparte - 1)) * lg, filled = 0;
    for (size_t k = from; k < st.ct.size() && filled < lg; ++k, ++filled) {
        cols.t1[filled] = st.ct[k].sint_c;
        cols.t2[filled] = st.ct[k].ana_c;
    }
    return filled > 0;
}

}  // namespace ledger
