// The XML flattening (xml2dbf) and the whole import of a 1,000-line invoice and of 1,000
// ordinary invoices into one efact table, beside libxml2's own parse of the same texts in memory.
// VDZ_BENCH_BRIEF=1 uses tiny sizes.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/comune.h"
#include "einvoice/detail.h"
#include "einvoice/efact.h"
#include "forms/functii.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;

namespace {

const int kLargeLines = bench::sized(1000, 20);
const int kInvoices = bench::sized(1000, 10);
const int kOrdinaryLines = 5;

std::string line(int n) {
    std::string id = std::to_string(n);
    return "  <cac:InvoiceLine>\n"
           "    <cbc:ID>" + id + "</cbc:ID>\n"
           "    <cbc:Note>Livrare parțială, lotul " + id + "</cbc:Note>\n"
           "    <cbc:InvoicedQuantity unitCode=\"MTR\">250</cbc:InvoicedQuantity>\n"
           "    <cbc:LineExtensionAmount currencyID=\"RON\">1100.00</cbc:LineExtensionAmount>\n"
           "    <cac:AllowanceCharge>\n"
           "      <cbc:ChargeIndicator>false</cbc:ChargeIndicator>\n"
           "      <cbc:AllowanceChargeReason>Reducere cantitativă</cbc:AllowanceChargeReason>\n"
           "      <cbc:Amount currencyID=\"RON\">25.00</cbc:Amount>\n"
           "    </cac:AllowanceCharge>\n"
           "    <cac:Item>\n"
           "      <cbc:Name>Cablu electric NYY 3x2,5 mm² &amp; accesorii, cod " + id + "</cbc:Name>\n"
           "      <cac:SellersItemIdentification><cbc:ID>CBL-" + id + "</cbc:ID></cac:SellersItemIdentification>\n"
           "      <cac:ClassifiedTaxCategory>\n"
           "        <cbc:ID>S</cbc:ID>\n"
           "        <cbc:Percent>19</cbc:Percent>\n"
           "        <cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>\n"
           "      </cac:ClassifiedTaxCategory>\n"
           "    </cac:Item>\n"
           "    <cac:Price>\n"
           "      <cbc:PriceAmount currencyID=\"RON\">4.50</cbc:PriceAmount>\n"
           "      <cbc:BaseQuantity unitCode=\"MTR\">1</cbc:BaseQuantity>\n"
           "    </cac:Price>\n"
           "  </cac:InvoiceLine>\n";
}

std::string party(const char* tag, const std::string& name, const std::string& cui) {
    return std::string("  <cac:") + tag + ">\n    <cac:Party>\n"
           "      <cac:PartyName><cbc:Name>" + name + "</cbc:Name></cac:PartyName>\n"
           "      <cac:PostalAddress>\n"
           "        <cbc:StreetName>Strada Mureșenilor 5</cbc:StreetName>\n"
           "        <cbc:CityName>Brașov</cbc:CityName>\n"
           "        <cbc:PostalZone>500030</cbc:PostalZone>\n"
           "        <cbc:CountrySubentity>RO-BV</cbc:CountrySubentity>\n"
           "        <cac:Country><cbc:IdentificationCode>RO</cbc:IdentificationCode></cac:Country>\n"
           "      </cac:PostalAddress>\n"
           "      <cac:PartyTaxScheme>\n"
           "        <cbc:CompanyID>" + cui + "</cbc:CompanyID>\n"
           "        <cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>\n"
           "      </cac:PartyTaxScheme>\n"
           "      <cac:PartyLegalEntity>\n"
           "        <cbc:RegistrationName>" + name + "</cbc:RegistrationName>\n"
           "        <cbc:CompanyID>J08/123/2010</cbc:CompanyID>\n"
           "      </cac:PartyLegalEntity>\n"
           "    </cac:Party>\n  </cac:" + tag + ">\n";
}

std::string invoice(int number, int lines) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"\n"
        "         xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\"\n"
        "         xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">\n"
        "  <cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:efactura.mfinante.ro:CIUS-RO:1.0.1</cbc:CustomizationID>\n"
        "  <cbc:ID>BV-2024/" + std::to_string(number) + "</cbc:ID>\n"
        "  <cbc:IssueDate>2024-03-05</cbc:IssueDate>\n"
        "  <cbc:DueDate>2024-04-04</cbc:DueDate>\n"
        "  <cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>\n"
        "  <cbc:DocumentCurrencyCode>RON</cbc:DocumentCurrencyCode>\n";
    s += party("AccountingSupplierParty", "Brașoveanu &amp; Fiii SRL", "RO1234567");
    s += party("AccountingCustomerParty", "Țară Nouă Distribuție SA", "RO7654321");
    s += "  <cac:PaymentMeans>\n    <cbc:PaymentMeansCode>42</cbc:PaymentMeansCode>\n"
         "    <cac:PayeeFinancialAccount><cbc:ID>RO49AAAA1B31007593840000</cbc:ID></cac:PayeeFinancialAccount>\n"
         "  </cac:PaymentMeans>\n"
         "  <cac:TaxTotal>\n    <cbc:TaxAmount currencyID=\"RON\">209.00</cbc:TaxAmount>\n"
         "    <cac:TaxSubtotal>\n      <cbc:TaxableAmount currencyID=\"RON\">1100.00</cbc:TaxableAmount>\n"
         "      <cbc:TaxAmount currencyID=\"RON\">209.00</cbc:TaxAmount>\n"
         "      <cac:TaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent>"
         "<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:TaxCategory>\n"
         "    </cac:TaxSubtotal>\n  </cac:TaxTotal>\n"
         "  <cac:LegalMonetaryTotal>\n"
         "    <cbc:LineExtensionAmount currencyID=\"RON\">1100.00</cbc:LineExtensionAmount>\n"
         "    <cbc:TaxExclusiveAmount currencyID=\"RON\">1100.00</cbc:TaxExclusiveAmount>\n"
         "    <cbc:TaxInclusiveAmount currencyID=\"RON\">1309.00</cbc:TaxInclusiveAmount>\n"
         "    <cbc:PayableAmount currencyID=\"RON\">1309.00</cbc:PayableAmount>\n"
         "  </cac:LegalMonetaryTotal>\n";
    for (int k = 1; k <= lines; ++k) s += line(k);
    s += "</Invoice>\n";
    return s;
}

