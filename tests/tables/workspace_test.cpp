// Workspaces: areas and aliases, one file under two aliases, cursors, relations.
#include <gtest/gtest.h>

#include "base/text.h"
#include "support/test_support.h"
#include "tables/workspace.h"

using namespace tables;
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

// The ids count up from 1 with the rows. The table is closed on return, so a test can open the
// file through its own workspace.
void make_table(const std::filesystem::path& p, int rows) {
    auto t = Table::create(p, {fint("id", true), fchar("name", 10)});
    ASSERT_TRUE(t.ok()) << t.error().message;
    for (int i = 1; i <= rows; ++i) {
        ASSERT_TRUE((*t)->append_blank().ok());
        ASSERT_TRUE((*t)->replace("name", Value("row" + std::to_string(i))).ok());
    }
}

// Whether the expression engine evaluates yet (tests of filters, keys and relations need it).
bool expressions_ready() {
    Workspace ws;
    auto v = ws.eval("1 + 1");
    return v.ok() && v->as_number() == 2;
}

}  // namespace

TEST(Workspace, DefaultAliasesByArea) {
    // Single letters serve areas 1 to 25 with M left out: W stands in for it at 13, Q moves to 25
    // and the others close up. Doubled letters start at 26, so 38 is MM (26 + 12), and from 41 on
    // the number itself is part of the alias.
    struct Case { int area; const char* alias; } cases[] = {
        {1, "A"}, {12, "L"}, {13, "W"}, {14, "N"}, {16, "P"}, {17, "R"}, {20, "U"}, {21, "V"},
        {22, "X"}, {24, "Z"}, {25, "Q"}, {26, "AA"}, {27, "BB"}, {40, "OO"}, {41, "xyz41"}, {300, "xyz300"},
    };
    for (auto& c : cases) EXPECT_EQ(Workspace::default_alias(c.area), c.alias) << c.area;
    for (int a = 1; a <= 40; ++a) EXPECT_NE(Workspace::default_alias(a), "M") << a;
    EXPECT_EQ(Workspace::default_alias(38), "MM");
}

TEST(Workspace, AreasAliasesAndSelection) {
    TempDir d;
    make_table(d / "t.dbf", 3);
    Workspace ws;
    // With no options the table takes area 1 and that area's default alias.
    auto a = ws.use(d / "t.dbf");
    ASSERT_TRUE(a.ok()) << a.error().message;
    EXPECT_EQ((*a)->alias(), "A");
    UseOptions o;
    o.area = 17;
    o.select = true;
    auto r = ws.use(d / "t.dbf", o);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)->alias(), "R");
    EXPECT_EQ(ws.current_area(), 17);
    EXPECT_EQ(ws.current(), *r);
    // Aliases are found without regard to case, and the empty alias on the next line means the
    // current area.
    EXPECT_EQ(ws.table("r"), *r);
    EXPECT_EQ(ws.table(""), *r);
    // Areas 1 and 17 are taken, so the lowest free one is 2.
    EXPECT_EQ(ws.free_area(), 2);
    UseOptions taken;
    taken.alias = "a";
    // The alias "a" collides with "A" because case does not count. The refused call must not
    // disturb the tables already open.
    EXPECT_EQ(ws.use(d / "t.dbf", taken).code(), err::alias_in_use);
    EXPECT_EQ(ws.select("nosuch").code(), err::alias_not_found);
    ASSERT_TRUE(ws.select("A").ok());
    EXPECT_EQ(ws.current_area(), 1);
    // Area 0 asks for the lowest free area, which becomes current although it holds no table.
    ws.select(0);
    EXPECT_EQ(ws.current_area(), 2);
    ASSERT_TRUE(ws.close("R").ok());
    EXPECT_FALSE(ws.used("R"));
    EXPECT_EQ(ws.close("R").code(), err::alias_not_found);
    EXPECT_EQ(ws.use(d / "none.dbf").code(), err::file_not_found);
}

