#pragma once
// `atribute`: the file attributes of the host, mapped onto the write bits of a file.
//   read-only (1)  <-> no write bit set (the engine then opens the table read-only, even for root)
//   normal (128)   <-> a write bit set; making a file writable gives write to those who may read it
// Hidden, system, archive and temporary have no meaning here: setting them is accepted and does
// nothing (archive, normal and temporary, which replace the whole attribute word on the host,
// also clear read-only).
#include <filesystem>
#include <string>

namespace core {

inline constexpr int attr_read_only = 1;
inline constexpr int attr_normal = 128;

// The attribute word of a file: 1 when read-only, 128 otherwise; -1 when it does not exist.
int file_attributes(const std::filesystem::path& p);
// Sets or clears read-only; false when the file is missing or the change failed.
bool set_read_only(const std::filesystem::path& p, bool on);

class atribute {
public:
    // The names of the file's attributes, each followed by CR: "Read only", "Normal"; every name
    // of the six for a file that does not exist (the host reports all bits set then).
    std::string showfattr(const std::filesystem::path& filename) const;
    // 1 read-only, 2 hidden, 3 system, 4 archive, 5 normal, 6 temporary; any other code changes
    // nothing. False when the file does not exist or the change failed.
    bool setatrib(const std::filesystem::path& filename, int ce_fac) const;
};

}  // namespace core
