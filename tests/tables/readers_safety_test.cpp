// What independent readers meet and damaged input: currency descriptors, prefix seeks on nullable
// keys, tags holding more entries than the table's rows, memo headers and lengths checked against
// the file's size.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "tables/cdx/cdx.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "engine2_support.h"

using namespace tables;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

FieldDef currency(const char* name) {
    FieldDef y;
    y.name = name;
    y.type = 'Y';
    return y;
}

// The decimals byte of the descriptor of field `i` (0-based) of a table file.
int descriptor_decimals(const std::filesystem::path& p, int i) {
    return static_cast<unsigned char>(read_file(p)[32 + 32 * static_cast<size_t>(i) + 17]);
}

}  // namespace

TEST(IndependentReaders, CurrencyFieldsCarryFourDecimals) {
    TempDir d;
    {
        auto t = Table::create(d / "a.dbf", {fchar("name", 5), currency("price")});
        ASSERT_TRUE(t.ok()) << t.error().message;
        ASSERT_TRUE((*t)->append_blank().ok());
        ASSERT_TRUE((*t)->replace("price", Value(12.3456)).ok());
        // A structure copied from this table keeps them.
        auto copy = Table::create(d / "b.dbf", (*t)->structure());
        ASSERT_TRUE(copy.ok()) << copy.error().message;
    }
    EXPECT_EQ(descriptor_decimals(d / "a.dbf", 1), 4);
    EXPECT_EQ(descriptor_decimals(d / "b.dbf", 1), 4);
    auto t = Table::open(d / "a.dbf");
    ASSERT_TRUE(t.ok());
    EXPECT_EQ((*t)->structure()[1].decimals, 4);
    ASSERT_TRUE((*t)->go(1).ok());
    EXPECT_DOUBLE_EQ((*t)->get("price")->as_number(), 12.3456);
}

TEST(IndependentReaders, PrefixSeekOnANullableKey) {
    TempDir d;
    FieldDef code = fchar("code", 2);
    code.nullable = true;
    auto t = Table::create(d / "n.dbf", {code});
    ASSERT_TRUE(t.ok()) << t.error().message;
    for (const char* v : {"AB", "CD", "EF"}) {
        ASSERT_TRUE((*t)->append_blank().ok());
        ASSERT_TRUE((*t)->replace("code", Value(v)).ok());
    }
    ASSERT_TRUE((*t)->add_tag(e2test::tag("code", "code")).ok());
    t->reset();
    Workspace ws;
    ws.settings_mut().exact = false;
    auto u = ws.use(d / "n.dbf");
    ASSERT_TRUE(u.ok()) << u.error().message;
    Table& tb = **u;
    ASSERT_TRUE(tb.set_order("code").ok());
    struct Case {
        const char* sought;
        bool found;
        uint32_t recno;
    } cases[] = {{"C", true, 2}, {"E", true, 3}, {"A", true, 1}, {"CD", true, 2}, {"D", false, 4}};
    for (const auto& c : cases) {
        ASSERT_TRUE(tb.seek(Value(c.sought)).ok()) << c.sought;
        EXPECT_EQ(tb.found(), c.found) << c.sought;
        EXPECT_EQ(tb.recno(), c.recno) << c.sought;
    }
    // The index's own prefix key keeps the null mark.
    auto cdx = CdxFile::open(d / "n.cdx");
    ASSERT_TRUE(cdx.ok());
    auto ix = (*cdx)->open_tag("code", Kind::Text);
    ASSERT_TRUE(ix.ok());
    auto [rn, match] = (*ix)->cursor()->seek((*ix)->make_seek_key(Value("C"), true), true);
    EXPECT_TRUE(match);
    EXPECT_EQ(rn, 2u);
}

TEST(DamagedFiles, ATagWithMoreEntriesThanRowsStopsAtTheRowsThatExist) {
    TempDir d;
    auto p = d / "t.dbf";
    {
        auto t = Table::create(p, {fint("id")});
        ASSERT_TRUE(t.ok());
        for (int i : {3, 1, 4, 2}) {
            ASSERT_TRUE((*t)->append_blank().ok());
            ASSERT_TRUE((*t)->replace("id", Value(double(i))).ok());
        }
        ASSERT_TRUE((*t)->add_tag(e2test::tag("id", "id")).ok());
        ASSERT_TRUE((*t)->add_tag(e2test::tag("down", "-id")).ok());
    }
    // The header counts two rows; the tags hold four.
    std::string b = read_file(p);
    b[4] = 2;
    write_file(p, b);
    for (bool exclusive : {false, true}) {
        auto t = e2test::open_table(p, exclusive);
        ASSERT_TRUE(t.ok()) << t.error().message;
        ASSERT_TRUE((*t)->set_order("id").ok());
        EXPECT_EQ(e2test::walk(**t), (std::vector<uint32_t>{2, 1})) << exclusive;
        ASSERT_TRUE((*t)->go_bottom().ok());
        EXPECT_EQ((*t)->recno(), 1u);
        ASSERT_TRUE((*t)->set_order("down").ok());
        ASSERT_TRUE((*t)->go_top().ok());
        EXPECT_EQ((*t)->recno(), 1u);
        ASSERT_TRUE((*t)->skip(1).ok());
        ASSERT_TRUE((*t)->skip(1).ok());
        EXPECT_TRUE((*t)->eof());
        EXPECT_EQ((*t)->recno(), 3u);
        ASSERT_TRUE((*t)->set_order("id").ok());
        ASSERT_TRUE((*t)->seek(Value(4.0)).ok());
        EXPECT_FALSE((*t)->found());
        EXPECT_TRUE((*t)->eof());
    }
}

