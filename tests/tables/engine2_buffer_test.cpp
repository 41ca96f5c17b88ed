// Buffering per alias: kept changes, their old, current and buffered values and states, the walk
// over changed rows, commits forced and unforced (1585 across processes), reverts; appends
// that take their values at once.
#include <fstream>
#include <numeric>

#include "engine2_support.h"

using namespace tables;
using namespace e2test;
using testsupport::TempDir;

namespace {

// The field order matters to the tests: field_state(0) asks about nrf and field_state(1) about
// suma. The widths matter too, since obs pads its text to twelve characters and suma takes ten
// with two decimals.
Structure doc_structure() { return {fchar("nrf", 10), fnum("suma", 10, 2), fchar("obs", 12), fmemo("explic")}; }

// A shared table of n rows: nrf "F<i>", suma i, obs "o<i>".
std::filesystem::path make_docs(const TempDir& d, int n, bool with_tag = false) {
    // EXPECT is used instead of ASSERT because the function returns a value. The handle closes
    // when the function ends, so a caller can open the path in whichever mode it needs.
    auto p = d / "docs.dbf";
    auto t = Table::create(p, doc_structure());
    EXPECT_TRUE(t.ok());
    for (int i = 1; i <= n; ++i) {
        EXPECT_TRUE((*t)->append_blank().ok());
        EXPECT_TRUE((*t)->replace("nrf", Value("F" + std::to_string(i))).ok());
        EXPECT_TRUE((*t)->replace("suma", Value(i)).ok());
        EXPECT_TRUE((*t)->replace("obs", Value("o" + std::to_string(i))).ok());
    }
    if (with_tag) {
        TagInfo tag;
        tag.name = "nrf";
        tag.key_text = "nrf";
        EXPECT_TRUE((*t)->add_tag(tag).ok());
    }
    return p;
}

std::unique_ptr<Table> open_shared(const std::filesystem::path& p, int mode = 1) {
    auto t = Table::open(p);
    EXPECT_TRUE(t.ok());
    if (!t) return nullptr;
    EXPECT_TRUE((*t)->set_buffering(mode).ok());
    return std::move(*t);
}

// The row as the file holds it, through a handle of its own.
std::string on_disk(const std::filesystem::path& p, uint32_t r, const char* field) {
    // A fresh handle has no part in the changes another handle keeps, so it shows what has been
    // committed. A table that does not open or a row that cannot be reached gives "<no row>",
    // which no test expects as a value.
    auto t = Table::open(p);
    if (!t || !(*t)->go(r)) return "<no row>";
    auto v = (*t)->get(field);
    if (v && v->is_number()) {
        char b[32];
        std::snprintf(b, sizeof b, "%.2f", v->as_number());
        return b;
    }
    return text(**t, field);
}

}  // namespace

