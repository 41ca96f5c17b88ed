// Exit and transfer lines and the small helpers of the entry forms.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/text.h"
#include "calcule/stock/lines.h"
#include "calcule/stock_support.h"
#include "support/test_support.h"

using namespace stock;

namespace {
// The fixture sets up article kinds and one document, and makes an article current in k. scadst11
// then turns an exit_line into one or two rows of c and updates the in and out totals of that
// article; lines() and k_total() read these back. The remaining tests cover a locked article, the
// small helpers and the location check valges, which works on the current row of c.
class StockLines : public ::testing::Test {
protected:
    void SetUp() override {
        co.app.tart = {{"MARFURI", 1}, {"SERVICII", 2}, {"MIJLOC FIX", 3}, {"OBIECT INVENTAR", 4}};
        co.app.tart1 = {1, 2, 4, 3};
        co.app.nrzpr1 = 2;
        stocktest::add_doc(co, {"T1", 5});
        // A sale from a shop takes this as its locons, which is why CASA1 appears in the expected
        // rows.
        ASSERT_TRUE(co.t("o").replace("cu_g", tables::Value("CASA1")));
        ASSERT_TRUE(co.t("o").table_update());
        article("MARFA A");
    }
    void article(const char* den_m) {
        auto& k = co.t("k");
        // Returning early leaves k on the article, and k_total reads whichever row is current.
        for (auto s = k.go_top(); s && !k.eof(); s = k.skip(1))
            if (base::rtrim(k.get("den_m")->as_text()) == den_m) return;
        FAIL() << den_m;
    }
    // Lines of `c`: cod_g|locons|tip_art|in|cant|pret_in|pret_mag|pret_out|tip_gest|stoc|doc.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        auto& c = co.t("c");
        for (auto s = c.go_top(); s && !c.eof(); s = c.skip(1)) {
            // The g format drops trailing zeros, so 11.90 is expected as 11.9 and 10.00 as 10.
            auto n = [&](const char* f) { return fmt::format("{:g}", c.get(f)->as_number()); };
            auto t = [&](const char* f) { return std::string(base::rtrim(c.get(f)->as_text())); };
            out.push_back(fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", t("cod_g"), t("locons"), n("tip_art"),
                                      c.get("in")->as_bool() ? "T" : "F", n("cant"), n("pret_in"), n("pret_mag"),
                                      n("pret_out"), n("tip_gest"), n("stoc"), t("doc")));
        }
        return out;
    }
    double k_total(const char* f) { return co.t("k").get(f)->as_number(); }

    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
};
}  // namespace

TEST_F(StockLines, Scadst11AgainstAHandTable) {
    // An exit_line gives, in order: article, cod_g, pret_in, pret_mag, cant, tip_art, pret_out,
    // locons, doc. A transfer or return yields two rows with the locations swapped. On the shop's
    // side pret_out is the retail price without VAT: 11.90 / 1.19 = 10, and 5 / 1.19 = 4.2. Only
    // the first row of a pair reaches the article totals, so a transfer of 5 gives out 5 and in 0.
    struct {
        const char* what;
        const char* article;
        exit_line l;
        std::vector<std::string> rows;
        double k_in, k_out;
    } cases[] = {
        {"transfer depot to shop", "MARFA A", {"MARFA A", "D1", 5, 0, 5, 6, 11.90, "M1", "N7"},
         {"D1|M1|6|F|5|5|0|11.9|3|1|N7", "M1|D1|6|T|5|5|11.9|10|1|1|N7"}, 0, 5},
        {"return", "MARFA A", {"MARFA A", "D1", 5, 0, 3, 7, 5, "M1", ""},
         {"D1|M1|7|T|-3|5|0|5|3|1|", "M1|D1|7|F|-3|5|5|4.2|1|1|"}, -3, 0},
        {"sale from the depot", "MARFA A", {"MARFA A", "D1", 5, 0, 2, 2, 8.456, "", ""},
         {"D1||2|F|2|5|0|8.46|3|1|"}, 0, 2},
        {"sale from the shop", "MARFA A", {"MARFA A", "M1", 5, 11.90, 2, 8, 0, "", ""},
         {"M1|CASA1|8|F|2|5|11.9|10|1|1|"}, 0, 2},
        {"consumption of a service", "SERVICIU X", {"SERVICIU X", "D1", 3, 0, 1, 5, 3, "", ""},
         {"||5|F|1|3|0|3|0|2|"}, 0, 1},
    };
    for (auto& k : cases) {
        auto& c = co.t("c");
        // The next row is found with go_top, not skip, since the current one has just been
        // deleted.
        for (auto s = c.go_top(); s && !c.eof(); s = c.go_top()) ASSERT_TRUE(c.delete_row() && c.flush());
        article(k.article);
        // scadst11 adds to these totals, so they start from 0 for each case.
        ASSERT_TRUE(co.t("k").replace("in", tables::Value(0)) && co.t("k").replace("out", tables::Value(0)));
        ASSERT_TRUE(co.t("k").table_update());
        ASSERT_TRUE(scadst11(p, k.l)) << k.what;
        EXPECT_EQ(lines(), k.rows) << k.what;
        EXPECT_EQ(k_total("in"), k.k_in) << k.what;
        EXPECT_EQ(k_total("out"), k.k_out) << k.what;
    }
}

