// Tables written by other programs (../shared/fixtures/dbf): they open with their values, reading
// them writes nothing, and copies take our appends without losing what other tools wrote.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_support.h"
#include "tables/dbf/table.h"

using namespace tables;
using testsupport::read_file;
using testsupport::TempDir;

namespace {

// Checks the table code against files from other programs in three ways. A table-driven test tries
// each listed file, compares its header facts, reads each field of each row, and then compares the
// file's bytes with those taken before the open. A second test checks chosen values, field type by
// field type. A third appends to copies, closes them, and compares both the raw bytes and the rows
// read after a reopen. Writing is done on copies in a TempDir, so the shared fixtures stay as they
// are for the next run. The small helpers turn a structure or field into a plain value to compare.
std::string types_of(const Table& t) {
    std::string s;
    for (const auto& f : t.structure()) s.push_back(f.type);
    return s;
}

// A failed read is recorded without ending the test, and the empty string lets the caller's
// comparison go on. The field name in the message tells which read failed.
std::string text(Table& t, const char* f) {
    auto v = t.get(f);
    EXPECT_TRUE(v.ok()) << f << ": " << (v.ok() ? "" : v.error().message);
    return v.ok() ? v->as_text() : std::string();
}
// Returns -1 after a failed read. Callers compare with EXPECT_EQ, so the double must match
// exactly, not within a tolerance.
double num(Table& t, const char* f) {
    auto v = t.get(f);
    EXPECT_TRUE(v.ok()) << f;
    return v.ok() ? v->as_number() : -1;
}

}  // namespace

