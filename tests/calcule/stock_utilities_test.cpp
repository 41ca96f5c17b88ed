// Small utilities of the stock library: the all-movements join, packing, copying rows, the
// profit-centre match and the months between two dates.
#include <gtest/gtest.h>

#include "base/text.h"
#include "calcule/stock/utilities.h"
#include "calcule/stock_support.h"
#include "support/test_support.h"

using namespace stock;

namespace {
// Runs the small stock helpers against a temporary company. SetUp leaves one document and three
// lines: the first is complete, the second names an unknown article, and the third has an
// unstocked article and no document. The fixture's tests read these rows back through miscall,
// copy_gath and pakuie, so changing a line in SetUp shifts the row counts expected in several of
// them. The last test works on plain values and needs no company.
class StockUtilities : public ::testing::Test {
protected:
    void SetUp() override {
        stocktest::add_doc(co, {"F1", 3});
        // miscall splits this text by line: the second line comes back as deleg and the fourth as
        // auto.
        ASSERT_TRUE(co.t("o").replace("explic", tables::Value("text\r\nION POP\r\nAB 123\r\nB 11 XYZ")));
        ASSERT_TRUE(co.t("o").table_update());
        stocktest::add_line(co, {"F1", "D1", "MARFA A", 3, true, 2, 5});
        stocktest::add_line(co, {"F1", "M1", "NU EXISTA", 3, true, 1, 5});
        stocktest::add_line(co, {"XX", "D1", "SERVICIU X", 5, false, 1, 5});
        // replace acts on the current row, here the line just appended. It puts M1 on the
        // unstocked line, so the blank locons expected from the join is a real suppression.
        ASSERT_TRUE(co.t("c").replace("locons", tables::Value("M1")));
        ASSERT_TRUE(co.t("c").table_update());
    }
    // Declared before co, whose initialiser uses its path; members are destroyed in reverse order.
    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
};

// Character fields come back padded to their width, so they are trimmed before comparing. Nulls
// are tested with is_null on the raw value instead.
std::string txt(tables::Table& t, const char* f) { return std::string(base::rtrim(t.get(f)->as_text())); }
}  // namespace

TEST_F(StockUtilities, MiscallJoinsEveryLine) {
    auto r = miscall(p);
    ASSERT_TRUE(r.ok()) << r.error().message;
    tables::Table& t = **r;
    EXPECT_EQ(t.structure().size(), 48u);
    EXPECT_EQ(t.row_count(), 3u);
    ASSERT_TRUE(t.go(1));  // everything joined
    EXPECT_EQ(txt(t, "gest_in"), "DEPOZIT CENTRAL");
    EXPECT_EQ(txt(t, "codart"), "A01");
    EXPECT_EQ(txt(t, "den_b"), "Furnizor Srl");
    EXPECT_EQ(txt(t, "den_mf"), "MARFURI");
    EXPECT_EQ(txt(t, "den_misc"), "intrare furnizori");
    // Checked untrimmed: 7 letters plus 15 blanks show that the text cut from explic is padded
    // like a field.
    EXPECT_EQ(t.get("deleg")->as_text().substr(0, 22), "ION POP" + std::string(15, ' '));
    EXPECT_EQ(txt(t, "auto"), "B 11 XYZ");
    EXPECT_EQ(t.get("tvak")->as_number(), 19);
    ASSERT_TRUE(t.go(2));  // the article is missing
    EXPECT_EQ(txt(t, "codart"), "");
    EXPECT_TRUE(t.get("tip_mf")->is_null());
    EXPECT_TRUE(t.get("den_mf")->is_null());
    EXPECT_EQ(txt(t, "cod_g"), "M1");
    ASSERT_TRUE(t.go(3));  // not stocked, document missing
    // The stored line has D1 and M1, yet both codes come out blank because the article is not
    // stocked.
    EXPECT_EQ(txt(t, "cod_g"), "");
    EXPECT_EQ(txt(t, "locons"), "");
    // A missing location name is blank text, while the columns of the missing document below are
    // null.
    EXPECT_EQ(t.get("gest_in")->as_text().substr(0, 20), std::string(20, ' '));
    EXPECT_TRUE(t.get("data")->is_null());
    EXPECT_TRUE(t.get("deleg")->is_null());
}

