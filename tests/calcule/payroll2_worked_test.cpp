// The recapitulation of employees computed by the pay computation: D's February 2017 and A's
// March 2018, on rows and through `pers` and `recap`.
#include <gtest/gtest.h>

#include "calcule/payroll/recap.h"
#include "calcule/payroll_support.h"
#include "platform/report.h"

using namespace payrolltest;

namespace {

// Runs the recapitulation over employees whose pay has just been computed, so the figures follow
// from the pay rules and not from hand-filled results. Each test builds a month, sets its
// constants, computes the employee and only then sums: recap_row takes the rows directly, while
// cre_vars2 goes from the pers table to recap.
struct want {
    const char* field;
    double value;
};

void expect(const row& r, std::initializer_list<want> wants, const char* who) {
    for (auto [f, v] : wants) EXPECT_DOUBLE_EQ(r.n(f), v) << who << " " << f;
}

// Reads the record the table stands on and does not move it.
void expect(tables::Table& t, std::initializer_list<want> wants, const char* who) {
    for (auto [f, v] : wants) EXPECT_DOUBLE_EQ(t.get(f)->as_number(), v) << who << " " << f;
}

const std::initializer_list<want> d_figures = {{"s_som5", 10},  {"cass_a_s", 104}, {"s_cci", 17},
                                               {"s_fdgar", 5},  {"s_ribf", 3},     {"cas_sc", 316},
                                               {"bazacaspl", 2000}, {"nrp_cas", 1}, {"s_cam", 0}};

}  // namespace

TEST(PayrollRecapWorked, EmployeeDOnRows) {
    month m(base::make_date(2017, 2, 1));
    constants_2017(m.s);
    row d = employee_d();
    // A failed ASSERT inside a helper ends only that helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(compute(m.s, d));
    std::string caps;
    row r = calcule::payroll::recap_row(m.s, 2017, {d}, {}, {}, {}, caps);
    expect(r, d_figures, "D");
    EXPECT_EQ(caps, "");
}

TEST(PayrollRecapWorked, EmployeeDThroughTheTables) {
    month m(base::make_date(2017, 2, 1));
    constants_2017(m.s);
    row d = employee_d();
    ASSERT_NO_FATAL_FAILURE(compute(m.s, d));
    m.add("pers", d);
    ASSERT_TRUE(calcule::payroll::cre_vars2(m.s, m.f));
    auto& recap = m.t("recap");
    expect(recap, d_figures, "D");
    expect(recap, {{"ll", 2}, {"aa", 2017}, {"b_cas_sc", 2000}, {"b_cci", 2000}}, "D");
    // The layout runs over the month's row (its figures are read back from PDF in the print test).
    auto layout = platform::report::load_layout(fs::path(VDZ_REGISTRY_SOURCE) / ".." / ".." / "reports" /
                                                "recapitulatie.rap");
    ASSERT_TRUE(layout.ok()) << layout.error().message;
    auto doc = platform::report::run(*layout, m.f.ws);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    EXPECT_EQ(doc->pages.size(), 1u);
}

TEST(PayrollRecapWorked, WorkInsuranceOfEmployeeA) {
    month m(base::make_date(2018, 3, 1));
    march_2018(m.s);
    row a = employee_a();
    ASSERT_NO_FATAL_FAILURE(compute(m.s, a));
    std::string caps;
    row r = calcule::payroll::recap_row(m.s, 2018, {a}, {}, {}, {}, caps);
    // In 2018 the whole gross is the base of s_cam, which is 0 for D in 2017.
    expect(r, {{"b_cam", 3000}, {"s_cam", 68}}, "A");
}
