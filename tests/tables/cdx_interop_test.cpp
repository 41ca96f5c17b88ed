// Files written here read back in an independent reader (Debian's libdbd-xbase-perl index_dump).
#include <random>

#include "base/text.h"
#include "cdx_test_support.h"

using namespace tables;
using namespace cdxtest;

// Builds three tags over the same 20000 records, closes the file, and compares the other program's
// listing line by line with a plain sort of the entries.
TEST(CdxInterop, IndependentReaderListsTheSameKeysInTheSameOrder) {
    if (!std::filesystem::exists(kIndexDump)) GTEST_SKIP() << "libdbd-xbase-perl is not installed";
    testsupport::TempDir tmp;
    const auto path = tmp / "interop.cdx";
    // Enough keys for three levels; words share prefixes, some are blank, records repeat keys.
    const CdxTagDef names = tag_def("NUME", Kind::Text, 12);
    const CdxTagDef sums = tag_def("SUMA", Kind::Number, 8);
    const CdxTagDef dates = tag_def("DATA", Kind::Date, 8);
    std::mt19937 rng(42);
    std::vector<Entry> name_e, sum_e, date_e;
    // One slot more than there are records, so that a record number is the index; slot 0 stays
    // unused.
    std::vector<double> sum_v(20001);
    std::vector<int> date_v(20001);
    const char* words[] = {"ALBA", "ALBASTRU", "ARAD", "BACAU", "BRASOV", "", "CLUJ", "CLUJ NAPOCA", "ZALAU"};
    for (uint32_t r = 1; r <= 20000; ++r) {
        // Nine words with 50 numbers or none give at most 459 texts, so keys repeat often. The
        // longest are cut to the 12-byte key: "CLUJ NAPOCA12" becomes "CLUJ NAPOCA1".
        std::string w = std::string(words[rng() % 9]) + (rng() % 2 ? std::to_string(rng() % 50) : "");
        name_e.emplace_back(cdx_make_key(names, Value(w)), r);
        // Values run from -300.00 to 699.99, so both signs are encoded.
        sum_v[r] = static_cast<int>(rng() % 100000) / 100.0 - 300;
        sum_e.emplace_back(cdx_make_key(sums, Value(sum_v[r])), r);
        date_v[r] = 2450000 + static_cast<int>(rng() % 3000);
        date_e.emplace_back(cdx_make_key(dates, Value(base::Date{date_v[r]})), r);
    }
    {
        // The file is closed at the end of this block, before the other program opens it.
        auto f = CdxFile::create(path);
        ASSERT_TRUE(f.ok());
        const std::vector<std::pair<const CdxTagDef*, std::vector<Entry>*>> all = {
            {&names, &name_e}, {&sums, &sum_e}, {&dates, &date_e}};
        for (auto [def, e] : all) {
            CdxKeys k(*def);
            // Half built in bulk, half inserted one by one, so that both writers are read back.
            for (size_t i = 0; i < e->size(); i += 2) k.add((*e)[i].first, (*e)[i].second);
            ASSERT_TRUE((*f)->add_tag(*def, std::move(k)).ok());
            auto ix = (*f)->open_tag(def->info.name, def->info.key_kind);
            for (size_t i = 1; i < e->size(); i += 2) ASSERT_TRUE((*ix)->insert((*e)[i].first, (*e)[i].second).ok());
            ASSERT_TRUE((*ix)->verify().ok());
        }
    }
    // Takes a copy, so the entries keep their record order; ties between equal keys go to the
    // lower record.
    auto order = [](std::vector<Entry> e) {
        std::sort(e.begin(), e.end());
        return e;
    };
    {
        const auto got = index_dump(path, "NUME", "char");
        const auto want = order(name_e);
        // The dump includes the program's error output, so its first line usually tells why the
        // counts differ.
        ASSERT_EQ(got.size(), want.size()) << (got.empty() ? "" : got[0]);
        // "ARAD" on record 7 is expected as "ARAD 7". Trailing blanks are trimmed on both sides
        // because they are only the key's fill.
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(base::rtrim(got[i]), base::rtrim(std::string(base::rtrim(want[i].first)) + " " + std::to_string(want[i].second))) << i;
    }
    const std::vector<std::tuple<const char*, std::vector<Entry>*, bool>> numeric = {{"SUMA", &sum_e, false},
                                                                                      {"DATA", &date_e, true}};
    for (auto [tag, e, is_date] : numeric) {
        const auto got = index_dump(path, tag, "num");
        const auto want = order(*e);
        ASSERT_EQ(got.size(), want.size()) << (got.empty() ? "" : got[0]);
        for (size_t i = 0; i < want.size(); ++i) {
            const auto [v, r] = cdxtest::num_line(got[i]);
            // Checked before the value, so that r is a known index into sum_v and date_v.
            ASSERT_EQ(r, want[i].second) << got[i];
            ASSERT_NEAR(v, is_date ? date_v[r] : sum_v[r], 1e-9) << got[i];  // printed to 15 digits
        }
    }
}
