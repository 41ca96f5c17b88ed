// Report output on Qt devices: the invoice layout to PDF (read back with pdftotext) and the
// multi-page TIFF listener (pages read back with libtiff).
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "platform/qt/mptifflistener.h"
#include "platform/qt/report_qt.h"
#include "platform/qt/tiff_file.h"
#include "platform/report.h"
#include "report_invoice.h"
#include "support/qt_app.h"
#include "support/test_support.h"

namespace rep = platform::report;
namespace fs = std::filesystem;

namespace {

// Text of a PDF, one entry a page, as pdftotext lays it out.
std::vector<std::string> pdf_pages(const fs::path& pdf) {
    // pdftotext ends each page with a form feed, so the text is cut there: two pages arrive as two
    // pieces, each closed by its own mark. Text after the last mark is not taken as a page.
    const std::string out = testsupport::pdf_text(pdf);
    std::vector<std::string> pages;
    size_t b = 0;
    for (size_t e; (e = out.find('\f', b)) != std::string::npos; b = e + 1) pages.push_back(out.substr(b, e - b));
    return pages;
}

// ASSERT cannot be used in a function that returns a value, so a failed load is recorded with
// EXPECT and an empty layout is returned. The error is read only when there is one.
rep::Layout efactura() {
    auto l = rep::load_layout(testsupport::runtime_dir() / "reports" / "efactura.rap");
    EXPECT_TRUE(l.ok()) << (l.ok() ? "" : l.error().message);
    return l.ok() ? std::move(*l) : rep::Layout{};
}

class ReportQt : public ::testing::Test {
protected:
    // Qt needs an application object before fonts can be measured or text drawn, so it has to
    // exist before a test creates QtMetrics.
    void SetUp() override { testsupport::qt_app<QGuiApplication>("report_qt_tests"); }
    testsupport::TempDir dir;
};

}  // namespace

TEST_F(ReportQt, InvoicePdfShowsNumberPartiesLinesAndTotals) {
    auto inv = testinvoice::sample(12);
    inv.fur_den = "Furnizor Ia\xC8\x99i SRL";  // UTF-8 as stored in efact
    // sample() leaves these three at 0. Setting them makes load() add their optional rows to the
    // totals, which are looked for below as 12,50 and 3,25 and -0,01.
    inv.taxe = 12.5;
    inv.deduceri = 3.25;
    inv.rotunjire = -0.01;
    tables::Workspace ws;
    testinvoice::load(ws, inv);
    rep::QtMetrics metrics;
    auto doc = rep::run(efactura(), ws, {}, metrics);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    ASSERT_TRUE(rep::to_pdf(*doc, dir / "f.pdf").ok());
    auto pages = pdf_pages(dir / "f.pdf");
    // Twelve lines fit on one page, so everything below can be searched in a single text.
    ASSERT_EQ(pages.size(), 1u);
    const std::string& t = pages[0];
    for (const std::string& want :
         {inv.nrf, std::string("09.03.2024"), std::string("08.04.2024"), std::string("RON"), std::string("380"),
          std::string("Furnizor Ia\xC8\x99i SRL"), inv.fur_cui, inv.cli_den, inv.cli_cui, std::string("Vanzator"),
          std::string("Denumire articol"), std::string("IBAN = RO49AAAA1B31007593840000"), std::string("Pagina 1 din 1")})
        EXPECT_NE(t.find(want), std::string::npos) << want << "\n" << t;
    // The space after the name keeps Articol 1 from matching Articol 10. The amount is then
    // searched only up to the end of that printed line, so the same amount elsewhere does not
    // count.
    for (const auto& l : inv.lines) {
        // the line's name and its amount on one printed line
        auto at = t.find(l.den_prod + " ");
        ASSERT_NE(at, std::string::npos) << l.den_prod;
        auto eol = t.find('\n', at);
        EXPECT_NE(t.substr(at, eol - at).find(testinvoice::ro_amount(l.val_ftva)), std::string::npos)
            << t.substr(at, eol - at);
    }
    for (double total : {inv.baza, inv.val_tva, inv.total, inv.taxe, inv.deduceri, inv.rotunjire})
        EXPECT_NE(t.find(testinvoice::ro_amount(total)), std::string::npos) << total;
    EXPECT_NE(t.find("Total cu TVA"), std::string::npos);
    EXPECT_NE(t.find("Defalcarea TVA"), std::string::npos);
}

