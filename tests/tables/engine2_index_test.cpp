// Tables with their structural index: tags read from files other programs wrote, orders and
// seeks, upkeep by every write (read back by an independent reader), two processes, a lost index.
#include <map>
#include <set>

#include "cdx_test_support.h"
#include "engine2_support.h"

using namespace tables;
using namespace e2test;
using cdxtest::Entry;
using cdxtest::MiniDbf;
using testsupport::TempDir;

namespace {

// A tag is described in two ways: name and expr say how the file should report it, while fields
// and not_deleted let the test work out its order from the stored rows.
struct FxTag {
    const char* name;
    const char* expr;
    std::vector<std::string> fields;  // the key is their keys one after the other
    // This differs from expr where the key uses a name that is not a field of the table: the key
    // expensereportid is sought with expenserep, the field's name cut to ten letters.
    const char* seek_expr;            // the seek value, evaluated on a row
    bool not_deleted = false;         // FOR .NOT.DELETED()
};

struct Fx {
    const char* dbf;
    const char* cdx;
    std::vector<FxTag> tags;
};

// The tags stand in the order the index file lists them, because the test compares them by
// position and also selects them by number.
const std::vector<Fx>& fixtures() {
    static const std::vector<Fx> all = {
        {"codebase_cblinux/table1.dbf",
         "codebase_cblinux/table1.CDX",
         {{"BIN1A", "bin1", {"BIN1"}, "bin1"},
          {"BIN1B", "bin1", {"BIN1"}, "bin1", true},
          {"BIN2A", "bin2", {"BIN2"}, "bin2"},
          {"BIN2B", "bin2", {"BIN2"}, "bin2", true},
          {"CHAR1A", "char1", {"CHAR1"}, "char1"},
          {"CHAR1B", "char1", {"CHAR1"}, "char1", true},
          {"CHAR2A", "char2", {"CHAR2"}, "char2"},
          {"CHAR2B", "char2", {"CHAR2"}, "char2", true},
          {"BIN1C", "Table1.bin1", {"BIN1"}, "bin1"},
          {"BIN1D", "Table1.bin1", {"BIN1"}, "bin1", true},
          {"BIN2C", "Table1.bin2", {"BIN2"}, "bin2"},
          {"BIN2D", "Table1.bin2", {"BIN2"}, "bin2", true},
          {"CHAR1C", "Table1.char1", {"CHAR1"}, "char1"},
          {"CHAR1D", "Table1.char1", {"CHAR1"}, "char1", true},
          {"CHAR2C", "Table1.char2", {"CHAR2"}, "char2"},
          {"CHAR2D", "Table1.char2", {"CHAR2"}, "char2", true}}},
        {"codebase_examples/DATA1.DBF",
         "codebase_examples/DATA1.CDX",
         {{"ADDR_TAG", "ADDRESS", {"ADDRESS"}, "ADDRESS"},
          {"AGE_TAG", "AGE", {"AGE"}, "AGE"},
          {"AMNT_TAG", "AMOUNT", {"AMOUNT"}, "AMOUNT"},
          {"DATE_TAG", "BIRTH_DATE", {"BIRTH_DATE"}, "BIRTH_DATE"},
          {"NAME_TAG", "F_NAME + L_NAME", {"F_NAME", "L_NAME"}, "F_NAME + L_NAME"}}},
        {"gokaiser_database/expense reports.dbf",
         "gokaiser_database/expense reports.CDX",
         // Keys on the long names of a database container: the fields carry their first ten letters.
         {{"PRIMARYKEY", "expensereportid", {"EXPENSEREP"}, "expenserep"},
          {"DATESUBMIT", "datesubmitted", {"DATESUBMIT"}, "datesubmit"},
          {"EMPLOYEEID", "employeeid", {"EMPLOYEEID"}, "employeeid"}}},
        {"infused_foxprodb/calls.dbf",
         "infused_foxprodb/calls.CDX",
         {{"CALL_ID", "call_id", {"CALL_ID"}, "call_id"}, {"CONTACT_ID", "contact_id", {"CONTACT_ID"}, "contact_id"}}},
        {"infused_foxprodb/contacts.dbf",
         "infused_foxprodb/contacts.CDX",
         {{"CONTACT_ID", "contact_id", {"CONTACT_ID"}, "contact_id"}, {"TYPE_ID", "contact_type_id", {"CONTACT_TY"}, "contact_ty"}}},
    };
    return all;
}

// The records of a tag in its order, from the table's rows as stored.
std::vector<uint32_t> order_from_rows(const MiniDbf& d, const FxTag& t) {
    // Keys are joined from the stored fields without looking at the index, and rows that fail the
    // filter are left out. Records count from 1 while rows count from 0, hence r + 1.
    std::vector<Entry> e;
    for (size_t r = 0; r < d.rows.size(); ++r) {
        if (t.not_deleted && d.deleted(r)) continue;
        std::string k;
        for (auto& f : t.fields) k += d.key(r, d.field(f));
        e.emplace_back(k, static_cast<uint32_t>(r + 1));
    }
    return cdxtest::expected_order(e);
}

Structure doc_structure() { return {fchar("nrf", 10), fnum("suma", 10, 2), fdate("data"), fint("id"), fchar("cod_f", 6)}; }

// The first failing step ends the call and its status is returned. On success the new row is still
// the current one, so its last changes may wait for the next move or the close to be committed.
Status add_doc(Table& t, const std::string& nrf, double suma, int day, const std::string& cod = "C1") {
    if (auto s = t.append_blank(); !s) return s;
    if (auto s = t.replace("nrf", Value(nrf)); !s) return s;
    if (auto s = t.replace("suma", Value(suma)); !s) return s;
    // Month runs from 1 to 12 and day from 1 to 28, so the date is valid in any month. For day 13
    // this gives 14 February 2012.
    if (auto s = t.replace("data", Value(base::make_date(2012, 1 + day % 12, 1 + day % 28))); !s) return s;
    if (auto s = t.replace("id", Value(static_cast<int>(t.recno()))); !s) return s;
    return t.replace("cod_f", Value(cod));
}

}  // namespace

