#pragma once
// Report pages on Qt devices: measuring with the fonts that are drawn, painting a page,
// PDF files, page images, the printer (after its prompt) and the print preview.
#include <QImage>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/report.h"

class QPainter;
class QWidget;
class QFont;
class QFontMetricsF;

namespace platform::report {

// Metrics of Qt's fonts, without hinting, at a fine resolution so that they hold on every
// device. Needs a QGuiApplication.
class QtMetrics : public TextMetrics {
public:
    QtMetrics();
    ~QtMetrics() override;
    double width(const Font& f, std::string_view utf8) override;
    double line_height(const Font& f) override;

private:
    struct Cached;
    Cached& get(const Font& f);
    std::unique_ptr<QImage> device_;
    std::vector<std::pair<Font, std::unique_ptr<Cached>>> cache_;
};

QFont to_qfont(const Font& f);

// Paints a page on a painter whose origin is the paper's top-left corner, `dpi` device pixels an inch.
void paint_page(QPainter& p, const Page& page, double dpi_x, double dpi_y);

// A page as an 8-bit grey image (white paper); the second form reuses `image` when it has the size.
QImage page_image(const Page& page, int dpi);
void page_image(const Page& page, int dpi, QImage& image);

Status to_pdf(const Document& doc, const std::filesystem::path& file);

// The printer prompt, then every page (or the range chosen) to the printer; a cancelled
// prompt prints nothing. Printing to a file proposes `proposed_pdf(doc)`. Errors: 125 printer
// not ready.
Status print_with_prompt(const Document& doc, QWidget* parent = nullptr);

// Shows the pages in a print preview; printing from it (its print button or Ctrl+P) goes
// through the printer prompt. A print from it that fails closes the preview and gives the
// failure (125).
Status preview(const Document& doc, QWidget* parent = nullptr);

// A name a file can take: the characters no file system's names hold (/ \ : * ? " < > |
// and control characters) become "_", blanks and dots at the end go; "document" when nothing stays.
std::string safe_file_name(std::string_view name);
// The file printing to a file proposes: the document's file name (else its name), made safe,
// with ".pdf", in the folder a print to file used last in this run (at first the current folder).
std::filesystem::path proposed_pdf(const Document& doc);

constexpr int err_printer_not_ready = 125;

}  // namespace platform::report
