/*
 * Measures text for page layout and draws finished pages, given in millimetres, on images, PDF
 * files and printers. All drawing ends in paint_with, which scales millimetres by the resolution
 * of the device, so the same page comes out alike everywhere. QtMetrics and the painting share
 * to_qfont; if they built their fonts differently, lines wrapped to a measured width would no
 * longer fit when drawn. Printing and preview both pass through prompt_and_print, and the folder
 * of the last print to file is kept for the next proposal.
 */
#include "platform/qt/report_qt.h"

#include <QAction>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QLineEdit>
#include <QTimer>
#include <QPrinter>
#include <QShortcut>
#include <unordered_map>

namespace platform::report {
namespace {

constexpr double mm_per_inch = 25.4;
// Used for measuring and for PDF output alike. The high resolution keeps pixel rounding small: one
// pixel is about 0.02 mm.
constexpr double metrics_dpi = 1200;

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QColor qc(const Color& c) { return QColor(c.r, c.g, c.b, c.a); }

// The paper size is given upright and the turn separately: a page of 297 x 210 mm becomes a 210 x
// 297 sheet in landscape. The margins are zero because item positions count from the edge of the
// paper.
QPageLayout page_layout(const Page& page) {
    bool landscape = page.width > page.height;
    QSizeF portrait = landscape ? QSizeF(page.height, page.width) : QSizeF(page.width, page.height);
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// Fonts and their metrics on one device, kept for the pages of one painting.
class DeviceFonts {
public:
    explicit DeviceFonts(QPaintDevice* d) : device_(d) {}
    // The pointers stay valid while the list grows, since the entries own their font and metrics
    // on the heap and only the owners move.
    std::pair<const QFont*, const QFontMetricsF*> get(const Font& f) {
        for (auto& e : fonts_)
            if (e.font == f) return {e.qfont.get(), e.metrics.get()};
        Entry e{f, std::make_unique<QFont>(to_qfont(f)), nullptr};
        // Metrics are tied to the device, so the ascent and widths come out in its pixels.
        e.metrics = std::make_unique<QFontMetricsF>(*e.qfont, device_);
        fonts_.push_back(std::move(e));
        return {fonts_.back().qfont.get(), fonts_.back().metrics.get()};
    }

private:
    struct Entry {
        Font font;
        std::unique_ptr<QFont> qfont;
        std::unique_ptr<QFontMetricsF> metrics;
    };
    QPaintDevice* device_;
    std::vector<Entry> fonts_;
};

void paint_with(QPainter& p, const Page& page, double dpi_x, double dpi_y, DeviceFonts& fonts) {
    // Pixels per millimetre: at 200 dpi the factor is 7.87, so x = 10 mm lands at pixel 78.7.
    // Items are painted in list order, later ones over earlier ones.
    const double kx = dpi_x / mm_per_inch, ky = dpi_y / mm_per_inch;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const auto& item : page.items) {
        if (auto* t = std::get_if<TextItem>(&item)) {
            if (t->color.none()) continue;
            auto [font, fm] = fonts.get(t->font);
            p.setFont(*font);
            p.setPen(qc(t->color));
            // The box grows to hold its lines: with h = 5 and three lines of 4 mm it is 12 mm
            // high, so clipping cuts text at the sides but not lines below the stated height.
            QRectF box(t->x * kx, t->y * ky, t->w * kx, std::max(t->h, t->line_height * t->lines.size()) * ky);
            if (t->clip) {
                p.save();
                p.setClipRect(box);
            }
            for (size_t i = 0; i < t->lines.size(); ++i) {
                const auto& line = t->lines[i];
                // An empty line draws nothing but still counts in `i`, which keeps its space.
                if (line.empty()) continue;
                QString s = qs(line);
                double x = box.left();
                if (t->align != Align::Left) {
                    double w = fm->horizontalAdvance(s);
                    // Centred text of 60 pixels in a box of 100 starts 20 pixels in; text wider
                    // than the box sticks out on both sides.
                    x = t->align == Align::Right ? box.right() - w : box.left() + (box.width() - w) / 2;
                }
                // drawText wants the baseline, not the top of the line, hence the added ascent.
                double baseline = (t->y + t->line_height * static_cast<double>(i)) * ky + fm->ascent();
                p.drawText(QPointF(x, baseline), s);
            }
            if (t->clip) p.restore();
        } else if (auto* l = std::get_if<LineItem>(&item)) {
            if (l->pen <= 0 || l->color.none()) continue;
            // A pen has one width, so the mean of both scales serves when they differ. The flat
            // cap makes the line stop exactly at its end points.
            QPen pen(qc(l->color), l->pen * (kx + ky) / 2);
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            p.drawLine(QPointF(l->x1 * kx, l->y1 * ky), QPointF(l->x2 * kx, l->y2 * ky));
        } else if (auto* b = std::get_if<BoxItem>(&item)) {
            QRectF r(b->x * kx, b->y * ky, b->w * kx, b->h * ky);
            // The fill goes first; the outline is centred on the edge and would otherwise lose its
            // inner half.
            if (!b->fill.none()) p.fillRect(r, qc(b->fill));
            if (b->pen > 0 && !b->color.none()) {
                QPen pen(qc(b->color), b->pen * (kx + ky) / 2);
                pen.setJoinStyle(Qt::MiterJoin);
                p.setPen(pen);
                p.setBrush(Qt::NoBrush);
                p.drawRect(r);
            }
        } else if (auto* im = std::get_if<ImageItem>(&item)) {
            if (!im->data || im->data->empty()) continue;
            QImage img = QImage::fromData(reinterpret_cast<const uchar*>(im->data->data()),
                                          static_cast<int>(im->data->size()));
            // A picture that cannot be decoded leaves its place blank and the page goes on.
            if (img.isNull()) continue;
            QRectF r(im->x * kx, im->y * ky, im->w * kx, im->h * ky);
            switch (im->scale) {
                case ImageScale::Stretch: p.drawImage(r, img); break;
                case ImageScale::Fit: {
                    // A 200 x 100 picture in a 100 x 100 box shrinks to 100 x 50 and sits 25
                    // pixels below the top.
                    QSizeF s = QSizeF(img.size()).scaled(r.size(), Qt::KeepAspectRatio);
                    p.drawImage(QRectF(r.left() + (r.width() - s.width()) / 2, r.top() + (r.height() - s.height()) / 2,
                                       s.width(), s.height()),
                                img);
                    break;
                }
                case ImageScale::Clip: {
                    // natural size at the picture's own resolution (96 dpi when it has none)
                    double ix = img.dotsPerMeterX() > 0 ? img.dotsPerMeterX() * 0.0254 : 96;
                    double iy = img.dotsPerMeterY() > 0 ? img.dotsPerMeterY() * 0.0254 : 96;
                    // Example: 600 pixels at 300 dpi are 2 inches, which is 400 pixels on a 200
                    // dpi device. What exceeds the box is cut off; a smaller picture stays at the
                    // top left.
                    QRectF natural(r.left(), r.top(), img.width() / ix * dpi_x, img.height() / iy * dpi_y);
                    p.save();
                    p.setClipRect(r);
                    p.drawImage(natural, img);
                    p.restore();
                    break;
                }
            }
        }
    }
}

// Empty until a print to file has been accepted; kept only while the program runs.
std::filesystem::path& last_pdf_folder() {
    static std::filesystem::path folder;
    return folder;
}

// The printer prompt with the proposed file for printing to a file.
void propose_file(QPrintDialog& dlg, const Document& doc) {
    // The field is a widget inside Qt's own dialog, found by its object name. Where the dialog has
    // no such field, no name is proposed.
    if (auto* name = dlg.findChild<QLineEdit*>(QStringLiteral("filename")))
        name->setText(QString::fromStdString(proposed_pdf(doc).string()));
}

// After an accepted prompt: a print to file keeps its folder for the next proposal.
void remember_folder(const QPrinter& printer) {
    if (printer.outputFormat() != QPrinter::PdfFormat || printer.outputFileName().isEmpty()) return;
    last_pdf_folder() = std::filesystem::path(printer.outputFileName().toStdString()).parent_path();
}

// A printer set up for the document: the whole paper, the document's name, its first page's size.
void set_up(QPrinter& printer, const Document& doc) {
    printer.setFullPage(true);
    printer.setDocName(QString::fromStdString(doc.name));
    // Has to be done before painting begins. The first page's layout holds for the following pages
    // too.
    if (!doc.pages.empty()) printer.setPageLayout(page_layout(doc.pages.front()));
}

// False when the printer cannot be painted on (not ready).
bool paint_pages(QPrinter& printer, const Document& doc, int from, int to) {
    // `from` and `to` count from 0 and both are included; a `to` beyond the last page is cut.
    // Beginning the painter already opens the first sheet, so newPage comes only between pages.
    QPainter p;
    if (!p.begin(&printer)) return false;
    DeviceFonts fonts(&printer);
    bool first = true;
    for (int i = from; i <= to && i < static_cast<int>(doc.pages.size()); ++i) {
        if (!first) printer.newPage();
        first = false;
        paint_with(p, doc.pages[static_cast<size_t>(i)], printer.logicalDpiX(), printer.logicalDpiY(), fonts);
    }
    return p.end();
}

// The pages chosen in the printer prompt (every page unless a range was given).
bool paint_chosen_pages(QPrinter& printer, const Document& doc) {
    int from = 0, to = static_cast<int>(doc.pages.size()) - 1;
    // The prompt counts from 1: pages 3 to 5 become 2 to 4 here. A `fromPage` of 0 means no range
    // was set, and an end before the start prints the start page alone.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = printer.fromPage() - 1;
        to = std::max(from, printer.toPage() - 1);
    }
    return paint_pages(printer, doc, from, to);
}

}  // namespace

