/*
 * Builds the VAT journal of a period in the cursor `jv` and, in jur_tva_2013, the pending VAT on
 * collection in `tvai_300`. Each month's document lines and cash takings are joined in memory,
 * mirrored into `temp`, and summed by group and number before the sums reach `jv`. jur_tva_2013
 * first rebuilds the register `tvai` and puts its invoice and payment rows in `jv`; jur_tva_2012
 * handles one month without the register. Both load `lookups` before reading documents, and lines
 * that fit no column are gathered in `ctx.xmess` and reported at the end.
 */
#include "calcule/partners/vat_journal.h"

#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/balances.h"
#include "calcule/partners/tvai.h"
#include "calcule/partners/vat_common.h"
#include "calcule/proc.h"
#include "calcule/run.h"
#include "core/app.h"
#include "core/constants.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace partners {

using base::Date;
using ledger::row_io;
using ledger::table_of;

namespace {

double r2(double v) { return base::round_to(v, 2); }
// An empty date gives 0, so a payment row without one falls to the default columns c6/c7 in
// collection_rows.
int year_of(Date d) { return d.empty() ? 0 : base::ymd(d).year; }

constexpr const char* kUnplaced = " situatie neprevazuta sau eronata in Jurnalul de TVA ";

// The journal's columns c5..c30 by number.
struct columns {
    // Indexed by the column number itself, so c[5] is field c5 and slots 0 to 4 have no field.
    double c[31] = {};
};

// The wide layout adds the payment, invoice and pending amounts that collection_rows and
// journal::write(true) fill, so both need a `jv` made wide.
tables::Structure jv_fields(bool wide) {
    tables::Structure s = {tables::fnum("grupa", 1), tables::fnum("tip_art", 1), tables::fnum("tx_inv", 2),
                           tables::fnum("crt", 10),  tables::fchar("nrf", 15),   tables::fdate("data_fct"),
                           tables::fdate("data"),    tables::fchar("den_b", 30), tables::fchar("cod_f", 20)};
    for (int i = 5; i <= 30; ++i) s.push_back(tables::fnum(fmt::format("c{}", i), 14, 2));
    if (!wide) {
        s.push_back(tables::fnum("e_fct", 1));
        return s;
    }
    s.push_back(tables::fchar("nrf_plt", 15));
    s.push_back(tables::fdate("data_plt"));
    s.push_back(tables::fnum("e_fct", 1));
    for (const char* f : {"baza_plt", "tva_plt", "baza_neex", "tva_neex", "baza_fct", "tva_fct", "plt_tot", "baza_ex",
                          "tva_ex"})
        s.push_back(tables::fnum(f, 14, 2));
    s.push_back(tables::fint("e_err"));
    return s;
}

// A `jv` left from an earlier run is closed first, since the alias is used again. The order is
// reset after the tags are added, so the rows are not left ordered by the last tag.
base::Result<tables::Table*> make_jv(tables::Workspace& w, bool wide) {
    if (w.table("jv")) (void)w.close("jv");
    int keep = w.current_area();
    auto t = w.create_cursor("jv", jv_fields(wide));
    if (!t) return t.error();
    for (auto [name, key] : {std::pair{"nrf", "NRF"}, std::pair{"grupa", "STR(GRUPA,1)+NRF"}}) {
        tables::TagInfo tag;
        tag.name = name;
        tag.key_text = key;
        if (auto s = (*t)->add_tag(tag); !s) return s.error();
    }
    if (auto s = (*t)->set_order(""); !s) return s.error();
    w.select(keep);
    return *t;
}

// A line of the working set.
struct wline {
    // `tvai` holds the article line's val_tx_inv, kept apart from `tva` because the two go to
    // different columns.
    int tip_art = 0, tx_inv = 0, loc = -1;  // loc -1: the partner is missing
    std::string nrf, cod_f, den_b, atr, den_m;
    Date data;
    double baza = 0, tva = 0, tvai = 0, cota = 0;
};

tables::Structure temp_fields() {
    return {tables::fnum("tip_art", 1),  tables::fchar("nrf", 15),    tables::fdate("data"),
            tables::fchar("cod_f", 20),  tables::fnum("tx_inv", 2),   tables::fnum("loc_livr", 2),
            tables::fchar("den_b", 60),  tables::fchar("atr", 5),     tables::flogical("e_part"),
            tables::fnum("baza", 15, 2), tables::fnum("tva", 15, 2),  tables::fnum("tvai", 15, 2),
            tables::fnum("cota", 6, 2),  tables::fchar("den_m", 40)};
}

// Reads the working month's lookups once.
struct lookups {
    std::unordered_map<std::string, int> doc_vat;     // tip_doc ord -> tip_tva
    std::unordered_map<std::string, int> art_type;    // article name -> type
    std::unordered_map<int, bool> types;              // tip_mf ords
    std::unordered_map<std::string, bool> locations;  // stock location codes
    struct partner {
        std::string den_b, atr;
        int loc = 0;
    };
    std::unordered_map<std::string, partner> partners;

