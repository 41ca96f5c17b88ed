// The detail form's work without a window: invoice lines, section texts and the VAT total.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "einvoice/detail.h"
#include "einvoice_support.h"
#include "tables/errors.h"

namespace {

using namespace einvoice_test;
namespace fs = std::filesystem;

// The columns of one wdet row that the tests compare, in the order the expected lists give them.
struct Line {
    int crt;
    std::string den_prod, um;
    double cant, pret, val_ftva;
    int proc_tva;
    std::string obs;
    double deduceri, taxe;
};

// Works with two workspaces: the inherited one, where invoices are imported, and ws2, where the
// detail form runs. A total that the form writes is thus checked through another open copy of the
// table.
class Detail : public Register {
protected:
    // A label table of the test's own, with a second row for one path and a deleted row.
    void write_labels() {
        auto t = tables::Table::create(dir / "structura.dbf", einvoice::structura_structure());
        ASSERT_TRUE(t);
        // The first four columns are the path and the fifth is its label. Of the two CityName rows
        // the first one counts, the blanks around "Denumire" are cut, and the row with an empty
        // label leaves its path with the generic line.
        const std::vector<std::vector<std::string>> rows = {
            {"AccountingSupplierParty", "Party", "PostalAddress", "CityName", "Oras"},
            {"AccountingSupplierParty", "Party", "PostalAddress", "CityName", "Localitate"},
            {"AccountingSupplierParty", "Party", "PartyLegalEntity", "RegistrationName", "  Denumire  "},
            {"accountingsupplierparty", "PARTY", "partyname", "name", ""},
            {"TaxTotal", "TaxSubtotal", "TaxAmount", "", "Valoare TVA"},
            {"Delivery", "ActualDeliveryDate", "", "", "Data livrarii"},
            {"PaymentMeans", "PayeeFinancialAccount", "ID", "", "IBAN"},
            {"PaymentMeans", "PaymentMeansCode", "", "", "Cod sters"},
        };
        for (const auto& r : rows) {
            ASSERT_TRUE((*t)->append_blank());
            for (int k = 0; k < 5; ++k) ASSERT_TRUE((*t)->replace(k, tables::Value(r[k])));
        }
        // Deletes the row appended last, "Cod sters", so PaymentMeansCode must print as if it had
        // no label.
        ASSERT_TRUE((*t)->delete_row());
        ASSERT_TRUE((*t)->flush());
    }

    // The detail form's own workspace, as the form opens on an invoice.
    void open(int32_t id, bool labels = true) {
        // The label table is written once per test folder; later calls in the same test use the
        // one already there.
        if (labels && !fs::exists(dir / "structura.dbf")) write_labels();
        auto st = detail.load(dir.path());
        // With labels set to false the result of load is not checked, since the form can also work
        // without the label table.
        if (labels) {
            ASSERT_TRUE(st) << st.error().message;
        }
        ASSERT_TRUE(detail.init(id));
    }

    std::vector<Line> lines() {
        std::vector<Line> out;
        tables::Table* w = ws2.table("wdet");
        // The function returns a value and so cannot use ASSERT_*; the check is recorded and the
        // null pointer is handled by the next line.
        EXPECT_NE(w, nullptr);
        if (!w) return out;
        EXPECT_TRUE(w->go_top());
        while (!w->eof()) {
            EXPECT_EQ(number(*w, "id_efact"), detail.idul);
            EXPECT_EQ(number(*w, "reducere"), 0);
            out.push_back({static_cast<int>(number(*w, "crt")), text(*w, "den_prod"), text(*w, "um"), number(*w, "cant"),
                           number(*w, "pret"), number(*w, "val_ftva"), static_cast<int>(number(*w, "proc_tva")),
                           text(*w, "obs"), number(*w, "deduceri"), number(*w, "taxe")});
            // A skip that fails would leave the table on the same row and the loop would not end.
            if (!w->skip()) break;
        }
        return out;
    }

