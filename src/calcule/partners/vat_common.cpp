/*
 * Gives the VAT code its tables by alias, reusing an open one or opening it afresh through the
 * form's data layer.
 */
#include "calcule/partners/vat_common.h"

#include "calcule/proc.h"
#include "core/comune.h"
#include "tables/workspace.h"

namespace partners {

base::Result<tables::Table*> open_alias(calcule::proc& p, int crt, base::Date date, std::string_view alias, bool reopen) {
    if (!p.form()) return base::Error{13, "no form"};
    tables::Workspace& w = p.form()->workspace();
    if (tables::Table* t = w.table(alias)) {
        if (!reopen) return t;
        (void)w.close(alias);
    }
    // The caller's current area is restored after the opening.
    int keep = w.current_area();
    (void)w.select(w.free_area());
    p.form()->data_layer().open_fis(crt, date, {}, alias);
    (void)w.select(keep);
    tables::Table* t = w.table(alias);
    if (!t) return base::Error{13, "alias '" + std::string(alias) + "' is not found"};
    // A read-only table, as in a locked month, gets no buffering.
    if (!t->read_only())
        if (auto s = t->set_buffering(tables::Buffering::row_optimistic); !s) return s.error();
    return t;
}

}  // namespace partners
