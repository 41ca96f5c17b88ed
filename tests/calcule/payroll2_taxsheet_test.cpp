// The annual tax sheet on rows: monthly values, names, hire and leave months, the findings.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/text.h"
#include "calcule/payroll/taxsheet.h"
#include "calcule/payroll_support.h"

using calcule::payroll::act_ff;
using calcule::payroll::row;
using calcule::payroll::sheet_row;

namespace {

// Checks how a year of pay records becomes one tax sheet row per person, first with act_ff on rows
// in memory, then with act_ff on a form and its tables. In memory, twelve vectors of pay rows go
// in, and a map keyed by personal code and a message text come out. On the tables, a test writes
// the months' pers files, puts old rows into ff1 and ff2, runs the rebuild and reads the cells
// back. Months count from 0 on the way in and from 1 in the sheet, so m[1] is February and fills
// subscript 2.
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
    // With both flags off the parts give 1400 + 270 + 0 + 230 + 100 = 2000 and ds stays 0. The s19
    // flag brings in r7, so 2007 and 7; s18 on top of it brings in r8, so 2015 and 15.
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
        // The first word of nume becomes the surname and the rest the first name, both in
        // capitals.
        EXPECT_EQ(r.nume, "IONESCU");
        EXPECT_EQ(r.prenume, "ION");
        EXPECT_EQ(msg, "");
    }
}

TEST(PayrollTaxSheet, NamesTwoRecordsAndFindings) {
    months_t m;
    // Person 1 has two records in January, which are added up: 100 + 50 and 10 + 5. Person 2
    // carries impozit but no imp_ret, so the sheet row exists with a tax of 0.
    m[0] = {pay(1, {{"baza_imp", 100}, {"imp_ret", 10}, {"impozit", 10}}, "popa"),
            pay(1, {{"baza_imp", 50}, {"imp_ret", 5}, {"impozit", 5}}, "popa"),
            pay(2, {{"impozit", 30}, {"in_stat", 1}}, "rus ana maria"), pay(0, {{"impozit", 4}}, "fara cod")};
    std::map<double, sheet_row> sheet;
    // A row left from an earlier sheet, for somebody without records this year: the row stays in
    // the map and its monthly value goes back to 0.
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
    // The second finding compares two sums over the month: imp_ret, 10 + 5 = 15, and impozit, 10 +
    // 5 + 30 + 4 = 49. The record with code 0 gets no sheet row, yet its tax counts in the total.
    EXPECT_EQ(msg, "in luna  1 cod personal 0: fara cod\n"
                   "in luna  1 preluare eronata : preluat=     15.00 total=     49.00\n");
}

// Months before the hire month and after the leave month are emptied, but the hire and leave
// months themselves count in full: hired on 15 March empties 1 and 2, and leaving on 10 November
// empties 12.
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
        // The hire date reaches the sheet only when it lies in the sheet's year; the one from June
        // 2017 leaves the field empty.
        EXPECT_EQ(r.data_vech, !c.vech.empty() && base::ymd(c.vech).year == 2018 ? c.vech : base::Date{});
        EXPECT_EQ(msg.find(" se sterge impozitul in luna ") != std::string::npos, !c.zero.empty());
    }
}

