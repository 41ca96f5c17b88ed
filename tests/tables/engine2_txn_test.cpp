// Transactions over a workspace's tables: a document's rows deleted and written again land whole
// or, rolled back, leave every file as it was (rows, memo file, index).
#include "engine2_support.h"

using namespace tables;
using namespace e2test;
using testsupport::read_file;
using testsupport::TempDir;

namespace {

// Widths matter here: nrf fills 8 characters and STR(crt,4) another 4, so keys of the doc tag are
// 12 characters long, which the padded seek in rewrite_document counts on.
Structure line_structure() { return {fchar("nrf", 8), fnum("crt", 4), fnum("suma", 10, 2), fmemo("explic")}; }

// Lines of two documents, with memos and an index.
std::filesystem::path make_lines(const TempDir& d) {
    auto p = d / "lines.dbf";
    auto t = Table::create(p, line_structure());
    EXPECT_TRUE(t.ok());
    for (int i = 1; i <= 40; ++i) {
        EXPECT_TRUE((*t)->append_blank().ok());
        EXPECT_TRUE((*t)->replace("nrf", Value(i % 2 ? "F1" : "F2")).ok());
        EXPECT_TRUE((*t)->replace("crt", Value(i)).ok());
        EXPECT_TRUE((*t)->replace("suma", Value(i * 1.5)).ok());
        EXPECT_TRUE((*t)->replace("explic", Value("line " + std::to_string(i))).ok());
    }
    // The filter keeps deleted rows out of this order, so a walk through it gives the live lines
    // by document and line number. The suma tag below has no filter.
    EXPECT_TRUE((*t)->add_tag(tag("doc", "nrf+STR(crt,4)", ".NOT.DELETED()")).ok());
    EXPECT_TRUE((*t)->add_tag(tag("suma", "suma")).ok());
    return p;
}

// Whole contents of the table, memo and index files, held as bytes so that two moments can be
// compared exactly.
struct Files {
    std::string dbf, fpt, cdx;
    static Files of(const std::filesystem::path& p) {
        auto with = [&](const char* ext) { return read_file(std::filesystem::path(p).replace_extension(ext)); };
        return {read_file(p), with(".fpt"), with(".cdx")};
    }
};

// The posting's delete-and-rewrite of one document's lines.
void rewrite_document(Table& t, const std::string& nrf, int lines) {
    // ASSERT macros return from the enclosing function, which must therefore be void. The order is
    // set first because both seeks below look for doc keys.
    ASSERT_TRUE(t.set_order("doc").ok());
    Workspace* ws = t.workspace();
    // With exact off, the short key "F1" matches the start of a 12-character key, so the seek
    // lands on the document's first line.
    ws->settings_mut().exact = false;
    ASSERT_TRUE(t.seek(Value(nrf)).ok());
    // The row just deleted falls out of the tag's filter, yet skip must still move on to the
    // following line. For F1 the loop deletes 20 rows and stops at F2's first line.
    while (!t.eof() && text(t, "nrf") == nrf) {
        ASSERT_TRUE(t.delete_row().ok());
        ASSERT_TRUE(t.skip(1).ok());
    }
    for (int i = 1; i <= lines; ++i) {
        ASSERT_TRUE(t.append_blank().ok());
        ASSERT_TRUE(t.replace("nrf", Value(nrf)).ok());
        // Numbers from 101 up can't collide with the old 1 to 40, so a key found later is surely a
        // new line.
        ASSERT_TRUE(t.replace("crt", Value(100 + i)).ok());
        ASSERT_TRUE(t.replace("suma", Value(1000.0 + i)).ok());
        // The 200 dots make these memos far longer than the old ones, so the memo file has to take
        // in more than short texts.
        ASSERT_TRUE(t.replace("explic", Value("new line " + std::to_string(i) + std::string(200, '.'))).ok());
    }
    // Record 2 belongs to F2: besides deletes and appends, the transaction also changes an old row
    // in place, both its suma key and its memo.
    ASSERT_TRUE(t.go(2).ok());
    ASSERT_TRUE(t.replace("suma", Value(-5)).ok());
    ASSERT_TRUE(t.replace("explic", Value("changed memo")).ok());
    // Inside the transaction the new lines are seen, through the index too.
    std::string key = nrf;
    // Padding nrf to its field width rebuilds the full key: "F1", six spaces, then " 101" as
    // STR(101,4) gives it.
    key.resize(8, ' ');
    ASSERT_TRUE(t.seek(Value(key + " 101")).ok());
    EXPECT_TRUE(t.found());
    ws->settings_mut().exact = true;
}

std::vector<std::string> doc_keys(Table& t) {
    std::vector<std::string> out;
    EXPECT_TRUE(t.set_order("doc").ok());
    for (uint32_t r : walk(t)) {
        EXPECT_TRUE(t.go(r).ok());
        out.push_back(text(t, "nrf") + "/" + std::to_string(static_cast<int>(num(t, "crt"))) + "/" + text(t, "explic"));
    }
    return out;
}

}  // namespace

