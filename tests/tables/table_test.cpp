// Table files: every field type, typed replace, navigation, deletes, memos, read-only files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/clock.h"
#include "support/test_support.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"

using namespace tables;
using testsupport::read_file;
using testsupport::TempDir;

namespace {

// The values of an integer field over the visible rows, in the current order.
std::vector<int> scan_ints(Table& t, const char* field) {
    std::vector<int> out;
    EXPECT_TRUE(t.go_top().ok());
    while (!t.eof()) {
        out.push_back(static_cast<int>(t.get(field)->as_number()));
        // A failing skip may leave the position where it was, so the loop ends here rather than
        // turn for ever.
        if (!t.skip().ok()) break;
    }
    return out;
}

// Fifteen fields, one or more for each type letter the test uses. The types built by hand below
// set the members of FieldDef directly, and vtext and maybe are the two that accept null.
Structure all_types() {
    Structure s;
    s.push_back(fint("id", true, 1, 1));
    s.push_back(fchar("name", 10));
    s.push_back(fnum("amount", 12, 2));
    FieldDef f = fnum("ratio", 10, 3);
    // Type F keeps the width of 10 and the 3 decimals that fnum set; only the letter changes.
    f.type = 'F';
    s.push_back(f);
    s.push_back(fdate("day"));
    s.push_back(flogical("ok"));
    s.push_back(fmemo("notes"));
    FieldDef b;
    b.name = "dbl";
    b.type = 'B';
    b.decimals = 2;
    s.push_back(b);
    FieldDef y;
    y.name = "money";
    y.type = 'Y';
    s.push_back(y);
    s.push_back(fdatetime("stamp"));
    FieldDef v;
    v.name = "vtext";
    v.type = 'V';
    v.width = 20;
    v.nullable = true;
    s.push_back(v);
    FieldDef q;
    q.name = "vbin";
    q.type = 'Q';
    q.width = 8;
    s.push_back(q);
    FieldDef w;
    w.name = "blob";
    w.type = 'W';
    s.push_back(w);
    FieldDef g;
    g.name = "pic";
    g.type = 'G';
    s.push_back(g);
    s.push_back(fchar("maybe", 5, true));
    return s;
}

// Reports a failed read with the field name and hands back an empty Value, so the checks after it
// still run instead of touching a result that holds none.
Value get(Table& t, const char* f) {
    auto v = t.get(f);
    EXPECT_TRUE(v.ok()) << f << ": " << (v.ok() ? "" : v.error().message);
    return v.ok() ? *v : Value();
}

// Returns null when creation fails, after recording the failure. The checks here are EXPECT
// because the fatal ASSERT macros need a function returning void; a caller that goes on to use the
// table should assert on the pointer.
std::unique_ptr<Table> make(const std::filesystem::path& p, const Structure& s, bool exclusive = true) {
    CreateOptions co;
    co.exclusive = exclusive;
    auto t = Table::create(p, s, co);
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().message);
    return t.ok() ? std::move(*t) : nullptr;
}

}  // namespace

