// Compound index files written by other programs: tags read as written, scans follow the keys
// computed from the table's rows, seeks find every key, and reading changes nothing.
#include "cdx_test_support.h"

using namespace tables;
using namespace cdxtest;

namespace {

// What one tag must report and how its keys are recomputed. The name and both expression texts are
// compared exactly; only the kind and the field list take part in making keys.
struct FixtureTag {
    const char* name;
    const char* expr;
    // These are the names stored in the table's header, which can be shorter than those in the
    // expression: datesubmitted is stored as DATESUBMIT. MiniDbf::field matches them exactly.
    std::vector<std::string> fields;  // the key is their keys one after the other
    Kind kind;
    bool candidate = false;
    // The text is not evaluated. Any non-empty value makes entries_from_rows leave out deleted
    // rows, so a fixture with another condition needs code there first.
    const char* for_expr = "";
};

// Both paths are relative to the folder passed to check_fixture. Two index files may name the same
// table, as CHARTAGS and NUMTAGS do.
struct Fixture {
    const char* cdx;
    const char* dbf;
    std::vector<FixtureTag> tags;  // in creation order
};

// The list is built on the first call and kept until the program ends, so callers may hold
// references into it.
const std::vector<Fixture>& fixtures() {
    const Kind T = Kind::Text, N = Kind::Number;
    const char* nd = ".NOT.DELETED()";
    static const std::vector<Fixture> all = {
        {"codebase_cblinux/table1.CDX",
         "codebase_cblinux/table1.dbf",
         {{"BIN1A", "bin1", {"BIN1"}, T},
          {"BIN1B", "bin1", {"BIN1"}, T, false, nd},
          {"BIN2A", "bin2", {"BIN2"}, T},
          {"BIN2B", "bin2", {"BIN2"}, T, false, nd},
          {"CHAR1A", "char1", {"CHAR1"}, T},
          {"CHAR1B", "char1", {"CHAR1"}, T, false, nd},
          {"CHAR2A", "char2", {"CHAR2"}, T},
          {"CHAR2B", "char2", {"CHAR2"}, T, false, nd},
          {"BIN1C", "Table1.bin1", {"BIN1"}, T},
          {"BIN1D", "Table1.bin1", {"BIN1"}, T, false, nd},
          {"BIN2C", "Table1.bin2", {"BIN2"}, T},
          {"BIN2D", "Table1.bin2", {"BIN2"}, T, false, nd},
          {"CHAR1C", "Table1.char1", {"CHAR1"}, T},
          {"CHAR1D", "Table1.char1", {"CHAR1"}, T, false, nd},
          {"CHAR2C", "Table1.char2", {"CHAR2"}, T},
          {"CHAR2D", "Table1.char2", {"CHAR2"}, T, false, nd}}},
        {"codebase_examples/DATA1.CDX",
         "codebase_examples/DATA1.DBF",
         {{"ADDR_TAG", "ADDRESS", {"ADDRESS"}, T},
          {"AGE_TAG", "AGE", {"AGE"}, N},
          {"AMNT_TAG", "AMOUNT", {"AMOUNT"}, N},
          {"DATE_TAG", "BIRTH_DATE", {"BIRTH_DATE"}, Kind::Date},
          {"NAME_TAG", "F_NAME + L_NAME", {"F_NAME", "L_NAME"}, T}}},
        {"codebase_speeddemo/CHARTAGS.CDX",
         "codebase_speeddemo/CB6DEMO.DBF",
         {{"LOCTAG", "LOCATION", {"LOCATION"}, T}, {"COLTAG", "COLOUR", {"COLOUR"}, T}}},
        {"codebase_speeddemo/NUMTAGS.CDX",
         "codebase_speeddemo/CB6DEMO.DBF",
         {{"LENTAG", "LENGTH", {"LENGTH"}, N},
          {"WIDTAG", "WIDTH", {"WIDTH"}, N},
          {"HEITAG", "HEIGHT", {"HEIGHT"}, N},
          {"WEITAG", "WEIGHT", {"WEIGHT"}, N},
          {"QUATAG", "QUANTITY", {"QUANTITY"}, N}}},
        {"gokaiser_database/expense reports.CDX",
         "gokaiser_database/expense reports.dbf",
         {{"PRIMARYKEY", "expensereportid", {"EXPENSEREP"}, N, true},
          {"DATESUBMIT", "datesubmitted", {"DATESUBMIT"}, Kind::DateTime},
          {"EMPLOYEEID", "employeeid", {"EMPLOYEEID"}, N}}},
        {"infused_foxprodb/calls.CDX",
         "infused_foxprodb/calls.dbf",
         {{"CALL_ID", "call_id", {"CALL_ID"}, N, true}, {"CONTACT_ID", "contact_id", {"CONTACT_ID"}, N}}},
        {"infused_foxprodb/contacts.CDX",
         "infused_foxprodb/contacts.dbf",
         {{"CONTACT_ID", "contact_id", {"CONTACT_ID"}, N, true}, {"TYPE_ID", "contact_type_id", {"CONTACT_TY"}, N}}},
    };
    return all;
}

// The (key, record) entries a tag must hold, from the table's rows.
std::vector<Entry> entries_from_rows(const MiniDbf& d, const FixtureTag& t) {
    std::vector<Entry> out;
    for (size_t r = 0; r < d.rows.size(); ++r) {
        // A tag without a FOR text holds deleted rows too: for the same table BIN1A counts them
        // and BIN1B does not.
        if (*t.for_expr && d.deleted(r)) continue;
        std::string k;
        // Fields are joined in the listed order, each with the width its type and length give. All
        // keys of a tag are therefore equally long, which check_fixture relies on when it takes
        // the width from the first entry.
        for (auto& f : t.fields) k += d.key(r, d.field(f));
        // Records count from 1, because the cursor returns 0 for "no entry"; row 0 is record 1.
        out.emplace_back(k, static_cast<uint32_t>(r + 1));
    }
    return out;
}

// Checks one index file against its table. A failed ASSERT leaves only this function, so the
// caller still goes on to the next fixture.
void check_fixture(const std::filesystem::path& dir, const Fixture& fx, bool read_only) {
    SCOPED_TRACE(fx.cdx);
    const auto cdx_path = dir / fx.cdx;
    // Taken before the file is opened, so that the comparison at the end also covers what opening
    // does.
    const std::string before = testsupport::read_file(cdx_path);
    const MiniDbf dbf = MiniDbf::read(dir / fx.dbf);
    {
        // The opening ends with this block, so a write made while closing would show in the final
        // comparison as well.
        auto f = CdxFile::open(cdx_path, {.read_only = read_only});
        ASSERT_TRUE(f.ok()) << f.error().message;
        auto tags = (*f)->tags();
        ASSERT_TRUE(tags.ok());
        // This must stop the check on a mismatch, since the loop uses one index for both lists.
        ASSERT_EQ(tags->size(), fx.tags.size());
        for (size_t i = 0; i < fx.tags.size(); ++i) {
            const FixtureTag& want = fx.tags[i];
            const CdxTagDef& got = (*tags)[i];
            SCOPED_TRACE(want.name);
            EXPECT_EQ(got.info.name, want.name);
            EXPECT_EQ(got.info.key_text, want.expr);
            EXPECT_EQ(got.info.for_text, want.for_expr);
            EXPECT_EQ(got.info.candidate, want.candidate);
            // FixtureTag has no member for unique or descending; a fixture with such a tag would
            // need one, and the expected order below would have to follow it.
            EXPECT_FALSE(got.info.unique);
            EXPECT_FALSE(got.info.descending);

            auto ix = (*f)->open_tag(want.name, want.kind);
            ASSERT_TRUE(ix.ok()) << ix.error().message;
            const auto entries = entries_from_rows(dbf, want);
            // The next check reads entries[0], so a table that yields no rows has to stop here.
            ASSERT_FALSE(entries.empty());
            // For a field that can be null the width includes the leading mark byte that
            // MiniDbf::key adds: a nullable 4-byte integer gives 5.
            EXPECT_EQ(got.info.key_width, static_cast<int>(entries[0].first.size()));
            EXPECT_EQ(got.nullable, (*ix)->nullable());

            auto n = (*ix)->verify();
            ASSERT_TRUE(n.ok()) << n.error().message;
            EXPECT_EQ(n->keys, entries.size());
            // Equal keys are ordered by record number. std::string compares bytes as unsigned, so
            // bytes from 0x80 up sort after ASCII.
            const auto order = expected_order(entries);
            EXPECT_EQ(scan(**ix), order);
            EXPECT_EQ(scan(**ix, true), std::vector<uint32_t>(order.rbegin(), order.rend()));

            // Every key is found, on its first record in the tag's order.
            auto c = (*ix)->cursor();
            std::map<std::string, uint32_t> first;
            // emplace keeps the record met first for a key, and the pass after it lowers that to
            // the smallest one: a key on records 5 and 9 must be found on 5.
            for (auto& [k, r] : entries) first.emplace(k, r);
            for (auto& [k, r] : entries) first[k] = std::min(first[k], r);
            for (auto& [k, r] : first) {
                auto [rec, found] = c->seek(k, false);
                EXPECT_TRUE(found) << hex(k);
                EXPECT_EQ(rec, r) << hex(k);
                // No entry has record 0, so passing it asks for the key on whatever record.
                EXPECT_TRUE((*ix)->contains(k, 0));
            }
        }
    }
    EXPECT_EQ(testsupport::read_file(cdx_path), before) << "a file only read was changed";
}

}  // namespace