    // Needs the aliases tip_doc, k, tip_mf, h and l open already. Each table is read without an
    // order and gets its former order back after a full walk. Where a map is filled by emplace,
    // the first record of a repeated key wins. A failed read ends the load with its status.
    base::Status load(calcule::proc& p) {
        auto walk = [&](const char* alias, auto fn) -> base::Status {
            auto t = table_of(p, alias);
            if (!t) return t.error();
            tables::Table& tb = **t;
            std::string keep = tb.order();
            (void)tb.set_order("");
            for (bool more = tb.go_top().ok() && !tb.eof(); more; more = tb.skip(1).ok() && !tb.eof()) {
                if (tb.deleted()) continue;
                row_io r(tb);
                fn(r);
                if (!r.ok()) return r.status();
            }
            (void)tb.set_order(keep);
            return {};
        };
        if (auto s = walk("tip_doc", [&](row_io& r) {
                doc_vat.emplace(std::to_string(static_cast<long>(r.num("ord"))), static_cast<int>(r.num("tip_tva")));
            }); !s)
            return s;
        if (auto s = walk("k", [&](row_io& r) {
                art_type.emplace(r.trimmed("den_m"), static_cast<int>(r.num("tip_mf")));
            }); !s)
            return s;
        if (auto s = walk("tip_mf", [&](row_io& r) { types[static_cast<int>(r.num("ord"))] = true; }); !s) return s;
        if (auto s = walk("h", [&](row_io& r) { locations[r.trimmed("cod_g")] = true; }); !s) return s;
        return walk("l", [&](row_io& r) {
            partner x;
            x.den_b = r.text("den_b");
            x.atr = r.trimmed("atr");
            x.loc = static_cast<int>(r.num("loc_livr"));
            partners.emplace(r.trimmed("cod_f"), std::move(x));
        });
    }
    // True when the document type is known and its tip_tva is 0. An unknown type gives false, so
    // working_set leaves the document out.
    bool doc_has_vat(double tip_doc) const {
        auto it = doc_vat.find(std::to_string(static_cast<long>(tip_doc)));
        return it != doc_vat.end() && it->second == 0;
    }
    // The article must be found by name and its type must in turn be listed in tip_mf; otherwise
    // its lines stay out of the journal.
    bool article_known(std::string_view den_m) const {
        auto it = art_type.find(std::string(base::trim(den_m)));
        return it != art_type.end() && types.count(it->second);
    }
};

// The working set of one month: sale lines, cash takings, purchase lines.
base::Result<std::vector<wline>> working_set(tables::Table& o, tables::Table& c, tables::Table& j, const lookups& lk,
                                             int m, int y, bool rules2012) {
    struct doc {
        int kind, tx;
        std::string nrf, cod_f;
        Date data;
    };
    std::vector<doc> docs;
    for (bool more = o.go_top().ok() && !o.eof(); more; more = o.skip(1).ok() && !o.eof()) {
        if (o.deleted()) continue;
        row_io r(o);
        int kind = static_cast<int>(r.num("tip_art"));
        if (kind != 1 && kind != 2) continue;
        int tx = static_cast<int>(r.num("tx_inv"));
        Date d = r.date("data");
        // Without the 2012 rules, treatment 11 reaches the journal from the register through
        // collection_rows, so taking it here too would count it twice, and documents dated outside
        // the month are passed over. The 2012 rules use no register: 11 is handled as 2, and dates
        // are not tested.
        if (!rules2012) {
            if (tx == 11) continue;
            auto v = d.empty() ? base::Ymd{} : base::ymd(d);
            if (v.month != m || v.year != y) continue;
        } else if (tx == 11) {
            tx = 2;
        }
        if (!lk.doc_has_vat(r.num("tip_doc"))) continue;
        docs.push_back({kind, tx, r.text("nrf"), r.trimmed("cod_f"), d});
        if (!r.ok()) return r.status().error();
    }
    // Article lines are matched on `refer` alone, compared with the trimmed document number, and
    // each document under that number gets its own copy of the line.
    std::unordered_map<std::string, std::vector<size_t>> by_nrf;
    for (size_t i = 0; i < docs.size(); ++i) by_nrf[std::string(base::trim(docs[i].nrf))].push_back(i);

    int zeci = core::goapp().s_zeci;
    std::vector<wline> sales, buys;
    // With no partner found, `loc` stays -1 and the name blank. place() then writes `e_part` as
    // false, and the column rules that ask for a location do not match the line.
    auto fill_partner = [&](wline& x) {
        auto it = lk.partners.find(x.cod_f);
        if (it == lk.partners.end()) return;
        x.den_b = it->second.den_b, x.atr = it->second.atr, x.loc = it->second.loc;
    };
    (void)c.set_order("");
    for (bool more = c.go_top().ok() && !c.eof(); more; more = c.skip(1).ok() && !c.eof()) {
        if (c.deleted()) continue;
        row_io r(c);
        auto it = by_nrf.find(r.trimmed("refer"));
        if (it == by_nrf.end()) continue;
        std::string den_m = r.text("den_m");
        if (!lk.article_known(den_m)) continue;
        double cant = r.num("cant"), p_in = r.num("pret_in"), p_out = r.num("pret_out"), vat = r.num("val_tva"),
               rc = r.num("val_tx_inv"), tc = r.num("tva_c"), tv = r.num("tva_v");
        if (!r.ok()) return r.status().error();
        for (size_t k : it->second) {
            const doc& d = docs[k];
            wline x;
            x.tip_art = d.kind, x.tx_inv = d.tx, x.nrf = d.nrf, x.cod_f = d.cod_f, x.data = d.data, x.den_m = den_m;
            // A purchase is valued at `pret_in` and a sale at `pret_out`, rounded to `s_zeci`
            // decimals: 3 units at 10.333 with 2 decimals give 31.00. The rate follows the same
            // side, `tva_c` or `tva_v`.
            x.baza = base::round_to(cant * (d.kind == 1 ? p_in : p_out), zeci);
            x.tva = vat, x.tvai = rc, x.cota = d.kind == 1 ? tc : tv;
            fill_partner(x);
            (d.kind == 2 ? sales : buys).push_back(std::move(x));
        }
    }
    // Cash takings of the stock locations.
    for (bool more = j.go_top().ok() && !j.eof(); more; more = j.skip(1).ok() && !j.eof()) {
        if (j.deleted()) continue;
        row_io r(j);
        Date d = r.date("data_plt");
        if (!rules2012) {
            auto v = d.empty() ? base::Ymd{} : base::ymd(d);
            if (v.month != m || v.year != y) continue;
        }
        if (!lk.locations.count(r.trimmed("cod_g"))) continue;
        wline x;
        // Kind 3 with treatment 2 and location 1 sends the takings through the sales rules by
        // rate. The base is the amount taken less its VAT: 119 with 19 of VAT leaves 100.
        x.tip_art = 3, x.tx_inv = 2, x.loc = 1, x.nrf = r.text("ident"), x.data = d;
        x.cod_f = "MONETAR", x.den_b = "Monetar";
        x.tva = r.num("dincaretva");
        x.baza = r2(r.num("incasat") - x.tva);
        x.cota = r.num("tva");
        if (!r.ok()) return r.status().error();
        sales.push_back(std::move(x));
    }
    // The result holds sales, then takings, then purchases. New `jv` rows follow this order, since
    // row_of appends a row when its first line is placed.
    for (auto& b : buys) sales.push_back(std::move(b));
    return sales;
}

// Places lines into `jv`: one row per group and number, its columns summed in memory.
struct journal {
    calcule::proc& p;
    calcule::run_ctx& ctx;
    tables::Table& jv;
    tables::Table& temp;
    bool rules2012;
    struct row {
        uint32_t recno;
        columns col;
    };
    // Lasts for the whole period, so a number met again in a later month adds to the row already
    // made, which keeps the partner and date of its first line. Rows appended by collection_rows
    // are not in this map and do not merge with these.
    std::map<std::pair<int, std::string>, row> rows;