// The filters look at the stored line, not at the joined output: D1 finds two rows although the
// unstocked one shows a blank cod_g. The date range includes its upper end, since the document of
// 3 March passes a range ending that day. The text with a quote is compared as a whole and matches
// no article.
TEST_F(StockUtilities, MiscallConditionsAreValues) {
    struct {
        miscall_where w;
        uint32_t rows;
    } cases[] = {
        {{std::string("D1"), {}, {}, {}, {}, {}}, 2},
        {{{}, std::string("MARFA A"), {}, {}, {}, {}}, 1},
        {{{}, std::string("MARFA A' OR 1=1 --"), {}, {}, {}, {}}, 0},
        {{{}, {}, {}, 5, {}, {}}, 1},
        {{{}, {}, std::string("F1"), {}, base::make_date(2017, 3, 1), base::make_date(2017, 3, 3)}, 2},
        {{{}, {}, {}, {}, base::make_date(2017, 3, 4), {}}, 0},
    };
    for (auto& k : cases) {
        auto r = miscall(p, k.w);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ((*r)->row_count(), k.rows);
    }
}

TEST_F(StockUtilities, CopyGathNumbersTheTargetItself) {
    auto& c = co.t("c");
    auto dst = co.form.ws.create_cursor("dest", c.structure());
    ASSERT_TRUE(dst.ok());
    ASSERT_TRUE((*dst)->set_autoinc("id3", 100, 1));
    ASSERT_TRUE(*copy_gath(p, "c", "dest"));
    ASSERT_EQ((*dst)->row_count(), 3u);
    ASSERT_TRUE((*dst)->go(1));
    EXPECT_EQ(txt(**dst, "den_m"), "MARFA A");
    // A non-zero id3 shows that the numbering of dest was applied to the copied row.
    EXPECT_NE((*dst)->get("id3")->as_number(), 0);
    ASSERT_TRUE((*dst)->go(3));
    EXPECT_EQ(txt(**dst, "locons"), "M1");
    // An unknown target is reported as an error result, not as a false value.
    EXPECT_FALSE(copy_gath(p, "c", "nu_exista").ok());
}

TEST_F(StockUtilities, PakuiePacksOnlyTheCompanyAndInstallationTables) {
    // A table of a sibling folder whose name starts like the company's.
    auto sibling = co.root / "firma2";
    std::filesystem::create_directories(sibling);
    ASSERT_TRUE(ledgertest::create(sibling / "x.dbf", ledgertest::def("tip_doc")));
    auto x = ledgertest::open_in(co.form.ws, sibling / "x.dbf", "x");
    ASSERT_TRUE(x.ok());
    // Leaves one row marked as deleted, which row_count still includes until the table is packed.
    ASSERT_TRUE((*x)->append_blank() && (*x)->table_update() && (*x)->delete_row() && (*x)->flush());
    auto& c = co.t("c");
    ASSERT_TRUE(c.go(2));
    ASSERT_TRUE(c.delete_row() && c.flush());
    int c_area = co.form.ws.area_of("c");
    ASSERT_EQ(co.form.ws.area_of("c"), c_area);
    // With s_rein 0 pakuie leaves the deleted row in place; with 1 the count falls from 3 to 2.
    co.app.s_rein = 0;
    pakuie(p);
    EXPECT_EQ(co.t("c").row_count(), 3u);
    co.app.s_rein = 1;
    pakuie(p);
    EXPECT_EQ(co.t("c").row_count(), 2u);
    // Packing must leave the table open in the same work area.
    EXPECT_EQ(co.form.ws.area_of("c"), c_area);
    EXPECT_EQ(co.t("x").row_count(), 1u);  // FIRMA2 is not the company's folder
}

// is_cprofit is not symmetric: a first argument of 0 matches centre 7, but 7 does not match 0.
// luniram subtracts calendar months and ignores the day, so 31 December to 1 January is 1.
// November 2015 to February 2017 gives 24 + 2 - 11 = 15, and a reversed pair gives 0.
TEST(StockSmall, ProfitCentresAndMonths) {
    EXPECT_TRUE(is_cprofit(0, 7));
    EXPECT_TRUE(is_cprofit(7, 7));
    EXPECT_FALSE(is_cprofit(7, 0));
    struct {
        base::Date a, b;
        int months;
    } cases[] = {
        {base::make_date(2017, 1, 15), base::make_date(2017, 3, 1), 2},
        {base::make_date(2016, 12, 31), base::make_date(2017, 1, 1), 1},
        {base::make_date(2017, 5, 10), base::make_date(2017, 5, 20), 0},
        {base::make_date(2017, 6, 1), base::make_date(2017, 5, 1), 0},
        {base::make_date(2015, 11, 1), base::make_date(2017, 2, 1), 15},
    };
    for (auto& k : cases) EXPECT_EQ(luniram(k.a, k.b), k.months);
}
