/*
 * Writes the stock lines of exits and transfers and serves the entry forms with small checks and
 * resets. `scadst11` takes its data from the current header and article rows, appends one or two
 * lines to `c` and then moves the article's running total, undoing its rows when a step fails. The
 * other functions work on the current line, the field under edit or a lookup table. They share the
 * workspace's current rows, so the caller must have positioned these beforehand.
 */
#include "calcule/stock/lines.h"

#include <cctype>

#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/proc.h"
#include "calcule/stock/prices.h"
#include "core/app.h"
#include "core/decoders.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace stock {

namespace {

// The article's values are read once, before the first append, so both lines of a transfer carry
// the same rate, type and unit.
struct article_row {
    double tva = 0;
    int tip_mf = 0;
    std::string um;
};

// Stock class of a type: 0 for a type not in the list counts as kept in stock.
int stock_class(int tip_mf) { return core::dec_cmfs(tip_mf); }

}  // namespace

base::Status scadst11(calcule::proc& p, const exit_line& l) {
    auto ws = ledger::workspace_of(p);
    if (!ws) return ws.error();
    auto o = ledger::table_of(p, "o");
    if (!o) return o.error();
    auto k = ledger::table_of(p, "k");
    if (!k) return k.error();
    auto c = ledger::table_of(p, "c");
    if (!c) return c.error();
    tables::Table* keep = (*ws)->current();
    tables::Table& ct = **c;
    tables::Table& kt = **k;
    std::string order = ct.order();

    ledger::row_io oh(**o);
    std::string nrf = oh.text("nrf"), cu_g = oh.text("cu_g");
    base::Date data = oh.date("data");
    if (!oh.ok()) return oh.status();
    ledger::row_io ka(kt);
    article_row a{ka.num("tva"), static_cast<int>(ka.num("tip_mf")), ka.text("um")};
    if (!ka.ok()) return ka.status();
    // Kept because the total is updated only after the lines are written, and must go to this same
    // row.
    uint32_t krow = kt.recno();
    int stoc = stock_class(a.tip_mf);
    const auto& app = core::goapp();

    // Record numbers of the rows added by this call, which is what the undo at the end works
    // through.
    std::vector<uint32_t> appended;
    base::Status st;
    auto line = [&](bool exit) {
        // `st` is shared by the steps, so once the exit line has failed the entry line is not
        // attempted.
        if (!st) return;
        if (st = ct.append_blank(); !st) return;
        appended.push_back(ct.recno());
        ledger::row_io w(ct);
        bool ret = l.tip_art == 7;
        // The entry line swaps the two locations: for a move from A to B the exit line has `cod_g`
        // A and `locons` B, the entry line `cod_g` B and `locons` A.
        std::string cod_g = exit ? l.cod_g : l.locons;
        std::string locons = exit ? l.locons : l.cod_g;
        int tip_gest = core::f_tip_g(base::rtrim(cod_g));
        // An exit line of stock class 2 carries no location, the only form `valges` accepts for
        // that class. With the type at 0 it is also priced by the non-shop branch below.
        if (exit && stoc == 2) {
            cod_g.clear();
            tip_gest = 0;
        }
        // For kind 8 the counter-location comes from the header's `cu_g`, and the one passed in
        // `l` is not used on this line.
        if (exit && l.tip_art == 8) locons = cu_g;
        w.set("den_m", tables::Value(l.den_m));
        w.set("cod_g", tables::Value(cod_g));
        w.set("tip_art", tables::Value(l.tip_art));
        w.set("pret_in", tables::Value(l.pret_in));
        w.set("tva_c", tables::Value(a.tva));
        w.set("tva_v", tables::Value(a.tva));
        w.set("tip_mf", tables::Value(a.tip_mf));
        w.set("um", tables::Value(a.um));
        w.set("refer", tables::Value(nrf));
        w.set("data", tables::Value(data));
        w.set("locons", tables::Value(locons));
        w.set("doc", tables::Value(l.doc));
        w.set("stoc", tables::Value(stoc));
        w.set("tip_gest", tables::Value(tip_gest));
        if (exit) {
            // Location type 1 keeps the shop price and has `pret_out` worked out from it and the
            // VAT rate. The exit line starts from `pret_mag`, the entry line from `pret_dest`.
            if (tip_gest == 1) {
                w.set("pret_mag", tables::Value(l.pret_mag));
                w.set("pret_out", tables::Value(f__pvft2(p, l.pret_mag, a.tva)));
            } else {
                w.set("pret_out", tables::Value(base::round_to(l.pret_dest, 2)));
            }
            // With a quantity of 5, a kind 4 exit line has `in` false and 5 and its entry line
            // `in` true and 5. For kind 7 both quantities are -5 and the two flags change places.
            w.set("in", tables::Value(ret));
            w.set("cant", tables::Value(ret ? -l.cant : l.cant));
        } else {
            if (tip_gest == 1) {
                w.set("pret_mag", tables::Value(l.pret_dest));
                w.set("pret_out", tables::Value(f__pvft2(p, l.pret_dest, a.tva)));
            } else {
                // The test for 0 keeps an unset `s_amb` from matching articles of type 0. Articles
                // of the matching type enter at `pret_in` instead of the destination price.
                bool packaging = app.s_amb != 0 && a.tip_mf == app.s_amb;
                w.set("pret_out", tables::Value(packaging ? l.pret_in : l.pret_dest));
            }
            w.set("in", tables::Value(!ret));
            w.set("cant", tables::Value(ret ? -l.cant : l.cant));
        }
        st = w.status();
        if (st) st = ct.flush();
    };
    line(true);
    bool two = l.tip_art == 4 || l.tip_art == 6 || l.tip_art == 7 || l.tip_art == 12 || l.tip_art == 15;
    if (two) line(false);
    // The article's running totals, under its row's lock.
    if (st && krow <= kt.row_count()) {
        st = kt.go(krow);
        if (st) {
            // The total moves once per call, even when two lines were written. With a quantity of
            // 5, kind 7 takes `in` from 100 to 95, while another kind takes `out` from 40 to 45.
            const char* total = l.tip_art == 7 ? "in" : "out";
            double delta = l.tip_art == 7 ? -l.cant : l.cant;
            auto v = kt.get(total);
            if (!v) st = v.error();
            else st = kt.replace(total, tables::Value(v->as_number() + delta));
            if (st) st = kt.flush();
        }
    }
    if (!st) {
        // Nothing of the line stays: the appended rows are thrown away (blank and deleted).
        (void)kt.table_revert(false);
        for (uint32_t r : appended) {
            if (ct.go(r)) {
                (void)ct.table_revert(false);
                // The row is looked up again after the revert and deleted only if it still exists.
                if (ct.go(r) && !ct.eof()) (void)ct.delete_row();
                (void)ct.flush();
            }
        }
        p.Error(st.error(), "scadst11");
    }
    (void)ct.set_order(order);
    if (keep) (void)(*ws)->select(keep->alias());
    return st;
}