TEST(TableFile, EveryTypeRoundTripsThroughTheFile) {
    TempDir d;
    auto p = d / "all.dbf";
    // The time is 13:35:38.999 in milliseconds since midnight, 48,938,999. The odd 999 would
    // expose a format that keeps whole seconds only.
    const DateTime stamp{base::make_date(2024, 2, 29).jdn, 13 * 3600000 + 35 * 60000 + 38999};
    // The same values are written once with exclusive use and once shared, so both ways of writing
    // must give the same file contents.
    for (bool exclusive : {true, false}) {
        // Create refuses an existing file, so the second pass has to clear away the table and its
        // memo file first.
        std::filesystem::remove(p);
        std::filesystem::remove(d / "all.fpt");
        {
            auto t = make(p, all_types(), exclusive);
            ASSERT_TRUE(t);
            EXPECT_EQ(t->version(), 0x32);  // V/Q fields
            for (int i = 0; i < 2; ++i) {
                ASSERT_TRUE(t->append_blank().ok());
                ASSERT_TRUE(t->replace("name", Value("Ţară long name")).ok());
                // As a binary double 2.675 lies slightly below the half, yet 2.68 is expected
                // back, so rounding has to follow the decimal value.
                ASSERT_TRUE(t->replace("amount", Value(2.675)).ok());
                ASSERT_TRUE(t->replace("ratio", Value(-0.125)).ok());
                ASSERT_TRUE(t->replace("day", Value(base::make_date(2012, 11, 30))).ok());
                ASSERT_TRUE(t->replace("ok", Value(true)).ok());
                // With its line break and tail this is 305 bytes, more than one 64-byte memo
                // block, so the value has to span several blocks.
                ASSERT_TRUE(t->replace("notes", Value(std::string(300, 'x') + "\r\nend")).ok());
                ASSERT_TRUE(t->replace("dbl", Value(1.0 / 3)).ok());
                ASSERT_TRUE(t->replace("money", Value(12.34567)).ok());
                ASSERT_TRUE(t->replace("stamp", Value(stamp)).ok());
                ASSERT_TRUE(t->replace("vtext", Value("short")).ok());
                // The length is given because the value starts with a zero byte, which would
                // otherwise end the literal at once.
                ASSERT_TRUE(t->replace("vbin", Value::blob(std::string("\0\1\2", 3))).ok());
                ASSERT_TRUE(t->replace("blob", Value::blob(std::string("\xff\0z", 3))).ok());
                ASSERT_TRUE(t->replace("maybe", Value()).ok());
            }
            // The loop leaves row 2 current, so only that row's vtext turns null; row 1 keeps
            // "short" and both cases are read back below.
            ASSERT_TRUE(t->replace("vtext", Value()).ok());
        }
        // The writing handle was closed at the end of the block, so what is read here comes from
        // the file and not from its buffers.
        auto o = Table::open(p);
        ASSERT_TRUE(o.ok()) << o.error().message;
        Table& t = **o;
        EXPECT_EQ(t.row_count(), 2u);
        EXPECT_EQ(t.field_count(), 15);
        // The counter started at 1 and served two rows, which leaves 3 as the next value.
        EXPECT_EQ(t.structure()[0].autoinc_next, 3u);
        ASSERT_TRUE(t.go(1).ok());
        EXPECT_EQ(get(t, "id").as_number(), 1);
        // The two accented letters take two bytes each in UTF-8: six bytes for the first word, one
        // blank, and three more letters fill the width of 10.
        EXPECT_EQ(get(t, "NAME").as_text(), "Ţară lon");  // bytes cut at the width
        EXPECT_EQ(get(t, "amount").as_number(), 2.68);
        EXPECT_EQ(get(t, "ratio").as_number(), -0.125);
        EXPECT_EQ(get(t, "day").as_date(), base::make_date(2012, 11, 30));
        EXPECT_TRUE(get(t, "ok").as_bool());
        EXPECT_EQ(get(t, "notes").as_text(), std::string(300, 'x') + "\r\nend");
        // Exact equality is right here: the field stores the whole binary double, and its two
        // decimals do not round the value.
        EXPECT_EQ(get(t, "dbl").as_number(), 1.0 / 3);
        // A money field keeps four decimals, so 12.34567 is stored as 12.3457.
        EXPECT_EQ(get(t, "money").as_number(), 12.3457);
        EXPECT_EQ(get(t, "stamp").as_datetime(), stamp);
        EXPECT_EQ(get(t, "vtext").as_text(), "short");
        EXPECT_EQ(get(t, "vbin").as_text(), std::string("\0\1\2", 3));
        EXPECT_EQ(get(t, "blob").kind(), Kind::Blob);
        EXPECT_EQ(get(t, "blob").as_text(), std::string("\xff\0z", 3));
        EXPECT_EQ(get(t, "pic").as_text(), "");
        EXPECT_TRUE(get(t, "maybe").is_null());
        // A null still carries the kind of its field, so callers can tell a null text from other
        // nulls.
        EXPECT_EQ(get(t, "maybe").kind(), Kind::Text);
        ASSERT_TRUE(t.go(2).ok());
        EXPECT_EQ(get(t, "id").as_number(), 2);
        // Null and empty text are kept apart in the file; this is the row set to null after the
        // loop.
        EXPECT_TRUE(get(t, "vtext").is_null());
    }
}

