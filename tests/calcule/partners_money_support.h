#pragma once
// The partner-money tests' company: the ledger fixture company with rows of payments, document
// headers, lines and partners added by the tests themselves.
#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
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

namespace moneytest {

// Another month's table of the company, created from the registry and opened under `alias`.
inline tables::Table& month_table(ledgertest::company& co, int crt, base::Date month, const std::string& alias) {
    auto& ws = co.form.ws;
    int keep = ws.current_area();
    ws.select(ws.free_area());
    co.form.comune1.open_fis(crt, month, {}, alias);
    ws.select(keep);
    auto* t = ws.table(alias);
    if (!t) throw std::runtime_error("no " + alias);
    (void)t->set_buffering(tables::Buffering::row_optimistic);
    return *t;
}

inline void add_to(tables::Table& t, cells row) {
    ASSERT_TRUE(t.append_blank().ok());
    for (auto& [f, v] : row) ASSERT_TRUE(t.replace(f, v).ok()) << f;
    ASSERT_TRUE(t.table_update().ok());
}

}  // namespace moneytest
