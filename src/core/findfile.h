#pragma once
// Finding a file by name without regard to case: folders made on Windows hold FACT112.DBF
// where the code asks for fact112.dbf.
#include <filesystem>
#include <optional>
#include <string_view>

namespace core {

// The entry of `folder` named `name` (exactly, else in any case); nullopt when there is none.
// A name holding a folder separator matches nothing.
std::optional<std::filesystem::path> find_nocase(const std::filesystem::path& folder, std::string_view name);
// The existing entry, or folder/name when there is none (the name to create).
std::filesystem::path file_in(const std::filesystem::path& folder, std::string_view name);
// The same for a full path: its file name looked up in its folder.
std::filesystem::path existing_path(const std::filesystem::path& p);

}  // namespace core
