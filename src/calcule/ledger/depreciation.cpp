/*
 * Recomputes the asset cards from their schedule rows and turns the month's amounts into note
 * lines. Both postings start with `prepare`, which removes the earlier depreciation lines, opens
 * the tables and runs the two recalculations, so a repeated run replaces its notes instead of
 * doubling them. After that the grid posting works from the month's amount stored on the card,
 * while the simplified one reads the schedule rows themselves and takes accounts from the article
 * type. Each changed row is saved or reverted on its own, and `commit` ends the recalculations and
 * the postings.
 */
#include "calcule/ledger/depreciation.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/accounts.h"
#include "calcule/ledger/notes.h"
#include "calcule/ledger/posting_util.h"
#include "calcule/month_lock.h"
#include "calcule/proc.h"
#include "calcule/run.h"
#include "core/app.h"
#include "core/comune.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace ledger {

namespace {

// An alias that is already open is left as it is, buffering included. Otherwise the table is
// opened in a free area and the caller's area is selected again; the lookup by alias afterwards is
// what tells whether the open worked.
base::Status open_one(calcule::proc& p, int crt, const char* alias) {
    auto ws = workspace_of(p);
    if (!ws) return ws.error();
    tables::Workspace& w = **ws;
    if (!w.table(alias)) {
        int keep = w.current_area();
        w.select(w.free_area());
        p.form()->data_layer().open_fis(crt, working_date(), {}, alias);
        w.select(keep);
        auto t = table_of(p, alias);
        if (!t) return t.error();
        if (auto s = (*t)->set_buffering(tables::Buffering::row_optimistic); !s) return s;
    }
    return {};
}

// A row knows only its year and month. `date()` places it on the first day, so it must be compared
// with dates that were also brought to the first of their month.
struct schedule_row {
    int tip = 0, ll = 0, aa = 0, c_profi = 0;
    double val = 0;
    std::string cod_g;
    base::Date date() const { return base::make_date(aa, ll, 1); }
};

// The schedule rows of one card (kind and inventory number), in year and month order.
base::Result<std::vector<schedule_row>> rows_of(tables::Table& m2, int tip_art, double nrinv) {
    std::vector<schedule_row> out;
    // The search key is the kind in width 1 followed by the inventory number in width 10, and has
    // to match the expression of the `tipinv` order.
    const std::string prefix = str_n(tip_art, 1) + str_n(nrinv, 10);
    auto found = seek_in(m2, "tipinv", tables::Value(prefix), false);
    if (!found) return found.error();
    if (!*found) return out;
    while (!m2.eof()) {
        row_io g(m2);
        // The seek only finds the first row. The walk stops at the first row of another card,
        // which relies on the order keeping a card's rows together.
        if (static_cast<int>(g.num("tip_art")) != tip_art || g.num("nrinv") != nrinv) break;
        schedule_row r;
        r.tip = static_cast<int>(g.num("tip"));
        r.ll = static_cast<int>(g.num("ll"));
        r.aa = static_cast<int>(g.num("aa"));
        r.c_profi = static_cast<int>(g.num("c_profi"));
        r.val = g.num("val");
        r.cod_g = g.trimmed("cod_g");
        if (!g.ok()) return g.status().error();
        out.push_back(std::move(r));
        if (auto s = m2.skip(1); !s) return s.error();
    }
    return out;
}

// A copy of the card's values, so the callers can move or update `mifix` and still use what was
// read. The values are those of the moment of reading: a recalculation does not refresh a copy
// taken before it.
struct card {
    std::string key, den, gest;
    double nrinv = 0, valinv = 0, modinv = 0, val_amort = 0, vallun = 0;
    int tip_art = 0, grupa = 0, durn = 0, c_profi_l = 0;
    base::Date data_out;
};

base::Result<card> read_card(tables::Table& m) {
    row_io g(m);
    card c;
    c.key = g.text("key");
    c.den = g.trimmed("den");
    c.gest = g.trimmed("gest");
    c.nrinv = g.num("nrinv");
    c.valinv = g.num("valinv");
    c.modinv = g.num("modinv");
    c.val_amort = g.num("val_amort");
    c.vallun = g.num("vallun");
    c.tip_art = static_cast<int>(g.num("tip_art"));
    c.grupa = static_cast<int>(g.num("grupa"));
    c.durn = static_cast<int>(g.num("durn"));
    c.c_profi_l = static_cast<int>(g.num("c_profi_l"));
    c.data_out = g.date("data_out");
    if (!g.ok()) return g.status().error();
    return c;
}

// Walks the cards (filter and order removed) whose kind `want` accepts and, with a key, only
// that card; `body` runs on each.
template <class Want, class Body>
base::Status each_card(tables::Table& m, std::string_view p_key, Want want, Body body) {
    // Without filter and order the record numbers below reach every row, and updating a field
    // cannot move a card within the walk. Neither setting is restored afterwards.
    if (auto s = m.set_filter(""); !s) return s;
    if (auto s = m.set_order(""); !s) return s;
    const std::string key(base::rtrim(p_key));
    const uint32_t n = m.row_count();
    for (uint32_t rec = 1; rec <= n; ++rec) {
        if (auto s = m.go(rec); !s) return s;
        if (m.deleted()) continue;
        auto c = read_card(m);
        if (!c) return c.error();
        if (!want(c->tip_art)) continue;
        // Both keys are compared without trailing blanks, so a padded key from a table field and a
        // short one from a caller match alike.
        if (!key.empty() && base::rtrim(c->key) != key) continue;
        if (auto s = body(*c); !s) return s;
        if (auto s = m.go(rec); !s) return s;
    }
    return {};
}

// Clears the progress message left by the recalculation, then lets the form save its pending rows.
// Without a form it returns success and saves nothing.
base::Status commit(calcule::proc& p) {
    platform::ui().status("");
    if (!p.form()) return {};
    auto r = p.form()->updaterows();
    if (!r) return r.error();
    return {};
}

// A posting rule copied from the grid `r`. For inventory objects `la_ce` decides whether the
// amount is used; for the other kinds `cm` must equal the card's group and `cod_g` may narrow the
// location.
struct rule {
    int nr_nota = 0, la_ce = 0, cm = 0;
    std::string cod_g, s_deb, a_deb, s_cdt, a_cdt, text;
};

// Collects the rules of one work number, starting at the first match and stopping at the first row
// of another number. No match gives an empty list, not an error. With the rules in memory, posting
// does not depend on where `r` is positioned.
base::Result<std::vector<rule>> rules_of(calcule::proc& p, int nr_lucrnou) {
    auto r = table_of(p, "r");
    if (!r) return r.error();
    std::vector<rule> out;
    auto found = seek_in(**r, "nr_lucrnou", tables::Value(nr_lucrnou));
    if (!found) return found.error();
    while (*found && !(*r)->eof()) {
        row_io g(**r);
        if (static_cast<int>(g.num("nr_lucrnou")) != nr_lucrnou) break;
        rule x;
        x.nr_nota = static_cast<int>(g.num("nr_nota"));
        x.la_ce = static_cast<int>(g.num("la_ce"));
        x.cm = static_cast<int>(g.num("cm"));
        x.cod_g = g.trimmed("cod_g");
        x.s_deb = g.trimmed("s_deb");
        x.a_deb = g.trimmed("a_deb");
        x.s_cdt = g.trimmed("s_cdt");
        x.a_cdt = g.trimmed("a_cdt");
        x.text = std::string(base::rtrim(g.text("text")));
        if (!g.ok()) return g.status().error();
        out.push_back(std::move(x));
        if (auto s = (*r)->skip(1); !s) return s.error();
    }
    return out;
}

// Deletes the note lines of the depreciation work numbers (a full pass).
base::Status delete_depreciation_lines(tables::Table& i) {
    // The order is removed so that the pass goes by record number and sees each row once, whatever
    // index was active.
    if (auto s = i.set_order(""); !s) return s;
    const uint32_t n = i.row_count();
    for (uint32_t rec = 1; rec <= n; ++rec) {
        if (auto s = i.go(rec); !s) return s;
        if (i.deleted()) continue;
        auto v = i.get("nr_lucrnou");
        if (!v) return v.error();
        int w = static_cast<int>(v->as_number());
        // The three numbers stand for card kinds 1, 2 and 3 in that sequence, as `cont_mf` assigns
        // them.
        if (w == 22 || w == 23 || w == 24)
            if (auto s = i.delete_row(); !s) return s;
    }
    return i.flush();
}

// The order matters: the recalculations look up `mifix` and `mifix2` by alias and fail when these
// are not open, and the postings need the totals that the recalculations write. The first failing
// step ends the preparation.
base::Status prepare(calcule::proc& p) {
    auto i = table_of(p, "i");
    if (!i) return i.error();
    if (auto s = delete_depreciation_lines(**i); !s) return s;
    if (auto s = open_mifix(p); !s) return s;
    if (auto s = clcmf2(p); !s) return s;
    return clcoi2(p);
}

}  // namespace

