// The configuration store: key layout, company-wide and per-user rows, missing rows, current
// area, and two stations writing one setting.
#include "datalayer_support.h"

#include <fmt/format.h>

#include "base/text.h"

namespace {

using namespace dltest;

struct Store : Install {
    Store() {
        ws.select(53);
        EXPECT_EQ(open(200, jan2012(), 53, "config"), "");
        ws.select(1);
    }
    tables::Table& config() { return *ws.table("config"); }
    // The rows as "module|item|user|val1|val2" in record order.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        auto& t = config();
        EXPECT_TRUE(t.set_order(0));
        EXPECT_TRUE(t.go_top());
        while (!t.eof()) {
            out.push_back(fmt::format("{}|{}|{}|{}|{}", t.get("nr_lucr")->as_number(), t.get("crt")->as_number(),
                                      base::rtrim(t.get("user")->as_text()), t.get("val1")->as_number(),
                                      base::rtrim(t.get("val2")->as_text())));
            EXPECT_TRUE(t.skip());
        }
        return out;
    }
};

TEST(Config, MissingRowsReadEmptyAndWritesCreateThem) {
    Store s;
    EXPECT_EQ(s.c.incarc1(0, 575), 0);
    EXPECT_EQ(s.c.incarc4(0, 575), 0);
    EXPECT_EQ(s.c.incarc2(0, 575), std::string(50, ' '));
    EXPECT_EQ(s.c.incarc3(0, 575), std::string(50, ' '));
    EXPECT_EQ(s.c.incarc5(0, 575), "");
    EXPECT_TRUE(s.rows().empty());

    s.c.salvez1(0, 575, 3);
    s.c.salvez3(1, 7, std::string(55, 'x'));
    s.c.salvez5(0, 1234, "memo text");
    s.c.salvez4(0, 509, 1);
    s.c.salvez2(2, 9, "abc");
    EXPECT_EQ(s.rows(), (std::vector<std::string>{"0|575||3|", "1|7||0|" + std::string(50, 'x'), "0|1234||0|",
                                                  "0|509|ION|1|", "2|9|ION|0|abc"}));
    EXPECT_EQ(s.c.incarc1(0, 575), 3);
    EXPECT_EQ(s.c.incarc3(1, 7), std::string(50, 'x'));
    EXPECT_EQ(s.c.incarc5(0, 1234), "memo text");
    EXPECT_EQ(s.c.incarc4(0, 509), 1);
    EXPECT_EQ(s.c.incarc2(2, 9), "abc" + std::string(47, ' '));
    // Writing again replaces, it does not add a row.
    s.c.salvez1(0, 575, 4);
    EXPECT_EQ(s.c.incarc1(0, 575), 4);
    EXPECT_EQ(s.rows().size(), 5u);
    // The key: module in 2, item in 5, then the user.
    auto& t = s.config();
    ASSERT_TRUE(t.set_order("user"));
    ASSERT_TRUE(t.seek(tables::Value(" 0  509ION" + std::string(22, ' '))));
    EXPECT_TRUE(t.found());
}

// A company-wide row and a per-user row of one module and item are two rows; a user whose name
// begins with another's never reads the other's rows, whatever `exact` says.
TEST(Config, PerUserRowsAreMatchedOnTheWholeName) {
    for (bool exact : {true, false}) {
        SCOPED_TRACE(exact);
        Store s;
        s.ws.settings_mut().exact = exact;
        s.c.salvez5(0, 4100, "form settings");
        s.app.user = "IONEL";
        s.c.salvez4(0, 4100, 1);
        s.app.user = "ION";
        EXPECT_EQ(s.c.incarc4(0, 4100), 0);
        EXPECT_EQ(s.c.incarc5(0, 4100), "form settings");
        s.c.salvez4(0, 4100, 2);
        EXPECT_EQ(s.c.incarc4(0, 4100), 2);
        s.app.user = "IONEL";
        EXPECT_EQ(s.c.incarc4(0, 4100), 1);
        // The company-wide value is not the per-user one.
        EXPECT_EQ(s.c.incarc1(0, 4100), 0);
        EXPECT_EQ(s.rows().size(), 3u);
    }
}

TEST(Config, CurrentAreaAfterReadsAndWrites) {
    Store s;
    s.ws.select(7);
    s.c.incarc1(0, 1);
    EXPECT_EQ(s.ws.current_area(), 7);
    s.c.incarc3(0, 1);
    s.c.incarc5(0, 1);
    EXPECT_EQ(s.ws.current_area(), 7);
    s.c.incarc4(0, 1);
    EXPECT_EQ(s.ws.current_area(), 53);
    s.ws.select(7);
    s.c.incarc2(0, 1);
    EXPECT_EQ(s.ws.current_area(), 53);
    s.ws.select(7);
    s.c.salvez1(0, 1, 1);
    EXPECT_EQ(s.ws.current_area(), 53);
}

// Two stations writing the same missing setting at once end with one row.
TEST(Config, TwoStationsWritingOneSettingLeaveOneRow) {
    Store s;
    auto station = [&](int value) {
        return [&s, value]() -> int {
            tables::Workspace ws;
            core::comune c{&ws};
            tables::UseOptions o;
            o.area = 20;
            o.alias = "install";
            o.read_only = true;
            if (!ws.use(s.caleins / "install.dbf", o)) return 2;
            ws.select(53);
            try {
                c.open_fis(200, jan2012(), {}, "config");
            } catch (...) {
                return 3;
            }
            for (int k = 0; k < 20; ++k) c.salvez1(0, 600 + k, value);
            return 0;
        };
    };
    EXPECT_EQ(testsupport::run_together({station(1), station(2)}), (std::vector<int>{0, 0}));
    auto rows = s.rows();
    EXPECT_EQ(rows.size(), 20u);
    for (int k = 0; k < 20; ++k) EXPECT_NE(s.c.incarc1(0, 600 + k), 0);
}

// A write that meets another station's change of the row (1585) is retried, not dropped.
TEST(Config, WriteAfterAnotherStationChangedTheRowIsKept) {
    Store s;
    s.c.salvez1(0, 600, 1);
    tables::Workspace ws2;
    core::comune other{&ws2};
    {
        tables::UseOptions o;
        o.area = 20;
        o.alias = "install";
        o.read_only = true;
        ASSERT_TRUE(ws2.use(s.caleins / "install.dbf", o));
        ws2.select(53);
        ASSERT_TRUE(other.open_fis(200, jan2012(), {}, "config"));
    }
    EXPECT_EQ(s.c.incarc1(0, 600), 1);  // this station stands on the row as read
    other.salvez1(0, 600, 5);
    s.c.salvez1(0, 600, 7);
    EXPECT_EQ(other.incarc1(0, 600), 7);
    EXPECT_EQ(s.app.ult_err, 0);
    EXPECT_EQ(s.rows().size(), 1u);
}

// The store opened for a form's workspace when the installation has it.
TEST(Config, OpenConfigInAFormWorkspace) {
    Store s;
    s.c.salvez4(0, 4242, 1);
    tables::Workspace form_ws;
    core::comune form{&form_ws};
    form_ws.select(2);
    EXPECT_TRUE(form.open_config());
    EXPECT_EQ(form_ws.current_area(), 2);
    EXPECT_EQ(form_ws.area_of("config"), 53);
    EXPECT_EQ(form.incarc4(0, 4242), 1);
    // No company folder: nothing to open, reads give 0.
    s.app.calefis.clear();
    tables::Workspace bare;
    core::comune none{&bare};
    EXPECT_FALSE(none.open_config());
    EXPECT_EQ(none.incarc4(0, 4242), 0);
}

}  // namespace