// MiniDbf reads the rows without the engine, and the order worked out from them is the yardstick:
// walks by tag name and by tag number must both match it. The files are compared before and after,
// since reading must not write.
TEST(TableIndex, FixtureTablesOpenWithTheirTagsOrdersAndSeeks) {
    REQUIRE_SHARED_FIXTURE(dir, "dbf");
    for (const Fx& fx : fixtures()) {
        SCOPED_TRACE(fx.dbf);
        const std::string dbf_before = testsupport::read_file(dir / fx.dbf);
        const std::string cdx_before = testsupport::read_file(dir / fx.cdx);
        const MiniDbf rows = MiniDbf::read(dir / fx.dbf);
        {
            Workspace ws;
            // MiniDbf returns deleted rows too, and the tags without a filter hold them, so hiding
            // them would shorten the walk.
            ws.settings_mut().deleted_hidden = false;
            UseOptions uo;
            uo.select = true;
            auto t = ws.use(dir / fx.dbf, uo);
            ASSERT_TRUE(t.ok()) << t.error().message;
            Table& x = **t;
            EXPECT_TRUE(x.read_only());
            EXPECT_TRUE(x.index_status().ok());
            auto tags = x.tags();
            ASSERT_EQ(tags.size(), fx.tags.size());
            for (size_t i = 0; i < fx.tags.size(); ++i) {
                const FxTag& want = fx.tags[i];
                SCOPED_TRACE(want.name);
                EXPECT_EQ(tags[i].name, want.name);
                EXPECT_EQ(tags[i].key_text, want.expr);
                EXPECT_EQ(tags[i].for_text, want.not_deleted ? ".NOT.DELETED()" : "");
                const auto order = order_from_rows(rows, want);
                ASSERT_TRUE(x.set_order(want.name).ok());
                EXPECT_EQ(walk(x), order);
                ASSERT_TRUE(x.set_order(static_cast<int>(i) + 1).ok());
                EXPECT_EQ(x.order(), want.name);
                EXPECT_EQ(walk(x), order);
                // Every row's key is found, on a row with that key.
                for (uint32_t r : order) {
                    ASSERT_TRUE(x.go(r).ok());
                    auto v = ws.eval(want.seek_expr);
                    ASSERT_TRUE(v.ok()) << v.error().message;
                    ASSERT_TRUE(x.seek(*v).ok());
                    EXPECT_TRUE(x.found()) << "row " << r;
                    // Equal keys can stand on several rows, and the seek may land on another one
                    // than r. The expression is therefore evaluated again where the seek stopped,
                    // and the values are compared instead of the record numbers.
                    auto again = ws.eval(want.seek_expr);
                    EXPECT_TRUE(again.ok() && again->identical(*v)) << "row " << r;
                }
            }
        }
        EXPECT_EQ(testsupport::read_file(dir / fx.dbf), dbf_before);
        EXPECT_EQ(testsupport::read_file(dir / fx.cdx), cdx_before);
    }
}

