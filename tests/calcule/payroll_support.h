#pragma once
// Shared by the payroll tests: the host form, a month on real tables (the registry laid out in a
// temporary installation folder, tables of the month open in the form's workspace), the worked
// employees and their months' constants, and pay records written into a month's file.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "calcule/host_form.h"
#include "calcule/payroll/row.h"
#include "calcule/payroll/saly.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/fatal.h"
#include "core/install_lists.h"
#include "core/registry.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "tables/workspace.h"

namespace payrolltest {

namespace fs = std::filesystem;
using calcule::payroll::row;
using calcule::payroll::saly;

// A form for the payroll procedures: its own workspace and data layer, saves that succeed,
// errors ignored.
class form : public calcule::host_form {
public:
    tables::Workspace& workspace() override { return ws; }
    int workspace_number() const override { return 1; }
    std::string caption() const override { return "payroll"; }
    core::comune& data_layer() override { return comune1; }
    base::Result<bool> updaterows() override { return true; }
    void Error(const base::Error&, std::string_view, bool, std::source_location) override {}
    tables::Workspace ws;
    core::comune comune1{&ws};
};

// A temporary installation for the working date `date`: the registry and the lists written into
// instal3/, `install` open read-only in area 20, the company folder firma/ and temp/.
struct installation {
    testsupport::TempDir dir;
    core::application app;
    core::scoped_goapp use{app};
    platform::ScriptedUi ui;
    platform::ScopedUi use_ui{ui};
    form f;
    saly s{&f};

    explicit installation(base::Date date) {
        app.data = date;
        app.caleins = dir.path() / "instal3";
        app.calefis = dir.path() / "firma";
        app.caletemp = dir.path() / "temp";
        for (auto& d : {app.caleins, app.calefis, app.caletemp}) fs::create_directories(d);
        auto src = core::registry::read_folder(VDZ_REGISTRY_SOURCE);
        if (!src) throw std::runtime_error(src.error().message);
        if (auto st = core::registry::write_install(*src, app.caleins); !st) throw std::runtime_error(st.error().message);
        if (auto st = core::write_lists(VDZ_LISTS_SOURCE, app.caleins); !st) throw std::runtime_error(st.error().message);
        tables::UseOptions o;
        o.area = 20;
        o.alias = "install";
        o.read_only = true;
        auto t = f.ws.use(app.caleins / "install.dbf", o);
        if (!t || !(*t)->set_order("crt")) throw std::runtime_error("no registry");
    }
    // Opens the working month's table of registry number `crt` in a free area under `alias`.
    tables::Table& open(int crt, std::string_view alias) {
        f.ws.select(f.ws.free_area());
        f.comune1.open_fis(crt, *app.data, {}, alias);
        return t(alias);
    }
    tables::Table& t(std::string_view alias) {
        auto* p = f.ws.table(alias);
        if (!p) throw std::runtime_error("no table " + std::string(alias));
        return *p;
    }
    // Appends a row to a table of the month and commits it.
    void add(std::string_view alias, const row& r) {
        auto& tb = t(alias);
        if (!tb.append_blank() || !r.write(tb, row{}) || !tb.table_update())
            throw std::runtime_error("cannot append to " + std::string(alias));
    }
};

// A pay month: `pers` and `cmedh` of the working month open, the 2017 rules switched on, the
// holidays taken as loaded.
struct month : installation {
    explicit month(base::Date date) : installation(date) {
        app.s_sal17 = 1;
        open(41, "pers");
        open(240, "cmedh");
        s.holidays_loaded = true;
    }
};

inline row fields(std::initializer_list<std::pair<const char*, double>> numbers,
                  std::initializer_list<std::pair<const char*, const char*>> texts = {}) {
    row r;
    for (auto [k, v] : numbers) r[k] = v;
    for (auto [k, v] : texts) r.set_t(k, v);
    return r;
}

// Runs the pay computation on `p` without certificates; a failure is fatal to the caller under
// ASSERT_NO_FATAL_FAILURE.
inline void compute(saly& s, row& p) {
    std::vector<row> certs;
    ASSERT_TRUE(s.compute(p, certs, nullptr));
}

// A worked employee as the pay computation's tests give them.
inline row employee(double negociat, double zi_regie, double zi_liber, double nr_copii = 0) {
    return fields({{"marca", 1}, {"cod_pers", 1800101000001}, {"negociat", negociat}, {"zi_regie", zi_regie},
                   {"zi_liber", zi_liber}, {"opt", 8}, {"nr_copii", nr_copii}});
}

// A 2017 month with 20 working days and the employer rates of the recapitulation (February);
// the holidays taken as loaded.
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
// D: 2000 negotiated, a full month of 20 days, one child.
inline row employee_d() { return employee(2000, 20, 8, 1); }

// Employee D as a pay record: marca 4 at work place `cod_g`, employed (`temporar` 1), computed by
// the rules for the application's working date (2017): gross 2000, casat 210, ded_baza 270,
// baza_imp 1400, imp_ret 224, b_cas_sc 2000.
inline row computed_employee_d(saly& s, double cod_pers = 1700101000004, std::string cod_g = "D1") {
    row d = employee_d();
    d["marca"] = 4;
    d["cod_pers"] = cod_pers;
    d["temporar"] = 1;
    d.set_t("nume", "popescu dan");
    d.set_t("cod_g", std::move(cod_g));
    compute(s, d);
    EXPECT_EQ(d.n("imp_ret"), 224);
    EXPECT_EQ(d.n("casat"), 210);
    return d;
}

// March 2018; A: 3000, a full month.
inline void march_2018(saly& s) {
    s.m_dd_lcr = 21;
    s.m_dd_tot = 31;
    s.m_salminec = 1900;
    s.m_salme = 4162;
    s.m_ore_ac = 168;
    s.m_gr3 = s.m_gr3p = 25;
    s.m_cassp = 10;
}
inline row employee_a() { return employee(3000, 21, 10); }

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
