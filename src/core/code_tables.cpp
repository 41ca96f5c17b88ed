// The code tables of a month: the catalogs completed at every opening, the lists of article
// types and stock locations, and the posting rules brought up to document types.
#include <algorithm>
#include <set>

#include "core/constants.h"
#include "core/decoders.h"
#include "core/rows.h"
#include "core/suite_app.h"
#include "platform/ui.h"

namespace core {

namespace {

using tables::Table;
using tables::Value;

// Writes to the code tables for the loading steps. Failures go to `Error` under the name
// "load_tab" instead of being returned, so one bad row does not stop the rest of the load.
struct writer {
    app& a;
    // A field that the table does not have is skipped without an error.
    void put(Table& t, std::string_view f, const Value& v) {
        if (!rows::has(t, f)) return;
        if (auto s = t.replace(f, v); !s) a.Error(s.error(), "load_tab");
    }
    // On false no new row is current, so the caller must skip its `put` calls; they would
    // otherwise overwrite the row the table stands on.
    bool append(Table& t) {
        if (auto s = t.append_blank(); !s) {
            a.Error(s.error(), "load_tab");
            return false;
        }
        return true;
    }
    // A change that cannot be written (a row another station holds) is given up, so that the
    // table can move on.
    void commit(Table* t) {
        // Null is accepted because `load_tab` passes the result of `ws_.table` unchecked in its
        // closing commits.
        if (!t) return;
        if (auto s = t->table_update(true, true); !s) {
            a.Error(s.error(), "load_tab");
            t->table_revert(true);
        }
    }
};

// Rows whose number field holds an overflow ("*" in its text) are deleted.
void delete_overflow(writer& w, Table& t, std::string_view field) {
    int fi = t.field_index(field);
    if (fi < 0 || !t.go_top()) return;
    while (!t.eof()) {
        if (t.field_bytes(fi).find('*') != std::string_view::npos)
            if (auto s = t.delete_row(); !s) w.a.Error(s.error(), "load_tab");
        if (!t.skip(1)) break;
    }
}

bool find_name(Table& t, std::string_view name) { return rows::find(t, "denum", "denum", Value(name)); }
bool find_code(Table& t, int code) { return rows::find(t, "ord", "ord", Value(code)); }

}  // namespace

// Adds a type under the lowest free code unless the name is already there. With codes 1, 2, 4 and
// 99999 in use, the new type gets 3.
void app::appe24(int kind, std::string_view name) {
    Table* t = ws_.table(kind == 1 ? "tip_doc" : "tip_mf");
    if (!t || find_name(*t, name)) return;
    std::set<int> used;
    int fi = t->field_index("ord");
    if (fi < 0 || !t->go_top()) return;
    while (!t->eof()) {
        used.insert(rows::inum(*t, "ord"));
        if (!t->skip(1)) break;
    }
    int code = 1;
    while (code < 9999 && used.count(code)) ++code;
    // Codes from 9999 up are not handed out; when 1 to 9998 are all taken, nothing is added.
    if (code >= 9999) return;
    writer w{*this};
    if (!w.append(*t)) return;
    w.put(*t, "ord", Value(code));
    w.put(*t, "denum", Value(name));
    if (kind == 2) w.put(*t, "stoc", Value(1));
    w.commit(t);
}

// The order of the steps matters. Missing types are added before their codes are looked up, the
// codes are set before `upgrd_r` writes them into the posting rules, and the location table is
// completed before `tabgest` copies it.
void app::load_tab() {
    writer w{*this};
    // 1. the active payment instrument
    s_banca.clear();
    s_banca_cont.clear();
    if (Table* b = ws_.table("banci"); b && b->go_top()) {
        while (!b->eof()) {
            // The first active row in table order wins; with none active both strings stay empty.
            if (rows::inum(*b, "activ") == 1) {
                s_banca = rows::txt(*b, "den_b");
                s_banca_cont = rows::txt(*b, "cont");
                break;
            }
            if (!b->skip(1)) break;
        }
    }
    // 2. article types
    Table* mf = ws_.table("tip_mf");
    if (mf) {
        delete_overflow(w, *mf, "ord");
        appe24(2, "AMBALAJ");
        if (!find_code(*mf, 99999) && w.append(*mf)) {
            w.put(*mf, "ord", Value(99999));
            w.put(*mf, "denum", Value(" Orice tip articol"));
            w.put(*mf, "stoc", Value(2));
        }
        // Acts on the row that the search or the append above left current, so no other move of
        // `mf` may come between them.
        w.put(*mf, "special", Value(1));
        w.commit(mf);
        std::vector<std::tuple<int, std::string, int>> all;
        if (mf->go_top()) {
            while (!mf->eof()) {
                all.emplace_back(rows::inum(*mf, "ord"), rows::rtrimmed(*mf, "denum"), rows::inum(*mf, "stoc"));
                if (!mf->skip(1)) break;
            }
        }
        // Sorted by code alone; types with equal codes keep their table order.
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& x, const auto& y) { return std::get<0>(x) < std::get<0>(y); });
        tart.clear();
        tart1.clear();
        // Both lists are filled in the same pass, so one index means the same type in `tart` and
        // `tart1`.
        for (auto& [code, name, stoc] : all) {
            tart.emplace_back(name, code);
            tart1.push_back(stoc);
        }
    }
    // 3. document types
    Table* td = ws_.table("tip_doc");
    if (td) {
        delete_overflow(w, *td, "ord");
        // A row under the old name is renamed and keeps its code, so documents that carry the code
        // still match. This has to come before the loop below, which would otherwise add the new
        // name as a second type with another code.
        if (!find_name(*td, d_BonFiscal) && find_name(*td, d_ChitFisc)) w.put(*td, "denum", Value(d_BonFiscal));
        w.commit(td);
        for (std::string_view n : {std::string_view("FACTURA EXT."), d_Factura, d_BonFiscal,
                                   std::string_view("MONETAR"), d_Borderou, std::string_view("PROFORMA"),
                                   std::string_view("AVIZ"), std::string_view("BON VINZARE")})
            appe24(1, n);
    }
    // 4. codes of the named types
    s_amb = dec_dmfc("AMBALAJ", *this);
    s_mf = dec_dmfc("MIJLOC FIX", *this);
    s_oi = dec_dmfc("OBIECT INVENTAR", *this);
    s_fct = dec_cdoc(ws_, d_Factura);
    s_cf = dec_cdoc(ws_, d_BonFiscal);
    s_facte = dec_cdoc(ws_, "FACTURA EXT.");
    s_aviz = dec_cdoc(ws_, "AVIZ");
    s_adev = dec_cdoc(ws_, "ADEVERINTA");
    s_borderou = dec_cdoc(ws_, d_Borderou);
    s_profo = dec_cdoc(ws_, "PROFORMA");
    s_favans = dec_cdoc(ws_, "FCT.AVANS");
    s_bonvinz = dec_cdoc(ws_, "BON VINZARE");
    s_bon = dec_cdoc(ws_, "BON");
    s_monetar = dec_cdoc(ws_, "MONETAR");
    // 5. forced flags; 6. the catch-all type
    if (td) {
        // A type that is missing is passed over. The values are written again at each load, so a
        // different setting in these fields does not last. `tip_tva` 1 on "AVIZ", for example, is
        // what makes `tva_sw` answer 0 for such documents.
        auto flags = [&](std::string_view name, std::initializer_list<std::pair<const char*, int>> fl) {
            if (!find_name(*td, name)) return;
            for (auto& [f, v] : fl) w.put(*td, f, Value(v));
        };
        flags(d_Factura, {{"fur", 1}, {"cli", 1}, {"special", 1}, {"dp", 1}, {"tip_tva", 0}});
        flags("AVIZ", {{"fur", 1}, {"cli", 1}, {"altele", 1}, {"special", 1}, {"dp", 0}, {"tip_tva", 1}});
        flags(d_BonFiscal, {{"fur", 1}, {"cli", 1}});
        flags("FACTURA EXT.", {{"fur", 1}, {"cli", 1}});
        flags("PROFORMA", {{"fur", 1}, {"cli", 1}});
        flags("BON", {{"fur", 0}, {"cli", 0}, {"altele", 1}});
        flags("FCT.AVANS", {{"cli", 1}});
        if (!find_code(*td, 99999) && w.append(*td)) {
            w.put(*td, "ord", Value(99999));
            w.put(*td, "denum", Value(" Orice tip document"));
        }
        w.put(*td, "special", Value(1));
        w.commit(td);
    }
    // 7. a locked month ends here; its location lists are built all the same
    if (w_ro) {
        tabgest();
        return;
    }
    if (td) {
        // 8. no type counted in partner balances: the invoice, the receipt and the foreign invoice
        bool any_dp = false;
        if (td->go_top()) {
            while (!td->eof()) {
                if (rows::num(*td, "dp") != 0) {
                    any_dp = true;
                    break;
                }
                if (!td->skip(1)) break;
            }
        }
        if (!any_dp)
            for (std::string_view n : {d_Factura, d_BonFiscal, std::string_view("FACTURA EXT.")})
                if (find_name(*td, n)) w.put(*td, "dp", Value(1));
        // 9. the opening balance type
        if (!find_code(*td, 0) && w.append(*td)) {
            // Code 0 cannot collide with a type added by `appe24`, which starts counting at 1.
            w.put(*td, "ord", Value(0));
            w.put(*td, "denum", Value("SOLD INITIAL"));
        }
        // Written for an existing row too, so the opening balance type counts in partner balances
        // after each load of an unlocked month.
        w.put(*td, "dp", Value(1));
        w.commit(td);
    }
    // 10. code lists: the national currency and the catch-all profit centre
    if (Table* d = ws_.table("d")) {
        (void)d->set_filter("");
        // Looks for the row of a kind with `ord` 0 and leaves `d` on it for the writes that
        // follow. The filter is cleared first because a hidden row would look missing and be
        // appended a second time.
        auto find_kind = [&](int kind) {
            if (!d->go_top()) return false;
            while (!d->eof()) {
                if (rows::inum(*d, "tip_art") == kind && rows::inum(*d, "ord") == 0) return true;
                if (!d->skip(1)) break;
            }
            return false;
        };
        if (!find_kind(5) && w.append(*d)) {
            w.put(*d, "tip_art", Value(5));
            w.put(*d, "ord", Value(0));
        }
        // The currency name is rewritten even on a row that was found, while the profit centre
        // below gets its name just when it is new.
        w.put(*d, "denum", Value("ROL"));
        if (!find_kind(9) && w.append(*d)) {
            w.put(*d, "tip_art", Value(9));
            w.put(*d, "ord", Value(0));
            w.put(*d, "denum", Value(" ORICE C.PROFIT"));
        }
        w.commit(d);
    }
    // 11. stock locations: the kind from the method, the catch-all locations
    if (Table* h = ws_.table("h")) {
        // The order is remembered because the walk and the searches below run with none set; it is
        // put back after the catch-all locations are in.
        std::string order = h->order();
        (void)h->set_order("");
        if (h->go_top()) {
            while (!h->eof()) {
                int m = rows::inum(*h, "tip_stoc");
                // Methods 1, 2, 3 and 7 give kind 1 and the rest give 3, so a location with method
                // 5 is of kind 3.
                int kind = (m == 1 || m == 2 || m == 3 || m == 7) ? 1 : 3;
                // Rows that already have the right kind are not written.
                if (rows::inum(*h, "tip_gest") != kind) w.put(*h, "tip_gest", Value(kind));
                if (!h->skip(1)) break;
            }
        }
        w.commit(h);
        for (auto [code, name] : {std::pair{"**", " ORICE GESTIUNE"}, std::pair{"*A", " ORICE MAGAZIN"},
                                  std::pair{"*D", " ORICE DEPOZIT"}}) {
            if (rows::find(*h, "cod_g", "cod_g", Value(code))) continue;
            if (!w.append(*h)) continue;
            w.put(*h, "cod_g", Value(code));
            w.put(*h, "gest", Value(name));
            w.put(*h, "special", Value(1));
            w.put(*h, "tip_gest", Value(3));  // the kind of method 0, as every other location's
            w.commit(h);
        }
        (void)h->set_order(order);
    }
    // 12. discount articles
    if (Table* k = ws_.table("k")) {
        // A result of 0 means there is no type to assign, and the articles then keep their
        // `tip_mf`.
        int disc = dec_dmfc("DISCOUNT, SCONTURI", *this);
        // The rates go into newly added articles alone; an existing article keeps its `tva`.
        // `cota_1` and `cota_2` must therefore be set before the load, or a new article is stored
        // with rate 0.
        for (auto [name, rate] : {std::pair{txt_discount1, 0.0}, std::pair{txt_discount2, cota_1},
                                  std::pair{txt_discount3, cota_2}}) {
            if (!rows::find(*k, "den_m", "den_m", Value(name))) {
                if (!w.append(*k)) continue;
                w.put(*k, "den_m", Value(name));
                w.put(*k, "tva", Value(rate));
            }
            // Fills in a missing article type but leaves one that was already chosen.
            if (rows::inum(*k, "tip_mf") == 0 && disc != 0) w.put(*k, "tip_mf", Value(disc));
            w.commit(k);
        }
        (void)k->set_order("den_m");
    }
    // 13. commit; 14. posting rules; 15. location lists
    for (const char* al : {"k", "d", "h", "tip_doc", "tip_mf"}) w.commit(ws_.table(al));
    upgrd_r();
    tabgest();
}

