#pragma once
// The report writer: layouts of our own declarative format (docs/report-format.md), a band
// engine that walks a workspace's alias (and child rows through a relation) and paginates
// into device-independent pages of drawing items. Rendering to a device lives in platform/qt.
// All lengths are millimetres, page-relative in output items, band-relative in layouts.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tables/errors.h"
#include "tables/expr/expr.h"
#include "tables/workspace.h"

namespace platform::report {

using base::Result;
using base::Status;

// ---------------------------------------------------------------- shared pieces

struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;  // a == 0: none
    bool none() const { return a == 0; }
    bool operator==(const Color&) const = default;
};

struct Font {
    std::string family = "DejaVu Sans";
    double size = 9;  // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const Font&) const = default;
};

enum class Align { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };
enum class ImageScale { Stretch, Fit, Clip };

// Text measurement used while paginating (wrapping and stretching). The Qt side measures with
// the fonts it draws with; approximate_metrics() serves code and tests without a display.
class TextMetrics {
public:
    virtual ~TextMetrics() = default;
    virtual double width(const Font& f, std::string_view utf8) = 0;  // mm
    virtual double line_height(const Font& f) = 0;                   // mm
};
TextMetrics& approximate_metrics();

// ---------------------------------------------------------------- layouts

enum class ObjectKind { Text, Field, Line, Box, Image };

struct Object {
    ObjectKind kind = ObjectKind::Text;
    int source_line = 0;
    double x = 0, y = 0, w = 0, h = 0;  // lines: from (x, y) to (x + w, y + h)
    Font font;
    Color color;                  // text, line and border colour
    Color fill{255, 255, 255, 0}; // boxes
    double pen = 0.2;             // line and border width; 0 draws no border
    Align align = Align::Left;
    VAlign valign = VAlign::Top;
    bool stretch = false;         // texts grow downwards; lines and boxes grow with the band
    bool blankzero = false;
    std::string value;            // text: the literal text (UTF-8)
    tables::Expr expr;            // field: the value; image: the picture data or file
    tables::Expr when;            // empty: always printed
    std::string format;           // number or date picture, or the logical's "yes/no" texts
    ImageScale scale = ImageScale::Fit;
    std::shared_ptr<const std::string> picture;  // image file="...": its bytes, read at load
};

enum class BandKind { Title, PageHeader, GroupHeader, DetailHeader, Detail, GroupFooter, Summary, PageFooter };

struct Band {
    BandKind kind = BandKind::Detail;
    int source_line = 0;
    double height = 0;
    tables::Expr when;     // empty: always printed
    bool newpage_before = false;
    bool newpage_after = false;
    std::string rows_alias;  // title and summary bands: printed once per row of this alias
    std::vector<Object> objects;
};

struct Group {
    tables::Expr expr;     // a new group starts where its value changes
    bool newpage = false;  // each group after the first starts a new page
    bool repeat = false;   // the header is printed again at the top of each page of the group
    std::vector<Band> header, footer;
};

enum class VarCalc { None, Count, Sum, Average, Min, Max };

struct Variable {
    std::string name;
    tables::Expr expr;
    tables::Expr initial;  // empty: 0, or the empty value of the first result
    VarCalc calc = VarCalc::None;
    enum class Reset { Report, Page, Group } reset = Reset::Report;
    int reset_group = 0;   // with Reset::Group: the index in Layout::groups
};

