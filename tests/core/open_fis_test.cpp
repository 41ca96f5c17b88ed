// Opening a table by its registry number: names, aliases, creation, the checks and rebuilds,
// read-only months, tables held elsewhere, damaged files and interrupted rebuilds.
#include "datalayer_support.h"

#include "core/attributes.h"
#include "core/findfile.h"
#include "tables/errors.h"

namespace {

using namespace dltest;
using platform::Answer;

// Appends rows to the month's document headers (nrf, nume; id15 from the auto-increment).
void add_rows(Install& in, std::initializer_list<const char*> nrfs) {
    // Works on whatever table holds the alias o, the one area 15 gives when no alias is passed, so
    // the caller must have opened 15 there first.
    auto* t = in.ws.table("o");
    ASSERT_NE(t, nullptr);
    for (const char* n : nrfs) {
        ASSERT_TRUE(t->append_blank());
        ASSERT_TRUE(t->replace("nrf", tables::Value(n)));
        ASSERT_TRUE(t->replace("nume", tables::Value(std::string("name ") + n)));
        // Each row is committed before the next append. With auto-increment on id15, three calls
        // on a new table give ids 1, 2 and 3.
        ASSERT_TRUE(t->table_update());
    }
}

// Reads the rows in the order they were appended, because order 0 switches off any index tag. It
// leaves the table at its end with no order set, so a caller that needs a position or an order
// must set it again.
std::vector<std::pair<std::string, int>> rows_of(tables::Table& t) {
    std::vector<std::pair<std::string, int>> out;
    EXPECT_TRUE(t.set_order(0));
    EXPECT_TRUE(t.go_top());
    while (!t.eof()) {
        // Character fields come back padded to their width, so the blanks are trimmed before
        // comparing with short literals.
        out.emplace_back(std::string(base::rtrim(t.get("nrf")->as_text())), static_cast<int>(t.get("id15")->as_number()));
        EXPECT_TRUE(t.skip());
    }
    return out;
}

// The file name is the registry's base name followed by the parts of the date that the entry asks
// for. January 2012 gives 112 and November 2012 gives 1112, so the month has no leading zero.
// Entry 6 takes the year alone and entry 20 no date. A name passed by the caller replaces the base
// name for 20 and 34 but is ignored for 35 and 36.
TEST(OpenFis, NamesFilesByPeriodAndFolder) {
    Install in;
    const struct {
        int crt;
        base::Date d;
        std::string_view name;
        fs::path want;
    } cases[] = {
        {15, base::make_date(2012, 1, 15), {}, in.calefis / "fact112.dbf"},
        {15, base::make_date(2012, 11, 30), {}, in.calefis / "fact1112.dbf"},
        {6, base::make_date(2012, 5, 1), {}, in.calefis / "cont12.dbf"},
        {20, base::make_date(2012, 5, 1), {}, in.calefis / "plain.dbf"},
        {20, base::make_date(2012, 5, 1), "other", in.calefis / "other.dbf"},
        {33, base::make_date(2012, 5, 1), {}, in.caleins / "inst.dbf"},
        {34, base::make_date(2012, 5, 1), "f1", in.caleins / "f1.dbf"},
        {35, base::make_date(2012, 5, 1), "ignored", in.caleins / "firme.dbf"},
        {36, base::make_date(2012, 5, 1), "ignored", in.app.caletemp / "lucru512.dbf"},
    };
    for (const auto& c : cases) {
        // Area 1 is reused for every case, so each opening also has to replace the table left
        // there by the one before.
        EXPECT_EQ(in.open(c.crt, c.d, 1, {}, c.name), "");
        // numelung carries the full path with one blank after it. The stop messages that quote the
        // path end with the same blank.
        EXPECT_EQ(in.c.numelung, c.want.string() + " ");
        EXPECT_TRUE(fs::exists(c.want)) << c.want;
        ASSERT_NE(in.ws.at(1), nullptr);
        EXPECT_EQ(in.ws.at(1)->buffering(), 3);
        EXPECT_EQ(in.ws.current_area(), 1);
    }
    // A file made on Windows is found whatever its case.
    in.ws.close_area(1);
    fs::rename(in.calefis / "plain.dbf", in.calefis / "PLAIN.DBF");
    EXPECT_EQ(in.open(20, jan2012(), 1), "");
    EXPECT_EQ(in.c.numelung, (in.calefis / "PLAIN.DBF").string() + " ");
    // A search that minded case would have created a second, empty plain.dbf beside the renamed
    // one.
    EXPECT_FALSE(fs::exists(in.calefis / "plain.dbf"));
}

// Entry 34 went to caleins in the naming test. Once calefiltre is set, the same entry goes to that
// folder, and with no name given the file is called filtre.
TEST(OpenFis, SavedFiltersFolderIsASetting) {
    Install in;
    in.app.calefiltre = in.root / "filtre";
    fs::create_directories(in.app.calefiltre);
    EXPECT_EQ(in.open(34, jan2012(), 1), "");
    EXPECT_TRUE(fs::exists(in.app.calefiltre / "filtre.dbf"));
}

// Tags the registry does not describe stay, after the described ones rebuilt in line order.
TEST(OpenFis, IndexRebuildKeepsTagsTheRegistryDoesNotDescribe) {
    Install in;
    ASSERT_EQ(in.open(15, jan2012(), 15), "");
    add_rows(in, {"P2", "P1"});
    in.close_tables();
    {
        // The tags are changed under an exclusive opening in a workspace of its own, and the block
        // ends that workspace before the table is opened again through the fixture.
        tables::Workspace w;
        tables::UseOptions o;
        o.exclusive = true;
        auto t = w.use(in.calefis / "fact112.dbf", o);
        ASSERT_TRUE(t);
        // This leaves ID15 first and EXTRA after it. The expected NRF, ID15, EXTRA therefore shows
        // that the described tags were put back in registry order and not just appended.
        ASSERT_TRUE((*t)->delete_tag("NRF"));
        tables::TagInfo extra;
        extra.name = "EXTRA";
        extra.key_text = "NUME";
        ASSERT_TRUE((*t)->add_tag(extra));
    }
    ASSERT_EQ(in.open(15, jan2012(), 15), "");
    std::vector<std::string> names;
    for (const auto& t : in.ws.table("o")->tags()) names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"NRF", "ID15", "EXTRA"}));
    // P2 was appended before P1, so P1 on top can come only from the EXTRA key on NUME. That shows
    // the kept tag still orders the rows after the rebuild.
    ASSERT_TRUE(in.ws.table("o")->set_order("extra"));
    ASSERT_TRUE(in.ws.table("o")->go_top());
    EXPECT_EQ(base::rtrim(in.ws.table("o")->get("nrf")->as_text()), "P1");
}