    void expect_lines(const std::vector<Line>& want) {
        auto got = lines();
        // The sizes must match before rows are compared by index. ASSERT_* leaves only this
        // helper, so the calling test goes on.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE("line " + std::to_string(i + 1));
            EXPECT_EQ(got[i].crt, want[i].crt);
            EXPECT_EQ(got[i].den_prod, want[i].den_prod);
            EXPECT_EQ(got[i].um, want[i].um);
            EXPECT_DOUBLE_EQ(got[i].cant, want[i].cant);
            EXPECT_DOUBLE_EQ(got[i].pret, want[i].pret);
            EXPECT_DOUBLE_EQ(got[i].val_ftva, want[i].val_ftva);
            EXPECT_EQ(got[i].proc_tva, want[i].proc_tva);
            EXPECT_EQ(got[i].obs, want[i].obs);
            EXPECT_DOUBLE_EQ(got[i].deduceri, want[i].deduceri);
            EXPECT_DOUBLE_EQ(got[i].taxe, want[i].taxe);
        }
    }

    // val_tva as the list form's workspace reads it now.
    double stored_vat(int32_t id) {
        // The id serves as the row number. This holds because ids are given from 1 in the order of
        // appending and the tests never remove rows physically; a row marked as deleted can still
        // be reached.
        EXPECT_TRUE(efact().go(static_cast<uint32_t>(id)));
        return number(efact(), "val_tva");
    }

    // ws2 must be declared first, because functii2 and detail are built on it and must be
    // destroyed before it.
    tables::Workspace ws2;
    forms::functii functii2{ws2};
    einvoice::InvoiceDetail detail{ws2, functii2};
};

TEST_F(Detail, BuildsLinesSectionsAndTheVatTotalOfARomanianInvoice) {
    auto r = import(testsupport::own_fixture("einvoice/ro_factura.xml"));
    ASSERT_TRUE(r.stored);
    open(r.id_efact);
    EXPECT_EQ(detail.idul, r.id_efact);
    // Quantities are the invoiced ones with their own unit; the price's base quantity replaces neither.
    expect_lines({
        {1, "Cablu electric NYY 3\xC3\x97" "2,5 mm\xC2\xB2", "mtr", 250, 4.5, 1100, 19, "Cablu <NYY> 3x2,5", 25, 0},
        {2, "Manopera instalatii electrice", "hur", 3, 150, 480, 9, "Montaj inclus", 0, 30},
        {3, "Set Suruburi si piulite", "set", 2, 12.345, 24.69, 19, "", 0, 0},
    });
    EXPECT_TRUE(ws2.table("wdet")->go_top());
    // A path with a label prints "label = value", with blanks around the sign. Other paths print
    // the tags below the section's second level, joined by "-", then "=" without blanks. Each line
    // ends in CR LF, and the order is that of the document.
    EXPECT_EQ(detail.h_vazator,
              "EndpointID=office@brasoveanu.ro\r\n"
              "PartyName-Name=Brasoveanu & Fiii\r\n"
              "PostalAddress-StreetName=Strada Muresenilor 5\r\n"
              "Oras = Brasov\r\n"
              "PostalAddress-PostalZone=500030\r\n"
              "PostalAddress-CountrySubentity=RO-BV\r\n"
              "PostalAddress-Country-IdentificationCode=RO\r\n"
              "PartyTaxScheme-CompanyID=RO1234567\r\n"
              "PartyTaxScheme-TaxScheme-ID=VAT\r\n"
              "PartyTaxScheme-CompanyID=Platitor de TVA la incasare\r\n"
              "PartyTaxScheme-TaxScheme-ID=TAX\r\n"
              "Denumire = Brasoveanu & Fiii SRL\r\n"
              "PartyLegalEntity-CompanyID=J08/123/2010\r\n"
              "Contact-Name=Stefan Turcanu\r\n"
              "Contact-Telephone=0268 123 456\r\n"
              "Contact-ElectronicMail=stefan@brasoveanu.ro\r\n");
    // The test's labels name the supplier's city and company name only, so the same elements of
    // the customer keep their generic lines.
    EXPECT_EQ(detail.h_cumparator,
              "PartyName-Name=Tara Noua Distributie SA\r\n"
              "PostalAddress-StreetName=Bulevardul Stefan cel Mare 10\r\n"
              "PostalAddress-CityName=Iasi\r\n"
              "PostalAddress-CountrySubentity=RO-IS\r\n"
              "PostalAddress-Country-IdentificationCode=RO\r\n"
              "PartyTaxScheme-CompanyID=RO7654321\r\n"
              "PartyTaxScheme-TaxScheme-ID=VAT\r\n"
              "PartyLegalEntity-RegistrationName=Tara Noua Distributie SA\r\n"
              "PartyLegalEntity-CompanyID=J22/456/2001\r\n");
    // The amount directly under TaxTotal has no label and no tag4: its line begins with "=".
    EXPECT_EQ(detail.h_tva,
              "=266.39\r\n"
              "TaxableAmount=1174.69\r\n"
              "Valoare TVA = 223.19\r\n"
              "TaxCategory-ID=S\r\n"
              "TaxCategory-Percent=19\r\n"
              "TaxCategory-TaxScheme-ID=VAT\r\n"
              "TaxableAmount=480.00\r\n"
              "Valoare TVA = 43.20\r\n"
              "TaxCategory-ID=S\r\n"
              "TaxCategory-Percent=9\r\n"
              "TaxCategory-TaxScheme-ID=VAT\r\n");
    // Only the delivery date has a label here; the address parts print as tag pairs.
    EXPECT_EQ(detail.h_livrare,
              "Data livrarii = 2024-03-04\r\n"
              "Address-StreetName=Depozit Miroslava\r\n"
              "Address-CityName=Iasi\r\n"
              "Address-Country-IdentificationCode=RO\r\n");
    // A deleted label row counts for nothing.
    EXPECT_EQ(detail.h_plata,
              "=42\r\n"
              "=BV-2024/00017\r\n"
              "IBAN = RO49AAAA1B31007593840000\r\n"
              "Name=Brasoveanu & Fiii SRL\r\n");
    // Elements directly under AllowanceCharge have no tag left to print, so their lines begin with
    // "=". The two entries, a discount and a charge, follow each other without a divider.
    EXPECT_EQ(detail.h_deduceri,
              "=false\r\n=Discount fidelitate\r\n=50.00\r\nID=S\r\nPercent=19\r\nTaxScheme-ID=VAT\r\n"
              "=true\r\n=Transport\r\n=100.00\r\nID=S\r\nPercent=19\r\nTaxScheme-ID=VAT\r\n");
    // A section that the invoice does not have gives an empty text, not an error.
    EXPECT_EQ(detail.element_h("Nothing"), "");
    // The VAT total of the breakdown, written into the invoice's row and seen by the list.
    EXPECT_TRUE(detail.val_tva_written);
    // The sum of the two breakdown amounts, 223.19 + 43.20.
    EXPECT_DOUBLE_EQ(detail.val_tva, 266.39);
    EXPECT_DOUBLE_EQ(stored_vat(r.id_efact), 266.39);
    EXPECT_TRUE(detail.not_copied.empty());
}