base::Status open_mifix(calcule::proc& p) {
    if (auto s = open_one(p, 24, "mifix"); !s) return s;
    return open_one(p, 25, "mifix2");
}

// Each card is rebuilt from its schedule rows alone, so running it again gives the same totals.
// With March as the working month and depreciation rows of 100 for January to April, `accum`
// reaches 200 and `this_month` is 100; the card gets `val_amort` 300 and `vallun` 100, and April
// is ignored.
base::Status clcmf2(calcule::proc& p, std::string_view p_key) {
    auto mt = table_of(p, "mifix");
    if (!mt) return mt.error();
    auto m2t = table_of(p, "mifix2");
    if (!m2t) return m2t.error();
    tables::Table& m = **mt;
    const base::Date month = base::first_of_month(working_date());
    auto st = each_card(
        m, p_key, [](int k) { return k == mifix_kind::fixed_asset || k == mifix_kind::asset_as_object; },
        [&](const card& c) -> base::Status {
            platform::ui().status("Recalcul amortizare " + c.den);
            auto rows = rows_of(**m2t, c.tip_art, c.nrinv);
            if (!rows) return rows.error();
            double accum = 0, this_month = 0, change = 0;
            int profit = 0;
            std::string gest = c.gest;
            const base::Date exit = c.data_out.empty() ? base::Date{} : base::first_of_month(c.data_out);
            for (const auto& r : *rows) {
                base::Date d = r.date();
                if (r.tip == mifix2_tip::depreciation) {
                    // Depreciation stops with the month the card leaves. An exit on 15 March
                    // becomes 1 March, so the March row and later ones are skipped and February is
                    // the last one counted. Value changes and moves are not affected.
                    if (!exit.empty() && d >= exit) continue;
                    if (d == month) {
                        this_month = r.val;
                        profit = r.c_profi;
                    } else if (d < month) {
                        accum += r.val;
                    }
                } else if (r.tip == mifix2_tip::value_change && d <= month) {
                    change += r.val;
                } else if (r.tip == mifix2_tip::move && d <= month) {
                    // The rows come in month order, so the latest move up to the working month
                    // decides the location; without one the card keeps its own.
                    gest = r.cod_g;
                }
            }
            if (auto s = m.go(m.recno()); !s) return s;
            row_io w(m);
            // Here the accumulated value includes the working month, unlike in `clcoi2`, where it
            // holds the earlier months only.
            w.set("val_amort", tables::Value(accum + this_month));
            w.set("vallun", tables::Value(this_month));
            w.set("modinv", tables::Value(change));
            w.set("c_profi_l", tables::Value(profit));
            w.set("gest", tables::Value(gest));
            // `durn` works as a number of years. A value of 12000 with changes of 600 over 5 years
            // gives 12600 / 5 / 12 = 210 a month, rounded to whole units. With a duration of 0 the
            // division is avoided and `am_lun` keeps its old value.
            if (c.durn != 0) w.set("am_lun", tables::Value(base::round_to((c.valinv + change) / c.durn / 12, 0)));
            base::Status s = w.status();
            if (s) s = m.table_update();
            // A failed write drops the half-changed row from the buffer; the error returned is the
            // first one, not that of the revert.
            if (!s) (void)m.table_revert();
            return s;
        });
    if (!st) return st;
    return commit(p);
}