// An alias that is passed in wins; otherwise the area number decides. Areas 13, 17 and 25 do not
// follow the alphabet: by position they would be M, Q and Y, but they get W, R and Q. Areas 26 and
// 40 give doubled letters, 26 being AA and 40, fourteen letters on, OO. Area 41 falls back to xyz
// plus the number.
TEST(OpenFis, AliasesOfAreas) {
    Install in;
    const struct {
        int area;
        std::string_view given;
        const char* want;
    } cases[] = {{13, {}, "W"}, {17, {}, "R"}, {25, {}, "Q"}, {26, {}, "AA"},
                 {40, {}, "OO"}, {41, {}, "xyz41"}, {5, "mine", "mine"}};
    for (const auto& c : cases) {
        // The same table is opened in one area after another, so the alias depends on the area and
        // not on the registry number.
        EXPECT_EQ(in.open(20, jan2012(), c.area, c.given), "");
        ASSERT_NE(in.ws.at(c.area), nullptr);
        EXPECT_EQ(in.ws.at(c.area)->alias(), c.want);
    }
}

// A new Install has no fact112, so the first opening must create the table, its auto-increment
// field and both tags from the registry lines alone.
TEST(OpenFis, CreatesTheWholeTableFromTheRegistry) {
    Install in;
    EXPECT_EQ(in.open(15, jan2012(), 15), "");
    tables::Table* t = in.ws.table("o");
    ASSERT_NE(t, nullptr);
    const auto& s = t->structure();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].name, "NRF");
    EXPECT_TRUE(s[2].autoinc);
    auto tags = t->tags();
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].name, "NRF");
    EXPECT_EQ(tags[1].name, "ID15");
    EXPECT_TRUE(tags[1].unique);
    EXPECT_EQ(in.log(), "");  // nothing differed, nothing to rebuild
    // Opened again in the same area under the same alias: not reopened, still checked.
    EXPECT_EQ(in.open(15, jan2012(), 15), "");
    // The same pointer means the handle survived the second opening, so pointers taken earlier by
    // a caller stay valid in this case.
    EXPECT_EQ(in.ws.table("o"), t);
}

