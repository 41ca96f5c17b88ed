#pragma once
// Members of a zip file (the .xlsx, .docx and .odt packages) read into memory, and one member
// replaced in a copy of the file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace partners::zipfile {

// The member's bytes; nullopt when the file has no such member; an error when the file is no
// zip file, cannot be read or the member is larger than `max_bytes`.
base::Result<std::optional<std::string>> read_member(const std::filesystem::path& zip, std::string_view member,
                                                     size_t max_bytes = size_t(128) << 20);

// Writes `target` as a copy of `source` whose member holds `bytes` (every other member copied
// as it is, in its place and with its compression).
base::Status copy_replacing(const std::filesystem::path& source, const std::filesystem::path& target,
                            std::string_view member, const std::string& bytes);

}  // namespace partners::zipfile