// The engine writes to the copies and closes them, and MiniDbf reads them back. The order computed
// from the stored bytes must match the walk in each tag, so a key left out or left stale by a
// write shows up.
TEST(TableIndex, CopiesOfFixtureTablesKeepTheirTagsThroughWrites) {
    REQUIRE_SHARED_FIXTURE(dir, "dbf");
    TempDir d;
    for (const Fx& fx : fixtures()) {
        const std::string folder = std::filesystem::path(fx.dbf).parent_path().string();
        if (folder != "codebase_cblinux" && folder != "codebase_examples") continue;  // keys computed here
        SCOPED_TRACE(fx.dbf);
        testsupport::copy_into(dir / folder, d.path());
        const auto p = d.path() / fx.dbf;
        {
            Workspace ws;
            ws.settings_mut().deleted_hidden = false;
            UseOptions uo;
            uo.select = true;
            auto t = ws.use(p, uo);
            ASSERT_TRUE(t.ok()) << t.error().message;
            Table& x = **t;
            ASSERT_FALSE(x.read_only());
            const bool nulls = folder == "codebase_cblinux";
            for (int i = 0; i < 40; ++i) {
                ASSERT_TRUE(x.append_blank().ok());
                // 37 and 41 have no common factor, so the forty names are all different and arrive
                // out of order: N0, N37, N33, N29. Keys then land in the middle of a tag and not
                // just at its end.
                const std::string name = "N" + std::to_string((i * 37) % 41);
                if (nulls) {
                    ASSERT_TRUE(x.replace("char1", Value(name)).ok());
                    ASSERT_TRUE(x.replace("char2", i % 3 ? Value(name + "x") : Value()).ok());
                    ASSERT_TRUE(x.replace("bin1", Value(std::string(20, static_cast<char>(i)))).ok());
                    ASSERT_TRUE(x.replace("bin2", i % 4 ? Value(std::string(1, static_cast<char>(i))) : Value()).ok());
                    if (i % 5 == 0) {
                        ASSERT_TRUE(x.delete_row().ok());
                    }
                } else {
                    ASSERT_TRUE(x.replace("f_name", Value(name)).ok());
                    ASSERT_TRUE(x.replace("age", Value(i % 90)).ok());
                    ASSERT_TRUE(x.replace("amount", Value(i * 3.25 - 20)).ok());
                    ASSERT_TRUE(x.replace("birth_date", Value(base::make_date(1950 + i, 1 + i % 12, 1))).ok());
                }
            }
            // Rows that came with the file are changed too, so entries the engine did not write
            // have to be found and replaced.
            ASSERT_TRUE(x.go(1).ok());
            ASSERT_TRUE(x.replace(nulls ? "char2" : "l_name", nulls ? Value() : Value("Zed")).ok());
            ASSERT_TRUE(x.go(2).ok());
            ASSERT_TRUE(nulls ? x.recall().ok() : x.delete_row().ok());
            ASSERT_TRUE(x.go_top().ok());
        }
        const MiniDbf rows = MiniDbf::read(p);
        Workspace ws;
        ws.settings_mut().deleted_hidden = false;
        auto t = ws.use(p);
        ASSERT_TRUE(t.ok());
        for (size_t i = 0; i < fx.tags.size(); ++i) {
            SCOPED_TRACE(fx.tags[i].name);
            ASSERT_TRUE((*t)->set_order(fx.tags[i].name).ok());
            EXPECT_EQ(walk(**t), order_from_rows(rows, fx.tags[i]));
        }
    }
}

// Rows 1 to 5 hold F10, A2, F1, B7 and F100. In key order that is A2, B7, F1, F10, F100, or rows
// 2, 4, 3, 1, 5.
TEST(TableIndex, SeekExactNearAndPrefix) {
    TempDir d;
    auto p = d / "docs.dbf";
    {
        auto t = Table::create(p, doc_structure());
        ASSERT_TRUE(t.ok());
        for (const char* n : {"F10", "A2", "F1", "B7", "F100"}) ASSERT_TRUE(add_doc(**t, n, 1, 1).ok());
        ASSERT_TRUE((*t)->add_tag(tag("nrf", "nrf")).ok());
        ASSERT_TRUE((*t)->add_tag(tag("sumad", "suma")).ok());
    }
    Workspace ws;
    UseOptions uo;
    uo.select = true;
    Table& t = **ws.use(p, uo);
    ASSERT_TRUE(t.set_order("NRF").ok());
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{2, 4, 3, 1, 5}));
    // exact asks for the whole key, so "F" fails with it and finds row 3 without it. near decides
    // where a failed seek stops: "C" goes on to the next larger key, F1 in row 3, while "Z" has
    // none after it and ends at 6. The last key is longer than the ten characters of nrf and is
    // not found.
    struct Case {
        const char* key;
        bool exact, near;
        bool found;
        uint32_t recno;  // where the seek leaves the table (6: end of file)
    } cases[] = {
        {"F1", true, false, true, 3},  {"F1", false, false, true, 3}, {"F", true, false, false, 6},
        {"F", false, false, true, 3},  {"F", true, true, false, 3},   {"C", true, true, false, 3},
        {"Z", true, true, false, 6},   {"F100", true, false, true, 5}, {"F1000000000", true, false, false, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.exact ? " exact" : "") + (c.near ? " near" : ""));
        ws.settings_mut().exact = c.exact;
        ws.settings_mut().near = c.near;
        ASSERT_TRUE(t.seek(Value(c.key)).ok());
        EXPECT_EQ(t.found(), c.found);
        EXPECT_EQ(t.recno(), c.recno);
    }
    EXPECT_EQ(t.seek(Value(5.0)).code(), err::data_type_mismatch);
    EXPECT_EQ(t.set_order("nothere").code(), err::index_tag_missing);
    EXPECT_EQ(t.set_order(3).code(), err::index_tag_missing);
}

