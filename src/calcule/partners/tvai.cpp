/*
 * Rebuilds one month of the register of VAT on collection and the note 964 that books it.
 * `tvai_nc` opens the tables and runs `rebuild` inside a transaction, so a failure leaves register
 * and note as they were. `run` loads the register into memory, marks the month's rows as gone, and
 * adds invoices, their payments and the day-90 rows. It then splits the payments by rate group,
 * evens out cents and writes the result. The order matters: payments look up invoices already
 * added, and the split needs the invoices' shares.
 */
#include "calcule/partners/tvai.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "base/date.h"
#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/accounts.h"
#include "calcule/partners/vat_common.h"
#include "calcule/proc.h"
#include "calcule/run.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/findfile.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace partners {

using base::Date;
using ledger::row_io;
using ledger::table_of;

namespace {

double r2(double v) { return base::round_to(v, 2); }

// One row of the register as the rebuild works on it.
struct reg_row {
    uint32_t recno = 0;  // 0: a new row
    // Nothing is deleted or written while the month is worked out: `gone` takes a row out of the
    // later steps and `dirty` asks for it to be written. A row that is both is not written.
    bool dirty = false, gone = false;
    int ll = 0, aa = 0;
    // `e_fct` tells an invoice row from a payment row; `e_90` marks the row made for the unpaid
    // rest at day 90, which is otherwise handled as a payment.
    bool e_fct = false, e_90 = false;
    double id15 = 0, id10 = 0;
    std::string nrf, cod_f, nrf_plt;  // as stored, trailing blanks removed
    int tip_art = 0;
    Date data_op, data_plt, data_90;
    double val_tot = 0;
    double baza[4] = {0, 0, 0, 0};  // baza_fct0..3
    double tva[4] = {0, 0, 0, 0};   // tva_fct1..3 in 1..3
    double proc[4] = {0, 0, 0, 0};  // proc_tva0..3
    bool e_24 = false, e_20 = false;
    int e_err = 0;