// The helper returns the text of the message that stopped the opening, or an empty string when the
// opening went through.
TEST(OpenFis, StopsWithTheMessagesOfItsSteps) {
    {
        Install in;
        // The registry itself is the table in area 20. Without it no number can be looked up, so
        // this check comes before all others.
        in.ws.close_area(20);
        EXPECT_EQ(in.open(15, jan2012(), 1), "fis.INSTALL nu este deschis, reporniti programul");
        EXPECT_EQ(in.ui.shown.back().title, "atentie");
    }
    {
        Install in;
        // The number is padded on the left, which is why two blanks stand before 77.
        EXPECT_EQ(in.open(77, jan2012(), 1), "fisierul  77 inexistent in INSTALL");
        EXPECT_EQ(in.ui.shown.back().title, "eroare");
    }
    {
        Install in;
        base::set_today(base::make_date(2013, 3, 2));
        // An empty date is reported but does not stop the opening. Today's date takes its place,
        // so 2 March 2013 leads to fact313.
        EXPECT_EQ(in.open(15, base::Date{}, 1), "");
        EXPECT_EQ(in.ui.messages(), std::vector<std::string>{"data de deschidere a fisierelor este eronata"});
        EXPECT_EQ(in.c.numelung, (in.calefis / "fact313.dbf").string() + " ");
    }
}

// A field widened in the registry: rebuilt, rows and auto-increment kept; the log byte for byte.
TEST(OpenFis, WidenedFieldRebuildsKeepingRowsAndAutoIncrement) {
    Install in;
    ASSERT_EQ(in.open(15, jan2012(), 15), "");
    add_rows(in, {"F1", "F2", "F3"});
    in.close_tables();
    // The registry text is changed while the month's tables are closed, so the difference is found
    // by the next opening.
    in.write_registry(replaced(base_registry, "field nume C 20", "field nume C 30"));
    ASSERT_EQ(in.open(15, jan2012(), 15), "");
    tables::Table* t = in.ws.table("o");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->structure()[1].width, 30);
    EXPECT_TRUE(t->structure()[2].autoinc);
    // The ids must be copied as they stand. Numbering the rows afresh would break whatever refers
    // to them.
    EXPECT_EQ(rows_of(*t), (std::vector<std::pair<std::string, int>>{{"F1", 1}, {"F2", 2}, {"F3", 3}}));
    ASSERT_TRUE(t->append_blank());
    // The counter has to move over to the new file along with the rows: after ids 1 to 3 the next
    // one is 4. The trial row is then reverted so that it does not stay in the table.
    EXPECT_EQ(t->get("id15")->as_number(), 4);
    ASSERT_TRUE(t->table_revert());
    const std::string F = in.upper(in.calefis / "fact112.dbf");
    // The check's line carries the stamp and ends with a blank line. The rebuild's own lines
    // follow without a stamp, one for the structure and one for each tag. The path is written in
    // upper case.
    EXPECT_EQ(in.log(), stamp + " in fis " + F + " cimp cu lungime diferita NUME\r\n\r\n" +
                            "Se refacere structura ptr fisierul " + F + "\r\n" + "Fisier " + F +
                            " ,refacere index: NRF\r\n" + "Fisier " + F + " ,refacere index: ID15\r\n");
    // No leftovers of the swap beside the table.
    for (const auto& e : fs::directory_iterator(in.calefis))
        EXPECT_EQ(e.path().filename().string().find('~'), std::string::npos) << e.path();
}

