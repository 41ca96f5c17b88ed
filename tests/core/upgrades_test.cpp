// Start-up upgrades: the article tables of the VAT regimes, the partner merge, the sick-leave
// certificates, the numbered partner row and the full check's zip copy.
#include <gtest/gtest.h>
#include <zip.h>

#include "base/text.h"
#include "core/fatal.h"
#include "core/suite_app.h"
#include "month_fixture.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;
using base::make_date;
using monthtest::add;
using tables::Value;

namespace {

struct article { std::string name; double tva; int ce_cota; };

// Reads an article table back through a handle of its own. A function that returns a value cannot
// use ASSERT_*, so a table that does not open is recorded as a failure and gives an empty list.
std::vector<article> articles(const fs::path& p) {
    std::vector<article> out;
    auto t = tables::Table::open(p);
    EXPECT_TRUE(t.ok()) << p;
    if (!t) return out;
    EXPECT_TRUE((*t)->go_top().ok());
    while (!(*t)->eof()) {
        // Character fields come back padded with blanks to their width, so the name is trimmed
        // before it is compared.
        out.push_back({std::string(base::rtrim((*t)->get("den_m")->as_text())), (*t)->get("tva")->as_number(),
                       static_cast<int>((*t)->get("ce_cota")->as_number())});
        EXPECT_TRUE((*t)->skip(1).ok());
    }
    return out;
}

// The rates compared here are whole numbers, so exact comparison of doubles holds. gtest finds
// this operator and PrintTo by argument lookup, so both must stay in the namespace of article.
bool operator==(const article& x, const article& y) { return x.name == y.name && x.tva == y.tva && x.ce_cota == y.ce_cota; }
void PrintTo(const article& x, std::ostream* os) { *os << x.name << "/" << x.tva << "/" << x.ce_cota; }

}  // namespace

class Upgrades : public ::testing::Test {
protected:
    // The folders, user and company name must be in place before a.open, which each test calls
    // itself once its old files are laid out.
    void SetUp() override {
        a.caleins = co.inst();
        a.calefis = co.data();
        a.caletemp = co.temp();
        a.user = "ANA";
        a.s_numesc = "SC TEST SRL";
    }
    // Runs the start-up for a working date. A fatal_stop becomes a test failure that shows its
    // message; the test body then goes on to its own checks.
    void open(base::Date d) {
        a.data = d;
        try {
            a.open(d);
        } catch (const core::fatal_stop& s) {
            ADD_FAILURE() << "the run ended: " << s.message();
        }
    }
    // The declaration order matters: use_ui refers to ui and use_app to a, and members are
    // destroyed in reverse, so each guard goes before the object it points to.
    platform::ScriptedUi ui;
    platform::ScopedUi use_ui{ui};
    monthtest::company co;
    core::app a;
    core::scoped_goapp use_app{a};
};

// The 2016 rows move into the empty 2017 table: 9 stays 9 with ce_cota 1, 20 becomes 19 with
// ce_cota 2, and 5 stays 5 with ce_cota 3. Three discount rows with ce_cota 0 follow them.
TEST_F(Upgrades, EmptyArticleTableOf2017FilledFrom2016) {
    base::Date d = make_date(2017, 2, 1);
    {
        // The inner block ends the life of this handle before the start-up opens the same tables.
        auto p16 = co.table(250, d);
        add(*p16, {{"den_m", Value("PAINE")}, {"tva", Value(9)}});
        add(*p16, {{"den_m", Value("LAPTE")}, {"tva", Value(20)}});
        add(*p16, {{"den_m", Value("CARTE")}, {"tva", Value(5)}});
    }
    open(d);
    EXPECT_EQ(articles(co.file(254, d)),
              (std::vector<article>{{"PAINE", 9, 1}, {"LAPTE", 19, 2}, {"CARTE", 5, 3},
                                    {"DISCOUNT TVA 0", 0, 0}, {"DISCOUNT TVA REDUSA", 9, 0},
                                    {"DISCOUNT TVA STANDARD", 19, 0}}));
    bool told = false;
    // The message counts the 3 articles carried over, not the 6 rows the table ends up with.
    for (const auto& m : ui.messages()) told |= m == "terminat actualizarea articolelor \rs-au adaugat 3 articole\r";
    EXPECT_TRUE(told);
}