TEST(Fixtures, EveryFileOpensWithItsHeaderAndRowsOrFailsAsStated) {
    REQUIRE_SHARED_FIXTURE(dir, "dbf");
    // With code 0 the other columns describe the file itself; with structural_index_missing they
    // describe the copy that is opened afterwards. For memo_file_missing nothing opens, so those
    // columns are fillers and are not compared.
    struct Case {
        const char* file;
        int code;  // outcome of the open
        uint8_t version;
        uint32_t rows, deleted;
        uint8_t cp;
        bool cdx_flag;
        // One letter for each field in order; null leaves the types unchecked.
        const char* types;
        // Compared without a null test, so a row whose table opens needs a real string here, empty
        // when there is no link.
        const char* backlink;
    } cases[] = {
        {"infused_foxprodb/contacts.dbf", 0, 0x30, 5, 0, 0x03, true, "ICCCCCCCCCCCCCCCCCDTICMCCCCCC", "foxpro-db-test.dbc"},
        {"infused_foxprodb/calls.dbf", 0, 0x30, 16, 0, 0x03, true, "IITTCM", "foxpro-db-test.dbc"},
        // Read-only files whose structural index is missing do not open (1707); copies do.
        {"infused/dbase_31.dbf", err::structural_index_missing, 0x31, 77, 0, 0x03, true, "ICIICYIIIL", "northwind.dbc"},
        {"infused/dbase_32.dbf", 0, 0x32, 1, 0, 0x03, false, "V", ""},
        {"infused/cp1251.dbf", err::structural_index_missing, 0x30, 4, 0, 0xC9, true, "NC", "odb.dbc"},
        {"infused/dbase_30.dbf", err::structural_index_missing, 0x30, 34, 0, 0x03, true, nullptr, ""},
        {"infused/dbase_83.dbf", err::memo_file_missing, 0, 0, 0, 0, false, nullptr, nullptr},
        {"gokaiser_table/TEST.DBF", 0, 0x32, 3, 1, 0x03, false, "ICYBDTFILMNNWQVV", ""},
        {"gokaiser_database/expense reports.dbf", 0, 0x30, 3, 0, 0x03, true, "IICCMTYCL", "expenses.dbc"},
        {"goklippert/TEST.DBF", 0, 0x30, 4, 1, 0x03, false, "INDCNIICCMNFL", ""},
        {"goklippert/dkeza.dbf", 0, 0x30, 1, 0, 0xC8, false, "TNY", ""},
        {"codebase_cblinux/table1.dbf", 0, 0x30, 8, 4, 0x03, true, nullptr, ""},
        {"codebase_examples/DATA1.DBF", 0, 0xF5, 2, 0, 0x00, true, "CCCNDLNM", ""},
        {"codebase_speeddemo/CB6DEMO.DBF", 0, 0x03, 1000, 0, 0x00, false, "CNNNNNC", ""},
        {"dbfread/memotest.dbf", 0, 0x30, 3, 1, 0x00, false, "CDM", ""},
        {"dbfread/no_memofile.dbf", err::memo_file_missing, 0, 0, 0, 0, false, nullptr, nullptr},
    };
    // Shared by all cases, so fixtures that need a copy must have different file names.
    TempDir copies;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto p = dir / c.file;
        // Taken before the open, so that a write made by opening or closing the table would show
        // too.
        std::string before = read_file(p);
        {
            auto t = Table::open(p);
            ASSERT_EQ(t.code(), c.code) << (t.ok() ? "" : t.error().message);
            // The memo has to be beside the copy before the copy is opened, or the open could end
            // with the missing memo instead. Both spellings of the extension are tried because
            // file names may be case-sensitive.
            if (!t && c.code == err::structural_index_missing) {
                for (const char* ext : {".fpt", ".FPT"})
                    if (auto memo = std::filesystem::path(p).replace_extension(ext); std::filesystem::exists(memo))
                        testsupport::copy_into(memo, copies.path());
                t = Table::open(testsupport::copy_into(p, copies.path()));
                ASSERT_TRUE(t.ok()) << t.error().message;
                // The copy opens, but the missing index is still reported through the status.
                EXPECT_EQ((*t)->index_status().code(), err::structural_index_missing);
            }
            // Goes to the next case when the expected outcome was a failed open; there are no rows
            // to read.
            if (!t) continue;
            Table& x = **t;
            EXPECT_EQ(x.version(), c.version);
            EXPECT_EQ(x.row_count(), c.rows);
            EXPECT_EQ(x.codepage_mark(), c.cp);
            EXPECT_EQ(x.flags_structural_index(), c.cdx_flag);
            EXPECT_EQ(x.backlink(), c.backlink);
            if (c.types) {
                EXPECT_EQ(types_of(x), c.types);
            }
            uint32_t deleted = 0;
            // Row numbers start at 1 and row_count includes deleted rows: table1.dbf has 8 rows,
            // of which 4 add one to the sum. go reaches deleted rows as well, so their fields are
            // read too.
            for (uint32_t r = 1; r <= x.row_count(); ++r) {
                ASSERT_TRUE(x.go(r).ok());
                deleted += x.deleted();
                for (int f = 0; f < x.field_count(); ++f) EXPECT_TRUE(x.get(f).ok()) << "row " << r << " field " << f + 1;
            }
            EXPECT_EQ(deleted, c.deleted);
        }
        // Compared after the inner scope has destroyed the table, so anything written at close is
        // covered.
        EXPECT_EQ(read_file(p), before) << "a file only read was changed";
    }
}