// Works like `clcmf2` on the other kind of card, but sums the working month's rows, has no cut at
// the exit date and does not touch `modinv` or `am_lun`.
base::Status clcoi2(calcule::proc& p, std::string_view p_key) {
    auto mt = table_of(p, "mifix");
    if (!mt) return mt.error();
    auto m2t = table_of(p, "mifix2");
    if (!m2t) return m2t.error();
    tables::Table& m = **mt;
    tables::Table& m2 = **m2t;
    const base::Date month = base::first_of_month(working_date());
    const auto ym = base::ymd(month);
    auto st = each_card(
        m, p_key, [](int k) { return k == mifix_kind::inventory_object; },
        [&](const card& c) -> base::Status {
            platform::ui().status("Recalcul uzura " + c.den);
            auto rows = rows_of(m2, c.tip_art, c.nrinv);
            if (!rows) return rows.error();
            // An object without a schedule is worn out in one go: its single row takes the whole
            // inventory value in the working month. For a value of 450 the card shows `vallun` 450
            // and `val_amort` 0 now, and 0 and 450 when recomputed for the next month.
            if (rows->empty()) {
                if (auto s = m2.append_blank(); !s) return s;
                row_io w(m2);
                w.set("key", tables::Value(c.key));
                w.set("nrinv", tables::Value(c.nrinv));
                w.set("tip_art", tables::Value(mifix_kind::inventory_object));
                w.set("tip", tables::Value(mifix2_tip::depreciation));
                w.set("ll", tables::Value(ym.month));
                w.set("aa", tables::Value(ym.year));
                w.set("val", tables::Value(c.valinv));
                base::Status s = w.status();
                if (s) s = m2.table_update();
                if (!s) {
                    (void)m2.table_revert();
                    return s;
                }
                // The new row is also added to the list in memory, so the totals below count it
                // without reading the table again.
                schedule_row r;
                r.tip = mifix2_tip::depreciation;
                r.ll = ym.month;
                r.aa = ym.year;
                r.val = c.valinv;
                rows->push_back(r);
            }
            double worn = 0, this_month = 0;
            // Starts from the card's own value, so a card with no row in the working month keeps
            // its `c_profi_l`; `clcmf2` starts from 0 instead.
            int profit = c.c_profi_l;
            std::string gest = c.gest;
            for (const auto& r : *rows) {
                base::Date d = r.date();
                // A move dated after the working month fails this test and both date tests below,
                // so it changes nothing. Rows of any other kind are added as wear.
                if (r.tip == mifix2_tip::move && d <= month) {
                    gest = r.cod_g;
                } else if (d < month) {
                    worn += r.val;
                } else if (d == month) {
                    this_month += r.val;
                    profit = r.c_profi;
                }
            }
            if (auto s = m.go(m.recno()); !s) return s;
            row_io w(m);
            w.set("val_amort", tables::Value(worn));
            w.set("vallun", tables::Value(this_month));
            w.set("c_profi_l", tables::Value(profit));
            w.set("gest", tables::Value(gest));
            base::Status s = w.status();
            if (s) s = m.table_update();
            if (!s) (void)m.table_revert();
            return s;
        });
    if (!st) return st;
    return commit(p);
}

