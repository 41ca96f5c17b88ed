/*
 * Turns one UBL invoice or credit note into a row of efact. import_xml reads the file, cleans and
 * tests the text and only then appends the row, so a refused document adds nothing to the table.
 * The text is then flattened into tt2, whose rows are walked once while the mapping tables say
 * which element path fills which field. The offers depend on the current row of tt2, so moving
 * that cursor and offering must stay in step. Once the row exists, failures are collected and told
 * together instead of ending the import.
 */
#include "einvoice/efact.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/codepage.h"
#include "core/comune.h"
#include "core/findfile.h"
#include "core/fold.h"
#include "platform/ui.h"
#include "tables/errors.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"

namespace einvoice {

namespace fs = std::filesystem;
using forms::CopyFailure;
using forms::iequal;
using forms::rtrim;
using forms::trim;
using tables::Table;
namespace err = tables::err;

const tables::Structure& efact_structure() {
    using namespace tables;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const Structure s = {
        fint("id_efact", true, 1, 1), fchar("monedaFct", 5), fchar("monedatva", 5), fdate("dataFct"),
        fdate("datascd"),             fnum("cursfct", 6, 2), fchar("tipFct", 5),    fchar("nrf", 30),
        fchar("cli_cui", 20),         fchar("cli_den", 200), fchar("fur_cui", 20),  fchar("fur_den", 240),
        fnum("baza", 12, 2),          fnum("val_tva", 12, 2), fnum("total", 12, 2), fnum("rotunjire", 12, 2),
        fnum("taxe", 12, 2),          fnum("deduceri", 12, 2), fchar("obs", 240),   fmemo("xmlul"),
    };
    return s;
}

fs::path file_in(const fs::path& folder, std::string_view name) { return core::file_in(folder, name); }

base::Result<Table*> open_efact(tables::Workspace& ws, const fs::path& program_folder, std::string_view alias) {
    if (ws.used(alias)) return ws.table(alias);
    tables::CreateOptions copt;
    copt.codepage_mark = 0;
    copt.exclusive = false;
    auto t = Table::create_or_open(file_in(program_folder, efact_file), efact_structure(), copt, {});
    if (!t) return t.error();
    tables::UseOptions use;
    use.alias = std::string(alias);
    use.select = false;
    return ws.adopt(std::move(*t), use);
}

namespace {

// Only the text is lowered, so the needle must come in lower case; a capital in it would never
// match.
bool contains_nocase(std::string_view text, std::string_view lower_needle) {
    auto it = std::search(text.begin(), text.end(), lower_needle.begin(), lower_needle.end(), [](char a, char b) {
        return base::ascii_lower(a) == b;
    });
    return it != text.end();
}

ImportResult refuse(std::string message, int error = 0) {
    platform::ui().message(message, platform::Icon::Warning, platform::Buttons::Ok, "");
    ImportResult r;
    r.refused = std::move(message);
    r.error = error;
    return r;
}

// Keeps, per field, the outcome of the last value offered to it: a later value that could be
// copied clears an earlier failure.
struct Failures {
    std::vector<CopyFailure> list;
    void note(const forms::TagValResult& r, std::string_view field) {
        // An offer that neither wrote nor failed says nothing about the field, so the earlier
        // outcome stands. Without this return, a later row that does not match would erase a
        // failure already noted.
        if (!r.written && !r.failure) return;
        auto it = std::find_if(list.begin(), list.end(), [&](const CopyFailure& f) { return f.field == field; });
        if (it != list.end()) list.erase(it);
        if (r.failure) list.push_back(*r.failure);
    }
};

// A path of element names below the root and the field it fills. The root itself is left out, and
// levels the path does not use are empty.
struct Mapping {
    std::string_view tag2, tag3, tag4, tag5;
    std::string_view field;
};

// Values of the invoice element's direct children.
constexpr Mapping kHeader[] = {
    {"ID", "", "", "", "nrf"},
    {"IssueDate", "", "", "", "dataFct"},
    {"DueDate", "", "", "", "datascd"},
    {"InvoiceTypeCode", "", "", "", "tipFct"},
    {"DocumentCurrencyCode", "", "", "", "monedaFct"},
    {"TaxCurrencyCode", "", "", "", "monedatva"},
};
// Kept apart from kHeader because it is offered only when the root is a credit note; it fills the
// same field as InvoiceTypeCode.
constexpr Mapping kCreditNoteType = {"CreditNoteTypeCode", "", "", "", "tipFct"};

// Party and total values, in the order they are offered.
constexpr Mapping kParties[] = {
    {"AccountingSupplierParty", "Party", "PartyLegalEntity", "RegistrationName", "fur_den"},
    {"AccountingSupplierParty", "Party", "PartyTaxScheme", "CompanyID", "fur_cui"},
    {"AccountingCustomerParty", "Party", "PartyLegalEntity", "RegistrationName", "cli_den"},
    {"AccountingCustomerParty", "Party", "PartyTaxScheme", "CompanyID", "cli_cui"},
    {"LegalMonetaryTotal", "TaxExclusiveAmount", "", "", "baza"},
    {"LegalMonetaryTotal", "TaxInclusiveAmount", "", "", "total"},
    {"LegalMonetaryTotal", "PayableRoundingAmount", "", "", "rotunjire"},
    {"LegalMonetaryTotal", "ChargeTotalAmount", "", "", "taxe"},
    {"LegalMonetaryTotal", "AllowanceTotalAmount", "", "", "deduceri"},
};

// The party's CompanyID of its PartyTaxScheme whose TaxScheme ID is "VAT". A scheme's TaxScheme
// is its last child, so its ID row closes the scheme's rows.
struct VatScheme {
    uint32_t pending = 0;  // CompanyID row of the scheme being read
    uint32_t vat = 0;      // CompanyID row of the last VAT scheme
};

}  // namespace

std::string field_text(Table& t, int field) {
    auto v = t.get(field);
    // DBF character fields are padded with blanks to their width; the trim lets callers compare
    // the text or test it for empty.
    return v ? std::string(rtrim(v->as_text())) : std::string();
}

bool flattened_credit_note(tables::Workspace& ws) {
    Table* tt = ws.table("tt");
    if (!tt || !tt->go_top() || tt->eof()) return false;
    const std::string root = field_text(*tt, 2);  // the first start tag: "ubl:CreditNote", "CreditNote", ...
    const size_t colon = root.rfind(':');
    return iequal(std::string_view(root).substr(colon == std::string::npos ? 0 : colon + 1), "CreditNote");
}

std::string clean_xml(std::string_view raw, const core::comune& comune1) {
    std::string t;
    forms::blanks_trimmed(raw, t);
    std::string folded = core::folds_by_character(raw) ? core::fold_utf8(t) : comune1.diacritice(t, false, false);
    forms::remove_comments(folded);  // one pass
    return folded;
}

bool is_ubl(std::string_view cleaned) { return contains_nocase(cleaned, "pecification:ubl"); }

// Counts nesting depth instead of building a tree: a start tag adds one, an end tag takes one
// away, and the text passes when the depth is back at 0 and an element was seen. An element a
// holding a self-closing b runs through 1, 1, 0 and passes; cut off after an opened b it ends at 2
// and fails.
bool complete_xml(std::string_view s) {
    long depth = 0;
    bool root = false;
    for (size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i)) {
        std::string_view rest = s.substr(i);
        auto skip_to = [&](std::string_view end) {
            size_t e = s.find(end, i + 1);
            if (e == std::string_view::npos) return false;
            i = e + end.size();
            return true;
        };
        // Comments, CDATA sections and instructions are tested before tags, because their content
        // may hold angle brackets that must not be counted.
        if (rest.starts_with("<!--")) {
            if (!skip_to("-->")) return false;
        } else if (rest.starts_with("<![CDATA[")) {
            if (!skip_to("]]>")) return false;
        } else if (rest.starts_with("<?")) {
            if (!skip_to("?>")) return false;
        } else {
            // A tag: its end is the first '>' outside quotes (a document type's internal
            // subset in brackets is stepped over whole).
            const bool end_tag = rest.starts_with("</");
            const bool declaration = rest.starts_with("<!");
            char quote = 0;
            int brackets = 0;
            size_t j = i + 1;
            for (; j < s.size(); ++j) {
                char c = s[j];
                // Inside quotes only the same quote character ends the value, so a '>' within an
                // attribute value does not close the tag.
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (declaration && c == '[') {
                    ++brackets;
                } else if (declaration && c == ']') {
                    --brackets;
                } else if (c == '>' && brackets <= 0) {
                    break;
                }
            }
            if (j >= s.size()) return false;
            if (!declaration) {
                if (end_tag) {
                    // An end tag with nothing open fails at once; otherwise a later start tag
                    // could bring the depth from -1 back to 0.
                    if (--depth < 0) return false;
                } else if (s[j - 1] != '/') {
                    ++depth;
                    root = true;
                } else {
                    // A self-closing element leaves the depth alone but still counts as a root, so
                    // a document of one empty element is complete.
                    root = true;
                }
            }
            i = j + 1;
        }
    }
    return root && depth == 0;
}