    // A new row takes its header from the current `temp` record, so the caller must stand on the
    // line being placed. jur_tva_ada leaves `jv` on the row it appended, and that record number is
    // kept for write(). The returned pointer stays valid as the map grows, because std::map does
    // not move its elements.
    base::Result<row*> row_of(int grupa, const std::string& nrf) {
        auto key = std::make_pair(grupa, nrf);
        auto it = rows.find(key);
        if (it != rows.end()) return &it->second;
        if (auto s = jur_tva_ada(p, grupa); !s) return s.error();
        return &rows.emplace(key, row{jv.recno(), {}}).first->second;
    }

    std::string msg_head(const char* numbered, const char* plain) const { return rules2012 ? plain : numbered; }

    // The first matching branch wins, so the order of the tests is part of the rule: treatment 1,
    // the rate slots for treatment 2, zero rate or treatment 3, then the partner's location. Slot
    // and column numbers do not run in step: treatment 2 at the rate in `cota_2` goes to c6/c7, at
    // the rate in `cota_1` to c8/c9.
    void sales(const wline& l, columns& c) {
        auto& a = core::goapp();
        int tx = l.tx_inv, k = l.tip_art, loc = l.loc;
        double rate = r2(l.cota);
        // A slot holding 0 must not match, or a zero-rate line of treatment 2 would land in a rate
        // column instead of c18. Both sides are rounded so that tiny floating-point differences do
        // not lose a match.
        auto at = [&](double slot) { return slot != 0 && rate == r2(slot); };
        if (tx == 1 && (k == 2 || k == 3)) {
            c.c[rules2012 ? 16 : 10] += l.baza;
            c.c[30] += l.tvai;
        } else if (tx == 1 && k == 1) {
            // A purchase gets here only when place() was told to include it on the sales side.
            c.c[10] += l.baza;
        } else if (tx == 2 && at(a.cota_2)) {
            c.c[6] += l.baza, c.c[7] += l.tva;
        } else if (tx == 2 && at(a.cota_1)) {
            c.c[8] += l.baza, c.c[9] += l.tva;
        } else if (tx == 2 && at(a.cota_3)) {
            c.c[19] += l.baza, c.c[20] += l.tva;
        } else if (tx == 2 && at(a.cota_4)) {
            c.c[21] += l.baza, c.c[22] += l.tva;
        } else if (tx == 2 && at(a.cota_5)) {
            c.c[23] += l.baza, c.c[24] += l.tva;
        } else if (((tx == 0 || tx == 2) && rate == 0) || tx == 3) {
            c.c[18] += l.baza;
        } else if (loc == 3 && (tx == 4 || tx == 8)) {
            c.c[12] += l.baza;
        } else if (loc == 3 && tx == 5) {
            c.c[13] += l.baza;
        } else if (loc == 2 && tx == 4) {
            c.c[14] += l.baza;
        } else if (loc == 2 && tx == 8) {
            c.c[15] += l.baza;
        } else if ((loc == 0 || loc == 1) && (tx == 4 || tx == 8)) {
            c.c[16] += l.baza;
        } else if (tx == 5) {
            // Location 3 was taken by an earlier branch, so this gets treatment 5 for the other
            // locations, a missing partner included.
            c.c[17] += l.baza;
        } else {
            // Treatment 0 with a non-zero rate ends here, for example. The amount is already in
            // c5, added by place(), but in no other column, so the row's total and its columns
            // differ until the document is corrected.
            ctx.xmess += msg_head("3) Clienti=", " Clienti=") + l.nrf + " " + base::to_dmy(l.data) + " " + l.den_m +
                         kUnplaced + std::string(core::cr);
        }
    }