TEST(Fixtures, ValuesOfOtherToolsFiles) {
    REQUIRE_SHARED_FIXTURE(dir, "dbf");
    {
        // The fixture does not open in place because its structural index is missing, so a copy is
        // used.
        TempDir copy;
        auto t = Table::open(testsupport::copy_into(dir / "infused/dbase_31.dbf", copy.path()));
        ASSERT_TRUE(t.ok());
        const FieldDef& id = (*t)->structure()[0];
        EXPECT_EQ(id.name, "PRODUCTID");
        EXPECT_TRUE(id.autoinc);
        // The table has 77 rows, and 78 is the number the next appended row will get.
        EXPECT_EQ(id.autoinc_next, 78u);
        EXPECT_EQ(id.autoinc_step, 1);
        EXPECT_TRUE((*t)->structure()[2].nullable);
        EXPECT_EQ((*t)->structure()[2].null_bit, 0);
        ASSERT_TRUE((*t)->go(1).ok());
        // Five characters are compared with a four-letter word: the blank shows that a character
        // field keeps its padding.
        EXPECT_EQ(text(**t, "productnam").substr(0, 5), "Chai ");
        EXPECT_EQ(num(**t, "unitprice"), 18);
        EXPECT_FALSE((*t)->get("discontinu")->as_bool());
    }
    {
        auto t = Table::open(dir / "infused/dbase_32.dbf");
        ASSERT_TRUE(t.ok());
        EXPECT_EQ(text(**t, "name"), "Bad Meets Evil");  // its length, 14, is in the field's last byte
    }
    {
        auto t = Table::open(dir / "gokaiser_table/TEST.DBF");
        ASSERT_TRUE(t.ok());
        Table& x = **t;
        EXPECT_EQ(x.structure()[x.field_index("integer")].type, 'F');  // F and I swapped by name
        ASSERT_TRUE(x.go(1).ok());
        // Currency keeps four decimals, and the value must convert to exactly the double nearest
        // 12.3456.
        EXPECT_EQ(num(x, "price"), 12.3456);
        EXPECT_EQ(num(x, "double"), 78.9);
        EXPECT_EQ(x.get("date")->as_date(), base::make_date(2022, 4, 10));
        EXPECT_EQ(num(x, "float"), 123);
        EXPECT_EQ(text(x, "desc"), "PRODUCT DESCRIPTION");
        // All ten bytes come back here, while row 2 gives just three: a variable-length field
        // returns its stored length without padding.
        EXPECT_EQ(text(x, "varbin_nil"), "\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa");
        EXPECT_EQ(text(x, "var"), "");
        ASSERT_TRUE(x.go(2).ok());
        EXPECT_EQ(text(x, "varbin_nil"), "\xaa\xbb\xcc");
        // Going to a row by number reaches it although it is deleted.
        ASSERT_TRUE(x.go(3).ok());
        EXPECT_TRUE(x.deleted());
        EXPECT_EQ(text(x, "var"), "Test");
    }
    {
        auto t = Table::open(dir / "infused_foxprodb/calls.dbf");
        ASSERT_TRUE(t.ok());
        // Field numbers start at 0, so this is the second T of IITTCM. No go call comes first: the
        // row is the one current after the open.
        auto stamp = (*t)->get(3);  // a time of 13:35:38.999
        ASSERT_TRUE(stamp.ok());
        // 13:35:38 is 48938 seconds, so the expected count is 48938999 milliseconds since
        // midnight.
        EXPECT_EQ(stamp->as_datetime().ms, (13 * 3600 + 35 * 60 + 38) * 1000 + 999);
    }
    {
        auto t = Table::open(dir / "codebase_examples/DATA1.DBF");  // FoxPro 2 memo pointers in 10 digits
        ASSERT_TRUE(t.ok());
        EXPECT_EQ((*t)->structure()[7].width, 10);
        EXPECT_EQ(text(**t, "comment"), "New Customer");
        EXPECT_EQ(num(**t, "amount"), 147.99);
        EXPECT_EQ((*t)->get("birth_date")->as_date(), base::make_date(1961, 5, 23));
    }
    {
        auto t = Table::open(dir / "goklippert/TEST.DBF");
        ASSERT_TRUE(t.ok());
        EXPECT_EQ(text(**t, "melding"), "Message line 1\r\nMessage line 2");
    }
    {
        auto t = Table::open(dir / "dbfread/memotest.dbf");
        ASSERT_TRUE(t.ok());
        std::vector<std::string> memos;
        // Unlike go, skip passes over deleted rows, so three rows give two memos.
        while (!(*t)->eof()) {
            memos.push_back(text(**t, "memo"));
            ASSERT_TRUE((*t)->skip().ok());
        }
        EXPECT_EQ(memos, (std::vector<std::string>{"Alice memo", "Bob memo"}));  // the deleted row hidden
    }
}

