#pragma once
// The rows a grid shows: the record numbers its record source lets through (deleted rows
// hidden, its filter, its order), in the grid's own sort order, read on demand with a small
// cache. Nothing loads the table into memory beyond the record numbers and, while sorting,
// the sort keys.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "forms/sortgrid.h"
#include "tables/dbf/table.h"

namespace forms {

// Keeps a table's record pointer and puts it back when it goes out of scope.
class pointer_keeper {
public:
    explicit pointer_keeper(tables::Table& t);
    ~pointer_keeper();
    pointer_keeper(const pointer_keeper&) = delete;
    pointer_keeper& operator=(const pointer_keeper&) = delete;

private:
    tables::Table& t_;
    uint32_t recno_;
    bool eof_;
};

class rowset {
public:
    explicit rowset(tables::Table& t);

    tables::Table& table() const { return *t_; }

    // The fields whose values `values` returns, by field index.
    void set_fields(std::vector<int> fields);
    const std::vector<int>& fields() const { return fields_; }

    // Reads the record numbers again and orders them by the current sort spec.
    base::Status requery();
    // Orders the rows by a spec (empty: the table's own order); the table's record pointer stays.
    base::Status sort(const sort_spec& spec);
    const sort_spec& spec() const { return spec_; }

    size_t size() const { return recnos_.size(); }
    uint32_t recno(size_t row) const { return recnos_[row]; }
    std::optional<size_t> row_of(uint32_t recno) const;

    // The values of `fields()` in a row (nulls where a field cannot be read).
    const std::vector<tables::Value>& values(size_t row);
    // Drops cached values (the rows changed on disk or in the buffer).
    void forget_values();

    // Record pointer in the grid's order: on a row, or past the last row.
    base::Status go(size_t row);
    base::Status go_past_end();
    // The row the table's record pointer stands on; nullopt past the end or on a row not listed.
    std::optional<size_t> current_row() const;

private:
    void read_row(uint32_t recno, std::vector<tables::Value>& out);
    base::Status scan();

    tables::Table* t_;
    std::vector<int> fields_;
    std::vector<uint32_t> base_;     // in the table's own order
    std::vector<uint32_t> recnos_;   // in the grid's order
    sort_spec spec_;
    mutable std::unordered_map<uint32_t, size_t> pos_;   // built on demand
    mutable bool pos_valid_ = false;
    std::unordered_map<uint32_t, std::vector<tables::Value>> cache_;
};

// Typed comparison of two values of one sort part: nulls first, texts byte-wise with trailing
// blanks ignored (the first 50 characters when `cut50`), numbers, dates and date-times by value.
int compare_sort_values(const tables::Value& a, const tables::Value& b, bool cut50);

}  // namespace forms