QFont to_qfont(const Font& f) {
    QFont q(QString::fromStdString(f.family));
    q.setPointSizeF(f.size);
    q.setBold(f.bold);
    q.setItalic(f.italic);
    q.setUnderline(f.underline);
    // Hinting would fit glyphs to the pixel grid and make widths depend on the resolution.
    q.setHintingPreference(QFont::PreferNoHinting);
    // No kerning and no ligatures where the script does not need them: drawn widths are the sums
    // of the advances that wrapping measured, and a PDF's text reads back letter for letter.
    q.setKerning(false);
    q.setStyleStrategy(QFont::PreferNoShaping);
    return q;
}

// One font's measurements: the advances are in pixels of the measuring device, `line_mm` is
// already in millimetres.
struct QtMetrics::Cached {
    QFont font;
    QFontMetricsF metrics;
    double line_mm;
    std::vector<float> advance;                  // by code point below 0x3000; < 0: not measured yet
    std::unordered_map<char32_t, float> others;  // the rest

    float of(char32_t cp) {
        if (cp < 0x3000) {
            // The table of 12288 entries is created on first use, so a font asked only for its
            // line height costs none. The mark is negative because 0 is a real advance, as for
            // combining accents.
            if (advance.empty()) advance.assign(0x3000, -1.f);
            float& a = advance[cp];
            if (a < 0) a = measure(cp);
            return a;
        }
        auto it = others.find(cp);
        if (it == others.end()) it = others.emplace(cp, measure(cp)).first;
        return it->second;
    }
    float measure(char32_t cp) const {
        return static_cast<float>(metrics.horizontalAdvance(QString::fromUcs4(&cp, 1)));
    }
};

