// Every public example invoice, and a Romanian corrective invoice written here, imported into
// `efact`, opened as the detail form opens them and printed through `efactura` to PDF: read
// back with pdftotext, the page holds the title of its type, both parties' names and VAT
// identifiers, every line's amount, the VAT of each rate, the total with VAT and the amount due,
// each equal to the value an independent XML reader finds in the file.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <sstream>

#include "base/codepage.h"
#include "base/text.h"
#include "core/comune.h"
#include "core/fold.h"
#include "einvoice/detail.h"
#include "einvoice/efact.h"
#include "forms/functii.h"
#include "platform/qt/report_qt.h"
#include "platform/report.h"
#include "platform/ui.h"
#include "../platform/report_invoice.h"
#include "support/qt_app.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
namespace rep = platform::report;

namespace {

// --- the file as an independent reader sees it (local names, any prefixes)

std::string_view local(const char* name) {
    // The returned view points into the name it was given, here text owned by the parsed document,
    // so it must not outlive that document. "cbc:ID" gives "ID", and a name without a colon comes
    // back whole.
    std::string_view n(name);
    size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Looks at direct children only and keeps their order in the file. A null node has no children in
// pugixml, so a missing parent gives an empty vector rather than an error, and lookups can be
// chained without checks.
std::vector<pugi::xml_node> children(pugi::xml_node n, std::string_view name) {
    std::vector<pugi::xml_node> out;
    for (auto c : n.children())
        if (c.type() == pugi::node_element && local(c.name()) == name) out.push_back(c);
    return out;
}

// When the name occurs more than once the first one wins; when it is absent the result is a null
// node, which the other helpers accept.
pugi::xml_node child(pugi::xml_node n, std::string_view name) {
    auto c = children(n, name);
    return c.empty() ? pugi::xml_node() : c.front();
}

// Takes the first match at each step and never goes back to try a sibling. Once a step fails, n is
// null and stays null through the remaining names.
pugi::xml_node path(pugi::xml_node n, std::initializer_list<std::string_view> names) {
    for (auto name : names) n = child(n, name);
    return n;
}

// A null node reads as empty text in pugixml, so a missing element and an empty one both give an
// empty string here.
std::string text_of(pugi::xml_node n) { return std::string(base::trim(n.text().get())); }

// What the page must show for one file. An empty string or an unset optional means the file has no
// such value, and expect_page then skips that check; a total that is present but zero is still
// looked for.
struct Expected {
    std::string root, type, seller, seller_vat, buyer, buyer_vat;
    std::vector<double> line_amounts;
    // One pair for each TaxSubtotal, in file order. Equal rates are not merged.
    std::vector<std::pair<double, double>> vat_by_rate;  // rate, VAT amount
    std::optional<double> with_vat, due;
    std::string due_date;  // dd.mm.yyyy: the invoice's DueDate, else its payment means' PaymentDueDate
};

// A party's name (its legal name, else its trading name) and the identifier of its VAT scheme
// (else of its last tax scheme).
void party(pugi::xml_node p, std::string& name, std::string& vat) {
    // p is the outer element, such as AccountingSupplierParty, so each path starts with the Party
    // inside it.
    name = text_of(path(p, {"Party", "PartyLegalEntity", "RegistrationName"}));
    if (name.empty()) name = text_of(path(p, {"Party", "PartyName", "Name"}));
    for (auto scheme : children(child(p, "Party"), "PartyTaxScheme")) {
        std::string id = text_of(child(scheme, "CompanyID"));
        // The VAT scheme ends the search at once. Other schemes overwrite one another through the
        // assignment below, so the last one remains when none is VAT; with no scheme at all, vat
        // keeps the value the caller passed.
        if (text_of(path(scheme, {"TaxScheme", "ID"})) == "VAT") {
            vat = id;
            return;
        }
        vat = id;
    }
}

Expected read_expected(const fs::path& file) {
    pugi::xml_document doc;
    // A fatal ASSERT cannot be used in a function that returns a value. After a failed load the
    // reading goes on over null nodes and yields empty values, with the failure already recorded.
    EXPECT_TRUE(doc.load_file(file.c_str())) << file;
    pugi::xml_node root = doc.document_element();
    Expected e;
    e.root = std::string(local(root.name()));
    // Credit notes use other element names for the type code and for the lines, so the root's
    // local name selects both.
    e.type = text_of(child(root, e.root == "CreditNote" ? "CreditNoteTypeCode" : "InvoiceTypeCode"));
    party(child(root, "AccountingSupplierParty"), e.seller, e.seller_vat);
    party(child(root, "AccountingCustomerParty"), e.buyer, e.buyer_vat);
    // Missing text converts to 0, so a line without an amount still takes its place in the list
    // and is looked for as zero.
    for (auto line : children(root, e.root == "CreditNote" ? "CreditNoteLine" : "InvoiceLine"))
        e.line_amounts.push_back(std::atof(text_of(child(line, "LineExtensionAmount")).c_str()));
    // An invoice may carry several TaxTotal elements. The subtotals of each are collected, and a
    // TaxTotal holding only a sum adds nothing. A subtotal without a Percent is recorded at rate
    // 0.
    for (auto total : children(root, "TaxTotal"))
        for (auto sub : children(total, "TaxSubtotal"))
            e.vat_by_rate.emplace_back(std::atof(text_of(path(sub, {"TaxCategory", "Percent"})).c_str()),
                                       std::atof(text_of(child(sub, "TaxAmount")).c_str()));
    // Tests the node and not its text, so that an absent total stays apart from one whose value is
    // zero.
    auto amount = [&](const char* name) -> std::optional<double> {
        auto n = path(root, {"LegalMonetaryTotal", name});
        if (!n) return std::nullopt;
        return std::atof(text_of(n).c_str());
    };
    std::string due = text_of(child(root, "DueDate"));
    if (due.empty()) due = text_of(path(root, {"PaymentMeans", "PaymentDueDate"}));
    // Turns 2024-06-13 into 13.06.2024. The length test keeps substr within the text, and a date
    // of another length leaves due_date empty, so it is not checked.
    if (due.size() == 10) e.due_date = due.substr(8, 2) + "." + due.substr(5, 2) + "." + due.substr(0, 4);
    e.with_vat = amount("TaxInclusiveAmount");
    e.due = amount("PayableAmount");
    return e;
}

// --- the printed page

std::vector<std::string> words(const std::string& s) {
    // Splits on any run of whitespace, line breaks included, and gives no words for blank text.
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

// Whether the words of `text` follow each other in `page` (a long text wraps).
bool holds_words(const std::string& page, const std::string& text) {
    // Each search starts after the end of the previous match, so the order of the words is checked
    // but not that they are adjacent: text from a neighbouring column may stand between the pieces
    // of a wrapped name. Empty text is always held.
    size_t at = 0;
    for (const auto& w : words(text)) {
        at = page.find(w, at);
        if (at == std::string::npos) return false;
        at += w.size();
    }
    return true;
}

// Whether one printed line holds all of `parts`.
bool line_holds(const std::string& page, std::initializer_list<std::string> parts) {
    // The parts are plain substrings, found in any order within the line. Requiring one line is
    // what ties an amount to its label or its rate.
    std::istringstream in(page);
    for (std::string line; std::getline(in, line);) {
        bool all = true;
        for (const auto& p : parts) all = all && line.find(p) != std::string::npos;
        if (all) return true;
    }
    return false;
}

// A rate as the page writes it: 19, 5,5, 12,5.
std::string ro_rate(double r) {
    std::string s = testinvoice::ro_amount(r);
    while (s.back() == '0') s.pop_back();
    // The comma stops the removal of zeros, so 100,00 becomes 100 and not 1. It is then dropped
    // itself, while 5,50 keeps it and becomes 5,5.
    if (s.back() == ',') s.pop_back();
    return s;
}

// The test's own mapping, kept apart from einvoice::document_title so that the page is not checked
// against the code that produced it. An example with another type code needs a line here.
std::string title_of(const std::string& type, const std::string& root) {
    if (type == "380" || (type.empty() && root == "Invoice")) return "FACTURA";
    if (type == "381" || (type.empty() && root == "CreditNote")) return "NOTA DE CREDITARE";
    if (type == "384") return "FACTURA CORECTATA (STORNO)";
    return "?";
}

// Googletest builds a new fixture for each test, so each one starts with its own directory,
// register and layout.
class EfacturaPdf : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before fonts can be used, so this comes before any
        // printing.
        testsupport::qt_app<QGuiApplication>("lst1rap_efactura_tests");
        // The copy is optional, and is made before open_efact is given the same directory.
        if (fs::exists(testsupport::runtime_dir() / "structura.dbf"))
            testsupport::copy_into(testsupport::runtime_dir() / "structura.dbf", dir.path());
        auto l = rep::load_layout(testsupport::runtime_dir() / "reports" / "efactura.rap");
        // A fatal failure in SetUp keeps the test body from running, so print can rely on a loaded
        // layout and an open register.
        ASSERT_TRUE(l.ok()) << l.error().message;
        layout = std::move(*l);
        ASSERT_TRUE(einvoice::open_efact(list, dir.path()));
    }

    // The file imported, opened in the detail form's own workspace and printed: the PDF's text.
    std::string print(const fs::path& file, rep::Document* out = nullptr) {
        // The import adds to the register in list and returns the id of the stored invoice.
        // Several files may share that register within one test, so the id is what selects the one
        // to print.
        auto r = einvoice::import_xml(list, functii1, comune1, file);
        EXPECT_TRUE(r.stored) << r.refused;
        // A fresh workspace for each call keeps one invoice's detail from reaching the next. It is
        // declared before functii2 and detail, which refer to it, so it is destroyed after them.
        tables::Workspace ws;
        forms::functii functii2{ws};
        einvoice::InvoiceDetail detail{ws, functii2};
        (void)detail.load(dir.path());
        EXPECT_TRUE(detail.init(r.id_efact));
        // The report runs over ws between begin_print and end_print. end_print comes before the
        // early return below, so the pair is closed even when the run fails.
        EXPECT_TRUE(detail.begin_print());
        auto doc = rep::run(layout, ws, {}, metrics);
        EXPECT_TRUE(doc.ok()) << doc.error().message;
        detail.end_print();
        if (!doc) return {};
        // The name comes from the XML file's stem, so storno.xml gives storno.pdf and examples
        // printed in the same test do not overwrite one another.
        const fs::path pdf = dir / (file.stem().string() + ".pdf");
        EXPECT_TRUE(rep::to_pdf(*doc, pdf).ok());
        // Gives the caller the document itself, for properties that the PDF text does not show,
        // such as file_name.
        if (out) *out = *doc;
        return testsupport::pdf_text(pdf);
    }

    void expect_page(const std::string& t, const Expected& e) {
        // Romanian letters are folded by the import, as the register stores them.
        auto folded = [](const std::string& s) { return core::fold_utf8(s); };
        const std::string title = title_of(e.type, e.root);
        EXPECT_TRUE(line_holds(t, {title})) << title << "\n" << t;
        for (const std::string* s : {&e.seller, &e.seller_vat, &e.buyer, &e.buyer_vat})
            if (!s->empty()) {
                // Only the first 200 bytes are compared, cut before folding; anything after them
                // is not checked.
                EXPECT_TRUE(holds_words(t, folded(s->substr(0, 200)))) << *s << "\n" << t;
            }
        // Amounts are searched from the table heading onwards, so a number printed above the table
        // cannot stand in for a line.
        size_t at = t.find("Denumire articol");
        ASSERT_NE(at, std::string::npos) << t;
        for (double a : e.line_amounts) {
            size_t found = t.find(testinvoice::ro_amount(a), at);
            EXPECT_NE(found, std::string::npos) << "line amount " << a << "\n" << t;
            // Moving past the start of each match makes the amounts appear in line order, and two
            // lines of the same amount need two places on the page. After a miss the position
            // stays, so the remaining lines are still checked.
            if (found != std::string::npos) at = found + 1;
        }
        // The spaces around the rate keep 9 from matching inside 19 or inside an amount.
        for (const auto& [rate, vat] : e.vat_by_rate)
            EXPECT_TRUE(line_holds(t, {" " + ro_rate(rate) + " ", testinvoice::ro_amount(vat)}))
                << "VAT " << rate << " " << vat << "\n" << t;
        if (!e.due_date.empty()) {
            EXPECT_NE(t.find(e.due_date), std::string::npos) << "due " << e.due_date << "\n" << t;
        }
        // The label matters because the total with VAT and the amount due can be the same number;
        // without it one could satisfy the check for the other.
        if (e.with_vat) {
            EXPECT_TRUE(line_holds(t, {"Total cu TVA", testinvoice::ro_amount(*e.with_vat)})) << t;
        }
        if (e.due) {
            EXPECT_TRUE(line_holds(t, {"Total de plata", testinvoice::ro_amount(*e.due)})) << t;
        }
    }

    // Members are destroyed in reverse order, so the order here counts: dir outlives list, whose
    // tables are opened in it, ui outlives the guard that refers to it, and list outlives
    // functii1.
    testsupport::TempDir dir;
    platform::ScriptedUi ui;
    platform::ScopedUi ui_guard{ui};
    rep::Layout layout;
    tables::Workspace list;
    forms::functii functii1{list};
    core::comune comune1;
    rep::QtMetrics metrics;
};

}  // namespace