    // Invoices and payments meet through this key, so a payment finds its invoice only when
    // partner code and number both agree.
    std::string key() const { return match_key(cod_f, nrf); }
    double vat() const { return tva[1] + tva[2] + tva[3]; }
};

// An invoice of the month before it becomes a register row.
struct invoice {
    double id15 = 0;
    std::string nrf, nrf_stored, cod_f;
    int tip_art = 0;
    Date data;
    double baza[4] = {0, 0, 0, 0}, tva[4] = {0, 0, 0, 0};
    double value = 0, vat = 0;
    bool e_24 = false, e_20 = false;
    bool r19 = false, r20 = false, r24 = false;
};

// Groups index the `baza`, `tva` and `proc` arrays: 1 for the high rates, 2 for 9, 3 for 5 and 0
// for no VAT. Another rate, such as 7, gives -1, which must be tested before it is used as an
// index.
int group_of(double rate) {
    double r = r2(rate);
    if (r == 24 || r == 20 || r == 19 || r == 18) return 1;
    if (r == 9) return 2;
    if (r == 5) return 3;
    if (r == 0) return 0;
    return -1;
}

bool in_month(Date d, int m, int y) {
    if (d.empty()) return false;
    auto v = base::ymd(d);
    return v.month == m && v.year == y;
}

int year_of(Date d) { return d.empty() ? 0 : base::ymd(d).year; }

// Day 90 counts for client invoices whose day 90 falls before 2014.
bool under_day90(const reg_row& inv) { return inv.tip_art == 2 && !inv.data_90.empty() && year_of(inv.data_90) < 2014; }

// Field positions are looked up once, so the loop over the register need not search names for each
// row. `tva[0]` has no field and stays -1, which is why `complete` tests only 1 to 3 of it.
struct fields {
    int idul, ll, aa, e_fct, e_90, id15, id10, nrf, cod_f, tip_art, data_op, data_plt, nrf_plt, val_tot;
    int baza[4], tva[4], proc[4];
    int data_90, e_24, e_20, e_err;
    explicit fields(tables::Table& t) {
        auto f = [&](const char* n) { return t.field_index(n); };
        idul = f("idul"), ll = f("ll"), aa = f("aa"), e_fct = f("e_fct"), e_90 = f("e_90");
        id15 = f("id15"), id10 = f("id10"), nrf = f("nrf"), cod_f = f("cod_f"), tip_art = f("tip_art");
        data_op = f("data_op"), data_plt = f("data_plt"), nrf_plt = f("nrf_plt"), val_tot = f("val_tot");
        for (int g = 0; g < 4; ++g) {
            baza[g] = f(fmt::format("baza_fct{}", g).c_str());
            tva[g] = g ? f(fmt::format("tva_fct{}", g).c_str()) : -1;
            proc[g] = f(fmt::format("proc_tva{}", g).c_str());
        }
        data_90 = f("data_90"), e_24 = f("e_24"), e_20 = f("e_20"), e_err = f("e_err");
    }
    bool complete() const {
        for (int i : {idul, ll, aa, e_fct, e_90, id15, id10, nrf, cod_f, tip_art, data_op, data_plt, nrf_plt, val_tot,
                      baza[0], baza[1], baza[2], baza[3], tva[1], tva[2], tva[3], proc[0], proc[1], proc[2], proc[3],
                      data_90, e_24, e_20, e_err})
            if (i < 0) return false;
        return true;
    }
};

base::Result<std::vector<reg_row>> load_register(tables::Table& t, const fields& f) {
    std::vector<reg_row> rows;
    if (auto s = t.set_order(""); !s) return s.error();
    uint32_t n = t.row_count();
    rows.reserve(n);
    // Records are visited by number and deleted ones left out, so `recno` can later bring each row
    // back to its own place.
    for (uint32_t r = 1; r <= n; ++r) {
        if (auto s = t.go(r); !s) return s.error();
        if (t.deleted()) continue;
        reg_row x;
        x.recno = r;
        // A value that cannot be read becomes 0, a blank text, an empty date or false; a failed
        // move, in contrast, stops the load.
        auto num = [&](int i) { auto v = t.get(i); return v ? v->as_number() : 0.0; };
        auto txt = [&](int i) { auto v = t.get(i); return v ? std::string(base::rtrim(v->as_text())) : std::string(); };
        auto dat = [&](int i) { auto v = t.get(i); return v ? v->as_date() : Date{}; };
        auto lg = [&](int i) { auto v = t.get(i); return v ? v->as_bool() : false; };
        x.ll = static_cast<int>(num(f.ll));
        x.aa = static_cast<int>(num(f.aa));
        x.e_fct = lg(f.e_fct);
        x.e_90 = lg(f.e_90);
        x.id15 = num(f.id15);
        x.id10 = num(f.id10);
        x.nrf = txt(f.nrf);
        x.cod_f = txt(f.cod_f);
        x.tip_art = static_cast<int>(num(f.tip_art));
        x.data_op = dat(f.data_op);
        x.data_plt = dat(f.data_plt);
        x.nrf_plt = txt(f.nrf_plt);
        x.val_tot = num(f.val_tot);
        for (int g = 0; g < 4; ++g) {
            x.baza[g] = num(f.baza[g]);
            if (g) x.tva[g] = num(f.tva[g]);
            x.proc[g] = num(f.proc[g]);
        }
        x.data_90 = dat(f.data_90);
        x.e_24 = lg(f.e_24);
        x.e_20 = lg(f.e_20);
        x.e_err = static_cast<int>(num(f.e_err));
        rows.push_back(std::move(x));
    }
    return rows;
}

// Writes the empty values too, because the record may have held another row before, and a field
// left unset would keep that row's value. `idul` is not touched.
base::Status write_row(tables::Table& t, const fields& f, const reg_row& x) {
    std::vector<std::pair<int, tables::Value>> v = {
        {f.ll, tables::Value(x.ll)},          {f.aa, tables::Value(x.aa)},
        {f.e_fct, tables::Value(x.e_fct)},    {f.e_90, tables::Value(x.e_90)},
        {f.id15, tables::Value(x.id15)},      {f.id10, tables::Value(x.id10)},
        {f.nrf, tables::Value(x.nrf)},        {f.cod_f, tables::Value(x.cod_f)},
        {f.tip_art, tables::Value(x.tip_art)}, {f.data_op, tables::Value(x.data_op)},
        {f.data_plt, tables::Value(x.data_plt)}, {f.nrf_plt, tables::Value(x.nrf_plt)},
        {f.val_tot, tables::Value(x.val_tot)}, {f.data_90, tables::Value(x.data_90)},
        {f.e_24, tables::Value(x.e_24)},      {f.e_20, tables::Value(x.e_20)},
        {f.e_err, tables::Value(x.e_err)},
    };
    for (int g = 0; g < 4; ++g) {
        v.emplace_back(f.baza[g], tables::Value(x.baza[g]));
        if (g) v.emplace_back(f.tva[g], tables::Value(x.tva[g]));
        v.emplace_back(f.proc[g], tables::Value(x.proc[g]));
    }
    for (auto& [i, val] : v)
        if (auto s = t.replace(i, val); !s) return s;
    return t.table_update(false, true);
}

// The month's documents on collection: kinds 1, 2 and 8 of treatment 11 dated in the month,
// their lines joined by number, value and VAT summed per rate group.
base::Result<std::vector<invoice>> month_invoices(tables::Table& o, tables::Table& c, int m, int y) {
    std::vector<invoice> docs;
    // Several documents may carry one number, for instance from different suppliers, so each
    // number maps to a list of positions in `docs`; positions stay right while the vector grows.
    std::unordered_map<std::string, std::vector<size_t>> by_nrf;
    for (bool more = o.go_top().ok() && !o.eof(); more; more = o.skip(1).ok() && !o.eof()) {
        row_io r(o);
        int kind = static_cast<int>(r.num("tip_art"));
        if (kind != 1 && kind != 2 && kind != 8) continue;
        if (static_cast<int>(r.num("tx_inv")) != 11) continue;
        Date d = r.date("data");
        if (!in_month(d, m, y)) continue;
        invoice x;
        x.id15 = r.num("id15");
        x.nrf_stored = r.text("nrf");
        x.nrf = std::string(base::rtrim(x.nrf_stored));
        x.cod_f = r.trimmed("cod_f");
        x.tip_art = kind;
        x.data = d;
        if (!r.ok()) return r.status().error();
        by_nrf[std::string(base::trim(x.nrf))].push_back(docs.size());
        docs.push_back(std::move(x));
    }
    if (docs.empty()) return docs;
    int f_refer = c.field_index("refer"), f_cant = c.field_index("cant"), f_in = c.field_index("pret_in"),
        f_out = c.field_index("pret_out"), f_tva = c.field_index("val_tva"), f_rate = c.field_index("tva_c");
    if (f_refer < 0 || f_cant < 0 || f_in < 0 || f_out < 0 || f_tva < 0 || f_rate < 0)
        return base::Error{12, "the document lines lack a field of the register"};
    if (auto s = c.set_order(""); !s) return s.error();
    for (bool more = c.go_top().ok() && !c.eof(); more; more = c.skip(1).ok() && !c.eof()) {
        auto it = by_nrf.find(std::string(base::trim(c.field_bytes(f_refer))));
        if (it == by_nrf.end()) continue;
        auto num = [&](int i) { auto v = c.get(i); return v ? v->as_number() : 0.0; };
        double cant = num(f_cant), p_in = num(f_in), p_out = num(f_out), vat = num(f_tva), rate = num(f_rate);
        for (size_t k : it->second) {
            invoice& x = docs[k];
            // Kind 1 is valued at `pret_in`, the others at `pret_out`. Rounding is done per line:
            // 3 x 1.333 is 3.999 and counts as 4.00.
            double value = r2(cant * (x.tip_art == 1 ? p_in : p_out));
            // A line of an unknown rate stays out of the groups but still enters `value` and
            // `vat`, so the invoice total holds it while the shares of the groups no longer add up
            // to 100.
            int g = group_of(rate);
            if (g >= 0) {
                x.baza[g] += value;
                if (g) x.tva[g] += vat;
            }
            x.value += value;
            x.vat += vat;
            double rr = r2(rate);
            if (rr == 24) x.r24 = x.e_24 = true;
            if (rr == 20) {
                x.r20 = true;
                if (year_of(x.data) >= 2016) x.e_20 = true;
            }
            if (rr == 19) x.r19 = true;
        }
    }
    for (auto& x : docs)
        for (int g = 0; g < 4; ++g) x.baza[g] = r2(x.baza[g]), x.tva[g] = r2(x.tva[g]);
    return docs;
}

// The opening rows arrive already split by group, so total and VAT are added from the parts. The
// rate marks stay false, as no single rates are read here.
base::Result<std::vector<invoice>> opening_invoices(tables::Table& t) {
    std::vector<invoice> docs;
    for (bool more = t.go_top().ok() && !t.eof(); more; more = t.skip(1).ok() && !t.eof()) {
        if (t.deleted()) continue;
        row_io r(t);
        invoice x;
        x.id15 = r.num("id15");
        x.nrf_stored = r.text("nrf");
        x.nrf = std::string(base::rtrim(x.nrf_stored));
        x.cod_f = r.trimmed("cod_f");
        x.data = r.date("data_op");
        x.tip_art = static_cast<int>(r.num("tip_art"));
        for (int g = 0; g < 4; ++g) {
            x.baza[g] = r2(r.num(fmt::format("baza_fct{}", g)));
            if (g) x.tva[g] = r2(r.num(fmt::format("tva_fct{}", g)));
            x.value += x.baza[g];
            x.vat += x.tva[g];
        }
        if (!r.ok()) return r.status().error();
        docs.push_back(std::move(x));
    }
    return docs;
}

// Ensures a chart row of 4428 with the analytic; a read-only chart is left alone.
base::Status ensure_account(tables::Table& f, std::string_view ana) {
    for (bool more = f.go_top().ok() && !f.eof(); more; more = f.skip(1).ok() && !f.eof()) {
        row_io r(f);
        if (r.trimmed("sint") == "4428" && r.trimmed("ana") == ana) return {};
    }
    if (f.read_only()) return {};
    if (auto s = f.append_blank(); !s) return s;
    row_io w(f);
    w.set("key", tables::Value("4428." + std::string(ana)));
    w.set("sint", tables::Value("4428"));
    w.set("ana", tables::Value(std::string(ana)));
    if (!w.ok()) return w.status();
    return f.table_update(false, true);
}

// Every field of the current row blank (numbers 0, texts empty, dates empty, logicals false).
base::Status blank_row(tables::Table& t) {
    const auto& st = t.structure();
    for (int i = 0; i < static_cast<int>(st.size()); ++i) {
        const auto& fd = st[static_cast<size_t>(i)];
        // Autoincrement fields keep their number, and a type outside the list is passed over by
        // the `continue` in the switch, which goes on with the next field.
        if (fd.autoinc) continue;
        tables::Value v;
        switch (fd.type) {
            case 'C': case 'V': case 'M': v = tables::Value(std::string()); break;
            case 'D': v = tables::Value(Date{}); break;
            case 'L': v = tables::Value(false); break;
            case 'N': case 'F': case 'I': case 'B': case 'Y': v = tables::Value(0); break;
            default: continue;
        }
        if (auto s = t.replace(i, v); !s) return s;
    }
    return {};
}

// The rebuild proper, inside the transaction; the tables are open.
struct rebuild {
    // The tables are only borrowed here. `ccc` and `iii` are null in an opening month, and `ini`
    // can be set only in the month that takes in the opening file, so each must be used behind the
    // matching test.
    calcule::proc& p;
    calcule::run_ctx& ctx;
    int m, y;
    bool opening;
    tables::Table& reg;
    tables::Table* ooo;
    tables::Table* ccc;
    tables::Table* iii;
    tables::Table* jjj;
    tables::Table* ini;

