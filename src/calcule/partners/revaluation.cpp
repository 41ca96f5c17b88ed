/*
 * Brings the lei value of a currency instrument to its value at a given rate and books the
 * difference in `j`; separately, finds a bank's code for an account number. The revaluation takes
 * the instrument from `banci` and the operation type with its accounts from `opp`, sums the
 * month's rows of `j`, adds the ledger's balances, then writes to `regul_bc` and to `j`. Earlier
 * revaluation rows stay out of the sums and are deleted before the new one is appended, so a
 * second run replaces the booking in `j`.
 */
#include "calcule/partners/revaluation.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/balances.h"
#include "calcule/partners/keep.h"
#include "calcule/proc.h"
#include "calcule/run.h"
#include "core/app.h"
#include "core/helpers.h"
#include "tables/errors.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;

namespace partners {

using ledger::row_io;
using ledger::table_of;

namespace {

// A file of the installation folder by name, letters compared without regard to case.
fs::path install_file(const std::string& name) {
    fs::path dir = core::goapp().caleins;
    fs::path exact = dir / name;
    // The exact name is tried first, so the folder is listed only when the name differs in case or
    // the file is absent.
    if (fs::exists(exact)) return exact;
    std::error_code ec;
    // With `ec` passed, a folder that cannot be opened gives an empty listing instead of an
    // exception. The exact path is then returned and the caller finds out that the file is absent.
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (base::ascii_upper(e.path().filename().string()) == base::ascii_upper(name)) return e.path();
    return exact;
}

// A table already open under the alias is used as it stands; otherwise the file is opened
// read-only in a free area, without changing the selected one.
base::Result<tables::Table*> open_install(tables::Workspace& w, const std::string& alias, const std::string& file) {
    if (auto* t = w.table(alias)) return t;
    tables::UseOptions o;
    o.area = w.free_area();
    o.alias = alias;
    o.read_only = true;
    o.select = false;
    return w.use(install_file(file), o);
}

struct opp_row {
    double tip_op = 0;
    std::string sint3, ana3, sint4, ana4;
};

// The order is switched off so that the scan runs over the records as stored, and the first row
// with tip_art 7 decides. An empty optional means that no such row was found, which the caller
// takes as nothing to do.
base::Result<std::optional<opp_row>> revaluation_type(tables::Table& opp) {
    std::string old = opp.order();
    if (auto s = opp.set_order(""); !s) return s.error();
    std::optional<opp_row> out;
    for (auto s = opp.go_top(); s && !opp.eof(); s = opp.skip(1)) {
        row_io r(opp);
        if (r.num("tip_art") == 7) {
            out = opp_row{r.num("tip_op"), r.trimmed("sint3"), r.trimmed("ana3"), r.trimmed("sint4"), r.trimmed("ana4")};
            if (!r.ok()) return r.status().error();
            break;
        }
        if (!r.ok()) return r.status().error();
    }
    (void)opp.set_order(old);
    return out;
}

// The first row with tip_art 5 whose ord equals the currency number gives the name; without one
// the name stays empty.
std::string currency_name(tables::Table& d, int valuta) {
    std::string name;
    std::string old = d.order();
    (void)d.set_order("");
    for (auto s = d.go_top(); s && !d.eof(); s = d.skip(1)) {
        row_io r(d);
        if (r.num("tip_art") == 5 && r.num("ord") == valuta && r.ok()) {
            name = r.trimmed("denum");
            break;
        }
    }
    (void)d.set_order(old);
    return name;
}

// Created on first use and reused later, so the rows of several revalued instruments gather in one
// cursor.
base::Result<tables::Table*> regul_bc_cursor(tables::Workspace& w) {
    if (auto* t = w.table("regul_bc")) return t;
    tables::UseOptions o;
    o.select = false;
    return w.create_cursor("regul_bc",
                           {tables::fchar("den_bc", 50), tables::fnum("soldl", 12, 2), tables::fnum("soldv", 12, 4),
                            tables::fnum("curs", 8, 4), tables::fnum("difc", 18, 2), tables::fchar("kont", 30),
                            tables::fchar("den_vlt", 30)},
                           o);
}

std::string join_account(const std::string& s, const std::string& a) { return s + "." + a; }

}  // namespace

base::Status regul_curs_banca(calcule::proc& p, int bc, double rate) {
    keep_selected keep(p);
    auto wsr = ledger::workspace_of(p);
    if (!wsr) return wsr.error();
    tables::Workspace& w = **wsr;
    auto banci = table_of(p, "banci");
    if (!banci) return banci.error();
    auto j = table_of(p, "j");
    if (!j) return j.error();

    std::string den_b;
    int valuta = 0;
    {
        row_io cur(**banci);
        // When `banci` already stands on the instrument no seek is needed. An instrument that is
        // not found leaves the name empty and the currency 0.
        bool here = !(*banci)->eof() && cur.num("crt") == bc && cur.ok();
        bool found = here;
        if (!here) {
            auto f = ledger::seek_in(**banci, "crt", tables::Value(bc));
            if (!f) return f.error();
            found = *f;
        }
        if (found) {
            row_io b(**banci);
            den_b = b.text("den_b");
            valuta = static_cast<int>(b.num("valuta"));
            if (!b.ok()) return b.status();
        }
    }
    // Tested only after the name is read, because the report line quotes it.
    if (rate == 0) {
        p.err_text(2, "regularizare  " + den_b + " nu se poate calcula, curs=0" + std::string(calcule::crlf));
        return {};
    }
    // Must stay ahead of the deletions below, so that a locked month is left as it was.
    if ((*j)->read_only())
        return base::make_error(tables::err::read_only, "the month is locked: no revaluation of " + den_b);

    auto opp = open_install(w, "opp", "opp.dbf");
    if (!opp) return opp.error();
    auto type = revaluation_type(**opp);
    if (!type) return type.error();
    // Without a revaluation type (or with type 0, which ordinary rows carry) nothing changes.
    if (!*type || (**type).tip_op == 0) return {};
    const opp_row& op = **type;

    // The earlier revaluations of this instrument (any date), then the month's balances.
    tables::Table& jt = **j;
    keep_order_filter kept(jt);
    // A filter left on `j` could hide rows of the instrument from both the sums and the deletion.
    if (auto s = jt.set_filter(""); !s) return s;
    base::Date first = core::data1(ledger::working_date()), last = core::data31(ledger::working_date());
    std::vector<uint32_t> old_rows;
    double lei = 0, vlt = 0;
    auto f = ledger::seek_in(jt, "bc", tables::Value(bc));
    if (!f) return f.error();
    // The walk counts on the seek's order keeping the instrument's rows together: it stops at the
    // first row of another one.
    while (*f && !jt.eof()) {
        row_io r(jt);
        if (r.num("bc") != bc) break;
        if (r.num("tip_op") == op.tip_op) {
            // Only the record number is noted here; deleting waits until the walk is over, so the
            // walk does not run over rows that are being changed.
            old_rows.push_back(jt.recno());
        } else {
            base::Date d = r.date("data_plt");
            if (d >= first && d <= last) {
                lei += r.num("incasat") - r.num("platit") + r.num("dif_fav") - r.num("dif_nefav");
                vlt += r.num("inc_val") - r.num("plt_val");
            }
        }
        if (!r.ok()) return r.status();
        if (auto s = jt.skip(1); !s) return s;
    }
    for (uint32_t rec : old_rows) {
        if (auto s = jt.go(rec); !s) return s;
        if (auto s = jt.delete_row(); !s) return s;
        if (auto s = jt.table_update(); !s) return s;
    }

    // Asked for after the old revaluation rows are gone. Balance 1 joins the lei sum and balance 3
    // the currency sum; one that cannot be had counts as 0.
    auto sold_lei = ledger::soldi_bc(p, bc, 1);
    auto sold_vlt = ledger::soldi_bc(p, bc, 3);
    lei += sold_lei ? *sold_lei : 0.0;
    vlt += sold_vlt ? *sold_vlt : 0.0;

    // With 1000 in currency, rate 4.97 and 4900 lei on the books, dif is 70: a receipt on
    // sint3.ana3. With 5000 lei it is -30: a payment of 30 on sint4.ana4.
    double dif = vlt * rate - lei;
    double incasat = 0, platit = 0;
    std::string sint, ana;
    if (base::round_to(dif, 2) > 0) {  // amounts compare at their decimals
        incasat = dif;
        sint = op.sint3;
        ana = op.ana3;
    } else {
        platit = -dif;
        sint = op.sint4;
        ana = op.ana4;
    }

    // The cursor gets its row even when the difference rounds to zero and nothing is booked in
    // `j`.
    auto rb = regul_bc_cursor(w);
    if (!rb) return rb.error();
    {
        tables::Table& t = **rb;
        std::string den_vlt;
        if (auto* d = w.table("d")) den_vlt = currency_name(*d, valuta);
        if (auto s = t.append_blank(); !s) return s;
        row_io r(t);
        r.set("den_bc", tables::Value(den_b));
        r.set("soldl", tables::Value(lei));
        r.set("soldv", tables::Value(vlt));
        r.set("curs", tables::Value(rate));
        r.set("difc", tables::Value(dif));
        r.set("kont", tables::Value(join_account(sint, ana)));
        r.set("den_vlt", tables::Value(den_vlt));
        if (!r.ok()) return r.status();
        if (auto s = t.flush(); !s) return s;
        (void)t.go_top();
    }

    // Rounded before the test, so a leftover such as 0.004 becomes 0 and adds no row.
    incasat = base::round_to(incasat, 2);
    platit = base::round_to(platit, 2);
    if (incasat != 0 || platit != 0) {
        if (auto s = jt.append_blank(); !s) return s;
        row_io r(jt);
        r.set("bc", tables::Value(bc));
        r.set("data_plt", tables::Value(last));
        r.set("tip_op", tables::Value(op.tip_op));
        r.set("obs", tables::Value(fmt::format("Reevaluare curs la inchidere, sold lei={:.2f} sold vlt={:.2f}",
                                               base::round_to(lei, 2), base::round_to(vlt, 2))));
        r.set("incasat", tables::Value(incasat));
        r.set("platit", tables::Value(platit));
        r.set("sint", tables::Value(sint));
        r.set("ana", tables::Value(ana));
        r.set("curs", tables::Value(rate));
        // The row is already appended, so a field that fails to store must take the whole row
        // back.
        if (!r.ok()) {
            (void)jt.table_revert();
            return r.status();
        }
        if (auto s = jt.table_update(); !s) return s;
    }
    // Restored by an explicit call so that a failure to do so reaches the caller.
    return kept.restore();
}

void clc_soldvltfct(calcule::proc&) {}

std::string bici(calcule::proc& p, std::string_view iban) {
    const std::string blanks(8, ' ');
    std::string a;
    for (char ch : iban)
        if (ch != ' ') a += ch;
    a = base::ascii_upper(a);
    // RO, two check digits, four letters of the bank, sixteen letters or digits.
    auto alnum = [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z'); };
    bool shape = a.size() == 24 && a[0] == 'R' && a[1] == 'O' && a[2] >= '0' && a[2] <= '9' && a[3] >= '0' &&
                 a[3] <= '9';
    // Positions 4 to 7 must be letters, the rest letters or digits. The two check digits are
    // tested for being digits, not for their value.
    for (size_t k = 4; shape && k < a.size(); ++k) shape = alnum(a[k]) && (k >= 8 || (a[k] >= 'A' && a[k] <= 'Z'));
    if (!shape) return blanks;

    auto wsr = ledger::workspace_of(p);
    if (!wsr) return blanks;
    tables::Workspace& w = **wsr;
    tables::UseOptions o;
    o.area = w.free_area();
    // The area number in the alias keeps it apart from a `bici` table opened elsewhere.
    o.alias = "bici_" + std::to_string(o.area);
    o.read_only = true;
    o.select = false;
    fs::path file = install_file("bici.dbf");
    if (!fs::exists(file)) return blanks;
    auto t = w.use(file, o);
    if (!t) return blanks;
    std::vector<std::string> codes;
    for (auto s = (*t)->go_top(); s && !(*t)->eof(); s = (*t)->skip(1)) {
        auto v = (*t)->get("bic");
        if (v) codes.emplace_back(base::rtrim(v->as_text()));
    }
    // The codes are copied out by now, so the table can be closed before the search.
    w.close_area(o.area);

    auto matching = [&](const std::string& prefix) {
        std::vector<std::string> m;
        for (auto& c : codes)
            if (c.compare(0, prefix.size(), prefix) == 0) m.push_back(c);
        return m;
    };
    // The bank's four letters suffice when one code starts with them. With several, the next three
    // characters join in: RO49 AAAA 1B31... is searched as AAAA, then as AAAA1B3. A code listed
    // twice counts as two matches, and anything but a single match at the second step gives
    // blanks.
    auto bank = matching(a.substr(4, 4));
    if (bank.size() == 1) return bank.front();
    if (bank.empty()) return blanks;
    auto unit = matching(a.substr(4, 7));
    if (unit.size() != 1) return blanks;
    if (unit.front().compare(0, 4, "TREZ") == 0) return "TREZROBU";
    return unit.front();
}

}  // namespace partners