// The step from the 2010 table (239) to the 2016 one (250): both 24 rows arrive as 20 with ce_cota
// 2, in their old order.
TEST_F(Upgrades, ArticleTargetKeepsItsRowsAndMapsRates) {
    base::Date d = make_date(2016, 3, 1);
    {
        auto p10 = co.table(239, d);
        add(*p10, {{"den_m", Value("A")}, {"tva", Value(24)}});
        add(*p10, {{"den_m", Value("B")}, {"tva", Value(24)}});
    }
    a.data = d;
    a.open(d);
    EXPECT_EQ(articles(co.file(250, d))[0], (article{"A", 20, 2}));
    EXPECT_EQ(articles(co.file(250, d))[1], (article{"B", 20, 2}));
}

// Only the oldest table (31) has rows, so the start-up must fill 239, 250 and 254 in turn, each
// from the one before it. Skipping a step would leave the last table without these articles.
TEST_F(Upgrades, EmptyArticleTableOf2018FilledThroughEveryLaterRegime) {
    base::Date d = make_date(2018, 5, 1);
    {
        auto p = co.table(31, d);
        add(*p, {{"den_m", Value("VECHI")}, {"tva", Value(19)}});
        add(*p, {{"den_m", Value("REDUS")}, {"tva", Value(9)}});
    }
    open(d);
    auto rows = articles(co.file(254, d));
    // A lower bound is enough, since discount rows may follow the two articles. It also guards the
    // indexing below.
    ASSERT_GE(rows.size(), 2u);
    // 19 -> 24 (2010) -> 20 (2016) -> 19 (2017)
    EXPECT_EQ(rows[0], (article{"VECHI", 19, 2}));
    EXPECT_EQ(rows[1], (article{"REDUS", 9, 1}));
    // The tables in between keep their own rate, 24 and then 20, so each step is checked and not
    // just the final 19.
    EXPECT_EQ(articles(co.file(239, d))[0], (article{"VECHI", 24, 2}));
    EXPECT_EQ(articles(co.file(250, d))[0], (article{"VECHI", 20, 2}));
}

// The digits in the names are month and year: ben1210 is December 2010 and ben308 is March 2008.
// RO1 is in both and keeps the newer name NOU; RO2 and RO4 exist only in the older file and are
// added after the newer rows.
TEST_F(Upgrades, OldPartnerFilesMergedNewestFirst) {
    tables::Structure ben = core::registry::structure_of(co.entry(12));
    // The old files are made with plain columns, without the automatic counter of today's
    // structure.
    for (auto& f : ben) f.autoinc = false;
    auto make = [&](const char* name, std::initializer_list<std::pair<const char*, const char*>> rows) {
        auto t = tables::Table::create(co.data() / name, ben);
        ASSERT_TRUE(t.ok());
        for (auto [cod, den] : rows) add(**t, {{"cod_f", Value(cod)}, {"den_b", Value(den)}});
    };
    make("ben1210.dbf", {{"RO1", "NOU"}, {"RO3", "ALTUL"}});
    make("ben308.dbf", {{"RO1", "VECHI"}, {"RO2", "DOI"}, {"RO4", "ALTUL"}});
    open(make_date(2012, 1, 10));
    tables::Table& l = *a.workspace().table("l");
    // Without an index order the rows come as they were appended, which makes the merge order
    // visible. Sorted by code, RO2 would stand before RO3.
    ASSERT_TRUE(l.set_order("").ok());
    std::vector<std::string> got;
    ASSERT_TRUE(l.go_top().ok());
    while (!l.eof()) {
        got.push_back(std::string(base::rtrim(l.get("cod_f")->as_text())) + "=" +
                      std::string(base::rtrim(l.get("den_b")->as_text())));
        ASSERT_TRUE(l.skip(1).ok());
    }
    EXPECT_EQ(got, (std::vector<std::string>{"RO1=NOU", "RO3=ALTUL", "RO2=DOI", "RO4=ALTUL"}));
    // RO4 has the same name as RO3 but another code. It is still added, and the user is warned
    // that the name is double.
    std::string warn = "s-a adaugat tertul ALTUL cu CIF RO4 din " + (co.data() / "ben308.dbf").string() +
                       " DENUMIREA ESTE DUBLA";
    EXPECT_NE(std::find(ui.messages().begin(), ui.messages().end(), warn), ui.messages().end());
}

