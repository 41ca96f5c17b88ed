// The buffered save of a form's workspace: conflicts with another process under row and table
// buffering, failures named by alias, the folders that take part, the locks it gives back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/text.h"
#include "forms/save.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "tables/workspace.h"

using namespace tables;
using platform::Answer;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Every table the tests write has these three fields, so a test can buffer a change in one while
// another station changes a second. Text such as "theirs" or "second" fits the widths, so no
// expected value is cut short.
Structure doc_fields() {
    FieldDef nrf{.name = "nrf", .type = 'C', .width = 10};
    FieldDef suma{.name = "suma", .type = 'N', .width = 10, .decimals = 2};
    FieldDef obs{.name = "obs", .type = 'C', .width = 12};
    return {nrf, suma, obs};
}

// A table of n rows: nrf "F<i>", suma i, obs "o<i>".
fs::path make_docs(const fs::path& dir, const std::string& name, int n) {
    // Some tests put two tables in the same folder. A directory that already exists is not an
    // error here, so the second call goes through.
    fs::create_directories(dir);
    auto p = dir / (name + ".dbf");
    auto t = Table::create(p, doc_fields());
    // These checks are EXPECT and not ASSERT because the function returns a value, and
    // GoogleTest's ASSERT macros need a void function.
    EXPECT_TRUE(t.ok());
    for (int i = 1; i <= n; ++i) {
        EXPECT_TRUE((*t)->append_blank().ok());
        EXPECT_TRUE((*t)->replace("nrf", Value("F" + std::to_string(i))).ok());
        EXPECT_TRUE((*t)->replace("suma", Value(i)).ok());
        EXPECT_TRUE((*t)->replace("obs", Value("o" + std::to_string(i))).ok());
    }
    return p;
}

// Reads through a Table opened anew from the path, not the one under test, so changes still held
// in the test's buffer are not mistaken for saved ones. A failure comes back as text in angle
// brackets, which matches no expected value and shows up readably in the failed comparison.
std::string field_on_disk(const fs::path& p, uint32_t r, const char* field) {
    auto t = Table::open(p);
    if (!t || !(*t)->go(r)) return "<no row>";
    auto v = (*t)->get(field);
    if (!v) return "<" + v.error().message + ">";
    // The cast drops the decimals, so a stored 20.00 compares as "20". The tests only store whole
    // sums.
    if (v->is_number()) return std::to_string(static_cast<int>(v->as_number()));
    return std::string(base::rtrim(v->as_text()));
}

// Another station changes a row and commits it, in a process of its own.
int other_station(const fs::path& p, uint32_t r, const char* field, const Value& v) {
    pid_t pid = fork();
    // The child leaves with _exit on both paths. That skips the destructors of objects copied from
    // the parent, such as the test's TempDir, and does not flush the parent's inherited stdio
    // buffers a second time.
    if (pid == 0) {
        auto t = Table::open(p);
        if (!t || !(*t)->go(r) || !(*t)->replace(field, v) || !(*t)->flush()) _exit(1);
        _exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // 0 means the change was committed and 1 that a step failed. 99 stands for a child that did
    // not exit normally, for example one killed by a signal, so callers need only compare with 0.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 99;
}

struct form_workspace {
    Workspace ws;
    form_workspace() {
        ws.settings_mut().multilocks = true;
        // In the two lock tests the child keeps its row lock until the save has returned, so the
        // save has to give up waiting by itself. An endless wait would leave both processes
        // waiting for each other.
        ws.settings_mut().lock_wait_ms = 50;
    }
    // The tests pass mode 3 for row buffering and 5 for table buffering. The alias is chosen apart
    // from the file name, which lets a test tell which of the two a message uses.
    Table& open(const fs::path& p, const std::string& alias, int mode) {
        UseOptions o;
        o.alias = alias;
        auto t = ws.use(p, o);
        EXPECT_TRUE(t.ok()) << (t ? "" : t.error().message);
        EXPECT_TRUE((*t)->set_buffering(mode).ok());
        return **t;
    }
};

// Asking is the default for row conflicts. Only the test of procedures passes overwrite.
forms::save_options in(const fs::path& folder, forms::row_conflicts rows = forms::row_conflicts::ask) {
    forms::save_options o;
    o.folders = {folder};
    o.rows = rows;
    return o;
}

const std::string question(forms::save_question);

}  // namespace