// The sheet on the tables: twelve months of pay records in their files, `ff1` and `ff2`.
namespace {

namespace fs = std::filesystem;

// An installation dated December 2017 with ff1 and ff2 open and the pay constants set. The reading
// helpers walk the table from the top, so for a duplicate code they see the first row. A failed
// setup throws, since gtest's ASSERT macros cannot be used in a constructor.
struct year_2017 : payrolltest::installation {
    year_2017() : installation(D(2017, 12, 1)) {
        for (auto [crt, alias] : {std::pair{73, "ff1"}, {75, "ff2"}})
            if (!open(crt, alias).set_buffering(tables::Buffering::row_optimistic)) throw std::runtime_error(alias);
        payrolltest::constants_2017(s);
    }
    double get(const char* alias, double cod, const std::string& field) {
        auto& t = *f.ws.table(alias);
        for (bool more = t.go_top().ok(); more && !t.eof(); more = t.skip(1).ok())
            if (t.get("cod_pers")->as_number() == cod) return t.get(field)->as_number();
        ADD_FAILURE() << "no row " << cod << " in " << alias;
        return -1;
    }
    std::string text(double cod, const char* field) {
        auto& t = *f.ws.table("ff1");
        for (bool more = t.go_top().ok(); more && !t.eof(); more = t.skip(1).ok())
            if (t.get("cod_pers")->as_number() == cod) return std::string(base::rtrim(t.get(field)->as_text()));
        return "?";
    }
    base::Date date(double cod, const char* field) {
        auto& t = *f.ws.table("ff1");
        for (bool more = t.go_top().ok(); more && !t.eof(); more = t.skip(1).ok())
            if (t.get("cod_pers")->as_number() == cod) return t.get(field)->as_date();
        return {};
    }
    // Appends without looking for the code, so two calls with one code leave two rows.
    void put_row(const char* alias, double cod, std::initializer_list<std::pair<const char*, tables::Value>> fields) {
        auto& t = *f.ws.table(alias);
        ASSERT_TRUE(t.append_blank());
        ASSERT_TRUE(t.replace("cod_pers", tables::Value(cod)));
        for (const auto& [k, v] : fields) ASSERT_TRUE(t.replace(k, v));
        ASSERT_TRUE(t.table_update());
    }
};

}  // namespace