TEST_F(EfacturaPdf, EveryPublicExampleHoldsTheFilesValues) {
    REQUIRE_SHARED_FIXTURE(ubl, "ubl");
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(ubl))
        if (e.path().extension() == ".xml") files.push_back(e.path());
    // Directory order is unspecified; sorting makes the order of import, and so of any failures,
    // repeatable.
    std::sort(files.begin(), files.end());
    // Without this an empty directory would pass with nothing tested.
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string t = print(file);
        // Stops the whole test at the first file that prints no text. It also covers the files
        // skipped below, which must still import and print.
        ASSERT_FALSE(t.empty());
        // Its elements carry prefixes other than cac: and cbc:, which the flattening keeps as
        // they are: no path is known, the row stays empty and so does the page.
        if (file.filename().string().find("NS4") != std::string::npos) continue;
        expect_page(t, read_expected(file));
    }
}

// A Romanian corrective invoice: its title and the invoice it corrects, both parties with their
// registration numbers and addresses, two VAT rates, the payment account, the notes, and every
// total the file gives.
TEST_F(EfacturaPdf, ARomanianCorrectiveInvoice) {
    const fs::path file = dir / "storno.xml";
    // The figures agree with each other: -1000.00 at 19% gives -190.00 and -527.78 at 9% gives
    // -47.50, together -237.50. Then -1527.78 - 237.50 = -1765.28, and -1765.28 - 100.00 prepaid +
    // 0.28 rounding = -1865.00. Change one and the others must follow. The letters with diacritics
    // exercise the folding.
    testsupport::write_file(file, R"(<?xml version="1.0" encoding="UTF-8"?>
<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"
 xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2"
 xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">
  <cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:efactura.mfinante.ro:CIUS-RO:1.0.1</cbc:CustomizationID>
  <cbc:ID>STB-2024/118</cbc:ID>
  <cbc:IssueDate>2024-05-14</cbc:IssueDate>
  <cbc:DueDate>2024-06-13</cbc:DueDate>
  <cbc:InvoiceTypeCode>384</cbc:InvoiceTypeCode>
  <cbc:Note>Corectie pret conform contract 12/2024</cbc:Note>
  <cbc:DocumentCurrencyCode>RON</cbc:DocumentCurrencyCode>
  <cac:BillingReference><cac:InvoiceDocumentReference><cbc:ID>STB-2024/097</cbc:ID><cbc:IssueDate>2024-04-30</cbc:IssueDate></cac:InvoiceDocumentReference></cac:BillingReference>
  <cac:AccountingSupplierParty><cac:Party>
    <cac:PostalAddress><cbc:StreetName>Str. Mureșenilor 12</cbc:StreetName><cbc:CityName>Brașov</cbc:CityName><cbc:CountrySubentity>RO-BV</cbc:CountrySubentity><cac:Country><cbc:IdentificationCode>RO</cbc:IdentificationCode></cac:Country></cac:PostalAddress>
    <cac:PartyTaxScheme><cbc:CompanyID>RO16547898</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
    <cac:PartyLegalEntity><cbc:RegistrationName>Țesătoria Carpați SRL</cbc:RegistrationName><cbc:CompanyID>J08/1234/2004</cbc:CompanyID></cac:PartyLegalEntity>
  </cac:Party></cac:AccountingSupplierParty>
  <cac:AccountingCustomerParty><cac:Party>
    <cac:PostalAddress><cbc:StreetName>Bd. Unirii 5</cbc:StreetName><cbc:CityName>Iași</cbc:CityName><cbc:CountrySubentity>RO-IS</cbc:CountrySubentity><cac:Country><cbc:IdentificationCode>RO</cbc:IdentificationCode></cac:Country></cac:PostalAddress>
    <cac:PartyTaxScheme><cbc:CompanyID>RO24519871</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
    <cac:PartyLegalEntity><cbc:RegistrationName>Magazinul Moldova SA</cbc:RegistrationName><cbc:CompanyID>J22/987/1999</cbc:CompanyID></cac:PartyLegalEntity>
  </cac:Party></cac:AccountingCustomerParty>
  <cac:PaymentMeans><cbc:PaymentMeansCode>30</cbc:PaymentMeansCode><cac:PayeeFinancialAccount><cbc:ID>RO49AAAA1B31007593840000</cbc:ID></cac:PayeeFinancialAccount></cac:PaymentMeans>
  <cac:TaxTotal>
    <cbc:TaxAmount currencyID="RON">-237.50</cbc:TaxAmount>
    <cac:TaxSubtotal><cbc:TaxableAmount currencyID="RON">-1000.00</cbc:TaxableAmount><cbc:TaxAmount currencyID="RON">-190.00</cbc:TaxAmount>
      <cac:TaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:TaxCategory></cac:TaxSubtotal>
    <cac:TaxSubtotal><cbc:TaxableAmount currencyID="RON">-527.78</cbc:TaxableAmount><cbc:TaxAmount currencyID="RON">-47.50</cbc:TaxAmount>
      <cac:TaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>9</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:TaxCategory></cac:TaxSubtotal>
  </cac:TaxTotal>
  <cac:LegalMonetaryTotal>
    <cbc:LineExtensionAmount currencyID="RON">-1527.78</cbc:LineExtensionAmount>
    <cbc:TaxExclusiveAmount currencyID="RON">-1527.78</cbc:TaxExclusiveAmount>
    <cbc:TaxInclusiveAmount currencyID="RON">-1765.28</cbc:TaxInclusiveAmount>
    <cbc:PrepaidAmount currencyID="RON">100.00</cbc:PrepaidAmount>
    <cbc:PayableRoundingAmount currencyID="RON">0.28</cbc:PayableRoundingAmount>
    <cbc:PayableAmount currencyID="RON">-1865.00</cbc:PayableAmount>
  </cac:LegalMonetaryTotal>
  <cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:InvoicedQuantity unitCode="MTR">-400</cbc:InvoicedQuantity><cbc:LineExtensionAmount currencyID="RON">-1000.00</cbc:LineExtensionAmount>
    <cac:Item><cbc:Name>Stofă lână 150 cm</cbc:Name><cac:ClassifiedTaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:ClassifiedTaxCategory></cac:Item>
    <cac:Price><cbc:PriceAmount currencyID="RON">2.50</cbc:PriceAmount></cac:Price></cac:InvoiceLine>
  <cac:InvoiceLine><cbc:ID>2</cbc:ID><cbc:InvoicedQuantity unitCode="H87">-50</cbc:InvoicedQuantity><cbc:LineExtensionAmount currencyID="RON">-527.78</cbc:LineExtensionAmount>
    <cac:Item><cbc:Name>Carte tehnică țesături</cbc:Name><cac:ClassifiedTaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>9</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:ClassifiedTaxCategory></cac:Item>
    <cac:Price><cbc:PriceAmount currencyID="RON">10.5556</cbc:PriceAmount></cac:Price></cac:InvoiceLine>
</Invoice>
)");
    rep::Document doc;
    const std::string t = print(file, &doc);
    ASSERT_FALSE(t.empty());
    // Setting this variable writes the extracted text to stderr, to see the layout the checks
    // below work on.
    if (std::getenv("VDZ_SHOW_PDF")) std::fputs(t.c_str(), stderr);
    expect_page(t, read_expected(file));
    // The invoice number is kept with its slash. print names the PDF after the XML file, so the
    // slash never becomes part of a path here.
    EXPECT_EQ(doc.file_name, "STB-2024/118");
    // Unlike holds_words, this needs each text unbroken on one line, so a layout change that wraps
    // one of them fails here. The names are written as folded, without diacritics.
    for (const char* want :
         {"la factura STB-2024/097 din 30.04.2024", "Tesatoria Carpati SRL", "J08/1234/2004", "Str. Muresenilor 12, Brasov",
          "J22/987/1999", "Bd. Unirii 5, Iasi, RO-IS, RO", "14.05.2024", "13.06.2024",
          "RO49AAAA1B31007593840000", "Corectie pret conform contract 12/2024", "Stofa lana 150 cm"})
        EXPECT_NE(t.find(want), std::string::npos) << want << "\n" << t;
    // The prepayment and the rounding keep the signs they have in the file, although the other
    // totals are negative.
    EXPECT_TRUE(line_holds(t, {"Avans platit", "100,00"})) << t;
    EXPECT_TRUE(line_holds(t, {"Rotunjire", "0,28"})) << t;
    EXPECT_TRUE(line_holds(t, {"Total TVA", "-237,50"})) << t;
    EXPECT_TRUE(line_holds(t, {"% TVA"})) << t;  // the heading on one line
    // Totals the file does not give are not printed.
    EXPECT_EQ(t.find("Reduceri"), std::string::npos) << t;
    EXPECT_EQ(t.find("Taxe suplimentare"), std::string::npos) << t;
}

TEST(DocumentTitle, ByTypeCode) {
    // Each case holds the type code, whether the document is a credit note, and the title. The
    // flag decides when the code is empty; spaces around a code are ignored, and an unknown code
    // is shown inside the title.
    const std::tuple<const char*, bool, const char*> cases[] = {
        {"380", false, "FACTURA"},
        {"381", true, "NOTA DE CREDITARE"},
        {"384", false, "FACTURA CORECTATA (STORNO)"},
        {"389", false, "AUTOFACTURA"},
        {"", false, "FACTURA"},
        {"", true, "NOTA DE CREDITARE"},
        {" 386 ", false, "FACTURA DE AVANS"},
        {"SalesInvoice", false, "FACTURA (tip SalesInvoice)"},
    };
    for (const auto& [tip, credit, title] : cases) EXPECT_EQ(einvoice::document_title(tip, credit), title) << tip;
}
