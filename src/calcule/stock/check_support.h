#pragma once
// Shared pieces of the stock checks: findings, the physical walk over a table's live rows,
// and the report of a table that cannot be read or written.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "calcule/proc.h"
#include "calcule/run.h"
#include "tables/dbf/table.h"
#include "tables/value.h"

// Returns the error of a failed step from the enclosing function.
#define ST_TRY(expr)                           \
    do {                                       \
        auto st_try_ = (expr);                 \
        if (!st_try_) return st_try_.error();  \
    } while (0)

namespace stock::detail {

// Appends one finding (the caller adds the line break).
inline void finding(calcule::proc& p, const std::string& text) { p.err_text(2, text); }

// A step that failed on a table: one finding naming it; the check goes on.
inline void failed(calcule::proc& p, std::string_view what, const base::Error& e) {
    finding(p, std::string(what) + ": " + e.message + std::string(calcule::crlf));
}

// The live (not deleted) record numbers of `t` in physical order, taken at the call.
base::Result<std::vector<uint32_t>> live_rows(tables::Table& t);

// The table under `alias`, its filter and order removed (relations too when `relations`).
base::Result<tables::Table*> plain_table(calcule::proc& p, std::string_view alias, bool relations = false);

// The current row's values of `t`, every field, to append a copy.
base::Result<std::vector<tables::Value>> row_values(tables::Table& t);

// Whether the working month is locked.
bool locked_month();

}  // namespace stock::detail

namespace stock::detail {

// Reads of the current row that keep the first failure (later reads give blanks).
class row_reader {
public:
    explicit row_reader(tables::Table& t) : t_(&t) {}
    std::string text(std::string_view f);     // as stored
    std::string trimmed(std::string_view f);  // trailing blanks cut
    double num(std::string_view f);
    base::Date date(std::string_view f);
    bool logical(std::string_view f);
    const base::Status& status() const { return st_; }

private:
    tables::Value get(std::string_view f);
    tables::Table* t_;
    base::Status st_;
};

// Writes of the current row; the first failure is kept and later writes do nothing.
class row_writer {
public:
    explicit row_writer(tables::Table& t) : t_(&t) {}
    row_writer& set(std::string_view f, const tables::Value& v);
    const base::Status& status() const { return st_; }

private:
    tables::Table* t_;
    base::Status st_;
};

}  // namespace stock::detail
