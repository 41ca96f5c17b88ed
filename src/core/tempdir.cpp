/*
 * Provides a private folder for the user and unique files inside it. The folder's path is built
 * from the root and the user id, and is handed out after creation and checks; `new_temp_file` goes
 * through the same checks before creating its file.
 */
#include "core/tempdir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "tables/errors.h"

namespace core {
namespace fs = std::filesystem;

namespace {
fs::path temp_root_override;

base::Error io_failure(const std::string& what, const fs::path& p, int e) {
    return base::make_error(tables::err::invalid_path, what + " " + p.string() + ": " + std::strerror(e));
}
}  // namespace

void set_temp_root(const fs::path& root) { temp_root_override = root; }

base::Result<fs::path> user_temp_dir() {
    std::error_code ec;
    fs::path root = temp_root_override;
    if (root.empty()) {
        root = fs::temp_directory_path(ec);
        if (ec) return base::make_error(tables::err::invalid_path, "no temporary-files folder: " + ec.message());
    }
    fs::path dir = root / ("vdz-" + std::to_string(::getuid()));
    // An existing entry is no error here: a folder left by an earlier run is reused once it passes
    // the checks below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return io_failure("cannot create", dir, errno);
    struct stat st {};
    // `lstat` does not follow links, so a symbolic link under this name fails the folder test even
    // when it points to a folder.
    if (::lstat(dir.c_str(), &st) != 0) return io_failure("cannot read", dir, errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return base::make_error(tables::err::invalid_path,
                                "the temporary folder " + dir.string() + " is not a folder of this user");
    // Any bit for group or others triggers the change: 0755 & 077 leaves 055, so the mode becomes
    // 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return io_failure("cannot protect", dir, errno);
    return dir;
}

base::Result<fs::path> new_temp_file(std::string_view stem, std::string_view ext) {
    auto dir = user_temp_dir();
    if (!dir) return dir.error();
    std::string tmpl = (*dir / (std::string(stem) + "-XXXXXX")).string() + std::string(ext);
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // `mkstemps` writes the unique part over the six X, so it needs a writable buffer; the length
    // of `ext` tells it where they end.
    int fd = ::mkstemps(buf.data(), static_cast<int>(ext.size()));
    if (fd < 0) return io_failure("cannot create a file in", *dir, errno);
    ::close(fd);
    return fs::path(buf.data());
}

}  // namespace core
