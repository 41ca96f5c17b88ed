/*
 * Keeps one shared settings object for the ledger code. cfg refreshes two of its values from the
 * application at each call, tabgest replaces its location list from a table, and find_location
 * searches that list.
 */
#include "calcule/ledger/settings.h"

#include "base/text.h"
#include "core/app.h"
#include "tables/dbf/table.h"

namespace ledger {

// Trailing blanks are ignored on both sides, the first of several equal codes wins, and -1 means
// not found.
int settings::find_location(std::string_view code) const {
    auto c = base::rtrim(code);
    for (size_t i = 0; i < tges.size(); ++i)
        if (base::rtrim(tges[i].cod_g) == c) return static_cast<int>(i);
    return -1;
}

settings& cfg() {
    static settings s;
    // Copied again at every call, so a value written to these two members through the reference
    // lasts only until the next call.
    s.s_zeci = core::goapp().s_zeci;
    s.nrztvan = core::goapp().nrztvan;
    return s;
}

base::Status tabgest(tables::Table& h) {
    std::vector<location_entry> out;
    if (auto st = h.go_top(); !st) return st;
    while (!h.eof()) {
        location_entry e;
        auto cod = h.get("cod_g");
        auto kind = h.get("tip_gest");
        auto mag = h.get("ana_mag");
        auto vc = h.get("ana_vc");
        auto met = h.get("tip_stoc");
        if (!cod) return cod.error();
        if (!kind) return kind.error();
        if (!mag) return mag.error();
        if (!vc) return vc.error();
        if (!met) return met.error();
        e.cod_g = std::string(base::rtrim(cod->as_text()));
        e.tip_gest = static_cast<int>(kind->as_number());
        e.ana_mag = std::string(base::trim(mag->as_text()));
        e.ana_vc = std::string(base::trim(vc->as_text()));
        e.tip_stoc = static_cast<int>(met->as_number());
        out.push_back(std::move(e));
        if (auto st = h.skip(1); !st) return st;
    }
    // The list is swapped in after the whole table was read, so an error on the way leaves the
    // previous one in place.
    cfg().tges = std::move(out);
    return {};
}

base::Date working_date() { return core::goapp().data.value_or(base::Date{}); }

}  // namespace ledger
