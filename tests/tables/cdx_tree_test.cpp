// Tags written here: bulk builds, single-key upkeep against a model, cursors, tag management.
#include <random>

#include "cdx_test_support.h"
#include "tables/cdx/cdx_format.h"

using namespace tables;
using namespace cdxtest;

namespace {

// A tag's expected content: each record's key (one key per record, as a table has).
using Model = std::map<uint32_t, std::string>;

// Turns the record-to-key map into entries and sorts them. Descending reverses the whole list,
// records of equal keys included: a key on records 5 and 9 is listed as 9, then 5.
std::vector<uint32_t> model_order(const Model& m, bool descending) {
    std::vector<Entry> e;
    for (auto& [r, k] : m) e.emplace_back(k, r);
    return expected_order(e, descending);
}

// One run of the random test. The cases below fill it by position, so a new member belongs at the
// end with a default value.
struct RandomCase {
    uint32_t seed;
    Kind kind;
    // For a nullable tag this includes the mark byte, so width 21 leaves 20 bytes of text.
    int width;
    bool descending;
    bool nullable;
    // Applies to the first opening only; the file is reopened without it.
    bool exclusive;
    int initial;  // keys of the bulk build
    int ops;
    size_t cache = 40000;  // nodes kept in memory
    size_t cache_bytes = size_t{1} << 30;  // and their memory
};

// Keys with many repeats and shared prefixes, so that splits, compression and duplicates all occur.
std::string random_key(std::mt19937& rng, const CdxTagDef& def) {
    // About one key in seven is null, so many records share the null key.
    if (def.nullable && rng() % 7 == 0) return cdx_make_key(def, Value::null_of(def.info.key_kind));
    if (def.info.key_kind == Kind::Number) {
        // Only 2000 values, from -1000 to 999, so runs of thousands of records repeat them.
        const int v = static_cast<int>(rng() % 2000) - 1000;
        // Both arms become double, so Value receives a double for whole numbers too. The two arms
        // can also meet: 14 / 7.0 makes the same key as a plain 2.
        return cdx_make_key(def, Value(rng() % 2 ? v : v / 7.0));
    }
    std::string s;
    // Lengths go from 0 to the full text width, so completely blank and completely filled keys
    // both occur.
    const int len = static_cast<int>(rng() % (def.info.key_width - (def.nullable ? 1 : 0) + 1));
    // The first three characters are A or B only, which gives long shared prefixes. Later ones add
    // a blank, which at the end of a key cannot be told from fill, and 0x80, which must sort above
    // ASCII.
    for (int i = 0; i < len; ++i) s += "AB Cz\x80"[rng() % (i < 3 ? 2 : 6)];
    return cdx_make_key(def, Value(s));
}

// Verifies the structure first, then the count, then both walks. A failed ASSERT returns from here
// only; the calling test carries on.
void expect_same(CdxIndex& ix, const Model& m, bool descending) {
    auto n = ix.verify();
    ASSERT_TRUE(n.ok()) << n.error().message;
    ASSERT_EQ(n->keys, m.size());
    const auto want = model_order(m, descending);
    ASSERT_EQ(scan(ix), want);
    ASSERT_EQ(scan(ix, true), std::vector<uint32_t>(want.rbegin(), want.rend()));
}

class CdxRandom : public ::testing::TestWithParam<RandomCase> {};

// Goes through bulk build, random changes, closing and reopening, and emptying, with the model
// compared after each stage.
TEST_P(CdxRandom, ChangesKeepTheTreeValidAndMatchTheModel) {
    const RandomCase rc = GetParam();
    testsupport::TempDir tmp;
    const auto path = tmp / "t.cdx";
    const CdxTagDef def = tag_def("K", rc.kind, rc.width, rc.descending, rc.nullable);
    // One generator supplies both the choices and the keys, so an added or removed call changes
    // everything that follows for each seed.
    std::mt19937 rng(rc.seed);
    Model model;
    // Numbers only grow here, so an erased record does not come back under its old number during
    // the random changes.
    uint32_t next_rec = 1;
    {
        auto f = CdxFile::create(path, {.exclusive = rc.exclusive, .cache_nodes = rc.cache, .cache_bytes = rc.cache_bytes});
        ASSERT_TRUE(f.ok()) << f.error().message;
        CdxKeys keys(def);
        for (int i = 0; i < rc.initial; ++i) {
            model[next_rec] = random_key(rng, def);
            // The key is stored in the model first and taken from there, so both sides hold the
            // same bytes.
            keys.add(model[next_rec], next_rec);
            ++next_rec;
        }
        ASSERT_TRUE((*f)->add_tag(def, std::move(keys)).ok());
        auto ix = (*f)->open_tag("K", rc.kind);
        ASSERT_TRUE(ix.ok());
        // Checks the bulk build alone before any change; with initial 0 this is an empty tree.
        expect_same(**ix, model, rc.descending);
        for (int op = 0; op < rc.ops; ++op) {
            // 0 to 4 insert, 5 to 7 erase, 8 and 9 replace. Inserts outnumber plain erasures by a
            // fifth of the operations, so 20000 operations leave about 4000 keys.
            const unsigned what = rng() % 10;
            if (what < 5 || model.empty()) {
                const uint32_t r = (rng() % 4 == 0 && next_rec > 1) ? next_rec++ : next_rec++;
                model[r] = random_key(rng, def);
                ASSERT_TRUE((*ix)->insert(model[r], r).ok());
            } else {
                // An empty model always takes the insert branch, so the remainder by its size is
                // defined here.
                auto it = std::next(model.begin(), static_cast<long>(rng() % model.size()));
                // Must use the key the model still holds; the model is changed only after the
                // index has given up the old entry.
                ASSERT_TRUE((*ix)->erase(it->second, it->first).ok());
                if (what < 8) {
                    model.erase(it);
                } else {  // a replace: the record takes another key
                    it->second = random_key(rng, def);
                    ASSERT_TRUE((*ix)->insert(it->second, it->first).ok());
                }
            }
            // The check walks the whole tree twice, so it runs only at operations 0, 997, 1994 and
            // so on.
            if (op % 997 == 0) expect_same(**ix, model, rc.descending);
        }
        expect_same(**ix, model, rc.descending);
    }
    // Written and closed: another opening reads the same tree.
    auto f = CdxFile::open(path, {.cache_nodes = rc.cache, .cache_bytes = rc.cache_bytes});
    ASSERT_TRUE(f.ok()) << f.error().message;
    auto ix = (*f)->open_tag("K", rc.kind);
    ASSERT_TRUE(ix.ok());
    expect_same(**ix, model, rc.descending);
    // Emptied key by key, the tree stays valid down to an empty root.
    for (auto& [r, k] : model) ASSERT_TRUE((*ix)->erase(k, r).ok());
    // Cleared only after the loop, which takes the keys to erase from the model itself.
    model.clear();
    expect_same(**ix, model, rc.descending);
    // An emptied tree must accept keys again. The model gets its key from the same make_key call,
    // so the test assumes nothing about how an empty Value is encoded.
    ASSERT_TRUE((*ix)->insert((*ix)->make_key(Value()), 5).ok());
    model[5] = (*ix)->make_key(Value());
    expect_same(**ix, model, rc.descending);
}

// Values follow the members of RandomCase. The width 3 case can form only 15 different keys (up to
// three letters, each A or B), so its 20000 operations work on very long runs of equal keys.
INSTANTIATE_TEST_SUITE_P(
    Seeds, CdxRandom,
    ::testing::Values(RandomCase{1, Kind::Text, 10, false, false, false, 0, 3000},
                      RandomCase{2, Kind::Text, 10, false, false, true, 2000, 6000},
                      RandomCase{3, Kind::Text, 60, true, false, false, 500, 3000},
                      RandomCase{4, Kind::Text, 240, false, false, true, 300, 2000},   // two keys per interior node
                      RandomCase{5, Kind::Text, 21, false, true, true, 1000, 4000},    // nullable
                      RandomCase{6, Kind::Number, 8, false, false, true, 3000, 8000},
                      RandomCase{7, Kind::Number, 8, true, false, false, 100, 3000},
                      RandomCase{8, Kind::Number, 4, false, false, true, 4000, 4000},  // integer keys
                      RandomCase{9, Kind::Text, 3, false, false, true, 0, 20000},
                      // Caches far smaller than the tree: nodes leave memory and come back.
                      RandomCase{10, Kind::Text, 40, false, false, true, 3000, 6000, 16},
                      RandomCase{11, Kind::Text, 40, true, false, false, 3000, 3000, 16},
                      // Long keys in a cache bounded by its memory (a few dozen nodes).
                      RandomCase{12, Kind::Text, 200, false, false, true, 2000, 4000, 40000, 64 << 10},
                      RandomCase{13, Kind::Text, 200, false, false, false, 2000, 3000, 40000, 64 << 10}));

// Compares two trees with the same content, one built in bulk and one filled by ascending inserts.
// Splitting each full leaf in half would leave the second with nearly twice the leaves.
TEST(CdxTree, AppendedKeysFillTheirLeaves) {
    testsupport::TempDir tmp;
    const CdxTagDef def = tag_def("N", Kind::Number, 8);
    auto f = CdxFile::create(tmp / "a.cdx");
    ASSERT_TRUE(f.ok());
    CdxKeys keys(def);
    for (uint32_t r = 1; r <= 20000; ++r) keys.add(cdx_make_key(def, Value(static_cast<int>(r) * 3)), r);
    // Differs from the bulk-built tag in name only, so the leaf counts are comparable and keys
    // made with def fit both tags.
    CdxTagDef one = def;
    one.info.name = "ONE";
    ASSERT_TRUE((*f)->add_tag(def, std::move(keys)).ok());
    ASSERT_TRUE((*f)->add_tag(one, CdxKeys(one)).ok());
    auto ix = (*f)->open_tag("ONE", Kind::Number);
    for (uint32_t r = 1; r <= 20000; ++r) ASSERT_TRUE((*ix)->insert(cdx_make_key(def, Value(static_cast<int>(r) * 3)), r).ok());
    const auto appended = (*ix)->verify();
    const auto built = (*(*f)->open_tag("N", Kind::Number))->verify();
    ASSERT_TRUE(appended.ok() && built.ok());
    EXPECT_EQ(appended->keys, 20000u);
    // The allowance is a twentieth, rounded down: 100 built leaves permit 105 appended ones.
    EXPECT_LE(appended->leaves, built->leaves + built->leaves / 20) << "keys appended one by one leave half-empty leaves";
}

TEST(CdxTree, CursorWalksSeeksAndSurvivesChanges) {
    testsupport::TempDir tmp;
    auto f = CdxFile::create(tmp / "c.cdx");
    ASSERT_TRUE(f.ok());
    // Both tags live in one file, and each expected pair below gives the descending result first.
    for (bool desc : {false, true}) {
        SCOPED_TRACE(desc ? "descending" : "ascending");
        const std::string name = desc ? "D" : "A";
        const CdxTagDef def = tag_def(name, Kind::Text, 4, desc);
        // Records 1..600 with keys "000 ".."599 " and each key also on record 1000+i for i%3==0.
        CdxKeys keys(def);
        // Makes 800 entries: 600 keys, of which 200 have a second record. Key "300" is on records
        // 301 and 1300, key "301" on 302 alone.
        for (uint32_t i = 0; i < 600; ++i) {
            char k[8];
            // Three digits in a four-byte key; the missing byte is filled with a blank, hence "250
            // " further down.
            std::snprintf(k, sizeof k, "%03u", i);
            keys.add(k, i + 1);
            if (i % 3 == 0) keys.add(k, 1000 + i);
        }
        ASSERT_TRUE((*f)->add_tag(def, std::move(keys)).ok());
        auto ix = (*f)->open_tag(name, Kind::Text);
        ASSERT_TRUE(ix.ok());
        auto c = (*ix)->cursor();
        // Exact and partial seeks, in the tag's order.
        EXPECT_EQ(c->seek("300", false), std::make_pair(desc ? 1300u : 301u, true));
        EXPECT_EQ(c->next(), desc ? 301u : 1300u);
        EXPECT_EQ(c->seek("30", true), std::make_pair(desc ? 1309u : 301u, true));  // "309" comes first downwards
        EXPECT_EQ(c->seek("30", false).second, false);
        EXPECT_EQ(c->seek("300 x", false), std::make_pair(desc ? 1300u : 301u, true));  // cut to the key length
        auto miss = c->seek("30a", false);  // between "309" and "310"
        EXPECT_FALSE(miss.second);
        // Upwards the next key is "310", on record 311 alone. Downwards it is "309", on 310 and
        // 1309, and the higher record comes first.
        EXPECT_EQ(miss.first, desc ? 1309u : 311u);
        if (!desc) {
            EXPECT_EQ(c->seek("9", true), std::make_pair(0u, false));
            EXPECT_EQ(c->next(), 0u);
            EXPECT_EQ(c->prev(), 600u);  // back from the end: the last key
        } else {
            // An empty partial key matches every key, so the seek stops at the first entry in the
            // tag's order, "599" on record 600.
            EXPECT_EQ(c->seek("", true), std::make_pair(600u, true));
            // "/" is the character just before "0", so in descending order it lies past the last
            // entry, and prev() returns to that entry.
            EXPECT_EQ(c->seek("/", true), std::make_pair(0u, false));  // below every key
            EXPECT_EQ(c->prev(), 1u);
        }
        // Both ends.
        EXPECT_EQ(c->first(), desc ? 600u : 1u);
        // Stepping off the front gives 0 but keeps the place, so the next step returns to the
        // first entry.
        EXPECT_EQ(c->prev(), 0u);
        EXPECT_EQ(c->next(), desc ? 600u : 1u);
        EXPECT_EQ(c->last(), desc ? 1u : 600u);
        EXPECT_EQ(c->next(), 0u);
        // The current entry erased: the walk goes on from where it stood.
        ASSERT_TRUE(c->locate("250 ", 251));
        ASSERT_TRUE((*ix)->erase("250 ", 251).ok());
        // The neighbour goes too, so upwards the walk must pass over two missing entries to reach
        // "252" on record 253. Downwards it goes straight to "249", whose higher record is 1249.
        ASSERT_TRUE((*ix)->erase("251 ", 252).ok());
        EXPECT_EQ(c->next(), desc ? 1249u : 253u);
        ASSERT_TRUE((*ix)->insert("249 ", 2000).ok());
        // 2000 is the highest record of "249". Upwards that is the last entry before "252";
        // downwards it is the one just ahead of record 1249.
        EXPECT_EQ(c->prev(), 2000u);
        EXPECT_FALSE(c->locate("250 ", 251));
        EXPECT_TRUE((*ix)->contains("249 ", 250));
        EXPECT_TRUE((*ix)->contains("249 ", 2000));
        EXPECT_FALSE((*ix)->contains("253 ", 254));
        // 600 first records and 200 second ones, less two erased, plus one inserted: 799.
        EXPECT_EQ((*ix)->verify()->keys, 600u + 200u - 2u + 1u);
    }
}

TEST(CdxTree, ClearEmptiesATagOfManyLevels) {
    testsupport::TempDir tmp;
    const auto path = tmp / "z.cdx";
    const CdxTagDef def = tag_def("Z", Kind::Text, 30);
    {
        auto f = CdxFile::create(path);
        ASSERT_TRUE(f.ok());
        CdxKeys keys(def);
        // 31 and 5003 have no common factor, so the 5000 keys all differ, and they are added out
        // of order: record 1 gets "k31", record 162 gets "k19".
        for (uint32_t r = 1; r <= 5000; ++r) keys.add("k" + std::to_string(r * 31 % 5003), r);
        ASSERT_TRUE((*f)->add_tag(def, std::move(keys)).ok());
        auto ix = (*f)->open_tag("Z");
        // More than two levels means that clearing has interior nodes below the root to deal with,
        // besides the leaves.
        ASSERT_GT((*ix)->verify()->depth, 2);
        ASSERT_TRUE((*ix)->clear().ok());
        EXPECT_EQ((*ix)->verify()->keys, 0u);
        EXPECT_EQ((*ix)->cursor()->first(), 0u);
        // The index object opened before the clear stays usable. "b" goes in before "a", so the
        // later order 1, 2 can come only from the keys.
        ASSERT_TRUE((*ix)->insert("b", 2).ok());
        ASSERT_TRUE((*ix)->insert("a", 1).ok());
    }
    auto f = CdxFile::open(path);
    auto ix = (*f)->open_tag("Z");
    EXPECT_EQ(scan(**ix), (std::vector<uint32_t>{1, 2}));
    // Two keys fit in a root that is itself a leaf, which counts as one level.
    EXPECT_EQ((*ix)->verify()->depth, 1);
}

// The two kinds treat a repeated key differently: a unique tag accepts the call and keeps one
// entry, a candidate tag returns an error.
TEST(CdxTree, UniqueAndCandidateTags) {
    testsupport::TempDir tmp;
    auto f = CdxFile::create(tmp / "u.cdx");
    ASSERT_TRUE(f.ok());
    CdxTagDef u = tag_def("U", Kind::Text, 2);
    u.info.unique = true;
    CdxTagDef c = tag_def("C", Kind::Text, 2);
    c.info.candidate = true;
    CdxKeys uk(u);
    // Added as 3, 1, 2 on purpose: the entry kept is the one with the lowest record, not the one
    // added first.
    for (uint32_t r : {3u, 1u, 2u}) uk.add("AA", r);
    uk.add("BB", 4);
    ASSERT_TRUE((*f)->add_tag(u, std::move(uk)).ok());
    auto ui = (*f)->open_tag("U");
    EXPECT_EQ(scan(**ui), (std::vector<uint32_t>{1, 4}));  // the first record of each key
    // Succeeds although nothing is stored, so a caller cannot tell from the status whether an
    // entry was added.
    ASSERT_TRUE((*ui)->insert("BB", 9).ok());
    EXPECT_EQ(scan(**ui), (std::vector<uint32_t>{1, 4}));

    CdxKeys dup(c);
    dup.add("AA", 1);
    dup.add("AA", 2);
    EXPECT_EQ((*f)->add_tag(c, std::move(dup)).code(), err::unique_violated);
    CdxKeys ck(c);
    ck.add("AA", 1);
    // The refused build above must leave nothing behind, since the same name is now added afresh.
    ASSERT_TRUE((*f)->add_tag(c, std::move(ck)).ok());
    auto ci = (*f)->open_tag("C");
    EXPECT_EQ((*ci)->insert("AA", 2).code(), err::unique_violated);
    // The same key on the same record is not a violation, and the scan below shows that it is not
    // stored twice.
    EXPECT_TRUE((*ci)->insert("AA", 1).ok());
    EXPECT_TRUE((*ci)->insert("AB", 2).ok());
    EXPECT_EQ(scan(**ci), (std::vector<uint32_t>{1, 2}));
}

TEST(CdxTree, TagsAreCreatedReplacedRebuiltAndDeleted) {
    testsupport::TempDir tmp;
    const auto path = tmp / "m.cdx";
    {
        auto f = CdxFile::create(path);
        ASSERT_TRUE(f.ok());
        EXPECT_EQ(CdxFile::create(path).code(), err::file_exists);
        // More tags than one directory leaf holds.
        for (int i = 0; i < 60; ++i) {
            // Names run from T59 down to T0, so the order of creation differs from the order of
            // names and tags() must return the former.
            CdxTagDef d = tag_def("T" + std::to_string(59 - i), Kind::Text, 5);
            d.info.key_text = "UPPER(nume" + std::to_string(i) + ")";
            if (i % 2) d.info.for_text = ".NOT.DELETED()";
            CdxKeys k(d);
            k.add("x", 1);
            ASSERT_TRUE((*f)->add_tag(d, std::move(k)).ok()) << i;
        }
        auto tags = (*f)->tags();
        ASSERT_EQ(tags->size(), 60u);
        for (int i = 0; i < 60; ++i) {
            EXPECT_EQ((*tags)[i].info.name, "T" + std::to_string(59 - i));
            EXPECT_EQ((*tags)[i].info.key_text, "UPPER(nume" + std::to_string(i) + ")");
            EXPECT_EQ((*tags)[i].info.for_text, i % 2 ? ".NOT.DELETED()" : "");
        }
        // Replacing a tag puts it last; rebuilding keeps its place; a deleted tag is gone for its users.
        auto old = (*f)->open_tag("T59");
        ASSERT_TRUE(old.ok());
        // The lower-case name replaces T59, and the name reads back in upper case after reopening.
        CdxTagDef r = tag_def("t59", Kind::Number, 8);
        CdxKeys rk(r);
        rk.add(cdx_make_key(r, Value(2.5)), 7);
        ASSERT_TRUE((*f)->add_tag(r, std::move(rk)).ok());
        // The index was opened on the tag that was replaced. It must not write into the new tag of
        // the same name, whose keys have another kind and width.
        EXPECT_EQ((*old)->insert("abc", 2).code(), err::index_tag_missing);
        CdxTagDef t58 = tag_def("T58", Kind::Text, 5);
        CdxKeys k58(t58);
        k58.add("zz", 3);
        k58.add("aa", 4);
        ASSERT_TRUE((*f)->rebuild_tag("T58", std::move(k58)).ok());
        ASSERT_TRUE((*f)->delete_tag("T0").ok());
        EXPECT_EQ((*f)->delete_tag("T0").code(), err::index_tag_missing);
    }
    auto f = CdxFile::open(path);
    ASSERT_TRUE(f.ok());
    auto tags = (*f)->tags();
    // Replacing leaves the count at 60 and deleting T0 takes one away. T59 has moved from first to
    // last, so T58 now leads.
    ASSERT_EQ(tags->size(), 59u);
    EXPECT_EQ((*tags)[0].info.name, "T58");
    EXPECT_EQ(tags->back().info.name, "T59");
    EXPECT_EQ(tags->back().info.key_width, 8);
    auto t58 = (*f)->open_tag("T58");
    // "aa" is on record 4 and "zz" on 3; rebuilding sorted the keys and dropped the old "x" entry.
    EXPECT_EQ(scan(**t58), (std::vector<uint32_t>{4, 3}));
    auto t59 = (*f)->open_tag("T59", Kind::Number);
    auto c = (*t59)->cursor();
    EXPECT_EQ(c->seek((*t59)->make_key(Value(2.5)), false), std::make_pair(7u, true));
    EXPECT_EQ((*f)->open_tag("T0").code(), err::index_tag_missing);
}

TEST(CdxTree, BadTagDefinitionsAreRefused) {
    testsupport::TempDir tmp;
    auto f = CdxFile::create(tmp / "b.cdx");
    ASSERT_TRUE(f.ok());
    struct Bad {
        CdxTagDef def;
        int code;
    };
    // Each text is given alone nowhere else; here 400 and 200 characters are refused together with
    // the same code as a bad key width.
    CdxTagDef long_expr = tag_def("E", Kind::Text, 5);
    long_expr.info.key_text = std::string(400, 'a');
    long_expr.info.for_text = std::string(200, 'b');
    // The name cases are empty, eleven characters, a leading digit and a hyphen. The width cases
    // are 241, 0, and a nullable width of 1, where the mark byte leaves no room for a key.
    const std::vector<Bad> bad = {
        {tag_def("", Kind::Text, 5), err::not_numeric},
        {tag_def("ELEVENCHARS", Kind::Text, 5), err::not_numeric},
        {tag_def("9LIVES", Kind::Text, 5), err::not_numeric},
        {tag_def("A-B", Kind::Text, 5), err::not_numeric},
        {tag_def("W", Kind::Text, 241), err::key_too_long},
        {tag_def("Z", Kind::Text, 0), err::key_too_long},
        {tag_def("NL", Kind::Text, 1, false, true), err::key_too_long},
        {long_expr, err::key_too_long},
    };
    for (const auto& b : bad) EXPECT_EQ((*f)->add_tag(b.def, CdxKeys(b.def)).code(), b.code) << b.def.info.name;
    // A refused definition must not leave an entry in the file's list of tags.
    EXPECT_TRUE((*f)->tags()->empty());
    // A key longer than the tag's is refused, a shorter one filled.
    ASSERT_TRUE((*f)->add_tag(tag_def("S", Kind::Text, 3), CdxKeys(tag_def("S", Kind::Text, 3))).ok());
    auto ix = (*f)->open_tag("S");
    // insert takes finished key bytes and does not cut them, unlike cdx_make_key, which shortens
    // "Abcdef" to a 4-byte key.
    EXPECT_EQ((*ix)->insert("abcd", 1).code(), err::key_too_long);
    EXPECT_TRUE((*ix)->insert("ab", 1).ok());
    EXPECT_TRUE((*ix)->contains("ab ", 0));
}

TEST(CdxTree, KeyEncodings) {
    using cdx::encode_double;
    // Order-preserving doubles: byte order follows numeric order.
    const std::vector<double> nums = {-1e300, -12345.5, -1, -0.25, 0, 1e-300, 0.25, 1, 32, 1e15};
    for (size_t i = 1; i < nums.size(); ++i) EXPECT_LT(encode_double(nums[i - 1]), encode_double(nums[i])) << nums[i];
    // The two zeros compare equal but differ in their sign bit; with different keys, a seek for
    // one would miss the other.
    EXPECT_EQ(encode_double(-0.0), encode_double(0.0));
    struct Case {
        Value v;
        Kind kind;
        int width;
        bool nullable;
        std::string hex;
    };
    // For 8-byte numbers a positive double has its sign bit flipped and a negative one all its
    // bits: 32 goes from 4040... to c040..., -2 from c000... to 3fff.... Dates use the same form
    // for the day number, with noon adding half a day. Nullable keys start with 80, and a null is
    // all zeros, so nulls sort first.
    const std::vector<Case> cases = {
        {Value(32), Kind::Number, 8, false, "c040000000000000"},
        {Value(-2), Kind::Number, 8, false, "3fffffffffffffff"},
        {Value(1), Kind::Number, 4, false, "80000001"},
        {Value(-1), Kind::Number, 4, false, "7fffffff"},
        {Value(base::Date{2429245}), Kind::Date, 8, false, "c142889e80000000"},
        {Value(base::DateTime{2449749, 0}), Kind::DateTime, 8, false, "c142b0aa80000000"},
        {Value(base::DateTime{2449749, 43200000}), Kind::DateTime, 8, false, "c142b0aac0000000"},
        {Value(true), Kind::Logical, 1, false, "54"},
        {Value("Ab"), Kind::Text, 4, false, "41622020"},
        {Value("Abcdef"), Kind::Text, 4, false, "41626364"},
        {Value("Al"), Kind::Text, 4, true, "80416c20"},
        {Value::null_of(Kind::Text), Kind::Text, 4, true, "00000000"},
        {Value(7), Kind::Number, 5, true, "8080000007"},
    };
    for (const auto& c : cases) {
        CdxTagDef d = tag_def("X", c.kind, c.width, false, c.nullable);
        EXPECT_EQ(hex(cdx_make_key(d, c.v)), c.hex);
        // Where the file's keys are the engine's own, both indexes make the same bytes.
        if (!c.nullable && !(c.kind == Kind::Number && c.width == 4)) {
            EXPECT_EQ(hex(cdx_make_key(d, c.v)), hex(encode_key(c.v, c.width)));
        }
    }
}

TEST(CdxTree, LeafCompressionRoundTrips) {
    // Trailing fill bytes and shared prefixes are left out and restored.
    for (char fill : {' ', '\0'}) {
        cdx::Node n;
        n.kl = 6;
        n.fill = fill;
        // The keys are in ascending order for both fills. The first consists of fill alone, and
        // "ABD" has fill before its final "x", which must be kept because only trailing fill is
        // left out.
        const std::vector<std::string> keys = {std::string(6, fill), "AB" + std::string(4, fill), "ABC" + std::string(3, fill),
                                               "ABCDEF", "ABD" + std::string(2, fill) + "x", "B" + std::string(5, fill)};
        for (size_t i = 0; i < keys.size(); ++i) {
            // A node holds its keys end to end, kl bytes each and without separators; recs runs
            // parallel to them.
            n.keys += keys[i];
            n.recs.push_back(static_cast<uint32_t>(100000 * i + 1));
        }
        n.n = static_cast<int>(keys.size());
        n.root = true;
        uint8_t page[cdx::kPage];
        cdx::encode_node(n, page);
        cdx::Node back;
        ASSERT_TRUE(cdx::decode_node(page, 1024, 6, fill, back).ok());
        EXPECT_EQ(back.keys, n.keys);
        EXPECT_EQ(back.recs, n.recs);
        EXPECT_TRUE(back.leaf && back.root);
        // Entry layout: 3 bits for counts up to 6, enough record bits for 500001.
        EXPECT_EQ(page[21], 3);
        // Record 500001 needs 19 bits, as 2^18 is 262144 and 2^19 is 524288. Two 3-bit counts make
        // 25 bits, and adding 7 before the division rounds up to 4 bytes.
        EXPECT_EQ(page[23], (19 + 6 + 7) / 8);
    }
}

}  // namespace