// One old payroll row can give two certificates: marca 7 has days in the r100 columns and in the
// accid columns, so it yields one with code 01 and one with code 02.
TEST_F(Upgrades, SickLeaveColumnsBecomeCertificates) {
    tables::Structure old = core::registry::structure_of(co.entry(41));
    for (auto& f : old) f.autoinc = false;
    // The old layout: today's fields without the old sick-leave columns, which follow.
    auto old_column = [](const std::string& n) {
        static const std::vector<std::string> names = {
            "s_tot_bo", "r100", "r100_c", "s_r100", "sc_r100", "tbc", "tbc_c", "s_tbc", "sc_tbc", "sleh_c",
            "sc_sleh", "acc_c", "sc_acc", "accid", "accid_c", "s_accid", "sc_accid", "calc_cm", "serie_cm",
            "nr_cm", "serie_cmi", "nr_cmi", "data_risc", "cm_dela", "cm_d10", "cm_d11", "cm_d12", "cm_d13",
            "cm_d17", "cm_d18", "cm_d19"};
        return std::find(names.begin(), names.end(), base::ascii_lower(n)) != names.end();
    };
    // The old columns are taken out first and then appended with fixed types, so none occurs twice
    // whatever today's structure holds.
    old.erase(std::remove_if(old.begin(), old.end(), [&](const tables::FieldDef& f) { return old_column(f.name); }),
              old.end());
    for (const char* n : {"s_tot_bo", "r100", "r100_c", "s_r100", "sc_r100", "tbc", "tbc_c", "s_tbc", "sc_tbc", "sleh_c",
                          "sc_sleh", "acc_c", "sc_acc", "accid", "accid_c", "s_accid", "sc_accid", "calc_cm"})
        old.push_back(tables::fnum(n, 12, 2));
    for (const char* n : {"serie_cm", "nr_cm", "serie_cmi", "nr_cmi"}) old.push_back(tables::fchar(n, 10));
    old.push_back(tables::fdate("data_risc"));
    old.push_back(tables::fdate("cm_dela"));
    for (const char* n : {"cm_d10", "cm_d11", "cm_d12", "cm_d13", "cm_d17", "cm_d18", "cm_d19"}) old.push_back(tables::fnum(n, 3));
    {
        auto t = tables::Table::create(co.data() / "pers112.dbf", old);
        ASSERT_TRUE(t.ok()) << t.error().message;
        add(**t, {{"marca", Value(7)}, {"s_tot_bo", Value(500)}, {"r100", Value(5)}, {"r100_c", Value(3)},
                  {"s_r100", Value(100)}, {"sc_r100", Value(60)}, {"accid_c", Value(2)}, {"sc_accid", Value(40)},
                  {"serie_cm", Value("AB")}, {"nr_cm", Value("123")}, {"data_risc", Value(make_date(2012, 1, 6))},
                  {"cm_dela", Value(make_date(2012, 1, 6))}, {"cm_d10", Value(4)}, {"cm_d11", Value(2)}});
        // With s_tot_bo at 0 this person gets no certificate, although r100 holds 5 days.
        add(**t, {{"marca", Value(8)}, {"s_tot_bo", Value(0)}, {"r100", Value(5)}});
        // A month already in the new layout keeps its certificates.
        tables::Structure fresh = core::registry::structure_of(co.entry(41));
        auto n = tables::Table::create(co.data() / "pers212.dbf", fresh);
        ASSERT_TRUE(n.ok());
        auto cm2 = co.table(240, make_date(2012, 2, 1));
        add(*cm2, {{"marca", Value(9)}});
    }
    open(make_date(2012, 3, 1));
    // The certificates are looked for in January's table, the month of pers112, not in March's,
    // which is the month being opened.
    auto cm = tables::Table::open(co.file(240, make_date(2012, 1, 1)));
    ASSERT_TRUE(cm.ok());
    tables::Table& c = **cm;
    // Both rows come from marca 7.
    ASSERT_EQ(c.row_count(), 2u);
    ASSERT_TRUE(c.go_top().ok());
    EXPECT_EQ(c.get("cod_indemn")->as_text(), "01");
    EXPECT_EQ(c.get("procent")->as_number(), 75);
    EXPECT_EQ((std::vector<double>{c.get("zi_sc")->as_number(), c.get("zi_cas")->as_number(), c.get("zi_acc")->as_number()}),
              (std::vector<double>{5, 3, 0}));
    EXPECT_EQ(std::string(base::rtrim(c.get("serie_cm")->as_text())), "AB");
    // Counted with its first day, the certificate covers eight working days (6, 9 to 13, 16 and 17
    // January), as many as its 5 and 3 days together.
    EXPECT_EQ(c.get("cm_pinala")->as_date(), make_date(2012, 1, 17));  // 7 working days after Fri 6 Jan
    EXPECT_EQ(c.get("cm_d10")->as_number(), 4);
    EXPECT_EQ(c.get("cm_d11")->as_number(), 2);
    ASSERT_TRUE(c.skip(1).ok());
    EXPECT_EQ(c.get("cod_indemn")->as_text(), "02");
    EXPECT_EQ(c.get("procent")->as_number(), 100);
    EXPECT_EQ((std::vector<double>{c.get("zi_sc")->as_number(), c.get("zi_cas")->as_number(), c.get("zi_acc")->as_number()}),
              (std::vector<double>{0, 0, 2}));
    // The series AB stays with the first certificate; the second, whose serie_cmi was left blank,
    // carries CM2.
    EXPECT_EQ(std::string(base::rtrim(c.get("serie_cm")->as_text())), "CM2");
    auto kept = tables::Table::open(co.file(240, make_date(2012, 2, 1)));
    ASSERT_TRUE(kept.ok());
    // pers212 has no old columns to convert, so the row put in by hand remains the only one.
    EXPECT_EQ((*kept)->row_count(), 1u);
}