// The index is built, then changed in shared use, and finally dumped by a separate program. The
// expected lines come from MiniDbf's rows, so neither side of the comparison passes through the
// engine.
TEST(TableIndex, WritesKeepEveryTagAsAnIndependentReaderSeesIt) {
    if (!std::filesystem::exists(cdxtest::kIndexDump)) GTEST_SKIP() << "libdbd-xbase-perl is not installed";
    TempDir d;
    auto p = d / "docs.dbf";
    {
        auto t = Table::create(p, doc_structure());
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE((*t)->add_tag(tag("nrf", "nrf")).ok());
        ASSERT_TRUE((*t)->add_tag(tag("suma", "suma")).ok());
        ASSERT_TRUE((*t)->add_tag(tag("data", "data")).ok());
        ASSERT_TRUE((*t)->add_tag(tag("cmp", "DTOS(data)+nrf")).ok());
        ASSERT_TRUE((*t)->add_tag(tag("vii", "cod_f", ".NOT.DELETED()")).ok());
        // 3001 is prime, so the 3000 nrf keys are all different and arrive scattered. suma repeats
        // every 500 rows and runs from -100 to 523.75, which gives negative keys and six rows to a
        // key.
        for (int i = 0; i < 3000; ++i)
            ASSERT_TRUE(add_doc(**t, "F" + std::to_string((i * 7919) % 3001), (i % 500) * 1.25 - 100, i, "C" + std::to_string(i % 37)).ok());
    }
    EXPECT_TRUE(std::filesystem::exists(d / "docs.cdx"));
    {
        // Shared use: replaces, deletes and appends.
        auto t = Table::open(p);
        ASSERT_TRUE(t.ok()) << t.error().message;
        ASSERT_FALSE((*t)->read_only());
        for (uint32_t r = 5; r <= 3000; r += 15) {
            ASSERT_TRUE((*t)->go(r).ok());
            ASSERT_TRUE((*t)->replace("nrf", Value("R" + std::to_string(r))).ok());
            ASSERT_TRUE((*t)->replace("suma", Value(r * 0.5)).ok());
        }
        // 100 rows, 7 to 2977, are marked deleted. Their entries must leave vii, whose filter they
        // now fail, and stay in the other four tags.
        for (uint32_t r = 7; r <= 3000; r += 30) {
            ASSERT_TRUE((*t)->go(r).ok());
            ASSERT_TRUE((*t)->delete_row().ok());
        }
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(add_doc(**t, "N" + std::to_string(i), i, i, "C9").ok());
        ASSERT_TRUE((*t)->go(1).ok());
    }
    const MiniDbf rows = MiniDbf::read(p);
    ASSERT_EQ(rows.rows.size(), 3100u);
    auto entries = [&](std::vector<std::string> fields, bool not_deleted) {
        std::vector<Entry> e;
        for (size_t r = 0; r < rows.rows.size(); ++r) {
            if (not_deleted && rows.deleted(r)) continue;
            std::string k;
            for (auto& f : fields) k += rows.key(r, rows.field(f));
            e.emplace_back(k, static_cast<uint32_t>(r + 1));
        }
        std::sort(e.begin(), e.end());
        return e;
    };
    struct CharTag {
        const char* name;
        std::vector<std::string> fields;
        bool not_deleted;
    } chars[] = {{"NRF", {"NRF"}, false}, {"CMP", {"DATA", "NRF"}, false}, {"VII", {"COD_F"}, true}};
    for (const auto& c : chars) {
        SCOPED_TRACE(c.name);
        std::vector<Entry> want = entries(c.fields, c.not_deleted);
        if (std::string(c.name) == "CMP")  // DTOS(data): the date's text, not its key
            for (auto& [k, r] : want) k = rows.raw(r - 1, rows.field("DATA")) + rows.raw(r - 1, rows.field("NRF"));
        // The keys of CMP were just replaced by text, so the order made inside entries need not
        // hold any more.
        std::sort(want.begin(), want.end());
        auto got = cdxtest::index_dump(d / "docs.cdx", c.name, "char");
        ASSERT_EQ(got.size(), want.size()) << (got.empty() ? "" : got[0]);
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(base::rtrim(got[i]), std::string(base::rtrim(want[i].first)) + " " + std::to_string(want[i].second)) << i;
    }
    // Numbers and dates are dumped as values, so they are compared with a tolerance and not as
    // text. A date's value is its day number, worked out from the stored characters by from_dtos.
    for (const char* name : {"SUMA", "DATA"}) {
        SCOPED_TRACE(name);
        const bool is_date = std::string(name) == "DATA";
        auto want = entries({name}, false);
        auto got = cdxtest::index_dump(d / "docs.cdx", name, "num");
        ASSERT_EQ(got.size(), want.size()) << (got.empty() ? "" : got[0]);
        for (size_t i = 0; i < want.size(); ++i) {
            const auto [v, r] = cdxtest::num_line(got[i]);
            ASSERT_EQ(r, want[i].second) << got[i];
            const std::string raw = rows.raw(r - 1, rows.field(name));
            const double expect = is_date ? base::from_dtos(raw)->jdn : std::stod(raw);
            ASSERT_NEAR(v, expect, 1e-9) << got[i];
        }
    }
}

