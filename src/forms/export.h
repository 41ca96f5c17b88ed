#pragma once
// The grid's exports: every row its record source lets through, with all fields, in the grid's
// order, to a delimited text file or to a spreadsheet (.xlsx).
#include <filesystem>
#include <string>

#include "base/result.h"
#include "forms/rowset.h"

namespace forms {

// One field as the delimited text writes it: texts (and memos) in double quotes with their
// quotes doubled and trailing blanks dropped, numbers as stored, dates yyyymmdd, logicals T or F.
// The text is UTF-8.
std::string delimited_value(const tables::Value& v, const tables::FieldDef& f, base::CodePage cp);

// One line per row, fields separated by commas, lines ending with CR LF.
base::Status export_text(rowset& rows, const std::filesystem::path& file);
// A sheet with the field names in its first row and one row per record.
base::Status export_xlsx(rowset& rows, const std::filesystem::path& file);

}  // namespace forms
