#include "calcule/ledger/account_checks.h"

#include <cstdlib>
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
    std::string t(base::trim(s));
    return t.empty() ? 0 : std::strtod(t.c_str(), nullptr);
}
}  // namespace

base::Result<bool> val_ct(calcule::proc& p, std::string_view sint, std::string_view ana) {
    auto f = table_of(p, "f");
    if (!f) return f.error();
    std::string a = val(ana) >= 900000 ? std::string() : std::string(ana);
    std::string keep = (*f)->order();
    auto found = seek_in(**f, "key", Value(sir_cont(sint, a)));
    (void)(*f)->set_order(keep);
    return found;
}

base::Result<bool> v_ctcas(calcule::proc& p, std::string_view sint, std::string_view ana) {
    if (val(sint) == 0 && val(ana) == 0 && base::trim(sint).find_first_not_of("0") == std::string_view::npos &&
        base::trim(ana).find_first_not_of("0") == std::string_view::npos)
        return true;
    return val_ct(p, sint, ana);
}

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
            if (found) break;
            continue;
        }
        const double sign = l.logical("in") ? 1 : -1;
        const double value = sign * base::round_to(l.num("cant") * l.num("pret_in"), z);
        const double rate = l.num("tva_c"), tva = sign * l.num("val_tva");
        if (!l.ok()) return l.status().error();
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

}  // namespace ledger