// The parent keeps one handle open through all 60 rounds, so it has to notice that the index
// changed under it. done and seen make the two take turns: the child waits for the parent's checks
// before it writes again.
TEST(TableIndex, AnotherProcessSeesEachAppendAndReplaceAtItsNextSeek) {
    TempDir d;
    auto p = d / "docs.dbf";
    {
        auto t = Table::create(p, doc_structure());
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE((*t)->add_tag(tag("nrf", "nrf")).ok());
        ASSERT_TRUE((*t)->add_tag(tag("suma", "suma")).ok());
        for (int i = 0; i < 200; ++i) ASSERT_TRUE(add_doc(**t, "A" + std::to_string(i), i, i).ok());
    }
    Signal done, seen;
    constexpr int kRounds = 60;
    int rc = with_child(
        [&]() -> int {
            auto t = Table::open(p);
            if (!t) return 1;
            for (int i = 0; i < kRounds; ++i) {
                // One append and one replace of an older row's key per round.
                if (!add_doc(**t, "N" + std::to_string(i), 1000 + i, i)) return 2;
                // In round 0 the child appends row 201 with key N0 and turns row 1 from A0 to R0;
                // in round 1 rows 202 and 2 follow.
                if (!(*t)->go(static_cast<uint32_t>(1 + i))) return 3;
                if (!(*t)->replace("nrf", Value("R" + std::to_string(i)))) return 4;
                if (!(*t)->go_top()) return 5;  // the commit point
                done.post();
                if (!seen.wait()) return 6;
            }
            return 0;
        },
        [&] {
            auto t = Table::open(p);
            ASSERT_TRUE(t.ok());
            Table& x = **t;
            ASSERT_TRUE(x.set_order("nrf").ok());
            for (int i = 0; i < kRounds; ++i) {
                ASSERT_TRUE(done.wait());
                ASSERT_TRUE(x.seek(Value("N" + std::to_string(i))).ok());
                EXPECT_TRUE(x.found()) << i;
                EXPECT_EQ(x.recno(), 201u + i);
                ASSERT_TRUE(x.seek(Value("R" + std::to_string(i))).ok());
                EXPECT_TRUE(x.found()) << i;
                EXPECT_EQ(x.recno(), 1u + i);
                ASSERT_TRUE(x.seek(Value("A" + std::to_string(i))).ok());
                // In round 1 the sought key is A1 while A10 to A19 are still there. Not finding it
                // shows that this seek matches the whole key and not a prefix.
                EXPECT_FALSE(x.found()) << "the old key is gone " << i;
                ASSERT_TRUE(x.set_order("suma").ok());
                ASSERT_TRUE(x.seek(Value(1000.0 + i)).ok());
                EXPECT_EQ(x.recno(), 201u + i);
                ASSERT_TRUE(x.set_order("nrf").ok());
                seen.post();
            }
        });
    EXPECT_EQ(rc, 0);
}