TEST(TableFile, NewTableBytes) {
    TempDir d;
    // The header carries the date of the last change, so the day is fixed to make its bytes
    // predictable.
    base::set_today(base::make_date(2025, 3, 7));
    {
        auto t = make(d / "n.dbf", {fchar("a", 3), fmemo("m")});
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->append_blank().ok());
        ASSERT_TRUE(t->replace("a", Value("xyz")).ok());
        ASSERT_TRUE(t->replace("m", Value("memo")).ok());
    }
    // Lifts the fixed day again so that it does not reach the tests that follow.
    base::set_today({});
    std::string b = read_file(d / "n.dbf");
    // A 32-byte header, 32 bytes for each of two fields, the end mark and a 263-byte area give
    // 360.
    size_t hl = 32 + 2 * 32 + 1 + 263;
    // One row is a delete flag, 3 bytes of text and a 4-byte memo pointer, 8 in all; with the
    // end-of-file byte the file has 369 bytes.
    ASSERT_EQ(b.size(), hl + 8 + 1);
    EXPECT_EQ(static_cast<unsigned char>(b[0]), 0x30);
    // Years are counted from 1900, so 2025 is kept as 125.
    EXPECT_EQ(b[1], 125);  // 2025
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(b[3], 7);
    EXPECT_EQ(b[4], 1);
    // Two bytes, low one first: 360 is 104 + 256 * 1. The casts keep a byte above 127 from
    // counting as negative.
    EXPECT_EQ(static_cast<unsigned char>(b[8]) + 256 * static_cast<unsigned char>(b[9]), static_cast<int>(hl));
    EXPECT_EQ(b[10], 8);
    EXPECT_EQ(b[28], 0x02);
    EXPECT_EQ(static_cast<unsigned char>(b[29]), 0xC8);
    EXPECT_EQ(b[32 + 2 * 32], 0x0D);
    EXPECT_EQ(b.substr(32 + 2 * 32 + 1, 263), std::string(263, '\0'));
    // The leading blank is the delete flag of a row that is not deleted.
    EXPECT_EQ(b.substr(hl, 4), " xyz");
    EXPECT_EQ(static_cast<unsigned char>(b.back()), 0x1A);
    std::string m = read_file(d / "n.fpt");
    EXPECT_EQ(m.substr(0, 8), std::string("\0\0\0\x09\0\0\0\x40", 8));  // next free 9, blocks of 64
    // The first memo lies at block 8, and 8 * 64 = 512. Its type and length, both high byte first,
    // take 8 bytes before the text, so the 12 bytes fit one block and 9 is the next free one.
    EXPECT_EQ(m.substr(512, 12), std::string("\0\0\0\1\0\0\0\4memo", 12));
    // memo pointer of the row: block 8, little-endian
    EXPECT_EQ(b.substr(hl + 4, 4), std::string("\x08\0\0\0", 4));
}