TEST(OpenFis, AddedFieldAndRowsWithoutIdsAreNumbered) {
    // Without the step, id15 is an ordinary integer, so the test can write ids itself, zeros
    // included.
    Install in(replaced(base_registry, "field id15 I step 1", "field id15 I"));
    ASSERT_EQ(in.open(15, jan2012(), 15), "");
    auto* t = in.ws.table("o");
    for (int id : {7, 0, 3, 0}) {
        ASSERT_TRUE(t->append_blank());
        ASSERT_TRUE(t->replace("nrf", tables::Value("N" + std::to_string(id))));
        ASSERT_TRUE(t->replace("id15", tables::Value(id)));
        ASSERT_TRUE(t->table_update());
    }
    in.close_tables();
    // The change starts from base_registry again, so besides the extra field it also gives id15
    // back its step. The rebuild has to handle both at once.
    in.write_registry(replaced(base_registry, "field nume C 20\n", "field nume C 20\nfield extra N 5\n"));
    ASSERT_EQ(in.open(15, jan2012(), 15), "");
    t = in.ws.table("o");
    EXPECT_EQ(t->field_index("extra"), 2);
    // Rows with id 0 get numbers above the highest one in use, in row order. With 7, 0, 3, 0 the
    // highest is 7, so the zeros become 8 and 9 while 7 and 3 stay. The counter then goes on at
    // 10.
    EXPECT_EQ(rows_of(*t), (std::vector<std::pair<std::string, int>>{{"N7", 7}, {"N0", 8}, {"N3", 3}, {"N0", 9}}));
    ASSERT_TRUE(t->append_blank());
    EXPECT_EQ(t->get("id15")->as_number(), 10);
    ASSERT_TRUE(t->table_revert());
    const std::string F = in.upper(in.calefis / "fact112.dbf");
    // rfind with position 0 tests for a prefix, so just the start of the log is compared. The two
    // counts are the file's 3 fields and the registry's 4, each right-aligned in ten places.
    EXPECT_EQ(in.log().rfind(stamp + "IN FIS " + F + " nr cimp diferit          3         4\r\n\r\n", 0), 0u) << in.log();
}

TEST(OpenFis, ChangedIndexLineAndMissingIndexFileRebuildTags) {
    Install in;
    ASSERT_EQ(in.open(15, jan2012(), 15), "");
    add_rows(in, {"B", "A"});
    in.close_tables();
    // In an index line the text before the hyphen is the tag name and the text after it is the
    // key, so tag NRF now has the key NRF+NUME.
    in.write_registry(replaced(base_registry, "index NRF-NRF", "index NRF-NRF+NUME"));
    ASSERT_EQ(in.open(15, jan2012(), 15), "");
    const std::string F = in.upper(in.calefis / "fact112.dbf");
    // One key differs, yet both tags are rebuilt. A single difference is enough to renew all the
    // tags that the registry describes.
    EXPECT_EQ(in.log(), stamp + " " + F + "KEYE index diferita NRF <> NRF+NUME\r\n\r\n" + "Fisier " + F +
                            " ,refacere index: NRF\r\n" + "Fisier " + F + " ,refacere index: ID15\r\n");
    auto* t = in.ws.table("o");
    EXPECT_EQ(t->tags()[0].key_text, "NRF+NUME");
    ASSERT_TRUE(t->set_order("nrf"));
    ASSERT_TRUE(t->go_top());
    // B was appended before A, so finding A first shows that the new tag really orders the rows.
    EXPECT_EQ(base::rtrim(t->get("nrf")->as_text()), "A");

    // The index file deleted: two differences per tag, every tag created again.
    in.close_tables();
    fs::remove(in.calefis / "fact112.cdx");
    // The log grows from one opening to the next. Removing the file leaves just the lines of the
    // coming opening to compare.
    fs::remove(in.caleins / "err.txt");
    ASSERT_EQ(in.open(15, jan2012(), 15), "");
    // With no index file the table's side of every comparison is empty, so nothing stands before
    // the <> sign. Two tags with a name line and a key line each make four lines.
    EXPECT_EQ(in.log(), stamp + " " + F + "TAG index diferit  <> NRF\r\n" + stamp + " " + F +
                            "KEYE index diferita  <> NRF+NUME\r\n" + stamp + " " + F + "TAG index diferit  <> ID15\r\n" +
                            stamp + " " + F + "KEYE index diferita  <> STR(ID15,10)\r\n\r\n" + "Fisier " + F +
                            " ,refacere index: NRF\r\n" + "Fisier " + F + " ,refacere index: ID15\r\n");
    EXPECT_EQ(in.ws.table("o")->tags().size(), 2u);
    EXPECT_EQ(rows_of(*in.ws.table("o")).size(), 2u);
}

