#pragma once
// The grid's exports: every row its record source lets through, with all fields, in the grid's
// order, to a delimited text file or to a spreadsheet (.xlsx).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "forms/rowset.h"

namespace forms {

// Stored text as the grid shows it, in UTF-8: decoded from the code page, or, for a table of
// UTF-8 text, kept as it is when it is valid UTF-8 (else read as Windows-1250).
std::string shown_text(std::string_view bytes, base::CodePage cp);

// One field as the delimited text writes it: texts (and memos) in double quotes with their
// quotes doubled and trailing blanks dropped, numbers as stored, dates yyyymmdd, logicals T or F.
// The text is UTF-8.
std::string delimited_value(const tables::Value& v, const tables::FieldDef& f, base::CodePage cp);

// One line per row, fields separated by commas, lines ending with CR LF. Texts are decoded as
// the grid shows them: in `cp` when given (the grid's own code page), else the table's.
base::Status export_text(rowset& rows, const std::filesystem::path& file, std::optional<base::CodePage> cp = {});
// A sheet with the field names in its first row and one row per record; texts as above.
base::Status export_xlsx(rowset& rows, const std::filesystem::path& file, std::optional<base::CodePage> cp = {});

}  // namespace forms