TEST(TableFile, CreateRefusesAnExistingFileAndBadStructures) {
    TempDir d;
    // The returned table is dropped at the end of this statement, which closes it; the file stays
    // and must block the second create.
    ASSERT_TRUE(make(d / "x.dbf", {fchar("a", 1)}));
    EXPECT_EQ(Table::create(d / "x.dbf", {fchar("a", 1)}).code(), err::file_exists);
    // In order: no fields, widths just outside 1 to 254, five decimals in a width of five, a name
    // starting with a digit, a name of eleven characters, and two names that differ only in case.
    struct Case { Structure s; } bad[] = {
        {{}},
        {{fchar("a", 0)}},
        {{fchar("a", 255)}},
        {{fnum("n", 5, 5)}},
        {{fchar("1bad", 3)}},
        {{fchar("toolongname", 3)}},
        {{fchar("a", 3), fchar("A", 3)}},
    };
    for (auto& c : bad) EXPECT_FALSE(Table::create(d / "y.dbf", c.s).ok());
    // A refused structure must leave no file behind. A leftover would also make the later cases
    // fail with file_exists and hide their own reason.
    EXPECT_FALSE(std::filesystem::exists(d / "y.dbf"));
}

TEST(TableRows, TypedReplaceRules) {
    TempDir d;
    auto t = make(d / "r.dbf", {fchar("c", 4), fnum("n", 6, 2), fint("i"), fint("auto", true), fdate("d"), flogical("l")});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->replace("c", Value("x")).code(), err::eof_reached);  // no current row
    ASSERT_TRUE(t->append_blank().ok());
    // The cases run in order on one row, so the checks after the loop see the last accepted value
    // of each field. With width 6 and two decimals, 999.99 just fits, -99.994 rounds to -99.99 and
    // fits, while 1000.00 and -999.99 need seven characters.
    struct Case { const char* field; Value v; int code; } cases[] = {
        {"c", Value("abcdef"), 0},
        {"c", Value(1.0), err::data_type_mismatch},
        {"n", Value(999.99), 0},
        {"n", Value(-99.994), 0},
        {"n", Value(1000.0), err::numeric_overflow},
        {"n", Value(-999.99), err::numeric_overflow},
        {"n", Value("1"), err::data_type_mismatch},
        {"i", Value(2147483647.0), 0},
        {"i", Value(2147483648.0), err::numeric_overflow},
        {"auto", Value(5), err::field_read_only},
        {"d", Value(true), err::data_type_mismatch},
        {"l", Value(), err::null_not_allowed},
        {"nosuch", Value(1), err::field_not_found},
    };
    for (auto& c : cases) EXPECT_EQ(t->replace(c.field, c.v).code(), c.code) << c.field;
    EXPECT_EQ(get(*t, "c").as_text(), "abcd");
    // The three refused writes after -99.994 left the stored value alone.
    EXPECT_EQ(get(*t, "n").as_number(), -99.99);
    EXPECT_EQ(get(*t, "i").as_number(), 2147483647.0);
    EXPECT_EQ(get(*t, "auto").as_number(), 1);
    // values at end of file are the blank values of the fields
    ASSERT_TRUE(t->skip(1).ok());
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(get(*t, "c").as_text(), "    ");
    EXPECT_EQ(get(*t, "n").as_number(), 0);
    EXPECT_TRUE(get(*t, "d").as_date().empty());
}

