// The save of a document's detail lines into a server table: deletions, changes and new lines
// in one transaction, rolled back whole on a failure; the delete hook as a function.
#include <gtest/gtest.h>

#include "base/text.h"
#include "forms/functii.h"
#include "support/test_support.h"
#include "tables/workspace.h"

using namespace tables;
using testsupport::TempDir;

namespace {

// Sets name, type, width and decimals; other attributes keep the defaults of FieldDef, so a field
// that needs more, like idd below, is changed after the call.
FieldDef fd(const char* name, char type, int width, int dec = 0) {
    FieldDef f;
    f.name = name;
    f.type = type;
    f.width = width;
    f.decimals = dec;
    return f;
}

// fn is built from ws, so ws is declared first. Destruction runs the other way: the workspace goes
// before the directory that holds its table.
struct server_lines {
    TempDir d;
    Workspace ws;
    forms::functii fn{ws};

    // Server lines (id, header, article): 1/1 "A", 2/1 "B", 3/1 "C", 4/2 "D".
    server_lines() {
        ws.settings_mut().multilocks = true;
        FieldDef id = fd("idd", 'I', 4);
        id.autoinc = true;
        // Counting from 1 by 1 gives the four rows below ids 1 to 4, so the next line added gets
        // 5.
        id.autoinc_next = 1;
        id.autoinc_step = 1;
        Structure s{id, fd("idh", 'N', 10), fd("art", 'C', 20), fd("note", 'M', 4)};
        {
            // This handle lives inside the block, so it is gone before the workspace opens the
            // same file.
            auto t = Table::create(d / "linii.dbf", s);
            EXPECT_TRUE(t.ok());
            const char* arts[] = {"A", "B", "C", "D"};
            for (int i = 0; i < 4; ++i) {
                EXPECT_TRUE((*t)->append_blank().ok());
                // The fourth row belongs to header 2 and has to survive a save of header 1.
                EXPECT_TRUE((*t)->replace("idh", Value(i < 3 ? 1 : 2)).ok());
                EXPECT_TRUE((*t)->replace("art", Value(arts[i])).ok());
            }
        }
        UseOptions o;
        o.alias = "linii";
        EXPECT_TRUE(ws.use(d / "linii.dbf", o).ok());
        // Here idd is a plain number, not a counter, so a local line can carry 0 to mean that the
        // server does not have it yet.
        auto loc = ws.create_cursor("loc", {fd("idd", 'N', 10), fd("idh", 'N', 10), fd("art", 'C', 20), fd("note", 'M', 4)});
        EXPECT_TRUE(loc.ok());
    }
    // idh is not filled: the header of a new line comes from the last argument of save_detalii.
    void local_line(int id, const char* art, const char* note = "") {
        Table* t = ws.table("loc");
        ASSERT_TRUE(t->append_blank().ok());
        ASSERT_TRUE(t->replace("idd", Value(id)).ok());
        ASSERT_TRUE(t->replace("art", Value(art)).ok());
        ASSERT_TRUE(t->replace("note", Value(note)).ok());
    }
    // "id:header:article" of each server row not deleted, in record order.
    std::string server() {
        std::string out;
        // Reads the file through a handle of its own, not through ws, so the result is what stands
        // in the table itself.
        auto t = Table::open(d / "linii.dbf");
        // A failed open comes back as text, so the comparison in the test shows the reason.
        if (!t) return "<" + t.error().message + ">";
        for (uint32_t r = 1; r <= (*t)->row_count(); ++r) {
            EXPECT_TRUE((*t)->go(r).ok());
            if ((*t)->deleted()) continue;
            // Each entry ends in a blank, the last one too, and the expected strings do the same.
            out += std::to_string(static_cast<int>((*t)->get("idd")->as_number())) + ":" +
                   std::to_string(static_cast<int>((*t)->get("idh")->as_number())) + ":" +
                   std::string(base::rtrim((*t)->get("art")->as_text())) + " ";
        }
        return out;
    }
};

}  // namespace