// Each fixture is read in place without write access, then again from a copy opened for writing,
// where an unwanted write would be possible and so would be noticed.
TEST(CdxFixtures, EveryTagReadsAsWrittenInBothOpenModes) {
    REQUIRE_SHARED_FIXTURE(dir, "dbf");
    testsupport::TempDir tmp;
    for (const auto& fx : fixtures()) {
        check_fixture(dir, fx, true);
        // Opened for writing (a copy: the shared folder is read-only), only read.
        const auto sub = tmp / std::filesystem::path(fx.cdx).parent_path().string();
        // The copy keeps the fixture's subfolder, so the same relative paths work under the
        // temporary folder. Some fixtures share a subfolder, and an existing one is not an error
        // here.
        std::filesystem::create_directories(sub);
        testsupport::copy_into(dir / fx.cdx, sub);
        testsupport::copy_into(dir / fx.dbf, sub);
        check_fixture(tmp.path(), fx, false);
    }
}

TEST(CdxFixtures, SpeedDemoTagsAreTwoLevelTrees) {
    REQUIRE_SHARED_FIXTURE(dir, "dbf");
    auto f = CdxFile::open(dir / "codebase_speeddemo/NUMTAGS.CDX", {.read_only = true});
    ASSERT_TRUE(f.ok());
    auto ix = (*f)->open_tag("heitag", Kind::Number);  // names match without regard to case
    ASSERT_TRUE(ix.ok());
    // As the README of the fixtures says: 1000 keys in 7 leaves under one root.
    for (const char* tag : {"LENTAG", "WIDTAG", "HEITAG", "WEITAG", "QUATAG"}) {
        auto t = (*f)->open_tag(tag, Kind::Number);
        auto st = (*t)->verify();
        ASSERT_TRUE(st.ok());
        EXPECT_EQ(st->keys, 1000u);
        EXPECT_EQ(st->leaves, 7u);
        // Depth counts levels with the leaves included: a lone root leaf is 1, a root over leaves
        // is 2.
        EXPECT_EQ(st->depth, 2);
    }
    // HEIGHT 8 is the smallest value; its first records are 60, 61, 62.
    auto c = (*ix)->cursor();
    // make_key turns the number into the tag's key bytes. The records that follow share the key,
    // so next() gives them in record order.
    auto [rec, found] = c->seek((*ix)->make_key(Value(8)), false);
    EXPECT_TRUE(found);
    EXPECT_EQ(rec, 60u);
    EXPECT_EQ(c->next(), 61u);
    EXPECT_EQ(c->next(), 62u);
    // A value between keys lands on the next one, unmatched.
    auto [rec2, found2] = c->seek((*ix)->make_key(Value(8.5)), false);
    EXPECT_FALSE(found2);
    EXPECT_NE(rec2, 0u);
    // Beyond the largest key there is no next entry, and the seek reports record 0.
    EXPECT_EQ(c->seek((*ix)->make_key(Value(1e9)), false).first, 0u);
}