    void purchases(const wline& l, columns& c) {
        auto& a = core::goapp();
        int tx = l.tx_inv, loc = l.loc;
        double rate = r2(l.cota);
        auto at = [&](double slot) { return slot != 0 && rate == r2(slot); };
        // Locations 0, 1 and 3 share the rate columns, 2 has columns of its own, and -1, a missing
        // partner, belongs to neither.
        bool home = loc == 0 || loc == 1 || loc == 3;
        if (tx == 1) {
            // Treatments 1 and 6 are settled before the location is looked at, so they are placed
            // even when the partner is missing.
            c.c[17] += l.baza, c.c[18] += l.tvai;
        } else if (tx == 6) {
            c.c[15] += l.baza, c.c[16] += l.tva;
        } else if (home && (tx == 3 || tx == 7)) {
            // Treatments 3 and 7 go to c10 whatever their rate, which is why they are tested
            // before the rate slots.
            c.c[10] += l.baza;
        } else if (home && rate == 0) {
            c.c[10] += l.baza;
        } else if (home && at(a.cota_1)) {
            c.c[8] += l.baza, c.c[9] += l.tva;
        } else if (home && at(a.cota_2)) {
            c.c[6] += l.baza, c.c[7] += l.tva;
        } else if (home && at(a.cota_3)) {
            c.c[19] += l.baza, c.c[20] += l.tva;
        } else if (home && at(a.cota_4)) {
            c.c[21] += l.baza, c.c[22] += l.tva;
        } else if (home && at(a.cota_5)) {
            c.c[23] += l.baza, c.c[24] += l.tva;
        } else if (home) {
            // Reached by a non-zero rate that equals none of the five slots.
            ctx.xmess += msg_head("1) Furnizori=", " Furnizori=") + l.nrf + kUnplaced + std::string(core::cr);
        } else if (loc == 2 && (tx == 3 || tx == 7)) {
            c.c[13] += l.baza;
        } else if (loc == 2) {
            // The rate plays no part here: what is left of location 2 goes whole to c11 and c12.
            c.c[11] += l.baza, c.c[12] += l.tva;
        } else {
            ctx.xmess += msg_head("2) Furnizori=", " Furnizori=") + l.nrf + " " + base::to_dmy(l.data) + " " +
                         kUnplaced + std::string(core::cr);
        }
    }

    // Writes the month's working set to `temp` and places every line.
    base::Status place(const std::vector<wline>& lines, bool include) {
        // `temp` holds one month at a time, while `rows` and the rows already in `jv` carry on
        // through the period. Emptying it also restarts the record numbers, so record i + 1 is
        // lines[i].
        if (auto s = temp.zap(); !s) return s;
        for (auto& l : lines) {
            if (auto s = temp.append_blank(); !s) return s;
            row_io w(temp);
            w.set("tip_art", tables::Value(l.tip_art));
            w.set("nrf", tables::Value(l.nrf));
            w.set("data", tables::Value(l.data));
            w.set("cod_f", tables::Value(l.cod_f));
            w.set("tx_inv", tables::Value(l.tx_inv));
            w.set("loc_livr", tables::Value(l.loc));
            w.set("den_b", tables::Value(l.den_b));
            w.set("atr", tables::Value(l.atr));
            w.set("e_part", tables::Value(l.loc >= 0));
            w.set("baza", tables::Value(l.baza));
            w.set("tva", tables::Value(l.tva));
            w.set("tvai", tables::Value(l.tvai));
            w.set("cota", tables::Value(l.cota));
            w.set("den_m", tables::Value(l.den_m));
            if (!w.ok()) return w.status();
        }
        for (uint32_t i = 0; i < lines.size(); ++i) {
            const wline& l = lines[i];
            // A treatment 1 purchase can go to both sides. With base 100, `tva` 0, `tvai` 19 and
            // `include` set, group 6 gets 100 in c5 and in c10, while group 5 gets 119 in c5, 100
            // in c17 and 19 in c18. Without `include` just the group 5 row is made.
            bool sale_side = l.tip_art == 2 || l.tip_art == 3 || (include && l.tip_art == 1 && l.tx_inv == 1);
            bool buy_side = l.tip_art == 1;
            for (int pass = 0; pass < 2; ++pass) {
                if (pass == 0 && !sale_side) continue;
                if (pass == 1 && !buy_side) continue;
                int grupa = pass == 0 ? (l.tx_inv == 1 ? 6 : 2) : (l.tx_inv == 1 ? 5 : 1);
                // Puts `temp` on this line's record, from which jur_tva_ada copies the header if
                // row_of has to make a row.
                if (auto s = temp.go(i + 1); !s) return s;
                auto r = row_of(grupa, l.nrf);
                if (!r) return r.error();
                columns& c = (*r)->col;
                if (pass == 0) {
                    c.c[5] += l.baza + l.tva;
                    sales(l, c);
                } else {
                    c.c[5] += l.baza + l.tva + l.tvai;
                    purchases(l, c);
                }
            }
        }
        return {};
    }

