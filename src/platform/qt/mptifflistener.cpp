/*
 * Routes report pages into one TiffFile at a time, opened on the first page that needs it and
 * reused until a new file is asked for, the target name changes or the report ends.
 */
#include "platform/qt/mptifflistener.h"

#include "platform/qt/report_qt.h"
#include "platform/ui.h"

namespace platform::report {

mptifflistener::~mptifflistener() {
    if (file_) (void)file_->close();
}

Status mptifflistener::OutputPage(const Page& page, int nPageNo, int eDeviceType) {
    if (eDeviceType == device_none)
        return write(page, nPageNo == 1 && lfirstreportinset ? device_tiff_new : device_tiff_add);
    if (eDeviceType == device_tiff_new || eDeviceType == device_tiff_add) return write(page, eDeviceType);
    return {};
}

Status mptifflistener::write(const Page& page, int device_type) {
    std::filesystem::path target(targetfilename);
    if (file_ && (device_type == device_tiff_new || file_->path() != target)) {
        auto s = file_->close();
        // Dropped even when closing failed, so the next page opens a file afresh.
        file_.reset();
        if (!s) return s;
    }
    if (!file_) {
        auto f = TiffFile::open(target, device_type == device_tiff_add);
        if (!f) return f.error();
        file_ = std::move(*f);
    }
    if (!QuietMode) platform::ui().status("se scrie pagina in " + target.filename().string());
    page_image(page, dpi, image_);
    return file_->add_page(image_, dpi);
}

// The file is closed either way; after `noeject` the next report's page 1 reopens it for adding.
Status mptifflistener::AfterReport(bool noeject) {
    lfirstreportinset = !noeject;
    if (!file_) return {};
    auto s = file_->close();
    file_.reset();
    return s;
}

}  // namespace platform::report