// Rebuilds the five location lists from `h`. They are parallel: index i is the same location in
// all five, in the order `h` has at the time, so a change to one list must be made in the others.
void app::tabgest() {
    // Has an effect just when `h` is absent or empty: the call then ends with the message, the
    // first entry blank and the other entries as they were.
    if (!tges1.empty()) {
        tges1[0].clear();
        if (!tges2.empty()) tges2[0] = 0;
        if (!tges3.empty()) tges3[0].clear();
        if (!tges4.empty()) tges4[0].clear();
        if (!tges5.empty()) tges5[0] = 0;
    }
    Table* h = ws_.table("h");
    if (!h || h->row_count() == 0) {
        platform::ui().message("nu exista gestiuni", platform::Icon::Warning, platform::Buttons::Ok,
                               std::string(atentie));
        return;
    }
    tges1.clear();
    tges2.clear();
    tges3.clear();
    tges4.clear();
    tges5.clear();
    // The walk moves the table, so its row is noted here and restored at the end, unless the noted
    // position lies past the last row.
    uint32_t keep = h->recno();
    if (h->go_top()) {
        while (!h->eof()) {
            tges1.push_back(rows::rtrimmed(*h, "cod_g"));
            tges2.push_back(rows::inum(*h, "tip_gest"));
            tges3.push_back(rows::trimmed(*h, "ana_mag"));
            tges4.push_back(rows::trimmed(*h, "ana_vc"));
            tges5.push_back(rows::inum(*h, "tip_stoc"));
            if (!h->skip(1)) break;
        }
    }
    if (keep <= h->row_count()) (void)h->go(keep);
}

