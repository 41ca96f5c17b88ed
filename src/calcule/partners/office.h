#pragma once
// Exchange with spreadsheet and word-processor files: a cursor or table exported to .xlsx and
// opened with the desktop's program; a sheet (.xlsx, .xls, .csv, .dbf) read into the cursor
// `tmpxl`; a placeholder replaced in a .docx or .odt document.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "calcule/proc.h"
#include "tables/value.h"

namespace tables {
class Workspace;
}

namespace partners {

// True for a null value, an empty date and a date (or date-time) of the year 1900.
bool data_gol(const tables::Value& date);

// Writes the rows of the alias (as its filter and order show them) to the file of the program
// folder (`cale_prg` of the application object; the current folder when empty): a heading row
// of field names, then one row per record. The file is an .xlsx workbook: a name ending in
// ".xls" or without an extension takes ".xlsx". A name with a folder in it is refused. The file
// is then opened with the desktop's program; when that fails, the folder is opened instead.
// Returns the file written (empty when nothing was written).
std::filesystem::path export_xl(calcule::proc& p, tables::Workspace& ws, std::string_view alias,
                                std::string_view file_name);

// A cell `xl_import` could not store: sheet row and column (from 1), the cell's text, why.
struct xl_bad_cell {
    int row = 0, column = 0;
    std::string text;  // the cell's text (Windows-1250)
    std::string why;
};

// Reads the active sheet of a .xlsx, .xls, .csv or .dbf file into the caller's cursor `tmpxl`:
// one row per sheet row from row 1 to the last used row, columns 1 to the smaller of the field
// count and the last used column, each cell converted by its field's type. `xl_import_metoda`
// of the procedure object 1 stores the values as the sheet holds them (a value of another kind
// than its field is not stored); any other value converts each cell's text by its field's type
// (a number as stored, not through a rounded display text). Every cell that could not be stored
// is reported (one warning listing them) and, when `bad` is given, returned there. Without a
// file name a file dialog asks for one (cancelled: false). False, after a message, when `tmpxl`
// is not open or the file cannot be read.
bool xl_import(calcule::proc& p, tables::Workspace& ws, const std::filesystem::path& file_name = {},
               std::vector<xl_bad_cell>* bad = nullptr);

// A word-processor document (.docx or .odt) held in memory: its main text can be searched and
// replaced, then saved under another name. Other parts of the file are copied unchanged.
class word_document {
public:
    word_document();
    ~word_document();
    word_document(word_document&&) noexcept;
    word_document& operator=(word_document&&) noexcept;

    static base::Result<word_document> open(const std::filesystem::path& file);
    // Replaces every occurrence of `find` (UTF-8, letters compared without regard to case) in
    // the main text by `replacement` (UTF-8), also where the occurrence spans runs of different
    // formatting (the replacement takes the formatting of the occurrence's first character).
    // Returns the number of occurrences replaced.
    int replace_all(std::string_view find, std::string_view replacement);
    // The main text's paragraphs, one a line (tests and checks).
    std::string plain_text() const;
    base::Status save_as(const std::filesystem::path& file) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The text a value is written as in a document: one blank for null, for an empty date or one of
// 1900 and for an empty text; dates dd/mm/yyyy (a date-time adds hh:mm:ss); texts unchanged;
// numbers in their plain form; any other type "!!! tip eronat " + its type letter + "!!!".
std::string word_text(const tables::Value& value);

// Replaces the placeholder everywhere in the document's main text by the value's text.
// The value's texts are Windows-1250 unless valid UTF-8.
void word_inlocuieste(std::string_view placeholder, const tables::Value& value, word_document& doc);

// The example of use: "word2.docx" of the current folder with "<var1>" and "<var3>" replaced,
// saved as "word3.docx" beside it; the template stays unchanged.
void word_listeaza(calcule::proc& p);

}  // namespace partners
