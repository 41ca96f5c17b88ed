// Two workstations on one program folder: both create-or-open efact at once and import side by side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "einvoice_support.h"

namespace {

using namespace einvoice_test;
namespace fs = std::filesystem;

// A station's work in its own process: opens efact (creating it when missing) and imports `count` times.
int station(const fs::path& folder, const fs::path& file, int count) {
    platform::ScriptedUi ui;
    platform::ScopedUi guard(ui);
    tables::Workspace ws;
    forms::functii f(ws);
    core::comune c;
    if (!einvoice::open_efact(ws, folder)) return 1;
    for (int i = 0; i < count; ++i)
        if (!einvoice::import_xml(ws, f, c, file).stored) return 2;
    return 0;
}

TEST(TwoStations, CreateAndImportIntoOneTable) {
    testsupport::TempDir dir;
    const int count = 40;
    const std::string a = invoice("<cbc:ID>A</cbc:ID>"), b = invoice("<cbc:ID>B</cbc:ID>");
    testsupport::write_file(dir / "a.xml", a);
    testsupport::write_file(dir / "b.xml", b);
    auto codes = testsupport::run_together({[&] { return station(dir.path(), dir / "a.xml", count); },
                                            [&] { return station(dir.path(), dir / "b.xml", count); }});
    for (int code : codes) ASSERT_EQ(code, 0);
    tables::Workspace ws;
    auto t = einvoice::open_efact(ws, dir.path());
    ASSERT_TRUE(t);
    ASSERT_EQ((*t)->row_count(), 2u * count);
    std::string order;
    ASSERT_TRUE((*t)->go_top());
    for (uint32_t r = 1; !(*t)->eof(); ++r) {
        EXPECT_EQ(number(**t, "id_efact"), r) << "each append has its own id";
        std::string nrf = text(**t, "nrf");
        ASSERT_TRUE(nrf == "A" || nrf == "B") << r;
        EXPECT_EQ(text(**t, "xmlul"), nrf == "A" ? einvoice::clean_xml(a, core::comune{}) : einvoice::clean_xml(b, core::comune{}));
        order += nrf;
        ASSERT_TRUE((*t)->skip());
    }
    // The two stations' rows interleave.
    EXPECT_NE(order, std::string(count, 'A') + std::string(count, 'B'));
    EXPECT_NE(order, std::string(count, 'B') + std::string(count, 'A'));
}

}  // namespace