// The buffer belongs to one row. A change to row 2 stays private until skip moves to row 3, and
// that move writes it; a change reverted before the move does not reach the file.
TEST(Buffering, RowBufferingKeepsTheChangeUntilTheRowIsLeft) {
    TempDir d;
    auto p = make_docs(d, 3);
    auto t = open_shared(p, static_cast<int>(Buffering::row_optimistic));
    ASSERT_EQ(t->buffering(), 3);
    ASSERT_TRUE(t->go(2).ok());
    EXPECT_EQ(t->field_state(0), FieldState::unchanged);
    ASSERT_TRUE(t->replace("suma", Value(20)).ok());
    ASSERT_TRUE(t->replace("explic", Value("memo text")).ok());
    EXPECT_EQ(num(*t, "suma"), 20);
    EXPECT_EQ(t->old_value("suma")->as_number(), 2);
    // old_value is what was read before the change and current_value is what the file holds now.
    // They agree at 2 because nobody else wrote the row; the conflict test below shows them apart.
    EXPECT_EQ(t->current_value("suma")->as_number(), 2);
    EXPECT_EQ(t->field_state(1), FieldState::changed);
    EXPECT_EQ(t->field_state(0), FieldState::unchanged);
    // Index -1 stands for the deletion mark instead of a field. It stays unchanged through the
    // replaces and turns to changed after delete_row further down.
    EXPECT_EQ(t->field_state(-1), FieldState::unchanged);
    EXPECT_TRUE(t->row_state().changed);
    EXPECT_EQ(t->next_modified(), 2u);
    EXPECT_EQ(on_disk(p, 2, "suma"), "2.00");
    EXPECT_EQ(t->set_buffering(5).code(), err::uncommitted_changes);
    // Leaving the row commits it.
    ASSERT_TRUE(t->skip(1).ok());
    EXPECT_EQ(t->next_modified(), 0u);
    EXPECT_EQ(on_disk(p, 2, "suma"), "20.00");
    EXPECT_EQ(on_disk(p, 2, "explic"), "memo text");
    // Deletion changes are told apart; a revert throws the change away.
    ASSERT_TRUE(t->delete_row().ok());
    EXPECT_EQ(t->field_state(-1), FieldState::changed);
    EXPECT_TRUE(t->row_state().deletion_changed);
    EXPECT_FALSE(t->row_state().changed);
    EXPECT_EQ(t->table_revert(), 1u);
    EXPECT_FALSE(t->deleted());
    // go_top leaves row 3, which would commit a deletion still kept in the buffer. Looking at row
    // 3 through another handle after that move shows the revert left nothing behind.
    ASSERT_TRUE(t->go_top().ok());
    auto other = Table::open(p);
    ASSERT_TRUE((*other)->go(3).ok());
    EXPECT_FALSE((*other)->deleted());
}

// Both rounds work on one file, so the second starts from what the first left: 6 rows for the
// shared round, 7 for the exclusive one, the committed NEW row being the seventh. Expected numbers
// are therefore built from base.
TEST(Buffering, TableBufferingWalksCommitsAndRevertsManyRows) {
    TempDir d;
    auto p = make_docs(d, 6);
    for (bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        auto opened = open_table(p, exclusive);
        ASSERT_TRUE(opened.ok());
        Table& t = **opened;
        ASSERT_TRUE(t.set_buffering(Buffering::table_optimistic).ok());
        const uint32_t base = t.row_count();
        ASSERT_TRUE(t.go(2).ok());
        // The text differs by round: "o2" in the first, "changed" in the second. In the second the
        // replace below writes an equal value, and the walk still expects row 2 among the changed
        // rows.
        const std::string before = text(t, "obs");
        for (uint32_t r : {5u, 2u}) {
            ASSERT_TRUE(t.go(r).ok());
            ASSERT_TRUE(t.replace("obs", Value("changed")).ok());
        }
        ASSERT_TRUE(t.append_blank().ok());
        EXPECT_EQ(t.recno(), base + 1);
        EXPECT_EQ(t.field_state(0), FieldState::appended);
        ASSERT_TRUE(t.replace("nrf", Value("NEW")).ok());
        EXPECT_EQ(t.field_state(0), FieldState::appended_changed);
        EXPECT_TRUE(t.row_state().appended);
        // Moving does not commit; the buffered values are read back.
        ASSERT_TRUE(t.go(2).ok());
        EXPECT_EQ(text(t, "obs"), "changed");
        EXPECT_EQ(base::rtrim(t.old_value("obs")->as_text()), before);
        std::vector<uint32_t> walked;
        // next_modified(r) looks for a changed row after r and gives 0 when none is left. Rows
        // count from 1, so 0 can end the loop without hiding a row.
        for (uint32_t r = t.next_modified(); r; r = t.next_modified(r)) walked.push_back(r);
        EXPECT_EQ(walked, (std::vector<uint32_t>{2, 5, base + 1}));
        if (!exclusive) {
            EXPECT_EQ(on_disk(p, 2, "obs"), before);
        }
        // One row committed, one reverted, the rest committed together.
        ASSERT_TRUE(t.table_update().ok());
        // With no argument table_update wrote row 2, the current row, and row 5 kept its change.
        // table_revert below works on the current row in the same way, hence the move to row 5
        // first.
        ASSERT_TRUE(t.go(5).ok());
        EXPECT_EQ(t.table_revert(), 1u);
        EXPECT_EQ(text(t, "obs"), "o5");
        ASSERT_TRUE(t.table_update(true).ok());
        EXPECT_EQ(t.next_modified(), 0u);
        ASSERT_TRUE(t.go(base + 1).ok());
        EXPECT_EQ(text(t, "nrf"), "NEW");
        // An appended row thrown away: the last row of an exclusive table goes; a shared one stays
        // blank and deleted.
        ASSERT_TRUE(t.append_blank().ok());
        ASSERT_TRUE(t.replace("nrf", Value("GONE")).ok());
        EXPECT_EQ(t.table_revert(true), 1u);
        if (exclusive) {
            EXPECT_EQ(t.row_count(), base + 1);
        } else {
            EXPECT_EQ(t.row_count(), base + 2);
            ASSERT_TRUE(t.go(base + 2).ok());
            EXPECT_TRUE(t.deleted());
            EXPECT_EQ(text(t, "nrf"), "");
        }
        opened->reset();
        if (!exclusive) {
            // Tidy for the exclusive round: the reverted row packed away.
            OpenOptions ex;
            ex.exclusive = true;
            auto x = Table::open(p, ex);
            // The pack removes row 8, blank and deleted, and leaves 7 rows for the exclusive
            // round.
            ASSERT_TRUE((*x)->pack().ok());
        }
        EXPECT_EQ(on_disk(p, 2, "obs"), "changed");
        EXPECT_EQ(on_disk(p, 5, "obs"), "o5");
    }
}