TEST(Save, FolderTestComparesWholeFolderNames) {
    TempDir d;
    fs::create_directories(d / "FIRMA" / "sub");
    fs::create_directories(d / "FIRMA2");
    struct Case {
        fs::path file;
        bool inside;
    } cases[] = {
        {d / "FIRMA" / "a.dbf", true},
        {d / "FIRMA" / "sub" / "a.dbf", true},
        {d / "firma" / "a.dbf", true},
        {d / "FIRMA" / "sub" / ".." / "a.dbf", true},
        {d / "FIRMA2" / "a.dbf", false},
        {d / "FIRM" / "a.dbf", false},
        {d / "a.dbf", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(forms::in_folders(c.file, {d / "FIRMA"}), c.inside) << c.file;
        EXPECT_EQ(forms::in_folders(c.file, {d / "FIRMA/"}), c.inside) << c.file;
    }
    // An empty folder must match nothing. Treated as a prefix, it would let every table take part
    // in the save.
    EXPECT_FALSE(forms::in_folders(d / "FIRMA" / "a.dbf", {fs::path()}));
}

TEST(Save, RowBufferingAsksBeforeOverwritingAnotherStationsChange) {
    for (Answer answer : {Answer::Yes, Answer::No}) {
        SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
        TempDir d;
        auto p = make_docs(d / "FIRMA", "docs", 3);
        platform::ScriptedUi ui;
        platform::ScopedUi scoped(ui);
        ui.answers = {answer};
        form_workspace f;
        Table& t = f.open(p, "docs", 3);
        ASSERT_TRUE(t.go(2).ok());
        ASSERT_TRUE(t.replace("suma", Value(20)).ok());
        // The order matters: row 2 is already read and changed in the buffer when the other
        // process commits, so the buffer's picture of the row is out of date. Done before t.go(2),
        // the same commit would cause no conflict.
        ASSERT_EQ(other_station(p, 2, "obs", Value("theirs")), 0);

        EXPECT_EQ(forms::updaterows(f.ws, in(d / "FIRMA")), answer == Answer::Yes);
        ASSERT_EQ(ui.messages(), std::vector<std::string>{question});
        EXPECT_EQ(ui.shown[0].icon, platform::Icon::Warning);
        EXPECT_EQ(ui.shown[0].buttons, platform::Buttons::YesNo);
        // Yes writes the buffered 20. No leaves the 2 that make_docs stored.
        EXPECT_EQ(field_on_disk(p, 2, "suma"), answer == Answer::Yes ? "20" : "2");
        EXPECT_EQ(field_on_disk(p, 2, "obs"), "theirs");  // the other station's field survives either way
        // Zero means that no changed row is left. It holds for both answers, so No throws the
        // change away instead of keeping it for a later save.
        EXPECT_EQ(t.next_modified(0), 0u);
        EXPECT_FALSE(t.row_locked(2));
    }
}

TEST(Save, TwoStationsSaveTheSameRowAndTheSecondIsAsked) {
    for (Answer answer : {Answer::Yes, Answer::No}) {
        SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
        TempDir d;
        auto p = make_docs(d / "FIRMA", "docs", 2);
        int first_saved[2], second_read[2];
        // Both pipes must exist before the stations start, so that each process inherits the same
        // ends.
        ASSERT_EQ(pipe(first_saved), 0);
        ASSERT_EQ(pipe(second_read), 0);
        // Each station reads the row and changes it in its buffer; the first saves, then the
        // second. Exit codes: 0 written without a question, 1 asked, 2 and up a failure.
        auto station = [&](bool second, const char* den) {
            // second and den are captured by value because they are parameters of the outer lambda
            // and are gone by the time the returned one runs. The rest lives in the loop body and
            // can be held by reference.
            return [&, second, den]() -> int {
                platform::ScriptedUi ui;
                platform::ScopedUi scoped(ui);
                ui.answers = {answer};
                form_workspace f;
                Table& t = f.open(p, "docs", 3);
                if (!t.go(1) || !t.replace("nrf", Value(den)) || !t.replace("suma", Value(second ? 2 : 1))) return 2;
                char c = 0;
                // The second station reports that it has read and changed the row, and the first
                // waits for that before saving. The second then waits until the first has saved.
                // So both hold the old row before either writes, and only the second meets a
                // conflict.
                if (second && write(second_read[1], "x", 1) != 1) return 3;
                if (!second && read(second_read[0], &c, 1) != 1) return 3;
                if (second && read(first_saved[0], &c, 1) != 1) return 3;
                bool ok = forms::updaterows(f.ws, in(d / "FIRMA"));
                if (!second && write(first_saved[1], "x", 1) != 1) return 4;
                // The first station must succeed whatever the answer, the second only on Yes.
                if (ok != (!second || answer == Answer::Yes)) return 5;
                return ui.messages() == std::vector<std::string>{question} ? 1 : ui.messages().empty() ? 0 : 6;
            };
        };
        EXPECT_EQ(testsupport::run_together({station(false, "first"), station(true, "second")}), (std::vector<int>{0, 1}));
        EXPECT_EQ(field_on_disk(p, 1, "nrf"), answer == Answer::Yes ? "second" : "first");
        EXPECT_EQ(field_on_disk(p, 1, "suma"), answer == Answer::Yes ? "2" : "1");
        // The parent closes all four ends on each pass, so the second answer does not start with
        // descriptors left from the first.
        for (int fd : {first_saved[0], first_saved[1], second_read[0], second_read[1]}) close(fd);
    }
}

TEST(Save, ProceduresOverwriteRowBufferedRowsWithoutAsking) {
    TempDir d;
    auto p = make_docs(d / "FIRMA", "docs", 3);
    platform::ScriptedUi ui;
    platform::ScopedUi scoped(ui);
    form_workspace f;
    Table& t = f.open(p, "docs", 3);
    ASSERT_TRUE(t.go(2).ok());
    ASSERT_TRUE(t.replace("suma", Value(20)).ok());
    // Both sides change the same field here: 20 in the buffer against 7 on disk. No answer is
    // scripted, and the save must put 20 over the 7 without a message.
    ASSERT_EQ(other_station(p, 2, "suma", Value(7)), 0);
    EXPECT_TRUE(forms::updaterows(f.ws, in(d / "FIRMA", forms::row_conflicts::overwrite)));
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_EQ(field_on_disk(p, 2, "suma"), "20");
}

TEST(Save, TableBufferingAsksOnceForSeveralRowsAndOneConflict) {
    for (Answer answer : {Answer::Yes, Answer::No}) {
        SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
        TempDir d;
        auto p = make_docs(d / "FIRMA", "docs", 5);
        platform::ScriptedUi ui;
        platform::ScopedUi scoped(ui);
        ui.answers = {answer};
        form_workspace f;
        Table& t = f.open(p, "docs", 5);
        for (uint32_t r : {1u, 3u, 4u}) {
            ASSERT_TRUE(t.go(r).ok());
            ASSERT_TRUE(t.replace("suma", Value(static_cast<int>(r * 10))).ok());
        }
        // Two commits touch different fields of row 3, yet a single question is expected. Rows 1
        // and 4 have no conflict but share its fate: on Yes the sums become 10, 30 and 40, on No
        // they stay 1, 3 and 4.
        ASSERT_EQ(other_station(p, 3, "obs", Value("theirs")), 0);
        ASSERT_EQ(other_station(p, 3, "nrf", Value("X3")), 0);
        ASSERT_TRUE(t.go(5).ok());  // the current row holds no change: every changed row is walked all the same

        EXPECT_EQ(forms::updaterows(f.ws, in(d / "FIRMA")), answer == Answer::Yes);
        EXPECT_EQ(ui.messages(), std::vector<std::string>{question});
        for (uint32_t r : {1u, 3u, 4u})
            EXPECT_EQ(field_on_disk(p, r, "suma"), answer == Answer::Yes ? std::to_string(r * 10) : std::to_string(r)) << r;
        EXPECT_EQ(field_on_disk(p, 3, "obs"), "theirs");
        EXPECT_EQ(t.next_modified(0), 0u);
        // The save visits rows 1, 3 and 4 and must put the record pointer back where the user left
        // it.
        EXPECT_EQ(t.recno(), 5u);
    }
}

TEST(Save, AFailedTableIsNamedByItsAliasAndTheOthersAreStillWritten) {
    TempDir d;
    auto a = make_docs(d / "FIRMA", "aaa", 3);
    auto b = make_docs(d / "FIRMA", "bbb", 3);
    platform::ScriptedUi ui;
    platform::ScopedUi scoped(ui);
    form_workspace f;
    Table& ta = f.open(a, "first", 5);
    Table& tb = f.open(b, "second", 5);
    ASSERT_TRUE(ta.go(2).ok());
    ASSERT_TRUE(ta.replace("suma", Value(22)).ok());
    ASSERT_TRUE(tb.go(1).ok());
    ASSERT_TRUE(tb.replace("suma", Value(11)).ok());
    // The save goes through both tables, so the selected one is set here to check at the end that
    // it is still selected.
    ASSERT_TRUE(f.ws.select("second").ok());

    // Another station holds the lock of the first table's changed row while the save runs.
    int to_child[2], to_parent[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(to_parent), 0);
    pid_t pid = fork();
    if (pid == 0) {
        auto t = Table::open(a);
        char c = 0;
        if (!t || !(*t)->lock_row(2)) _exit(1);
        if (write(to_parent[1], "x", 1) != 1) _exit(2);
        if (read(to_child[0], &c, 1) != 1) _exit(3);
        _exit(0);
    }
    char c;
    // Blocks until the child has written its byte, which it does only after taking the lock.
    // Without this the save could run first and succeed.
    ASSERT_EQ(read(to_parent[0], &c, 1), 1);
    bool ok = forms::updaterows(f.ws, in(d / "FIRMA"));
    // Sent only after the save has returned, so the row stays locked for the whole save.
    ASSERT_EQ(write(to_child[1], "x", 1), 1);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 0);

    EXPECT_FALSE(ok);  // a later success does not make it true
    // The message carries the alias "first", not the file name "aaa".
    EXPECT_EQ(ui.messages(), std::vector<std::string>{std::string(forms::save_head) + "\r" +
                                                      std::string(forms::save_lock_text) + "first\r"});
    EXPECT_EQ(field_on_disk(a, 2, "suma"), "2");
    EXPECT_EQ(ta.next_modified(0), 0u);  // thrown away
    EXPECT_EQ(field_on_disk(b, 1, "suma"), "11");
    EXPECT_EQ(f.ws.current()->alias(), "second");
}

