// Import of UBL invoices and credit notes into efact: every stored field checked against values
// read from the documents by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>

#include "core/fold.h"
#include "einvoice/detail.h"
#include "einvoice_support.h"
#include "tables/errors.h"

namespace {

using namespace einvoice_test;
namespace fs = std::filesystem;

// Expected values of one document. The tables below fill it by position, so a member added in the
// middle shifts every value after it. Dates are ISO text, and "" stands for a field that stays
// empty.
struct Header {
    std::string file;
    std::string nrf, dataFct, datascd, tipFct, monedaFct, monedatva, fur_den, fur_cui, cli_den, cli_cui;
    double baza, total, rotunjire, taxe, deduceri;
};

// Compares the current row only, so it must run before the next import moves that row. It uses
// EXPECT throughout: one wrong field does not hide the others, and the trace adds the document's
// name to each failure.
void expect_row(tables::Table& t, const Header& h) {
    SCOPED_TRACE(h.file);
    EXPECT_EQ(text(t, "nrf"), h.nrf);
    EXPECT_EQ(iso(t, "dataFct"), h.dataFct);
    EXPECT_EQ(iso(t, "datascd"), h.datascd);
    EXPECT_EQ(text(t, "tipFct"), h.tipFct);
    EXPECT_EQ(text(t, "monedaFct"), h.monedaFct);
    EXPECT_EQ(text(t, "monedatva"), h.monedatva);
    EXPECT_EQ(text(t, "fur_den"), h.fur_den);
    EXPECT_EQ(text(t, "fur_cui"), h.fur_cui);
    EXPECT_EQ(text(t, "cli_den"), h.cli_den);
    EXPECT_EQ(text(t, "cli_cui"), h.cli_cui);
    // This comparison allows a difference of a few units in the last binary place, far below a
    // cent, so an amount stored one cent off fails.
    EXPECT_DOUBLE_EQ(number(t, "baza"), h.baza);
    EXPECT_DOUBLE_EQ(number(t, "total"), h.total);
    EXPECT_DOUBLE_EQ(number(t, "rotunjire"), h.rotunjire);
    EXPECT_DOUBLE_EQ(number(t, "taxe"), h.taxe);
    EXPECT_DOUBLE_EQ(number(t, "deduceri"), h.deduceri);
    EXPECT_DOUBLE_EQ(number(t, "val_tva"), 0.0);  // the detail form writes it
    EXPECT_DOUBLE_EQ(number(t, "cursfct"), 0.0);
    EXPECT_EQ(text(t, "obs"), "");
}

using Register = einvoice_test::Register;

TEST_F(Register, CreatesEfactWithCodePageMarkZeroAndOpensItShared) {
    tables::Table& t = efact();
    EXPECT_EQ(t.codepage_mark(), 0);
    EXPECT_FALSE(t.exclusive());
    // Fatal, because the loop below indexes twenty fields of the structure.
    ASSERT_EQ(t.field_count(), 20);
    const char* names[] = {"ID_EFACT", "MONEDAFCT", "MONEDATVA", "DATAFCT", "DATASCD", "CURSFCT", "TIPFCT",
                           "NRF", "CLI_CUI", "CLI_DEN", "FUR_CUI", "FUR_DEN", "BAZA", "VAL_TVA", "TOTAL",
                           "ROTUNJIRE", "TAXE", "DEDUCERI", "OBS", "XMLUL"};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(t.structure()[i].name, names[i]);
    // The table numbers its own rows through this field, which is why the tests below can expect
    // 1, 2, 3 as the ids of successive imports.
    EXPECT_TRUE(t.structure()[0].autoinc);
    // A second workspace (another form, another station) opens the same file.
    tables::Workspace other;
    // The fixture's workspace still holds the table open here, so this succeeds only while both
    // openings are shared. The equal paths show that the second opening found the same file and
    // did not make another.
    auto again = einvoice::open_efact(other, dir.path());
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->path(), t.path());
}