struct Layout {
    std::string name;
    std::filesystem::path file;   // where it was read from (images are found beside it)
    std::string alias;            // the driving alias; empty: the workspace's current table
    std::string detail_alias;     // the detail bands' alias; empty or == alias: the driving rows
    tables::Expr detail_while;    // optional: child rows taken while it holds
    double page_width = 210, page_height = 297;
    double margin_top = 10, margin_bottom = 10, margin_left = 10, margin_right = 10;
    int columns = 1;              // labels: detail bands across columns, then down
    double column_width = 0;      // 0: the printable width shared out equally
    double column_gap = 0;
    Font font;
    char decimal_point = '.';
    char thousands_sep = ',';
    std::string date_format;      // empty: the workspace's date settings
    std::vector<Variable> variables;
    std::vector<Band> title, page_header, detail, summary, page_footer;
    // Above the child rows of a driving row, and again at the top of each page they go on to.
    std::vector<Band> detail_header;
    tables::Expr file_name;       // optional: the name proposed for the document's file
    std::vector<Group> groups;    // outermost first
    bool uses_page_total = false;
};

// Parses a layout text; `file` names it in messages and locates its images.
Result<Layout> parse_layout(std::string_view text, const std::filesystem::path& file = {});
Result<Layout> load_layout(const std::filesystem::path& file);

// ---------------------------------------------------------------- a run

// Report options the caller adds to a run: record scope and conditions and the no-page-eject
// option, written as the host's clauses ("FOR <expr>", "WHILE <expr>", "NEXT n", "RECORD n",
// "REST", "ALL", "NOPAGEEJECT"), words in any case.
struct RunOptions {
    enum class Scope { All, Rest, Next, Record } scope = Scope::All;
    long count = 0;  // NEXT n, RECORD n
    tables::Expr for_cond;
    tables::Expr while_cond;
    bool noeject = false;
};
Result<RunOptions> parse_clauses(std::string_view clauses);

// ---------------------------------------------------------------- output pages

struct TextItem {
    double x = 0, y = 0, w = 0, h = 0;
    std::vector<std::string> lines;  // UTF-8, already wrapped
    double line_height = 0;
    Font font;
    Color color;
    Align align = Align::Left;
    bool clip = false;               // lines may be wider than w: clip them to the box
};
struct LineItem {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double pen = 0.2;
    Color color;
};
struct BoxItem {
    double x = 0, y = 0, w = 0, h = 0;
    double pen = 0.2;
    Color color, fill;
};
struct ImageItem {
    double x = 0, y = 0, w = 0, h = 0;
    std::shared_ptr<const std::string> data;  // encoded picture (PNG, JPEG, BMP, ...)
    ImageScale scale = ImageScale::Fit;
};
using Item = std::variant<TextItem, LineItem, BoxItem, ImageItem>;

struct Page {
    double width = 210, height = 297;
    std::vector<Item> items;
};

struct Document {
    std::string name;
    std::string file_name;  // the layout's `filename` on the last driving row; empty: none
    std::vector<Page> pages;
};

// Runs a layout over the workspace: the driving alias (from its top, or as the options scope
// it), with its child rows through the relation set on it. The workspace's tables are left on
// the rows they stood on. Expression errors end the run with the failing object named.
Result<Document> run(const Layout& layout, tables::Workspace& ws, const RunOptions& opt = {},
                     TextMetrics& metrics = approximate_metrics());

// Receives the pages of a run one at a time (the host's report listener). `device_type` is -1
// for a listener that takes the pages to no output of the writer's own.
class Listener {
public:
    virtual ~Listener() = default;
    virtual Status output_page(const Page& page, int page_no, int device_type) = 0;
    // After each report run; `noeject` tells whether the run had the no-page-eject option.
    virtual Status after_report(bool noeject) = 0;
};
// Hands every page of a document to a listener, then ends the report.
Status run_into(const Document& doc, Listener& listener, const RunOptions& opt = {});

// ---------------------------------------------------------------- helpers (also for tests)

// A value as the layout's format shows it (UTF-8; stored text decoded with display_utf8).
std::string format_value(const tables::Value& v, const std::string& picture, const Layout& layout,
                         const tables::Settings& settings, bool blankzero = false);
// Word-wraps UTF-8 text to a width (line breaks kept; words too long are cut by characters).
std::vector<std::string> wrap_text(std::string_view utf8, double width, const Font& f, TextMetrics& m);

}  // namespace platform::report
