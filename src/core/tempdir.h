#pragma once
// The user's own temporary folder: a folder of the system's temporary-files folder that only
// this user can enter, so that files of fixed names there ("erori.txt") cannot be planted or
// read by others.
#include <filesystem>

#include "base/result.h"

namespace core {

// Creates the folder when missing (mode 0700) and checks that it is a real folder owned by
// this user and closed to others; an error otherwise.
base::Result<std::filesystem::path> user_temp_dir();

// Tests point the system's temporary-files folder elsewhere; an empty path restores it.
void set_temp_root(const std::filesystem::path& root);

// A new, empty file of the user's own temporary folder named `stem`, a unique part and `ext`
// (with its dot), created exclusively.
base::Result<std::filesystem::path> new_temp_file(std::string_view stem, std::string_view ext);

}  // namespace core
