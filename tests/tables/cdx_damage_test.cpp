// Damaged index files give index_corrupt (114) or index_tag_corrupt (1684): never a crash or an
// endless walk, and a file only read stays as it was.
#include <random>

#include "cdx_test_support.h"

using namespace tables;
using namespace cdxtest;

namespace {

// Both offsets are multiples of 512 (3 * 512 and 5 * 512), so the tag header takes 1024 bytes.
constexpr uint32_t kTagHeader = 1536;  // the first tag of a new file: after the directory and its leaf
constexpr uint32_t kFirstLeaf = 2560;  // its tree follows its header, leaves first

// Bytes 00 0A 00 00 give 2560. The cast to unsigned char keeps a byte of 0x80 or more from
// spreading its sign over the higher bits. The caller must leave four bytes from o.
uint32_t le32(const std::string& b, size_t o) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[o + i]);
    return v;
}
void put_le32(std::string& b, size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + i] = static_cast<char>(v >> (8 * i));
}
// High byte first, as the child pointers in the damage cases are written; 2560 becomes 00 00 0A
// 00.
void put_be32(std::string& b, size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + i] = static_cast<char>(v >> (8 * (3 - i)));
}

// A file of two tags: K (character keys; three levels for 3000 keys) and N (numbers).
std::string make_base(const testsupport::TempDir& tmp, uint32_t keys) {
    const auto p = tmp / "base.cdx";
    auto f = CdxFile::create(p);
    EXPECT_TRUE(f.ok());
    const CdxTagDef k = tag_def("K", Kind::Text, 8), n = tag_def("N", Kind::Number, 8);
    CdxKeys kk(k), nk(n);
    for (uint32_t r = 1; r <= keys; ++r) {
        // 3001 is prime, so for r up to 3000 the keys are all different and come in mixed order:
        // 1917, 833 and so on.
        kk.add(std::to_string(r * 7919 % 3001), r);
        // These keys repeat on purpose of the modulus: with 3000 records each of the 500 values
        // occurs six times.
        nk.add(cdx_make_key(n, Value(static_cast<int>(r % 500))), r);
    }
    EXPECT_TRUE((*f)->add_tag(k, std::move(kk)).ok());
    EXPECT_TRUE((*f)->add_tag(n, std::move(nk)).ok());
    f->reset();
    return testsupport::read_file(p);
}

// The kind of each tag's keys, as the table that owns the file knows it (numbers of 8 bytes
// cannot be told from text by the file alone).
Kind kind_of(const std::string& tag, int width) {
    static const std::set<std::string> numeric = {"N", "LENTAG", "WIDTAG", "HEITAG", "WEITAG", "QUATAG"};
    // A width of 4 counts as a number whatever the tag's name.
    return numeric.count(tag) || width == 4 ? Kind::Number : Kind::Text;
}

// Uses every tag of a file as a table would; the first error's number (0 when none).
int walk(const std::filesystem::path& p, bool write) {
    // Failing to open the file or list its tags ends the walk at once; later errors are noted and
    // the walk goes on, so the remaining operations also meet the damage.
    auto f = CdxFile::open(p, {.read_only = !write});
    if (!f) return f.code();
    auto tags = (*f)->tags();
    if (!tags) return tags.code();
    int first_error = 0;
    auto note = [&](int code) {
        if (code && !first_error) first_error = code;
    };
    for (const auto& t : *tags) {
        auto ix = (*f)->open_tag(t.info.name, kind_of(t.info.name, t.info.key_width));
        if (!ix) {
            note(ix.code());
            continue;
        }
        note((*ix)->verify().code());
        auto c = (*ix)->cursor();
        // A record number of 0 ends each loop, and the status read afterwards tells an error from
        // a plain end. The count is not reset between directions: forward stops at 100000, which
        // leaves at least as many steps for going back. A sound tag of 3000 keys takes 6000.
        size_t steps = 0;
        for (uint32_t r = c->first(); r && steps < 100000; r = c->next()) ++steps;
        note(c->status().code());
        for (uint32_t r = c->last(); r && steps < 200000; r = c->prev()) ++steps;
        note(c->status().code());
        EXPECT_LT(steps, 200000u) << "a walk that does not end";
        for (const char* k : {"1", "2999", "\xff"}) {
            c->seek(k, true);
            note(c->status().code());
        }
        (*ix)->contains("15", 0);
        note((*ix)->status().code());
        if (write) {
            // Record 4000 lies above the records make_base writes, so the pair put in and taken
            // out is not one of its own.
            const std::string key = (*ix)->make_key(Value("777"));
            note((*ix)->insert(key, 4000).code());
            note((*ix)->erase(key, 4000).code());
        }
    }
    return first_error;
}

// One way to spoil a sound file's bytes, and the error number that walk must then return.
struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
    int code;
};

}  // namespace