    base::Status remove_rows(const std::vector<reg_row>& rows) {
        for (auto& r : rows)
            if (r.recno && r.gone) {
                if (auto s = reg.go(r.recno); !s) return s;
                if (auto s = reg.delete_row(); !s) return s;
                if (auto s = reg.table_update(false, true); !s) return s;
            }
        return reg.table_update(true, true);
    }

    base::Status run() {
        fields f(reg);
        if (!f.complete()) return base::Error{12, "the register tvai lacks a field"};
        auto loaded = load_register(reg, f);
        if (!loaded) return loaded.error();
        // `rows` grows in the steps below, so they remember positions in it and not addresses;
        // rows are marked and never erased, which keeps the positions valid.
        std::vector<reg_row>& rows = *loaded;

        // The month's rows go.
        for (auto& r : rows)
            if (r.ll == m && r.aa == y) r.gone = true;

        // The month's invoices.
        std::vector<invoice> docs;
        if (opening) {
            // An opening month without the opening file's invoices keeps no rows.
            if (!ini) return remove_rows(rows);
            auto d = opening_invoices(*ini);
            if (!d) return d.error();
            docs = std::move(*d);
        } else {
            auto d = month_invoices(*ooo, *ccc, m, y);
            if (!d) return d.error();
            docs = std::move(*d);
            std::string two;
            // The three flags are counted, and two or more put the document in the warning. The
            // rebuild goes on with it all the same, its high rates sharing group 1.
            for (auto& x : docs)
                if (int(x.r19) + int(x.r20) + int(x.r24) > 1) two += " ," + x.nrf_stored;
            if (!two.empty()) {
                platform::ui().message("sunt facturi ce contin suimultan 2 cote mari: " + two, platform::Icon::Warning,
                                       platform::Buttons::Ok, "erori");
                ctx.xmess += two;
                ctx.xmess += calcule::crlf;
            }
        }

        // The 2016 mark on the invoice rows kept.
        for (auto& r : rows)
            if (!r.gone && r.e_fct && r.aa == 2016 && !r.e_20) r.e_20 = r.dirty = true;

        // Invoice rows.
        for (auto& x : docs) {
            // An invoice without VAT has nothing to defer, so it gets no row and its payments find
            // nothing to match.
            if (r2(x.vat) == 0) continue;
            reg_row r;
            r.ll = m, r.aa = y, r.e_fct = true, r.id15 = x.id15, r.nrf = x.nrf, r.cod_f = x.cod_f;
            r.tip_art = x.tip_art, r.data_op = x.data, r.val_tot = r2(x.value + x.vat);
            for (int g = 0; g < 4; ++g) r.baza[g] = x.baza[g], r.tva[g] = x.tva[g];
            // Day 90 is counted in calendar days: an invoice of 1 October 2013 gets 30 December
            // 2013 and falls under the rule, while one of 3 October gets 1 January 2014 and does
            // not.
            r.data_90 = x.data.empty() ? Date{} : Date{x.data.jdn + 90};
            r.e_24 = x.e_24, r.e_20 = x.e_20 || (y == 2016);
            r.dirty = true;
            rows.push_back(std::move(r));
        }

        // Index of the invoice rows by code and number (first one in stored order first).
        auto invoices_by_key = [&]() {
            std::unordered_map<std::string, std::vector<size_t>> idx;
            for (size_t i = 0; i < rows.size(); ++i)
                if (!rows[i].gone && rows[i].e_fct) idx[rows[i].key()].push_back(i);
            return idx;
        };
        // Built once the new invoices are in, so a payment of this month can find an invoice of
        // this month. The split further down uses the same index.
        auto inv_idx = invoices_by_key();

        // Payment rows.
        for (bool more = jjj->go_top().ok() && !jjj->eof(); more; more = jjj->skip(1).ok() && !jjj->eof()) {
            row_io j(*jjj);
            Date d = j.date("data_plt");
            if (!in_month(d, m, y)) continue;
            std::string refer = j.trimmed("refer"), cod = j.trimmed("cod_f");
            if (refer.empty() || cod.empty()) continue;
            auto it = inv_idx.find(match_key(cod, refer));
            if (it == inv_idx.end()) continue;
            double id10 = j.num("id10"), amount = j.num("incasat") + j.num("platit");
            std::string ident(base::rtrim(j.text("ident")));
            if (!j.ok()) return j.status();
            for (size_t k : it->second) {
                // A copy, because `push_back` below may move the vector's storage and leave a
                // reference into it dangling.
                const reg_row inv = rows[k];
                // A payment after day 90 is never registered: the day-90 row made the rest exigible.
                if (under_day90(inv) && d > inv.data_90) continue;
                reg_row r;
                r.ll = m, r.aa = y, r.data_op = d, r.data_plt = d, r.nrf = inv.nrf, r.cod_f = cod, r.id10 = id10;
                r.val_tot = r2(amount), r.nrf_plt = ident, r.tip_art = inv.tip_art;
                r.e_24 = inv.e_24, r.e_20 = inv.e_20, r.dirty = true;
                rows.push_back(std::move(r));
            }
        }

        // Shares of the month's invoices.
        for (auto& r : rows) {
            // Only new invoices get their shares here; rows from earlier months keep those stored
            // with them. A total of 0 is left out because it would be the divisor.
            if (r.gone || !r.e_fct || r.ll != m || r.aa != y || r.recno || r.val_tot == 0) continue;
            // Example: 100 + 19 VAT at 19 and 100 + 9 VAT at 9 make 228, so `proc[1]` is 52.192982
            // and `proc[2]` is 47.807018. Six decimals keep the later split of a payment close to
            // the cent.
            for (int g = 1; g < 4; ++g) r.proc[g] = base::round_to(100 * (r.baza[g] + r.tva[g]) / r.val_tot, 6);
            r.proc[0] = base::round_to(100 * r.baza[0] / r.val_tot, 6);
        }

        // Payments of an invoice by key (all non-invoice rows kept, any month).
        auto payments_by_key = [&]() {
            std::unordered_map<std::string, std::vector<size_t>> idx;
            for (size_t i = 0; i < rows.size(); ++i)
                if (!rows[i].gone && !rows[i].e_fct) idx[rows[i].key()].push_back(i);
            return idx;
        };

        // Day 90.
        {
            auto pay_idx = payments_by_key();
            std::vector<reg_row> added;
            for (auto& inv : rows) {
                if (inv.gone || !inv.e_fct || !under_day90(inv) || !in_month(inv.data_90, m, y)) continue;
                double paid = 0;
                auto it = pay_idx.find(inv.key());
                if (it != pay_idx.end())
                    for (size_t k : it->second) {
                        reg_row& pr = rows[k];
                        // Payments up to and including day 90 reduce the rest, whatever month they
                        // were registered in; later ones are dropped, even rows already stored in
                        // the register.
                        if (pr.data_plt <= inv.data_90) paid += pr.val_tot;
                        else pr.gone = true;  // after day 90
                    }
                // Absolute values let a negative invoice work like a positive one: 124 with 50
                // paid leaves 74, and -124 with -50 paid leaves -74. A fully paid invoice gets no
                // row.
                if (std::fabs(r2(inv.val_tot)) > std::fabs(r2(paid))) {
                    reg_row r;
                    r.ll = m, r.aa = y, r.data_op = inv.data_op, r.data_plt = inv.data_90, r.nrf = inv.nrf;
                    r.nrf_plt = "EXIG.90Z", r.cod_f = inv.cod_f, r.val_tot = r2(inv.val_tot - paid);
                    r.e_90 = true, r.tip_art = 2, r.dirty = true;
                    added.push_back(std::move(r));
                }
            }
            for (auto& r : added) rows.push_back(std::move(r));
        }

        // Split of the month's payment and day-90 rows.
        for (auto& r : rows) {
            // Rows of other months keep the split they were stored with; the new day-90 rows are
            // split here like payments.
            if (r.gone || r.e_fct || r.ll != m || r.aa != y) continue;
            auto it = inv_idx.find(r.key());
            const reg_row* inv = nullptr;
            if (it != inv_idx.end())
                for (size_t k : it->second)
                    if (!rows[k].gone) {
                        inv = &rows[k];
                        break;
                    }
            if (!inv) {
                r.gone = true;
                continue;
            }
            // The high rate follows the year under which the invoice is registered and not the
            // payment's date, so a 2016 invoice paid in 2017 is still split at 20.
            double c = inv->aa >= 2017 ? 19 : inv->aa == 2016 ? 20 : 24;
            double a = r.val_tot;
            const double* pp = inv->proc;
            // The share gives the part of the payment with VAT included, and rate / (100 + rate)
            // takes the VAT out of it. Of 114 paid on the 228 invoice above, registered in 2017,
            // group 1 gets 59.50, that is 50.00 base and 9.50 VAT, and group 2 gets 54.50, that is
            // 50.00 and 4.50.
            r.tva[1] = r2(a * pp[1] / 100 * c / (100 + c));
            r.tva[2] = r2(a * pp[2] / 100 * 9 / 109);
            r.tva[3] = r2(a * pp[3] / 100 * 5 / 105);
            r.baza[1] = r2(a * pp[1] / (100 + c));
            r.baza[2] = r2(a * pp[2] / 109);
            r.baza[3] = r2(a * pp[3] / 105);
            r.baza[0] = r2(a * pp[0] / 100);
            // The parts are rounded one by one and can miss the payment by a cent or so; the
            // difference is put back so that bases and VAT add up to the amount again.
            double diff = r2(a - (r.baza[0] + r.baza[1] + r.baza[2] + r.baza[3] + r.vat()));
            if (diff != 0) {
                // The base of the first group the invoice holds takes the rounding difference.
                int g = pp[1] != 0 ? 1 : pp[2] != 0 ? 2 : pp[3] != 0 ? 3 : 0;
                r.baza[g] = r2(r.baza[g] + diff);
            }
            r.dirty = true;
        }

        // Adjustment of invoices collected in full.
        {
            Date last = base::last_of_month(base::make_date(y, m, 1));
            struct sums {
                double val = 0, baza[4] = {0, 0, 0, 0}, tva[4] = {0, 0, 0, 0};
            };
            std::unordered_map<std::string, sums> paid;
            std::unordered_map<std::string, size_t> first_of_month;
            for (size_t i = 0; i < rows.size(); ++i) {
                const reg_row& r = rows[i];
                if (r.gone || r.e_fct) continue;
                // `emplace` keeps the first position, so the adjustment lands on the invoice's
                // first payment row of the month.
                if (r.ll == m && r.aa == y) first_of_month.emplace(r.key(), i);
                // A payment dated after the month must not make the invoice look collected, though
                // the register may hold it already.
                if (r.data_plt > last) continue;
                sums& s = paid[r.key()];
                s.val += r.val_tot;
                for (int g = 0; g < 4; ++g) s.baza[g] += r.baza[g], s.tva[g] += r.tva[g];
            }
            for (auto& inv : rows) {
                if (inv.gone || !inv.e_fct || inv.data_op > last) continue;
                auto it = paid.find(inv.key());
                if (it == paid.end()) continue;
                const sums& s = it->second;
                // Past this test the invoice is collected in full, so its payments together should
                // carry exactly its VAT; a partly paid one has nothing to settle yet.
                if (std::fabs(r2(inv.val_tot)) > std::fabs(r2(s.val))) continue;
                // Zero or negative after the test above: 100 invoiced and 120 collected give -20,
                // which is reported as collected in excess.
                double coll = r2(std::fabs(inv.val_tot) - std::fabs(s.val));
                if (coll < 0)
                    ctx.xmess += std::string(base::trim(inv.nrf)) + " din " + base::to_dmy(inv.data_op) +
                                 " este supraincasata \r";
                double db[4], dt[4];
                bool any = false;
                for (int g = 0; g < 4; ++g) {
                    // An invoice of 100 + 19 paid as 39.67, 39.67 and 39.66 is split into VAT of
                    // 6.33 three times, 18.99 together, and bases of 100.01. `dt` is then 0.01 and
                    // `db` -0.01, which moves one cent from base to VAT in one payment row.
                    db[g] = r2(inv.baza[g] - s.baza[g]);
                    dt[g] = g ? r2(inv.tva[g] - s.tva[g]) : 0;
                    any = any || db[g] != 0 || dt[g] != 0;
                }
                if (!any) continue;
                auto f1 = first_of_month.find(inv.key());
                if (f1 == first_of_month.end()) continue;
                reg_row& pr = rows[f1->second];
                for (int g = 1; g < 4; ++g) pr.tva[g] = r2(pr.tva[g] + dt[g]), pr.baza[g] = r2(pr.baza[g] + db[g]);
                if (coll < 0) pr.e_err = 1;
                pr.dirty = true;
            }
        }

        // Write the register: the rows that go give their places to the new rows (a rebuilt month
        // reuses its own records), the rest are deleted or appended.
        std::vector<uint32_t> free;
        // If the month had 10 rows and now has 7, seven records are reused and three deleted
        // below; with 12, all ten are reused and two appended.
        for (auto& r : rows)
            if (r.recno && r.gone) free.push_back(r.recno);
        size_t next_free = 0;
        for (auto& r : rows) {
            if (r.gone || !r.dirty) continue;
            if (r.recno) {
                if (auto s = reg.go(r.recno); !s) return s;
            } else if (next_free < free.size()) {
                if (auto s = reg.go(free[next_free++]); !s) return s;
                if (reg.deleted())
                    if (auto s = reg.recall(); !s) return s;
            } else if (auto s = reg.append_blank(); !s) {
                return s;
            }
            if (auto s = write_row(reg, f, r); !s) return s;
        }
        for (; next_free < free.size(); ++next_free) {
            if (auto s = reg.go(free[next_free]); !s) return s;
            if (auto s = reg.delete_row(); !s) return s;
            if (auto s = reg.table_update(false, true); !s) return s;
        }
        if (auto s = reg.table_update(true, true); !s) return s;

        // Note 964.
        if (opening || !iii) return {};
        // The old lines are listed before any is written, so lines appended below are not taken
        // for old ones.
        std::vector<uint32_t> old_lines;
        (void)iii->set_order("");
        for (bool more = iii->go_top().ok() && !iii->eof(); more; more = iii->skip(1).ok() && !iii->eof()) {
            if (iii->deleted()) continue;
            auto n = iii->get("nr_nota");
            if (!n) return n.error();
            if (static_cast<int>(n->as_number()) == 964) old_lines.push_back(iii->recno());
        }
        size_t next_line = 0;
        for (auto& r : rows) {
            // One line is booked per payment or day-90 row, not per invoice; rows of kind 8 stay
            // in the register without a note line.
            if (r.gone || r.e_fct || r.ll != m || r.aa != y) continue;
            if (r.tip_art != 1 && r.tip_art != 2) continue;
            double vat = r2(r.vat());
            if (vat == 0) continue;
            bool supplier = r.tip_art == 1;
            if (next_line < old_lines.size()) {
                // The month's earlier note line takes the new one, every field anew.
                if (auto s = iii->go(old_lines[next_line++]); !s) return s;
                if (auto s = blank_row(*iii); !s) return s;
            } else if (auto s = iii->append_blank(); !s) {
                return s;
            }
            row_io w(*iii);
            w.set("nr_nota", tables::Value(964));
            w.set("nr_lucrnou", tables::Value(98));
            w.set("jur", tables::Value("TVAI"));
            w.set("text", tables::Value(std::string(supplier ? "TVA deductibila la plata doc." : "TVA colectata la incasare doc.") + r.nrf));
            w.set("suma", tables::Value(vat));
            w.set("data", tables::Value(r.data_op));
            // The VAT leaves account 4428: for a supplier it is debited to 4426, for a client it
            // is credited to 4427. `key_d` and `key_c` repeat account and analytic joined by a
            // dot, so they must be changed together with the separate fields.
            w.set("s_deb", tables::Value(supplier ? "4426" : "4428"));
            w.set("a_deb", tables::Value(supplier ? "" : "CL"));
            w.set("key_d", tables::Value(supplier ? "4426" : "4428.CL"));
            w.set("s_cdt", tables::Value(supplier ? "4428" : "4427"));
            w.set("a_cdt", tables::Value(supplier ? "DD" : ""));
            w.set("key_c", tables::Value(supplier ? "4428.DD" : "4427"));
            if (!w.ok()) return w.status();
            if (auto s = iii->table_update(false, true); !s) return s;
        }
        for (; next_line < old_lines.size(); ++next_line) {
            if (auto s = iii->go(old_lines[next_line]); !s) return s;
            if (auto s = iii->delete_row(); !s) return s;
            if (auto s = iii->table_update(false, true); !s) return s;
        }
        return iii->table_update(true, true);
    }
};

}  // namespace

