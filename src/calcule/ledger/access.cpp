/*
 * Gives the ledger's procedures their access to tables: the form's workspace leads to a table by
 * its alias, and row_io then reads and writes that table's current row. row_io holds on to its
 * first error, so a caller may chain several reads but must test ok() or status() before it relies
 * on the values. seek_in places the table on a row for such reads.
 */
#include "calcule/ledger/access.h"

#include <cmath>

#include <fmt/format.h>

#include "base/round.h"
#include "base/text.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "tables/errors.h"
#include "tables/workspace.h"

namespace ledger {

base::Result<tables::Workspace*> workspace_of(calcule::proc& p) {
    if (!p.form()) return base::make_error(tables::err::no_table, "no form runs the procedure");
    return &p.form()->workspace();
}

base::Result<tables::Table*> table_of(calcule::proc& p, std::string_view alias) {
    auto ws = workspace_of(p);
    if (!ws) return ws.error();
    tables::Table* t = (*ws)->table(alias);
    if (!t || alias.empty())
        return base::make_error(tables::err::alias_not_found, fmt::format("Alias '{}' is not found.", alias));
    return t;
}

tables::Value row_io::get(std::string_view field) {
    if (!st_) return {};
    auto v = t_.get(field);
    if (!v) {
        st_ = v.error();
        return {};
    }
    return std::move(*v);
}

double row_io::num(std::string_view field) { return get(field).as_number(); }
std::string row_io::text(std::string_view field) { return get(field).as_text(); }
std::string row_io::trimmed(std::string_view field) { return std::string(base::trim(get(field).as_text())); }
base::Date row_io::date(std::string_view field) { return get(field).as_date(); }
bool row_io::logical(std::string_view field) { return get(field).as_bool(); }

void row_io::set(std::string_view field, const tables::Value& v) {
    if (!st_) return;
    if (auto s = t_.replace(field, v); !s) st_ = s;
}

base::Result<bool> seek_in(tables::Table& t, std::string_view tag, const tables::Value& key, bool exact) {
    // Tag names are compared without case, so a table already on the tag is not ordered again.
    if (base::ascii_upper(t.order()) != base::ascii_upper(tag))
        if (auto s = t.set_order(tag); !s) return s.error();
    tables::Workspace* ws = t.workspace();
    bool old_exact = ws ? ws->settings().exact : true;
    // `exact` belongs to the workspace, not to the table, so it is put back before the seek's
    // outcome is tested; a failed seek must not change how later comparisons work.
    if (ws) ws->settings_mut().exact = exact;
    auto s = t.seek(key);
    if (ws) ws->settings_mut().exact = old_exact;
    if (!s) return s.error();
    return t.found();
}

std::string str_n(double n, int width) {
    double r = base::round_to(n, 0);
    std::string s;
    if (r > -1e15 && r < 1e15) {
        long long v = static_cast<long long>(r);
        s = std::to_string(v);
    } else {
        s = fmt::format("{:.0f}", r);
    }
    // Digits are never cut off: 1234.5 rounds to 1235, which gives "***" at width 3 and " 1235" at
    // width 5.
    if (static_cast<int>(s.size()) > width) return std::string(width, '*');
    return std::string(width - s.size(), ' ') + s;
}

std::string pad_to(std::string_view s, size_t width) {
    std::string r(s.substr(0, std::min(s.size(), width)));
    r.resize(width, ' ');
    return r;
}

base::Date working_date() { return core::goapp().data.value_or(base::Date{}); }

}  // namespace ledger
