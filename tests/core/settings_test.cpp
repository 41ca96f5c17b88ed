// The numbered settings: loading with its fix-ups, saving only what changed, per-user items.
#include <gtest/gtest.h>

#include "base/date.h"
#include "base/text.h"
#include "core/settings.h"
#include "core/suite_app.h"

using core::memory_settings_store;

// Gaps in the numbering give a null pointer, so a caller must test the result before using it. The
// kind decides whose row is read: 509 and 576 are kept per user, 525 for the company.
TEST(Settings, ItemTableCoversModuleZero) {
    const auto& items = core::setting_items();
    EXPECT_EQ(items.size(), 93u);
    for (int unused : {529, 533, 549, 563, 581, 589}) EXPECT_EQ(core::find_setting(unused), nullptr) << unused;
    EXPECT_EQ(core::find_setting(509)->kind, core::setting_kind::user_number);
    EXPECT_EQ(core::find_setting(576)->kind, core::setting_kind::user_text);
    EXPECT_EQ(core::find_setting(525)->kind, core::setting_kind::company_text);
    EXPECT_EQ(core::find_setting(585)->name, "s_sal19");
    EXPECT_EQ(core::find_setting(586)->name, "nume_tert");
}

// An empty store still changes values. s_tva and nrztvan come out as 1 and 4 instead of 0, the
// first date becomes the working date, and text is padded to its full width. s_sal17 and
// s_verifica_versnoi, which start at 1 in a new suite object, drop to 0.
TEST(Settings, NewCompanyLoadsDefaultsAndFixUps) {
    memory_settings_store store;
    core::numbered_settings s;
    base::Date work = base::make_date(2012, 3, 15);
    core::load_settings(s, store, work);
    EXPECT_EQ(s.s_tva, 1);
    EXPECT_EQ(s.nrztvan, 4);
    EXPECT_EQ(s.brw_ref, 0);
    EXPECT_EQ(s.data_incep, work);
    EXPECT_EQ(s.s_zeci, 0);
    EXPECT_EQ(s.s_sal17, 0);
    EXPECT_EQ(s.s_verifica_versnoi, 0);
    EXPECT_EQ(s.s_codf, std::string(50, ' '));
    EXPECT_EQ(s.s_zmg, 2);  // never loaded
}

TEST(Settings, StoredValuesAndDerivedOnes) {
    memory_settings_store store;
    // Rows are keyed by item number and user, with an empty user for values shared by the company.
    store.rows[{588, ""}] = 2.0;
    store.rows[{508, ""}] = 3.0;
    store.rows[{565, ""}] = std::string("01/03/2012");
    store.rows[{525, ""}] = std::string("RO123");
    store.rows[{567, ""}] = std::string(" Lunga ");
    store.rows[{568, ""}] = std::string("5");
    store.rows[{569, ""}] = std::string("");
    store.rows[{591, ""}] = 30.0;
    core::numbered_settings s;
    core::load_settings(s, store, base::make_date(2013, 1, 1));
    EXPECT_EQ(s.nrztvan, 2);
    EXPECT_EQ(s.s_tva, 3);
    // Dates are stored as day/month/year: "01/03/2012" is 1 March, not 3 January.
    EXPECT_EQ(s.data_incep, base::make_date(2012, 3, 1));
    EXPECT_EQ(std::string(base::rtrim(s.s_cif)), "RO123");
    // The address is put together from its parts: " Lunga " is trimmed, "5" is added after " nr.",
    // and the empty item 569 adds nothing.
    EXPECT_EQ(s.s_adresa, "Lunga nr.5");
    EXPECT_EQ(s.brw_ref, 0);
}