// Nothing is drawn on this single pixel; the image only lends its resolution to the metrics. 1200
// dpi becomes 47244 dots per metre.
QtMetrics::QtMetrics() : device_(std::make_unique<QImage>(1, 1, QImage::Format_Grayscale8)) {
    int dpm = static_cast<int>(metrics_dpi / 0.0254 + 0.5);
    device_->setDotsPerMeterX(dpm);
    device_->setDotsPerMeterY(dpm);
}

QtMetrics::~QtMetrics() = default;

// The reference survives later additions to the cache, because each entry sits in its own
// allocation.
QtMetrics::Cached& QtMetrics::get(const Font& f) {
    for (auto& [font, c] : cache_)
        if (font == f) return *c;
    QFont q = to_qfont(f);
    QFontMetricsF m(q, device_.get());
    // A line spacing of 200 pixels at 1200 dpi gives 200 * 25.4 / 1200 = 4.23 mm.
    auto c = std::make_unique<Cached>(Cached{q, m, m.lineSpacing() * mm_per_inch / device_->logicalDpiY(), {}, {}});
    cache_.emplace_back(f, std::move(c));
    return *cache_.back().second;
}

// The sum of the characters' advances (fonts are drawn without kerning): no text is shaped.
double QtMetrics::width(const Font& f, std::string_view s) {
    if (s.empty()) return 0;
    auto& c = get(f);
    double px = 0;
    // Decodes UTF-8 by the lead byte: C3 A9 gives (3 << 6) | 0x29 = 0xE9. Each branch first checks
    // that the remaining bytes exist; a sequence cut off at the end falls through and is measured
    // byte by byte, so the loop never reads past the text and always advances.
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t cp = b;
        size_t n = 1;
        if (b >= 0xF0 && i + 3 < s.size()) {
            cp = (b & 0x07u) << 18 | (s[i + 1] & 0x3Fu) << 12 | (s[i + 2] & 0x3Fu) << 6 | (s[i + 3] & 0x3Fu);
            n = 4;
        } else if (b >= 0xE0 && i + 2 < s.size()) {
            cp = (b & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
            n = 3;
        } else if (b >= 0xC0 && i + 1 < s.size()) {
            cp = (b & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu);
            n = 2;
        }
        px += c.of(cp);
        i += n;
    }
    return px * mm_per_inch / device_->logicalDpiX();
}

