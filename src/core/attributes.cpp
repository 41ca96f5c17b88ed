/*
 * Maps the attribute codes onto the write permissions of a file. `file_attributes` reads them,
 * `set_read_only` changes them and confirms the result through it, and `atribute` turns codes into
 * these calls and the attribute word into names.
 */
#include "core/attributes.h"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace core {

namespace {
constexpr auto write_bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
}

int file_attributes(const fs::path& p) {
    std::error_code ec;
    auto st = fs::status(p, ec);
    if (ec || !fs::exists(st)) return -1;
    return (st.permissions() & write_bits) == fs::perms::none ? attr_read_only : attr_normal;
}

bool set_read_only(const fs::path& p, bool on) {
    std::error_code ec;
    auto st = fs::status(p, ec);
    if (ec || !fs::is_regular_file(st)) return false;
    fs::perms cur = st.permissions();
    fs::perms want;
    if (on) {
        want = cur & ~write_bits;
    } else {
        // Write for whoever may read; the owner always.
        want = cur | fs::perms::owner_write;
        // Group and others gain write where they have read: 0440 becomes 0660, and 0444 becomes
        // 0666.
        if ((cur & fs::perms::group_read) != fs::perms::none) want |= fs::perms::group_write;
        if ((cur & fs::perms::others_read) != fs::perms::none) want |= fs::perms::others_write;
        // One write bit is enough to count as normal, so a file at 0644 is not widened to 0666.
        if ((cur & write_bits) != fs::perms::none) want = cur;  // already writable: leave as it is
    }
    // Permissions already as wanted are not set again, so this case needs no right to change them.
    if (want != cur) fs::permissions(p, want, fs::perm_options::replace, ec);
    if (ec) return false;
    return file_attributes(p) == (on ? attr_read_only : attr_normal);
}

std::string atribute::showfattr(const fs::path& filename) const {
    int w = file_attributes(filename);
    std::string out;
    if (w < 0) {
        for (const char* n : {"Read only", "Hidden", "System", "Archive", "Normal", "Temporary"}) out += std::string(n) + "\r";
        return out;
    }
    if (w & attr_read_only) out += "Read only\r";
    if (w & attr_normal) out += "Normal\r";
    return out;
}

bool atribute::setatrib(const fs::path& filename, int ce_fac) const {
    if (file_attributes(filename) < 0) return false;
    switch (ce_fac) {
        case 1: return set_read_only(filename, true);
        // Archive, normal and temporary share one effect: they clear read-only.
        case 4: case 5: case 6: return set_read_only(filename, false);
        default: return true;  // hidden, system and unknown codes change nothing
    }
}

}  // namespace core