// This process reads and changes rows 1 and 2, the child then commits its own changes to both, and
// after that this process tries to commit. Without the two signals the child could write first,
// its values would be the ones read, and no conflict would arise.
TEST(Buffering, ChangeByAnotherProcessSinceTheRowWasReadGives1585) {
    TempDir d;
    auto p = make_docs(d, 3, true);
    Signal read_done, changed;
    int rc = with_child(
        [&]() -> int {
            if (!read_done.wait()) return 1;
            // Another station changes rows 1 and 2 and commits.
            auto t = Table::open(p);
            if (!t || !(*t)->go(1) || !(*t)->replace("obs", Value("theirs")) || !(*t)->replace("nrf", Value("T1"))) return 2;
            if (!(*t)->go(2) || !(*t)->replace("suma", Value(99))) return 3;
            // Leaving row 2 is the point at which its change is committed, so it has to come
            // before changed is posted.
            if (!(*t)->go_top()) return 4;
            changed.post();
            return 0;
        },
        [&] {
            auto t = open_shared(p, static_cast<int>(Buffering::table_optimistic));
            ASSERT_TRUE(t->go(1).ok());
            ASSERT_TRUE(t->replace("suma", Value(10)).ok());
            ASSERT_TRUE(t->go(2).ok());
            ASSERT_TRUE(t->replace("obs", Value("mine")).ok());
            read_done.post();
            ASSERT_TRUE(changed.wait());
            ASSERT_TRUE(t->go(1).ok());
            // Unforced: refused, the change stays; the three values of the field told apart.
            Status s = t->table_update();
            EXPECT_EQ(s.code(), err::update_conflict);
            EXPECT_EQ(t->next_modified(), 1u);
            EXPECT_EQ(num(*t, "suma"), 10);
            EXPECT_EQ(t->old_value("obs")->as_text().substr(0, 2), "o1");
            EXPECT_EQ(base::rtrim(t->current_value("obs")->as_text()), "theirs");
            // Forced: this user's field over the row as it is now; theirs stay, the index follows.
            ASSERT_TRUE(t->table_update(false, true).ok());
            // The forced commit goes field by field. This side's suma of 10 is written and the
            // other side's obs stays; writing the whole buffered row would have put "o1" back.
            EXPECT_EQ(on_disk(p, 1, "suma"), "10.00");
            EXPECT_EQ(on_disk(p, 1, "obs"), "theirs");
            EXPECT_EQ(t->table_update(true).code(), err::update_conflict);  // row 2
            ASSERT_TRUE(t->table_update(true, true).ok());
            EXPECT_EQ(on_disk(p, 2, "suma"), "99.00");
            EXPECT_EQ(on_disk(p, 2, "obs"), "mine");
            // The child changed the key of row 1 from F1 to T1, and this side did not touch nrf.
            // Finding T1 and not F1 shows the forced commit did not bring the old key back.
            ASSERT_TRUE(t->set_order("nrf").ok());
            ASSERT_TRUE(t->seek(Value("T1")).ok());
            EXPECT_EQ(t->recno(), 1u);
            ASSERT_TRUE(t->seek(Value("F1")).ok());
            EXPECT_FALSE(t->found());
        });
    EXPECT_EQ(rc, 0);

    // Row buffering: leaving the row is the commit, and the conflict stops the move.
    auto t = open_shared(p, static_cast<int>(Buffering::row_optimistic));
    ASSERT_TRUE(t->go(3).ok());
    ASSERT_TRUE(t->replace("obs", Value("row buffered")).ok());
    {
        auto other = Table::open(p);
        ASSERT_TRUE((*other)->go(3).ok());
        ASSERT_TRUE((*other)->replace("obs", Value("first")).ok());
    }
    EXPECT_EQ(t->skip(-1).code(), err::update_conflict);
    EXPECT_EQ(t->recno(), 3u);
    EXPECT_EQ(t->table_revert(), 1u);
    // The revert drops the buffered text and shows the row as the file has it now, so the other
    // handle's "first" appears and not the "o3" read at the start. With nothing left to commit,
    // the skip then succeeds.
    EXPECT_EQ(text(*t, "obs"), "first");
    ASSERT_TRUE(t->skip(-1).ok());
}

