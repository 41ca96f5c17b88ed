/*
 * Checks how the station and user names are taken from the machine's identification text, how
 * missing folder levels are created, and how stored procedures are compiled before being called.
 * The tests share no state, and those that touch the disk use a temporary folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "base/text.h"
#include "core/suite_helpers.h"
#include "core/suite_run.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

TEST(SuiteRun, WorkstationAndUserNames) {
    // The text is split at the first #, so "a#b#c" gives A and B#C; without a # the user is empty.
    // Both parts are trimmed, put in capitals and cut to 25 characters.
    struct Case {
        const char* text;
        const char* calculator;
        const char* user;
    } cases[] = {
        {"ws-contab#ion.pop", "WS-CONTAB", "ION.POP"},
        {"  birou2 #  Maria ", "BIROU2", "MARIA"},
        {"statie#un_nume_de_utilizator_foarte_lung", "STATIE", "UN_NUME_DE_UTILIZATOR_FOA"},
        {"o_statie_cu_un_nume_foarte_lung#x", "O_STATIE_CU_UN_NUME_FOART", "X"},
        {"fara", "FARA", ""},
        {"a#b#c", "A", "B#C"},
    };
    for (const auto& c : cases) {
        auto id = core::split_identification(c.text);
        EXPECT_EQ(id.calculator, c.calculator) << c.text;
        EXPECT_EQ(id.user, c.user) << c.text;
    }
    // The zeroed buffer and the size less one keep the name terminated even if gethostname cuts
    // it.
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    auto id = core::machine_identification();
    std::string want = base::ascii_upper(host);
    if (want.size() > 25) want.resize(25);
    EXPECT_EQ(id.calculator, want);
    EXPECT_FALSE(id.user.empty());
}

TEST(SuiteHelpers, VerifdirNouCreatesMissingLevels) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "Date");
    auto before = fs::current_path();
    for (int kind : {1, 2}) {
        // Asks for DATE while only Date exists. The existing folder is used and the new levels are
        // made inside it, for both kinds.
        fs::path p = dir / "DATE" / ("firma" + std::to_string(kind)) / "2024";
        EXPECT_TRUE(core::verifdir_nou(p, kind));
        EXPECT_TRUE(fs::is_directory(dir / "Date" / ("firma" + std::to_string(kind)) / "2024"))
            << "an existing level is found whatever its case";
    }
    EXPECT_FALSE(fs::exists(dir / "DATE"));
    // Creating the levels must not leave the process in another working directory.
    EXPECT_EQ(fs::current_path(), before);
    testsupport::write_file(dir / "fisier", "x");
    // An ordinary file in the path cannot hold a folder, so the call returns false.
    EXPECT_FALSE(core::verifdir_nou(dir / "fisier" / "sub"));
    EXPECT_EQ(core::getlibraryfile("Excel.Application"), "");
}

TEST(SuiteHelpers, StoredProceduresAreCheckedScripts) {
    auto ok = core::save_proceduri("function spor(x) return round(x * 0.15, 0) end");
    ASSERT_TRUE(ok.ok()) << ok.error().message;
    platform::script::Env env;
    auto r = ok->call("spor", {platform::script::Value{1003.0}}, env);
    ASSERT_TRUE(r.ok());
    // 1003 * 0.15 is 150.45, which round with 0 decimals turns into 150.
    EXPECT_DOUBLE_EQ(std::get<double>(*r), 150);
    // The expression breaks off after the plus sign, and the error comes back from saving, before
    // any call is made.
    auto bad = core::save_proceduri("function spor(x) return x +");
    EXPECT_EQ(bad.code(), platform::script::err_syntax);
}