std::string not_copied_message(const std::vector<CopyFailure>& failures) {
    std::string m = "urmatoarele valori nu au putut fi copiate:";
    for (const auto& f : failures) {
        // Two errors get wording of their own, the others keep the engine's message. The text abc
        // refused by baza as not numeric gives "baza = abc (nu este un numar)".
        std::string why = f.error.code == err::not_numeric        ? "nu este un numar"
                          : f.error.code == err::numeric_overflow ? "nu incape in camp"
                                                                  : f.error.message;
        m += fmt::format("\r\n{} = {} ({})", f.field, base::display_utf8(f.text), why);
    }
    return m;
}

ImportResult import_xml(tables::Workspace& ws, forms::functii& functii1, const core::comune& comune1,
                        const fs::path& file, std::string_view alias) {
    // Step 2: the whole file, byte for byte.
    std::string raw;
    {
        std::error_code ec;
        // Tested beside the stream's own state, since on some platforms a folder can be opened as
        // a stream. With an error_code a missing file gives false instead of an exception.
        bool regular = fs::is_regular_file(file, ec);
        std::ifstream in(file, std::ios::binary);
        if (!regular || !in) return refuse("fisierul nu poate fi citit: " + file.string(), tables::err::io_error);
        raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return refuse("fisierul nu poate fi citit: " + file.string(), tables::err::io_error);
    }
    // Steps 3 and 4.
    std::string text = clean_xml(raw, comune1);
    if (text.empty()) return refuse("fisierul este gol: " + file.string());
    if (!is_ubl(text)) return refuse("nu este un document tip UBL");
    // A file cut short would be stored as an invoice without its lines and totals.
    if (!complete_xml(text)) return refuse("fisierul nu este un document XML complet: " + file.string());

    Table* efact = ws.table(alias);
    if (!ws.used(alias) || !efact) return refuse(fmt::format("tabela {} nu este deschisa", alias), tables::err::alias_not_found);

    // Step 5: the row and its text are stored before any value is copied.
    if (auto st = efact->append_blank(); !st) return refuse("factura nu a putut fi adaugata: " + st.error().message, st.code());
    ImportResult result;
    // From here on the document counts as stored, and later failures go into not_copied instead of
    // refusing it.
    result.stored = true;
    if (auto id = efact->get("id_efact"); id) result.id_efact = static_cast<int32_t>(id->as_number());
    if (auto st = efact->replace("xmlul", tables::Value(text)); !st) {
        result.not_copied.push_back(CopyFailure{"xmlul", {}, st.error()});
    }

    // Step 6.
    Failures failures;
    // The list moves into the collector for the walk and back at the end; result.not_copied is not
    // to be read in between.
    failures.list = std::move(result.not_copied);
    if (auto st = functii1.xml2dbf(text); !st) {
        failures.list.push_back(CopyFailure{"xmlul", {}, st.error()});
    }
    Table* tt2 = ws.table("tt2");
    const bool credit_note = flattened_credit_note(ws);

    const std::string prefix = std::string(alias) + ".";
    auto offer = [&](const Mapping& m) {
        std::string target = prefix + std::string(m.field);
        auto r = functii1.tag_val(m.tag2, m.tag3, m.tag4, m.tag5, "", "", target);
        // note compares names exactly, so the name is passed in lower case: dataFct as datafct.
        failures.note(r, forms::lower_text(m.field));
    };

    // Steps 7 and 8: every row is offered to the mappings of its kind; the last match stays.
    VatScheme vat[2];
    if (tt2 && tt2->go_top()) {
        const int f_tag2 = 2, f_tag3 = 3, f_tag4 = 4, f_tag5 = 5, f_tag6 = 6;
        for (bool more = !tt2->eof(); more; more = tt2->skip().ok() && !tt2->eof()) {
            std::string tag2 = field_text(*tt2, f_tag2);
            std::string tag3 = field_text(*tt2, f_tag3);
            if (tag3.empty()) {
                for (const Mapping& m : kHeader) offer(m);
                if (credit_note) offer(kCreditNoteType);
            }
            // 0 and 1 index vat and later choose the kParties entry; -1 means the row is outside
            // both parties.
            int party = iequal(tag2, "AccountingSupplierParty") ? 0 : iequal(tag2, "AccountingCustomerParty") ? 1 : -1;
            if (party >= 0 || iequal(tag2, "LegalMonetaryTotal")) {
                for (const Mapping& m : kParties) offer(m);
            }
            if (party >= 0 && iequal(tag3, "Party") && iequal(field_text(*tt2, f_tag4), "PartyTaxScheme")) {
                std::string tag5 = field_text(*tt2, f_tag5);
                std::string tag6 = field_text(*tt2, f_tag6);
                if (iequal(tag5, "CompanyID") && tag6.empty()) {
                    // For example, a CompanyID in row 40 makes pending 40, and the scheme's ID row
                    // reading VAT then sets vat to 40. A second scheme with its CompanyID in row
                    // 45 and another ID leaves vat at 40.
                    vat[party].pending = tt2->recno();
                } else if (iequal(tag5, "TaxScheme") && iequal(tag6, "ID") && field_text(*tt2, 7).empty()) {
                    std::string id = forms::functii::valoare(trim(field_text(*tt2, 0)));
                    if (iequal(trim(id), "VAT") && vat[party].pending) vat[party].vat = vat[party].pending;
                    // Cleared whatever the ID was, so a following scheme without a CompanyID
                    // cannot claim the row of the one before.
                    vat[party].pending = 0;
                }
            }
        }
        // A party's VAT identifier comes from its VAT scheme when it has one.
        for (int party = 0; party < 2; ++party) {
            // The walk offered each CompanyID in turn, whichever scheme it came from. With a VAT
            // scheme the cursor goes back to that scheme's row and its value is offered again;
            // without one the walk's value stays.
            if (!vat[party].vat || !tt2->go(vat[party].vat)) continue;
            // Entries 1 and 3 are fur_cui and cli_cui, so reordering kParties means changing these
            // indexes.
            offer(kParties[party == 0 ? 1 : 3]);
        }
    }
    if (auto st = efact->flush(); !st) failures.list.push_back(CopyFailure{"efact", {}, st.error()});
    static_cast<void>(ws.select(alias));
    result.not_copied = std::move(failures.list);
    if (!result.not_copied.empty())
        platform::ui().message(not_copied_message(result.not_copied), platform::Icon::Warning, platform::Buttons::Ok, "");
    return result;
}

}  // namespace einvoice
