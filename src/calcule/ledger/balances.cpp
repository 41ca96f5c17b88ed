/*
 * Reads the balance of a cash or bank instrument and packs table files. soldi_bc takes the balance
 * either from the chart, through the instrument's account, or from the `sold` table, and a row it
 * cannot find counts as 0 rather than as an error. pakuie1 works on a file by itself in a free
 * area and reports nothing to its caller.
 */
#include "calcule/ledger/balances.h"

#include "calcule/ledger/access.h"
#include "calcule/ledger/accounts.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "core/comune.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace ledger {

base::Result<double> soldi_bc(calcule::proc& p, int bc, int kind) {
    if (kind == 2) {
        auto banci = table_of(p, "banci");
        if (!banci && p.form()) {
            // The company's instruments, opened shared with optimistic row buffering; a table that
            // cannot be used ends the run through the data layer.
            tables::Workspace& w = p.form()->workspace();
            // A free area is selected for the opening so that the table in the caller's area is
            // not replaced. Nothing here closes `banci`, so a later call can find it by its alias.
            int keep = w.current_area();
            w.select(w.free_area());
            p.form()->data_layer().open_fis(110, working_date(), {}, "banci");
            w.select(keep);
            banci = table_of(p, "banci");
            if (banci)
                if (auto s = (*banci)->set_buffering(tables::Buffering::row_optimistic); !s) return s.error();
        }
        if (!banci) return banci.error();
        auto f = table_of(p, "f");
        if (!f) return f.error();
        auto found = seek_in(**banci, "crt", tables::Value(bc));
        if (!found) return found.error();
        if (!*found) return 0.0;
        row_io b(**banci);
        std::string key = sir_cont(b.text("cont_s"), b.text("cont_a"));
        if (!b.ok()) return b.status().error();
        auto acc = seek_in(**f, "key", tables::Value(key));
        if (!acc) return acc.error();
        if (!*acc) return 0.0;
        row_io a(**f);
        // The opening debit less the opening credit: 500 and 200 give 300, and a credit balance
        // comes out negative.
        double v = a.num("deb_i") - a.num("crd_i");
        if (!a.ok()) return a.status().error();
        return v;
    }
    auto sold = table_of(p, "sold");
    if (!sold) return sold.error();
    auto found = seek_in(**sold, "bc", tables::Value(bc));
    if (!found) return found.error();
    if (!*found) return 0.0;
    const char* field = kind == 1 ? "sold" : kind == 3 ? "sold_val" : nullptr;
    if (!field) return 0.0;
    auto v = (*sold)->get(field);
    if (!v) return v.error();
    return v->as_number();
}

void pakuie1(calcule::proc& p, const std::filesystem::path& file) {
    auto ws = workspace_of(p);
    if (!ws) return;
    tables::Workspace& w = **ws;
    auto quiet = core::quiet_errors();
    // Starts as a failure so that the loop runs; holding an Error is what makes it one, even with
    // code 0.
    base::Result<tables::Table*> t = base::make_error(0, {});
    int area = 0;
    for (int attempt = 0; attempt < 2 && !t; ++attempt) {
        // The area is looked up again for the second attempt, and the alias carries its number, so
        // area 7 gives "pakuie1_7".
        area = w.free_area();
        tables::UseOptions opt;
        opt.area = area;
        opt.alias = "pakuie1_" + std::to_string(area);
        opt.exclusive = true;
        t = w.use(file, opt);
    }
    if (!t) return;
    if (!(*t)->read_only()) {
        if (core::goapp().efxp) platform::ui().print_line("se PAKUIE  " + file.string());
        (void)(*t)->pack();
    }
    w.close_area(area);
}

}  // namespace ledger
