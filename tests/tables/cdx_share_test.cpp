// One index file used by several openings and processes: a change one makes is seen by the next
// call of another, and readers that run during another process's writes find a valid tree.
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cdx_test_support.h"

using namespace tables;
using namespace cdxtest;

namespace {

// Keys in an order unrelated to the record numbers, so that inserts land all over the tree.
std::string key_of(uint32_t r) {
    char k[16];
    std::snprintf(k, sizeof k, "%06u", (r * 7919u) % 100003u);
    return k;
}

const CdxTagDef kDef = tag_def("K", Kind::Text, 6);

std::unique_ptr<CdxFile> open_shared(const std::filesystem::path& p) {
    auto f = CdxFile::open(p);
    EXPECT_TRUE(f.ok()) << f.error().message;
    return f ? std::move(*f) : nullptr;
}

}  // namespace

TEST(CdxShare, ChangesOfOneOpeningAreSeenByAnother) {
    testsupport::TempDir tmp;
    const auto p = tmp / "s.cdx";
    ASSERT_TRUE(CdxFile::create(p).ok());
    auto a = open_shared(p);
    auto b = open_shared(p);
    ASSERT_TRUE(a->add_tag(kDef, CdxKeys(kDef)).ok());
    auto bt = b->tags();
    ASSERT_EQ(bt->size(), 1u);  // a tag made by the other opening
    auto ia = a->open_tag("K");
    auto ib = b->open_tag("K");
    ASSERT_TRUE(ia.ok() && ib.ok());
    auto cb = (*ib)->cursor();
    for (uint32_t r = 1; r <= 2000; ++r) {
        ASSERT_TRUE((*ia)->insert(key_of(r), r).ok());
        if (r % 97 == 0) {
            ASSERT_EQ(cb->seek(key_of(r), false), std::make_pair(r, true)) << r;
        }
    }
    // A cursor of b walks on across a's splits and erasures.
    std::vector<Entry> all;
    for (uint32_t r = 1; r <= 2000; ++r) all.emplace_back(key_of(r), r);
    const auto order = expected_order(all);
    ASSERT_EQ(cb->first(), order[0]);
    ASSERT_EQ(cb->next(), order[1]);
    for (size_t i = 2; i < 400; ++i) ASSERT_TRUE((*ia)->erase(key_of(order[i]), order[i]).ok());
    for (uint32_t r = 2001; r <= 3000; ++r) ASSERT_TRUE((*ia)->insert(key_of(r), r).ok());
    for (uint32_t r = 2001; r <= 3000; ++r) all.emplace_back(key_of(r), r);
    const std::set<uint32_t> erased(order.begin() + 2, order.begin() + 400);
    const Entry here(key_of(order[1]), order[1]);
    std::vector<Entry> left, ahead;
    for (auto& e : all) {
        if (erased.count(e.second)) continue;
        left.push_back(e);
        if (here < e) ahead.push_back(e);
    }
    std::vector<uint32_t> walked;
    for (uint32_t r = cb->next(); r; r = cb->next()) walked.push_back(r);
    EXPECT_EQ(walked, expected_order(ahead));
    EXPECT_EQ((*ib)->verify()->keys, left.size());
    // A tag deleted by one opening is gone for the other's users.
    ASSERT_TRUE(a->delete_tag("K").ok());
    EXPECT_EQ((*ib)->insert(key_of(1), 1).code(), err::index_tag_missing);
    EXPECT_EQ(cb->first(), 0u);
    EXPECT_EQ(cb->status().code(), err::index_tag_missing);
    EXPECT_TRUE(b->tags()->empty());
}

TEST(CdxShare, SeveralChangesAreWrittenAsOne) {
    testsupport::TempDir tmp;
    const auto p = tmp / "u.cdx";
    ASSERT_TRUE(CdxFile::create(p).ok());
    auto a = open_shared(p);
    CdxTagDef cand = tag_def("C", Kind::Text, 6);
    cand.info.candidate = true;
    ASSERT_TRUE(a->add_tag(kDef, CdxKeys(kDef)).ok());
    ASSERT_TRUE(a->add_tag(cand, CdxKeys(cand)).ok());
    auto k = a->open_tag("K");
    auto c = a->open_tag("C");
    auto counter = [&] { return testsupport::read_file(p).substr(8, 4); };
    const std::string before = counter();
    ASSERT_TRUE(a->update([&]() -> Status {
                     if (auto s = (*k)->insert(key_of(1), 1); !s) return s;
                     return (*c)->insert(key_of(1), 1);
                 }).ok());
    const std::string after = counter();
    EXPECT_EQ(static_cast<unsigned char>(after[3]), static_cast<unsigned char>(before[3]) + 2) << "one write, not two";
    // The second change fails: the first is not written either.
    EXPECT_EQ(a->update([&]() -> Status {
                   if (auto s = (*k)->insert(key_of(2), 2); !s) return s;
                   return (*c)->insert(key_of(1), 2);
               }).code(),
              err::unique_violated);
    EXPECT_EQ(counter(), after);
    auto b = open_shared(p);
    EXPECT_EQ(scan(**b->open_tag("K")), std::vector<uint32_t>{1});
    EXPECT_EQ(scan(**k), std::vector<uint32_t>{1});
}