// Row 2 is changed and row 3 is just visited, so the child should be refused the first and granted
// the second. The lock outlasts the move to row 3 and goes when table_update(true) commits.
TEST(Buffering, PessimisticBufferingLocksTheRowAtItsFirstChange) {
    TempDir d;
    auto p = make_docs(d, 3);
    auto t = open_shared(p, static_cast<int>(Buffering::table_pessimistic));
    ASSERT_TRUE(t->go(2).ok());
    ASSERT_TRUE(t->replace("obs", Value("held")).ok());
    ASSERT_TRUE(t->go(3).ok());
    int rc = with_child(
        [&]() -> int {
            auto o = Table::open(p);
            if (!o) return 1;
            // ws is declared after o and so is destroyed before it. The table is detached below so
            // that it does not keep a pointer to a workspace that is gone.
            Workspace ws;
            ws.settings_mut().lock_wait_ms = 50;
            (*o)->attach(&ws, "o");
            int r = (*o)->lock_row(2).code() == err::record_locked && (*o)->lock_row(3).ok() ? 0 : 2;
            (*o)->unlock_all();
            (*o)->attach(nullptr, "");
            return r;
        },
        [] {});
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(t->table_update(true).ok());
    rc = with_child(
        [&]() -> int {
            auto o = Table::open(p);
            return o && (*o)->lock_row(2) ? 0 : 1;
        },
        [] {});
    EXPECT_EQ(rc, 0) << "the commit released the lock";
    EXPECT_EQ(on_disk(p, 2, "obs"), "held");
}