TEST_F(StockLines, PackagingEntersADepotAtItsInputPrice) {
    co.app.s_amb = 4;  // the fixture's inventory objects stand for packaging here
    article("SCAUN");
    ASSERT_TRUE(scadst11(p, {"SCAUN", "M1", 2, 3.57, 1, 6, 9, "D1", ""}));
    // The shop's exit is valued at 3.57 / 1.19 = 3, while the depot's entry takes the input price
    // 2. The 9 passed as pret_out appears in neither row.
    EXPECT_EQ(lines(), (std::vector<std::string>{"M1|D1|6|F|1|2|3.57|3|1|3|", "D1|M1|6|T|1|2|0|2|3|3|"}));
}

TEST_F(StockLines, ALockedArticleIsReportedAndNothingStays) {
    auto& k = co.t("k");
    uint32_t row = k.recno();
    // A second descriptor plays the other user. Open file description locks conflict between
    // descriptors even inside one process, which ordinary fcntl locks do not.
    int fd = ::open(co.path_of("prod2017").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // One lock byte per row, counted down from a fixed offset; it must be the same byte the table
    // layer locks, or the call below would succeed.
    fl.l_start = 0x7FFFFFFE - static_cast<off_t>(row);
    fl.l_len = 1;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    // Keeps the wait for the lock short, so the test fails over quickly.
    co.form.ws.settings_mut().lock_wait_ms = 50;
    EXPECT_FALSE(scadst11(p, {"MARFA A", "D1", 5, 0, 5, 6, 11.90, "M1", ""}).ok());
    ::close(fd);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(co.ui.messages().size(), 1u);  // through the error handler
    // Goes back to the article's row to show that its total was not touched either.
    ASSERT_TRUE(k.go(row));
    EXPECT_EQ(k_total("out"), 0);
}

TEST_F(StockLines, Helpers) {
    // sfnum reads the digits at the end of the text, ignoring outer blanks. A final letter gives
    // 0, and the hyphen in F-7 is not a sign.
    struct {
        const char* text;
        long long v;
    } nums[] = {{"AB12C34", 34}, {"AB12C", 0}, {"", 0}, {"  0125 ", 125}, {"F-7", 7}};
    for (auto& k : nums) EXPECT_EQ(sfnum(k.text), k.v) << k.text;
    EXPECT_TRUE(acc_fc(2, 3, {}));
    EXPECT_TRUE(prtmtr("D1", "MARFA A"));
    EXPECT_EQ(*f_lace(p, 1), std::string(base::rtrim(co.t("lace").get("den")->as_text())));
    // An unknown code yields an empty text, not an error.
    EXPECT_EQ(*f_lace(p, 777), "");

    scadstoc(p, {});
    EXPECT_EQ(co.ui.messages(), std::vector<std::string>{"proc1.scadstoc NU MAI TREBUIE FOLOSiTA"});
    EXPECT_EQ(co.t("c").row_count(), 0u);
}

TEST_F(StockLines, ValgesChecksTheLocation) {
    // One row of c is reused, so tip_gest must be set anew each time, back to 0 for an empty or
    // unknown location. A refused D1 still gets its type 3.
    struct {
        const char* cod_g;
        int tip_mf;
        bool ok;
        const char* warning;
        int tip_gest;
    } cases[] = {
        {"D1", 1, true, nullptr, 3},
        {"M1", 1, true, nullptr, 1},
        {"", 2, true, nullptr, 0},
        {"D1", 2, false, "nu trebuie gestiune ptr.acest articol", 3},
        {"ZZ", 1, false, "gestiune inexistenta sau tip gestiune nedefinit", 0},
    };
    auto& c = co.t("c");
    ASSERT_TRUE(c.append_blank());
    for (auto& k : cases) {
        co.ui.shown.clear();
        ASSERT_TRUE(c.replace("cod_g", tables::Value(k.cod_g)));
        ASSERT_TRUE(c.replace("tip_mf", tables::Value(k.tip_mf)));
        // The dereferenced value is the verdict; a refused location is a normal false, not an
        // error.
        EXPECT_EQ(*valges(p), k.ok) << k.cod_g;
        EXPECT_EQ(c.get("tip_gest")->as_number(), k.tip_gest) << k.cod_g;
        // stoc follows tip_mf alone and is filled in even when the location is refused.
        EXPECT_EQ(c.get("stoc")->as_number(), k.tip_mf == 2 ? 2 : 1) << k.cod_g;
        if (k.warning)
            EXPECT_EQ(co.ui.messages(), std::vector<std::string>{k.warning});
        else
            EXPECT_TRUE(co.ui.messages().empty());
    }
    ASSERT_TRUE(c.replace("doc", tables::Value("N1")));
    ASSERT_TRUE(stg_doc(p));
    // A cleared doc reads as its full width of 8 blanks, not as an empty string.
    EXPECT_EQ(c.get("doc")->as_text(), std::string(8, ' '));
}
