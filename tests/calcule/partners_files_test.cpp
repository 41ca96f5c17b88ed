// Company-file utilities: copying a table's files from the installation, opening a company
// table under an alias, closing one, the classification tables, and opening a month's file
// only when it exists.
#include <gtest/gtest.h>

#include <fstream>

#include "calcule/ledger/depreciation.h"
#include "base/text.h"
#include "calcule/partners/files.h"
#include <sstream>
#include "core/app.h"
#include "partners_money_support.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;
using tables::Value;

namespace {

void touch(const fs::path& f, const std::string& text = "x") { std::ofstream(f, std::ios::binary) << text; }

class Files : public moneytest::Company {};

TEST_F(Files, CopiesTheFilesOfANameFromTheInstallation) {
    const fs::path ins = co.app.caleins, fis = co.app.calefis;
    touch(ins / "tabx.dbf");
    touch(ins / "tabx.cdx");
    touch(ins / "bazay.dbc");
    touch(ins / "bazay.dct");
    touch(ins / "bazay.dcx");
    touch(ins / "note.txt");
    touch(fis / "tabx.dbf", "old");
    struct c {
        const char* name;
        int copied;
    };
    const c cases[] = {
        {"tabx.dbf", 2}, {"TABX.DBF", 0} /* the files are lower case */, {"bazay.DBC", 3}, {"note.txt", 1},
        {"missing.dbf", 0}, {"tabx", 0}, {".dbf", 0}, {"tabx.", 0}, {"../tabx.dbf", 0}, {"sub/tabx.dbf", 0},
        {"..\\tabx.dbf", 0},
    };
    for (auto& k : cases) EXPECT_EQ(partners::copy1file(co.proc1, k.name), k.copied) << k.name;
    std::ifstream in(fis / "tabx.dbf");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "x");
    EXPECT_TRUE(fs::exists(fis / "bazay.dcx"));
}

TEST_F(Files, OpensACompanyFileUnderAnAlias) {
    auto& ws = co.form.ws;
    EXPECT_TRUE(partners::desc1fissoc(co.proc1, "missing.dbf", "xx"));
    EXPECT_FALSE(ws.used("xx"));
    // A second opening of a table already open under another alias.
    EXPECT_TRUE(partners::desc1fissoc(co.proc1, co.path_of("terti").filename().string(), "xx"));
    ASSERT_TRUE(ws.used("xx"));
    EXPECT_TRUE(ws.used("l"));
    touch(co.app.calefis / "broken.dbf", "not a table");
    EXPECT_FALSE(partners::desc1fissoc(co.proc1, "broken.dbf", "xx"));
    EXPECT_FALSE(ws.used("xx"));  // the alias was closed first
    partners::close1fis(co.proc1, "l");
    EXPECT_FALSE(ws.used("l"));
    partners::close1fis(co.proc1, "nothere");
}

TEST_F(Files, OpensTheClassificationTables) {
    auto tip = tables::Table::create(co.app.caleins / "tip_ang.dbf", {tables::fchar("cod", 5)});
    ASSERT_TRUE(tip.ok());
    tip->reset();
    ASSERT_TRUE(partners::open_bug(co.proc1).ok());
    auto& ws = co.form.ws;
    for (const char* a : {"bugdoc", "clsbug", "propu1", "propu2", "tip_ang"}) EXPECT_TRUE(ws.used(a)) << a;
    for (const char* f : {"bugdoc.dbf", "clsbug.dbf", "propu1.dbf", "propu2.dbf"})
        EXPECT_TRUE(fs::exists(co.app.calefis / f)) << f;
    EXPECT_TRUE(ws.table("tip_ang")->read_only());
    // Again: closed and opened once more.
    ASSERT_TRUE(partners::open_bug(co.proc1).ok());
    EXPECT_TRUE(ws.used("propu2"));
}

TEST_F(Files, OpensAMonthFileOnlyWhenPresent) {
    auto& c = co.form.comune1;
    c.open_if_present = true;
    co.form.ws.select(co.form.ws.free_area());
    EXPECT_FALSE(c.open_fis(10, base::make_date(2017, 1, 15), {}, "xyz101"));
    EXPECT_FALSE(co.form.ws.used("xyz101"));
    EXPECT_FALSE(fs::exists(co.app.calefis / "plat117.dbf"));
    EXPECT_TRUE(c.open_fis(10, base::make_date(2017, 3, 15), {}, "xyz101"));
    EXPECT_TRUE(co.form.ws.used("xyz101"));
    c.open_if_present = false;
}