const std::string& large() {
    static const std::string s = invoice(1, kLargeLines);
    return s;
}

const std::vector<std::string>& ordinary() {
    static const std::vector<std::string> v = [] {
        std::vector<std::string> r;
        for (int i = 0; i < kInvoices; ++i) r.push_back(invoice(i + 1, kOrdinaryLines));
        return r;
    }();
    return v;
}

// Their size in all.
size_t ordinary_bytes() {
    size_t bytes = 0;
    for (const auto& t : ordinary()) bytes += t.size();
    return bytes;
}

// A program folder of the benchmark's own, removed with the object.
struct Folder : bench::TempFolder {
    Folder() : TempFolder("vdz-bench-einvoice") {}
    fs::path write(const std::string& name, const std::string& text) const {
        fs::path p = path() / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
};

void parse_libxml2(const std::string& text) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "invoice.xml", nullptr, XML_PARSE_NONET);
    if (!doc) std::abort();
    xmlFreeDoc(doc);
}

void BM_Libxml2_LargeInvoice(benchmark::State& state) {
    for (auto _ : state) parse_libxml2(large());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * large().size()));
}

// libxml2's parse of the large invoice, best of a few, in nanoseconds: the flattening's anchor,
// measured in the same run.
double libxml2_large_ns() {
    double best = 0;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        parse_libxml2(large());
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        if (best == 0 || ns < best) best = ns;
    }
    return best;
}

