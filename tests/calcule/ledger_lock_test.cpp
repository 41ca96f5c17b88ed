// The month lock on a company the test makes: the month's files become read-only and the next
// opening of the month sees the lock; unlocking makes them writable again; a file that cannot be
// changed is named and leaves the month as it was.
#include <gtest/gtest.h>

#include <fstream>

#include "base/date.h"
#include "calcule/ledger/month_close_lock.h"
#include "calcule/proc.h"
#include "core/attributes.h"
#include "core/fatal.h"
#include "core/suite_app.h"
#include "core/month_fixture.h"  // the company folder of the core tests
#include "platform/ui.h"

namespace fs = std::filesystem;
using base::make_date;

namespace {

std::vector<std::string> names(const std::vector<fs::path>& v) {
    std::vector<std::string> out;
    for (const auto& p : v) out.push_back(p.filename().string());
    return out;
}

class MonthLock : public ::testing::Test {
protected:
    void SetUp() override {
        a.caleins = co.inst();
        a.calefis = co.data();
        a.caletemp = co.temp();
        a.user = "ANA";
        a.s_numesc = "SC TEST SRL";
        open();
        // The tables the opening does not create (the stock module's) stand in as plain files.
        for (const fs::path& f : ledger::month_lock_files(co.data(), dec))
            if (!fs::exists(f)) std::ofstream(f) << "x";
    }
    void open() {
        a.data = dec;
        try {
            a.open(dec);
        } catch (const core::fatal_stop& s) {
            ADD_FAILURE() << "the run ended: " << s.message() << " (" << a.ult_err << ")";
        }
    }
    // The attribute word of every locked file of the month, in lock order.
    std::vector<int> words() const {
        std::vector<int> out;
        for (const fs::path& f : ledger::month_lock_files(co.data(), dec)) out.push_back(core::file_attributes(f));
        return out;
    }
    const base::Date dec = make_date(2012, 12, 14);
    platform::ScriptedUi ui;
    platform::ScopedUi use_ui{ui};
    monthtest::company co;
    core::app a;
    core::scoped_goapp use_app{a};
    calcule::proc p1;
};

}  // namespace

TEST(MonthLockFiles, TwentyOneFilesOfTheMonthInOrder) {
    const auto f = ledger::month_lock_files("/d", make_date(2012, 12, 1));
    EXPECT_EQ(names(f), (std::vector<std::string>{
                            "fact1212.dbf", "fact1212.cdx", "fact1212.fpt", "misc1212.dbf", "misc1212.cdx",
                            "plat1212.dbf", "plat1212.cdx", "plat1212.fpt", "stoc1212.dbf", "stoc1212.cdx",
                            "pers1212.dbf", "pers1212.fpt", "pers1212.cdx", "saly1212.dbf", "saly1212.cdx",
                            "note1212.dbf", "note1212.cdx", "cont1212.dbf", "cont1212.cdx", "idn_1212.dbf",
                            "idn_1212.cdx"}));
    EXPECT_EQ(f.front(), fs::path("/d/fact1212.dbf"));
    EXPECT_EQ(ledger::month_lock_files("/d", make_date(2012, 3, 31)).front().filename(), "fact312.dbf");
    EXPECT_EQ(ledger::month_lock_files("/d", make_date(2005, 3, 31)).front().filename(), "fact305.dbf");
}

TEST_F(MonthLock, LockSetsTheFlagAtTheNextOpeningAndUnlockRestoresWriting) {
    ASSERT_FALSE(a.w_ro);
    // A monthly table that is not locked stays writable.
    const fs::path sold = co.data() / "sold1212.dbf";
    ASSERT_TRUE(fs::exists(sold));

    auto r = ledger::blocare_luna(p1, 1, co.data());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().empty());
    EXPECT_EQ(words(), std::vector<int>(21, core::attr_read_only));
    EXPECT_EQ(core::file_attributes(sold), core::attr_normal);
    open();
    EXPECT_TRUE(a.w_ro);

    for (int mode : {0, 5}) {  // any mode but 1 unlocks
        ASSERT_TRUE(ledger::blocare_luna(p1, 1, co.data()).ok());
        r = ledger::blocare_luna(p1, mode, co.data());
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(r.value().empty());
        EXPECT_EQ(words(), std::vector<int>(21, core::attr_normal)) << mode;
    }
    open();
    EXPECT_FALSE(a.w_ro);
}

TEST_F(MonthLock, MissingFilesArePassedOver) {
    for (const char* n : {"fact1212.fpt", "stoc1212.dbf", "stoc1212.cdx"}) fs::remove(co.data() / n);
    auto r = ledger::blocare_luna(p1, 1, co.data());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().empty());
    for (const fs::path& f : ledger::month_lock_files(co.data(), dec))
        EXPECT_EQ(core::file_attributes(f), fs::exists(f) ? core::attr_read_only : -1) << f;
}

TEST_F(MonthLock, AFileThatCannotChangeIsNamedAndTheMonthStaysAsItWas) {
    struct c { const char* name; bool folder; int mode; };
    for (const c& x : {c{"note1212.cdx", false, 1}, c{"idn_1212.cdx", true, 1}, c{"note1212.cdx", true, 0}}) {
        SCOPED_TRACE(x.name);
        // Start from an unlocked month for a lock, from a locked one for an unlock.
        ASSERT_TRUE(ledger::blocare_luna(p1, x.mode == 1 ? 0 : 1, co.data()).ok());
        const fs::path bad = co.data() / x.name;
        fs::remove_all(bad);
        if (x.folder) fs::create_directory(bad);
        else fs::create_symlink(co.data() / "nowhere.cdx", bad);
        const fs::perms before = fs::status(co.data() / "fact1212.dbf").permissions();
        std::vector<int> was = words();

        auto r = ledger::blocare_luna(p1, x.mode, co.data());
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(names(r.value()), std::vector<std::string>{x.name});
        EXPECT_EQ(words(), was);
        EXPECT_EQ(fs::status(co.data() / "fact1212.dbf").permissions(), before);
        fs::remove_all(bad);
        std::ofstream(bad) << "x";
    }
}

TEST(MonthLockDate, NoWorkingDateIsAnError) {
    core::application app;
    core::scoped_goapp use{app};
    app.data.reset();
    calcule::proc p;
    EXPECT_FALSE(ledger::blocare_luna(p, 1, "/nonexistent").ok());
}