    // Writes the summed columns (and the totals of the wide layout) into the rows.
    base::Status write(bool totals) {
        // Rows are reached by record number, so those of collection_rows are left as they are.
        // Sums are rounded here, at the end, and not at each addition.
        for (auto& [key, r] : rows) {
            if (auto s = jv.go(r.recno); !s) return s;
            row_io w(jv);
            for (int i = 5; i <= 30; ++i) w.set(fmt::format("c{}", i), tables::Value(r2(r.col.c[i])));
            if (totals) {
                const double* c = r.col.c;
                // The five rate pairs are summed, and c10 is then added to the base alone. With c6
                // = 100, c7 = 19 and c10 = 50, `baza_fct` is 100, `tva_fct` and `tva_ex` are 19
                // and `baza_ex` is 150.
                double bf = r2(c[6] + c[8] + c[19] + c[21] + c[23]), tf = r2(c[7] + c[9] + c[20] + c[22] + c[24]);
                w.set("baza_fct", tables::Value(bf));
                w.set("tva_fct", tables::Value(tf));
                w.set("baza_ex", tables::Value(r2(bf + c[10])));
                w.set("tva_ex", tables::Value(tf));
            }
            if (!w.ok()) return w.status();
        }
        return jv.flush();
    }
};

// A register row as the journal reads it.
struct reg {
    // True for an invoice row, false for a payment; key() ties the two together.
    bool e_fct = false;
    int tip_art = 0, e_err = 0;
    std::string nrf, cod_f, nrf_plt;
    Date data_op, data_plt;
    // Index is the rate group. Group 0 carries no VAT, so bases() and vats() sum groups 1 to 3,
    // and the invoice row shows group 0 in c10.
    double val_tot = 0, baza[4] = {}, tva[4] = {};
    bool e_24 = false, e_20 = false;
    double bases() const { return baza[1] + baza[2] + baza[3]; }
    double vats() const { return tva[1] + tva[2] + tva[3]; }
    std::string key() const { return match_key(cod_f, nrf); }
};

base::Result<std::vector<reg>> read_register(tables::Table& t) {
    std::vector<reg> out;
    (void)t.set_order("");
    for (bool more = t.go_top().ok() && !t.eof(); more; more = t.skip(1).ok() && !t.eof()) {
        if (t.deleted()) continue;
        row_io r(t);
        reg x;
        x.e_fct = r.logical("e_fct");
        x.tip_art = static_cast<int>(r.num("tip_art"));
        x.e_err = static_cast<int>(r.num("e_err"));
        x.nrf = std::string(base::rtrim(r.text("nrf")));
        x.cod_f = std::string(base::rtrim(r.text("cod_f")));
        x.nrf_plt = std::string(base::rtrim(r.text("nrf_plt")));
        x.data_op = r.date("data_op");
        x.data_plt = r.date("data_plt");
        x.val_tot = r.num("val_tot");
        for (int g = 0; g < 4; ++g) {
            x.baza[g] = r.num(fmt::format("baza_fct{}", g));
            if (g) x.tva[g] = r.num(fmt::format("tva_fct{}", g));
        }
        x.e_24 = r.logical("e_24");
        x.e_20 = r.logical("e_20");
        if (!r.ok()) return r.status().error();
        out.push_back(std::move(x));
    }
    return out;
}

// The VAT-on-collection rows of the period.
base::Status collection_rows(calcule::proc& p, tables::Table& jv, const std::vector<reg>& rg, const tva_period& pd,
                             const lookups& lk) {
    struct sums {
        double val = 0, baza = 0, tva = 0;
        int err = 0;
    };
    // Payments are summed by invoice key over two spans: `before` stops ahead of the period and
    // decides whether an old invoice is still open; `upto` runs through the last day and gives
    // what remains to collect.
    std::unordered_map<std::string, sums> before, upto;
    for (auto& r : rg) {
        if (r.e_fct) continue;
        if (r.data_plt < pd.data_tva1) {
            auto& s = before[r.key()];
            s.val += r.val_tot, s.baza += r.bases(), s.tva += r.vats();
        }
        if (r.data_plt <= pd.data_tva2) {
            auto& s = upto[r.key()];
            s.val += r.val_tot, s.baza += r.bases(), s.tva += r.vats(), s.err += r.e_err;
        }
    }
    // The invoice set: each invoice once.
    std::vector<const reg*> invoices;
    // Holds pointers into `rg`, which must not change while they are in use.
    std::unordered_map<std::string, const reg*> in_set;
    for (auto& r : rg) {
        if (!r.e_fct || r.data_op > pd.data_tva2 || in_set.count(r.key())) continue;
        // An invoice from before the period stays while its earlier payments fall short: 1190 with
        // 500 paid is kept, with 1190 paid it is dropped. Absolute values let a negative invoice
        // with negative payments follow the same test. Invoices dated inside the period are not
        // tested.
        if (r.data_op < pd.data_tva1) {
            auto it = before.find(r.key());
            if (it != before.end() && std::fabs(r2(r.val_tot)) <= std::fabs(r2(it->second.val))) continue;
        }
        in_set.emplace(r.key(), &r);
        invoices.push_back(&r);
    }
    auto name_of = [&](const std::string& cod) {
        auto it = lk.partners.find(std::string(base::trim(cod)));
        return it == lk.partners.end() ? std::string() : it->second.den_b;
    };
    auto common = [&](row_io& w, const reg& r, const reg& inv, int e_fct) {
        w.set("grupa", tables::Value(r.tip_art));
        w.set("tip_art", tables::Value(r.tip_art));
        w.set("tx_inv", tables::Value(11));
        // Payment rows also take the invoice's number and date, so they sort with their invoice
        // under the `nrf` tag.
        w.set("nrf", tables::Value(inv.nrf));
        w.set("cod_f", tables::Value(r.cod_f));
        w.set("den_b", tables::Value(name_of(r.cod_f)));
        w.set("data_fct", tables::Value(inv.data_op));
        w.set("e_fct", tables::Value(e_fct));
    };
    for (const reg* inv : invoices) {
        if (auto s = jv.append_blank(); !s) return s;
        row_io w(jv);
        common(w, *inv, *inv, 1);
        w.set("data", tables::Value(inv->data_op));
        sums paid;
        if (auto it = upto.find(inv->key()); it != upto.end()) paid = it->second;
        w.set("e_err", tables::Value(paid.err));
        w.set("c5", tables::Value(r2(inv->val_tot)));
        // What is still pending at the end of the period: a base of 1000 with 400 collected gives
        // 600. `paid` starts at zero, so an invoice without payments shows its full amounts.
        w.set("baza_neex", tables::Value(r2(inv->bases() - paid.baza)));
        w.set("tva_neex", tables::Value(r2(inv->vats() - paid.tva)));
        w.set("baza_fct", tables::Value(r2(inv->bases())));
        w.set("tva_fct", tables::Value(r2(inv->vats())));
        w.set("c10", tables::Value(r2(inv->baza[0])));
        if (!w.ok()) return w.status();
    }
    for (auto& r : rg) {
        // Both end days belong to the period. A payment whose invoice is not in the set gets no
        // row.
        if (r.e_fct || r.data_plt < pd.data_tva1 || r.data_plt > pd.data_tva2) continue;
        auto it = in_set.find(r.key());
        if (it == in_set.end()) continue;
        const reg& inv = *it->second;
        if (auto s = jv.append_blank(); !s) return s;
        row_io w(jv);
        common(w, r, inv, 2);
        w.set("data", tables::Value(r.data_op));
        w.set("nrf_plt", tables::Value(r.nrf_plt));
        w.set("data_plt", tables::Value(r.data_plt));
        w.set("e_err", tables::Value(r.e_err));
        w.set("plt_tot", tables::Value(r2(r.val_tot)));
        w.set("baza_plt", tables::Value(r2(r.bases())));
        w.set("tva_plt", tables::Value(r2(r.vats())));
        // Groups 2 and 3 have fixed columns, while those of group 1 are chosen below. c5 is not
        // set here; the invoice's total stands on its own row.
        w.set("c8", tables::Value(r2(r.baza[2])));
        w.set("c9", tables::Value(r2(r.tva[2])));
        w.set("c19", tables::Value(r2(r.baza[3])));
        w.set("c20", tables::Value(r2(r.tva[3])));
        int year = year_of(r.data_op);
        int b = 6;
        // The year is that of the payment row's `data_op`, not `data_plt`, and the flags are the
        // invoice's. With `e_24`, 2016 uses c21/c22 and 2017 uses c23/c24; with `e_20` alone, 2017
        // uses c21/c22. Other cases stay in c6/c7.
        if (year == 2016 && inv.e_24) b = 21;
        else if (year == 2017 && inv.e_24) b = 23;
        else if (year == 2017 && inv.e_20) b = 21;
        w.set(fmt::format("c{}", b), tables::Value(r2(r.baza[1])));
        w.set(fmt::format("c{}", b + 1), tables::Value(r2(r.tva[1])));
        w.set("baza_ex", tables::Value(r2(r.bases())));
        w.set("tva_ex", tables::Value(r2(r.vats())));
        if (!w.ok()) return w.status();
    }
    (void)p;
    return jv.flush();
}

// VAT on collection not yet exigible at the end of the period, per document kind, over the
// invoices of the last six months; payments matched by kind, partner and number.
base::Status make_tvai_300(tables::Workspace& w, const std::vector<reg>& rg, const tva_period& pd) {
    // The kind is part of the key, so a sale and a purchase with the same partner and number do
    // not take each other's payments.
    auto key = [](const reg& r) { return std::to_string(r.tip_art) + '\x02' + r.key(); };
    std::unordered_map<std::string, std::pair<double, double>> paid;
    for (auto& r : rg)
        if (!r.e_fct && r.data_op <= pd.data_tva2) {
            auto& s = paid[key(r)];
            s.first += r.bases(), s.second += r.vats();
        }
    // A period ending on 30 June opens the window on 30 December, both days included. Payments
    // above have no lower limit.
    Date from = base::add_months(pd.data_tva2, -6);
    std::map<int, std::pair<double, double>> by_kind;
    for (auto& r : rg) {
        if (!r.e_fct || r.data_op < from || r.data_op > pd.data_tva2) continue;
        auto& k = by_kind[r.tip_art];
        k.first += r.bases(), k.second += r.vats();
        // An invoice of 1000 with 200 VAT, of which 400 and 80 are collected, leaves 600 and 120
        // for its kind.
        if (auto it = paid.find(key(r)); it != paid.end()) {
            k.first -= it->second.first, k.second -= it->second.second;
            paid.erase(it);  // the payments of an invoice count once
        }
    }
    int keep = w.current_area();
    if (w.table("tvai_300")) (void)w.close("tvai_300");
    auto t = w.create_cursor("tvai_300", {tables::fnum("tip_art", 2), tables::fnum("baza", 15, 2), tables::fnum("tva", 15, 2)});
    w.select(keep);
    if (!t) return t.error();
    // With no register rows, as for years before 2013, the cursor exists but stays empty.
    for (auto& [kind, v] : by_kind) {
        if (auto s = (*t)->append_blank(); !s) return s;
        row_io r(**t);
        r.set("tip_art", tables::Value(kind));
        r.set("baza", tables::Value(r2(v.first)));
        r.set("tva", tables::Value(r2(v.second)));
        if (!r.ok()) return r.status();
    }
    return (*t)->go_top();
}

base::Status month_rows(calcule::proc& p, journal& jr, const lookups& lk, int m, int y, bool include, bool rules2012) {
    Date first = base::make_date(y, m, 1);
    // The three openings are forced, so a table left open under one of these aliases is not taken
    // for this month's.
    auto ooo = open_alias(p, 15, first, "ooo", true);
    if (!ooo) return ooo.error();
    auto ccc = open_alias(p, 3, first, "ccc", true);
    if (!ccc) return ccc.error();
    auto jjj = open_alias(p, 10, first, "jjj", true);
    if (!jjj) return jjj.error();
    auto lines = working_set(**ooo, **ccc, **jjj, lk, m, y, rules2012);
    // The outcome is held until the three aliases are closed, so a failure while placing lines
    // does not leave them open.
    base::Status st = lines ? jr.place(*lines, include) : base::Status(lines.error());
    for (const char* a : {"ooo", "ccc", "jjj"}) close1fis(p, a);
    return st;
}

base::Result<tables::Table*> make_temp(tables::Workspace& w) {
    int keep = w.current_area();
    if (w.table("temp")) (void)w.close("temp");
    auto t = w.create_cursor("temp", temp_fields());
    w.select(keep);
    return t;
}

}  // namespace

