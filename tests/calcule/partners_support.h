#pragma once
// What the partners tests share: a procedure object with the scripted ui, the user's own
// temporary folder and the application object pointed at a test folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calcule/proc.h"
#include "core/app.h"
#include "core/tempdir.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "tables/workspace.h"

namespace partners_test {

class Fixture : public ::testing::Test {
protected:
    Fixture() {
        core::set_temp_root(tmp.path() / "tmp");
        std::filesystem::create_directories(tmp.path() / "tmp");
        std::filesystem::create_directories(tmp.path() / "prg");
        app.cale_prg = tmp.path() / "prg";
    }
    ~Fixture() override { core::set_temp_root({}); }

    // Message boxes shown, as "title|text".
    std::vector<std::string> boxes() const {
        std::vector<std::string> out;
        for (const auto& s : ui.shown)
            if (s.kind == "message") out.push_back(s.title + "|" + s.text);
        return out;
    }

    testsupport::TempDir tmp;
    core::application app;
    core::scoped_goapp use_app{app};
    platform::ScriptedUi ui;
    platform::ScopedUi use_ui{ui};
    calcule::proc p;
    tables::Workspace ws;
};

}  // namespace partners_test