TEST(OpenEfact, FindsTheTableWhateverTheCaseOfItsFileName) {
    testsupport::TempDir dir;
    {
        // The inner scope closes this workspace, and with it the table, before the files are
        // renamed.
        tables::Workspace ws;
        ASSERT_TRUE(einvoice::open_efact(ws, dir.path()));
    }
    // The table and its memo file are renamed together, as they belong to one table.
    fs::rename(dir / "efact.dbf", dir / "EFACT.DBF");
    fs::rename(dir / "efact.fpt", dir / "EFACT.FPT");
    tables::Workspace ws;
    auto t = einvoice::open_efact(ws, dir.path());
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_EQ((*t)->path().filename(), "EFACT.DBF");
    // A lookup by exact name would miss the renamed table and create a new, empty one beside it.
    // The check relies on a file system that tells upper from lower case.
    EXPECT_FALSE(fs::exists(dir / "efact.dbf"));
}

TEST_F(Register, ImportsARomanianInvoice) {
    auto r = import(testsupport::own_fixture("einvoice/ro_factura.xml"));
    ASSERT_TRUE(r.stored) << r.refused;
    // The table is new, so its first row gets number 1.
    EXPECT_EQ(r.id_efact, 1);
    EXPECT_TRUE(r.not_copied.empty());
    EXPECT_TRUE(ui.messages().empty());
    tables::Table& t = efact();
    // The import leaves `efact` as the workspace's current table, standing on the new row; the
    // readers below depend on that position.
    EXPECT_EQ(ws.current(), &t);
    EXPECT_EQ(number(t, "id_efact"), 1);
    // The second scheme's CompanyID is a text, not the VAT identifier; "&amp;" leaves as "&".
    expect_row(t, {"ro_factura.xml", "BV-2024/00017", "2024-03-05", "2024-04-04", "380", "RON", "RON",
                   "Brasoveanu & Fiii SRL", "RO1234567", "Tara Noua Distributie SA", "RO7654321", 1654.69, 1921.08,
                   0.02, 100.00, 50.00});
    // The stored text: one line, letters folded, comment gone, references kept as written.
    std::string x = text(t, "xmlul");
    EXPECT_EQ(x.find('\n'), std::string::npos);
    // rfind with start position 0 can match only at the beginning, so this is a "starts with"
    // test.
    EXPECT_EQ(x.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>  <Invoice xmlns=", 0), 0u);
    EXPECT_EQ(x.find("<!--"), std::string::npos);
    EXPECT_NE(x.find("<cbc:Name>Brasoveanu &amp; Fiii</cbc:Name>"), std::string::npos);
    // The literal is split after \x97 because a hex escape takes every hex digit that follows, and
    // the "2" would become part of it. The multiplication sign and the superscript two are not
    // letters to fold, so their UTF-8 bytes stay as they were.
    EXPECT_NE(x.find("Cablu electric NYY 3\xC3\x97" "2,5 mm\xC2\xB2"), std::string::npos);
    EXPECT_NE(x.find("Set &#x218;uruburi"), std::string::npos);
    EXPECT_TRUE(base::valid_utf8(x));
}

// The root element is CreditNote here, yet the same fields are filled. The due date and the VAT
// currency are expected empty, and the amounts of the summary that the note does not carry read as
// 0.
TEST_F(Register, ImportsACreditNote) {
    auto r = import(testsupport::own_fixture("einvoice/ro_nota_credit.xml"));
    ASSERT_TRUE(r.stored) << r.refused;
    // A buyer without a VAT scheme keeps the last CompanyID of its schemes.
    expect_row(efact(), {"ro_nota_credit.xml", "NC-0005", "2024-03-20", "", "381", "RON", "", "Moara Barsei SRL",
                         "RO1234567", "Brutaria Sfantul Gheorghe", "8765432", 150, 163.50, 0, 0, 0});
}

TEST_F(Register, ImportsThePublicExamples) {
    REQUIRE_SHARED_FIXTURE(ubl, "ubl");
    const Header cases[] = {
        {"stbogdan_01_standard_b2b_ro_ubl.xml", "EFACT-RO-2026-0042", "2026-10-15", "2026-11-14", "380", "RON", "",
         "Carpati Digital Solutions SRL", "RO45678918", "Transilvania Logistica SA", "RO98765438", 4500, 5355, 0, 0, 0},
        {"stbogdan_04_reverse_charge_ro.xml", "RO-UE-2026-33", "2026-10-22", "2026-11-21", "380", "EUR", "RON",
         "Danubius Software Engineering SRL", "RO33445560", "Bavaria Cloud Systems GmbH", "DE281920391", 3100, 3100,
         0, 0, 0},
        {"stbogdan_05_credit_note_ro.xml", "STORN-2026-0008", "2026-10-25", "", "381", "RON", "",
         "Carpati Digital Solutions SRL", "RO45678918", "Transilvania Logistica SA", "RO98765438", 600, 714, 0, 0, 0},
        {"cef_Invoice-Max_content.xml", "2018210", "2018-02-08", "2018-03-07", "380", "SEK", "EUR",
         "The Global Chain Sweden AB", "SE123456789001", "Project services AB", "SE123451234501", 10000, 12500, 0, 0,
         0},
        {"cef_CreditNote-Min_content_with_VAT.xml", "2018-112", "2018-07-31", "", "381", "SEK", "",
         "S\xC3\xA4ljbolaget AB", "SE123451234501", "Centrala Ink\xC3\xB6ps Handelsbolag", "", 400, 500, 0, 0, 0},
        {"xr_01.01a-INVOICE_ubl.xml", "123456XX", "2016-04-04", "", "380", "EUR", "", "[Seller name]",
         "DE 123456789", "[Buyer name]", "", 314.86, 336.90, 0, 0, 0},
        // Namespace prefixes other than cac: and cbc: keep every path from matching.
        {"oasis_UBL-Invoice-2.0-Example-NS4.xml", "", "", "", "", "", "", "", "", "", "", 0, 0, 0, 0, 0},
    };
    // Counts along with the table: the first import must return 1 and each later one the next
    // number, so an import that stored two rows or skipped an id is noticed at once.
    int32_t id = 0;
    for (const auto& h : cases) {
        auto r = import(ubl / h.file);
        // Fatal, since after a refused import the current row would still be the previous
        // document's and each comparison below would mislead.
        ASSERT_TRUE(r.stored) << h.file << ": " << r.refused;
        EXPECT_EQ(r.id_efact, ++id);
        EXPECT_TRUE(r.not_copied.empty()) << h.file;
        expect_row(efact(), h);
    }
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(Register, ImportsEveryPublicExampleWithoutLosingItsText) {
    REQUIRE_SHARED_FIXTURE(ubl, "ubl");
    int n = 0;
    for (const auto& e : fs::directory_iterator(ubl)) {
        // The folder also holds a README with the table of expected line counts, so other
        // extensions are passed over.
        if (e.path().extension() != ".xml") continue;
        auto r = import(e.path());
        ASSERT_TRUE(r.stored) << e.path();
        ++n;
        std::string raw = testsupport::read_file(e.path());
        // The expected text comes from the same cleaning function the import is checked against,
        // so this proves that long texts survive storing and reading, not that the cleaning is
        // right; the tests with literal expectations cover that. The reader trims trailing blanks,
        // so the cleaned text must not end in one either.
        EXPECT_EQ(text(efact(), "xmlul"), einvoice::clean_xml(raw, comune1)) << e.path();
        EXPECT_GT(r.id_efact, 0);
    }
    // Keeps the test from passing on an empty or incomplete folder, where the loop would check
    // little or nothing.
    EXPECT_GE(n, 29);
}

// An import does not look for an earlier row with the same invoice number: the number is no key,
// and only `id_efact` tells the two rows apart.
TEST_F(Register, TheSameFileTwiceGivesTwoRows) {
    auto a = import(testsupport::own_fixture("einvoice/ro_factura.xml"));
    auto b = import(testsupport::own_fixture("einvoice/ro_factura.xml"));
    ASSERT_TRUE(a.stored && b.stored);
    EXPECT_NE(a.id_efact, b.id_efact);
    EXPECT_EQ(efact().row_count(), 2u);
}

TEST_F(Register, RefusesWhatIsNotAUblDocument) {
    // A path that exists and has the right extension but cannot be read as a file; it must give
    // the same message as a missing one.
    fs::create_directory(dir / "folder.xml");
    // The first 2,000 bytes of a valid invoice: a number and a seller, but no lines and no totals.
    const std::string cut = testsupport::read_file(testsupport::own_fixture("einvoice/ro_factura.xml")).substr(0, 2000);
    // Each case gives the exact message. Those about the file itself end with its full path, while
    // the one about a document that is not UBL has none. The cut invoice's `content` points into
    // `cut`, so that string has to live, unchanged, as long as the table of cases.
    struct Case {
        const char* what;
        std::string name;
        const char* content;  // nullptr: the file is not written
        std::string message;
    } cases[] = {
        {"plain xml", "a.xml", "<?xml version=\"1.0\"?><note><to>Ion</to></note>", "nu este un document tip UBL"},
        {"marker only in a comment", "b.xml",
         "<!-- urn:oasis:names:specification:ubl:schema:xsd:Invoice-2 --><Invoice><ID>1</ID></Invoice>",
         "nu este un document tip UBL"},
        {"empty file", "c.xml", "", "fisierul este gol: " + (dir / "c.xml").string()},
        {"blanks and line breaks", "d.xml", " \r\n\t \n", "fisierul este gol: " + (dir / "d.xml").string()},
        {"missing file", "none.xml", nullptr, "fisierul nu poate fi citit: " + (dir / "none.xml").string()},
        {"a folder", "folder.xml", nullptr, "fisierul nu poate fi citit: " + (dir / "folder.xml").string()},
        {"an invoice cut short", "e.xml", cut.c_str(), "fisierul nu este un document XML complet: " + (dir / "e.xml").string()},
        {"cut inside a tag", "f.xml", "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"><ID>1</ID></Inv",
         "fisierul nu este un document XML complet: " + (dir / "f.xml").string()},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the size check below counts the messages of this file
        // alone: one refusal, one message.
        ui.shown.clear();
        fs::path p = dir / c.name;
        // A null `content` writes nothing, which leaves "none.xml" missing and "folder.xml" the
        // directory made above.
        if (c.content) testsupport::write_file(p, c.content);
        auto r = import(p);
        EXPECT_FALSE(r.stored) << c.what;
        EXPECT_EQ(r.refused, c.message) << c.what;
        ASSERT_EQ(ui.shown.size(), 1u) << c.what;
        EXPECT_EQ(ui.shown[0].text, c.message);
        EXPECT_EQ(ui.shown[0].icon, platform::Icon::Warning);
        EXPECT_EQ(ui.shown[0].buttons, platform::Buttons::Ok);
        EXPECT_EQ(ui.shown[0].title, "");
    }
    // All eight refusals leave the table without a row, not even a blank one, so the refusal comes
    // before anything is appended or the append is undone.
    EXPECT_EQ(efact().row_count(), 0u);
}

// An element counts only where it is real markup: a ">" or "/>" inside a quoted attribute, a tag
// inside a comment or CDATA section and the DOCTYPE's own declarations open and close nothing. For
// "<a><b>x</b>" two elements open and one closes, so one is left and the text is incomplete. At
// least one element is needed too, hence false for "", plain text and a lone declaration, and a
// closing tag without its opening one is refused.
TEST(CompleteXml, EveryElementClosedBeforeTheEnd) {
    struct Case {
        const char* text;
        bool complete;
    } cases[] = {
        {"<a><b>x</b><c/></a>", true},
        {"<?xml version=\"1.0\"?><!DOCTYPE a [<!ELEMENT a ANY>]><a t=\"1>2\" u='/>'>x</a>", true},
        {"<a><!-- <b> --><![CDATA[<c>]]></a>", true},
        {"<a/>", true},
        {"<a><b>x</b>", false},
        {"<a><b", false},
        {"<a t=\"x>", false},
        {"<a><!-- </a>", false},
        {"<a><![CDATA[</a>", false},
        {"<?xml version=\"1.0\"?>", false},
        {"", false},
        {"</a>", false},
        {"plain text", false},
    };
    for (const auto& c : cases) EXPECT_EQ(einvoice::complete_xml(c.text), c.complete) << c.text;
}

TEST_F(Register, HeaderValueEdgeCases) {
    // Five characters more than `nrf` keeps: 35 sevens go in and 30 come out.
    const std::string long_nrf(35, '7');
    const std::string long_name = std::string(239, 'X') + "\xC3\xA9";  // the e-acute does not fit in 240
    // Wraps `inner` as the seller or the buyer of an invoice; the two differ only in the outer
    // element's name.
    auto party = [](const std::string& tag, const std::string& inner) {
        return "<cac:" + tag + "><cac:Party>" + inner + "</cac:Party></cac:" + tag + ">";
    };
    auto r = import_text(invoice(
        "<cbc:ID>" + long_nrf + "</cbc:ID><cbc:IssueDate>2024-13-01</cbc:IssueDate>"
        "<cbc:DueDate>2024-02-29</cbc:DueDate><cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>" +
        party("AccountingSupplierParty",
              "<cac:PartyName><cbc:Name>Doar nume comercial</cbc:Name></cac:PartyName>") +
        party("AccountingCustomerParty", "<cac:PartyLegalEntity><cbc:RegistrationName>" + long_name +
                                             "</cbc:RegistrationName></cac:PartyLegalEntity>") +
        "<cac:LegalMonetaryTotal><cbc:TaxExclusiveAmount>100.005</cbc:TaxExclusiveAmount>"
        "<cbc:TaxInclusiveAmount>119.1</cbc:TaxInclusiveAmount></cac:LegalMonetaryTotal>"));
    ASSERT_TRUE(r.stored);
    tables::Table& t = efact();
    EXPECT_EQ(text(t, "nrf"), long_nrf.substr(0, 30));
    // An impossible date leaves the field empty and does not stop the import; the other values of
    // the document are still stored.
    EXPECT_EQ(iso(t, "dataFct"), "");  // month 13
    // 2024 is a leap year, so 29 February is a real date and must pass the same check that refused
    // month 13.
    EXPECT_EQ(iso(t, "datascd"), "2024-02-29");
    EXPECT_EQ(text(t, "fur_den"), "");  // a trading name is not the legal name
    // `cli_den` is narrower than `fur_den`: it keeps 200 bytes, so the cut falls among the X's,
    // well before the accented letter at the end.
    EXPECT_EQ(text(t, "cli_den"), std::string(200, 'X'));
    // The third decimal is rounded, not dropped: 100.005 becomes 100.01.
    EXPECT_DOUBLE_EQ(number(t, "baza"), 100.01);
    EXPECT_DOUBLE_EQ(number(t, "total"), 119.10);
}

TEST_F(Register, CutsTextsAtACharacterBoundary) {
    // The accented letter takes two bytes, so the name is one byte longer than the 240 of
    // `fur_den`. A cut by bytes alone would keep the first half of the letter and leave invalid
    // UTF-8; the whole letter goes instead, and 239 X's remain.
    const std::string name = std::string(239, 'X') + "\xC3\xA9";  // 241 bytes
    auto r = import_text(invoice("<cac:AccountingSupplierParty><cac:Party><cac:PartyLegalEntity><cbc:RegistrationName>" +
                                 name + "</cbc:RegistrationName></cac:PartyLegalEntity></cac:Party></cac:AccountingSupplierParty>"));
    ASSERT_TRUE(r.stored);
    EXPECT_EQ(text(efact(), "fur_den"), std::string(239, 'X'));
}

TEST_F(Register, ReportsValuesThatCannotBeCopiedAfterTheImport) {
    // Three values fail at first: "1.234,50" is not a number with a decimal point, 12345678901.00
    // is too wide and "abc" is no number. The second rounding amount then succeeds for the same
    // field, which takes `rotunjire` off the list and leaves two.
    auto r = import_text(invoice(
        "<cbc:ID>F-9</cbc:ID><cbc:IssueDate>2024-05-06</cbc:IssueDate>"
        "<cac:LegalMonetaryTotal><cbc:TaxExclusiveAmount>1.234,50</cbc:TaxExclusiveAmount>"
        "<cbc:TaxInclusiveAmount>12345678901.00</cbc:TaxInclusiveAmount>"
        "<cbc:PayableRoundingAmount>abc</cbc:PayableRoundingAmount>"
        "<cbc:PayableRoundingAmount>0.01</cbc:PayableRoundingAmount>"
        "<cbc:AllowanceTotalAmount>5</cbc:AllowanceTotalAmount></cac:LegalMonetaryTotal>"));
    ASSERT_TRUE(r.stored);
    ASSERT_EQ(r.not_copied.size(), 2u);  // a later value that fits clears the earlier failure
    EXPECT_EQ(r.not_copied[0].field, "baza");
    EXPECT_EQ(r.not_copied[0].text, "1.234,50");
    EXPECT_EQ(r.not_copied[0].error.code, tables::err::not_numeric);
    EXPECT_EQ(r.not_copied[1].field, "total");
    EXPECT_EQ(r.not_copied[1].error.code, tables::err::numeric_overflow);
    tables::Table& t = efact();
    EXPECT_EQ(text(t, "nrf"), "F-9");
    EXPECT_EQ(iso(t, "dataFct"), "2024-05-06");
    // A refused value leaves its numeric field at 0, and the row is kept with all that could be
    // copied.
    EXPECT_DOUBLE_EQ(number(t, "baza"), 0);
    EXPECT_DOUBLE_EQ(number(t, "total"), 0);
    EXPECT_DOUBLE_EQ(number(t, "rotunjire"), 0.01);
    EXPECT_DOUBLE_EQ(number(t, "deduceri"), 5);
    // The document's own text is stored whole, so a value that did not fit its field can still be
    // read there.
    EXPECT_NE(text(t, "xmlul").find("1.234,50"), std::string::npos);
    // One message lists the refused values together, a line for each, with no line break after the
    // last.
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0],
              "urmatoarele valori nu au putut fi copiate:\r\n"
              "baza = 1.234,50 (nu este un numar)\r\n"
              "total = 12345678901.00 (nu incape in camp)");
    EXPECT_EQ(ui.shown.back().title, "");
}