// Copies the five rate slots into the workspace variables x_cota1 to x_cota5; a later change of a
// slot needs another call.
void jurnal_variabile(tables::Workspace& ws) {
    auto& a = core::goapp();
    double slots[5] = {a.cota_1, a.cota_2, a.cota_3, a.cota_4, a.cota_5};
    for (int i = 0; i < 5; ++i) ws.set_variable(fmt::format("x_cota{}", i + 1), tables::Value(slots[i]));
}

// `s_tval` sets the length: A is a year, S a half, T a quarter, and anything else, blank included,
// one month. For T and month 8, (8 - 1) / 3 * 3 + 1 is 7 by integer division, so the period runs
// from 1 July to 30 September.
tva_period tva_date(int m, int y) {
    std::string s(base::trim(core::goapp().s_tval));
    tva_period pd;
    if (s == "A") pd.xll1 = 1, pd.xll2 = 12;
    else if (s == "S") pd.xll1 = m <= 6 ? 1 : 7, pd.xll2 = pd.xll1 + 5;
    else if (s == "T") pd.xll1 = (m - 1) / 3 * 3 + 1, pd.xll2 = pd.xll1 + 2;
    else pd.xll1 = pd.xll2 = m;
    pd.data_tva1 = base::make_date(y, pd.xll1, 1);
    pd.data_tva2 = base::last_of_month(base::make_date(y, pd.xll2, 1));
    return pd;
}