// A credit note states its quantity in another element than an invoice, and it must land in the
// same column: 12.5 x 12 gives 150, and 9% of that is 13.50.
TEST_F(Detail, CreditNoteLinesUseTheCreditedQuantity) {
    auto r = import(testsupport::own_fixture("einvoice/ro_nota_credit.xml"));
    ASSERT_TRUE(r.stored);
    open(r.id_efact);
    expect_lines({{1, "Faina alba tip 000", "kgm", 12.5, 12, 150, 9, "", 0, 0}});
    EXPECT_DOUBLE_EQ(stored_vat(r.id_efact), 13.50);
}

TEST_F(Detail, LinesAndVatOfThePublicExamples) {
    REQUIRE_SHARED_FIXTURE(ubl, "ubl");
    struct Case {
        const char* file;
        std::vector<Line> lines;
        double vat;
    } cases[] = {
        {"stbogdan_01_standard_b2b_ro_ubl.xml",
         {{1, "Servicii de consultanta IT si integrare ANAF RO e-Factura (CIUS-RO)", "c62", 1, 4500, 4500, 19, "", 0, 0}},
         855},
        // A second TaxTotal holding only its own amount (in the tax currency) adds nothing.
        {"stbogdan_04_reverse_charge_ro.xml",
         {{1, "Arhitectura microservicii si audit securitate cibernetica", "c62", 1, 3100, 3100, 0, "", 0, 0}},
         0},
        {"stbogdan_05_credit_note_ro.xml",
         {{1, "Reducere comerciala aferenta facturii RO-2026-0042", "c62", 1, 600, 600, 19, "", 0, 0}},
         114},
        {"cef_Invoice-Max_content.xml",
         {{1, "Universal product", "mtr", 500, 20, 10000, 25, "Line level Note Line break should be respected here.", 0, 0},
          {2, "Guarantee facility", "ea", 10000, 0, 0, 0, "", 0, 0}},
         2500},
    };
    // The files are imported into one register and shown by one detail object, so the lines of
    // each invoice must replace those of the invoice before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto r = import(ubl / c.file);
        ASSERT_TRUE(r.stored);
        open(r.id_efact);
        expect_lines(c.lines);
        EXPECT_DOUBLE_EQ(stored_vat(r.id_efact), c.vat);
    }
}

