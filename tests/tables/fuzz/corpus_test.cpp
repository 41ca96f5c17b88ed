// Runs every harness over its seed corpus (tests/fixtures/fuzz/<harness>/), as libFuzzer starts.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

// Calls each harness in-process with every seed file's bytes and then with an empty input. The
// harnesses' return values are ignored: a fault shows as an abort, which ends the whole test
// program.
int fuzz_table(const uint8_t* data, size_t size);
int fuzz_memo(const uint8_t* data, size_t size);
int fuzz_index(const uint8_t* data, size_t size);
int fuzz_import(const uint8_t* data, size_t size);

namespace {

void run_corpus(const std::filesystem::path& dir, int (*fn)(const uint8_t*, size_t)) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string bytes = testsupport::read_file(e.path());
        fn(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // Harnesses must accept a null pointer with size 0.
    fn(nullptr, 0);
}

}  // namespace

TEST(FuzzCorpus, EveryHarnessRunsItsSeeds) {
    struct Case {
        const char* name;
        int (*fn)(const uint8_t*, size_t);
    } cases[] = {{"table", fuzz_table}, {"memo", fuzz_memo}, {"index", fuzz_index}, {"import", fuzz_import}};
    for (const auto& c : cases) {
        const auto dir = testsupport::own_fixture(std::string("fuzz/") + c.name);
        // Checked first because directory_iterator throws on a missing folder.
        ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
        run_corpus(dir, c.fn);
    }
}