// Rows 1 to 50 get F50 down to F1 with suma 0 to 49. The blocks that follow work on the same files
// in turn: open without the index, write without it, build it again, check it, and lose it once
// more. Each closes its table at its end, so their order matters.
TEST(TableIndex, LostIndexFileOpensWithoutTagsAndIsBuiltAgain) {
    TempDir d;
    auto p = d / "docs.dbf";
    {
        auto t = Table::create(p, doc_structure());
        ASSERT_TRUE(t.ok());
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(add_doc(**t, "F" + std::to_string(50 - i), i, i).ok());
        ASSERT_TRUE((*t)->add_tag(tag("nrf", "nrf")).ok());
        ASSERT_TRUE((*t)->add_tag(tag("suma", "suma")).ok());
    }
    std::filesystem::remove(d / "docs.cdx");
    {
        // Read-only it does not open, unless it is to be read as far as it goes.
        OpenOptions ro;
        ro.read_only = true;
        EXPECT_EQ(Table::open(p, ro).code(), err::structural_index_missing);
        ro.validate_header = false;
        auto t = Table::open(p, ro);
        ASSERT_TRUE(t.ok());
        EXPECT_EQ((*t)->index_status().code(), err::structural_index_missing);
    }
    {
        // Shared and writable: no tags, 1707 told, rows still written.
        auto t = Table::open(p);
        ASSERT_TRUE(t.ok()) << t.error().message;
        EXPECT_EQ((*t)->index_status().code(), err::structural_index_missing);
        EXPECT_TRUE((*t)->tags().empty());
        // This row, number 51, is written while there is no index. The checks after the rebuild
        // expect it first in suma order, as -1 is the smallest value, and find it by its key F0.
        ASSERT_TRUE(add_doc(**t, "F0", -1, 1).ok());
        EXPECT_EQ((*t)->add_tag(tag("nrf", "nrf")).code(), err::exclusive_required);
    }
    {
        // The rebuild: the tags created again in their order, the file and its flag back.
        auto t = open_table(p, true);
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE((*t)->add_tag(tag("nrf", "nrf")).ok());
        ASSERT_TRUE((*t)->add_tag(tag("suma", "suma")).ok());
        EXPECT_TRUE((*t)->index_status().ok());
    }
    {
        auto t = Table::open(p);
        ASSERT_TRUE(t.ok());
        ASSERT_EQ((*t)->tags().size(), 2u);
        EXPECT_EQ((*t)->tags()[0].name, "NRF");
        EXPECT_EQ((*t)->tags()[1].key_text, "suma");
        ASSERT_TRUE((*t)->set_order("suma").ok());
        auto w = walk(**t);
        ASSERT_EQ(w.size(), 51u);
        EXPECT_EQ(w.front(), 51u);
        ASSERT_TRUE((*t)->set_order("nrf").ok());
        ASSERT_TRUE((*t)->seek(Value("F0")).ok());
        EXPECT_EQ((*t)->recno(), 51u);
    }
    {
        // A reindex writes the file anew, also when it went missing while the table was open.
        auto t = open_table(p, true);
        ASSERT_TRUE(t.ok());
        std::filesystem::remove(d / "docs.cdx");
        ASSERT_TRUE((*t)->go(3).ok());
        ASSERT_TRUE((*t)->reindex().ok());
        EXPECT_EQ((*t)->recno(), 3u);
        ASSERT_TRUE((*t)->replace("nrf", Value("A1")).ok());
    }
    auto t = Table::open(p);
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE((*t)->set_order("nrf").ok());
    // No move followed the replace to A1, so closing the table had to finish it. Row 3 comes first
    // because A1 sorts before the F keys, which shows the change reached the rebuilt index.
    EXPECT_EQ(walk(**t).front(), 3u);
    EXPECT_EQ(walk(**t).size(), 51u);
}

