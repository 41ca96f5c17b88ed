#pragma once
// The report listener that writes every page it receives into a multi-page TIFF file, across
// a chain of reports: a report run with the no-page-eject option leaves the file open to the
// pages of the next one.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/qt/tiff_file.h"
#include "platform/report.h"

namespace platform::report {

// Device types of the report writer's page output.
constexpr int device_none = -1;
constexpr int device_tiff_new = 101;  // a new TIFF file that begins with this page
constexpr int device_tiff_add = 201;  // this page added to the TIFF file

class mptifflistener : public Listener {
public:
    int ListenerType = 2;              // pages one at a time; nothing printed or previewed
    bool lfirstreportinset = true;     // the next page 1 begins a new file
    std::string targetfilename = "MyTIFF";
    bool QuietMode = false;            // no progress display
    int dpi = 200;                     // resolution of the page images

    ~mptifflistener() override;

    // A page handed for no output goes to the TIFF file: page 1 of a report that begins a set
    // starts a new file (101), any other page is added to it (201). The TIFF device types
    // write as they say; any other device is the writer's own and nothing is done here.
    Status OutputPage(const Page& page, int nPageNo, int eDeviceType);
    // After each report: a report run without the no-page-eject option ends the set.
    Status AfterReport(bool noeject);

    Status output_page(const Page& page, int page_no, int device_type) override {
        return OutputPage(page, page_no, device_type);
    }
    Status after_report(bool noeject) override { return AfterReport(noeject); }

private:
    Status write(const Page& page, int device_type);
    std::unique_ptr<TiffFile> file_;
    QImage image_;  // the page being written, kept for the next one
};

}  // namespace platform::report
