#include "calcule/payroll/taxsheet.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace calcule::payroll {

namespace {

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool in_year(base::Date d, int year) { return !d.empty() && base::ymd(d).year == year; }

std::string two(int m) {
    char b[8];
    std::snprintf(b, sizeof b, "%2d", m);
    return b;
}

std::string amount10(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%10.2f", v);
    return b;
}

}  // namespace

void repl_ff1(sheet_row& r, int m, double p_vn, double p_db, double p_ds, double p_vbc, double p_icr,
              std::string& messages) {
    if (m < 1 || m > 13) return;
    r.vn[m] = p_vn;
    r.dp[m] = p_db;
    r.ds[m] = p_ds;
    r.vbc[m] = p_vbc;
    if (r.icr[m] != 0 && p_icr == 0)
        messages += trim(r.nume) + " " + trim(r.prenume) + " se sterge impozitul in luna " + two(m) +
                    " din cauza datelor de angajare-plecare" + base::to_dmy(r.data_vech) + "-" +
                    base::to_dmy(r.data_plec) + "\n";
    r.icr[m] = p_icr;
}

void act_ff(std::map<double, sheet_row>& sheet, int year, const std::array<std::vector<row>, 12>& months,
            bool s_sal18, bool s_sal19, std::string& messages) {
    for (auto& [cod, r] : sheet) {
        r.vn.fill(0);
        r.dp.fill(0);
        r.ds.fill(0);
        r.vbc.fill(0);
        r.icr.fill(0);
        r.data_vech = r.data_plec = {};
    }
    for (int m = 1; m <= 12; ++m) {
        double total = 0, carried = 0;
        // The month's values per person, added over the person's records.
        std::map<double, std::array<double, 5>> values;
        for (const auto& p : months[m - 1]) {
            total += p.n("impozit");
            const double cod = p.n("cod_pers");
            if (cod == 0) {
                if (p.n("impozit") != 0 || p.n("imp_ret") != 0)
                    messages += "in luna " + two(m) + " cod personal 0: " + trim(p.t("nume")) + "\n";
                continue;
            }
            auto [it, added] = sheet.try_emplace(cod);
            sheet_row& r = it->second;
            if (added) {
                r.cod_pers = cod;
                const std::string& nume = p.t("nume");
                auto blank = nume.find(' ');
                r.nume = upper(trim(nume.substr(0, blank)));
                r.prenume = blank == std::string::npos ? "" : upper(trim(nume.substr(blank + 1, 24)));
            } else {
                r.nume = upper(r.nume);
                r.prenume = upper(r.prenume);
            }
            if (in_year(p.d("data_vech"), year)) r.data_vech = p.d("data_vech");
            if (in_year(p.d("data_plec"), year)) r.data_plec = p.d("data_plec");
            if (p.n("in_stat") == 1) continue;
            const double dues = (s_sal19 ? p.n("r7") : 0) + (s_sal18 ? p.n("r8") : 0);
            auto& v = values[cod];
            v[0] += p.n("baza_imp") + p.n("ded_baza") + p.n("alte_pens") + dues + p.n("somaj") + p.n("casat") +
                    p.n("cass_ol_s");
            v[1] += p.n("ded_baza");
            v[2] += p.n("alte_pens") + dues;
            v[3] += p.n("baza_imp");
            v[4] += p.n("imp_ret");
            carried += p.n("imp_ret");
        }
        for (const auto& [cod, v] : values) repl_ff1(sheet[cod], m, v[0], v[1], v[2], v[3], v[4], messages);
        if (std::abs(carried - total) > 0.005)
            messages += "in luna " + two(m) + " preluare eronata : preluat=" + amount10(carried) + " total=" +
                        amount10(total) + "\n";
    }
    for (auto& [cod, r] : sheet) {
        if (in_year(r.data_vech, year))
            for (int m = 1; m < base::ymd(r.data_vech).month; ++m) repl_ff1(r, m, 0, 0, 0, 0, 0, messages);
        if (in_year(r.data_plec, year))
            for (int m = base::ymd(r.data_plec).month + 1; m <= 12; ++m) repl_ff1(r, m, 0, 0, 0, 0, 0, messages);
    }
}

}  // namespace calcule::payroll
