#pragma once
// The payroll object `saly`: the month's payroll constants and brackets, the pay rules
// (deduction, tax, contributions, allowances, holiday pay, sick leave, working days,
// timesheets) and the monthly pay computation of one employee (`clc_all`).
//
// The rules work on in-memory rows (`row`); the table operations read and write the tables
// the host form opened in its workspace under their aliases (`pers`, `saly`, `cmedh`,
// `cmedd`, `d`, `sarbatori`, `wptj`). Earlier months reach the rules through `months`.
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/result.h"
#include "calcule/payroll/row.h"
#include "platform/script/script.h"

namespace tables {
class Table;
class Workspace;
}  // namespace tables
namespace calcule {
class host_form;
}

namespace calcule::payroll {

struct bracket {
    double de_la = 0, pina_la = 0, proc = 0;
};

// The data of earlier months the holiday pay and the sick-leave average read.
class months {
public:
    virtual ~months() = default;
    // The sum of `s_fixa` of the constant rows of `code` in the month of `month` (0 when none).
    virtual double constant(base::Date month, int code) = 0;
    // The first pay record of that month with the personal code; `on_payroll` keeps only rows
    // whose `in_stat` is 0.
    virtual std::optional<row> person(base::Date month, double cod_pers, bool on_payroll) = 0;
};

// Earlier months read from their files through the form's data layer (registry 40 and 41),
// opened in a spare work area of the form's workspace and closed again.
class months_from_files : public months {
public:
    explicit months_from_files(calcule::host_form& form) : form_(form) {}
    double constant(base::Date month, int code) override;
    std::optional<row> person(base::Date month, double cod_pers, bool on_payroll) override;

private:
    calcule::host_form& form_;
};

// An indemnity code's row of the catalog `cm`.
struct indemnity {
    double procent = 0;
    bool stagiu = false, impoz = false, e_urg = false, e_contag = false;
};

// A month's income row of the sick-leave average (`cmedd`).
struct income_month {
    base::Date luna;
    double zile_st = 0, zile_asim = 0, zile_lcr = 0, suma_lcr = 0;
};

class saly {
public:
    explicit saly(calcule::host_form* form = nullptr);
    ~saly();

    // --- monthly constants (code in the table `saly`)
    double m_ore_ac = 0;   // 10
    double m_npte = 0;     // 12
    double m_sup5 = 0;     // 13
    double m_sup1 = 0;     // 14
    double m_salme = 0;    // 18
    double m_salminec = 0; // 22
    double m_pens = 0;     // a third of m_gr3
    double m_cass = 0;     // 24
    double m_gr1 = 0, m_gr2 = 0, m_gr3 = 0;        // 25..27
    double m_imp1 = 0, m_imp2 = 0, m_imp3 = 0;     // 28..30
    double m_cammc = 0;    // 31
    double m_inv = 0;      // 32
    double m_dedb = 0;     // 34
    double m_chprf = 0;    // 35
    double m_preia = 0;    // 36
    double m_solid = 0;    // 37
    double m_gr1p = 0, m_gr2p = 0, m_gr3p = 0;     // 38..40
    double m_cassp = 0;    // 41
    double m_cassf = 0;    // 42
    double m_somp = 0;     // 43
    double m_somf = 0;     // 44
    double m_cas_nrs = 0;  // 45
    double m_ribf = 0;     // 46
    double m_rotuimp1 = 0, m_rotuimp2 = 0;         // 47, 48
    double m_dd_tot = 0;   // 49
    double m_dd_lcr = 0;   // 50
    double m_cci = 0;      // 51
    double m_fdgar = 0;    // 52
    double un_tichet = 0;  // 53
    double zec_tichet = 0; // 54

    base::Date m_date_beg;
    int nr_zec = 0;
    int rotub = 0;
    std::string txt_err;
    std::string rc1;
    double rc2 = 0, rc3 = 0;
    double s_co0 = 0, s_co1 = 0, s_co2 = 0, s_co3 = 0;
    double z_co0 = 0, z_co1 = 0, z_co2 = 0, z_co3 = 0;
    bool e_stepon = false;

    std::vector<bracket> m_vech, m_fid;  // empty: no bracket (the single element 0)
    std::array<std::string, 8> reti;
    std::array<std::string, 5> spor;

    // Where the customer scripts are read from: the formula package (a table of `crt`,
    // `prcd`) and the union-dues script. Init sets them under the installation folder.
    std::filesystem::path prg_file, retin_file;
    platform::script::Limits script_limits{2'000'000, 16 * 1024 * 1024};