// The flattening with its cursors in memory (the default) or on their files (cursor_memory 0).
void xml2dbf_large(benchmark::State& state, unsigned long long cursor_memory) {
    tables::Workspace ws;
    ws.settings_mut().cursor_memory = cursor_memory;
    forms::functii f(ws);
    double best = 0, anchor = 0;  // best of the rounds on both sides: the machine's load cancels
    int k = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (auto st = f.xml2dbf(large()); !st) {
            state.SkipWithError(("xml2dbf failed: " + st.error().message).c_str());
            return;
        }
        const double one = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        if (best == 0 || one < best) best = one;
        if (k++ % 8 == 0) {  // the anchor between rounds, on the same machine load
            state.PauseTiming();
            const double a = libxml2_large_ns();
            if (anchor == 0 || a < anchor) anchor = a;
            state.ResumeTiming();
        }
    }
    if (anchor == 0) anchor = libxml2_large_ns();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * large().size()));
    state.counters["tt2_rows"] = static_cast<double>(ws.table("tt2")->row_count());
    state.counters["x_libxml2"] = best / anchor;
}

void BM_Xml2dbf_LargeInvoice(benchmark::State& state) { xml2dbf_large(state, tables::Settings{}.cursor_memory); }
void BM_Xml2dbf_LargeInvoiceCursorFiles(benchmark::State& state) { xml2dbf_large(state, 0); }

// The list form's side of the large invoice: `efact` open in a program folder of its own.
struct LargeImport {
    Folder folder;
    fs::path file = folder.write("mare.xml", large());
    tables::Workspace ws;
    forms::functii functii1{ws};
    core::comune comune1;
    bool opened = einvoice::open_efact(ws, folder.path()).ok();

    einvoice::ImportResult import() { return einvoice::import_xml(ws, functii1, comune1, file); }
};

void BM_Import_LargeInvoice(benchmark::State& state) {
    LargeImport reg;
    if (!reg.opened) state.SkipWithError("efact");
    for (auto _ : state) {
        if (!reg.import().stored) state.SkipWithError("import failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * large().size()));
}

// The detail form's start on the large invoice: flattening, six sections, 1,000 lines, the total.
void BM_DetailInit_LargeInvoice(benchmark::State& state) {
    LargeImport reg;
    if (!reg.opened) state.SkipWithError("efact");
    auto r = reg.import();
    tables::Workspace ws2;
    forms::functii f2(ws2);
    einvoice::InvoiceDetail d(ws2, f2);
    static_cast<void>(d.load(reg.folder.path()));  // no structura here: generic lines
    for (auto _ : state) {
        if (!d.init(r.id_efact)) state.SkipWithError("init failed");
    }
}

void BM_Libxml2_OrdinaryInvoices(benchmark::State& state) {
    const size_t bytes = ordinary_bytes();  // builds the texts before the timing
    for (auto _ : state)
        for (const auto& t : ordinary()) parse_libxml2(t);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Xml2dbf_OrdinaryInvoices(benchmark::State& state) {
    const size_t bytes = ordinary_bytes();
    tables::Workspace ws;
    forms::functii f(ws);
    for (auto _ : state)
        for (const auto& t : ordinary())
            if (!f.xml2dbf(t)) state.SkipWithError("xml2dbf failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// 1,000 invoices imported one after the other into one new efact table.
void BM_Import_OrdinaryInvoices(benchmark::State& state) {
    Folder folder;
    std::vector<fs::path> files;
    for (size_t i = 0; i < ordinary().size(); ++i) files.push_back(folder.write(fmt::format("f{}.xml", i), ordinary()[i]));
    core::comune c;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::path dir = folder.path() / fmt::format("r{}", round++);
        fs::create_directories(dir);
        {
            tables::Workspace ws;
            forms::functii f(ws);
            if (!einvoice::open_efact(ws, dir)) state.SkipWithError("efact");
            state.ResumeTiming();
            for (const auto& p : files)
                if (!einvoice::import_xml(ws, f, c, p).stored) state.SkipWithError("import failed");
            state.PauseTiming();
        }
        fs::remove_all(dir);
        state.ResumeTiming();
    }
    state.counters["invoices"] = static_cast<double>(files.size());
}

}  // namespace

BENCHMARK(BM_Libxml2_LargeInvoice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xml2dbf_LargeInvoice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xml2dbf_LargeInvoiceCursorFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import_LargeInvoice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetailInit_LargeInvoice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2_OrdinaryInvoices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xml2dbf_OrdinaryInvoices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import_OrdinaryInvoices)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