TEST(SaveDetalii, AddsChangesAndDeletesLines) {
    server_lines s;
    s.local_line(1, "A changed");
    s.local_line(3, "C");
    s.local_line(0, "O'Brien \"new\"", "a note");
    EXPECT_TRUE(s.fn.save_detalii("loc", "linii", "idh", "idd", 1));
    EXPECT_EQ(s.server(), "1:1:A changed 3:1:C 4:2:D 5:1:O'Brien \"new\" ");
    Table* loc = s.ws.table("loc");
    ASSERT_TRUE(loc->go(3).ok());
    EXPECT_EQ(loc->get("idd")->as_number(), 5);  // the new line carries the server's id
    Table* srv = s.ws.table("linii");
    // Record 5, although four rows are left: a deleted record keeps its place in the file.
    ASSERT_TRUE(srv->go(5).ok());
    EXPECT_EQ(srv->get("note")->as_text(), "a note");
    EXPECT_EQ(s.ws.transaction_level(), 0);
}

TEST(SaveDetalii, AFailureRollsBackEverything) {
    struct Case {
        const char* what;
        int missing_id;                    // a local line whose id the server no longer has
        bool hook_fails;
    } cases[] = {{"missing line", 99, false}, {"delete hook refuses", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server_lines s;
        std::vector<int64_t> hooked;
        if (c.hook_fails) s.fn.save_detalii_stg1 = [&](int64_t id) {
            hooked.push_back(id);
            return false;
        };
        s.local_line(1, "A changed");
        s.local_line(0, "new");
        if (c.missing_id) s.local_line(c.missing_id, "gone");
        EXPECT_FALSE(s.fn.save_detalii("loc", "linii", "idh", "idd", 1));
        EXPECT_EQ(s.server(), "1:1:A 2:1:B 3:1:C 4:2:D ");
        if (c.hook_fails) {
            EXPECT_EQ(hooked, std::vector<int64_t>{2});  // the first failure stops the deletions
        }
        Table* loc = s.ws.table("loc");
        // The new line must still carry 0. With an id from the undone insert, a later save would
        // look for a server line that does not exist.
        ASSERT_TRUE(loc->go(2).ok());
        EXPECT_EQ(loc->get("idd")->as_number(), 0);
        EXPECT_EQ(s.ws.transaction_level(), 0);
    }
}

TEST(SaveDetalii, TheDeleteHookReplacesTheDeleteAndDeletionsRunAsOneStatement) {
    server_lines s;
    std::vector<int64_t> hooked;
    // The hook reports success but deletes nothing, so 1 and 3 staying on the server shows that
    // the save leaves the deletion to it.
    s.fn.save_detalii_stg1 = [&](int64_t id) {
        hooked.push_back(id);
        return true;
    };
    s.local_line(2, "B");
    EXPECT_TRUE(s.fn.save_detalii("loc", "linii", "idh", "idd", 1));
    EXPECT_EQ(hooked, (std::vector<int64_t>{1, 3}));
    EXPECT_EQ(s.server(), "1:1:A 2:1:B 3:1:C 4:2:D ");

    server_lines t;
    int runs = 0;
    t.fn.sqe1 = [&](const forms::statement& st, const std::string& cursor) {
        ++runs;
        return static_cast<bool>(st(t.ws, cursor));
    };
    t.local_line(2, "B");
    EXPECT_TRUE(t.fn.save_detalii("loc", "linii", "idh", "idd", 1));
    EXPECT_EQ(t.server(), "2:1:B 4:2:D ");
    EXPECT_EQ(runs, 2);  // the ids' query, then one batch of two deletions
}

TEST(SaveDetalii, SaveDsOfAMissingRowGivesZero) {
    server_lines s;
    // The row written below keeps its own id 4 instead of this 7, but takes the blank header along
    // with the article, hence 4:0:X.
    s.local_line(7, "X");
    ASSERT_TRUE(s.ws.table("loc")->go_top().ok());
    EXPECT_EQ(s.fn.save_ds("loc", "linii", "idd", 7), 0);
    EXPECT_EQ(s.fn.save_ds("loc", "linii", "idd", 4), 4);
    EXPECT_EQ(s.server(), "1:1:A 2:1:B 3:1:C 4:0:X ");  // every field of the same name but the id
}