TEST(Fixtures, CopiesTakeOurAppendsAndKeepTheirBytes) {
    REQUIRE_SHARED_FIXTURE(dir, "dbf");
    TempDir d;
    {
        // The whole folder is copied so that the memo file comes with the table.
        auto folder = testsupport::copy_into(dir / "gokaiser_table", d.path());
        auto p = folder / "TEST.DBF";
        std::string before = read_file(p);
        // Header length and row length are little-endian 16-bit numbers at bytes 8 and 10. Without
        // the casts a byte of 0x80 or more could be sign-extended and spoil the high byte.
        uint16_t hl = static_cast<unsigned char>(before[8]) | static_cast<unsigned char>(before[9]) << 8;
        uint16_t rl = static_cast<unsigned char>(before[10]) | static_cast<unsigned char>(before[11]) << 8;
        {
            auto t = Table::open(p);
            ASSERT_TRUE(t.ok()) << t.error().message;
            ASSERT_FALSE((*t)->read_only());
            ASSERT_TRUE((*t)->append_blank().ok());
            // The append itself assigns the number, taking 3 and moving the stored next value to
            // 4.
            EXPECT_EQ(num(**t, "productid"), 3);
            ASSERT_TRUE((*t)->replace("var_nil", Value()).ok());
            // The explicit length keeps the leading zero byte, at which a plain literal would end.
            ASSERT_TRUE((*t)->replace("varbin_nil", Value::blob(std::string("\0\1", 2))).ok());
            ASSERT_TRUE((*t)->replace("var", Value("ours")).ok());
            ASSERT_TRUE((*t)->replace("blob", Value::blob("\x01\x02\x03")).ok());
            ASSERT_TRUE((*t)->replace("desc", Value("our memo")).ok());
        }
        std::string after = read_file(p);
        // The first 12 bytes are left out because the date and row count there change. Byte 0x33
        // is 51 = 32 + 19: byte 19 of the first field's descriptor, the low byte of its next
        // auto-increment value. In a substring starting at 12 it sits at 39.
        EXPECT_EQ(after.substr(12, hl - 12), before.substr(12, hl - 12).replace(0x33 - 12, 1, "\x04"))
            << "only the count, date and the next auto-increment value change in the header";
        // The three old rows must be byte for byte the same.
        EXPECT_EQ(after.substr(hl, 3u * rl), before.substr(hl, 3u * rl));
        // The end-of-file mark has moved behind the fourth row.
        EXPECT_EQ(static_cast<unsigned char>(after[hl + 4u * rl]), 0x1A);
        auto t = Table::open(p);
        ASSERT_TRUE(t.ok());
        EXPECT_EQ((*t)->structure()[0].autoinc_next, 4u);
        ASSERT_TRUE((*t)->go(4).ok());
        EXPECT_TRUE((*t)->get("var_nil")->is_null());
        EXPECT_EQ(text(**t, "varbin_nil"), std::string("\0\1", 2));
        EXPECT_EQ(text(**t, "var"), "ours");
        EXPECT_EQ(text(**t, "blob"), "\x01\x02\x03");
        EXPECT_EQ(text(**t, "desc"), "our memo");
        // An old memo must still read after new memo values were added.
        ASSERT_TRUE((*t)->go(1).ok());
        EXPECT_EQ(text(**t, "desc"), "PRODUCT DESCRIPTION");
    }
    {
        // dbase_31's structural index is missing: with the flag cleared the table is writable.
        auto p = testsupport::copy_into(dir / "infused/dbase_31.dbf", d.path());
        std::string bytes = read_file(p);
        // Byte 28 holds the table flags, and zero clears all of them, not just the index flag.
        bytes[28] = 0;
        testsupport::write_file(p, bytes);
        {
            auto t = Table::open(p);
            ASSERT_TRUE(t.ok()) << t.error().message;
            ASSERT_TRUE((*t)->append_blank().ok());
            EXPECT_EQ(num(**t, "productid"), 78);
            ASSERT_TRUE((*t)->replace("supplierid", Value()).ok());
            ASSERT_TRUE((*t)->replace("productnam", Value("Ours")).ok());
        }
        auto t = Table::open(p);
        ASSERT_TRUE(t.ok());
        EXPECT_EQ((*t)->row_count(), 78u);
        EXPECT_EQ((*t)->structure()[0].autoinc_next, 79u);
        EXPECT_EQ((*t)->backlink(), "northwind.dbc");
        ASSERT_TRUE((*t)->go(78).ok());
        EXPECT_TRUE((*t)->get("supplierid")->is_null());
        // A field left alone after append_blank is blank, not null; just the one set to Value() is
        // null.
        EXPECT_FALSE((*t)->get("categoryid")->is_null());
        // Rows start at 0x288 = 648 and take 0x5f = 95 bytes each, so this compares the 7315 bytes
        // of the 77 old rows.
        EXPECT_EQ(read_file(p).substr(0x288, 77u * 0x5f), bytes.substr(0x288, 77u * 0x5f));
    }
}