// Gives old posting rules a document type derived from their `proc`. It leaves `r` with its former
// order but on the first row, not on the row where it stood.
void app::upgrd_r() {
    Table* r = ws_.table("r");
    if (!r) return;
    static const std::set<int> works = {2, 3, 5, 6, 7, 12, 14};
    std::string order = r->order();
    (void)r->set_order("");
    auto rule = [&] { return works.count(rows::inum(*r, "nr_lucrnou")) > 0; };
    if (r->go_top()) {
        while (!r->eof()) {
            // One rule of these kinds with a nonzero `tip_doc` marks the table as already
            // converted, and nothing is changed. This keeps later loads from overwriting types
            // that were set by hand.
            if (rule() && rows::num(*r, "tip_doc") != 0) {
                (void)r->set_order(order);
                (void)r->go_top();
                return;
            }
            if (!r->skip(1)) break;
        }
    }
    writer w{*this};
    if (r->go_top()) {
        while (!r->eof()) {
            if (rule()) {
                // -1 stands for a `proc` outside 0 to 7, whose rule stays untouched. A rule with
                // `nr_lucrnou` 5 and `proc` 3 gets the code in `s_cf`; `proc` 0 or 1 gets 99999,
                // the catch-all type.
                int code = -1;
                switch (rows::inum(*r, "proc")) {
                    case 0:
                    case 1: code = 99999; break;
                    case 2: code = s_fct; break;
                    case 3: code = s_cf; break;
                    case 4: code = s_facte; break;
                    case 5: code = s_profo; break;
                    case 6: code = s_aviz; break;
                    case 7: code = s_borderou; break;
                    default: break;
                }
                if (code >= 0) w.put(*r, "tip_doc", Value(code));
            }
            if (!r->skip(1)) break;
        }
    }
    w.commit(r);
    (void)r->set_order(order);
    (void)r->go_top();
}

}  // namespace core
