// Damaged files: truncated files, wrong header lengths, bad descriptors and memo pointers give the
// damaged-file outcome or a row error, never a crash, and a file only read stays as it was.
#include <gtest/gtest.h>

#include <random>

#include "support/test_support.h"
#include "tables/dbf/table.h"

using namespace tables;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// A valid table with most field types, a memo file and a few rows.
void make_valid(const std::filesystem::path& p) {
    FieldDef v;
    v.name = "v";
    v.type = 'V';
    v.width = 12;
    v.nullable = true;
    auto t = Table::create(p, {fint("id", true), fchar("name", 12), fnum("amount", 9, 2), fdate("day"), flogical("ok"),
                               fmemo("notes"), fdatetime("stamp"), v});
    ASSERT_TRUE(t.ok()) << t.error().message;
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE((*t)->append_blank().ok());
        ASSERT_TRUE((*t)->replace("name", Value("name " + std::to_string(i))).ok());
        ASSERT_TRUE((*t)->replace("amount", Value(i * 10.25)).ok());
        ASSERT_TRUE((*t)->replace("day", Value(base::make_date(2020, i, i))).ok());
        ASSERT_TRUE((*t)->replace("notes", Value(std::string(static_cast<size_t>(40 * i), 'n'))).ok());
        ASSERT_TRUE((*t)->replace("stamp", Value(DateTime{2459000 + i, i * 1000})).ok());
        ASSERT_TRUE((*t)->replace("v", i % 2 ? Value("odd") : Value()).ok());
    }
}

// Opens (validation on and off), reads every field of every row and walks the table.
// Returns the outcome of the validated open.
int read_everything(const std::filesystem::path& p) {
    int first = -1;
    for (bool validate : {true, false}) {
        OpenOptions o;
        o.validate_header = validate;
        auto t = Table::open(p, o);
        if (validate) first = t.code();
        if (!t) {
            EXPECT_TRUE(t.code() == err::not_a_table || t.code() == err::memo_file_missing) << t.error().message;
            continue;
        }
        Table& x = **t;
        uint32_t n = x.row_count();
        for (uint32_t r = 1; r <= n; ++r) {
            if (!x.go(r)) break;
            for (int f = 0; f < x.field_count(); ++f) {
                auto v = x.get(f);
                if (!v) {
                    EXPECT_TRUE(v.code() == err::table_corrupt || v.code() == err::memo_file_missing || v.code() == err::io_error)
                        << v.error().message;
                }
            }
        }
        if (x.go_top())
            for (int i = 0; i < 10 && !x.eof(); ++i)
                if (!x.skip()) break;
        (void)x.go_bottom();
        (void)x.skip(-3);
    }
    return first;
}

}  // namespace

TEST(Damage, MutatedHeadersDescriptorsAndRowsNeverCrashAndAreNotWritten) {
    TempDir d;
    auto good = d / "good.dbf";
    make_valid(good);
    const std::string dbf = read_file(good);
    const std::string fpt = read_file(d / "good.fpt");
    auto p = d / "m.dbf";
    auto memo = d / "m.fpt";
    std::mt19937 rng(12345);
    uint16_t hl = static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8;
    const unsigned char values[] = {0, 0x0D, 0x20, 0xFF};
    int mutations = 0;
    auto check = [&](const std::string& b, const std::string& m) {
        write_file(p, b);
        write_file(memo, m);
        read_everything(p);
        EXPECT_EQ(read_file(p), b);
        EXPECT_EQ(read_file(memo), m);
        ++mutations;
    };
    // every byte of the prefix and the descriptors, with a few telling values
    for (size_t i = 0; i < static_cast<size_t>(hl) && !HasFailure(); ++i)
        for (unsigned char v : values) {
            if (static_cast<unsigned char>(dbf[i]) == v) continue;
            std::string b = dbf;
            b[i] = static_cast<char>(v);
            check(b, fpt);
        }
    // random bytes anywhere, several at once
    for (int k = 0; k < 400 && !HasFailure(); ++k) {
        std::string b = dbf;
        std::string m = fpt;
        for (int j = 0; j < 4; ++j) {
            if (rng() % 3 == 0)
                m[rng() % m.size()] = static_cast<char>(rng());
            else
                b[rng() % b.size()] = static_cast<char>(rng());
        }
        check(b, m);
    }
    // every length of a truncated table and memo file
    for (size_t n = 0; n < dbf.size() && !HasFailure(); n += 3) check(dbf.substr(0, n), fpt);
    for (size_t n = 0; n < fpt.size() && !HasFailure(); n += 7) check(dbf, fpt.substr(0, n));
    EXPECT_GT(mutations, 1500);
}