base::Status tvai_nc(calcule::proc& p, calcule::run_ctx& ctx, int m, int y) {
    if (!p.form()) return base::Error{13, "tvai_nc needs a form"};
    tables::Workspace& w = p.form()->workspace();
    auto& app = core::goapp();

    auto reg = open_alias(p, 247, ledger::working_date(), "tvai", false);
    if (!reg) return reg.error();
    if (app.s_tva == 0 || app.s_tva == 2 || y < 2013) return {};
    platform::ui().notify(fmt::format("asteptati NC TVA la incasare {:>4}/{:>2}", y, m));
    // The destructor clears the wait text on each way out, errors included.
    struct clear_wait {
        ~clear_wait() { platform::ui().notify(""); }
    } clear;

    auto f = table_of(p, "f");
    if (!f) return f.error();
    // The chart rows are added before the transaction starts, so they remain even when the rebuild
    // is rolled back.
    if (auto s = ensure_account(**f, "CL"); !s) return s;
    if (auto s = ensure_account(**f, "DD"); !s) return s;

    Date first = base::make_date(y, m, 1);
    auto ooo = open_alias(p, 15, first, "ooo", true);
    if (!ooo) return ooo.error();
    // A month whose documents are read-only is not an error: the answer is success, with register
    // and note unchanged.
    if ((*ooo)->read_only()) {
        (void)w.close("ooo");
        return {};
    }

    Date incep = app.data_incep;
    // Months before the first month of data are opening months. With data from March 2015,
    // February takes in the opening file, while January gets no invoices from it and `run` only
    // clears its rows.
    bool opening = !incep.empty() && first < base::first_of_month(incep);
    if (app.efxp) platform::ui().print_line(fmt::format("fac NC TVAI {} {} {}", y, m, opening ? ".T." : ".F."));

    // Every table is open before anything is deleted.
    tables::Table* ccc = nullptr;
    tables::Table* iii = nullptr;
    tables::Table* ini = nullptr;
    // The opening file's invoices enter once: in the month just before the first month of data.
    bool opening_invoices = opening && base::add_months(first, 1) == base::first_of_month(incep);
    if (opening_invoices) {
        ini = w.table("tva_ini");
        if (!ini) {
            // The table is used as it is if already open. When the file is not found `ini` stays
            // null, which is no error: `run` then just removes the month's rows.
            auto file = core::find_nocase(app.calefis, "tva_ini.dbf");
            if (file) {
                tables::UseOptions o;
                o.area = w.free_area();
                o.alias = "tva_ini";
                o.read_only = true;
                auto t = w.use(*file, o);
                if (!t) return t.error();
                ini = *t;
            }
        }
    } else if (!opening) {
        auto c = open_alias(p, 3, first, "ccc", true);
        if (!c) return c.error();
        ccc = *c;
        auto i = open_alias(p, 1, first, "iii", true);
        if (!i) return i.error();
        iii = *i;
    }
    auto jjj = open_alias(p, 10, first, "jjj", true);
    if (!jjj) return jjj.error();

    if (auto s = w.begin_transaction(); !s) return s;
    rebuild rb{p, ctx, m, y, opening, **reg, *ooo, ccc, iii, *jjj, ini};
    base::Status st = rb.run();
    // A failed commit is handled like a failed rebuild: both end in a rollback, and the error
    // returned is theirs, not the rollback's.
    if (st) st = w.end_transaction();
    if (!st) (void)w.rollback();
    // Closed after success and failure of the rebuild alike; the register and the opening file are
    // not in the list.
    for (const char* a : {"ooo", "jjj", "ccc", "iii"}) close1fis(p, a);
    return st;
}

}  // namespace partners
