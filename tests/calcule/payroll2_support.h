#pragma once
// Shared by the payroll tests of the recapitulation, the tax sheet and the posting: the 2017
// month's constants and employee D computed by the pay rules, and pay records written into a
// month's file of the company.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "calcule/host_form.h"
#include "calcule/payroll/row.h"
#include "calcule/payroll/saly.h"
#include "core/comune.h"
#include "core/fatal.h"
#include "tables/workspace.h"

namespace payrolltest {

using calcule::payroll::row;
using calcule::payroll::saly;

// The constants of a 2017 month with 20 working days.
inline void constants_2017(saly& s) {
    s.m_dd_lcr = 20;
    s.m_dd_tot = 28;
    s.m_ore_ac = 160;
    s.m_salminec = 1450;
    s.m_salme = 3131;
    s.m_cas_nrs = 5;
    s.m_gr3 = 26.3;
    s.m_gr3p = 10.5;
    s.m_cassp = 5.5;
    s.m_cassf = 5.2;
    s.m_somp = s.m_somf = 0.5;
    s.m_ribf = 0.15;
    s.m_cci = 0.85;
    s.m_fdgar = 0.25;
    s.holidays_loaded = true;
}

// Employee D: 2000 negotiated, a full month of 20 days, one child, computed by the rules for
// the application's working date (2017): gross 2000, casat 210, ded_baza 270, baza_imp 1400,
// imp_ret 224, b_cas_sc 2000.
inline row employee_d(saly& s, double cod_pers = 1700101000004, std::string cod_g = "D1") {
    row d;
    d["marca"] = 4;
    d["cod_pers"] = cod_pers;
    d["negociat"] = 2000;
    d["zi_regie"] = 20;
    d["zi_liber"] = 8;
    d["opt"] = 8;
    d["nr_copii"] = 1;
    d["temporar"] = 1;
    d.set_t("nume", "popescu dan");
    d.set_t("cod_g", std::move(cod_g));
    std::vector<row> certs;
    EXPECT_TRUE(s.compute(d, certs, nullptr));
    EXPECT_EQ(d.n("imp_ret"), 224);
    EXPECT_EQ(d.n("casat"), 210);
    return d;
}

// Appends pay records to the month's `pers` file of `date` (registry 41), opened in a spare
// area of the form's workspace and closed again; `alias` names an area already holding it.
inline void write_pay_records(calcule::host_form& f, base::Date date, const std::vector<row>& rows,
                              const std::string& alias = {}) {
    auto& ws = f.workspace();
    tables::Table* t = alias.empty() ? nullptr : ws.table(alias);
    const int prev = ws.current_area();
    int area = 0;
    if (!t) {
        area = ws.free_area();
        ws.select(area);
        try {
            f.data_layer().open_fis(41, date, {}, "pers_w");
        } catch (const core::fatal_stop& e) {
            throw std::runtime_error(e.message());
        }
        t = ws.table("pers_w");
    }
    for (const auto& r : rows) {
        ASSERT_TRUE(t->append_blank());
        ASSERT_TRUE(r.write(*t, row{}));
        ASSERT_TRUE(t->table_update());
    }
    ASSERT_TRUE(t->flush());
    if (area) ws.close_area(area);
    ws.select(prev);
}

}  // namespace payrolltest
