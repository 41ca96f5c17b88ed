// Structure as data: describing a table as rows, creating one from rows, appending rows from
// another table with conversion, turning an integer field into an auto-increment field.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "tables/dbf/structure_rows.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"

using namespace tables;
using testsupport::TempDir;

namespace {

// Covers plain, nullable, binary and counting fields in one list. The counter starts at 78 with
// step 2, so neither number can be mistaken for a default of 1 after a round trip.
Structure sample() {
    Structure s{fint("id", true, 78, 2), fchar("name", 20, true), fnum("amount", 12, 2), fdate("day"), flogical("ok"),
                fmemo("notes"), fdatetime("stamp")};
    // Index 5 is the memo field notes. A field inserted ahead of it in the list would move the
    // flag to another field.
    s[5].binary = true;
    return s;
}

// The size check must be the fatal kind: it leaves this function before the loop can index past
// the shorter list. The field checks are not fatal, so one run reports every differing attribute.
void expect_same(const Structure& a, const Structure& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(a[i].name);
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].type, b[i].type);
        EXPECT_EQ(a[i].width, b[i].width);
        EXPECT_EQ(a[i].decimals, b[i].decimals);
        EXPECT_EQ(a[i].nullable, b[i].nullable);
        EXPECT_EQ(a[i].binary, b[i].binary);
        EXPECT_EQ(a[i].autoinc, b[i].autoinc);
        EXPECT_EQ(a[i].autoinc_next, b[i].autoinc_next);
        EXPECT_EQ(a[i].autoinc_step, b[i].autoinc_step);
    }
}

}  // namespace

TEST(StructureRows, DescribeAndCreateFromRows) {
    TempDir d;
    auto t = Table::create(d / "src.dbf", sample());
    ASSERT_TRUE(t.ok());
    Workspace ws;
    auto desc = ws.create_cursor("temp", structure_description_layout());
    ASSERT_TRUE(desc.ok()) << desc.error().message;
    ASSERT_TRUE(write_structure_rows((*t)->structure(), **desc).ok());
    // One row stands for one field, so the seven fields of sample() give seven rows.
    EXPECT_EQ((*desc)->row_count(), 7u);
    ASSERT_TRUE((*desc)->go(1).ok());
    // Field names come out in upper case and padded with blanks, although sample() spells this one
    // "id".
    EXPECT_EQ((*desc)->get("field_name")->as_text().substr(0, 3), "ID ");
    EXPECT_EQ((*desc)->get("field_next")->as_number(), 78);
    EXPECT_EQ((*desc)->get("field_step")->as_number(), 2);
    ASSERT_TRUE((*desc)->go(4).ok());
    EXPECT_EQ((*desc)->get("field_len")->as_number(), 8);  // the width a date reports

    auto rows = read_structure_rows(**desc);
    ASSERT_TRUE(rows.ok()) << rows.error().message;
    // Compared with the structure the table reports, not with sample(), because the table has
    // already put names and widths in its own form.
    expect_same(*rows, (*t)->structure());
    auto made = Table::create(d / "made.dbf", *rows);
    ASSERT_TRUE(made.ok()) << made.error().message;
    expect_same((*made)->structure(), (*t)->structure());
    // A counter field makes the version 0x31; the last test shows 0x30 for a table with only a
    // plain integer and a text field.
    EXPECT_EQ((*made)->version(), 0x31);

    // next value and step 0 make a plain integer field, as a rebuild's work table needs
    ASSERT_TRUE((*desc)->go(1).ok());
    ASSERT_TRUE((*desc)->replace("field_step", Value(0)).ok());
    ASSERT_TRUE((*desc)->replace("field_type", Value("x")).ok());
    // An unknown type letter makes the whole description unreadable, and no partial structure
    // comes back.
    EXPECT_EQ(read_structure_rows(**desc).code(), err::not_a_table);
    ASSERT_TRUE((*desc)->go(1).ok());
    ASSERT_TRUE((*desc)->replace("field_type", Value("I")).ok());
    auto plain = read_structure_rows(**desc);
    ASSERT_TRUE(plain.ok());
    // Only the step was set to 0 and field_next still holds 78, so the zero step alone decides
    // that the field does not count.
    EXPECT_FALSE((*plain)[0].autoinc);
}