// store.user picks the rows at loading time, so it has to be set before each load. User B has no
// row for 576 and gets a blank text, not A's picture; item 575 is shared and reaches both.
TEST(Settings, PerUserItemsBelongToTheirUser) {
    memory_settings_store store;
    store.rows[{509, "A"}] = 1.0;
    store.rows[{509, "B"}] = 0.0;
    store.rows[{576, "A"}] = std::string("fundal.png");
    store.rows[{575, ""}] = 2.0;
    core::numbered_settings a, b;
    store.user = "A";
    core::load_settings(a, store, base::make_date(2012, 1, 1));
    store.user = "B";
    core::load_settings(b, store, base::make_date(2012, 1, 1));
    EXPECT_EQ(a.s_rein, 1);
    EXPECT_EQ(b.s_rein, 0);
    EXPECT_EQ(std::string(base::rtrim(a.s_fundal1)), "fundal.png");
    EXPECT_EQ(std::string(base::rtrim(b.s_fundal1)), "");
    EXPECT_EQ(a.s_zeci, 2);
    EXPECT_EQ(b.s_zeci, 2);
}

TEST(Settings, SavingWritesOnlyWhatChangedSinceLoading) {
    memory_settings_store store;
    store.rows[{575, ""}] = 2.0;
    store.rows[{500, ""}] = 1.0;
    store.rows[{566, ""}] = std::string("SC TEST SRL");
    core::numbered_settings s;
    // The snapshot holds the values as stored, before the fix-ups, which is why corrected items
    // count as changed when saving.
    auto snap = core::load_settings(s, store, base::make_date(2012, 1, 1));
    // Assigning the text already stored must not count as a change.
    s.s_numesc = "SC TEST SRL";
    // Another station changes item 500 meanwhile; this station changes 575 only.
    store.rows[{500, ""}] = 2.0;
    s.s_zeci = 3;
    store.writes = 0;
    core::save_settings(s, store, snap);
    // s_tva (0 loaded as 1) and nrztvan (0 as 4), changed by the fix-ups, are written too.
    EXPECT_EQ(std::get<double>(store.rows[{575, ""}]), 3.0);
    // This station loaded 1 and still holds 1, so it writes nothing here and the other station's 2
    // survives. Writing every item would put the old value back.
    EXPECT_EQ(std::get<double>(store.rows[{500, ""}]), 2.0);
    EXPECT_EQ(std::get<double>(store.rows[{508, ""}]), 1.0);
    EXPECT_EQ(std::get<double>(store.rows[{588, ""}]), 4.0);
    // Loading and saving the settings alone never creates row 600; that is done by loadsw in the
    // suite object.
    EXPECT_EQ(store.rows.count({600, ""}), 0u);
    // The empty first date became the working date at loading, and is stored so.
    EXPECT_EQ(std::get<std::string>(store.rows[{565, ""}]), "01/01/2012");
    EXPECT_EQ(store.writes, 4);  // 575, 508, 588, 565; the unchanged company name is not written
    store.writes = 0;
    // The first save has to bring the snapshot up to date. Measured against the loaded values, 575
    // would still differ (3 against 2) and be written again.
    core::save_settings(s, store, snap);
    EXPECT_EQ(store.writes, 0);
}

TEST(Settings, SuiteObjectDefaultsAndJuly2010FlagWrittenAtOnce) {
    core::app a;
    EXPECT_TRUE(a.w_ro);
    EXPECT_EQ(a.s_verifica_versnoi, 1);
    EXPECT_EQ(a.nrztvan, 0);
    EXPECT_EQ(a.s_sal17, 1);
    EXPECT_EQ(a.s_zmg, 2);
    EXPECT_EQ(a.vers, "Q8");
    EXPECT_EQ(a.vers_minor, 1);
    EXPECT_FALSE(a.data.has_value());
    memory_settings_store store;
    // The date must be set before loadsw, which works out the July 2010 flag from it. May 2012
    // lies after that month, so the flag is 1 and reaches the store before savesw is called.
    a.data = base::make_date(2012, 5, 1);
    a.loadsw(store);
    EXPECT_EQ(a.tva_7_2010, 1);
    EXPECT_EQ(std::get<double>(store.rows[{600, ""}]), 1.0);
    a.savesw(store);
    EXPECT_EQ(std::get<double>(store.rows[{600, ""}]), 1.0);
}