TEST(DamagedFiles, MemoHeaderAndLengthsAreCheckedAgainstTheFileSize) {
    TempDir d;
    auto p = d / "m.dbf";
    {
        auto t = Table::create(p, {fchar("name", 4), fmemo("notes")});
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE((*t)->append_blank().ok());
        ASSERT_TRUE((*t)->replace("notes", Value("first")).ok());
    }
    const std::string fpt = read_file(d / "m.fpt");
    // A next-free block far past the end: the next value goes at the end of the file.
    for (bool exclusive : {false, true}) {
        std::string f = fpt;
        f[0] = '\x7f';
        f[1] = f[2] = f[3] = '\xff';
        write_file(d / "m.fpt", f);
        {
            auto t = e2test::open_table(p, exclusive);
            ASSERT_TRUE(t.ok());
            ASSERT_TRUE((*t)->append_blank().ok());
            ASSERT_TRUE((*t)->replace("notes", Value("second")).ok());
            ASSERT_TRUE((*t)->flush().ok());
            EXPECT_EQ(e2test::text(**t, "notes"), "second");
        }
        EXPECT_LT(std::filesystem::file_size(d / "m.fpt"), 4096u) << exclusive;
        auto t = Table::open(p);
        ASSERT_TRUE((*t)->go(1).ok());
        EXPECT_EQ(e2test::text(**t, "notes"), "first");
    }
    // A length of 1.7 GB in a small file is refused before anything is allocated.
    std::string f = read_file(d / "m.fpt");
    const size_t block = 512 + 4;  // the first value's length
    f[block] = '\x6a';
    f[block + 1] = f[block + 2] = f[block + 3] = 0;
    write_file(d / "m.fpt", f);
    auto t = Table::open(p);
    ASSERT_TRUE((*t)->go(1).ok());
    EXPECT_EQ((*t)->get("notes").code(), err::memo_file_missing);
}

TEST(IndependentReaders, EightByteNumericTagsOfOtherWritersReadAsNumbers) {
    REQUIRE_SHARED_FIXTURE(dir, "dbf/codebase_speeddemo");
    struct Case {
        const char* file;
        Kind kind;
    } cases[] = {{"NUMTAGS.CDX", Kind::Number}, {"CHARTAGS.CDX", Kind::Text}};
    for (const auto& c : cases) {
        CdxOptions o;
        o.read_only = true;
        auto f = CdxFile::open(dir / c.file, o);
        ASSERT_TRUE(f.ok()) << f.error().message;
        auto defs = (*f)->tags();
        ASSERT_TRUE(defs.ok());
        ASSERT_FALSE(defs->empty());
        for (const auto& d : *defs) {
            EXPECT_EQ(d.info.key_kind, c.kind) << c.file << " " << d.info.name;
            auto ix = (*f)->open_tag(d.info.name);
            ASSERT_TRUE(ix.ok());
            auto v = (*ix)->verify();
            ASSERT_TRUE(v.ok()) << d.info.name << ": " << v.error().message;
            EXPECT_EQ(v->keys, 1000u) << d.info.name;
        }
    }
}

TEST(DamagedFiles, AnEntryWhoseRowDoesNotHoldItsKeyIsDamage) {
    TempDir d;
    auto p = d / "k.dbf";
    {
        auto t = Table::create(p, {fchar("code", 4)});
        ASSERT_TRUE(t.ok());
        for (const char* v : {"AAAA", "BBBB", "CCCC"}) {
            ASSERT_TRUE((*t)->append_blank().ok());
            ASSERT_TRUE((*t)->replace("code", Value(v)).ok());
        }
        ASSERT_TRUE((*t)->add_tag(e2test::tag("code", "code")).ok());
    }
    // Row 2 rewritten behind the index's back.
    std::string b = read_file(p);
    const size_t row2 = b.find("BBBB");
    ASSERT_NE(row2, std::string::npos);
    b.replace(row2, 4, "ZZZZ");
    write_file(p, b);
    for (bool exclusive : {false, true}) {
        auto t = e2test::open_table(p, exclusive);
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE((*t)->set_order("code").ok());
        EXPECT_EQ((*t)->seek(Value("BBBB")).code(), err::index_tag_corrupt) << exclusive;
        ASSERT_TRUE((*t)->seek(Value("CCCC")).ok());
        EXPECT_TRUE((*t)->found());
    }
}

TEST(Rows, ReadingIntoAKeptValueGivesWhatGetGives) {
    TempDir d;
    FieldDef maybe = fchar("maybe", 3);
    maybe.nullable = true;
    auto t = Table::create(d / "r.dbf", {fchar("name", 6), fnum("n", 5, 1), maybe});
    ASSERT_TRUE(t.ok());
    for (const char* v : {"abc", "longer"}) {
        ASSERT_TRUE((*t)->append_blank().ok());
        ASSERT_TRUE((*t)->replace("name", Value(v)).ok());
        ASSERT_TRUE((*t)->replace("n", Value(2.5)).ok());
        ASSERT_TRUE((*t)->replace("maybe", Value()).ok());
    }
    Value kept = Value(std::string(100, 'x'));
    for (uint32_t r : {1u, 2u, 3u}) {
        if (r <= 2) {
            ASSERT_TRUE((*t)->go(r).ok());
        } else {
            ASSERT_TRUE((*t)->skip(1).ok());  // end of file: blank values
        }
        for (int f = 0; f < 3; ++f) {
            ASSERT_TRUE((*t)->get(f, kept).ok());
            EXPECT_TRUE(kept.identical(*(*t)->get(f))) << r << " " << f;
        }
    }
    EXPECT_EQ((*t)->get(7, kept).code(), err::field_not_found);
}