TEST(TableIndex, UpkeepRulesOfUniqueCandidateFilteredAndDescendingTags) {
    TempDir d;
    auto p = d / "docs.dbf";
    auto made = Table::create(p, doc_structure());
    ASSERT_TRUE(made.ok());
    Table& t = **made;
    // Rows 1 to 5 hold B, A, B, C, A with id 1 to 5. The unique tag takes the first row of each
    // key, which gives rows 2, 1 and 4. The descending one lists equal keys from the highest
    // record down, so B comes as 3, 1.
    for (const char* n : {"B", "A", "B", "C", "A"}) ASSERT_TRUE(add_doc(t, n, 1, 1).ok());
    TagInfo uniq = tag("u", "nrf");
    uniq.unique = true;
    TagInfo desc = tag("d", "nrf");
    desc.descending = true;
    TagInfo cand = tag("c", "id");
    cand.candidate = true;
    ASSERT_TRUE(t.add_tag(uniq).ok());
    ASSERT_TRUE(t.add_tag(desc).ok());
    ASSERT_TRUE(t.add_tag(cand).ok());
    ASSERT_TRUE(t.add_tag(tag("live", "nrf", ".NOT.DELETED()")).ok());
    Workspace ws;
    ws.settings_mut().deleted_hidden = false;
    t.attach(&ws, "docs");

    ASSERT_TRUE(t.set_order("u").ok());
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{2, 1, 4}));
    // The row that held a unique key leaves it: the next row with that key takes its place.
    ASSERT_TRUE(t.go(2).ok());
    ASSERT_TRUE(t.replace("nrf", Value("D")).ok());
    // With row 2 changed from A to D, key A falls to row 5 and the new key D lands last. Row 5 had
    // no entry in this tag before, so the upkeep had to add one for a row nobody wrote.
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{5, 1, 4, 2}));
    ASSERT_TRUE(t.set_order("d").ok());
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{2, 4, 3, 1, 5}));

    // Candidate keys: a replace to a key another row holds, a second blank key.
    ASSERT_TRUE(t.go(3).ok());
    ASSERT_TRUE(t.replace("id", Value(1)).ok());
    // The replace itself succeeds; the key is tested when the row is left, so go_top is where the
    // error comes. The table stays on row 3 with the change kept until table_revert.
    EXPECT_EQ(t.go_top().code(), err::unique_violated);
    EXPECT_EQ(t.get("id")->as_number(), 1) << "the refused change stays pending";
    EXPECT_EQ(t.table_revert(), 1u);
    ASSERT_TRUE(t.go(3).ok());
    EXPECT_EQ(t.get("id")->as_number(), 3) << "the file keeps the row as stored";
    ASSERT_TRUE(t.append_blank().ok());
    // A blank row has id 0. Row 6 may hold that key, but a second blank row would repeat it, so
    // the append is refused and no row is added. Once row 6 gets id 6, key 0 is free and the next
    // append succeeds.
    EXPECT_EQ(t.append_blank().code(), err::unique_violated);
    EXPECT_EQ(t.row_count(), 6u);
    ASSERT_TRUE(t.replace("id", Value(6)).ok());
    ASSERT_TRUE(t.append_blank().ok());
    EXPECT_EQ(t.row_count(), 7u);

    // A filtered tag follows the deletion mark.
    ASSERT_TRUE(t.set_order("live").ok());
    const size_t live = walk(t).size();
    ASSERT_TRUE(t.go(1).ok());
    ASSERT_TRUE(t.delete_row().ok());
    EXPECT_EQ(walk(t).size(), live - 1);
    ASSERT_TRUE(t.go(1).ok());
    ASSERT_TRUE(t.recall().ok());
    EXPECT_EQ(walk(t).size(), live);

    // Deleting every tag removes the index file and the header's flag.
    for (const char* n : {"u", "d", "c", "live"}) ASSERT_TRUE(t.delete_tag(n).ok());
    EXPECT_FALSE(t.flags_structural_index());
    EXPECT_FALSE(std::filesystem::exists(d / "docs.cdx"));
    EXPECT_TRUE(t.order().empty());
    made->reset();
    // Bit 0 of header byte 28 tells that the table has a structural index. It is read from the
    // file after the close.
    EXPECT_FALSE(testsupport::read_file(p)[28] & 1);

    // Read-only and shared tables take no new tags.
    OpenOptions ro;
    ro.read_only = true;
    auto r = Table::open(p, ro);
    // The table opens read-only although docs.cdx is gone: with the flag cleared no index is
    // expected, unlike in the lost-index test.
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)->add_tag(tag("nrf", "nrf")).code(), err::read_only);
    r->reset();
    auto s = Table::open(p);
    EXPECT_EQ((*s)->add_tag(tag("nrf", "nrf")).code(), err::exclusive_required);
}

// In exclusive use new keys may wait outside the index until a tag is used, so the seeks, the
// walks and the close have to bring them in first. A row changed again before that point must end
// up with just its latest key.
TEST(TableIndex, ExclusiveAppendsReachTheTagsWhenTheyAreUsed) {
    TempDir d;
    auto p = d / "docs.dbf";
    auto made = Table::create(p, doc_structure());
    ASSERT_TRUE(made.ok());
    Table& t = **made;
    ASSERT_TRUE(t.add_tag(tag("nrf", "nrf")).ok());
    ASSERT_TRUE(t.add_tag(tag("suma", "suma")).ok());
    ASSERT_TRUE(t.set_order("nrf").ok());
    // A few rows, one changed again before any seek; then many (indexed by a rebuild).
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(add_doc(t, "B" + std::to_string(i), i, i).ok());
    ASSERT_TRUE(t.go(4).ok());
    ASSERT_TRUE(t.replace("nrf", Value("A0")).ok());
    ASSERT_TRUE(t.seek(Value("A0")).ok());
    EXPECT_EQ(t.recno(), 4u);
    // Row 4 was appended as B3 and became A0 before any seek, so B3 must not be in the tag at all.
    ASSERT_TRUE(t.seek(Value("B3")).ok());
    EXPECT_FALSE(t.found());
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(add_doc(t, "C" + std::to_string(i), 100 + i, i).ok());
    ASSERT_TRUE(t.go(5010).ok());
    ASSERT_TRUE(t.replace("suma", Value(-1.0)).ok());
    ASSERT_TRUE(t.set_order("suma").ok());
    auto w = walk(t);
    ASSERT_EQ(w.size(), 5010u);
    EXPECT_EQ(w.front(), 5010u);
    // Rows 11 to 5010 have suma 100 and up, except the last, now -1. That one comes first, and row
    // 1 with suma 0 second.
    EXPECT_EQ(w[1], 1u);
    ASSERT_TRUE(t.set_order("nrf").ok());
    ASSERT_TRUE(t.seek(Value("C4999")).ok());
    EXPECT_EQ(t.recno(), 5010u);
    // Rows appended last are in the file when the table closes.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(add_doc(t, "D" + std::to_string(i), 0, i).ok());
    // Rows 5011 to 5013 were not followed by a seek or a walk, so closing the table is what must
    // put their keys into the file.
    made->reset();
    auto again = Table::open(p);
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE((*again)->set_order("nrf").ok());
    ASSERT_TRUE((*again)->seek(Value("D2")).ok());
    EXPECT_EQ((*again)->recno(), 5013u);
    EXPECT_EQ(walk(**again).size(), 5013u);
}