    // The constants by code (the codes that map to a property); nullptr for any other code.
    double* constant(int code);
    static const std::vector<int>& constant_codes();

    // --- object life
    void Init();
    void loadsw();
    void savesw();
    void pun_ct(int xpoz, double xval);
    void Error(const base::Error& e, std::string_view method, int line = 0);

    // --- deduction, tax, contributions (p: the employee's row)
    double dedup(double amount, double nr_copii) const;
    double f_impo(double base_, double temporar, double handicapat, const row& p) const;
    double f_cass(int code, const row& p);
    void f_somaj(row& p) const;

    // --- seniority, fidelity, allowances
    static std::string virsta1(base::Date earlier, base::Date later);
    static base::Date itod(int day, int month, int year);
    double f_vech(const row& p) const;
    double f_fid(const row& p) const;
    void f_sporuri(row& p, double bx1) const;

    // --- holiday pay
    double f_co(const row& p, months* earlier);
    double f_co2(const row& p) const;

    // --- sick leave: validates the certificate `c` of the employee `p` and computes its
    // amounts; `others` are the other certificates of the month (for the duplicate check);
    // the income rows of the automatic average are put into `incomes` when given.
    void boala(row& c, const row& p, const std::vector<row>& others, months* earlier,
               std::vector<income_month>* incomes = nullptr);
    // The indemnity catalog: filled by `load_catalog` from the file "cm.DBF" of the
    // installation folder, or set directly.
    std::map<std::string, indemnity> catalog;
    bool catalog_loaded = false;
    base::Status load_catalog(const std::filesystem::path& file);

    // --- working days
    double zile_lcr(base::Date p_data1, base::Date p_data2);
    base::Date zilerisc(base::Date p_data1, double p_zile);
    std::set<int32_t> holidays;  // Julian days of the public holidays
    bool holidays_loaded = false;

    // --- timesheets and defaults
    // The view `wptj` of the employee on whom `wpers` (else `pers`) stands, in the workspace's
    // temporary database (data6 of the temporary folder when none is open).
    base::Status pontaj_desf();
    base::Status pontaj_save();
    void din_pontaje(row& p, const std::string& cells) const;
    void pers_implicit(row& p) const;
    static double timesheet_hours(const std::string& cells);

    // --- the monthly pay computation
    // Of the current row of `pers` (certificates from `cmedh`, written back with the row).
    void clc_all();
    // On rows in memory: the employee and the employee's certificates. False when the
    // computation stopped early (nothing to pay, wrong constants, locked month); the rows
    // then hold what those steps leave.
    bool compute(row& p, std::vector<row>& certs, months* earlier, const std::string* timesheet = nullptr);

    // --- customer scripts
    // Loads the formula package and the union-dues script from `prg_file` and `retin_file`.
    void load_scripts();
    bool package_open() const { return package_open_; }
    // Puts a script's text in place of the package's row (tests, the forms' editor).
    base::Status set_script(int crt, const std::string& text);
    base::Status set_retin(const std::string& text);

    // Working values of the running computation that the scripts see.
    struct working {
        double modcalcul = 2, b_z_nlcr = 0, orar = 0, xzmin = 0, bx1 = 0, xora = 0, xorr = 0;
        double zi3 = 0, xbaza_og4 = 0, xzbo = 0, xpcasom = 0, xplafoneaza = 0, xbaza_cas = 0;
        double xcasb1 = 0, xcasb2 = 0;
        base::Date xdcrt;
        std::string xmess;
    } w;

private:
    base::Date working_date() const;
    int year() const;
    double floor_og4(const row& p, double d) const;
    // Runs a script on the employee's row; false (and a note in txt_err) when it failed.
    std::optional<double> run_script(const platform::script::Script* s, const std::string& what, row& p,
                                     const std::vector<std::string>& writes, const std::vector<double>& args);
    tables::Table* table(std::string_view alias) const;
    void load_holidays();

    calcule::host_form* form_ = nullptr;
    bool package_open_ = false;
    // The income rows of the certificates' automatic averages, by `id_cmedh` (when `cmedd` is open).
    bool collect_incomes_ = false;
    std::vector<std::pair<double, std::vector<income_month>>> cert_incomes_;
    std::map<int, platform::script::Script> scripts_;
    std::optional<platform::script::Script> retin_;
};

// The default limits of a customer script.
inline constexpr std::string_view retin_name = "retin.lua";

}  // namespace calcule::payroll