TEST(Damage, OutcomesOfTypicalDamage) {
    TempDir d;
    auto p = d / "t.dbf";
    make_valid(p);
    const std::string dbf = read_file(p);
    const std::string fpt = read_file(d / "t.fpt");
    uint16_t hl = static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8;
    uint16_t rl = static_cast<unsigned char>(dbf[10]) | static_cast<unsigned char>(dbf[11]) << 8;
    auto with = [&](size_t at, std::string bytes) {
        std::string b = dbf;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
        int code;
    } cases[] = {
        {"header length past the file", with(8, "\xff\x7f"), err::not_a_table},
        {"header length before the terminator", with(8, std::string("\x40\x00", 2)), err::not_a_table},
        {"row length not the sum of the widths", with(10, "\x99"), err::not_a_table},
        {"unknown field type", with(32 + 11, "X"), err::not_a_table},
        {"date field of width 9", with(32 + 3 * 32 + 16, "\x09"), err::not_a_table},
        {"blank field name", with(32 + 32, std::string(11, '\0')), err::not_a_table},
        {"no terminator", with(32 + 9 * 32, "\x20"), err::not_a_table},
        {"unknown version", with(0, "\x77"), err::not_a_table},
        {"half a row cut off", dbf.substr(0, hl + 3u * rl + rl / 2), err::not_a_table},
    };
    for (auto& c : cases) {
        write_file(p, c.bytes);
        EXPECT_EQ(Table::open(p).code(), c.code) << c.what;
        EXPECT_EQ(read_file(p), c.bytes) << c.what;
    }
    // Without header validation a truncated table reads the rows it holds, and refuses writes.
    write_file(p, dbf.substr(0, hl + 3u * rl + rl / 2));
    OpenOptions lax;
    lax.validate_header = false;
    auto t = Table::open(p, lax);
    ASSERT_TRUE(t.ok()) << t.error().message;
    EXPECT_EQ((*t)->row_count(), 3u);
    ASSERT_TRUE((*t)->go(3).ok());
    EXPECT_EQ((*t)->get("name")->as_text(), "name 3      ");
    EXPECT_EQ((*t)->append_blank().code(), err::read_only);
    t->reset();
    // A memo pointer past the end of the memo file is an error of that field only.
    std::string b = dbf;
    size_t notes = 1 + 4 + 12 + 9 + 8 + 1;  // offset of the memo pointer in the row
    b[hl + notes + 2] = '\x10';
    write_file(p, b);
    auto m = Table::open(p);
    ASSERT_TRUE(m.ok());
    ASSERT_TRUE((*m)->go(1).ok());
    EXPECT_EQ((*m)->get("notes").code(), err::memo_file_missing);
    EXPECT_EQ((*m)->get("name")->as_text(), "name 1      ");
    ASSERT_TRUE((*m)->go(2).ok());
    EXPECT_EQ((*m)->get("notes")->as_text(), std::string(80, 'n'));
    // A memo file with a length running past its end.
    std::string f = fpt;
    f[512 + 4] = '\x7f';
    write_file(d / "t.fpt", f);
    ASSERT_TRUE((*m)->go(1).ok());
    EXPECT_EQ((*m)->get("notes").code(), err::memo_file_missing);
}