TEST(PayrollTaxSheetTables, RebuildsTheYear) {
    year_2017 y;
    // D in February, computed by the rules of its month.
    y.app.data = D(2017, 2, 1);
    row d = payrolltest::computed_employee_d(y.s);
    y.app.data = D(2017, 12, 1);
    const double kd = d.n("cod_pers"), kg = 1700101000007, kh = 1700101000008;
    payrolltest::write_pay_records(y.f, D(2017, 2, 1), {d});
    // G hired on 15 March, with records (and tax) from January on; H twice in May.
    for (int m = 1; m <= 12; ++m) {
        row g = pay(kg, {{"baza_imp", 100}, {"imp_ret", 10}, {"impozit", 10}}, "ionescu  maria ana");
        g.set_d("data_vech", D(2017, 3, 15));
        std::vector<row> month{g};
        if (m == 5) {
            month.push_back(pay(kh, {{"baza_imp", 300}, {"imp_ret", 30}, {"impozit", 30}}, "rus"));
            month.push_back(pay(kh, {{"baza_imp", 200}, {"imp_ret", 20}, {"impozit", 20}}, "rus"));
        }
        // The tax of 4 on this record belongs to no person and is what makes February's two totals
        // differ.
        if (m == 2) month.insert(month.begin(), pay(0, {{"impozit", 4}}, "fara cod"));
        // No file is written for July: the rebuild has to take the month as empty and must not
        // create the file.
        if (m != 7) payrolltest::write_pay_records(y.f, D(2017, m, 1), month);
    }
    // The sheet before: D's row with old values and a lower-case name, a second row of D, a person
    // no longer paid; ff2 with old monthly columns.
    y.put_row("ff1", kd, {{"nume", tables::Value("popescu")}, {"prenume", tables::Value("dan")},
                          {"vn_2", tables::Value(999.0)}, {"icr_9", tables::Value(5.0)}});
    y.put_row("ff1", kd, {{"vn_2", tables::Value(1.0)}});
    y.put_row("ff1", 1700101000009, {{"nume", tables::Value("VECHI")}, {"vbc_4", tables::Value(70.0)}});
    y.put_row("ff2", kd, {{"vbc_3", tables::Value(50.0)}, {"icr_12", tables::Value(5.0)}});
    const fs::path july = y.app.calefis / "pers717.dbf";
    ASSERT_FALSE(fs::exists(july));

    y.ui.shown.clear();
    ASSERT_TRUE(calcule::payroll::act_ff(y.f));

    struct want {
        double cod;
        const char* field;
        double v;
    } cells[] = {
        {kd, "vn_2", 2000},   {kd, "dp_2", 270},   {kd, "vbc_2", 1400},  {kd, "icr_2", 224}, {kd, "ds_2", 0},
        {kd, "icr_9", 0},     {kg, "vbc_1", 0},    {kg, "icr_2", 0},     {kg, "vbc_3", 100}, {kg, "icr_12", 10},
        {kg, "icr_7", 0},     {kh, "vbc_5", 500},  {kh, "icr_5", 50},    {1700101000009, "vbc_4", 0},
    };
    for (const auto& c : cells) EXPECT_EQ(y.get("ff1", c.cod, c.field), c.v) << c.cod << " " << c.field;
    EXPECT_EQ(y.text(kd, "nume"), "POPESCU");
    EXPECT_EQ(y.text(kg, "nume"), "IONESCU");
    EXPECT_EQ(y.text(kg, "prenume"), "MARIA ANA");
    EXPECT_EQ(y.date(kg, "data_vech"), D(2017, 3, 15));
    EXPECT_EQ(y.date(kd, "data_vech"), base::Date{});
    EXPECT_EQ(y.get("ff2", kd, "vbc_3"), 0);
    EXPECT_EQ(y.get("ff2", kd, "icr_12"), 0);
    // The second row of D is emptied, not summed in; the new people appended once each.
    auto& ff1 = *y.f.ws.table("ff1");
    int rows = 0, d_rows = 0;
    for (bool more = ff1.go_top().ok(); more && !ff1.eof(); more = ff1.skip(1).ok()) {
        ++rows;
        if (ff1.get("cod_pers")->as_number() == kd) {
            ++d_rows;
            if (d_rows == 2) {
                EXPECT_EQ(ff1.get("vn_2")->as_number(), 0);
            }
        }
    }
    // Two rows of D, the person no longer paid, and G and H appended.
    EXPECT_EQ(rows, 5);
    EXPECT_FALSE(fs::exists(july));

    // One warning at the end with every finding; the notices before it.
    const auto& shown = y.ui.shown;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().kind, "notify");
    EXPECT_EQ(shown.front().text, "Initializare Cap.IV");
    ASSERT_EQ(y.ui.messages().size(), 1u);
    EXPECT_EQ(shown.back().kind, "message");
    EXPECT_EQ(shown.back().icon, platform::Icon::Warning);
    EXPECT_EQ(shown.back().title, "atentie");
    const std::string& msg = shown.back().text;
    // February takes in 224 from D and 10 from G, so 234, although G's cell for that month is
    // emptied because of the hire date. The total also has the 4 without a code: 238.
    for (const char* part : {"in luna  2 cod personal 0: fara cod", "IONESCU MARIA ANA se sterge impozitul in luna  1",
                             "se sterge impozitul in luna  2",
                             "in luna  2 preluare eronata : preluat=    234.00 total=    238.00"})
        EXPECT_NE(msg.find(part), std::string::npos) << part << "\n" << msg;

    // A run again gives the same sheet.
    ASSERT_TRUE(calcule::payroll::act_ff(y.f));
    // Months are written over, not added to: a second run that summed would give 4000 and 100.
    EXPECT_EQ(y.get("ff1", kd, "vn_2"), 2000);
    EXPECT_EQ(y.get("ff1", kh, "icr_5"), 50);
}

TEST(PayrollTaxSheetTables, NeedsItsTablesAndAFreeArea) {
    year_2017 y;
    // Area 124 holding a table of the caller: refused, the table left open.
    y.f.ws.select(124);
    y.f.comune1.open_fis(102, *y.app.data, {}, "pint");
    auto st = calcule::payroll::act_ff(y.f);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.code(), 24);
    EXPECT_NE(y.f.ws.table("pint"), nullptr);
    // Area 124 is still taken here, so code 13 shows that a missing table is reported ahead of the
    // occupied area.
    ASSERT_TRUE(y.f.ws.close("ff2"));
    st = calcule::payroll::act_ff(y.f);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.code(), 13);
}