TEST(CdxShare, WriterThatStoppedMidwayLeavesTheFileStaleWithoutHoldingReadersUp) {
    testsupport::TempDir tmp;
    const auto p = tmp / "o.cdx";
    {
        auto f = CdxFile::create(p);
        ASSERT_TRUE(f.ok());
        CdxKeys keys(kDef);
        for (uint32_t r = 1; r <= 50; ++r) keys.add(key_of(r), r);
        ASSERT_TRUE((*f)->add_tag(kDef, std::move(keys)).ok());
    }
    // An odd counter: a writer stopped between its first and last write.
    std::string bytes = testsupport::read_file(p);
    bytes[11] = static_cast<char>(bytes[11] | 1);
    testsupport::write_file(p, bytes);
    auto f = open_shared(p);
    auto ix = f->open_tag("K");
    ASSERT_TRUE(ix.ok());
    EXPECT_EQ(scan(**ix).size(), 50u);
    // No writer holds the file: it is stale, and changes wait for its tags to be rebuilt.
    EXPECT_TRUE(*f->stale());
    EXPECT_EQ((*ix)->insert(key_of(51), 51).code(), err::index_tag_corrupt);
    CdxKeys keys(kDef);
    for (uint32_t r = 1; r <= 51; ++r) keys.add(key_of(r), r);
    ASSERT_TRUE(f->repair([&] { return f->rebuild_tag("K", std::move(keys)); }).ok());
    EXPECT_EQ(testsupport::read_file(p)[11] & 1, 0) << "the repair leaves the counter even";
    EXPECT_FALSE(*f->stale());
    ASSERT_TRUE((*ix)->insert(key_of(52), 52).ok());
    EXPECT_EQ(scan(**open_shared(p)->open_tag("K")).size(), 52u);
}

TEST(CdxShare, ExclusiveChangesReachTheFileWhenClosed) {
    testsupport::TempDir tmp;
    const auto p = tmp / "x.cdx";
    {
        auto f = CdxFile::create(p, {.exclusive = true});
        ASSERT_TRUE(f.ok());
        ASSERT_TRUE((*f)->add_tag(kDef, CdxKeys(kDef)).ok());
        auto ix = (*f)->open_tag("K");
        for (uint32_t r = 1; r <= 30000; ++r) ASSERT_TRUE((*ix)->insert(key_of(r), r).ok());
        for (uint32_t r = 1; r <= 30000; r += 2) ASSERT_TRUE((*ix)->erase(key_of(r), r).ok());
    }
    auto f = open_shared(p);
    auto ix = f->open_tag("K");
    std::vector<Entry> want;
    for (uint32_t r = 2; r <= 30000; r += 2) want.emplace_back(key_of(r), r);
    EXPECT_EQ((*ix)->verify()->keys, want.size());
    EXPECT_EQ(scan(**ix), expected_order(want));
}

// A writer process inserts and erases under the table's lock while this process reads without
// one: every walk it makes is a valid, ordered tree, and it sees the writer's progress.
TEST(CdxShare, ReadersStayCorrectWhileAnotherProcessWrites) {
    testsupport::TempDir tmp;
    const auto p = tmp / "w.cdx";
    const auto lock_path = tmp / "w.lck";
    {
        auto f = CdxFile::create(p);
        ASSERT_TRUE(f.ok());
        ASSERT_TRUE((*f)->add_tag(kDef, CdxKeys(kDef)).ok());
    }
    constexpr uint32_t kKeys = 4000;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(go[1]);
        char c;
        if (::read(go[0], &c, 1) != 1) ::_exit(2);
        int code = 0;
        {
            auto f = CdxFile::open(p);
            const int lk = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0666);
            if (!f || lk < 0) ::_exit(3);
            auto ix = (*f)->open_tag("K");
            if (!ix) ::_exit(4);
            for (uint32_t r = 1; r <= kKeys && !code; ++r) {
                ::flock(lk, LOCK_EX);
                if (!(*ix)->insert(key_of(r), r).ok()) code = 5;
                if (r % 3 == 0 && !(*ix)->erase(key_of(r - 1), r - 1).ok()) code = 6;
                ::flock(lk, LOCK_UN);
            }
        }
        ::_exit(code);
    }
    ::close(go[0]);
    auto f = open_shared(p);
    auto ix = f->open_tag("K");
    ASSERT_TRUE(ix.ok());
    ASSERT_EQ(::write(go[1], "g", 1), 1);  // both start together
    size_t walks = 0, partial = 0;
    int status = 0;
    bool done = false;
    while (!done) {
        done = ::waitpid(pid, &status, WNOHANG) == pid;
        const auto recs = scan(**ix);
        ++walks;
        for (size_t i = 1; i < recs.size(); ++i)
            ASSERT_LT(Entry(key_of(recs[i - 1]), recs[i - 1]), Entry(key_of(recs[i]), recs[i])) << "walk " << walks;
        if (recs.size() > 0 && recs.size() < kKeys - kKeys / 3) ++partial;
        // A key that the writer never erases is found once it is there.
        auto c = (*ix)->cursor();
        for (size_t i = recs.size() / 2; i < recs.size(); ++i) {
            if (recs[i] % 3 == 2) continue;
            EXPECT_EQ(c->seek(key_of(recs[i]), false), std::make_pair(recs[i], true));
            break;
        }
    }
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::vector<Entry> want;
    for (uint32_t r = 1; r <= kKeys; ++r)
        if (r % 3 != 2) want.emplace_back(key_of(r), r);
    EXPECT_EQ(scan(**ix), expected_order(want));
    EXPECT_EQ((*ix)->verify()->keys, want.size());
    EXPECT_GT(partial, 0u) << "no walk ran while the writer was at work (" << walks << " walks)";
}