// Copies the header of the current `temp` record into a new `jv` row and leaves `jv` on that row,
// which row_of relies on. The amounts come later, from journal::write.
base::Status jur_tva_ada(calcule::proc& p, int grupa) {
    auto temp = table_of(p, "temp");
    if (!temp) return temp.error();
    auto jv = table_of(p, "jv");
    if (!jv) return jv.error();
    row_io t(**temp);
    std::string nrf = t.text("nrf"), cod = t.trimmed("cod_f"), den = t.text("den_b"), atr = t.trimmed("atr");
    Date d = t.date("data");
    bool part = t.logical("e_part");
    int tx = static_cast<int>(t.num("tx_inv")), kind = static_cast<int>(t.num("tip_art"));
    if (!t.ok()) return t.status();
    if (auto s = (*jv)->append_blank(); !s) return s;
    row_io w(**jv);
    w.set("grupa", tables::Value(grupa));
    w.set("tip_art", tables::Value(kind));
    w.set("tx_inv", tables::Value(tx));
    w.set("nrf", tables::Value(nrf));
    w.set("data", tables::Value(d));
    w.set("data_fct", tables::Value(d));
    // Without a partner both name and code stay blank. Otherwise `atr` goes in front of the code:
    // `RO` and `123` give `RO123`.
    w.set("den_b", tables::Value(part ? den : std::string()));
    w.set("cod_f", tables::Value(part ? atr + cod : std::string()));
    w.set("e_fct", tables::Value(1));
    return w.status();
}