void scadstoc(calcule::proc& p, const exit_line&) { p.err("proc1.scadstoc NU MAI TREBUIE FOLOSiTA"); }

// Stores `stoc` and `tip_gest` in the line before judging it, so they are updated even when the
// answer is false. Class 2 needs an empty location; the other classes need one whose type is not
// 0.
base::Result<bool> valges(calcule::proc& p) {
    auto c = ledger::table_of(p, "c");
    if (!c) return c.error();
    ledger::row_io r(**c);
    int stoc = stock_class(static_cast<int>(r.num("tip_mf")));
    std::string cod_g = r.trimmed("cod_g");
    int tip_gest = core::f_tip_g(cod_g);
    r.set("stoc", tables::Value(stoc));
    r.set("tip_gest", tables::Value(tip_gest));
    if (!r.ok()) return r.status().error();
    if (stoc == 2 && cod_g.empty()) return true;
    if (stoc == 2) {
        p.err("nu trebuie gestiune ptr.acest articol");
        return false;
    }
    if (tip_gest != 0) return true;
    p.err("gestiune inexistenta sau tip gestiune nedefinit");
    return false;
}

base::Status stgnrf(calcule::proc& p) {
    // The cast gives null both for a form without `entry_edit` and for no form at all, and either
    // ends in the error below.
    auto* e = dynamic_cast<entry_edit*>(p.form());
    if (!e) return base::make_error(1, "the form has no entry fields");
    std::string name = base::ascii_lower(base::trim(e->edited_name()));
    if (name == "xseria" || name == "vnrf") e->set_entry(name, std::string(15, ' '));
    else if (name == "xcod_f") e->set_entry(name, std::string(10, ' '));
    else if (name == "xcodg") e->set_entry(name, std::string(7, ' '));
    else if (name == "doc") {
        auto c = ledger::table_of(p, "c");
        if (!c) return c.error();
        return (*c)->replace("doc", tables::Value(std::string()));
    }
    return {};
}

base::Status stg_doc(calcule::proc& p) {
    auto c = ledger::table_of(p, "c");
    if (!c) return c.error();
    return (*c)->replace("doc", tables::Value(std::string(8, ' ')));
}

base::Result<std::string> f_lace(calcule::proc& p, int code) {
    auto ws = ledger::workspace_of(p);
    if (!ws) return ws.error();
    tables::Table* keep = (*ws)->current();
    auto t = ledger::table_of(p, "lace");
    if (!t) return t.error();
    auto f = ledger::seek_in(**t, "CRT", tables::Value(code));
    // The earlier area is selected again before the result is looked at, so a failed seek, a
    // missing code and a hit all leave it current.
    if (keep) (void)(*ws)->select(keep->alias());
    if (!f) return f.error();
    if (!*f) return std::string();
    auto v = (*t)->get("den");
    if (!v) return v.error();
    return std::string(base::rtrim(v->as_text()));
}

bool acc_fc(int, int, base::Date) { return true; }

long long sfnum(std::string_view text) {
    long long v = 0;
    // A character other than a digit starts the count afresh: "F12/7" gives 7 and "12A" gives 0.
    // Up to 18 digits fit the result.
    for (char ch : base::trim(text)) {
        if (std::isdigit(static_cast<unsigned char>(ch)))
            v = v * 10 + (ch - '0');
        else
            v = 0;
    }
    return v;
}

bool prtmtr(std::string_view, std::string_view) { return true; }

}  // namespace stock