TEST(StructureRows, AppendFromConvertsByFieldName) {
    TempDir d;
    Workspace ws;
    // Old and new table differ in order, types and widths, and each has a field the other lacks
    // (gone, added), so only matching by name can pair the values.
    auto src = Table::create(d / "old.dbf", {fint("id", true), fchar("name", 10), fnum("amount", 8, 2), fdate("day"),
                                             flogical("ok"), fchar("code", 5), fchar("gone", 3), fmemo("notes")});
    ASSERT_TRUE(src.ok());
    // A year of 0 stands for an empty date, and the blanks around 123 check that text is trimmed
    // before it becomes a number.
    struct Row { const char* name; double amount; int y; bool ok; const char* code; bool del; } rows[] = {
        {"Ionescu SRL", 12.345, 2012, true, " 123 ", false},
        {"deleted", 1, 2013, false, "9", true},
        {"Pop", -7.5, 0, false, "abc", false},
    };
    for (auto& r : rows) {
        ASSERT_TRUE((*src)->append_blank().ok());
        ASSERT_TRUE((*src)->replace("name", Value(r.name)).ok());
        ASSERT_TRUE((*src)->replace("amount", Value(r.amount)).ok());
        ASSERT_TRUE((*src)->replace("day", Value(r.y ? base::make_date(r.y, 1, 31) : Date{})).ok());
        ASSERT_TRUE((*src)->replace("ok", Value(r.ok)).ok());
        ASSERT_TRUE((*src)->replace("code", Value(r.code)).ok());
        ASSERT_TRUE((*src)->replace("notes", Value(std::string("memo of ") + r.name)).ok());
        if (r.del) {
            // Deleting only marks the row just appended; it stays in the source for append_from to
            // skip.
            ASSERT_TRUE((*src)->delete_row().ok());
        }
    }
    // Ownership moves into the workspace here, so the source is reached through s from now on and
    // no longer through src.
    auto s = ws.adopt(std::move(*src));
    auto dst = Table::create(d / "new.dbf", {fint("id", true, 100, 1), fchar("name", 5), fnum("amount", 10, 1), fchar("day", 10),
                                             fnum("code", 5), fchar("ok", 1), fnum("added", 3), fmemo("notes")});
    ASSERT_TRUE(dst.ok());
    auto t = ws.adopt(std::move(*dst));
    ASSERT_TRUE((*t)->append_from(**s).ok());
    ASSERT_EQ((*t)->row_count(), 2u);  // the deleted row is left out
    ASSERT_TRUE((*t)->go(1).ok());
    EXPECT_EQ((*t)->get("id")->as_number(), 100);  // auto-increment fields take their own values
    // Text too long for its new field is cut to the width, here five bytes, whereas a number that
    // does not fit is an error.
    EXPECT_EQ((*t)->get("name")->as_text(), "Iones");
    // Two roundings follow each other: the source stores 12.345 as 12.35, which becomes 12.4.
    // Rounding 12.345 once to one decimal would give 12.3.
    EXPECT_EQ((*t)->get("amount")->as_number(), 12.4);  // 12.35 stored with one decimal
    EXPECT_EQ((*t)->get("day")->as_text(), "31/01/2012");
    EXPECT_EQ((*t)->get("code")->as_number(), 123);
    EXPECT_EQ((*t)->get("ok")->as_text(), "T");
    EXPECT_EQ((*t)->get("added")->as_number(), 0);
    EXPECT_EQ((*t)->get("notes")->as_text(), "memo of Ionescu SRL");
    ASSERT_TRUE((*t)->go(2).ok());
    // The skipped row uses up no counter value, so the second copied row gets 101 and not 102.
    EXPECT_EQ((*t)->get("id")->as_number(), 101);
    EXPECT_EQ((*t)->get("code")->as_number(), 0);  // "abc" is no number
    EXPECT_EQ((*t)->get("amount")->as_number(), -7.5);

    // a value too wide for its new field stops the copy with 39, naming the row
    auto narrow = Table::create(d / "narrow.dbf", {fnum("amount", 3, 1)});
    ASSERT_TRUE(narrow.ok());
    // The first row's 12.35 becomes 12.4 at one decimal, which takes four characters where the
    // field has three.
    auto st = (*narrow)->append_from(**s);
    EXPECT_EQ(st.code(), err::numeric_overflow);
    EXPECT_NE(st.error().message.find("row 1"), std::string::npos);
}

TEST(StructureRows, SetAutoincTurnsAnIntegerFieldIntoACounter) {
    TempDir d;
    auto p = d / "a.dbf";
    {
        auto t = Table::create(p, {fint("id"), fchar("c", 2)});
        ASSERT_TRUE(t.ok());
        EXPECT_EQ((*t)->version(), 0x30);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE((*t)->append_blank().ok());
        // The two refused calls come first, while the field is still plain, so the 0x30 to 0x31
        // change below belongs to the accepted call alone.
        EXPECT_EQ((*t)->set_autoinc("c", 1, 1).code(), err::data_type_mismatch);
        EXPECT_EQ((*t)->set_autoinc("nosuch", 1, 1).code(), err::field_not_found);
        // The name is matched without regard to case: the field was created as "id".
        ASSERT_TRUE((*t)->set_autoinc("ID", 78, 1).ok());
        EXPECT_EQ((*t)->version(), 0x31);
    }
    {
        auto shared = Table::open(p);
        ASSERT_TRUE(shared.ok());
        EXPECT_EQ((*shared)->set_autoinc("id", 1, 1).code(), err::exclusive_required);
        // The refused call changed nothing: the next value is still 78, not the 1 it asked for.
        EXPECT_TRUE((*shared)->structure()[0].autoinc);
        EXPECT_EQ((*shared)->structure()[0].autoinc_next, 78u);
        // Taking 78 moves the stored next value to 79, which the exclusive open below reads back
        // from the file.
        ASSERT_TRUE((*shared)->append_blank().ok());
        EXPECT_EQ((*shared)->get("id")->as_number(), 78);
        EXPECT_EQ((*shared)->replace("id", Value(5)).code(), err::field_read_only);
    }
    OpenOptions ex;
    ex.exclusive = true;
    auto t = Table::open(p, ex);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ((*t)->structure()[0].autoinc_next, 79u);
    ASSERT_TRUE((*t)->set_autoinc("id", 0, 0).ok());  // step 0: a plain integer again
    EXPECT_FALSE((*t)->structure()[0].autoinc);
    // With its last counter gone the table returns to the lower version.
    EXPECT_EQ((*t)->version(), 0x30);
    ASSERT_TRUE((*t)->append_blank().ok());
    // A plain integer starts blank as 0; a field still counting would have given 79.
    EXPECT_EQ((*t)->get("id")->as_number(), 0);
}