double QtMetrics::line_height(const Font& f) { return get(f).line_mm; }

// Builds its fonts anew on each call. The loops over several pages call paint_with directly to
// share one set.
void paint_page(QPainter& p, const Page& page, double dpi_x, double dpi_y) {
    DeviceFonts fonts(p.device());
    paint_with(p, page, dpi_x, dpi_y, fonts);
}

void page_image(const Page& page, int dpi, QImage& img) {
    // Rounded to the nearest pixel: A4 at 200 dpi gives 1654 x 2339.
    int w = static_cast<int>(page.width / mm_per_inch * dpi + 0.5);
    int h = static_cast<int>(page.height / mm_per_inch * dpi + 0.5);
    // An image of the right size and format is reused, which spares an allocation per page when
    // the caller passes the same one again.
    if (img.width() != w || img.height() != h || img.format() != QImage::Format_Grayscale8)
        img = QImage(w, h, QImage::Format_Grayscale8);
    // Must precede the painter: point sizes are turned into pixels by the image's resolution, so
    // text would otherwise not match the millimetre scale.
    int dpm = static_cast<int>(dpi / 0.0254 + 0.5);
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    // Clears the previous page of a reused image, or the undefined content of a new one.
    img.fill(Qt::white);
    QPainter p(&img);
    paint_page(p, page, dpi, dpi);
    p.end();
}

QImage page_image(const Page& page, int dpi) {
    QImage img;
    page_image(page, dpi, img);
    return img;
}

Status to_pdf(const Document& doc, const std::filesystem::path& file) {
    QPdfWriter w(QString::fromStdString(file.string()));
    w.setResolution(static_cast<int>(metrics_dpi));
    w.setTitle(QString::fromStdString(doc.name));
    w.setCreator(QStringLiteral("Vadoduzo"));
    // Resolution and layout are set before the painter begins, as the first page is opened then.
    if (!doc.pages.empty()) w.setPageLayout(page_layout(doc.pages.front()));
    QPainter p;
    if (!p.begin(&w)) return base::make_error(tables::err::io_error, "nu pot scrie fisierul " + file.string());
    DeviceFonts fonts(&w);
    for (size_t i = 0; i < doc.pages.size(); ++i) {
        if (i > 0) w.newPage();
        paint_with(p, doc.pages[i], w.logicalDpiX(), w.logicalDpiY(), fonts);
    }
    if (!p.end()) return base::make_error(tables::err::io_error, "nu pot scrie fisierul " + file.string());
    return {};
}