// Deleting a row takes its key out of the very tag being walked. skip then has to go on from the
// place where the key stood; a restart or an early end would give another count than 10.
TEST(TableIndex, DeletingRowsWhileWalkingAFilteredOrderGoesOn) {
    TempDir d;
    for (bool cursor : {true, false}) {
        SCOPED_TRACE(cursor ? "cursor" : "table");
        Workspace ws;
        Table* t = nullptr;
        if (cursor) {
            t = *ws.create_cursor("c", doc_structure());
        } else {
            auto made = Table::create(d / "docs.dbf", doc_structure());
            ASSERT_TRUE(made.ok());
            t = *ws.adopt(std::move(*made));
        }
        for (int i = 0; i < 30; ++i) ASSERT_TRUE(add_doc(*t, i % 3 ? "B" : "A", i, i).ok());
        // add_tag makes the new tag the current order, so the walk below runs by it without
        // set_order.
        ASSERT_TRUE(t->add_tag(tag("live", "nrf", ".NOT.DELETED()")).ok());
        // Every B row deleted on the way; the A rows are all visited.
        int seen_a = 0;
        ASSERT_TRUE(t->go_top().ok());
        while (!t->eof()) {
            if (text(*t, "nrf") == "B") {
                ASSERT_TRUE(t->delete_row().ok());
            } else {
                ++seen_a;
            }
            ASSERT_TRUE(t->skip(1).ok());
        }
        EXPECT_EQ(seen_a, 10);
        // With deleted rows shown, the count of 10 comes from the tag's filter: the table still
        // has 30 rows, 20 of them marked.
        ws.settings_mut().deleted_hidden = false;
        EXPECT_EQ(walk(*t).size(), 10u);
    }
}

TEST(TableIndex, DamagedIndexFilesAreToldNeverOverrun) {
    TempDir d;
    auto p = d / "docs.dbf";
    {
        auto t = Table::create(p, doc_structure());
        ASSERT_TRUE(t.ok());
        for (int i = 0; i < 2000; ++i) ASSERT_TRUE(add_doc(**t, "F" + std::to_string(i), i, i).ok());
        ASSERT_TRUE((*t)->add_tag(tag("nrf", "nrf")).ok());
    }
    const std::string good = testsupport::read_file(d / "docs.cdx");
    // A node of the tag (its root, written last) damaged: moves in its order fail with the error.
    std::string bad = good;
    std::fill(bad.end() - 512, bad.end(), '\xFF');
    testsupport::write_file(d / "docs.cdx", bad);
    {
        auto t = Table::open(p);
        ASSERT_TRUE(t.ok()) << t.error().message;
        ASSERT_TRUE((*t)->set_order("nrf").ok());
        Status s = (*t)->go_top();
        EXPECT_FALSE(s.ok());
        EXPECT_FALSE((*t)->seek(Value("F1")).ok());
        // Going to a row by its number does not need the index, so it works with the tag damaged.
        ASSERT_TRUE((*t)->go(5).ok());
        // The refusal may come from the replace or from leaving the row, so the test just asks
        // that the two do not both succeed.
        EXPECT_FALSE((*t)->replace("nrf", Value("X")).ok() && (*t)->go(6).ok()) << "a write the index cannot take is refused";
    }
    // The tag directory damaged: the table opens without tags (114), and the tags can be made again.
    bad = good;
    std::fill(bad.begin(), bad.begin() + 1024, '\xFF');
    testsupport::write_file(d / "docs.cdx", bad);
    OpenOptions ex;
    ex.exclusive = true;
    auto t = Table::open(p, ex);
    ASSERT_TRUE(t.ok()) << t.error().message;
    EXPECT_EQ((*t)->index_status().code(), err::index_corrupt);
    EXPECT_TRUE((*t)->tags().empty());
    ASSERT_TRUE((*t)->add_tag(tag("nrf", "nrf")).ok());
    EXPECT_TRUE((*t)->index_status().ok());
    // The new tag is already the current order. F1999 stands in the last row, 2000, so finding it
    // there shows the tag was built from the table's rows and not from the damaged file.
    ASSERT_TRUE((*t)->seek(Value("F1999")).ok());
    EXPECT_EQ((*t)->recno(), 2000u);
}