// The document and both parties once, on the first page; the column headings on every page that
// holds lines and on no other; the title and number in every page's footer.
TEST_F(ReportQt, LongInvoiceRepeatsItsHeadingsOnEveryPageOfLines) {
    // Enough lines to fill several pages, so that there are pages between the first and the last.
    auto inv = testinvoice::sample(200);
    tables::Workspace ws;
    testinvoice::load(ws, inv);
    rep::QtMetrics metrics;
    auto doc = rep::run(efactura(), ws, {}, metrics);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    ASSERT_TRUE(rep::to_pdf(*doc, dir / "lung.pdf").ok());
    auto pages = pdf_pages(dir / "lung.pdf");
    ASSERT_GE(pages.size(), 4u);
    // The PDF must hold as many pages as the report engine laid out, with none lost or added in
    // writing.
    ASSERT_EQ(pages.size(), doc->pages.size());
    const std::string n = std::to_string(pages.size());
    std::string all;
    for (size_t p = 0; p < pages.size(); ++p) {
        for (const std::string& want : {std::string("FACTURA"), inv.nrf, "Pagina " + std::to_string(p + 1) + " din " + n})
            EXPECT_NE(pages[p].find(want), std::string::npos) << "page " << p + 1 << ": " << want;
        // Comparing two truth values checks both directions: the text must be on the first page
        // and must be missing from the others.
        EXPECT_EQ(pages[p].find("Nr. inreg.:") != std::string::npos, p == 0) << "page " << p + 1;
        // The capital A matters: line names start with "Articol ", while the column heading says
        // "Denumire articol" and so is not taken for a line.
        const bool has_lines = pages[p].find("Articol ") != std::string::npos;
        EXPECT_EQ(pages[p].find("Denumire articol") != std::string::npos, has_lines) << "page " << p + 1;
        EXPECT_EQ(pages[p].find("Cantitate") != std::string::npos, has_lines) << "page " << p + 1;
        all += pages[p];
    }
    // Searched in the joined text, because the page a line falls on depends on the layout.
    for (const auto& l : inv.lines) EXPECT_NE(all.find(l.den_prod + " "), std::string::npos) << l.den_prod;
    // The first line must not come up again at the end of the report.
    EXPECT_EQ(pages.back().find("Articol 1 "), std::string::npos);
    // The search for the total starts at the last line's name, so a match earlier in the document
    // does not count. If that name is missing, the start position is npos and the search fails as
    // well.
    EXPECT_NE(all.find(testinvoice::ro_amount(inv.total), all.find("Articol 200 ")), std::string::npos);
}