TEST(Transactions, RollbackLeavesEveryFileAsItWas) {
    for (bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        TempDir d;
        auto p = make_lines(d);
        const Files before = Files::of(p);
        std::vector<std::string> keys_before;
        {
            Workspace ws;
            UseOptions uo;
            uo.exclusive = exclusive;
            Table& t = **ws.use(p, uo);
            // Taken before the transaction begins; the same list is expected after the rollback
            // and again from a newly opened workspace.
            keys_before = doc_keys(t);
            ASSERT_TRUE(ws.begin_transaction().ok());
            EXPECT_EQ(ws.transaction_level(), 1);
            rewrite_document(t, "F1", 30);
            // Packing and adding a tag are refused while a transaction is open, and the refusals
            // must not disturb the rollback that follows.
            EXPECT_EQ(t.pack().code(), err::in_transaction);
            EXPECT_EQ(t.add_tag(tag("x", "crt")).code(), err::in_transaction);
            ASSERT_TRUE(ws.rollback().ok());
            EXPECT_EQ(ws.transaction_level(), 0);
            EXPECT_EQ(ws.end_transaction().code(), err::not_in_transaction);
            EXPECT_EQ(doc_keys(t), keys_before) << "the table reads as before";
            // The 30 appended rows must be gone from the count, not merely marked deleted.
            EXPECT_EQ(t.row_count(), 40u);
        }
        // Read after the block has ended, when the workspace and its table are gone, so whatever
        // closing writes is compared too.
        const Files after = Files::of(p);
        EXPECT_TRUE(after.dbf == before.dbf) << "table";
        EXPECT_TRUE(after.fpt == before.fpt) << "memo file";
        ASSERT_EQ(after.cdx.size(), before.cdx.size());
        if (exclusive) {
            EXPECT_TRUE(after.cdx == before.cdx) << "index";
        } else {
            // Shared: the index's change counter (bytes 8-11) moves on, so that no other station
            // trusts what it cached during the transaction; every other byte is as before.
            EXPECT_NE(after.cdx.substr(8, 4), before.cdx.substr(8, 4));
            EXPECT_TRUE(after.cdx.substr(0, 8) == before.cdx.substr(0, 8) && after.cdx.substr(12) == before.cdx.substr(12)) << "index";
        }
        // A new workspace reads the files themselves, not what the first one held in memory.
        Workspace ws;
        EXPECT_EQ(doc_keys(**ws.use(p)), keys_before);
    }
}

TEST(Transactions, EndedTransactionLandsWhole) {
    TempDir d;
    auto p = make_lines(d);
    {
        Workspace ws;
        Table& t = **ws.use(p);
        ASSERT_TRUE(ws.begin_transaction().ok());
        rewrite_document(t, "F1", 3);
        ASSERT_TRUE(ws.end_transaction().ok());
    }
    Workspace ws;
    Table& t = **ws.use(p);
    auto keys = doc_keys(t);
    ASSERT_EQ(keys.size(), 23u);
    EXPECT_EQ(keys[0], "F1/101/new line 1" + std::string(200, '.'));
    EXPECT_EQ(keys[3], "F2/2/changed memo");
    // Record 2 had suma 3.00; finding it under -5 shows that the second tag was updated along with
    // the row.
    ASSERT_TRUE(t.set_order("suma").ok());
    ASSERT_TRUE(t.seek(Value(-5.0)).ok());
    EXPECT_EQ(t.recno(), 2u);
}