// A locked month: files made writable for the rebuild and read-only again.
TEST(OpenFis, ReadOnlyMonthIsRebuiltAndLockedAgain) {
    Install in;
    ASSERT_EQ(in.open(15, jan2012(), 15), "");
    add_rows(in, {"R1"});
    in.close_tables();
    const fs::path dbf = in.calefis / "fact112.dbf", cdx = in.calefis / "fact112.cdx";
    // Both files are locked, since a rebuild has to write the table as well as its index file.
    for (const auto& f : {dbf, cdx}) ASSERT_TRUE(core::set_read_only(f, true));

    // Without differences: opened read-only, ero set.
    ASSERT_EQ(in.open(15, jan2012(), 15), "");
    // ero tells the caller that the month is locked. It must be set even when the check finds
    // nothing to rebuild.
    EXPECT_TRUE(in.c.ero);
    EXPECT_TRUE(in.ws.table("o")->read_only());

    // With a difference: rebuilt, read-only again.
    in.close_tables();
    in.write_registry(replaced(base_registry, "field nume C 20", "field nume C 25"));
    ASSERT_EQ(in.open(15, jan2012(), 15), "");
    EXPECT_TRUE(in.c.ero);
    auto* t = in.ws.table("o");
    EXPECT_TRUE(t->read_only());
    EXPECT_EQ(t->structure()[1].width, 25);
    EXPECT_EQ(rows_of(*t).size(), 1u);
    // The attributes are compared as a whole, so the rebuild may neither lose the read-only mark
    // nor leave another one behind.
    for (const auto& f : {dbf, cdx}) EXPECT_EQ(core::file_attributes(f), core::attr_read_only) << f;

    // Read-only with its index file missing: made writable, tags created, read-only again.
    in.close_tables();
    // Just the table is still locked when this opening starts. The index file made anew must end
    // up locked too, although there was no old one to copy the mark from.
    ASSERT_TRUE(core::set_read_only(cdx, false));
    fs::remove(cdx);
    ASSERT_EQ(in.open(15, jan2012(), 15), "");
    EXPECT_TRUE(in.c.ero);
    EXPECT_EQ(in.ws.table("o")->tags().size(), 2u);
    for (const auto& f : {dbf, cdx}) EXPECT_EQ(core::file_attributes(f), core::attr_read_only) << f;
}

TEST(OpenFis, TableHeldExclusivelyByAnotherStationStops) {
    Install in;
    ASSERT_EQ(in.open(15, jan2012(), 15), "");
    in.close_tables();
    const fs::path dbf = in.calefis / "fact112.dbf";
    // Keeps the failing attempt short: the opening gives up after 50 ms instead of waiting the
    // usual time for the lock.
    in.ws.settings_mut().lock_wait_ms = 50;
    while_child_holds(
        [&] {
            // The workspace is static so that it outlives the lambda. A local one would end on
            // return, before the second lambda tries its opening.
            static tables::Workspace other;
            tables::UseOptions o;
            o.exclusive = true;
            (void)other.use(dbf, o);
        },
        [&] {
            // The path in this message is followed by a blank, in the same form as numelung.
            EXPECT_EQ(in.open(15, jan2012(), 15), "un fisier este deschis exclusiv pe una din statii, reveniti mai tirziu \r\n" +
                                                      dbf.string() + " ");
            EXPECT_TRUE(in.c.edeschiexclu);
        });
}

TEST(OpenFis, RebuildWhileAnotherStationHasTheTableOpenStops) {
    Install in;
    ASSERT_EQ(in.open(15, jan2012(), 15), "");
    in.close_tables();
    in.write_registry(replaced(base_registry, "field nume C 20", "field nume C 22"));
    const fs::path dbf = in.calefis / "fact112.dbf";
    in.ws.settings_mut().lock_wait_ms = 50;
    while_child_holds(
        [&] {
            // Here the other station holds the table shared, so the opening and the structure
            // check succeed. The stop comes later, when the rebuild asks for the table
            // exclusively, and so the message differs from the one in the test above.
            static tables::Workspace other;
            (void)other.use(dbf);
        },
        [&] {
            EXPECT_EQ(in.open(15, jan2012(), 15),
                      "fisierului " + dbf.string() +
                          "  ii trebuie modificata structura, dar este deschis exclusiv pe o statie, reveniti mai tirziu");
        });
    // The table is as it was.
    auto t = tables::Table::open(dbf);
    ASSERT_TRUE(t);
    // A width of 20 shows that the refusal came before the table was touched. Had the rebuild gone
    // through, it would be 22.
    EXPECT_EQ((*t)->structure()[1].width, 20);
}