TEST(CdxDamage, EachKindOfDamageIsReported) {
    testsupport::TempDir tmp;
    const std::string base = make_base(tmp, 3000);
    // The first four bytes of the tag header hold the offset of the root node, which depends on
    // how many nodes were built before it.
    const uint32_t root = le32(base, kTagHeader);
    // Damage inside a tree's nodes expects index_tag_corrupt; damage to headers, the directory or
    // the file's length expects index_corrupt. Some values are picked to pass one check and fail
    // another: 0x7FFFFE00 is a multiple of 512, so only the file's size rules it out, while 2561
    // is one byte off a node boundary.
    const std::vector<Damage> cases = {
        {"leaf whose right sibling is itself", [](std::string& b) { put_le32(b, kFirstLeaf + 8, kFirstLeaf); },
         err::index_tag_corrupt},
        {"leaf whose left sibling is itself",
         [](std::string& b) { put_le32(b, kFirstLeaf + 512 + 4, kFirstLeaf + 512); }, err::index_tag_corrupt},
        {"sibling beyond the end of the file", [](std::string& b) { put_le32(b, kFirstLeaf + 8, 0x7FFFFE00); },
         err::index_tag_corrupt},
        {"child pointing back to the root", [&](std::string& b) { put_be32(b, root + 12 + 8 + 4, root); },
         err::index_tag_corrupt},
        {"child pointing into a header", [&](std::string& b) { put_be32(b, root + 12 + 8 + 4, 512); },
         err::index_tag_corrupt},
        {"more keys than a leaf holds", [](std::string& b) { b[kFirstLeaf + 2] = b[kFirstLeaf + 3] = '\xff'; },
         err::index_tag_corrupt},
        {"leaf entries of no bytes", [](std::string& b) { b[kFirstLeaf + 23] = 0; }, err::index_tag_corrupt},
        {"leaf counts wider than their entry", [](std::string& b) { b[kFirstLeaf + 21] = 30; }, err::index_tag_corrupt},
        {"unknown node attributes", [](std::string& b) { b[kFirstLeaf] = 0x40; }, err::index_tag_corrupt},
        {"interior node of too many keys", [&](std::string& b) { b[root + 2] = 100; }, err::index_tag_corrupt},
        {"root pointer off a node boundary", [](std::string& b) { put_le32(b, kTagHeader, 2561); }, err::index_corrupt},
        {"tag key length zero", [](std::string& b) { b[kTagHeader + 12] = b[kTagHeader + 13] = 0; }, err::index_corrupt},
        {"directory key length zero", [](std::string& b) { b[12] = b[13] = 0; }, err::index_corrupt},
        {"expression pools longer than their space", [](std::string& b) { b[kTagHeader + 511] = 4; }, err::index_corrupt},
        {"file cut inside the trees", [](std::string& b) { b.resize(6000); }, err::index_corrupt},
        {"file cut inside the first header", [](std::string& b) { b.resize(1000); }, err::index_corrupt},
        {"empty file", [](std::string& b) { b.clear(); }, err::index_corrupt},
    };
    for (const auto& d : cases) {
        SCOPED_TRACE(d.what);
        // Each case starts from the sound bytes, so damages do not add up.
        std::string bytes = base;
        d.apply(bytes);
        const auto p = tmp / "damaged.cdx";
        testsupport::write_file(p, bytes);
        // The read-only walk and the byte comparison come first, because the writing walk may
        // change the file.
        EXPECT_EQ(walk(p, false), d.code);
        EXPECT_EQ(testsupport::read_file(p), bytes) << "a file only read was changed";
        EXPECT_EQ(walk(p, true), d.code);
    }
    testsupport::write_file(tmp / "sound.cdx", base);
    // The control: the undamaged file gives no error even when written, so the codes above come
    // from the damage.
    EXPECT_EQ(walk(tmp / "sound.cdx", true), 0);
}

TEST(CdxDamage, RandomlyDamagedFilesNeverCrash) {
    testsupport::TempDir tmp;
    std::vector<std::string> originals = {make_base(tmp, 800)};
    // Without the shared folder only the generated file is damaged.
    if (auto dir = testsupport::shared_fixture("dbf"); !dir.empty()) {
        originals.push_back(testsupport::read_file(dir / "codebase_speeddemo/NUMTAGS.CDX"));
        originals.push_back(testsupport::read_file(dir / "codebase_cblinux/table1.CDX"));
        originals.push_back(testsupport::read_file(dir / "infused_foxprodb/calls.CDX"));
    }
    const auto p = tmp / "mutant.cdx";
    for (uint32_t seed = 1; seed <= 160; ++seed) {
        SCOPED_TRACE(seed);
        // The standard fixes mt19937's output, so the traced seed repeats a failure. The seed also
        // picks the file, and that depends on how many there are: seed 5 takes index 1 of four but
        // index 0 of one.
        std::mt19937 rng(seed);
        std::string bytes = originals[seed % originals.size()];
        // Whole pages only; a shorter tail is not hit, and a file must have at least one page for
        // the remainder below.
        const size_t pages = bytes.size() / 512;
        const int hits = 1 + static_cast<int>(rng() % 6);
        for (int h = 0; h < hits; ++h) {
            // Mostly node and header fields, where damage matters most.
            const size_t page = rng() % pages;
            // Two times in three the hit falls in a page's first 24 bytes, otherwise anywhere in
            // its 512.
            const size_t off = page * 512 + (rng() % 3 ? rng() % 24 : rng() % 512);
            // Three times in four the byte is replaced by a random one, otherwise a single bit
            // flips: 0x41 with bit 3 flipped becomes 0x49.
            bytes[off] = static_cast<char>(rng() % 4 ? rng() : bytes[off] ^ (1u << (rng() % 8)));
        }
        testsupport::write_file(p, bytes);
        const int code = walk(p, false);
        // 0 is allowed, since a hit can write the value that was already there or one that is
        // still valid.
        EXPECT_TRUE(code == 0 || code == err::index_corrupt || code == err::index_tag_corrupt) << code;
        EXPECT_EQ(testsupport::read_file(p), bytes);
        const int wcode = walk(p, true);
        // unique_violated is accepted only here, because only the writing walk inserts a key.
        EXPECT_TRUE(wcode == 0 || wcode == err::index_corrupt || wcode == err::index_tag_corrupt ||
                    wcode == err::unique_violated)
            << wcode;
    }
}