TEST_F(Register, FoldsAnotherEncodingByBytes) {
    // ISO-8859-2 and Windows-1250 share the Romanian letters with cedilla, breve and circumflex.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>"
        "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
        "xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\" "
        "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">"
        "<cac:AccountingSupplierParty><cac:Party><cac:PartyLegalEntity>"
        "<cbc:RegistrationName>\xAA" "coala din Ia\xBAi &#x219;i Bra&#x219;ov, c\xE2mp \xEEntins</cbc:RegistrationName>"
        "</cac:PartyLegalEntity></cac:Party></cac:AccountingSupplierParty></Invoice>";
    // Makes sure the sample takes the path under test: if it were judged foldable by character,
    // the checks below would pass or fail for another reason.
    ASSERT_FALSE(core::folds_by_character(xml));
    auto r = import_text(xml);
    ASSERT_TRUE(r.stored);
    // Two kinds of letters meet in this name: single bytes (AA and BA for s with cedilla, E2 and
    // EE for a and i with circumflex) and numeric references to U+0219. Both must come out as
    // plain letters.
    EXPECT_EQ(text(efact(), "fur_den"), "Scoala din Iasi si Brasov, camp intins");
    // The sample has no line break and no comment, so the stored text is expected to equal the
    // folding alone.
    EXPECT_EQ(text(efact(), "xmlul"), comune1.diacritice(xml));
}

