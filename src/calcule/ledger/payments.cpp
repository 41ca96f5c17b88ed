/*
 * Turns payment rows of `j` into debit and credit lines of the note table `i`. The month run
 * clears the lines of work number 91, indexes the remaining lines that carry an `id10`, then hands
 * the qualifying payments one by one to the same routine that the single-payment entry uses. That
 * routine reads the row `j` stands on, deletes the lines linked to it and appends a main line
 * plus, where due, a cash-sale VAT line and an exchange difference line. Missing accounts become
 * findings and not errors, so they do not stop a run. Compensations come last, under their own
 * work number.
 */
#include "calcule/ledger/payments.h"

#include <unordered_map>
#include <vector>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/accounts.h"
#include "calcule/ledger/notes.h"
#include "calcule/ledger/posting_util.h"
#include "calcule/ledger/rows.h"
#include "calcule/month_lock.h"
#include "calcule/proc.h"
#include "calcule/run.h"
#include "core/app.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace ledger {

namespace {

constexpr int kPayments = 91, kCompensations = 92;

// The catalog row of a work number: its default note number and journal.
struct catalog_row {
    int nr_nota = 0;
    std::string jur;
};

// A work number absent from `tip_misc` is no error: the caller gets note number 0 and a blank
// journal.
base::Result<catalog_row> catalog_of(calcule::proc& p, int nr_lucrnou) {
    auto tm = table_of(p, "tip_misc");
    if (!tm) return tm.error();
    auto found = seek_in(**tm, "nr_lucrnou", tables::Value(nr_lucrnou));
    if (!found) return found.error();
    catalog_row r;
    if (!*found) return r;
    row_io g(**tm);
    r.nr_nota = static_cast<int>(g.num("nr_nota"));
    r.jur = std::string(base::rtrim(g.text("jur")));
    if (!g.ok()) return g.status().error();
    return r;
}

// Line ids of the note lines that carry a payment link, for one pass of the month.
using id10_index = std::unordered_map<long long, std::vector<uint32_t>>;


// Works on a new row not yet appended as well as on the current row of a table, as both offer the
// same `set`. With instrument `decont` and a blank `cod_f` the sides change places: debit "542"
// and credit "401" are written as `s_deb` "401" and `s_cdt` "542". The keys are built after the
// swap, so they agree with the account fields.
template <class Row>
void set_accounts(const plata_row& pl, std::string_view dbs, std::string_view dba,
                  std::string_view crs, std::string_view cra, Row& w) {
    bool swap = pl.bc == bc::decont && base::trim(pl.cod_f).empty();
    std::string_view sd = swap ? crs : dbs, ad = swap ? cra : dba;
    std::string_view sc = swap ? dbs : crs, ac = swap ? dba : cra;
    w.set("s_deb", tables::Value(std::string(base::trim(sd))));
    w.set("a_deb", tables::Value(std::string(base::trim(ad))));
    w.set("s_cdt", tables::Value(std::string(base::trim(sc))));
    w.set("a_cdt", tables::Value(std::string(base::trim(ac))));
    w.set("key_d", tables::Value(key35(sd, ad)));
    w.set("key_c", tables::Value(key35(sc, ac)));
}

// The common fields of a payment's line.
struct line_head {
    int nr_nota = 0;
    std::string jur;
    // Points into the payment read by `post_one`, which must outlive the head.
    const plata_row* pl = nullptr;
};

// Fills what the lines of one payment share and leaves accounts and amounts to the caller. The
// `id10` set here is what lets a later repost find and delete the line.
new_row new_line(const line_head& h, std::string_view text) {
    new_row w;
    w.set("nr_nota", tables::Value(h.nr_nota));
    w.set("nr_lucrnou", tables::Value(kPayments));
    w.set("bc", tables::Value(h.pl->bc));
    w.set("id10", tables::Value(h.pl->id10));
    w.set("data", tables::Value(h.pl->data_plt));
    w.set("nrf", tables::Value(h.pl->ident));
    w.set("jur", tables::Value(h.jur));
    w.set("text", tables::Value(std::string(text)));
    return w;
}

// The order matters: a cash register leaves before the deletion, while the month and amount tests
// come after it, so a payment moved to another month or set to zero still loses its old lines.
// Without an `index` the whole of `i` is searched. A return without error can also mean that
// nothing was posted.
base::Status post_one(calcule::proc& p, const catalog_row& cat91, const id10_index* index) {
    auto jt = table_of(p, "j");
    if (!jt) return jt.error();
    auto it = table_of(p, "i");
    if (!it) return it.error();
    auto bt = table_of(p, "banci");
    if (!bt) return bt.error();
    auto ft = table_of(p, "f");
    if (!ft) return ft.error();
    tables::Table& j = **jt;
    tables::Table& i = **it;
    auto ws = workspace_of(p);
    if (!ws) return ws.error();

    auto plr = read_plata(j);
    if (!plr) return plr.error();
    const plata_row& pl = *plr;
    auto refer_stored = j.get("refer");
    if (!refer_stored) return refer_stored.error();
    std::string refer_raw = refer_stored->as_text();
    std::string obs_line;
    // `obs` is optional in the table, and only its first line goes into the note text:
    // "avans\r\nrest" gives "avans".
    if (j.field_index("obs") >= 0) {
        auto o = j.get("obs");
        if (!o) return o.error();
        std::string all = o->as_text();
        obs_line = std::string(base::trim(all.substr(0, all.find_first_of("\r\n"))));
    }

    // 1. The instrument; a cash register keeps its lines.
    banca_row bank;
    // An instrument that is not found is no error here; `bank` keeps its defaults and the account
    // check further down decides.
    auto found = seek_in(**bt, "crt", tables::Value(pl.bc));
    if (!found) return found.error();
    if (*found) {
        auto b = read_banca(**bt);
        if (!b) return b.error();
        bank = *b;
    }
    if (*found && bank.lei == banci_lei::cash_register) return {};

    // 2. Its earlier lines, whatever their work number.
    if (pl.id10 != 0) {
        // The link is compared again on the row itself, because the index key is cut to a whole
        // number and an indexed row may have been deleted since the index was built.
        auto del = [&](uint32_t rec) -> base::Status {
            if (auto s = i.go(rec); !s) return s;
            if (i.deleted()) return {};
            auto v = i.get("id10");
            if (!v) return v.error();
            if (v->as_number() != pl.id10) return {};
            return i.delete_row();
        };
        if (index) {
            if (auto f = index->find(static_cast<long long>(pl.id10)); f != index->end())
                for (uint32_t rec : f->second)
                    if (auto s = del(rec); !s) return s;
        } else {
            if (auto s = i.set_order(""); !s) return s;
            uint32_t n = i.row_count();
            for (uint32_t rec = 1; rec <= n; ++rec)
                if (auto s = del(rec); !s) return s;
        }
        if (auto s = i.flush(); !s) return s;
    }

    // 3, 4. Only the month's postable payments.
    if (!same_month(pl.data_plt, working_date())) return {};
    // `cont_plt` makes the same test before calling; it is repeated for `cont_1plt`, which comes
    // here unfiltered. Change both together.
    if (bc::never_posted(pl.bc) || pl.incasat + pl.platit + pl.dincaretva == 0) return {};

    // 5. Note number.
    int nr_nota = bank.nr_nota != 0 ? bank.nr_nota : cat91.nr_nota;

    // 6-8. Accounts.
    const std::string name(base::trim(bank.den_b));
    const std::string when = date_text(pl.data_plt);
    // Both accounts are checked before giving up, so one run reports both findings. By then the
    // payment's old lines are already deleted, and they stay deleted.
    bool postable = true;
    auto first = account_exists(**ft, bank.cont_s, bank.cont_a);
    if (!first) return first.error();
    if (!*first) {
        p.err_text(2, "contul instrumentului de plata " + name + " neprecizat sau inexistent in PLANUL DE CONTURI" +
                          std::string(calcule::crlf));
        postable = false;
    }
    auto corr = account_exists(**ft, pl.sint, pl.ana);
    if (!corr) return corr.error();
    if (!*corr) {
        p.err_text(2, " document=" + pl.ident + " din data" + when + " instrumentul=" + name +
                          "cont corespondent neprecizat sau inexistent" + std::string(calcule::crlf));
        postable = false;
    }
    if (!postable) {
        p.err_text(2, "NU SE CONTEAZA instrumentul de plata=" + name + std::string(calcule::crlf));
        return {};
    }

    // 9. Status text.
    platform::ui().status(name + refer_raw);

    line_head head{nr_nota, cat91.jur, &pl};
    new_row w;

    // 10. Main line.
    std::string text = "operatie prin " + name;
    if (!base::trim(refer_raw).empty()) text += " la doc." + refer_raw;
    text += obs_line;
    w = new_line(head, text);
    if (pl.incasat != 0) {
        set_accounts(pl, bank.cont_s, bank.cont_a, pl.sint, pl.ana, w);
        w.set("suma", tables::Value(pl.incasat - pl.dincaretva));
        w.set("suma_vlt", tables::Value(pl.inc_val));
        w.set("curs", tables::Value(pl.curs));
    }
    if (pl.platit != 0) {
        // An instrument with two accounts pays out from the second one; collections use the first.
        bool two = bank.lei == banci_lei::two_accounts;
        set_accounts(pl, pl.sint, pl.ana, two ? bank.cont2_s : bank.cont_s, two ? bank.cont2_a : bank.cont_a, w);
        w.set("suma", tables::Value(pl.platit - pl.dincaretva));
        w.set("suma_vlt", tables::Value(pl.plt_val));
        w.set("curs", tables::Value(pl.curs));
    }
    if (auto s = w.append(i); !s) return s;

    // 11. Cash-sale VAT.
    if (pl.dincaretva != 0) {
        // The main line is already appended without the VAT, so a blank `cod_g` or a missing VAT
        // account drops only the VAT line and leaves a finding.
        if (base::trim(pl.cod_g).empty()) {
            p.err_text(2, "TVA monetar al platii cu doc=" + pl.ident + " din data" + when + " din casa/banca=" + name +
                              " cont " + kontmare(pl.sinttva, pl.anatva) +
                              ": gestiune neprecizata, TVA nu se conteaza" + std::string(calcule::crlf));
        } else {
            auto vat = account_exists(**ft, pl.sinttva, pl.anatva);
            if (!vat) return vat.error();
            if (!*vat) {
                p.err_text(2, "contul corespondent al TVA al platii cu doc=" + pl.ident + " din data" + when +
                                  " din casa/banca=" + name + " neprecizat sau inexistent in PLANUL DE CONTURI" +
                                  std::string(calcule::crlf));
            } else {
                // A fresh row, so the currency amount and rate of the main line do not carry over.
                // The accounts are set directly, without the swap of `set_accounts`.
                w = new_line(head, "TVA monetar " + name + " gest=" + pl.cod_g);
                w.set("s_deb", tables::Value(std::string(base::trim(bank.cont_s))));
                w.set("a_deb", tables::Value(std::string(base::trim(bank.cont_a))));
                w.set("s_cdt", tables::Value(pl.sinttva));
                w.set("a_cdt", tables::Value(pl.anatva));
                w.set("key_d", tables::Value(key35(bank.cont_s, bank.cont_a)));
                w.set("key_c", tables::Value(key35(pl.sinttva, pl.anatva)));
                w.set("suma", tables::Value(pl.dincaretva));
                if (auto s = w.append(i); !s) return s;
            }
        }
    }

    // 12. Exchange difference.
    if (bank.lei == banci_lei::currency && (pl.dif_fav != 0 || pl.dif_nefav != 0)) {
        auto dc = account_exists(**ft, pl.sint_dc, pl.ana_dc);
        if (!dc) return dc.error();
        if (!*dc) {
            p.err_text(2, "contul de diferente de curs al platii cu doc=" + pl.ident + " din data" + when +
                              " din casa/banca=" + name + " neprecizat sau inexistent in PLANUL DE CONTURI" +
                              std::string(calcule::crlf));
        } else {
            std::string t = "dif.curs " + name + " " + std::string(base::trim(refer_raw));
            w = new_line(head, t);
            // A favourable difference debits the instrument and credits the difference account; an
            // unfavourable one does the reverse. Only `suma` is set, with no currency amount or
            // rate.
            if (pl.dif_fav != 0) {
                set_accounts(pl, bank.cont_s, bank.cont_a, pl.sint_dc, pl.ana_dc, w);
                w.set("suma", tables::Value(pl.dif_fav));
            }
            if (pl.dif_nefav != 0) {
                set_accounts(pl, pl.sint_dc, pl.ana_dc, bank.cont_s, bank.cont_a, w);
                w.set("suma", tables::Value(pl.dif_nefav));
            }
            if (auto s = w.append(i); !s) return s;
        }
    }

    // 13.
    (void)(*ws)->select("j");
    platform::ui().status("");
    return {};
}

// Deletes every note line of a work number (a full pass: the table has no tag on it).
base::Status delete_work(tables::Table& i, int nr_lucrnou) {
    if (auto s = i.set_order(""); !s) return s;
    // The count is taken once, and rows already deleted are still visited by record number, hence
    // the `deleted` test.
    uint32_t n = i.row_count();
    for (uint32_t rec = 1; rec <= n; ++rec) {
        if (auto s = i.go(rec); !s) return s;
        if (i.deleted()) continue;
        auto v = i.get("nr_lucrnou");
        if (!v) return v.error();
        if (static_cast<int>(v->as_number()) == nr_lucrnou)
            if (auto s = i.delete_row(); !s) return s;
    }
    return i.flush();
}

}  // namespace

