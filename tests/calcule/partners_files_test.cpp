// Company-file utilities: copying a table's files from the installation, opening a company
// table under an alias, closing one, the classification tables, and opening a month's file
// only when it exists.
#include <gtest/gtest.h>

#include <fstream>

#include "calcule/partners/files.h"
#include "core/app.h"
#include "partners_money_support.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;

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

}  // namespace