// The register is rebuilt for each month of the period before it is read, because the collection
// rows and `tvai_300` come from it. Messages are cleared ahead of that, since tvai_nc appends its
// own. `period` is already filled for the caller if a later step fails.
base::Status jur_tva_2013(calcule::proc& p, calcule::run_ctx& ctx, Date date, bool cu_furtxinv, tva_period& period) {
    if (!p.form()) return base::Error{13, "the journal needs a form"};
    tables::Workspace& w = p.form()->workspace();
    ctx.xmess.clear();
    auto v = base::ymd(date);
    period = tva_date(v.month, v.year);
    for (int m = period.xll1; m <= period.xll2; ++m)
        if (auto s = tvai_nc(p, ctx, m, v.year); !s) return s;
    platform::ui().notify("astepatit generarea jurnalelor " + base::to_dmy(period.data_tva1) + "-" +
                          base::to_dmy(period.data_tva2));
    // Clears the notice on whichever return is taken below.
    struct clear_wait {
        ~clear_wait() { platform::ui().notify(""); }
    } clear;

    lookups lk;
    if (auto s = lk.load(p); !s) return s;
    auto jv = make_jv(w, true);
    if (!jv) return jv.error();
    auto temp = make_temp(w);
    if (!temp) return temp.error();

    std::vector<reg> rg;
    if (v.year >= 2013) {
        auto t = open_alias(p, 247, ledger::working_date(), "tvai", false);
        if (!t) return t.error();
        auto r = read_register(**t);
        if (!r) return r.error();
        rg = std::move(*r);
        if (auto s = collection_rows(p, **jv, rg, period, lk); !s) return s;
    }
    // One `journal` serves the whole period, so write() has to wait until the last month is placed
    // and the sums are complete.
    journal jr{p, ctx, **jv, **temp, false, {}};
    for (int m = period.xll1; m <= period.xll2; ++m)
        if (auto s = month_rows(p, jr, lk, m, v.year, cu_furtxinv, false); !s) return s;
    if (auto s = jr.write(true); !s) return s;
    (void)w.close("temp");
    if (auto s = make_tvai_300(w, rg, period); !s) return s;
    if (tables::Table* t = w.table("tvai")) {
        // The path is taken while the table is still open, because `t` must not be used after the
        // closing.
        std::filesystem::path file = t->path();
        (void)w.close("tvai");
        ledger::pakuie1(p, file);
    }
    (void)(*jv)->go_top();
    // Findings are shown but do not fail the run: the journal is complete and the status is still
    // success.
    if (!ctx.xmess.empty()) p.err(ctx.xmess);
    return {};
}

// Builds a single month in the narrow layout. The `true` given to the journal and to month_rows
// must agree: it turns 11 into 2, drops the date test, sends treatment 1 sales to c16 and takes
// the numbering off the messages.
base::Status jur_tva_2012(calcule::proc& p, calcule::run_ctx& ctx, Date date, bool cu_furtxinv) {
    if (!p.form()) return base::Error{13, "the journal needs a form"};
    tables::Workspace& w = p.form()->workspace();
    ctx.xmess.clear();
    lookups lk;
    if (auto s = lk.load(p); !s) return s;
    auto jv = make_jv(w, false);
    if (!jv) return jv.error();
    auto temp = make_temp(w);
    if (!temp) return temp.error();
    auto v = base::ymd(date);
    journal jr{p, ctx, **jv, **temp, true, {}};
    if (auto s = month_rows(p, jr, lk, v.month, v.year, cu_furtxinv, true); !s) return s;
    if (auto s = jr.write(false); !s) return s;
    (void)w.close("temp");
    (void)(*jv)->go_top();
    if (!ctx.xmess.empty()) p.err(ctx.xmess);
    return {};
}

}  // namespace partners
