/*
 * Loads a company's lookup tables into maps in one pass each, and opens another month's table
 * without disturbing the selected area. `read_company` walks its tables through `each_row`, which
 * stops at the first failure and hands it back. `open_month` borrows the form's data layer and
 * resets the switch it changes there, even when an exception passes through.
 */
#include "calcule/partners/month_files.h"

#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/proc.h"
#include "core/comune.h"
#include "core/fatal.h"
#include "tables/errors.h"
#include "tables/workspace.h"

namespace partners {

using ledger::row_io;

std::string trimmed(std::string_view s) { return std::string(base::trim(s)); }

// " 401 " with "12" gives "401.12"; with a blank analytic it gives "401".
std::string kont_of(std::string_view sint, std::string_view ana) {
    std::string s = trimmed(sint), a = trimmed(ana);
    return a.empty() ? s : s + "." + a;
}

// The pointer leads into the map, so it lives no longer than this object; null means an unknown
// code.
const partner_info* company_maps::partner(const std::string& cod_f) const {
    auto it = partners.find(cod_f);
    return it == partners.end() ? nullptr : &it->second;
}
const instrument_info* company_maps::instrument(int bc) const {
    auto it = instruments.find(bc);
    return it == instruments.end() ? nullptr : &it->second;
}
bool company_maps::counts(int tip_doc) const {
    auto it = dp.find(tip_doc);
    return it != dp.end() && it->second == 1;
}

base::Status each_row(tables::Table& t, const std::function<base::Status(tables::Table&)>& f) {
    std::string old = t.order();
    if (!old.empty())
        if (auto s = t.set_order(""); !s) return s;
    base::Status st;
    for (auto s = t.go_top(); !t.eof(); s = t.skip(1)) {
        if (!s) {
            st = s;
            break;
        }
        if (st = f(t); !st) break;
    }
    // Runs after a failure too. Its own status is dropped so that the first error is the one
    // returned.
    if (!old.empty()) (void)t.set_order(old);
    return st;
}

base::Result<company_maps> read_company(calcule::proc& p) {
    company_maps m;
    auto l = ledger::table_of(p, "l");
    if (!l) return l.error();
    auto s = each_row(**l, [&](tables::Table& t) {
        row_io r(t);
        // With a repeated `cod_f` the last row wins, while `try_emplace` below keeps the first row
        // of a repeated key.
        partner_info& pi = m.partners[r.trimmed("cod_f")];
        pi.den_b = r.text("den_b");
        pi.cod = r.trimmed("cod");
        pi.tip = static_cast<int>(r.num("tip"));
        pi.tva = static_cast<int>(r.num("tva"));
        return r.status();
    });
    if (!s) return s.error();
    if (auto b = ledger::table_of(p, "banci")) {
        s = each_row(**b, [&](tables::Table& t) {
            row_io r(t);
            int crt = static_cast<int>(r.num("crt"));
            m.instruments.try_emplace(crt, instrument_info{r.text("den_b"), static_cast<int>(r.num("valuta"))});
            return r.status();
        });
        if (!s) return s.error();
    }
    if (auto d = ledger::table_of(p, "tip_doc")) {
        s = each_row(**d, [&](tables::Table& t) {
            row_io r(t);
            m.dp.try_emplace(static_cast<int>(r.num("ord")), static_cast<int>(r.num("dp")));
            return r.status();
        });
        if (!s) return s.error();
    }
    return m;
}

base::Result<tables::Table*> open_month(calcule::proc& p, int crt, base::Date month, int area,
                                        const std::string& alias) {
    auto wsr = ledger::workspace_of(p);
    if (!wsr) return wsr.error();
    if (!p.form()) return base::make_error(tables::err::no_table, "no form runs the procedure");
    tables::Workspace& w = **wsr;
    // Frees both the alias, wherever it is open, and the target area before anything is opened.
    if (w.used(alias)) (void)w.close(alias);
    w.close_area(area);
    int keep = w.current_area();
    w.select(area);
    core::comune& c = p.form()->data_layer();
    bool old = c.open_if_present;
    // Set for this one call; both the normal path and the catch put the old value back.
    c.open_if_present = true;
    bool opened = false;
    try {
        opened = c.open_fis(crt, month, {}, alias);
    } catch (...) {
        c.open_if_present = old;
        w.select(keep);
        throw;
    }
    c.open_if_present = old;
    w.select(keep);
    // A null table is a success here, so callers must test the pointer as well as the result.
    if (!opened) return static_cast<tables::Table*>(nullptr);
    tables::Table* t = w.table(alias);
    if (!t) return base::make_error(tables::err::alias_not_found, "no alias " + alias);
    return t;
}

}  // namespace partners
