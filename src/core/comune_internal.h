#pragma once
// Helpers shared by the data layer's source files.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/registry.h"

namespace tables {
class Table;
class Workspace;
}  // namespace tables

namespace core::detail {

// The registry table of a workspace: area 20 under the alias `install`; null otherwise.
tables::Table* registry_of(tables::Workspace* ws);

// The header row of a table number (the registry left on it); false when there is none.
struct header_row {
    std::string nume;
    int tip_fis = 0;
    bool lunar = false;
    bool anual = false;
    std::vector<std::string> lines;
};
bool read_header(tables::Table& reg, int crt, header_row& out);
// The field rows of a table number in registry order; fixed types at the engine's widths.
std::vector<registry::field_row> read_fields(tables::Table& reg, int crt);
// The registry number of a key "2" + number in three.
int crt_of_key(std::string_view u2key);

// The path without its trailing blank (numelung keeps one).
std::filesystem::path path_of(std::string_view numelung);
// The table's full file name as the engine reports it, upper case.
std::string engine_name(const tables::Table& t);

// Companion files of a table: its .dbf, .fpt and .cdx as they exist (any case).
std::vector<std::filesystem::path> table_files(const std::filesystem::path& dbf);
// The first free "<stem>_defectN" of the table's folder; its .dbf, .fpt, .cdx take the files.
std::filesystem::path aside_name(const std::filesystem::path& dbf);
// Moves the table's files to `to` (same stem, their own extensions); false when a move failed.
bool move_table_files(const std::filesystem::path& dbf, const std::filesystem::path& to);

}  // namespace core::detail