namespace {

// The prompt on `printer`, then the pages; false when the prompt was cancelled.
base::Result<bool> prompt_and_print(QPrinter& printer, const Document& doc, QWidget* parent) {
    QPrintDialog dlg(&printer, parent);
    // The lower bound of 1 keeps the range valid for a document without pages.
    dlg.setMinMax(1, std::max(1, static_cast<int>(doc.pages.size())));
    propose_file(dlg, doc);
    if (dlg.exec() != QDialog::Accepted) return false;
    // Done before painting, so the folder is kept even if the print then fails.
    remember_folder(printer);
    if (!printer.isValid() || !paint_chosen_pages(printer, doc))
        return base::make_error(err_printer_not_ready, "imprimanta nu este pregatita");
    return true;
}

}  // namespace

// Replaces control characters and those not allowed in Windows file names, then trims: "Raport
// 1/2." becomes "Raport 1_2". Bytes of 128 and above pass, so UTF-8 letters survive. A name with
// nothing left, such as "...", becomes "document".
std::string safe_file_name(std::string_view name) {
    std::string out;
    for (unsigned char c : name) {
        bool bad = c < 32 || c == 127 || std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
        out += bad ? '_' : static_cast<char>(c);
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    size_t b = out.find_first_not_of(' ');
    out.erase(0, b == std::string::npos ? out.size() : b);
    return out.empty() ? std::string("document") : out;
}

std::filesystem::path proposed_pdf(const Document& doc) {
    std::filesystem::path folder = last_pdf_folder();
    if (folder.empty()) {
        std::error_code ec;
        // The error code form does not throw; on failure the folder is empty and the bare file
        // name is proposed.
        folder = std::filesystem::current_path(ec);
    }
    return folder / (safe_file_name(doc.file_name.empty() ? doc.name : doc.file_name) + ".pdf");
}

Status print_with_prompt(const Document& doc, QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    set_up(printer, doc);
    auto printed = prompt_and_print(printer, doc, parent);
    // Tests for an error, not for the bool inside: a cancelled prompt returns success.
    if (!printed) return printed.error();
    return {};
}

Status preview(const Document& doc, QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    set_up(printer, doc);
    QPrintPreviewDialog dlg(&printer, parent);
    dlg.setWindowTitle(QString::fromStdString(doc.name));
    // A print started from the preview that fails closes the preview and goes back to the caller.
    Status failed;
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [&doc, &dlg, &failed](QPrinter* pr) {
        // `!failed` means an error is already stored; the first one is kept and the closing is not
        // scheduled twice.
        if (paint_chosen_pages(*pr, doc) || !failed) return;
        failed = base::make_error(err_printer_not_ready, "imprimanta nu este pregatita");
        // Delayed until control is back in the event loop, so the dialog is not closed in the
        // middle of its own painting signal.
        QTimer::singleShot(0, &dlg, &QDialog::reject);
    });
    // The preview's print button and Ctrl+P go through our prompt, which proposes the file.
    auto print = [&] {
        // Prints on the same printer object the preview shows. Cancelling the prompt leaves the
        // preview open; a finished or failed print closes it.
        auto printed = prompt_and_print(printer, doc, &dlg);
        if (!printed) failed = printed.error();
        if (!printed || *printed) dlg.accept();
    };
    for (QAction* a : dlg.findChildren<QAction*>()) {
        // The button is recognised by its text without the shortcut mark, "&Print" being read as
        // "Print"; an action with another text keeps Qt's behaviour.
        if (a->text().remove(QLatin1Char('&')) != QStringLiteral("Print")) continue;
        // Removes the dialog's own handler, which would open a second prompt. It must come before
        // our connect, which also has the dialog as receiver and would be removed with it.
        QObject::disconnect(a, &QAction::triggered, &dlg, nullptr);
        QObject::connect(a, &QAction::triggered, &dlg, print);
    }
    auto* ctrl_p = new QShortcut(QKeySequence::Print, &dlg);
    QObject::connect(ctrl_p, &QShortcut::activated, &dlg, print);
    // Blocks until the dialog closes, which keeps the locals captured by reference alive for the
    // handlers.
    dlg.exec();
    return failed;
}

}  // namespace platform::report