// The same process holding the table in the application's workspace does not block a form's
// rebuild; that handle is open again afterwards.
TEST(OpenFis, OwnHandleInAnotherWorkspaceDoesNotBlockTheRebuild) {
    Install in;
    tables::Workspace form_ws;
    // The form has a comune and a workspace of its own, but both workspaces live in one process
    // and reach the same files.
    core::comune form{&form_ws};
    ASSERT_EQ(in.open(15, jan2012(), 15), "");
    add_rows(in, {"X1", "X2"});
    // Puts the application's handle on row 2, so that the test can see whether its position
    // survives being closed and opened again.
    ASSERT_TRUE(in.ws.table("o")->go(2));
    {
        // open_fis looks for the registry in its own workspace, so the form needs install in area
        // 20, ordered by crt, before it can open anything.
        tables::UseOptions o;
        o.area = 20;
        o.alias = "install";
        o.read_only = true;
        auto r = form_ws.use(in.caleins / "install.dbf", o);
        ASSERT_TRUE(r);
        ASSERT_TRUE((*r)->set_order("crt"));
    }
    // The registry changes under a running program (a new version installed).
    in.write_registry(replaced(base_registry, "field nume C 20", "field nume C 24"));
    // Closed and opened again so that the form's handle reads the rewritten registry and not the
    // one from before the change.
    form_ws.close_area(20);
    {
        tables::UseOptions o;
        o.area = 20;
        o.alias = "install";
        o.read_only = true;
        auto r = form_ws.use(in.caleins / "install.dbf", o);
        ASSERT_TRUE(r);
        ASSERT_TRUE((*r)->set_order("crt"));
    }
    form_ws.select(3);
    // open_fis uses the selected area, here 3, under the alias fct. A refusal would arrive as an
    // exception, hence the outer check.
    EXPECT_NO_THROW(EXPECT_TRUE(form.open_fis(15, jan2012(), {}, "fct")));
    EXPECT_TRUE(in.ui.messages().empty());
    EXPECT_EQ(form_ws.table("fct")->structure()[1].width, 24);
    tables::Table* app_t = in.ws.table("o");
    // The handle is looked up again, since the rebuild had to close the one taken earlier. The new
    // one must show the new width and keep its row and its buffering.
    ASSERT_NE(app_t, nullptr);
    EXPECT_EQ(app_t->structure()[1].width, 24);
    EXPECT_EQ(app_t->recno(), 2u);
    EXPECT_EQ(app_t->buffering(), 3);
}

TEST(OpenFis, DamagedFileYesMovesItAside) {
    Install in;
    ASSERT_EQ(in.open(20, jan2012(), 1), "");
    in.close_tables();
    const fs::path dbf = in.calefis / "plain.dbf";
    testsupport::write_file(dbf, "not a table at all, not even close to one");
    // The answer is queued before the opening, because the question is asked in the middle of it.
    in.ui.answers.push_back(Answer::Yes);
    std::string q = in.open(20, jan2012(), 1);
    // Even after Yes this opening does not succeed: what comes back is the text of the question.
    // The table becomes usable with the next opening.
    EXPECT_EQ(q, "Un fisier este defect :" + dbf.string() + " \rdaca doriti sa-l stergeti apasati Y \r" +
                     "daca doriti sa incerc sa-l repar automat apasati N ?\r(Y muta fisierele in " +
                     (in.calefis / "plain_defect1").string() + ".*)");
    EXPECT_FALSE(fs::exists(dbf));
    // The damaged file is moved as it is, not emptied, so its contents can still be examined under
    // the new name.
    EXPECT_EQ(testsupport::read_file(in.calefis / "plain_defect1.dbf"), "not a table at all, not even close to one");
    // The next opening creates the table again.
    EXPECT_EQ(in.open(20, jan2012(), 1), "");
    // With the damaged file out of the way the name is free, and the table is created from the
    // registry as for a new month.
    EXPECT_TRUE(fs::exists(dbf));
}

TEST(OpenFis, DamagedFileNoRepairsWhatCanBeRead) {
    Install in;
    ASSERT_EQ(in.open(15, jan2012(), 15), "");
    add_rows(in, {"K1", "K2", "K3"});
    in.close_tables();
    const fs::path dbf = in.calefis / "fact112.dbf";
    // Cut the file in the middle of its last row: the row count claims more than it holds.
    auto bytes = testsupport::read_file(dbf);
    testsupport::write_file(dbf, bytes.substr(0, bytes.size() - 10));
    in.ui.answers.push_back(Answer::No);
    // The repair does not carry on with the opening that found the damage; the caller has to open
    // the table again.
    EXPECT_NE(in.open(15, jan2012(), 15), "");
    EXPECT_TRUE(fs::exists(in.calefis / "dereparat1.dbf"));
    // The old index belongs to the damaged table, so it goes. The next opening notices that the
    // tags are gone and creates both of them.
    EXPECT_FALSE(fs::exists(in.calefis / "fact112.cdx"));
    EXPECT_FALSE(fs::exists(in.calefis / "fact112_defect1.dbf"));  // removed once the copy was in place
    in.close_tables();
    in.write_registry(base_registry);
    ASSERT_EQ(in.open(15, jan2012(), 15), "");
    auto rows = rows_of(*in.ws.table("o"));
    // K1 and K2 were whole and must survive. Whether the cut third row comes back is left open, so
    // the count is a lower bound.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::pair<std::string, int>{"K1", 1}));
    EXPECT_EQ(in.ws.table("o")->tags().size(), 2u);
    // A second repair writes the next copy.
    EXPECT_EQ(in.c.aflanume(in.calefis), "dereparat2");
}