TEST(TableRows, NavigationHonoursDeletedRows) {
    TempDir d;
    Workspace ws;
    auto created = make(d / "nav.dbf", {fnum("n", 3)});
    ASSERT_TRUE(created);
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(created->append_blank().ok());
        ASSERT_TRUE(created->replace("n", Value(i)).ok());
        // Leaves rows 2 and 4 visible, with hidden rows at both ends and between them, so each
        // kind of move has something to pass over.
        if (i == 1 || i == 3 || i == 5) {
            ASSERT_TRUE(created->delete_row().ok());
        }
    }
    // The workspace's settings decide whether deleted rows are hidden, so the table must belong to
    // one before navigation is tested.
    auto u = ws.adopt(std::move(created));
    ASSERT_TRUE(u.ok());
    Table& t = **u;
    auto n = [&] { return static_cast<int>(get(t, "n").as_number()); };
    ASSERT_TRUE(t.go_top().ok());
    EXPECT_EQ(n(), 2);
    EXPECT_FALSE(t.bof());
    ASSERT_TRUE(t.skip(1).ok());
    EXPECT_EQ(n(), 4);
    ASSERT_TRUE(t.skip(1).ok());
    EXPECT_TRUE(t.eof());
    // End of file is numbered one past the last physical row, 5 + 1, however many rows are hidden.
    EXPECT_EQ(t.recno(), 6u);
    // Reaching the end is no error, but moving on from there is.
    EXPECT_EQ(t.skip(1).code(), err::eof_reached);
    ASSERT_TRUE(t.skip(-1).ok());
    EXPECT_EQ(n(), 4);
    // Running out of rows backwards still succeeds: it stops on the first visible row, 2, and sets
    // bof. Only the next step back reports an error.
    ASSERT_TRUE(t.skip(-5).ok());
    EXPECT_TRUE(t.bof());
    EXPECT_EQ(t.recno(), 2u);
    EXPECT_EQ(t.skip(-1).code(), err::bof_reached);
    ASSERT_TRUE(t.go_bottom().ok());
    EXPECT_EQ(t.recno(), 4u);
    ASSERT_TRUE(t.go(5).ok());  // any row, hidden or not
    EXPECT_TRUE(t.deleted());
    EXPECT_EQ(t.go(6).code(), err::record_out_of_range);
    EXPECT_EQ(t.go(0).code(), err::record_out_of_range);

    // Row 1 is deleted, so go_top can reach it for the recall only while hiding is off.
    ws.settings_mut().deleted_hidden = false;
    ASSERT_TRUE(t.go_top().ok());
    EXPECT_EQ(t.recno(), 1u);
    ASSERT_TRUE(t.recall().ok());
    ws.settings_mut().deleted_hidden = true;
    ASSERT_TRUE(t.go_top().ok());
    EXPECT_EQ(t.recno(), 1u);

    // pack needs exclusive use: this table is exclusive (created so)
    ASSERT_TRUE(t.pack().ok());
    // Rows 1, 2 and 4 remain: 1 was recalled, while 3 and 5 are still marked and are removed for
    // good.
    EXPECT_EQ(t.row_count(), 3u);
    EXPECT_EQ(scan_ints(t, "n"), (std::vector<int>{1, 2, 4}));
    ASSERT_TRUE(t.zap().ok());
    EXPECT_EQ(t.row_count(), 0u);
    EXPECT_TRUE(t.eof() && t.bof());
    // An emptied table is its header plus the one end-of-file byte.
    EXPECT_EQ(read_file(t.path()).size(), t.header_length() + 1u);
}

TEST(TableRows, PackAndZapNeedExclusiveUse) {
    TempDir d;
    ASSERT_TRUE(make(d / "s.dbf", {fchar("a", 1)}));
    auto t = Table::open(d / "s.dbf");
    ASSERT_TRUE(t.ok());
    // Without options a table is opened shared, which is not enough for calls that rewrite the
    // whole file.
    EXPECT_EQ((*t)->pack().code(), err::exclusive_required);
    EXPECT_EQ((*t)->zap().code(), err::exclusive_required);
}