// The last argument, here "T", is appended directly after the text, so any space before it belongs
// to the text itself. Of these cases only io_error includes the engine's own message, "disk full".
TEST(Save, FailureTextsOfEngineErrors) {
    struct Case {
        int code;
        std::string text;
    } cases[] = {
        {err::unique_violated, "Se incearca introducerea unei valori duble pentru un cimp cu valori uniceT\r"},
        {err::null_not_allowed, " un cimp nu accepta valori nuleT\r"},
        {err::trigger_failed, " contrazicere reguli (trigger) T\r"},
        {err::field_rule, " contrazicere reguli (la nivel de cimp) T\r"},
        {err::row_rule, " contrazicere reguli (la nivel de inregistrare) T\r"},
        {err::row_in_use, "Inregistrarea este in curs de modificare de catre alt utilizatorT\r"},
        {err::io_error, "Eroare: disk full T\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(forms::save_failure_text(c.code, "disk full", "T"), c.text) << c.code;
}

TEST(Save, ARefusedLockOnARowBufferedTableStopsTheSave) {
    TempDir d;
    auto a = make_docs(d / "FIRMA", "aaa", 3);
    auto b = make_docs(d / "FIRMA", "bbb", 3);
    platform::ScriptedUi ui;
    platform::ScopedUi scoped(ui);
    form_workspace f;
    // Here the table with the locked row is row buffered, unlike in the test of the failed table
    // above, where both use table buffering and the save goes on to the second one.
    Table& ta = f.open(a, "first", 3);
    Table& tb = f.open(b, "second", 5);
    ASSERT_TRUE(ta.go(2).ok());
    ASSERT_TRUE(ta.replace("suma", Value(22)).ok());
    ASSERT_TRUE(tb.go(1).ok());
    ASSERT_TRUE(tb.replace("suma", Value(11)).ok());

    int to_child[2], to_parent[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(to_parent), 0);
    pid_t pid = fork();
    if (pid == 0) {
        auto t = Table::open(a);
        char c = 0;
        if (!t || !(*t)->lock_row(2)) _exit(1);
        if (write(to_parent[1], "x", 1) != 1) _exit(2);
        if (read(to_child[0], &c, 1) != 1) _exit(3);
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(to_parent[0], &c, 1), 1);
    EXPECT_FALSE(forms::updaterows(f.ws, in(d / "FIRMA")));
    ASSERT_EQ(write(to_child[1], "x", 1), 1);
    int st = 0;
    waitpid(pid, &st, 0);

    EXPECT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ta.next_modified(0), 0u);
    // The buffered change in row 1 of the second table is neither written nor dropped, whereas the
    // refused table has lost its own.
    EXPECT_EQ(tb.next_modified(0), 1u);  // no later table is written
    EXPECT_EQ(field_on_disk(b, 1, "suma"), "1");
}

TEST(Save, OnlyTablesOfTheCompanysFolderTakePart) {
    TempDir d;
    auto mine = make_docs(d / "FIRMA", "docs", 2);
    // Same file name, and a folder name that begins with the other's, so only a comparison of
    // whole folder names keeps this table out.
    auto sibling = make_docs(d / "FIRMA2", "docs", 2);
    platform::ScriptedUi ui;
    platform::ScopedUi scoped(ui);
    form_workspace f;
    Table& a = f.open(mine, "mine", 5);
    Table& b = f.open(sibling, "sibling", 5);
    for (Table* t : {&a, &b}) {
        ASSERT_TRUE(t->go(1).ok());
        ASSERT_TRUE(t->replace("suma", Value(9)).ok());
    }
    // A cursor takes no part either.
    FieldDef k{.name = "k", .type = 'N', .width = 4};
    auto cur = f.ws.create_cursor("crs", {k});
    ASSERT_TRUE(cur.ok());
    ASSERT_TRUE((*cur)->append_blank().ok());

    EXPECT_TRUE(forms::updaterows(f.ws, in(d / "FIRMA")));
    EXPECT_EQ(field_on_disk(mine, 1, "suma"), "9");
    EXPECT_EQ(field_on_disk(sibling, 1, "suma"), "1");
    // A table left out of the save keeps its change pending, and the save still returns true.
    EXPECT_EQ(b.next_modified(0), 1u);
}

TEST(Save, TheLocksTheCallerTookStay) {
    TempDir d;
    auto p = make_docs(d / "FIRMA", "docs", 3);
    platform::ScriptedUi ui;
    platform::ScopedUi scoped(ui);
    form_workspace f;
    Table& t = f.open(p, "docs", 5);
    // Row 3 is locked by the caller before the save, row 1 is not. The save must release only what
    // it locked itself: afterwards row 3 is still locked and row 1 is free, though both were
    // written.
    ASSERT_TRUE(t.lock_row(3).ok());
    for (uint32_t r : {1u, 3u}) {
        ASSERT_TRUE(t.go(r).ok());
        ASSERT_TRUE(t.replace("suma", Value(5)).ok());
    }
    EXPECT_TRUE(forms::updaterows(f.ws, in(d / "FIRMA")));
    EXPECT_TRUE(t.row_locked(3));
    EXPECT_FALSE(t.row_locked(1));
    EXPECT_EQ(field_on_disk(p, 1, "suma"), "5");
    EXPECT_EQ(field_on_disk(p, 3, "suma"), "5");
}

TEST(Save, ADatabaseTableRollsBackAUniqueViolationWhole) {
    TempDir d;
    auto p = d / "FIRMA" / "dbc.dbf";
    fs::create_directories(d / "FIRMA");
    {
        CreateOptions co;
        // The backlink is what sets this table apart from those of make_docs, which have none. It
        // ties the table to a database, and the all-or-nothing save is expected for such a table.
        co.backlink = "firma.dbc";
        auto t = Table::create(p, doc_fields(), co);
        ASSERT_TRUE(t.ok());
        for (int i = 1; i <= 3; ++i) {
            ASSERT_TRUE((*t)->append_blank().ok());
            ASSERT_TRUE((*t)->replace("nrf", Value("F" + std::to_string(i))).ok());
        }
        TagInfo tag;
        tag.name = "nrf";
        tag.key_text = "nrf";
        // A candidate key allows no duplicates. The tag is added after the rows, whose keys F1, F2
        // and F3 all differ.
        tag.candidate = true;
        ASSERT_TRUE((*t)->add_tag(tag).ok());
    }
    platform::ScriptedUi ui;
    platform::ScopedUi scoped(ui);
    form_workspace f;
    Table& t = f.open(p, "dbc", 5);
    ASSERT_TRUE(t.go(1).ok());
    ASSERT_TRUE(t.replace("obs", Value("first")).ok());
    ASSERT_TRUE(t.go(3).ok());
    // F2 already belongs to row 2, so this row must fail. The change to row 1 is valid and comes
    // earlier in the table, which makes it the one that shows whether the rollback covers the
    // whole table.
    ASSERT_TRUE(t.replace("nrf", Value("F2")).ok());
    EXPECT_FALSE(forms::updaterows(f.ws, in(d / "FIRMA")));
    EXPECT_EQ(ui.messages(), std::vector<std::string>{std::string(forms::save_head) + "\r" +
                                                      forms::save_failure_text(err::unique_violated, "", "dbc")});
    // Row 1 is as the setup left it, so its valid change was undone along with the failing one.
    EXPECT_EQ(field_on_disk(p, 1, "obs"), "");
    EXPECT_EQ(field_on_disk(p, 3, "nrf"), "F3");
    EXPECT_EQ(t.next_modified(0), 0u);
}