TEST_F(Register, StoredRowReadsBackInPythonDbfread) {
    // A missing interpreter and a missing module both give a non-zero status, and the test is then
    // skipped, not failed.
    if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-dbfread is not installed for /usr/bin/python3";
    ASSERT_TRUE(import(testsupport::own_fixture("einvoice/ro_factura.xml")).stored);
    ASSERT_TRUE(import(testsupport::own_fixture("einvoice/ro_nota_credit.xml")).stored);
    std::string x1, x2;
    {
        tables::Table& t = efact();
        // The second import left the table on row 2, so the first row has to be fetched
        // explicitly.
        ASSERT_TRUE(t.go(1));
        x1 = text(t, "xmlul");
        ASSERT_TRUE(t.go(2));
        x2 = text(t, "xmlul");
    }
    // Closes the table before another process reads its files, so that what Python sees is what is
    // on disk.
    ws.close_all();
    // Prints one "name=value" line per field. That works for the XML too, because the stored text
    // holds no line break. The encoding is given outright, as the table's code page mark is 0 and
    // names none, and strict decoding makes any byte that is not valid UTF-8 an error.
    const std::string script =
        "import sys\n"
        "from dbfread import DBF\n"
        "for r in DBF(sys.argv[1], encoding='utf-8', char_decode_errors='strict'):\n"
        "    for k, v in r.items():\n"
        "        sys.stdout.write('%s=%s\\n' % (k, v.isoformat() if hasattr(v, 'isoformat') else v))\n";
    testsupport::write_file(dir / "read.py", script);
    std::string cmd = "/usr/bin/python3 " + (dir / "read.py").string() + " " + (dir / "efact.dbf").string();
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    ASSERT_TRUE(p);
    std::vector<std::map<std::string, std::string>> rows;
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n;
    // getline allocates and enlarges `line` itself and reuses it on each turn, so it is released
    // once, after the loop.
    while ((n = getline(&line, &cap, p.get())) > 0) {
        std::string s(line, static_cast<size_t>(n));
        if (!s.empty() && s.back() == '\n') s.pop_back();
        // The first "=" ends the field's name; later ones, as in the XML's attributes, belong to
        // the value.
        size_t eq = s.find('=');
        // ID_EFACT is the first field of the structure, so its line marks the start of a new row.
        if (s.rfind("ID_EFACT=", 0) == 0) rows.emplace_back();
        ASSERT_FALSE(rows.empty()) << s;
        rows.back()[s.substr(0, eq)] = s.substr(eq + 1);
    }
    free(line);
    ASSERT_EQ(rows.size(), 2u);
    std::map<std::string, std::string> want = {
        {"ID_EFACT", "1"}, {"NRF", "BV-2024/00017"}, {"DATAFCT", "2024-03-05"}, {"DATASCD", "2024-04-04"},
        {"TIPFCT", "380"}, {"MONEDAFCT", "RON"}, {"MONEDATVA", "RON"}, {"FUR_DEN", "Brasoveanu & Fiii SRL"},
        {"FUR_CUI", "RO1234567"}, {"CLI_DEN", "Tara Noua Distributie SA"}, {"CLI_CUI", "RO7654321"},
        {"OBS", ""}, {"XMLUL", x1}};
    for (const auto& [k, v] : want) EXPECT_EQ(rows[0][k], v) << k;
    // Numbers are compared as numbers, since Python decides how many decimals it prints.
    EXPECT_DOUBLE_EQ(std::stod(rows[0]["BAZA"]), 1654.69);
    EXPECT_DOUBLE_EQ(std::stod(rows[0]["TOTAL"]), 1921.08);
    EXPECT_DOUBLE_EQ(std::stod(rows[0]["ROTUNJIRE"]), 0.02);
    EXPECT_DOUBLE_EQ(std::stod(rows[0]["TAXE"]), 100);
    EXPECT_DOUBLE_EQ(std::stod(rows[0]["DEDUCERI"]), 50);
    EXPECT_EQ(rows[1]["ID_EFACT"], "2");
    EXPECT_EQ(rows[1]["TIPFCT"], "381");
    // dbfread gives an empty date as Python's None, which the script prints by that name.
    EXPECT_EQ(rows[1]["DATASCD"], "None");
    EXPECT_EQ(rows[1]["CLI_DEN"], "Brutaria Sfantul Gheorghe");
    EXPECT_EQ(rows[1]["XMLUL"], x2);
}

}  // namespace