// A read-only session returns success without posting. Otherwise the month run is taken first and
// `lock` stays in scope until the end, covering the simplified posting too. That branch comes
// before `prepare` because `cont_mf_s` does its own preparation.
base::Status cont_mf(calcule::proc& p) {
    const auto& app = core::goapp();
    if (app.w_ro) return {};
    auto lock = calcule::take_month_run(p, "cont_mf");
    if (!lock) return lock.error();
    if (app.s_inccc == 2) return cont_mf_s(p);
    if (auto s = prepare(p); !s) return s;
    auto mt = table_of(p, "mifix");
    if (!mt) return mt.error();
    tables::Table& m = **mt;

    std::vector<rule> by_work[3];
    for (int w = 0; w < 3; ++w) {
        auto r = rules_of(p, 22 + w);
        if (!r) return r.error();
        by_work[w] = std::move(*r);
    }

    // The cards in the table's current order.
    std::vector<card> cards;
    for (auto s = m.go_top(); s && !m.eof(); s = m.skip(1)) {
        auto c = read_card(m);
        if (!c) return c.error();
        // The cards are gathered before posting starts, so the calls below may move the tables
        // freely. A card with no amount this month is left out here and therefore also escapes the
        // value check.
        if (c->vallun != 0) cards.push_back(std::move(*c));
    }
    for (const card& c : cards) {
        // This only reports; the card's notes are still posted. With a value of 1000, changes of
        // 200 and 1250 depreciated, 1250 exceeds 1200 and the message is given.
        if (c.tip_art == mifix_kind::fixed_asset && c.val_amort > c.valinv + c.modinv)
            p.err_text(2, "la mijlocul fix: " + c.den + str_n(c.nrinv, 10) + " valoarea amortizata > valoare de inventar" +
                              std::string(calcule::crlf));
        int w = c.tip_art - 1;
        // A kind outside 1 to 3 has no list of rules, and the test also keeps the index within
        // `by_work`.
        if (w < 0 || w > 2) continue;
        int nr_lucrnou = w == 0 ? 22 : w == 1 ? 23 : 24;
        for (const rule& r : by_work[w]) {
            double amount = c.vallun;
            std::string text = r.text;
            if (c.tip_art == mifix_kind::inventory_object) {
                // Other rules are not skipped but go on with amount 0, so `adi_nota` is still
                // called for them. The group and location conditions of the other branch do not
                // apply to inventory objects.
                if (r.la_ce != 26) amount = 0;
            } else {
                if (r.cm != c.grupa) continue;
                // A rule without a location code accepts every location; otherwise `is_gest`
                // decides whether the card's location belongs to the rule's.
                if (!r.cod_g.empty()) {
                    auto g = is_gest(p, c.gest, r.cod_g);
                    if (!g) return g.error();
                    if (!*g) continue;
                }
                // Only kind 1 gets a text built from group, location and `c_profi_l`; kind 3 keeps
                // the rule's text.
                if (c.tip_art == mifix_kind::fixed_asset)
                    text = "Amortizare grupa " + str_n(c.grupa, 2) + " gest=" + pad_to(c.gest, 6) + " c.profit" +
                           str_n(c.c_profi_l, 5);
            }
            auto ad = ana_99(p, r.a_deb, c.gest, "", c.c_profi_l);
            if (!ad) return ad.error();
            auto ac = ana_99(p, r.a_cdt, c.gest, "", c.c_profi_l);
            if (!ac) return ac.error();
            if (auto s = adi_nota(p, r.nr_nota, nr_lucrnou, r.s_deb, *ad, r.s_cdt, *ac, amount, text); !s) return s;
        }
    }
    return commit(p);
}