// Odd input in two lines. An ID gives its leading digits, so "L-1" is 0 and "12abc" is 12. Of two
// deductions the last one stays, 7 and not 12. A note placed before the ID is not kept, and the
// unit of the base quantity does not become the line's unit.
TEST_F(Detail, LineRuleEdgeCases) {
    auto line = [](const std::string& inner) { return "<cac:InvoiceLine>" + inner + "</cac:InvoiceLine>"; };
    // 199 letters and a three-byte character, 202 bytes in all. The expected name is the 199
    // letters alone: the last character is dropped whole rather than cut in the middle.
    const std::string long_name = std::string(199, 'N') + "\xE2\x82\xAC";
    auto r = import_text(invoice(
        line("<cbc:Note>before the id</cbc:Note><cbc:ID>L-1</cbc:ID><cbc:InvoicedQuantity>4</cbc:InvoicedQuantity>"
             "<cac:AllowanceCharge><cbc:ChargeIndicator>false</cbc:ChargeIndicator><cbc:Amount>5</cbc:Amount></cac:AllowanceCharge>"
             "<cac:AllowanceCharge><cbc:ChargeIndicator>false</cbc:ChargeIndicator><cbc:Amount>7</cbc:Amount></cac:AllowanceCharge>"
             "<cac:AllowanceCharge><cbc:ChargeIndicator>TRUE</cbc:ChargeIndicator><cbc:Amount>3</cbc:Amount></cac:AllowanceCharge>"
             "<cac:Item><cbc:Name>" + long_name + "</cbc:Name><cac:ClassifiedTaxCategory><cbc:Percent>5.5</cbc:Percent>"
             "</cac:ClassifiedTaxCategory></cac:Item>"
             "<cac:Price><cbc:PriceAmount>1.2345678</cbc:PriceAmount><cbc:BaseQuantity unitCode=\"KGM\">10</cbc:BaseQuantity></cac:Price>") +
        // The charge indicator is not reset between lines; a quantity too wide for its field is reported.
        line("<cbc:ID>12abc</cbc:ID><cbc:InvoicedQuantity unitCode=\"H87\">123456789.5</cbc:InvoicedQuantity>"
             "<cac:AllowanceCharge><cbc:Amount>4</cbc:Amount></cac:AllowanceCharge>")));
    ASSERT_TRUE(r.stored);
    open(r.id_efact);
    // The price is rounded to six decimals and the rate 5.5 to 6. val_ftva stays 0 although
    // quantity and price are given, so it is read from the document and not worked out. In the
    // second line the 4 counts as a charge because the indicator TRUE of the first line still
    // holds, and the quantity that does not fit is left at 0.
    expect_lines({
        {0, std::string(199, 'N'), "", 4, 1.234568, 0, 6, "", 7, 3},
        {12, "", "h87", 0, 0, 0, 0, "", 0, 4},
    });
    // The value that did not fit is the only one reported; the cut name and the rounded numbers
    // are not.
    ASSERT_EQ(detail.not_copied.size(), 1u);
    EXPECT_EQ(detail.not_copied[0].field, "cant");
    EXPECT_EQ(detail.not_copied[0].error.code, tables::err::numeric_overflow);
}

