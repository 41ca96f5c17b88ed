// The registry's readable source, the install.dbf written from it, and the shipped one.
#include <gtest/gtest.h>

#include <string>

#include "core/registry.h"
#include "base/text.h"
#include "tables/dbf/table.h"
#include "support/test_support.h"

namespace {

namespace reg = core::registry;

// Runs one block through the parser and reads back each kind of row. Text after # is dropped, so
// the name is "fact" alone, and "period month" sets lunar and leaves anual off.
TEST(RegistrySource, ParsesABlock) {
    reg::source src;
    ASSERT_TRUE(reg::parse("version Q8\n"
                           "table 15 fact   # document headers\n"
                           "folder data\nperiod month\n"
                           "field nrf C 20\nfield data D\nfield val_tot N 15 2 null\nfield id15 I step 1\n"
                           "index NRF-NRF\nindex ID-STR(ID15) UNIQ\n",
                           "t.txt", src));
    ASSERT_EQ(src.tables.size(), 1u);
    const auto& t = src.tables[0];
    EXPECT_EQ(src.version, "Q8");
    EXPECT_EQ(t.crt, 15);
    EXPECT_EQ(t.nume, "fact");
    EXPECT_TRUE(t.lunar);
    EXPECT_FALSE(t.anual);
    ASSERT_EQ(t.fields.size(), 4u);
    // The row "field data D" gives no width; the parser fills in 8 itself.
    EXPECT_EQ(t.fields[1].width, 8);
    EXPECT_TRUE(t.fields[2].nullable);
    EXPECT_EQ(t.fields[2].decimals, 2);
    EXPECT_EQ(t.fields[3].step, 1);
    EXPECT_EQ(t.taguri, (std::vector<std::string>{"NRF-NRF", "ID-STR(ID15) UNIQ"}));
    // The hyphen parts tag from key, both come back in capitals, and a trailing UNIQ turns into
    // the flag. The parser does none of this: the index rows above keep their text whole, UNIQ
    // included.
    auto il = reg::split_index_line("cod_g-cod_g UNIQ");
    EXPECT_EQ(il.tag, "COD_G");
    EXPECT_EQ(il.expr, "COD_G");
    EXPECT_TRUE(il.unique);
}

TEST(RegistrySource, RefusesBadLinesNamingThem) {
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"field a C 5\n", "t.txt:1: \"field\" outside a table block"},
        {"table 1000 x\n", "t.txt:1: expected: table"},
        {"table 5 x\nfield a D 10\n", "t.txt:2: type D is 8 wide here"},
        {"table 5 x\nfield a C\n", "t.txt:2: the width is missing"},
        {"table 5 x\nfield a N 5 0 step 1\n", "t.txt:2: an auto-increment step needs type I"},
        {"table 5 x\nfield a C 5\nfield A C 6\n", "t.txt:3: field A is entered twice"},
        {"table 5 x\nindex NOHYPHEN\n", "t.txt:2: expected: index"},
        {"table 5 x\nperiod weekly\n", "t.txt:2: expected: period"},
        {"table 5 x\nfolder attic\n", "t.txt:2: unknown folder kind attic"},
        {"table 5 x\ntable 5 y\n", "t.txt:2: table 5 is entered twice"},
        {"version Q8\nversion Q9\n", "t.txt:2: a second version row"},
    };
    for (const auto& c : cases) {
        reg::source src;
        auto st = reg::parse(c.text, "t.txt", src);
        ASSERT_FALSE(st) << c.text;
        // Finding the text at position 0 makes this a prefix test, so a message may go on after
        // the part listed here.
        EXPECT_EQ(st.error().message.rfind(c.says, 0), 0u) << st.error().message;
    }
}

// The shipped registry: install.dbf opens with its tag, and the config header row is found by key.
TEST(RegistryShipped, InstallOpensAndSeeksByKey) {
    auto dir = testsupport::runtime_dir() / "instal3";
    auto t = tables::Table::open(dir / "install.dbf", {.read_only = true});
    ASSERT_TRUE(t) << t.error().message;
    // The order has to be chosen before seeking, because the keys built by reg::key are looked up
    // in the "crt" tag. A row is addressed by its kind plus a number, here header 200 and version
    // 0.
    ASSERT_TRUE((*t)->set_order("crt"));
    ASSERT_TRUE((*t)->seek(tables::Value(reg::key(reg::row_header, 200))));
    ASSERT_TRUE((*t)->found());
    EXPECT_EQ(std::string(base::trim((*t)->get("nume")->as_text())), "config");
    ASSERT_TRUE((*t)->seek(tables::Value(reg::key(reg::row_version, 0))));
    EXPECT_EQ(std::string(base::trim((*t)->get("nume")->as_text())), "Q8");
    // These tables are only opened, read-only; their rows are not looked at.
    for (const char* f : {"soc.dbf", "useri.dbf", "soc_user.dbf"}) {
        auto s = tables::Table::open(dir / f, {.read_only = true});
        EXPECT_TRUE(s) << f;
    }
}

}  // namespace
