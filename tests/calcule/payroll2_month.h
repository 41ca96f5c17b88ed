#pragma once
// A payroll month on real tables (the registry laid out in a temporary installation folder,
// `pers` and `cmedh` of the working month open in a form's workspace), and the worked
// employees of the pay computation's own tests.
#include <filesystem>
#include <stdexcept>

#include "calcule/host_form.h"
#include "calcule/payroll/row.h"
#include "calcule/payroll/saly.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/install_lists.h"
#include "core/registry.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "tables/workspace.h"

namespace payroll2test {

namespace fs = std::filesystem;
using calcule::payroll::row;
using calcule::payroll::saly;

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

struct month {
    testsupport::TempDir dir;
    core::application app;
    core::scoped_goapp use{app};
    platform::ScriptedUi ui;
    platform::ScopedUi use_ui{ui};
    form f;
    saly s{&f};

    explicit month(base::Date date) {
        app.data = date;
        app.s_sal17 = 1;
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
        for (auto [crt, alias] : {std::pair{41, "pers"}, {240, "cmedh"}}) {
            f.ws.select(f.ws.free_area());
            f.comune1.open_fis(crt, date, {}, alias);
        }
        s.holidays_loaded = true;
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

inline row fields(std::initializer_list<std::pair<const char*, double>> numbers,
                  std::initializer_list<std::pair<const char*, const char*>> texts = {}) {
    row r;
    for (auto [k, v] : numbers) r[k] = v;
    for (auto [k, v] : texts) r.set_t(k, v);
    return r;
}

// A worked employee as the pay computation's tests give them.
inline row employee(double negociat, double zi_regie, double zi_liber, double nr_copii = 0) {
    return fields({{"marca", 1}, {"cod_pers", 1800101000001}, {"negociat", negociat}, {"zi_regie", zi_regie},
                   {"zi_liber", zi_liber}, {"opt", 8}, {"nr_copii", nr_copii}});
}

// February 2017 with the employer rates of the recapitulation; D: 2000, a full month, one dependant.
inline void february_2017(saly& s) {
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
}
inline row employee_d() { return employee(2000, 20, 8, 1); }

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

}  // namespace payroll2test