// Follows each schedule row of the month to its card by key, to the article named like the card in
// `k`, and to that article's type in `tip_mf`, which supplies the accounts. A row that lacks one
// of these links is passed over without a message. It takes no month lock itself; `cont_mf` holds
// it when calling.
base::Status cont_mf_s(calcule::proc& p) {
    if (core::goapp().w_ro) return {};
    if (auto s = prepare(p); !s) return s;
    auto mt = table_of(p, "mifix");
    if (!mt) return mt.error();
    auto m2t = table_of(p, "mifix2");
    if (!m2t) return m2t.error();
    auto kt = table_of(p, "k");
    if (!kt) return kt.error();
    auto tt = table_of(p, "tip_mf");
    if (!tt) return tt.error();

    // Cards by key.
    std::unordered_map<std::string, card> cards;
    {
        tables::Table& m = **mt;
        if (auto s = m.set_order(""); !s) return s;
        const uint32_t n = m.row_count();
        for (uint32_t rec = 1; rec <= n; ++rec) {
            if (auto s = m.go(rec); !s) return s;
            if (m.deleted()) continue;
            auto c = read_card(m);
            if (!c) return c.error();
            // If two cards share a key, the first one read stays, because `emplace` does not
            // overwrite. The key is trimmed here and at the lookup below, which must remain the
            // same on both sides.
            cards.emplace(std::string(base::rtrim(c->key)), std::move(*c));
        }
    }
    // The working month's rows (`nnote`).
    struct nnote {
        card c;
        double val = 0;
        std::string cont_am, cont_ch, cont_s;
    };
    std::vector<nnote> rows;
    const auto ym = base::ymd(working_date());
    tables::Table& m2 = **m2t;
    if (auto s = m2.set_order(""); !s) return s;
    const uint32_t n2 = m2.row_count();
    for (uint32_t rec = 1; rec <= n2; ++rec) {
        if (auto s = m2.go(rec); !s) return s;
        if (m2.deleted()) continue;
        row_io g(m2);
        int ll = static_cast<int>(g.num("ll")), aa = static_cast<int>(g.num("aa"));
        double val = g.num("val");
        std::string key(base::rtrim(g.text("key")));
        if (!g.ok()) return g.status();
        if (ll != ym.month || aa != ym.year) continue;
        auto c = cards.find(key);
        if (c == cards.end()) continue;
        auto art = seek_in(**kt, "den_m", tables::Value(c->second.den), false);
        if (!art) return art.error();
        if (!*art) continue;
        auto art_name = (*kt)->get("den_m");
        if (!art_name) return art_name.error();
        // The name found must equal the card's name apart from trailing blanks, so a row the seek
        // stopped at for a partial match is not used.
        if (base::rtrim(art_name->as_text()) != c->second.den) continue;
        auto tip = (*kt)->get("tip_mf");
        if (!tip) return tip.error();
        auto ty = seek_in(**tt, "ord", tables::Value(tip->as_number()));
        if (!ty) return ty.error();
        if (!*ty) continue;
        row_io a(**tt);
        nnote r{c->second, val, a.trimmed("cont_am"), a.trimmed("cont_ch"), a.trimmed("cont_s")};
        if (!a.ok()) return a.status();
        rows.push_back(std::move(r));
    }
    for (const auto& r : rows) {
        if (r.val == 0) continue;
        const std::string text = " amortizare " + r.c.den;
        // A row of 100 on a kind 1 card gives debit 6811, credit `cont_am`, 100 under number 22.
        // Inventory objects debit `cont_ch` and credit `cont_s` under 23. Cards of kind 3 get no
        // line in this mode.
        if (r.c.tip_art == mifix_kind::fixed_asset) {
            if (auto s = appent2(p, "6811", "", r.cont_am, "", r.val, text, 22); !s) return s;
        } else if (r.c.tip_art == mifix_kind::inventory_object) {
            if (auto s = appent2(p, r.cont_ch, "", r.cont_s, "", r.val, text, 23); !s) return s;
        }
    }
    return commit(p);
}