// Opening an id that has no live row succeeds but shows an empty form.
TEST_F(Detail, AnIdWithoutARowGivesNothingAndWritesNothing) {
    ASSERT_TRUE(import(testsupport::own_fixture("einvoice/ro_factura.xml")).stored);
    ASSERT_TRUE(import(testsupport::own_fixture("einvoice/ro_factura.xml")).stored);
    ASSERT_TRUE(efact().go(2));
    ASSERT_TRUE(efact().delete_row());  // as the list's delete does
    ASSERT_TRUE(efact().flush());
    ASSERT_TRUE(efact().flush());
    // 0 is below the first id, 2 is the row just deleted, and 99 was never given out.
    for (int32_t id : {0, 2, 99}) {
        SCOPED_TRACE(id);
        open(id);
        EXPECT_TRUE(lines().empty());
        for (const std::string* h : {&detail.h_vazator, &detail.h_cumparator, &detail.h_tva, &detail.h_livrare,
                                     &detail.h_plata, &detail.h_deduceri})
            EXPECT_EQ(*h, "");
        EXPECT_FALSE(detail.val_tva_written);
        EXPECT_TRUE(ws2.table("whed")->eof());
    }
    // The import leaves val_tva at 0 and only opening the detail fills it. Neither invoice was
    // opened with success here, so both stay at 0.
    EXPECT_DOUBLE_EQ(stored_vat(1), 0);
    EXPECT_DOUBLE_EQ(stored_vat(2), 0);
}

TEST_F(Detail, WithoutStructuraEveryValueHasItsGenericLine) {
    auto r = import(testsupport::own_fixture("einvoice/ro_nota_credit.xml"));
    ASSERT_TRUE(r.stored);
    // load reports the missing label table, yet init must still work after it, with generic lines
    // throughout and the VAT total written as usual.
    EXPECT_FALSE(detail.load(dir.path()));  // structura is missing
    ASSERT_TRUE(detail.init(r.id_efact));
    EXPECT_EQ(detail.h_vazator,
              "PartyTaxScheme-CompanyID=RO1234567\r\nPartyTaxScheme-TaxScheme-ID=VAT\r\n"
              "PartyLegalEntity-RegistrationName=Moara Barsei SRL\r\n");
    EXPECT_DOUBLE_EQ(stored_vat(r.id_efact), 13.50);
}

// The credit note goes in first so that the invoice under test is not the first row; printing must
// find the right lines and not merely the top of the table.
TEST_F(Detail, OpeningTwiceWritesTheSameTotalAndPrintRelatesTheLines) {
    ASSERT_TRUE(import(testsupport::own_fixture("einvoice/ro_nota_credit.xml")).stored);
    auto r = import(testsupport::own_fixture("einvoice/ro_factura.xml"));
    ASSERT_TRUE(r.stored);
    open(r.id_efact);
    ASSERT_TRUE(detail.init(r.id_efact));
    EXPECT_DOUBLE_EQ(stored_vat(r.id_efact), 266.39);
    // Still 3 and not 6: a second init rebuilds the lines instead of adding to them.
    EXPECT_EQ(lines().size(), 3u);

    ASSERT_TRUE(detail.begin_print());
    tables::Table* whed = ws2.table("whed");
    tables::Table* wdet = ws2.table("wdet");
    // No test code moves wdet here. The relation set by begin_print must place it on the first
    // line of the invoice that whed stands on.
    ASSERT_TRUE(whed->go_top());
    EXPECT_EQ(number(*whed, "id_efact"), r.id_efact);
    EXPECT_FALSE(wdet->eof());
    EXPECT_EQ(number(*wdet, "id_efact"), r.id_efact);
    EXPECT_EQ(number(*wdet, "crt"), 1);
    // The section texts are published as workspace variables, which is how report expressions
    // reach them; the eval below reads one in that way.
    EXPECT_EQ(ws2.variable("x_tva")->as_text(), detail.h_tva);
    EXPECT_EQ(ws2.variable("x_vazator")->as_text(), detail.h_vazator);
    auto n = ws2.eval("x_deduceri");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->as_text(), detail.h_deduceri);
    detail.end_print();
    ASSERT_TRUE(wdet->go_bottom());
    ASSERT_TRUE(whed->go_top());
    EXPECT_EQ(number(*wdet, "crt"), 3) << "no relation moves the lines any more";
}

}  // namespace

