#pragma once
// A multi-page TIFF file written through libtiff: 8-bit grey pages, LZW compressed.
#include <QImage>
#include <filesystem>
#include <memory>
#include <string>

#include "base/result.h"

namespace platform::report {

class TiffFile {
public:
    // A new file (an old one of that name is replaced), or pages added to the end of a file
    // (created when missing).
    static base::Result<std::unique_ptr<TiffFile>> open(const std::filesystem::path& file, bool append);
    ~TiffFile();
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    // The image as one more page (converted to 8-bit grey); dpi is written as its resolution.
    base::Status add_page(const QImage& image, int dpi);
    base::Status close();
    const std::filesystem::path& path() const { return path_; }

    // Pages of a TIFF file (0 when it cannot be read).
    static int page_count(const std::filesystem::path& file);

    struct Handle;

private:
    TiffFile(std::unique_ptr<Handle> h, std::filesystem::path p);
    std::unique_ptr<Handle> h_;
    std::filesystem::path path_;
};

}  // namespace platform::report
