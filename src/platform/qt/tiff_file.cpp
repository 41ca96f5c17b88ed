/*
 * Writes grey page images into one TIFF file through libtiff, one directory for each page. The
 * caller gets an object from open, calls add_page for each image and then close, which is where an
 * error in the last flush can still be reported. Both work on one shared handle: a null TIFF
 * pointer in it means closed, so add_page refuses and a second close succeeds. Messages that
 * libtiff raises on the way land in the handle's string and end up in the error texts.
 */
#include "platform/qt/tiff_file.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tables/errors.h"

namespace platform::report {
namespace {

// libtiff's messages of one handle, kept for the error text instead of going to stderr.
int keep_message(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    // Each message replaces the one before, and text beyond 511 bytes is cut. Returning 1 tells
    // libtiff that the message is handled, so its global handler stays quiet.
    auto* out = static_cast<std::string*>(user);
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    *out = (module && *module ? std::string(module) + ": " : std::string()) + buf;
    return 1;
}
int ignore_message(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* open_tiff(const std::filesystem::path& file, const char* mode, std::string* messages) {
    TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
    if (!o) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(o, messages ? keep_message : ignore_message, messages);
    TIFFOpenOptionsSetWarningHandlerExtR(o, ignore_message, nullptr);
    TIFF* t = TIFFOpenExt(file.string().c_str(), mode, o);
    // libtiff has copied the handlers by now, but it still holds the `messages` pointer, so that
    // string must outlive the TIFF.
    TIFFOpenOptionsFree(o);
    return t;
}

}  // namespace

struct TiffFile::Handle {
    TIFF* tif = nullptr;
    std::string last_error;
    // Closes a file that close() did not. TIFFClose may still report an error here; last_error is
    // destroyed only after this body.
    ~Handle() {
        if (tif) TIFFClose(tif);
    }
};

TiffFile::TiffFile(std::unique_ptr<Handle> h, std::filesystem::path p) : h_(std::move(h)), path_(std::move(p)) {}

TiffFile::~TiffFile() = default;

base::Result<std::unique_ptr<TiffFile>> TiffFile::open(const std::filesystem::path& file, bool append) {
    auto h = std::make_unique<Handle>();
    h->tif = open_tiff(file, append ? "a" : "w", &h->last_error);
    if (!h->tif)
        return base::make_error(tables::err::io_error, "nu pot scrie fisierul " + file.string() +
                                                           (h->last_error.empty() ? "" : " (" + h->last_error + ")"));
    return std::unique_ptr<TiffFile>(new TiffFile(std::move(h), file));
}

base::Status TiffFile::add_page(const QImage& image, int dpi) {
    if (!h_->tif) return base::make_error(tables::err::io_error, "fisierul " + path_.string() + " este inchis");
    QImage g = image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
    TIFF* t = h_->tif;
    const uint32_t w = static_cast<uint32_t>(g.width()), hgt = static_cast<uint32_t>(g.height());
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, hgt);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 64));
    TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(dpi));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_SOFTWARE, "Vadoduzo");
    // Rows go through a buffer because TIFFWriteScanline takes a writable one, and QImage pads its
    // rows to 4 bytes: of a 10 pixel row's 12 bytes, 10 are copied.
    std::vector<uint8_t> row(w);
    for (uint32_t y = 0; y < hgt; ++y) {
        std::memcpy(row.data(), g.constScanLine(static_cast<int>(y)), w);
        if (TIFFWriteScanline(t, row.data(), y, 0) < 0)
            return base::make_error(tables::err::io_error, "nu pot scrie fisierul " + path_.string() + ": " + h_->last_error);
    }
    // Ends this page's directory; the tags set by the next add_page then belong to a new page.
    if (!TIFFWriteDirectory(t))
        return base::make_error(tables::err::io_error, "nu pot scrie fisierul " + path_.string() + ": " + h_->last_error);
    return {};
}

base::Status TiffFile::close() {
    if (!h_->tif) return {};
    TIFFClose(h_->tif);  // flushes what is left
    h_->tif = nullptr;
    // The text is not cleared between calls, so an error message from an earlier add_page makes
    // close fail too.
    if (!h_->last_error.empty())
        return base::make_error(tables::err::io_error, "nu pot scrie fisierul " + path_.string() + ": " + h_->last_error);
    return {};
}

int TiffFile::page_count(const std::filesystem::path& file) {
    TIFF* t = open_tiff(file, "r", nullptr);
    if (!t) return 0;
    int n = TIFFNumberOfDirectories(t);
    TIFFClose(t);
    return n;
}

}  // namespace platform::report
