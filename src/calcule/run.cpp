/*
 * Runs one batch step inside a workspace transaction and turns a failed begin, step or commit into
 * a report finding.
 */
#include "calcule/run.h"

#include "calcule/proc.h"
#include "tables/workspace.h"

namespace calcule {

base::Status run_step(proc& p, std::string_view what, const std::function<base::Status()>& step) {
    // Without a form there is no workspace: the step runs bare, and its error is returned without
    // a finding.
    if (!p.form()) return step();
    tables::Workspace& ws = p.form()->workspace();
    base::Status st = ws.begin_transaction();
    if (st) {
        st = step();
        if (st) st = ws.end_transaction();
        else (void)ws.rollback();
    }
    if (!st) {
        std::string finding(what);
        finding += ": ";
        finding += st.error().message;
        finding += crlf;
        p.err_text(2, finding);
    }
    return st;
}

}  // namespace calcule