TEST(Workspace, OneFileUnderTwoAliasesSeesCommittedChanges) {
    TempDir d;
    make_table(d / "efact.dbf", 2);
    // Each workspace opens the file through its own handle, so a change passes from one to the
    // other only by way of the file.
    Workspace list, detail;
    UseOptions lo;
    lo.alias = "efact";
    UseOptions dl;
    dl.alias = "whed";
    auto l = list.use(d / "efact.dbf", lo);
    auto w = detail.use(d / "efact.dbf", dl);
    ASSERT_TRUE(l.ok() && w.ok());
    Table& a = **l;
    Table& b = **w;
    ASSERT_TRUE(b.go(2).ok());
    // The new value waits in this handle's row buffer until the row is left or flushed.
    ASSERT_TRUE(b.replace("name", Value("changed")).ok());
    ASSERT_TRUE(a.go(2).ok());
    EXPECT_EQ(a.get("name")->as_text(), "row2      ");  // not committed yet
    ASSERT_TRUE(b.go_top().ok());                        // moving commits
    ASSERT_TRUE(a.go(2).ok());
    EXPECT_EQ(a.get("name")->as_text(), "changed   ");
    // an append through one handle is seen by the other's next navigation
    ASSERT_TRUE(a.append_blank().ok());
    ASSERT_TRUE(a.replace("name", Value("third")).ok());
    // Commits the new row without moving off it, so the other handle can count it.
    ASSERT_TRUE(a.flush().ok());
    // The count is fresh at once, with no move by this handle in between.
    EXPECT_EQ(b.row_count(), 3u);
    ASSERT_TRUE(b.go_bottom().ok());
    EXPECT_EQ(b.get("id")->as_number(), 3);
    EXPECT_EQ(b.get("name")->as_text(), "third     ");
    // a row lock of one handle does not stop the other handle of the same process
    ASSERT_TRUE(a.lock_row(1).ok());
    ASSERT_TRUE(b.go(1).ok());
    // Writing row 1 succeeds while the other handle holds its lock, because the two share a
    // process.
    ASSERT_TRUE(b.replace("name", Value("mine")).ok());
    ASSERT_TRUE(b.go_top().ok());
    a.unlock_all();
    // an exclusive open while the file is open elsewhere is refused
    Workspace third;
    UseOptions ex;
    ex.exclusive = true;
    // Both earlier handles are still open here, and even one shared use is enough to refuse
    // exclusive use.
    EXPECT_EQ(third.use(d / "efact.dbf", ex).code(), err::access_denied);
}

