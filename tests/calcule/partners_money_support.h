#pragma once
// The partner-money tests' company: the ledger fixture company with rows of payments, document
// headers, lines and partners added by the tests themselves.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "base/date.h"
#include "calcule/ledger_support.h"
#include "support/test_support.h"
#include "tables/value.h"

namespace moneytest {

using cells = std::initializer_list<std::pair<const char*, tables::Value>>;

// Appends one committed row to the table under `alias`.
inline void add(ledgertest::company& co, const std::string& alias, cells row) {
    auto& t = co.t(alias);
    ASSERT_TRUE(t.append_blank().ok()) << alias;
    for (auto& [f, v] : row) ASSERT_TRUE(t.replace(f, v).ok()) << alias << "." << f;
    ASSERT_TRUE(t.table_update().ok()) << alias;
}

inline tables::Value d(int y, int m, int day) { return tables::Value(base::make_date(y, m, day)); }

class Company : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    ledgertest::company co{dir.path()};
};

}  // namespace moneytest