// Both `j` and `i` must already stand on the right rows. `set_accounts` returns nothing, so a
// failed write shows only in the status read at the end.
base::Status cont_casa(calcule::proc& p, std::string_view dbs, std::string_view dba, std::string_view crs,
                       std::string_view cra) {
    auto jt = table_of(p, "j");
    if (!jt) return jt.error();
    auto it = table_of(p, "i");
    if (!it) return it.error();
    auto pl = read_plata(**jt);
    if (!pl) return pl.error();
    row_io w(**it);
    set_accounts(*pl, dbs, dba, crs, cra, w);
    return w.status();
}

// Passes no index, so the old lines are found by a full pass over `i`. An error goes straight to
// the caller, unlike in the month run.
base::Status cont_1plt(calcule::proc& p) {
    auto cat = catalog_of(p, kPayments);
    if (!cat) return cat.error();
    return post_one(p, *cat, nullptr);
}

base::Status cont_plt(calcule::proc& p) {
    const auto& app = core::goapp();
    if (app.w_ro || (app.s_inccc != 1 && app.s_inccc != 2)) return {};
    auto lock = calcule::take_month_run(p, "cont_plt");
    if (!lock) return lock.error();
    auto jt = table_of(p, "j");
    if (!jt) return jt.error();
    auto it = table_of(p, "i");
    if (!it) return it.error();
    tables::Table& j = **jt;
    tables::Table& i = **it;
    const base::Date month = working_date();

    auto cat91 = catalog_of(p, kPayments);
    if (!cat91) return cat91.error();
    // This deletion lies outside the per-payment steps: rolling back a failed payment does not
    // bring back its lines of work number 91.
    if (auto s = delete_work(i, kPayments); !s) return s;

    // The lines left that carry a payment link, found once for the whole pass.
    id10_index index;
    {
        // Built after the deletion, so it holds only linked lines of other work numbers. With 300
        // payments and 10000 lines, `i` is read once here instead of 300 times, which would be 3
        // million row visits. Lines appended later are not in it.
        uint32_t n = i.row_count();
        for (uint32_t rec = 1; rec <= n; ++rec) {
            if (auto s = i.go(rec); !s) return s;
            if (i.deleted()) continue;
            auto v = i.get("id10");
            if (!v) return v.error();
            if (v->as_number() != 0) index[static_cast<long long>(v->as_number())].push_back(rec);
        }
    }

    if (auto s = j.set_order(""); !s) return s;
    const uint32_t rows = j.row_count();
    for (uint32_t rec = 1; rec <= rows; ++rec) {
        if (auto s = j.go(rec); !s) return s;
        if (j.deleted()) continue;
        auto pl = read_plata(j);
        if (!pl) return pl.error();
        // A row skipped here never reaches the deletion by `id10`, so its lines under other work
        // numbers stay. `tip_art` is tested only here, not in `post_one`.
        if (!same_month(pl->data_plt, month) || pl->tip_art != 0 || bc::never_posted(pl->bc) ||
            pl->incasat + pl->platit + pl->dincaretva == 0)
            continue;
        (void)calcule::run_step(p, "plata " + pl->ident + " din data" + date_text(pl->data_plt),
                                [&] { return post_one(p, *cat91, &index); });
        if (auto s = j.go(rec); !s) return s;
    }

    // The compensations: one line of note 998.
    if (auto s = delete_work(i, kCompensations); !s) return s;
    // The old lines must go first, or a second run would add the amounts again. Only `incasat`
    // counts here, and an error ends the run, since these rows are not wrapped in `run_step`.
    for (uint32_t rec = 1; rec <= rows; ++rec) {
        if (auto s = j.go(rec); !s) return s;
        if (j.deleted()) continue;
        auto pl = read_plata(j);
        if (!pl) return pl.error();
        if (pl->bc != bc::compensari || pl->incasat == 0 || !same_month(pl->data_plt, month)) continue;
        if (auto s = adi_nota(p, 998, kCompensations, "401", "", "4111", "", pl->incasat, ""); !s) return s;
    }
    if (auto ws = workspace_of(p)) (void)(*ws)->select("j");
    return {};
}

}  // namespace ledger