// The rounds use different keys, ZS and AS, then ZX and AX, because the rows committed in the
// first round stay in the file for the second.
TEST(Buffering, TagsFollowWhatIsCommittedAndReverted) {
    TempDir d;
    auto p = make_docs(d, 5, true);
    for (bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        auto opened = open_table(p, exclusive);
        ASSERT_TRUE(opened.ok());
        Table& t = **opened;
        ASSERT_TRUE(t.set_buffering(Buffering::table_optimistic).ok());
        ASSERT_TRUE(t.set_order("nrf").ok());
        const uint32_t n = t.row_count();
        const std::string moved = exclusive ? "ZX" : "ZS";
        ASSERT_TRUE(t.append_blank().ok());
        ASSERT_TRUE(t.replace("nrf", Value(exclusive ? "AX" : "AS")).ok());
        ASSERT_TRUE(t.go(2).ok());
        ASSERT_TRUE(t.replace("nrf", Value(moved)).ok());
        // Kept changes are not in the tag yet.
        ASSERT_TRUE(t.seek(Value(moved)).ok());
        // The seek leaves row 2, but under table buffering a move does not commit, so the change
        // is still there for the table_update that follows.
        EXPECT_FALSE(t.found());
        ASSERT_TRUE(t.table_update(true).ok());
        ASSERT_TRUE(t.seek(Value(moved)).ok());
        EXPECT_EQ(t.recno(), 2u);
        ASSERT_TRUE(t.seek(Value(exclusive ? "AX" : "AS")).ok());
        EXPECT_EQ(t.recno(), n + 1);
        // A reverted append: every row is in the tag exactly once.
        ASSERT_TRUE(t.append_blank().ok());
        ASSERT_TRUE(t.replace("nrf", Value("GONE")).ok());
        EXPECT_EQ(t.table_revert(true), 1u);
        Workspace ws;
        // The shared round leaves the reverted row in the table, blank and marked deleted. With
        // deleted rows hidden the walk would miss it and could not match 1 to row_count.
        ws.settings_mut().deleted_hidden = false;
        t.attach(&ws, "t");
        auto w = walk(t);
        // Sorting drops the key order and leaves a test of presence: a row missing from the tag or
        // indexed twice makes the list differ from 1 to row_count.
        std::sort(w.begin(), w.end());
        std::vector<uint32_t> all(t.row_count());
        std::iota(all.begin(), all.end(), 1u);
        EXPECT_EQ(w, all);
        t.attach(nullptr, "");
    }
}

namespace {

std::string file_bytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The rows appended by both ways: nrf, suma, explic (a memo).
struct NewRow {
    const char* nrf;
    double suma;
    const char* explic;
};
// The repeated key A1 tests the order of equal keys, the -3 falls outside the filter suma > 0 of
// the tag ord, and the empty text covers a memo with nothing in it.
const NewRow kNewRows[] = {{"A1", 7.5, "first"}, {"Z9", -3, ""}, {"A1", 12, "third, same key"}};

}  // namespace