// A rebuild ended at any step of its swap: the next opening leaves one whole table.
TEST(OpenFis, RebuildKilledHalfWayLeavesOneWholeTable) {
    // The names are the points at which the rebuild calls its hook, in the order of the swap from
    // the finished copy to the new file in place.
    for (const char* at : {"copied", "marked", "old moved", "new moved"}) {
        SCOPED_TRACE(at);
        Install in;
        ASSERT_EQ(in.open(15, jan2012(), 15), "");
        add_rows(in, {"Z1", "Z2"});
        in.close_tables();
        in.write_registry(replaced(base_registry, "field nume C 20", "field nume C 28"));
        // The rebuild runs in a child process so that it can be ended for real, while the test
        // goes on with the files it left behind.
        pid_t pid = fork();
        if (pid == 0) {
            core::comune::set_rebuild_hook([at](std::string_view s) {
                // _exit runs no destructors and flushes nothing, so the files stay exactly as they
                // were at that step, as after a killed program.
                if (s == at) _exit(0);
            });
            try {
                in.open(15, jan2012(), 15);
            } catch (...) {
            }
            // Reached when the rebuild ends without passing the named step. The status 1 keeps
            // such a run from counting as an interruption, so the 0 checked below proves that the
            // step was met.
            _exit(1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        in.close_tables();
        in.write_registry(replaced(base_registry, "field nume C 20", "field nume C 28"));
        ASSERT_EQ(in.open(15, jan2012(), 15), "");
        auto* t = in.ws.table("o");
        EXPECT_EQ(t->structure()[1].width, 28);
        EXPECT_EQ(rows_of(*t), (std::vector<std::pair<std::string, int>>{{"Z1", 1}, {"Z2", 2}}));
        ASSERT_TRUE(t->append_blank());
        // The interrupted attempt must not use up ids: two rows are there, so the next id is 3.
        EXPECT_EQ(t->get("id15")->as_number(), 3);
        ASSERT_TRUE(t->table_revert());
        EXPECT_EQ(t->tags().size(), 2u);
        for (const auto& e : fs::directory_iterator(in.calefis))
            EXPECT_EQ(e.path().filename().string().find('~'), std::string::npos) << e.path();
    }
}

// Two stations opening a new month create one table; both open it.
TEST(OpenFis, TwoStationsCreatingOneTable) {
    Install in;
    auto station = [&]() -> int {
        try {
            // open_fis opens into the selected area. Area 15 with no alias given is what makes the
            // table available as o below.
            in.ws.select(15);
            if (!in.c.open_fis(15, jan2012(), {}, {})) return 2;
            auto* t = in.ws.table("o");
            // Besides having opened the table, a station must see it complete. Status 3 marks one
            // that got in while the tags or the auto-increment were not there yet.
            return t && t->tags().size() == 2 && t->structure()[2].autoinc ? 0 : 3;
        } catch (const core::fatal_stop& f) {
            // The parent sees just a number from each station, so the reason for a stop is printed
            // before it is lost.
            std::fprintf(stderr, "%s\n", f.message().c_str());
            return 4;
        }
    };
    EXPECT_EQ(testsupport::run_together({station, station}), (std::vector<int>{0, 0}));
}

TEST(DataLayerError, AccessDeniedOutsideDeveloperModeIsOnlyRecorded) {
    Install in;
    in.c.Error(base::Error{tables::err::access_denied, "denied"});
    EXPECT_EQ(in.app.ult_err, 1705);
    EXPECT_TRUE(in.ui.shown.empty());
    // With efxp set, the same handler also shows the error as a question, which is why an answer
    // is queued first.
    in.app.efxp = true;
    in.ui.answers.push_back(Answer::No);
    in.c.Error(base::Error{tables::err::numeric_overflow, "overflow"});
    ASSERT_EQ(in.ui.shown.size(), 1u);
    EXPECT_EQ(in.ui.shown[0].text, "overflow\rSTEP ON");
    EXPECT_EQ(in.ui.shown[0].title, "COMUNE");
}

}  // namespace

namespace {

using namespace dltest;

TEST(Repair, MissingFileAndNextCopyNames) {
    Install in;
    const fs::path missing = in.calefis / "nope.dbf";
    // A table that cannot be found is reported and the call returns normally; it does not end the
    // run.
    in.c.repar_fis(missing);
    EXPECT_EQ(in.ui.messages(), std::vector<std::string>{"nu gasesc " + missing.string() + " ca sa-l repar"});
    EXPECT_EQ(in.ui.shown.back().title, "atentie");
    EXPECT_EQ(in.c.aflanume(in.calefis), "dereparat1");
    // Empty files are enough, since just the names count. The search ignores case: dereparat1 and
    // DEREPARAT2 are both taken, so the next copy is dereparat3.
    testsupport::write_file(in.calefis / "dereparat1.dbf", "");
    testsupport::write_file(in.calefis / "DEREPARAT2.DBF", "");
    EXPECT_EQ(in.c.aflanume(in.calefis), "dereparat3");
    // A rebuild asked for an empty area says so and changes nothing.
    in.c.fac_struct("2 15", "3 15", 9);
    // The message begins with the area number, padded to two places.
    EXPECT_EQ(in.ui.messages().back(), " 9 nu s-a putut deschide");
}

}  // namespace

namespace {

using namespace dltest;

// The structure check's lines for tables that differ from the registry in one way each; each
// table is then rebuilt to the registry's structure.
TEST(StructureCheck, LinesOfEachDifference) {
    using namespace tables;
    // The registry in the loop describes a C 5, b N 8 2 and c with step 1. Each case departs from
    // that, and the first shows that a change in decimals alone is not reported.
    const struct {
        const char* what;
        Structure fields;
        std::string lines;  // after the prefix, for file F
    } cases[] = {
        {"same, other decimals", {fchar("a", 5), fnum("b", 8, 3), fint("c", true, 1, 1)}, ""},
        {"renamed", {fchar("a", 5), fnum("x", 8, 2), fint("c", true, 1, 1)}, " in fis F nu exista cimpul X\r\n"},
        {"type", {fchar("a", 5), fchar("b", 8), fint("c", true, 1, 1)}, " in fis F cimp cu tip diferit B\r\n"},
        {"width and step",
         {fchar("a", 6), fnum("b", 8, 2), fint("c")},
         " in fis F cimp cu lungime diferita A\r\n# in fis F AUTOINC diferit \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Install in("version Q8\ntable 20 plain\nfield a C 5\nfield b N 8 2\nfield c I step 1\n");
        const fs::path dbf = in.calefis / "plain.dbf";
        // The table is made directly from the case's fields, so the opening finds an existing file
        // that does not match instead of creating a matching one.
        ASSERT_TRUE(tables::Table::create(dbf, c.fields));
        ASSERT_EQ(in.open(20, jan2012(), 1), "");
        std::string want;
        const std::string F = in.upper(dbf);
        // Turns the short template into the real text, one line at a time. The line " in fis F nu
        // exista cimpul X" gets the stamp in front and the upper-case path in place of F; q + 2
        // steps over the line end.
        for (size_t p = 0, q; p < c.lines.size(); p = q + 2) {
            q = c.lines.find("\r\n", p);
            std::string line = c.lines.substr(p, q - p);
            if (line[0] == '#') line = line.substr(1);
            // The search starts from the beginning after each replacement, so it ends only if the
            // path itself does not contain an F between blanks.
            for (size_t k; (k = line.find(" F ")) != std::string::npos;) line.replace(k, 3, " " + F + " ");
            want += stamp + line + "\r\n";
        }
        EXPECT_EQ(in.c.comentariu, want);
        // The name comes from the registry, so it is c even in the last case, where the file's own
        // field had no step.
        EXPECT_EQ(in.c.eautoinc, "c");
        const auto& s = in.ws.at(1)->structure();
        // In the renamed case the file had X here, so B shows that the rebuild follows the
        // registry's names and not the file's.
        EXPECT_EQ(s[1].name, "B");
        EXPECT_EQ(s[0].width, 5);
        EXPECT_TRUE(s[2].autoinc);
    }
}

}  // namespace