TEST_F(ReportQt, TiffListenerChainsReportsIntoOneFile) {
    tables::Workspace ws;
    testinvoice::load(ws, testinvoice::sample(100));
    rep::QtMetrics metrics;
    auto a = rep::run(efactura(), ws, {}, metrics);
    ASSERT_TRUE(a.ok()) << a.error().message;
    // A second, tiny report on the invoice row alone. It makes the number of pages added to the
    // file differ in origin from the first report's.
    auto small = rep::parse_layout("report alias=whed\nband detail height=5\n field x=0 y=0 w=80 h=5 expr=\"whed.nrf\"\nend\n");
    ASSERT_TRUE(small.ok()) << small.error().message;
    auto b = rep::run(*small, ws, {}, metrics);
    ASSERT_TRUE(b.ok());
    const int pa = static_cast<int>(a->pages.size()), pb = static_cast<int>(b->pages.size());
    // The first report needs more than one page, or the test would not show that several pages of
    // one report are chained.
    ASSERT_GE(pa, 2);

    const fs::path tif = dir / "lista.TIF";
    rep::mptifflistener listener;
    listener.targetfilename = tif.string();
    listener.QuietMode = true;
    listener.dpi = 100;
    auto noeject = rep::parse_clauses("NOPAGEEJECT");
    ASSERT_TRUE(noeject.ok());
    ASSERT_TRUE(rep::run_into(*a, listener, *noeject).ok());  // A leaves the set open
    EXPECT_FALSE(listener.lfirstreportinset);
    // The pages can already be counted in the file although the set is still open.
    EXPECT_EQ(rep::TiffFile::page_count(tif), pa);
    ASSERT_TRUE(rep::run_into(*b, listener).ok());  // B adds its pages and ends the set
    EXPECT_TRUE(listener.lfirstreportinset);
    // With 3 pages in A and 1 in B the counts would run 3, then 4, and then 1 after the next run
    // has replaced the file.
    EXPECT_EQ(rep::TiffFile::page_count(tif), pa + pb);
    ASSERT_TRUE(rep::run_into(*b, listener).ok());  // C on the same listener begins the file anew
    EXPECT_EQ(rep::TiffFile::page_count(tif), pb);

    // pages that are the writer's own are not written; the TIFF device types are
    ASSERT_TRUE(listener.OutputPage(b->pages[0], 2, 0).ok());
    EXPECT_EQ(rep::TiffFile::page_count(tif), pb);
    // Here the device type asks for the page to be added, so the file grows by one instead of
    // starting anew.
    ASSERT_TRUE(listener.OutputPage(b->pages[0], 1, rep::device_tiff_add).ok());
    ASSERT_TRUE(listener.AfterReport(false).ok());
    EXPECT_EQ(rep::TiffFile::page_count(tif), pb + 1);
}

TEST_F(ReportQt, TiffPagesAreTheRenderedPages) {
    tables::Workspace ws;
    testinvoice::load(ws, testinvoice::sample(3));
    rep::QtMetrics metrics;
    auto doc = rep::run(efactura(), ws, {}, metrics);
    ASSERT_TRUE(doc.ok());
    QImage img = rep::page_image(doc->pages[0], 100);
    // A4 is 210 by 297 mm. At 25.4 mm to the inch and 100 dots per inch that is 826.8 by 1169.3,
    // rounded to 827 by 1169.
    EXPECT_EQ(img.width(), 827);  // A4 at 100 dpi
    EXPECT_EQ(img.height(), 1169);
    // Each pixel darker than middle grey adds 1. The limit of 2000 is about 0.2 percent of the
    // 966,763 pixels: a blank page fails, while differences between fonts hardly matter.
    int dark = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) dark += qGray(img.pixel(x, y)) < 128;
    EXPECT_GT(dark, 2000);  // text and rules were drawn

    // a folder that cannot take the file: the error says which file
    rep::mptifflistener listener;
    // Neither folder exists below the temporary one, so the file cannot be created.
    listener.targetfilename = (dir / "nu" / "exista" / "x.tif").string();
    auto s = listener.OutputPage(doc->pages[0], 1, rep::device_none);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message.find("x.tif"), std::string::npos) << s.error().message;
}

TEST(ReportFileName, CharactersAFileNameCannotHoldAreReplaced) {
    // Each forbidden character becomes one underscore, control characters such as the tab
    // included. Spaces at both ends and dots at the end are cut off, while those inside stay, so "
    // nr. 12. " gives "nr. 12". A name of which nothing is left, such as "...", becomes document.
    // UTF-8 letters are kept.
    const std::pair<const char*, const char*> cases[] = {
        {"FX-2024/0917", "FX-2024_0917"}, {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"}, {"  nr. 12. ", "nr. 12"},
        {"tab\there", "tab_here"},        {"", "document"},                             {"...", "document"},
        {"Factur\xC4\x83 1", "Factur\xC4\x83 1"},
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(rep::safe_file_name(name), safe) << name;
    rep::Document doc;
    // The document's name serves while no file name is given. Once file_name is set it takes
    // precedence, and it goes through the same replacement: A/1 gives A_1.pdf.
    doc.name = "efactura";
    EXPECT_EQ(rep::proposed_pdf(doc).filename(), "efactura.pdf");
    doc.file_name = "A/1";
    EXPECT_EQ(rep::proposed_pdf(doc).filename(), "A_1.pdf");
}