// Folder a gets its rows by append, replaces and commit, folder b by append_row, with equal
// settings. Table and memo files are then compared byte for byte and the tags by walking them.
TEST(Buffering, AppendWithValuesWritesWhatAppendReplaceAndUpdateWrite) {
    struct Case {
        bool exclusive;
        int mode;
        bool in_transaction;  // exclusive: the keys go in row by row, not deferred
    };
    const Case cases[] = {{false, 1, false}, {false, 3, false}, {false, 5, false}, {true, 1, false}, {true, 3, false},
                          {true, 5, false},  {false, 3, true},  {true, 1, true},   {true, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.exclusive ? "exclusive" : "shared") << ", buffering " << c.mode
                                        << (c.in_transaction ? ", in a transaction" : ""));
        TempDir da, db;
        const auto pa = make_docs(da, 4, true), pb = make_docs(db, 4, true);
        for (const auto& p : {pa, pb}) {
            auto t = e2test::open_table(p, true);
            ASSERT_TRUE(t.ok());
            ASSERT_TRUE((*t)->add_tag(tag("ord", "obs+str(suma,10,2)", "suma > 0")).ok());
        }
        {
            // The inner block closes both workspaces and their tables before the files are read as
            // bytes, so no handle still holds back a write.
            Workspace wsa, wsb;
            UseOptions uo;
            uo.exclusive = c.exclusive;
            auto a = wsa.use(pa, uo), b = wsb.use(pb, uo);
            ASSERT_TRUE(a.ok() && b.ok());
            if (c.in_transaction) {
                ASSERT_TRUE(wsa.begin_transaction().ok() && wsb.begin_transaction().ok());
            }
            ASSERT_TRUE((*a)->set_buffering(c.mode).ok());
            ASSERT_TRUE((*b)->set_buffering(c.mode).ok());
            for (const auto& r : kNewRows) {
                ASSERT_TRUE((*a)->append_blank().ok());
                ASSERT_TRUE((*a)->replace("nrf", Value(r.nrf)).ok());
                ASSERT_TRUE((*a)->replace("suma", Value(r.suma)).ok());
                ASSERT_TRUE((*a)->replace("explic", Value(r.explic)).ok());
                ASSERT_TRUE((*a)->table_update().ok());
                ASSERT_TRUE((*b)->append_row({{"nrf", Value(r.nrf)}, {"suma", Value(r.suma)}, {"explic", Value(r.explic)}}).ok());
                EXPECT_EQ((*b)->recno(), (*a)->recno());
                EXPECT_EQ(text(**b, "explic"), r.explic);
                EXPECT_FALSE((*b)->row_state().appended);  // committed, nothing kept
                EXPECT_EQ((*b)->next_modified(), 0u);
            }
            if (c.in_transaction) {
                ASSERT_TRUE(wsa.end_transaction().ok() && wsb.end_transaction().ok());
            }
            // Seen at once through another handle, in its tags.
            if (!c.exclusive) {
                auto other = Table::open(pb);
                ASSERT_TRUE(other.ok());
                ASSERT_TRUE((*other)->set_order("nrf").ok());
                // Keys sort as A1, A1, F1 to F4, Z9. Equal keys go by record number, which puts
                // row 5 before row 7.
                EXPECT_EQ(walk(**other), (std::vector<uint32_t>{5, 7, 1, 2, 3, 4, 6}));
            }
        }
        EXPECT_EQ(file_bytes(pb), file_bytes(pa));
        EXPECT_EQ(file_bytes(db / "docs.fpt"), file_bytes(da / "docs.fpt"));
        auto a = Table::open(pa), b = Table::open(pb);
        ASSERT_TRUE(a.ok() && b.ok());
        for (const char* order : {"nrf", "ord"}) {
            ASSERT_TRUE((*a)->set_order(order).ok());
            ASSERT_TRUE((*b)->set_order(order).ok());
            EXPECT_EQ(walk(**b), walk(**a)) << order;
        }
    }
}

TEST(Buffering, AppendWithABadValueOrKeyAppendsNothing) {
    for (bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        TempDir d;
        const auto p = make_docs(d, 3, true);
        {
            auto t = e2test::open_table(p, true);
            ASSERT_TRUE(t.ok());
            TagInfo cand = tag("obs", "obs");
            cand.candidate = true;
            ASSERT_TRUE((*t)->add_tag(cand).ok());
        }
        auto t = e2test::open_table(p, exclusive);
        ASSERT_TRUE(t.ok());
        struct Bad {
            std::vector<Table::FieldValue> values;
            int error;
        };
        // The first case pairs a good field with an unknown one, the second overflows ten
        // characters with 1e12, and the third repeats the candidate key o2 of row 2. After each
        // the table must still have 3 rows.
        const Bad bad[] = {
            {{{"nrf", Value("X")}, {"nosuch", Value(1)}}, err::field_not_found},
            {{{"suma", Value(1e12)}}, err::numeric_overflow},
            {{{"nrf", Value("X")}, {"obs", Value("o2")}}, err::unique_violated},
        };
        for (const auto& b : bad) {
            auto s = (*t)->append_row(b.values);
            EXPECT_EQ(s.code(), b.error);
            EXPECT_EQ((*t)->row_count(), 3u);
        }
        ASSERT_TRUE((*t)->append_row({{"nrf", Value("X")}, {"obs", Value("o4")}}).ok());
        ASSERT_TRUE((*t)->flush().ok());
        t->reset();
        auto again = Table::open(p);
        ASSERT_TRUE(again.ok());
        EXPECT_EQ((*again)->row_count(), 4u);
        ASSERT_TRUE((*again)->set_order("obs").ok());
        // Rows 1 to 4 hold o1 to o4. A key left behind by a refused row would show up as an extra
        // entry.
        EXPECT_EQ(walk(**again), (std::vector<uint32_t>{1, 2, 3, 4}));
    }
}
