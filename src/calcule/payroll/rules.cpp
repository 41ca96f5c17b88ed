// Pay rules of `saly`: deduction, income tax, contributions, seniority and allowances,
// holiday pay, sick leave, working days, timesheets and defaults.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/round.h"
#include "base/text.h"
#include "calcule/payroll/saly.h"
#include "core/app.h"
#include "core/helpers.h"
#include "platform/ui.h"

namespace calcule::payroll {

namespace {

double r(double x, int n) { return base::round_to(x, n); }
// Ceiling of a quotient that should be whole when the binary error is dropped.
double ceil_clean(double x) { return std::ceil(base::round_to(x, 6)); }
// Formats a rounded number right-aligned in two characters, so 7 gives " 7". Values outside -9 to
// 99 give "**", which lookup() tests for before it turns the text back into a number.
std::string two(double v) {
    char b[32];
    long n = std::lround(v);
    if (n > 99 || n < -9) return "**";
    std::snprintf(b, sizeof b, "%2ld", n);
    return b;
}
const char* kCrlf = "\r\n";

}  // namespace

base::Date saly::working_date() const { return core::goapp().data.value_or(base::Date{}); }
int saly::year() const { return base::ymd(working_date()).year; }

// The minimum-wage floor with a reduction of d days.
double saly::floor_og4(const row&, double d) const { return m_salminec / m_dd_lcr * (m_dd_lcr - d); }

// ---------------------------------------------------------------- deduction, tax, contributions

double saly::dedup(double amount, double nr_copii) const {
    base::Date d = working_date();
    double n = nr_copii < 0 ? 0 : nr_copii;
    if (d >= base::make_date(2018, 1, 1)) {
        if (amount > 3600) return 0;
        double basic = 510 + 160 * (n >= 4 ? 5 : n);
        if (amount <= 1950) return basic;
        // Each started 50 above 1950 costs 15. With two children and an amount of 2430, basic is
        // 830 and 9.6 steps become 10, giving 680.
        return basic - 15 * ceil_clean((amount - 1950) / 50);
    }
    if (d >= base::make_date(2016, 1, 1)) {
        double basic = n == 0 ? 300 : n == 1 ? 400 : n == 2 ? 500 : n == 3 ? 600 : 800;
        if (amount > 3000) return 0;
        if (amount <= 1500) return basic;
        // The share left falls in a straight line from 1 at 1500 to 0 at 3000, and the result goes
        // up to the next ten: one child and 2000 give 266.67, returned as 270.
        return ceil_clean(basic * (1 - (amount - 1500) / 1500) / 10) * 10;
    }
    if (d >= base::make_date(2005, 7, 1)) {
        double basic = n == 0 ? 250 : n == 1 ? 350 : n == 2 ? 450 : n == 3 ? 550 : 650;
        if (amount >= 3000) return 0;
        if (amount <= 1000) return basic;
        return ceil_clean(basic * (1 - (amount - 1000) / 2000) / 10) * 10;
    }
    return 0;
}

double saly::f_impo(double b, double, double handicapat, const row& p) const {
    // The sign test comes first, so a negative b gives 0 even for handicapat 3, whose tax rests on
    // tot_drept and not on b.
    if (b < 0) return 0;
    if (handicapat == 1) return year() >= 2018 ? r(b * 0.10, 0) : r(b * 0.16, nr_zec);
    if (handicapat == 3) return r(p.n("tot_drept") * 0.10, nr_zec);
    return 0;
}

// Past the date test this works out the bases and amounts together and returns the one that code
// selects. It also leaves the floor in w.xbaza_og4, which run_script() shows to the customer
// scripts.
double saly::f_cass(int code, const row& p) {
    base::Date d = working_date();
    if (d < base::make_date(2006, 1, 1)) return 0;
    double b1 = p.n("brut") + p.n("boala_soc") + p.n("s_accid") + p.n("sc_accid");
    double fl = floor_og4(p, p.n("zi_mort"));
    w.xbaza_og4 = fl;
    // The floor lifts a smaller base unless og4_2017 is set. With m_salminec 2000, m_dd_lcr 20 and
    // zi_mort 5 it is 1500, so a base of 1200 becomes 1500. Comparing at 4 decimals keeps binary
    // noise from counting as a difference.
    if (p.n("og4_2017") == 0 && d >= base::make_date(2017, 8, 1) && r(fl, 4) > r(b1, 4)) b1 = fl;
    double c1 = r(b1 * m_cassf / 100, nr_zec);
    double b2 = p.n("brut");
    auto ymd = base::ymd(d);
    // An m_cas_nrs of 0 means no cap, not a cap of 0; loadsw() leaves 0 there when the table has
    // no such row.
    if (ymd.year == 2017 && ymd.month == 1 && m_cas_nrs != 0) b2 = std::min(b2, m_cas_nrs * m_salme);
    double c2 = r(b2 * m_cassp / 100, nr_zec);
    double b4 = 2 * m_salminec / m_dd_lcr * (p.n("accid") + p.n("accid_c"));
    double c4 = r(b4 * m_cassp / 100, nr_zec);
    double b5 = m_salminec;
    double c5 = r(b5 * m_cassp / 100, nr_zec);
    double v = 0;
    switch (code) {
        case 1: v = b1; break;
        case 2: v = c1; break;
        case 3: v = b2; break;
        case 5: v = c2; break;
        case 9: v = b4; break;
        case 10: v = c4; break;
        case 11: v = b5; break;
        case 12: v = c5; break;
        default: v = 0;  // 4, 6, 7, 8: no base or contribution under the present rules
    }
    return r(v, nr_zec);
}

// The two halves are independent. In the first, y2018 wins over s_sal16, and with s_sal16 at 1
// somaj and b_som1 keep what the row already holds.
void saly::f_somaj(row& p) const {
    const auto& a = core::goapp();
    bool y2018 = year() >= 2018;
    if (y2018) {
        p["somaj"] = 0;
        p["b_som1"] = 0;
    } else if (a.s_sal16 == 1) {
    } else if (p.n("plt_som") == 1) {
        p["somaj"] = 0;
        p["b_som1"] = 0;
    } else {
        double b = p.n("brut") + p.n("boala_soc");
        p["b_som1"] = r(b, 0);
        double c = b * m_somp / 100;
        p["somaj"] = r(c, nr_zec);
        // A contribution that is not 0 but rounds to 0 is charged as 1: with nr_zec 0, 0.3 becomes
        // 1.
        if (c != 0 && p.n("somaj") == 0) p["somaj"] = 1;
    }
    if (p.n("plt_som5") == 1 || y2018) {
        p["b_som55"] = 0;
        p["b_som5"] = 0;
    } else {
        double b = p.n("brut") + p.n("boala_soc");
        p["b_som55"] = p.n("plt_som5") == 0 ? b : 0;
        p["b_som5"] = b;
    }
}

// ---------------------------------------------------------------- seniority, fidelity, allowances

base::Date saly::itod(int day, int month, int year) { return base::make_date(year, month, day); }

// Gives the time between two dates as "dd/mm/yy" in fixed width, so lookup() can cut the years out
// at position 6. From day 20 of month 1 to day 10 of month 3, five years on and not in a leap
// year, it gives "18/ 1/ 5".
std::string saly::virsta1(base::Date earlier, base::Date later) {
    auto e = base::ymd(earlier), l = base::ymd(later);
    int ld = l.day, lm = l.month, ly = l.year;
    if (ld < e.day) {
        int pm = lm == 1 ? 12 : lm - 1, py = lm == 1 ? ly - 1 : ly;
        // The days borrowed are the distance to the same day of the previous month. The clamp
        // keeps that day real, as day 30 of month 3 has no match in month 2.
        int day = std::min(ld, base::days_in_month(py, pm));
        ld += later.jdn - itod(day, pm, py).jdn;
        lm -= 1;
        if (lm == 0) {
            lm = 12;
            ly -= 1;
        }
    }
    int days = ld - e.day;
    if (lm < e.month) {
        ly -= 1;
        lm += 12;
    }
    int months = lm - e.month;
    int years = std::max(0, ly - e.year);
    return two(days) + "/" + two(months) + "/" + two(years);
}

namespace {

// Expects the brackets sorted by de_la, as loadsw() leaves them, because the first and the last
// are taken as the outer limits. Without a start date or brackets the percentage is 0.
double lookup(const std::vector<bracket>& b, base::Date start, base::Date at) {
    if (start.empty() || b.empty()) return 0;
    std::string v = saly::virsta1(start, at);
    double years = 0;
    if (v.size() >= 8 && v.substr(6, 2) != "**") years = std::atof(v.substr(6, 2).c_str());
    if (years < b.front().de_la || years > b.back().pina_la) return 0;
    // A bracket includes its lower limit and excludes its upper one, except the last, which takes
    // what is left: with 3-5 and 5-10, 5 years fall in the second and so do 10.
    for (std::size_t i = 0; i < b.size(); ++i)
        if ((b[i].de_la <= years && b[i].pina_la > years) || i + 1 == b.size()) return b[i].proc;
    return 0;
}

}  // namespace

double saly::f_vech(const row& p) const {
    // s_sal4 picks the start date here, while f_fid() counts from data_vech whatever the switch
    // says. Both measure up to m_date_beg, not the working date.
    base::Date start = core::goapp().s_sal4 == 2 ? p.d("data_unit") : p.d("data_vech");
    return lookup(m_vech, start, m_date_beg);
}

double saly::f_fid(const row& p) const { return lookup(m_fid, p.d("data_vech"), m_date_beg); }

void saly::f_sporuri(row& p, double bx1) const {
    p["fidel"] = r(bx1 * p.n("p_fid") / 100, nr_zec);
    // With s_sal6 at 1 vechime keeps its value in the row. Otherwise a zi_nemot other than 0
    // forfeits it, and it is rounded to whole units where the other allowances use nr_zec.
    if (core::goapp().s_sal6 != 1)
        p["vechime"] = p.n("zi_nemot") == 0 ? r(bx1 * p.n("p_vechime") / 100, 0) : 0;
    p["conditii"] = r(bx1 * p.n("p_conditii") / 100, nr_zec);
    p["toxi"] = r(bx1 * p.n("p_toxi") / 100, nr_zec);
    p["conducere"] = r(bx1 * p.n("spor_cond") / 100, nr_zec);
    p["spor4"] = r(bx1 * p.n("p_spor4") / 100, nr_zec);
    p["spor5"] = r(bx1 * p.n("p_spor5") / 100, nr_zec);
}

// ---------------------------------------------------------------- holiday pay

double saly::f_co2(const row& p) const {
    const auto& a = core::goapp();
    double pct = 0;
    if (a.s_sal13 == 1) pct += p.n("p_vechime");
    if (a.s_sal9 == 1) pct += p.n("p_fid");
    if (a.s_sal11 == 1) pct += p.n("p_conditii");
    if (a.s_sal10 == 1) pct += p.n("spor_cond");
    if (a.s_sal12 == 1) pct += p.n("p_toxi");
    double v = p.n("negociat") * (1 + pct / 100);
    if (a.s_sal2 == 1) v += p.n("noapte") + p.n("supliment") + p.n("sarbatori") + p.n("s_spp");
    if (a.s_sal5 == 1) v += p.n("prime");
    return v;
}

// Pays zi_co days at the better of this month's daily rate and the average of the three earlier
// months. The s_co and z_co members keep the sums and day counts used; they are cleared first, so
// a return before they are filled leaves zeros behind.
double saly::f_co(const row& p, months* earlier) {
    s_co0 = s_co1 = s_co2 = s_co3 = 0;
    z_co0 = z_co1 = z_co2 = z_co3 = 0;
    double zi_co = p.n("zi_co");
    if (zi_co == 0) return 0;
    const auto& a = core::goapp();
    const platform::script::Script* s10 = nullptr;
    if (a.s_sal14 == 1 && package_open_) {
        auto it = scripts_.find(10);
        static const platform::script::Script* none = nullptr;
        s10 = it == scripts_.end() ? none : &it->second;
    }
    // An open package replaces f_co2() even when it holds no script 10: s10 is then null,
    // run_script() answers 0 and the base is 0. A script that fails gives 0 too.
    bool scripted = a.s_sal14 == 1 && package_open_;
    auto base_of = [&](const row& r0) {
        if (!scripted) return f_co2(r0);
        row copy = r0;
        return run_script(s10, "10", copy, {}, {}).value_or(0);
    };
    if (p.n("mod_clc_co") == 2) return r(m_salminec / m_dd_lcr * zi_co, 0);
    w.xdcrt = {};
    s_co0 = base_of(p);
    z_co0 = m_dd_lcr;
    // s_sal3 at 2 turns the hours in m_ore_ac into days of 8: a base of 3360, 168 hours and 5 days
    // give 3360 / 21 * 5 = 800.
    double cur = core::goapp().s_sal3 == 2 ? s_co0 / (m_ore_ac / 8) * zi_co : s_co0 / m_dd_lcr * zi_co;
    cur = r(cur, 0);
    if (p.n("cod_pers") == 0) {
        platform::ui().message("n-are cod personal nu pot calcula CO", platform::Icon::Warning);
        return cur;
    }
    double* sb[3] = {&s_co1, &s_co2, &s_co3};
    double* zb[3] = {&z_co1, &z_co2, &z_co3};
    if (earlier) {
        for (int k = 1; k <= 3; ++k) {
            base::Date m = base::add_months(working_date(), -k);
            // Tells a script which month it is computing. Empty stands for the current month, so
            // it is emptied again after the loop.
            w.xdcrt = m;
            auto other = earlier->person(m, p.n("cod_pers"), false);
            *sb[k - 1] = other ? base_of(*other) : 0;
            *zb[k - 1] = earlier->constant(m, 50);
        }
        w.xdcrt = {};
    }
    double zs = z_co1 + z_co2 + z_co3;
    if (zs != 0) {
        // Sums of 9600 over 63 days give 762 for 5 days of leave. With no day counts from earlier
        // months the division is skipped and cur is paid.
        double avg = r((s_co1 + s_co2 + s_co3) / zs * zi_co, 0);
        return std::max(cur, avg);
    }
    return cur;
}

// ---------------------------------------------------------------- working days

double saly::zile_lcr(base::Date p_data1, base::Date p_data2) {
    if (p_data1.empty() || p_data2.empty()) return 0;
    if (!holidays_loaded) load_holidays();
    double n = 0;
    for (int32_t j = p_data1.jdn; j <= p_data2.jdn; ++j) {
        int dow = base::day_of_week(base::Date{j});
        if (dow >= 2 && dow <= 6 && !holidays.count(j)) ++n;
    }
    return n;
}

base::Date saly::zilerisc(base::Date p_data1, double p_zile) {
    if (p_data1.empty()) return p_data1;
    if (!holidays_loaded) load_holidays();
    base::Date d = p_data1;
    // The start day is not counted and a fraction of a day is dropped: 2.5 moves on by 2 working
    // days. With p_zile below 1 the start comes back unchanged, even if it is a holiday.
    for (double count = 1; count <= p_zile;) {
        ++d.jdn;
        int dow = base::day_of_week(d);
        if (dow >= 2 && dow <= 6 && !holidays.count(d.jdn)) ++count;
    }
    return d;
}

// ---------------------------------------------------------------- timesheets and defaults

double saly::timesheet_hours(const std::string& cells) {
    // The text holds 31 pairs of characters, one pair a day. Leading blanks are skipped and
    // reading stops at the first character that cannot continue a number, so "8 ", " 8" and "CO"
    // add up to 16. Days past the end of a short text count 0.
    double total = 0;
    for (int day = 0; day < 31; ++day) {
        std::string cell = static_cast<std::size_t>(day * 2) < cells.size() ? cells.substr(day * 2, 2) : "";
        std::size_t i = 0;
        while (i < cell.size() && cell[i] == ' ') ++i;
        std::string num;
        for (; i < cell.size(); ++i) {
            char c = cell[i];
            if ((c >= '0' && c <= '9') || (c == '.' && num.find('.') == std::string::npos) ||
                ((c == '-' || c == '+') && num.empty()))
                num += c;
            else
                break;
        }
        if (!num.empty() && num != "-" && num != "+" && num != ".") total += std::atof(num.c_str());
    }
    return total;
}

void saly::din_pontaje(row& p, const std::string& cells) const {
    const auto& a = core::goapp();
    if (a.w_ro || p.n("opt") == 0 || a.s_sal20 != 1) return;
    double h = timesheet_hours(cells);
    double ts = p.n("tip_spor");
    if (ts == 1) {
        p["ore_acord"] = h;
        p["zi_acord"] = h / p.n("opt");
    } else if (ts == 0 || ts == 2 || ts == 3) {
        p["ore_regie"] = h;
        p["zi_regie"] = h / p.n("opt");
    }
}

void saly::pers_implicit(row& p) const {
    const auto& a = core::goapp();
    if (a.w_ro) return;
    // A field holding 0 counts as not filled in, so a 0 entered on purpose is replaced as well.
    // After this opt is not 0, which din_pontaje() needs as its divisor.
    for (auto [f, v] : {std::pair{"norma", 8}, {"gr_m", 3}, {"tip_spor", 2}, {"tip_calcul", 2}, {"opt", 8},
                        {"temporar", 1}, {"t_part", 1}, {"handicapat", 1}, {"mod_clc_co", 1}})
        if (p.n(f) == 0) p[f] = v;
    if (base::trim(p.t("casa_cass")).empty()) p.set_t("casa_cass", a.s_casa_cass);
}

// ---------------------------------------------------------------- sick leave

void saly::boala(row& c, const row& p, const std::vector<row>& others, months* earlier,
                 std::vector<income_month>* incomes) {
    // The certificate is checked first and the findings are gathered in messerr. Amounts are
    // worked out only when there are none, and otherwise stay 0.
    const auto& a = core::goapp();
    if (a.w_ro) return;
    const std::string prefix = "Certificatul medical: " + std::string(base::trim(c.t("serie_cm"))) + " " +
                               std::string(base::trim(c.t("nr_cm"))) + " ,";
    const std::string necompletat = " necompletat";
    std::string findings;
    auto find = [&](const std::string& text) { findings += prefix + text + kCrlf; };

    std::string code(base::trim(c.t("cod_indemn")));
    auto cat = catalog.find(code);
    indemnity ind = cat == catalog.end() ? indemnity{} : cat->second;

    if (base::trim(c.t("serie_cm")).empty()) find("serie certificat" + necompletat);
    if (base::trim(c.t("nr_cm")).empty())
        find("nr. certificat" + necompletat);
    else
        for (const auto& o : others)
            if (o.n("id_cmedh") != c.n("id_cmedh") && base::trim(o.t("serie_cm")) == base::trim(c.t("serie_cm")) &&
                base::trim(o.t("nr_cm")) == base::trim(c.t("nr_cm"))) {
                find("exista deja");
                break;
            }
    if (ind.e_urg) {
        if (c.n("cm_d11") == 0) find("cod urgenta " + necompletat);
    } else {
        c["cm_d11"] = 0;
    }
    if (ind.e_contag) {
        if (c.n("cm_d12") == 0) find("cod infecto-ctg." + necompletat);
    } else {
        c["cm_d12"] = 0;
    }
    auto date_text = [](base::Date d) { return d.empty() ? std::string("  /  /    ") : base::to_dmy(d); };
    if (c.d("cm_dela").empty() || !core::ctrldata(c.d("cm_dela"), a))
        find(" datele de valabilitate " + date_text(c.d("cm_dela")) + " eronate");
    if (c.d("cm_pinala").empty() || !core::ctrldata(c.d("cm_pinala"), a))
        find(" datele de valabilitate " + date_text(c.d("cm_pinala")) + " eronate");
    if (c.d("data_risc").empty()) find(" data producerii riscului " + date_text(c.d("data_risc")) + " eronata");
    if (c.n("e_initial") == 1) {
        c.set_t("serie_cmi", "");
        c.set_t("nr_cmi", "");
        if (c.d("cm_dela") > c.d("data_acord")) find(" data inceput>data acordarii ");
    }
    // A code the catalog does not hold has no percentage: the certificate cannot be paid.
    if (cat == catalog.end()) find(" cod indemnizatie " + code + " inexistent in nomenclator");

    // Cleared before the checks can end the method, so a refused certificate does not keep amounts
    // from an earlier run.
    c["suma_sc"] = c["suma_cas"] = c["suma_acc"] = 0;
    c.set_t("messerr", "");
    // A percentage already in the row survives only when nucalc_cm is set and the percentage is
    // not 0.
    if (c.n("nucalc_cm") == 0 || c.n("procent") == 0) c["procent"] = ind.procent;
    c["stagiu"] = ind.stagiu ? 1 : 0;
    c["impoz"] = ind.impoz ? 1 : 0;
    c["zi_tot"] = zile_lcr(c.d("cm_dela"), c.d("cm_pinala"));

    double zi_tot = c.n("zi_tot");
    double sum = c.n("zi_sc") + c.n("zi_cas") + c.n("zi_acc");
    if (sum != zi_tot) find(" zile de CM acordate " + two(sum) + "<>" + two(zi_tot));
    if (c.n("cm_d10") == 1 && (code == "01" || code == "04" || code == "05") && zi_tot > 10)
        find(" acest CM nu poate depasi 10 zile");
    if ((c.n("cm_d10") == 1 || c.n("cm_d10") == 3) && code == "06" && zi_tot > 5)
        find(" acest CM nu poate depasi 5 zile");
    if (c.n("zi_sc") > 5) find(" SC nu poate suporta > 5 zile");
    c.set_t("messerr", findings);
    if (!findings.empty()) return;

    if (c.n("nucalc_cm") == 0) {
        platform::ui().status("asteptati calculul mediei zilnice");
        c["cm_d17"] = c["cm_d18"] = c["cm_d19"] = 0;
        if (incomes) incomes->clear();
        double total12 = 0, threshold = 0, inc6 = 0, days6 = 0;
        base::Date m = c.d("data_risc");
        // Walks back twelve months, starting with the one before data_risc. All twelve count
        // towards the contribution period, but only the first six towards the daily average.
        for (int k = 1; k <= 12; ++k) {
            m = base::add_months(m, -1);
            double minw = earlier ? earlier->constant(m, 22) : 0;
            double wd = earlier ? earlier->constant(m, 50) : 0;
            auto o = earlier ? earlier->person(m, p.n("cod_pers"), true) : std::nullopt;
            double income = 0, contrib = 0, asim = 0;
            if (o) {
                asim = o->n("zi_cm_sc") + o->n("zi_cm_cas") + o->n("zi_cm_acc");
                contrib = std::min(o->n("zi_acord") + o->n("zi_regie") + o->n("zi_co"), wd);
                // The cap is 12 times constant 22, which constant() maps to m_salminec. A month
                // whose table gives 0 for it therefore brings no income into the average.
                income = std::min(o->n("baza_cas") + o->n("s_tot_bo"), 12 * minw);
                if (incomes) incomes->push_back({m, contrib, asim, wd, income});
                total12 += contrib + asim;
            }
            if (k == 1) threshold = wd;
            if (k <= 6 && o) {
                inc6 += income;
                days6 += std::min(contrib + asim, wd);
            }
        }
        // More than 22 days, or at least the working days of the month just before the risk, are
        // enough: with a threshold of 20, 20 days pass and 19 do not.
        bool fulfilled = !ind.stagiu || total12 > 22 || total12 >= threshold;
        platform::ui().status("");
        c["cm_d17"] = inc6;
        c["cm_d18"] = days6;
        // An unmet period gives a daily average of 0, which makes the three amounts 0 without a
        // separate return. Otherwise 18000 over 120 days is 150, and 5 days at 75 percent pay
        // 562.50.
        c["cm_d19"] = days6 == 0 || !fulfilled ? 0 : r(inc6 / days6, 2);
        if (!fulfilled) c.set_t("messerr", prefix + " stagiul minim de cotizare nu este indeplinit" + kCrlf);
    } else {
        c["cm_d19"] = c.n("cm_d18") == 0 ? 0 : r(c.n("cm_d17") / c.n("cm_d18"), 2);
    }
    c["suma_sc"] = r(c.n("cm_d19") * c.n("zi_sc") * c.n("procent") / 100, 2);
    c["suma_cas"] = r(c.n("cm_d19") * c.n("zi_cas") * c.n("procent") / 100, 2);
    c["suma_acc"] = r(c.n("cm_d19") * c.n("zi_acc") * c.n("procent") / 100, 2);
}

}  // namespace calcule::payroll