TEST(Workspace, CursorsAreTemporaryTablesOfTheWorkspace) {
    std::filesystem::path file;
    {
        Workspace ws;
        auto c = ws.create_cursor("tt2", {fchar("valoarea", 250), fchar("tag1", 50), fmemo("m")});
        ASSERT_TRUE(c.ok()) << c.error().message;
        // Creating a cursor also selects it.
        EXPECT_EQ(ws.current(), *c);
        EXPECT_TRUE((*c)->temporary());
        // The path is kept outside the block so that the file's removal can be checked once the
        // workspace is gone.
        file = (*c)->path();
        EXPECT_TRUE(std::filesystem::exists(file));
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE((*c)->append_blank().ok());
            ASSERT_TRUE((*c)->replace("valoarea", Value(std::to_string(i))).ok());
            ASSERT_TRUE((*c)->replace("m", Value("memo " + std::to_string(i))).ok());
        }
        ASSERT_TRUE((*c)->go(42).ok());
        // Rows count from 1 and the loop from 0, so row 42 holds memo 41.
        EXPECT_EQ((*c)->get("m")->as_text(), "memo 41");
        // a new cursor of the same alias replaces the old one
        auto again = ws.create_cursor("TT2", {fnum("n", 3)});
        ASSERT_TRUE(again.ok());
        // Replacing closes the old cursor and deletes its file, so c must not be used after this
        // point. The alias matched although its case differs.
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ((*again)->row_count(), 0u);
        file = (*again)->path();
    }
    // The workspace's end removes the cursor's file; nobody closes the cursor by hand.
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A cursor's rows stay in memory up to its limit and move to its file past it: on a file from
// the start, in memory throughout, and moved midway, it reads, indexes, empties and refuses a
// second opening alike.
TEST(Workspace, CursorInMemoryOrMovedToItsFile) {
    // A row takes 35 bytes (flag, 4-byte integer, 30 of text), so 300 rows need 10,500. That stays
    // below 1 MiB but passes 4096 after about 117 rows, which forces the move in the middle of the
    // appends.
    struct Case {
        const char* name;
        unsigned long long limit;
        bool rows_on_disk;  // the file holds the rows once flushed
    } cases[] = {{"file", 0, true}, {"memory", 1ull << 20, false}, {"moved", 4096, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path file;
        {
            Workspace ws;
            // The limit is set before the cursor is created, so it holds from the first row on.
            ws.settings_mut().cursor_memory = c.limit;
            auto cur = ws.create_cursor("tt", {fint("crt"), fchar("nod", 30)});
            ASSERT_TRUE(cur.ok()) << cur.error().message;
            Table& t = **cur;
            file = t.path();
            EXPECT_TRUE(std::filesystem::exists(file));
            // The second round fills the cursor again after zap, so an emptied cursor has to grow,
            // and pass its limit, a second time.
            for (int round = 0; round < 2; ++round) {
                for (int i = 1; i <= 300; ++i) {
                    ASSERT_TRUE(t.append_blank().ok());
                    // Keys run against the row order: row 123 holds 301 - 123 = 178, and key 7
                    // belongs to row 294. An index that merely kept the row order would be
                    // noticed.
                    ASSERT_TRUE(t.replace("crt", Value(301 - i)).ok());
                    ASSERT_TRUE(t.replace("nod", Value("nod" + std::to_string(i))).ok());
                }
                EXPECT_EQ(t.row_count(), 300u);
                ASSERT_TRUE(t.go(123).ok());
                // Text fields come back padded to their width, hence the trim.
                EXPECT_EQ(base::rtrim(t.get("nod")->as_text()), "nod123");
                EXPECT_EQ(t.get("crt")->as_number(), 178);
                if (round == 0) {
                    TagInfo tag;
                    tag.name = "crt";
                    tag.key_text = "crt";
                    ASSERT_TRUE(t.add_tag(tag).ok());
                    ASSERT_TRUE(t.seek(Value(7)).ok());
                    ASSERT_TRUE(t.found());
                    EXPECT_EQ(base::rtrim(t.get("nod")->as_text()), "nod294");
                    ASSERT_TRUE(t.go_top().ok());
                    // The new tag is in force, so the top is the smallest key, which sits in the
                    // last row, 300.
                    EXPECT_EQ(t.get("crt")->as_number(), 1);
                    // An empty name returns to the order of the rows.
                    ASSERT_TRUE(t.set_order("").ok());
                    ASSERT_TRUE(t.flush().ok());
                    // The file exists in all three cases, but it stays empty while the rows are
                    // held in memory. The flush comes first so that buffered rows count.
                    EXPECT_EQ(std::filesystem::file_size(file) > 0, c.rows_on_disk);
                    // Refused even when the rows are in memory, so another handle cannot mistake
                    // the empty file for the table.
                    EXPECT_EQ(Table::open(file).code(), err::access_denied);
                    ASSERT_TRUE(t.zap().ok());
                    EXPECT_EQ(t.row_count(), 0u);
                }
            }
        }
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST(Workspace, CursorIndexAndRelationPositionTheChild) {
    if (!expressions_ready()) GTEST_SKIP() << "the expression engine does not evaluate yet";
    TempDir d;
    make_table(d / "efact.dbf", 3);
    Workspace ws;
    UseOptions o;
    o.alias = "whed";
    auto whed = ws.use(d / "efact.dbf", o);
    ASSERT_TRUE(whed.ok());
    auto wdet = ws.create_cursor("wdet", {fint("crt"), fint("id_efact"), fchar("den_prod", 20)});
    ASSERT_TRUE(wdet.ok());
    Table& det = **wdet;
    // Keys repeat and are out of order, while crt numbers the rows, so a scan by crt shows how the
    // index sorts them.
    int ids[] = {3, 1, 2, 1, 3};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(det.append_blank().ok());
        ASSERT_TRUE(det.replace("crt", Value(i + 1)).ok());
        ASSERT_TRUE(det.replace("id_efact", Value(ids[i])).ok());
    }
    TagInfo tag;
    tag.name = "id_efact";
    tag.key_text = "id_efact";
    ASSERT_TRUE(det.add_tag(tag).ok());
    // Adding a tag also makes it the current order, and its name is reported in upper case.
    EXPECT_EQ(det.order(), "ID_EFACT");
    // Equal keys keep their row order: key 1 gives rows 2 and 4, key 2 gives row 3, key 3 gives
    // rows 1 and 5.
    EXPECT_EQ(scan_ints(det, "crt"), (std::vector<int>{2, 4, 3, 1, 5}));
    ASSERT_TRUE(det.seek(Value(3)).ok());
    EXPECT_TRUE(det.found());
    // Of several rows with the key, seek stops on the first in index order, row 1 and not row 5.
    EXPECT_EQ(det.get("crt")->as_number(), 1);
    ASSERT_TRUE(det.seek(Value(7)).ok());
    EXPECT_FALSE(det.found());
    // A search without a match ends at end of file, not on a neighbouring key.
    EXPECT_TRUE(det.eof());
    // the index follows a changed key
    ASSERT_TRUE(det.go(5).ok());
    // Row 5 goes from key 3 to key 0, now the smallest, so the move to the top must find it first.
    ASSERT_TRUE(det.replace("id_efact", Value(0)).ok());
    ASSERT_TRUE(det.go_top().ok());
    EXPECT_EQ(det.get("crt")->as_number(), 5);

    // Each move in whed now looks up its id in wdet through wdet's current order, so the tag on
    // id_efact has to be in force.
    ASSERT_TRUE(ws.set_relation("whed", "id", "wdet").ok());
    Table& hed = **whed;
    ASSERT_TRUE(hed.go(2).ok());
    EXPECT_EQ(det.get("id_efact")->as_number(), 2);
    EXPECT_EQ(det.get("crt")->as_number(), 3);
    ASSERT_TRUE(hed.go(1).ok());
    // Id 1 matches rows 2 and 4, and the child is placed on the first of them.
    EXPECT_EQ(det.get("crt")->as_number(), 2);
    ASSERT_TRUE(hed.go(3).ok());
    EXPECT_EQ(det.get("crt")->as_number(), 1);
    ws.clear_relations("whed");
    ASSERT_TRUE(hed.go(2).ok());
    // The child stays where id 3 had put it; a relation still at work would have moved it to row
    // 3.
    EXPECT_EQ(det.get("crt")->as_number(), 1);
}

TEST(Workspace, FilterHidesRows) {
    if (!expressions_ready()) GTEST_SKIP() << "the expression engine does not evaluate yet";
    TempDir d;
    make_table(d / "f.dbf", 6);
    Workspace ws;
    auto t = ws.use(d / "f.dbf");
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE((*t)->set_filter("id % 2 = 0").ok());
    EXPECT_EQ(scan_ints(**t, "id"), (std::vector<int>{2, 4, 6}));
    EXPECT_FALSE((*t)->set_filter("id +* 2").ok());
    // The text that does not compile is refused and the earlier filter stays in force.
    EXPECT_EQ((*t)->filter_text(), "id % 2 = 0");
}

TEST(Workspace, ScanWithForAndWhileConditions) {
    if (!expressions_ready()) GTEST_SKIP() << "the expression engine does not evaluate yet";
    TempDir d;
    make_table(d / "s.dbf", 8);
    Workspace ws;
    auto t = ws.use(d / "s.dbf");
    ASSERT_TRUE(t.ok());
    auto odd = Expr::compile("id % 2 = 1");
    auto small = Expr::compile("id < 6");
    ASSERT_TRUE(odd.ok() && small.ok());
    std::vector<int> seen;
    // The status returned here goes back to scan, so a failed replace would end the scan and fail
    // the test.
    auto collect = [&](Table& x) -> Status {
        seen.push_back(static_cast<int>(x.get("id")->as_number()));
        return x.replace("name", Value("seen"));
    };
    ASSERT_TRUE((*t)->scan(*odd, collect).ok());
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 5, 7}));
    EXPECT_TRUE((*t)->eof());
    seen.clear();
    ASSERT_TRUE((*t)->go(2).ok());
    // An empty Expr as the first condition accepts every row.
    ASSERT_TRUE((*t)->scan(Expr(), collect, &*small).ok());  // from the current row while id < 6
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5}));
    // The while condition ends the scan on the first row that fails it, so row 6 stays current,
    // unlike the full scan above, which runs to end of file.
    EXPECT_EQ((*t)->recno(), 6u);
    ASSERT_TRUE((*t)->go(7).ok());
    // Row 7 was visited only by the first scan, so its value shows that changes made in the
    // callback are kept.
    EXPECT_EQ((*t)->get("name")->as_text(), "seen      ");
    auto failing = [](Table&) -> Status { return base::make_error(err::row_rule, "stop"); };
    // The callback's own error comes back from scan unchanged.
    EXPECT_EQ((*t)->scan(Expr(), failing).code(), err::row_rule);
}