TEST(CdxFixtures, PartialSeekOnCharacterTag) {
    REQUIRE_SHARED_FIXTURE(dir, "dbf");
    auto f = CdxFile::open(dir / "codebase_speeddemo/CHARTAGS.CDX", {.read_only = true});
    ASSERT_TRUE(f.ok());
    auto ix = (*f)->open_tag("COLTAG", Kind::Text);
    ASSERT_TRUE(ix.ok());
    auto c = (*ix)->cursor();
    // "Black" sorts first; its first record is 10.
    EXPECT_EQ(c->seek("Bl", true), std::make_pair(10u, true));
    EXPECT_EQ(c->seek("Bl", false).second, false);  // "Bl" padded is no colour
    EXPECT_EQ(c->seek("Black", false), std::make_pair(10u, true));
    EXPECT_FALSE(c->seek("Zz", true).second);
}

TEST(CdxFixtures, MissingTagAndMissingFile) {
    REQUIRE_SHARED_FIXTURE(dir, "dbf");
    auto f = CdxFile::open(dir / "codebase_examples/DATA1.CDX", {.read_only = true});
    ASSERT_TRUE(f.ok());
    EXPECT_EQ((*f)->open_tag("NOSUCH").code(), err::index_tag_missing);
    EXPECT_EQ(CdxFile::open(dir / "infused/dbase_31.cdx", {.read_only = true}).code(), err::file_not_found);
    // Writing through a read-only opening is refused.
    auto ix = (*f)->open_tag("AGE_TAG", Kind::Number);
    // Opening a tag succeeds in a read-only file; the refusal comes only with the first change.
    ASSERT_TRUE(ix.ok());
    EXPECT_EQ((*ix)->insert((*ix)->make_key(Value(1)), 3).code(), err::read_only);
}
