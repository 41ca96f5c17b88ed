// Key encoding and the in-memory index.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tables/index.h"

using namespace tables;

// Checks that encoded keys compare as plain strings in the order of their values, then that the
// in-memory index walks, seeks and updates by those keys. Each index test inserts key and row
// pairs and reads them back through a cursor, where row 0 means there is no entry.
TEST(IndexKeys, EncodingSortsLikeTheValues) {
    std::vector<double> nums = {-1e300, -2.5, -1, -0.0001, 0, 1e-9, 1, 2.5, 10, 1e300};
    // Comparing neighbours is enough, since string order is transitive.
    for (size_t i = 1; i < nums.size(); ++i)
        EXPECT_LT(encode_key(Value(nums[i - 1]), 0), encode_key(Value(nums[i]), 0)) << nums[i - 1] << " " << nums[i];
    // The two zeros differ in their sign bit but must give one key.
    EXPECT_EQ(encode_key(Value(-0.0), 0), encode_key(Value(0.0), 0));
    EXPECT_LT(encode_key(Value(base::make_date(2012, 1, 31)), 0), encode_key(Value(base::make_date(2012, 2, 1)), 0));
    EXPECT_LT(encode_key(Value(DateTime{100, 5}), 0), encode_key(Value(DateTime{100, 6}), 0));
    // Text is padded with blanks or cut to the key width.
    EXPECT_EQ(encode_key(Value("ab"), 4), "ab  ");
    EXPECT_EQ(encode_key(Value("abcdef"), 4), "abcd");
    EXPECT_EQ(encode_key(Value(true), 1), "T");
    EXPECT_LT(encode_key(Value(), 4), encode_key(Value("    "), 4));  // nulls first
}

TEST(MemoryIndex, SeekWalkAndUpkeep) {
    TagInfo info;
    info.name = "NAME";
    info.key_width = 4;
    auto ix = make_memory_index(info);
    const char* keys[] = {"bb", "aa", "cc", "bb", "ab"};
    for (uint32_t r = 1; r <= 5; ++r) ASSERT_TRUE(ix->insert(ix->make_key(Value(keys[r - 1])), r).ok());
    auto c = ix->cursor();
    std::vector<uint32_t> walk;
    for (uint32_t r = c->first(); r; r = c->next()) walk.push_back(r);
    // Rows 1 and 4 share the key bb and come in row order; the backward walk is the exact reverse.
    EXPECT_EQ(walk, (std::vector<uint32_t>{2, 5, 1, 4, 3}));
    walk.clear();
    for (uint32_t r = c->last(); r; r = c->prev()) walk.push_back(r);
    EXPECT_EQ(walk, (std::vector<uint32_t>{3, 4, 1, 5, 2}));

    auto [r1, m1] = c->seek(ix->make_seek_key(Value("bb"), false), false);
    EXPECT_EQ(r1, 1u);
    EXPECT_TRUE(m1);
    // The partial key "a" matches the start of "aa", so row 2 is found.
    auto [r2, m2] = c->seek(ix->make_seek_key(Value("a"), true), true);
    EXPECT_EQ(r2, 2u);
    EXPECT_TRUE(m2);
    // As a full key, "b" sorts after "ab" and before "bb": no match, and the cursor lands on row
    // 1.
    auto [r3, m3] = c->seek(ix->make_seek_key(Value("b"), false), false);
    EXPECT_EQ(r3, 1u);  // the next key
    EXPECT_FALSE(m3);
    // Nothing sorts at or after "zz", so the row is 0.
    auto [r4, m4] = c->seek(ix->make_seek_key(Value("zz"), false), false);
    EXPECT_EQ(r4, 0u);
    EXPECT_FALSE(m4);

    EXPECT_TRUE(ix->contains(ix->make_key(Value("bb")), 1));
    ASSERT_TRUE(ix->erase(ix->make_key(Value("bb")), 4).ok());
    // Row 1 still has its entry, as the last check shows. The row passed to contains is the one
    // left out: the question is whether another row holds the key, and row 4 no longer does.
    EXPECT_FALSE(ix->contains(ix->make_key(Value("bb")), 1));
    EXPECT_TRUE(c->locate(ix->make_key(Value("cc")), 3));
    EXPECT_EQ(c->prev(), 1u);
}

TEST(MemoryIndex, UniqueAndDescendingTags) {
    TagInfo info;
    info.name = "U";
    info.key_width = 2;
    info.unique = true;
    auto u = make_memory_index(info);
    // Rows 3 and 4 repeat x and y. Their inserts succeed, but the walk shows just the first row of
    // each key.
    for (uint32_t r = 1; r <= 4; ++r) ASSERT_TRUE(u->insert(u->make_key(Value(r % 2 ? "x" : "y")), r).ok());
    auto c = u->cursor();
    std::vector<uint32_t> walk;
    for (uint32_t r = c->first(); r; r = c->next()) walk.push_back(r);
    EXPECT_EQ(walk, (std::vector<uint32_t>{1, 2}));

    info.unique = false;
    info.descending = true;
    auto dsc = make_memory_index(info);
    // Rows 1 to 3 get the keys b, c and d, so a descending walk starts at row 3.
    for (uint32_t r = 1; r <= 3; ++r) ASSERT_TRUE(dsc->insert(dsc->make_key(Value(std::string(1, static_cast<char>('a' + r)))), r).ok());
    auto dc = dsc->cursor();
    walk.clear();
    for (uint32_t r = dc->first(); r; r = dc->next()) walk.push_back(r);
    EXPECT_EQ(walk, (std::vector<uint32_t>{3, 2, 1}));
    auto [r, m] = dc->seek(dsc->make_key(Value("c")), false);
    EXPECT_EQ(r, 2u);
    EXPECT_TRUE(m);
}
