#pragma once
// A table row held in memory by field name: the pay computation works on a copy of the
// employee's `pers` row (and of a certificate's `cmedh` row) and writes it back only when the
// whole computation ran, so a failed one stores nothing.
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/date.h"
#include "base/result.h"

namespace tables {
class Table;
}

namespace calcule::payroll {

class row {
public:
    // Numbers (logicals read as 0/1), texts and dates; a field never set reads 0, "" or empty.
    double& operator[](const std::string& name) { return num_[name]; }
    double n(const std::string& name) const;
    const std::string& t(const std::string& name) const;
    base::Date d(const std::string& name) const;
    void set_t(const std::string& name, std::string v) { txt_[name] = std::move(v); }
    void set_d(const std::string& name, base::Date v) { dat_[name] = v; }
    bool has_number(const std::string& name) const { return num_.count(name) > 0; }

    const std::unordered_map<std::string, double>& numbers() const { return num_; }
    const std::unordered_map<std::string, std::string>& texts() const { return txt_; }
    const std::unordered_map<std::string, base::Date>& dates() const { return dat_; }

    // The current row of a table, every field by its lower-case name (texts trimmed on the right).
    static base::Result<row> read(tables::Table& t);
    // Writes the fields that differ from `before` (the row as read) into the table's current row.
    base::Status write(tables::Table& t, const row& before) const;

private:
    std::unordered_map<std::string, double> num_;
    std::unordered_map<std::string, std::string> txt_;
    std::unordered_map<std::string, base::Date> dat_;
};

}  // namespace calcule::payroll
