#pragma once
// Small helpers of the ledger's procedures: the tables of the form's workspace by alias, and
// field reads and writes that keep the first failure instead of testing each step.
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/result.h"
#include "tables/dbf/table.h"
#include "tables/value.h"

namespace calcule {
class proc;
}
namespace tables {
class Workspace;
}

namespace ledger {

// The form's workspace (error when the procedure object has no form).
base::Result<tables::Workspace*> workspace_of(calcule::proc& p);
// The table open under `alias` in the form's workspace; 13 (alias not found) when none.
base::Result<tables::Table*> table_of(calcule::proc& p, std::string_view alias);

// Reads and writes the current row of a table; the first failure is kept in `status` and later
// calls do nothing (reads give empty values).
class row_io {
public:
    explicit row_io(tables::Table& t) : t_(t) {}
    double num(std::string_view field);
    std::string text(std::string_view field);  // as stored (padded)
    std::string trimmed(std::string_view field);
    base::Date date(std::string_view field);
    bool logical(std::string_view field);
    void set(std::string_view field, const tables::Value& v);
    const base::Status& status() const { return st_; }
    bool ok() const { return st_.ok(); }

private:
    tables::Value get(std::string_view field);
    tables::Table& t_;
    base::Status st_;
};

// The values of a row to append, written with the row at once (Table::append_row): the row an
// append_blank, a set of each value and table_update write, with one change of the index instead
// of two. Field names are literals (kept as views); a later value of a field wins.
class new_row {
public:
    void set(std::string_view field, tables::Value v) { values_.push_back({field, std::move(v)}); }
    base::Status append(tables::Table& t) const { return t.append_row(values_); }

private:
    std::vector<tables::Table::FieldValue> values_;
};

// Seeks `key` in tag `tag` of `t` with exact comparison set as asked; the table's order is
// left on the tag. Gives whether a row was found.
base::Result<bool> seek_in(tables::Table& t, std::string_view tag, const tables::Value& key, bool exact = true);

// STR(n, width) of the expression language: right-aligned, asterisks when it does not fit.
std::string str_n(double n, int width);
// Blank-padded (or cut) to `width`.
std::string pad_to(std::string_view s, size_t width);

// The working date `goapp().data` (the empty date when the application has none).
base::Date working_date();

}  // namespace ledger
