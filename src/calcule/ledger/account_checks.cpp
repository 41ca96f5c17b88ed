/*
 * Checks accounts and declaration rows and adds up invoices and payments, working on tables found
 * by fixed aliases in the form's workspace. v_ctcas lets an empty account through and hands the
 * rest to val_ct, which seeks the account's key in the chart. clcffr, d394_valid and balfc1 walk
 * their tables row by row and read fields through row_io. These seeks and walks move the current
 * row of the tables they run over, so a caller cannot count on its old position there.
 */
#include "calcule/ledger/account_checks.h"

#include <array>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/accounts.h"
#include "calcule/proc.h"
#include "calcule/run.h"
#include "core/app.h"
#include "tables/workspace.h"

namespace ledger {

namespace {
using tables::Value;

// The numeric value of a text as the host's VAL reads it (leading blanks, digits, a sign).
double val(std::string_view s) {
    // The copy gives strtod the closing zero byte that a string_view does not promise. A text that
    // does not start with a number reads as 0.
    std::string t(base::trim(s));
    return t.empty() ? 0 : std::strtod(t.c_str(), nullptr);
}
}  // namespace

// The chart's order is set back whether the seek found a row, found none or failed, but its
// current row may have moved. With "401" and "900001" the analytic is dropped and the key sought
// is "401 ".
base::Result<bool> val_ct(calcule::proc& p, std::string_view sint, std::string_view ana) {
    auto f = table_of(p, "f");
    if (!f) return f.error();
    std::string a = val(ana) >= 900000 ? std::string() : std::string(ana);
    std::string keep = (*f)->order();
    auto found = seek_in(**f, "key", Value(sir_cont(sint, a)));
    (void)(*f)->set_order(keep);
    return found;
}

// A numeric value of 0 is not enough to pass, since "ABC" also reads as 0: each part must hold
// nothing but zeros, apart from blanks around them. So "" with "00" passes, while "ABC" goes on to
// val_ct.
base::Result<bool> v_ctcas(calcule::proc& p, std::string_view sint, std::string_view ana) {
    if (val(sint) == 0 && val(ana) == 0 && base::trim(sint).find_first_not_of("0") == std::string_view::npos &&
        base::trim(ana).find_first_not_of("0") == std::string_view::npos)
        return true;
    return val_ct(p, sint, ana);
}

// Works on the invoice in the current row of `o`. One pass over its lines computes all the sums,
// and `kind` only picks which one is returned. Before the final rounding, the exempt value and the
// two bases add up to `total`, which holds no VAT.
base::Result<double> clcffr(calcule::proc& p, int kind, base::Date datatva) {
    auto ot = table_of(p, "o");
    if (!ot) return ot.error();
    auto ct = table_of(p, "c");
    if (!ct) return ct.error();
    tables::Table& o = **ot;
    tables::Table& c = **ct;
    const auto& app = core::goapp();
    row_io h(o);
    const std::string nrf = h.text("nrf");
    const base::Date data = h.date("data");
    if (!h.ok()) return h.status().error();
    const bool in_vat = data >= datatva;
    double exempt = 0, base_r = 0, tva_r = 0, base_s = 0, tva_s = 0, total = 0;
    const int z = app.s_zeci;
    std::string keep = c.order();
    auto found = seek_in(c, "refer", Value(std::string(base::rtrim(nrf))));
    // This tests for an error of the seek, not for a missing row. A seek that works but finds no
    // line still leaves `found` true here, and the loop then adds nothing.
    if (!found) {
        // Without the tag, the lines are found by a pass over the table.
        if (auto s = c.set_order(""); !s) return s.error();
        if (auto s = c.go_top(); !s) return s.error();
    }
    const std::string want(base::rtrim(nrf));
    for (; !c.eof(); (void)c.skip(1)) {
        row_io l(c);
        std::string refer = l.trimmed("refer");
        if (refer != want) {
            // In `refer` order the lines of one invoice stand together, so the first other number
            // ends them. In table order they may be anywhere, and the pass must go on to the end.
            if (found) break;
            continue;
        }
        const double sign = l.logical("in") ? 1 : -1;
        const double value = sign * base::round_to(l.num("cant") * l.num("pret_in"), z);
        const double rate = l.num("tva_c"), tva = sign * l.num("val_tva");
        if (!l.ok()) return l.status().error();
        // For an invoice dated before `datatva`, the line's `val_tva` enters no sum, so the total
        // is the plain value of the lines.
        if (!in_vat || rate == 0) {
            exempt += value;
        } else if (rate == app.cota_1) {
            base_r += value;
            tva_r += tva;
        } else if (rate == app.cota_2) {
            base_s += value;
            tva_s += tva;
        } else {
            // Another rate: its VAT at its own rate, a base worked back from that VAT at the
            // standard rate, the rest of the value exempt.
            const double own = base::round_to(value * rate / 100, z);
            // With a value of 1000, a rate of 5 and `cota_2` at 20, `own` is 50, `back` is 250 and
            // the other 750 goes to exempt. With `cota_2` at 0 nothing is divided and the whole
            // value is exempt.
            const double back = app.cota_2 != 0 ? base::round_to(own * 100 / app.cota_2, z) : 0;
            tva_s += own;
            base_s += back;
            exempt += value - back;
        }
        total += value;
    }
    (void)c.set_order(keep);
    auto r = [&](double v) { return base::round_to(v, z); };
    switch (kind) {
    case 1: {
        const double t = r(total + tva_r + tva_s);
        if (auto s = o.replace("val_tot", Value(t)); !s) return s.error();
        return t;
    }
    case 2: return r(base_s);
    case 3: return r(tva_s);
    case 4: return r(exempt);
    case 5: return r(base_r);
    case 6: return r(tva_r);
    default: return 0.0;
    }
}

// A partner that passes all the checks gets an empty text, which clears the messages of an earlier
// run. The filter is dropped first so that rows it would hide are checked too. An error ends the
// pass at once, with the rows before it already rewritten.
base::Status d394_valid(calcule::proc& p, double idh) {
    auto wft = table_of(p, "wf");
    if (!wft) return wft.error();
    auto wbt = table_of(p, "wben");
    if (!wbt) return wbt.error();
    tables::Table& wf = **wft;
    tables::Table& wben = **wbt;
    if (auto s = wf.set_filter(""); !s) return s;
    const std::string cr(calcule::crlf);
    for (auto s = wf.go_top(); !wf.eof(); s = wf.skip(1)) {
        if (!s) return s;
        row_io r(wf);
        if (r.num("idh") != idh) continue;
        const double id12 = r.num("id12");
        if (!r.ok()) return r.status();
        auto found = seek_in(wben, "id12", Value(id12));
        if (!found) return found.error();
        std::string text;
        if (!*found) {
            text = "CIF nevalidat" + cr + "CIF necompletat" + cr + "Tert neplatitor TVA" + cr;
        } else {
            row_io b(wben);
            const bool valid = b.logical("valid_cif");
            std::string code = b.trimmed("cod_f_394");
            const int tva = static_cast<int>(b.num("tva"));
            if (!b.ok()) return b.status();
            // The code as a whole number: its digits without leading zeros.
            std::string digits;
            for (char ch : code)
                if (ch >= '0' && ch <= '9') digits += ch;
            // "RO0123" is left as "123". For a code of zeros only, the search gives npos and erase
            // clears the whole text, so "000" counts as not filled in.
            digits.erase(0, digits.find_first_not_of('0'));
            if (!valid) text += "CIF nevalidat" + cr;
            if (digits.empty()) text += "CIF necompletat" + cr;
            if (digits.size() > 12) text += "posibil CNP" + cr;
            if (tva != 1 && tva != 3) text += "Tert neplatitor TVA" + cr;
        }
        if (auto w = wf.replace("erori1", Value(text)); !w) return w;
    }
    if (auto s = wf.flush(); !s) return s;
    if (auto s = wf.go_top(); !s) return s;
    auto ws = workspace_of(p);
    if (ws) (void)(*ws)->select("wf");
    return {};
}

base::Result<std::string> balfc1(calcule::proc& p, std::string_view cod_f) {
    auto wsr = workspace_of(p);
    if (!wsr) return wsr.error();
    tables::Workspace& ws = **wsr;
    auto ot = table_of(p, "o");
    if (!ot) return ot.error();
    auto tt = table_of(p, "tip_doc");
    if (!tt) return tt.error();
    auto jt = table_of(p, "j");
    if (!jt) return jt.error();
    auto lt = table_of(p, "l");
    if (!lt) return lt.error();
    const base::Date F = base::first_of_month(working_date()), L = base::last_of_month(working_date());
    const base::Date J = base::make_date(base::ymd(F).year, 1, 1);
    // Gives 0 for the working month, 1 from 1 January up to that month, 2 before 1 January and -1
    // after the month, which callers skip. For a working date of 15 March 2024, 10 February is 1,
    // 20 December 2023 is 2 and 2 April is -1. In January, F equals J and nothing falls in 1.
    auto period = [&](base::Date d) { return d >= F && d <= L ? 0 : d >= J && d < F ? 1 : d < J ? 2 : -1; };

    std::set<int> dp;
    for (auto s = (*tt)->go_top(); !(*tt)->eof(); s = (*tt)->skip(1)) {
        if (!s) return s.error();
        row_io r(**tt);
        if (r.num("dp") == 1) dp.insert(static_cast<int>(r.num("ord")));
    }
    // Per fiscal code: [period][0 supplier invoices, 1 client invoices, 2 collections, 3 payments].
    std::map<std::string, std::array<std::array<double, 4>, 3>> sums;
    for (auto s = (*ot)->go_top(); !(*ot)->eof(); s = (*ot)->skip(1)) {
        if (!s) return s.error();
        row_io r(**ot);
        const int kind = static_cast<int>(r.num("tip_art"));
        if ((kind != 1 && kind != 2) || !dp.count(static_cast<int>(r.num("tip_doc")))) continue;
        const int per = period(r.date("data"));
        if (per < 0) continue;
        // A code met for the first time starts with all its sums at zero, because the map
        // value-initializes the new entry.
        sums[r.trimmed("cod_f")][static_cast<size_t>(per)][kind == 1 ? 0 : 1] += r.num("val_tot");
        if (!r.ok()) return r.status().error();
    }
    for (auto s = (*jt)->go_top(); !(*jt)->eof(); s = (*jt)->skip(1)) {
        if (!s) return s.error();
        row_io r(**jt);
        std::string code = r.trimmed("cod_f");
        if (code.empty()) continue;
        const int per = period(r.date("data_plt"));
        if (per < 0) continue;
        auto& a = sums[code][static_cast<size_t>(per)];
        a[2] += r.num("incasat");
        a[3] += r.num("platit");
        if (!r.ok()) return r.status().error();
    }

    tables::Structure cols = (*lt)->structure();
    for (auto& c : cols) {  // the cursor takes the partners' ids as they are
        c.autoinc = false;
        c.autoinc_next = 0;
        c.autoinc_step = 0;
    }
    // These names pair by position with `vals` further down, so a change to one list needs the
    // same change in the other and in the loop's count of 10.
    static const char* extra[] = {"sold_f", "sold_c", "cdt_f", "deb_c", "cdti_f", "debi_c", "deb_f", "cdt_c", "debi_f", "cdti_c"};
    for (const char* e : extra) cols.push_back(tables::fnum(e, 15, 2));
    int keep = ws.current_area();
    auto bt = ws.create_cursor("BTEMP", cols);
    // Done before `bt` is tested, so the caller's area is selected again even when the cursor
    // could not be made.
    ws.select(keep);
    if (!bt) return bt.error();
    tables::Table& b = **bt;
    tables::Table& l = **lt;
    const std::string want(base::trim(cod_f));
    for (auto s = l.go_top(); !l.eof(); s = l.skip(1)) {
        if (!s) return s.error();
        row_io r(l);
        std::string code = r.trimmed("cod_f");
        if (!cod_f.empty() && code != want) continue;
        if (auto a = b.append_blank(); !a) return a.error();
        // The cursor was built from this same structure with the extra columns at its end, so
        // column k is the same field in both tables.
        for (size_t k = 0; k < l.structure().size(); ++k) {
            auto v = l.get(static_cast<int>(k));
            if (!v) return v.error();
            if (auto w = b.replace(static_cast<int>(k), *v); !w) return w.error();
        }
        std::array<std::array<double, 4>, 3> z{};
        // A partner without invoices or payments still gets its row, with zeros from `z`.
        auto it = sums.find(code);
        const auto& a = it == sums.end() ? z : it->second;
        // Supplier invoices of 500 before 1 January less payments of 300 give a `sold_f` of 200;
        // with 100 more invoiced from 1 January up to the month, `cdti_f` becomes 300.
        const double sold_f = a[2][0] - a[2][3], sold_c = a[2][1] - a[2][2];
        const double vals[] = {sold_f,  sold_c,  a[0][0], a[0][1], a[1][0] + sold_f,
                               a[1][1] + sold_c, a[0][3], a[0][2], a[1][3], a[1][2]};
        for (size_t k = 0; k < 10; ++k)
            if (auto w = b.replace(extra[k], Value(base::round_to(vals[k], 2))); !w) return w.error();
    }
    (void)b.go_top();
    return std::string();
}

}  // namespace ledger
