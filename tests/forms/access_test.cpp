// A form with a form id reads the user's access right from the configuration store that its
// Load opens in the form's workspace.
#include <gtest/gtest.h>

#include <QApplication>

#include "../core/datalayer_support.h"
#include "core/constants.h"
#include "forms/qt/formb.h"
#include "support/qt_app.h"

namespace {

using namespace dltest;

class idform : public forms::qt::formb {
public:
    explicit idform(int id) { HelpContextID = id; }
};

TEST(FormAccess, RightOfOneMeansNoAccess) {
    testsupport::qt_app<QApplication>("forms_access_test");
    Install in;
    in.ws.select(53);
    ASSERT_EQ(in.open(200, jan2012(), 53, "config"), "");
    in.c.salvez4(0, 4100, 1);
    in.app.user = "IONEL";
    in.c.salvez4(0, 4100, 2);
    in.app.user = "ION";
    {
        idform f(4100);
        EXPECT_FALSE(f.run());
        EXPECT_EQ(in.ui.messages(), std::vector<std::string>{std::string(core::nodrept)});
    }
    in.ui.shown.clear();
    in.app.user = "IONEL";
    {
        idform f(4100);
        f.Load();
        EXPECT_TRUE(f.Init());
        EXPECT_TRUE(in.ui.messages().empty());
    }
}

}  // namespace
