#pragma once
// The table registry `install`: its readable source (data/instal3/registry/*.txt), the table
// install.dbf written from it, and the rows the data layer reads back.
//
// Source format, one block per table (blank lines and "#" comments are skipped):
//   version Q8                          the data version (once over all files)
//   table 200 config                    registry number (1..999) and base file name
//   folder data                         temp | install | filters | companies | data, or a number
//   period month                        none | month | year (default none)
//   shipped                             the build also writes the empty table into instal3/
//   field nr_lucr N 2 0                 name type width [decimals] [null] [nocp] [step n]
//   field data D                        fixed types may omit the width (D 8, L 1, M 4, I 4, ...)
//   index CRT-STR(NR_LUCR,2)+STR(CRT,5) one index line as stored: tag, hyphen, key [UNIQ]
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "tables/dbf/field.h"
#include "tables/index.h"

namespace tables {
class Table;
}

namespace core::registry {

// Folder kinds (`tip_fis`).
inline constexpr int folder_temp = 1;       // the application's temporary folder
inline constexpr int folder_install = 2;    // the installation folder
inline constexpr int folder_filters = 3;    // the folder of saved filters
inline constexpr int folder_companies = 5;  // the installation folder, always the base name
inline constexpr int folder_data = 0;       // the company's data folder (any other number too)

// Row kinds (`tip_art`).
inline constexpr int row_header = 2;
inline constexpr int row_field = 3;
inline constexpr int row_version = 9;

inline constexpr int max_index_lines = 10;
inline constexpr int index_line_width = 250;

struct field_row {
    std::string name;  // upper case
    char type = 'C';
    int width = 0;
    int decimals = 0;
    bool nullable = false;
    bool binary = false;
    int step = 0;      // auto-increment step; 0: not auto-incremented
};

struct table_entry {
    int crt = 0;
    std::string nume;
    int tip_fis = folder_data;
    bool lunar = false;
    bool anual = false;
    bool shipped = false;
    std::vector<std::string> taguri;  // index lines as stored
    std::vector<field_row> fields;
    std::string origin;               // file:line of the "table" line, for messages
};

struct source {
    std::string version;
    std::vector<table_entry> tables;
};

// Adds the blocks of one source text to `into`; errors name origin:line.
base::Status parse(std::string_view text, std::string_view origin, source& into);
// Reads every *.txt of a folder in name order.
base::Result<source> read_folder(const std::filesystem::path& dir);

// The registry's own layout, and the structure a table entry describes (the auto-increment
// step set, next value 1).
tables::Structure install_structure();
tables::Structure structure_of(const table_entry& t);
// The key of tag `crt`: the row kind in one digit, the number right-aligned in three.
std::string key(int row_kind, int crt);
inline constexpr std::string_view crt_tag_expr = "STR(TIP_ART,1)+STR(CRT,3)";

// Writes dir/install.dbf with its .cdx (tag `crt`), and the empty shipped tables with their
// tags, each under a temporary name renamed into place. Existing files are replaced.
base::Status write_install(const source& src, const std::filesystem::path& dir);

// An index line split at its first hyphen, both parts upper case and trimmed; `unique` when
// the expression holds "UNIQ", which `expr` leaves out. Empty expr: the line describes no tag.
struct index_line {
    std::string tag;
    std::string expr;
    bool unique = false;
};
index_line split_index_line(std::string_view line);
// The tag an index line describes; nullopt for a line without a tag name or a key.
std::optional<tables::TagInfo> tag_of(std::string_view line);
// The lines of a `taguri` memo (CR LF, CR or LF separated).
std::vector<std::string> memo_lines(std::string_view memo);

}  // namespace core::registry