TEST(Transactions, NestedLevelsRollBackOnTheirOwn) {
    TempDir d;
    auto p = make_lines(d);
    {
        Workspace ws;
        UseOptions uo;
        uo.exclusive = true;
        Table& t = **ws.use(p, uo);
        ASSERT_TRUE(ws.begin_transaction().ok());
        ASSERT_TRUE(t.go(1).ok());
        ASSERT_TRUE(t.replace("explic", Value("outer")).ok());
        ASSERT_TRUE(ws.begin_transaction().ok());
        ASSERT_TRUE(t.go(3).ok());
        ASSERT_TRUE(t.replace("explic", Value("inner")).ok());
        ASSERT_TRUE(t.append_blank().ok());
        // Ends the inner level alone: record 3 gets its memo back and the appended row 41 goes,
        // while record 1 keeps the outer level's change.
        ASSERT_TRUE(ws.rollback().ok());
        EXPECT_EQ(ws.transaction_level(), 1);
        EXPECT_EQ(t.row_count(), 40u);
        ASSERT_TRUE(t.go(1).ok());
        EXPECT_EQ(text(t, "explic"), "outer");
        ASSERT_TRUE(t.go(3).ok());
        EXPECT_EQ(text(t, "explic"), "line 3");
        ASSERT_TRUE(ws.end_transaction().ok());
    }
    {
        // A workspace that goes with its transaction open rolls it back.
        Workspace ws;
        Table& t = **ws.use(p);
        ASSERT_TRUE(ws.begin_transaction().ok());
        ASSERT_TRUE(t.go(1).ok());
        ASSERT_TRUE(t.replace("explic", Value("lost")).ok());
        ASSERT_TRUE(t.go(2).ok());
    }
    auto t = Table::open(p);
    ASSERT_TRUE((*t)->go(1).ok());
    EXPECT_EQ(text(**t, "explic"), "outer");
}

TEST(Transactions, SharedTableKeepsItsLocksUntilTheEnd) {
    TempDir d;
    auto p = make_lines(d);
    // Returns a sum of bits, one per check, so a single exit code tells which of them held. The 10
    // for a failed open equals neither expected result, 7 or 4.
    auto other_station = [&]() -> int {
        auto t = Table::open(p);
        if (!t) return 10;
        // Declared after t and so destroyed before it, which is why the table is detached from
        // this workspace before returning.
        Workspace ws;
        // A short wait, so that the refused locks below come back quickly.
        ws.settings_mut().lock_wait_ms = 50;
        (*t)->attach(&ws, "o");
        int code = 0;
        if ((*t)->lock_row(2).code() == err::record_locked) code |= 1;  // a row written
        if ((*t)->append_blank().code() == err::record_locked) code |= 2;  // the header
        if ((*t)->lock_row(4).ok()) code |= 4;                             // a row not written
        (*t)->unlock_all();
        (*t)->attach(nullptr, "");
        return code;
    };
    Workspace ws;
    Table& t = **ws.use(p);
    ASSERT_TRUE(ws.begin_transaction().ok());
    ASSERT_TRUE(t.go(2).ok());
    ASSERT_TRUE(t.replace("suma", Value(7)).ok());
    // Moving off record 2 shows that its lock lasts beyond the time it is the current row.
    ASSERT_TRUE(t.go(3).ok());
    EXPECT_EQ(testsupport::run_together({other_station})[0], 1 | 2 | 4);
    ASSERT_TRUE(ws.end_transaction().ok());
    // With the transaction ended, the row lock and the append are no longer refused, so bits 1 and
    // 2 stay clear.
    EXPECT_EQ(testsupport::run_together({other_station})[0], 4);
}
