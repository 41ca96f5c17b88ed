// The annual tax sheet on rows: monthly values, names, hire and leave months, the findings.
#include <gtest/gtest.h>

#include "calcule/payroll/taxsheet.h"

using calcule::payroll::act_ff;
using calcule::payroll::row;
using calcule::payroll::sheet_row;

namespace {

base::Date D(int y, int m, int d) { return base::make_date(y, m, d); }

row pay(double cod, std::initializer_list<std::pair<const char*, double>> fields, std::string nume = "ionescu ion") {
    row p;
    p["cod_pers"] = cod;
    for (auto [k, v] : fields) p[k] = v;
    p.set_t("nume", std::move(nume));
    return p;
}

using months_t = std::array<std::vector<row>, 12>;

}  // namespace

TEST(PayrollTaxSheet, MonthlyValuesAndDues) {
    struct tcase {
        bool s18, s19;
        double vn, ds;
    } cases[] = {{false, false, 2000, 0}, {false, true, 2007, 7}, {true, true, 2015, 15}};
    for (const auto& c : cases) {
        months_t m;
        // Net income = baza_imp + ded_baza + alte_pens + dues + somaj + casat + cass_ol_s.
        m[1].push_back(pay(5, {{"baza_imp", 1400}, {"ded_baza", 270}, {"somaj", 0}, {"casat", 230}, {"cass_ol_s", 100},
                               {"imp_ret", 224}, {"impozit", 224}, {"r7", 7}, {"r8", 8}}));
        std::map<double, sheet_row> sheet;
        std::string msg;
        act_ff(sheet, 2018, m, c.s18, c.s19, msg);
        SCOPED_TRACE(c.s19);
        const auto& r = sheet.at(5);
        EXPECT_EQ(r.vn[2], c.vn);
        EXPECT_EQ(r.dp[2], 270);
        EXPECT_EQ(r.ds[2], c.ds);
        EXPECT_EQ(r.vbc[2], 1400);
        EXPECT_EQ(r.icr[2], 224);
        EXPECT_EQ(r.nume, "IONESCU");
        EXPECT_EQ(r.prenume, "ION");
        EXPECT_EQ(msg, "");
    }
}

TEST(PayrollTaxSheet, NamesTwoRecordsAndFindings) {
    months_t m;
    m[0] = {pay(1, {{"baza_imp", 100}, {"imp_ret", 10}, {"impozit", 10}}, "popa"),
            pay(1, {{"baza_imp", 50}, {"imp_ret", 5}, {"impozit", 5}}, "popa"),
            pay(2, {{"impozit", 30}, {"in_stat", 1}}, "rus ana maria"), pay(0, {{"impozit", 4}}, "fara cod")};
    std::map<double, sheet_row> sheet;
    sheet[9].cod_pers = 9;
    sheet[9].nume = "vechi";
    sheet[9].vn[3] = 77;
    std::string msg;
    act_ff(sheet, 2018, m, false, false, msg);
    EXPECT_EQ(sheet.at(1).vbc[1], 150);
    EXPECT_EQ(sheet.at(1).icr[1], 15);
    EXPECT_EQ(sheet.at(1).prenume, "");
    EXPECT_EQ(sheet.at(2).prenume, "ANA MARIA");
    EXPECT_EQ(sheet.at(2).icr[1], 0);
    EXPECT_EQ(sheet.count(0), 0u);
    EXPECT_EQ(sheet.at(9).vn[3], 0);
    EXPECT_EQ(msg, "in luna  1 cod personal 0: fara cod\n"
                   "in luna  1 preluare eronata : preluat=     15.00 total=     49.00\n");
}

TEST(PayrollTaxSheet, MonthsOutsideEmployment) {
    struct tcase {
        base::Date vech, plec;
        std::vector<int> zero;
    } cases[] = {
        {D(2018, 3, 15), {}, {1, 2}},
        {D(2018, 2, 1), {}, {1}},
        {D(2018, 1, 10), {}, {}},
        {D(2017, 6, 1), D(2018, 11, 10), {12}},
        {{}, D(2018, 12, 5), {}},
    };
    for (const auto& c : cases) {
        months_t m;
        for (int i = 0; i < 12; ++i) {
            row p = pay(3, {{"baza_imp", 100}, {"imp_ret", 10}, {"impozit", 10}});
            p.set_d("data_vech", c.vech);
            p.set_d("data_plec", c.plec);
            m[i].push_back(p);
        }
        std::map<double, sheet_row> sheet;
        std::string msg;
        act_ff(sheet, 2018, m, false, false, msg);
        const auto& r = sheet.at(3);
        for (int i = 1; i <= 12; ++i) {
            bool zero = std::find(c.zero.begin(), c.zero.end(), i) != c.zero.end();
            EXPECT_EQ(r.icr[i], zero ? 0 : 10) << base::to_dmy(c.vech) << " month " << i;
            EXPECT_EQ(r.vbc[i], zero ? 0 : 100);
        }
        EXPECT_EQ(r.data_vech, !c.vech.empty() && base::ymd(c.vech).year == 2018 ? c.vech : base::Date{});
        EXPECT_EQ(msg.find(" se sterge impozitul in luna ") != std::string::npos, !c.zero.empty());
    }
}