base::Status appent2(calcule::proc& p, std::string_view psdb, std::string_view padb, std::string_view pscr,
                     std::string_view pacr, double psuma, std::string_view ptextu, int p_nrlucrnou) {
    if (psuma == 0) return {};
    auto it = table_of(p, "i");
    if (!it) return it.error();
    int nr_nota = 0;
    // The catalog is optional: if `tip_misc` is not open or has no row for the work number, the
    // line is still written, with note number 0.
    if (auto tm = table_of(p, "tip_misc")) {
        auto found = seek_in(**tm, "nr_lucrnou", tables::Value(p_nrlucrnou));
        if (!found) return found.error();
        if (*found) {
            auto v = (*tm)->get("nr_nota");
            if (!v) return v.error();
            nr_nota = static_cast<int>(v->as_number());
        }
    }
    tables::Table& i = **it;
    if (auto s = i.append_blank(); !s) return s;
    row_io w(i);
    w.set("s_deb", tables::Value(std::string(psdb)));
    w.set("a_deb", tables::Value(std::string(padb)));
    w.set("s_cdt", tables::Value(std::string(pscr)));
    w.set("a_cdt", tables::Value(std::string(pacr)));
    w.set("nr_nota", tables::Value(nr_nota));
    w.set("nr_lucrnou", tables::Value(p_nrlucrnou));
    w.set("suma", tables::Value(psuma));
    w.set("text", tables::Value(std::string(ptextu)));
    w.set("data", tables::Value(working_date()));
    // The two keys are built from the same account and analytic pairs as the fields above, so a
    // change to one must be made to the other.
    w.set("key_d", tables::Value(key35(psdb, padb)));
    w.set("key_c", tables::Value(key35(pscr, pacr)));
    base::Status st = w.status();
    if (st) st = i.table_update();
    // Removes the appended row from the buffer, so a failed line does not get saved later with
    // other changes.
    if (!st) (void)i.table_revert();
    return st;
}

}  // namespace ledger
