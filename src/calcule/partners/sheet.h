#pragma once
// A spreadsheet's sheet in memory, as the import reads it: cells by row and column with the
// kind of value each holds. Texts are Windows-1250 bytes (the cursors' code page).
#include <filesystem>
#include <string>
#include <vector>

#include "base/date.h"
#include "base/result.h"

namespace partners::sheet {

enum class kind { empty, number, text, date, datetime, logical };

struct cell {
    kind k = kind::empty;
    double number = 0;     // number; logical as 0/1
    std::string text;      // text (Windows-1250); a number read from text keeps it here
    base::DateTime when;   // date and date-time
};

struct grid {
    std::vector<std::vector<cell>> rows;  // row 1 is rows[0]; a row may be shorter than last_col
    int last_col = 0;                     // the last used column (1-based)
    size_t slots = 0;                     // cells held, used or not (bounded by max_cells)
    // Drops trailing rows without a used cell and sets last_col.
    void trim();
};

// A sheet whose used range would hold more cells than this is refused (some 120 MB).
inline constexpr size_t max_cells = size_t(2) << 20;

// By the file's extension (any case): xlsx, xls, csv, dbf. An error names the file.
base::Result<grid> read(const std::filesystem::path& file);

base::Result<grid> read_xlsx(const std::filesystem::path& file);
base::Result<grid> read_xls(const std::filesystem::path& file);
base::Result<grid> read_csv(const std::filesystem::path& file);
base::Result<grid> read_dbf(const std::filesystem::path& file);

// Spreadsheet serial day numbers (1900 date system; 1904 when `d1904`).
base::DateTime from_serial(double serial, bool d1904 = false);
double to_serial(base::DateTime t);

// Parses a date text: year/month/day (also with "-" or "."), or day/month/year; an empty date
// when it is none.
base::Date parse_date(std::string_view text);

}  // namespace partners::sheet