namespace {

using namespace einvoice_test;
namespace fs = std::filesystem;

// Checks the label table in the runtime folder rather than one written by the test: its structure,
// that no path occurs twice, that no label is empty, and some common labels.
TEST(Structura, TheBuiltLabelTableLabelsTheCommonPaths) {
    fs::path p = testsupport::runtime_dir() / "structura.dbf";
    ASSERT_TRUE(fs::exists(p)) << p;
    // Opened read-only, so the test cannot change the shared file.
    tables::OpenOptions ro;
    ro.read_only = true;
    auto t = tables::Table::open(p, ro);
    ASSERT_TRUE(t) << t.error().message;
    const auto& want = einvoice::structura_structure();
    ASSERT_EQ((*t)->field_count(), static_cast<int>(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ((*t)->structure()[i].name, want[i].name);
        EXPECT_EQ((*t)->structure()[i].type, want[i].type);
        EXPECT_EQ((*t)->structure()[i].width, want[i].width);
    }
    std::map<std::string, std::string> labels;
    ASSERT_TRUE((*t)->go_top());
    while (!(*t)->eof()) {
        std::string key;
        // The key is the four path columns, each followed by "/". Empty columns still add theirs,
        // which is why a path of two tags ends in "///".
        for (int k = 0; k < 4; ++k) key += text(**t, (*t)->structure()[k].name) + "/";
        // emplace does not insert a key that is already there, so its second value is false for a
        // repeated path.
        EXPECT_TRUE(labels.emplace(key, text(**t, "valoarea")).second) << "a path given twice: " << key;
        EXPECT_FALSE(labels[key].empty()) << key;
        ASSERT_TRUE((*t)->skip());
    }
    const std::pair<const char*, const char*> common[] = {
        {"AccountingSupplierParty/Party/PartyLegalEntity/RegistrationName/", "Denumire"},
        {"AccountingSupplierParty/Party/PartyTaxScheme/CompanyID/", "Cod TVA"},
        {"AccountingCustomerParty/Party/PostalAddress/CityName/", "Localitate"},
        {"AccountingCustomerParty/Party/Contact/ElectronicMail/", "E-mail"},
        {"TaxTotal/TaxSubtotal/TaxCategory/Percent/", "Cota TVA (%)"},
        {"TaxTotal/TaxSubtotal/TaxableAmount//", "Baza de impozitare"},
        {"Delivery/ActualDeliveryDate///", "Data livrarii"},
        {"PaymentMeans/PayeeFinancialAccount/ID//", "Cont (IBAN)"},
        {"AllowanceCharge/Amount///", "Valoare"},
    };
    // A path that is absent from the table gives an empty string through operator[], so it shows
    // up as a plain mismatch.
    for (const auto& [path, label] : common) EXPECT_EQ(labels[path], label) << path;
}

// Joins the real label table with a real import. It uses the same credit note as the test without
// structura, so "PartyTaxScheme-CompanyID=" there corresponds to "Cod TVA = " here.
TEST_F(Register, TheBuiltLabelTableNamesTheSections) {
    fs::path built = testsupport::runtime_dir() / "structura.dbf";
    ASSERT_TRUE(fs::exists(built));
    // load looks for the label table in the folder of the register, so a copy is put there.
    testsupport::copy_into(built, dir.path());
    auto r = import(testsupport::own_fixture("einvoice/ro_nota_credit.xml"));
    ASSERT_TRUE(r.stored);
    tables::Workspace ws2;
    forms::functii f2(ws2);
    einvoice::InvoiceDetail d(ws2, f2);
    ASSERT_TRUE(d.load(dir.path()));
    ASSERT_TRUE(d.init(r.id_efact));
    EXPECT_EQ(d.h_vazator, "Cod TVA = RO1234567\r\nTip taxa = VAT\r\nDenumire = Moara Barsei SRL\r\n");
    EXPECT_EQ(d.h_tva,
              "Total TVA = 13.50\r\nBaza de impozitare = 150.00\r\nValoare TVA = 13.50\r\nCategorie TVA = S\r\n"
              "Cota TVA (%) = 9\r\nTip taxa = VAT\r\n");
}

}  // namespace