namespace {

using namespace einvoice_test;

// Damaged documents (cut anywhere, markup characters thrown in) are stored or refused, never
// more; a document cut short is always refused; the detail form's work runs over every stored one.
TEST_F(Register, SurvivesDamagedDocuments) {
    const std::string good = testsupport::read_file(testsupport::own_fixture("einvoice/ro_factura.xml"));
    std::vector<std::string> damaged;
    // Prefixes of 0, 173, 346... bytes, each shorter than the whole, so each of them must be
    // refused; the first is an empty document.
    for (size_t cut = 0; cut < good.size(); cut += 173) damaged.push_back(good.substr(0, cut));
    const char* noise[] = {"<", ">", "</", "/>", "<!--", "-->", "&", "&#x", "\"", "<?", "<![CDATA[", "\xC8", "\xE2\x82"};
    // Sixty variants with one piece of noise put in and up to eight bytes taken out. The large
    // multipliers scatter the positions over the document, yet the same `k` gives the same damage
    // on each run, so a failure can be repeated. The last two pieces of noise are the beginnings
    // of UTF-8 characters without their ends.
    for (size_t k = 0; k < 60; ++k) {
        std::string s = good;
        s.insert((k * 7919) % s.size(), noise[k % std::size(noise)]);
        s.erase((k * 104729) % s.size(), k % 9);
        damaged.push_back(s);
    }
    // A workspace apart from the one that imports, so the detail code finds each row through the
    // shared file, as another form would.
    tables::Workspace ws2;
    forms::functii f2(ws2);
    einvoice::InvoiceDetail detail(ws2, f2);
    static_cast<void>(detail.load(dir.path()));  // no label table here
    uint32_t stored = 0;
    for (size_t k = 0; k < damaged.size(); ++k) {
        const std::string& s = damaged[k];
        ui.shown.clear();
        auto r = import_text(s);
        // True for each proper prefix of the good document, however it came about, including a
        // noisy variant that happens to be one.
        if (s.size() < good.size() && good.compare(0, s.size(), s) == 0) {
            EXPECT_FALSE(r.stored) << k;
        }
        if (!r.stored) {
            EXPECT_EQ(ui.messages().size(), 1u);
            continue;
        }
        ++stored;
        // Refused documents use up no number, so the ids of the stored ones follow each other
        // without a gap.
        EXPECT_EQ(r.id_efact, static_cast<int32_t>(stored));
        EXPECT_EQ(text(efact(), "xmlul"), einvoice::clean_xml(s, comune1));
        EXPECT_TRUE(detail.init(r.id_efact));
    }
    EXPECT_EQ(efact().row_count(), stored);
    // Without this the test could pass with every document refused and the detail form's work
    // never run.
    EXPECT_GT(stored, 10u);
}

}  // namespace
