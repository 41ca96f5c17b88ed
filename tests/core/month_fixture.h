#pragma once
// A company folder made by the test: the installation folder (the built registry and shared
// lists copied in), the company's data folder and a temporary folder, and the month's tables
// created from the registry source with their tags, so a test can put rows in them before the
// month opens.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/date.h"
#include "core/registry.h"
#include "support/test_support.h"
#include "tables/dbf/table.h"

namespace monthtest {

class company {
public:
    company();
    const std::filesystem::path& inst() const { return inst_; }
    const std::filesystem::path& data() const { return data_; }
    const std::filesystem::path& temp() const { return temp_; }

    // The file of a registry table for a date (base name, month and two-digit year for a
    // monthly table), as the data layer names it.
    std::filesystem::path file(int crt, base::Date d) const;
    // Creates the table (empty, with its tags) when missing and opens it exclusively.
    std::unique_ptr<tables::Table> table(int crt, base::Date d);
    const core::registry::table_entry& entry(int crt) const;

private:
    testsupport::TempDir dir_;
    std::filesystem::path inst_, data_, temp_;
    core::registry::source reg_;
};

// Appends a row and sets its fields: {"field", value}, ...
void add(tables::Table& t, std::initializer_list<std::pair<const char*, tables::Value>> values);

}  // namespace monthtest