class FixedAssets : public moneytest::Company {
protected:
    void SetUp() override {
        ASSERT_TRUE(ledger::open_mifix(co.proc1).ok());
        struct card {
            const char* key;
            double nrinv;
            int tip_art;
            const char* den;
        };
        const card cards[] = {{"7", 101, 1, "Strung"}, {"7", 102, 1, "Freza"}, {"7", 103, 1, "Presa"},
                              {"3", 104, 1, "Birou"},  {"9", 105, 0, "Scos"},  {"5", 0, 1, "Masa"}};
        for (auto& c : cards)
            moneytest::add(co, "mifix", {{"key", Value(c.key)}, {"nrinv", Value(c.nrinv)}, {"tip_art", Value(c.tip_art)},
                                         {"den", Value(c.den)}, {"data_nou", moneytest::d(2017, 3, 2)}});
        struct row {
            const char* key;
            double nrinv;
            int tip_art, ll, aa, luna, an;
        };
        const row rows[] = {{"x", 101, 1, 2, 2017, 3, 0}, {"7", 102, 1, 2, 2017, 0, 2016}, {"7", 999, 1, 2, 2017, 0, 0},
                            {"3", 104, 0, 2, 2017, 0, 0}, {"5", 0, 1, 2, 2017, 0, 0},     {"8", 0, 1, 2, 2017, 0, 0}};
        for (auto& r : rows)
            moneytest::add(co, "mifix2", {{"key", Value(r.key)}, {"nrinv", Value(r.nrinv)}, {"tip_art", Value(r.tip_art)},
                                          {"ll", Value(r.ll)}, {"aa", Value(r.aa)}, {"luna", Value(r.luna)},
                                          {"an", Value(r.an)}});
        co.proc1.err_text(1);
    }
    std::vector<std::string> column(const char* alias, std::initializer_list<const char*> fields) {
        std::vector<std::string> out;
        auto& t = co.t(alias);
        for (auto s = t.go_top(); s && !t.eof(); s = t.skip(1)) {
            std::string line;
            for (const char* f : fields) {
                auto v = t.get(f).value();
                line += (line.empty() ? "" : "|") +
                        (v.kind() == tables::Kind::Text ? std::string(base::rtrim(v.as_text()))
                                                        : std::to_string(static_cast<long long>(v.as_number())));
            }
            out.push_back(line);
        }
        return out;
    }
    std::string report() {
        std::ifstream in(*calcule::proc::report_path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    const std::string schedule_findings =
        "s-a sters din FISA MF articolul cu nr.inv=      999 din luna= 2/2017\r\n"
        "s-a sters din FISA MF articolul cu nr.inv=      104 din luna= 2/2017\r\n"
        "s-a sters din FISA MF articolul cu nr.inv=        0 din luna= 2/2017\r\n";
    const std::string duplicate_findings =
        "MF cu keye eronata nr.inv=      102\r\nMF cu keye eronata nr.inv=      103\r\n";
};

TEST_F(FixedAssets, RepairsKeysCardsAndScheduleRows) {
    ASSERT_TRUE(partners::verif_mf(co.proc1).ok());
    EXPECT_EQ(column("mifix", {"key", "nrinv"}),
              (std::vector<std::string>{"7|101", "10|102", "11|103", "3|104", "5|0"}));
    EXPECT_EQ(column("mifix2", {"key", "nrinv", "ll", "aa"}),
              (std::vector<std::string>{"7|101|3|2017", "10|102|2|2016", "5|0|2|2017"}));
    EXPECT_EQ(report(), duplicate_findings + "s-a sters din FISA MF fisa de tip 0 cu nr.inv=      105\r\n" +
                            ledgertest::pad("Masa", 60) + "02/03/2017 MF sau OI fara numar de inventar, corectati manual\r\n" +
                            schedule_findings);
    // A second run finds only the card left for the user.
    co.proc1.err_text(1);
    ASSERT_TRUE(partners::verif_mf(co.proc1).ok());
    EXPECT_EQ(co.proc1.nr_err, 1);
}

TEST_F(FixedAssets, WithoutAutomaticRepairOnlyReports) {
    co.proc1.repara_auto = false;
    auto cards = column("mifix", {"key", "nrinv", "tip_art"});
    auto rows = column("mifix2", {"key", "nrinv", "ll", "aa"});
    ASSERT_TRUE(partners::verif_mf(co.proc1).ok());
    EXPECT_EQ(column("mifix", {"key", "nrinv", "tip_art"}), cards);
    EXPECT_EQ(column("mifix2", {"key", "nrinv", "ll", "aa"}), rows);
    EXPECT_EQ(report(), duplicate_findings + ledgertest::pad("Masa", 60) +
                            "02/03/2017 MF sau OI fara numar de inventar, corectati manual\r\n" + schedule_findings);
}

}  // namespace
