/*
 * Reads one member of a zip archive into a string, and replaces or adds one member in a copy of an
 * archive, both through libzip. Reading checks the size recorded in the archive against the limit
 * before the buffer is allocated, then demands exactly that many bytes. Writing copies the source
 * to a temporary file beside the target, edits and closes it there, and renames it over the target
 * as the last step.
 */
#include "calcule/partners/zipfile.h"

#include <zip.h>

#include <system_error>

#include "tables/errors.h"

namespace partners::zipfile {
namespace fs = std::filesystem;

namespace {

base::Error zip_failure(const fs::path& file, const std::string& why) {
    return base::make_error(tables::err::not_a_table, "fisierul " + file.string() + " nu se poate citi: " + why);
}

struct archive {
    zip_t* z = nullptr;
    ~archive() {
        if (z) zip_discard(z);
    }
};

}  // namespace

base::Result<std::optional<std::string>> read_member(const fs::path& file, std::string_view member, size_t max_bytes) {
    int err = 0;
    archive a;
    a.z = zip_open(file.c_str(), ZIP_RDONLY, &err);
    if (!a.z) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        std::string why = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return zip_failure(file, why);
    }
    std::string name(member);
    zip_int64_t idx = zip_name_locate(a.z, name.c_str(), ZIP_FL_NOCASE);
    // A missing member is a successful result holding nullopt, so a caller can tell it from a
    // failure.
    if (idx < 0) return std::optional<std::string>();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(a.z, static_cast<zip_uint64_t>(idx), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return zip_failure(file, name + " unreadable");
    if (st.size > max_bytes) return zip_failure(file, name + " too large");
    zip_file_t* f = zip_fopen_index(a.z, static_cast<zip_uint64_t>(idx), 0);
    if (!f) return zip_failure(file, zip_strerror(a.z));
    std::string out(static_cast<size_t>(st.size), '\0');
    // A member of 0 bytes skips the read and comes back as an empty string.
    zip_int64_t got = out.empty() ? 0 : zip_fread(f, out.data(), out.size());
    zip_fclose(f);
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) return zip_failure(file, name + " truncated");
    return std::optional<std::string>(std::move(out));
}

base::Status copy_replacing(const fs::path& source, const fs::path& target, std::string_view member,
                            const std::string& bytes) {
    std::error_code ec;
    fs::path tmp = target;
    tmp += ".tmp~";
    fs::copy_file(source, tmp, fs::copy_options::overwrite_existing, ec);
    if (ec) return base::make_error(tables::err::io_error, "nu se poate scrie " + target.string() + ": " + ec.message());
    int err = 0;
    zip_t* z = zip_open(tmp.c_str(), 0, &err);
    if (!z) {
        fs::remove(tmp, ec);
        return zip_failure(source, "no zip file");
    }
    std::string name(member);
    zip_int64_t idx = zip_name_locate(z, name.c_str(), 0);
    // The last argument 0 leaves the buffer with the caller, and libzip reads it only while
    // closing, so `bytes` must stay alive and unchanged until `zip_close`.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    bool ok = src != nullptr;
    if (ok) {
        if (idx >= 0)
            ok = zip_file_replace(z, static_cast<zip_uint64_t>(idx), src, 0) == 0;
        else
            ok = zip_file_add(z, name.c_str(), src, 0) >= 0;
        // A successful replace or add hands `src` to the archive; after a failure it still belongs
        // here.
        if (!ok) zip_source_free(src);
    }
    std::string why = ok ? "" : zip_strerror(z);
    if (ok && zip_close(z) != 0) {
        why = zip_strerror(z);
        ok = false;
    }
    if (!ok) {
        // A failed `zip_close` leaves the archive open, so it is discarded here just as after a
        // failed edit.
        zip_discard(z);
        fs::remove(tmp, ec);
        return base::make_error(tables::err::io_error, "nu se poate scrie " + target.string() + ": " + why);
    }
    fs::rename(tmp, target, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return base::make_error(tables::err::io_error, "nu se poate scrie " + target.string() + ": " + ec.message());
    }
    return {};
}

}  // namespace partners::zipfile