TEST_F(Upgrades, NumberedPartnerRowAndZipCopy) {
    open(make_date(2017, 3, 10));
    EXPECT_EQ(a.ada_ben(), 1);
    EXPECT_EQ(a.ada_ben(), 2);
    a.verif_toate_fis();
    fs::path zipf;
    // Only the prefix of the copy's name is checked, so the file is found by its extension.
    for (const auto& e : fs::directory_iterator(co.data()))
        if (e.path().extension() == ".zip") zipf = e.path();
    ASSERT_FALSE(zipf.empty());
    EXPECT_EQ(zipf.filename().string().rfind("copie_", 0), 0u);
    int err = 0;
    zip_t* z = zip_open(zipf.c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr);
    // zip_name_locate gives the entry's index, or -1 when it is absent. fact317.dbf belongs to
    // March 2017, the month opened above.
    EXPECT_GE(zip_name_locate(z, "fact317.dbf", 0), 0);
    EXPECT_GE(zip_name_locate(z, "terti.dbf", 0), 0);
    zip_close(z);
}

// PAINE is in both the current table and the old file and only has its type updated from 0 to 3;
// LAPTE is only in the old file and is added.
TEST_F(Upgrades, OldArticleFilesMergedIntoTheArticleTable) {
    base::Date d = make_date(2012, 1, 10);
    tables::Structure prod = core::registry::structure_of(co.entry(239));
    for (auto& f : prod) f.autoinc = false;
    {
        auto k = co.table(239, d);
        add(*k, {{"den_m", Value("PAINE")}, {"tip_mf", Value(0)}});
        auto t = tables::Table::create(co.data() / "prod1110.dbf", prod);
        ASSERT_TRUE(t.ok());
        add(**t, {{"den_m", Value("PAINE")}, {"tip_mf", Value(3)}});
        add(**t, {{"den_m", Value("LAPTE")}, {"tip_mf", Value(1)}});
    }
    open(d);
    a.upgrd_prd();
    auto rows = articles(co.file(239, d));
    std::vector<std::string> names;
    for (const auto& r : rows) names.push_back(r.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "LAPTE"), names.end());
    tables::Table& k = *a.workspace().table("k");
    ASSERT_TRUE(k.set_order("den_m").ok());
    // The key is padded to 60 characters, 5 letters and 55 blanks, so a longer name that begins
    // with PAINE does not match.
    ASSERT_TRUE(k.seek(Value(std::string("PAINE") + std::string(55, ' '))).ok());
    ASSERT_TRUE(k.found());
    EXPECT_EQ(k.get("tip_mf")->as_number(), 3);  // the type taken from the old file
}