TEST(TableMemo, ChangedValueTakesNewBlocksAndBadPointersGiveRowErrors) {
    TempDir d;
    auto p = d / "m.dbf";
    {
        auto t = make(p, {fmemo("m"), fchar("c", 2)});
        ASSERT_TRUE(t->append_blank().ok());
        ASSERT_TRUE(t->replace("m", Value("first")).ok());
        // Flushing makes the memo file's size on disk comparable with the size after the second
        // value.
        ASSERT_TRUE(t->flush().ok());
        auto size1 = std::filesystem::file_size(d / "m.fpt");
        ASSERT_TRUE(t->replace("m", Value("second")).ok());
        ASSERT_TRUE(t->flush().ok());
        // Both texts would fit the same block, yet the file grows: a changed value goes to fresh
        // blocks and the old ones are not reused.
        EXPECT_GT(std::filesystem::file_size(d / "m.fpt"), size1);
        ASSERT_TRUE(t->append_blank().ok());
        ASSERT_TRUE(t->replace("m", Value("third")).ok());
    }
    // Row 2 points past the end of the memo file.
    std::string b = read_file(p);
    size_t hl = 32 + 2 * 32 + 1 + 263, rl = 1 + 4 + 2;
    // Skips the 360-byte header, the 7-byte first row and the delete flag of row 2 to reach the
    // low byte of its memo pointer. Block 127 starts at byte 8128, far beyond this small file.
    b[hl + rl + 1] = '\x7f';
    testsupport::write_file(p, b);
    auto t = Table::open(p);
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE((*t)->go(1).ok());
    EXPECT_EQ(get(**t, "m").as_text(), "second");
    ASSERT_TRUE((*t)->go(2).ok());
    EXPECT_EQ((*t)->get("m").code(), err::memo_file_missing);
    // The damage stays with one value: the row can be reached and its other fields still read.
    EXPECT_TRUE((*t)->get("c").ok());
    // Reading a bad pointer must not repair or rewrite anything, so the table file is compared
    // byte for byte.
    EXPECT_EQ(read_file(p), b);
}

TEST(TableFile, MissingMemoFileRefusesTheOpen) {
    TempDir d;
    ASSERT_TRUE(make(d / "m.dbf", {fmemo("m")}));
    std::filesystem::remove(d / "m.fpt");
    // The open as a whole is refused, so memo fields never appear to be merely empty.
    EXPECT_EQ(Table::open(d / "m.dbf").code(), err::memo_file_missing);
}

TEST(TableFile, WriteProtectedFilesOpenReadOnly) {
    TempDir d;
    auto p = d / "ro.dbf";
    {
        auto t = make(p, {fchar("a", 2)});
        ASSERT_TRUE(t->append_blank().ok());
    }
    std::string before = read_file(p);
    std::filesystem::permissions(p, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                        std::filesystem::perms::others_read);
    auto t = Table::open(p);
    ASSERT_TRUE(t.ok());
    // A plain open falls back to reading only when the file cannot be written, while the exclusive
    // open below is refused.
    EXPECT_TRUE((*t)->read_only());
    EXPECT_EQ((*t)->replace("a", Value("x")).code(), err::read_only);
    EXPECT_EQ((*t)->append_blank().code(), err::read_only);
    EXPECT_EQ((*t)->delete_row().code(), err::read_only);
    OpenOptions ex;
    ex.exclusive = true;
    EXPECT_EQ(Table::open(p, ex).code(), err::access_denied);
    // Closes the table first, so anything it might write on closing would show in the comparison.
    t->reset();
    EXPECT_EQ(read_file(p), before);

    OpenOptions ro;
    ro.read_only = true;
    // With write permission restored, the refusal below can only come from the read_only option.
    std::filesystem::permissions(p, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    auto r = Table::open(p, ro);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)->replace("a", Value("x")).code(), err::read_only);
}

TEST(TableFile, StructuralIndexFlagWithoutItsFileOpensWithoutTags) {
    TempDir d;
    auto p = d / "cdx.dbf";
    ASSERT_TRUE(make(p, {fchar("a", 2)}));
    std::string b = read_file(p);
    // Byte 28 holds the table flags; this value announces an index file that was never created.
    b[28] = 0x01;
    testsupport::write_file(p, b);
    {
        auto t = Table::open(p);
        ASSERT_TRUE(t.ok());
        EXPECT_TRUE((*t)->flags_structural_index());
        // The table opens and can be used, but without tags, and index_status() is where a caller
        // learns why.
        EXPECT_EQ((*t)->index_status().code(), err::structural_index_missing);
        EXPECT_TRUE((*t)->tags().empty());
    }
    // The flag stays in the file: opening does not clear it.
    EXPECT_EQ(read_file(p), b);
    OpenOptions ro;
    ro.read_only = true;
    // A read-only open is stricter and refuses the table outright.
    EXPECT_EQ(Table::open(p, ro).code(), err::structural_index_missing);
}
