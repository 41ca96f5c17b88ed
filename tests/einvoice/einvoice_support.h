/*
 * Gives each import test a fresh temporary folder with `efact` open in it. XML text is written to
 * a file there and imported through the fixture's own workspace, so both routes end in the same
 * import call. The readers take the table's current row, so a test reads straight after an import
 * or moves the row first.
 */
#pragma once
// A register's workspace with `efact` open in a temporary program folder, the scripted ui, and
// readers of the current row.
#include <gtest/gtest.h>

#include <string>

#include "base/date.h"
#include "base/text.h"
#include "core/comune.h"
#include "einvoice/efact.h"
#include "forms/functii.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"

namespace einvoice_test {

inline std::string text(tables::Table& t, std::string_view field) {
    auto v = t.get(field);
    EXPECT_TRUE(v.ok()) << field;
    return v ? std::string(base::rtrim(v->as_text())) : std::string();
}
// A failed read returns -1 after the failed expectation, so a later comparison with 0 fails as
// well.
inline double number(tables::Table& t, std::string_view field) {
    auto v = t.get(field);
    EXPECT_TRUE(v.ok()) << field;
    return v ? v->as_number() : -1;
}
// An empty date reads as "", a failed read as "?", so the two stay apart.
inline std::string iso(tables::Table& t, std::string_view field) {
    auto v = t.get(field);
    EXPECT_TRUE(v.ok()) << field;
    return v ? base::to_iso(v->as_date()) : "?";
}

// A UBL invoice around `body` (the invoice element's children).
inline std::string invoice(const std::string& body, const std::string& root = "Invoice") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root +
           " xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:" + root +
           "-2\" xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\""
           " xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">\n" +
           body + "\n</" + root + ">\n";
}

class Register : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(einvoice::open_efact(ws, dir.path())); }

    einvoice::ImportResult import(const std::filesystem::path& file) {
        return einvoice::import_xml(ws, functii1, comune1, file);
    }
    einvoice::ImportResult import_text(const std::string& xml, const std::string& name = "factura.xml") {
        auto p = dir / name;
        testsupport::write_file(p, xml);
        return import(p);
    }
    tables::Table& efact() { return *ws.table("efact"); }

    // Declared first and so destroyed last, after the workspace and whatever else uses the folder.
    testsupport::TempDir dir;
    platform::ScriptedUi ui;
    platform::ScopedUi ui_guard{ui};
    tables::Workspace ws;
    forms::functii functii1{ws};
    core::comune comune1;
};

}  // namespace einvoice_test
