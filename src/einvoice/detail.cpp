/*
 * Turns the stored XML text of one e-invoice into what the detail form shows and prints. load
 * opens whed and structura; init then filters whed to the invoice, has functii flatten its text
 * and copies tt2 into rows_. The section texts, the lines of wdet, the VAT total and the print
 * data are all derived from rows_, while the units of measure come from tt. begin_print works on
 * what the last init left: the cursor wdet, the section texts, rows_ and the position of whed. A
 * step of init that fails does not stop the later ones, and the first error is the one returned.
 */
#include "einvoice/detail.h"

#include <fmt/format.h>

#include <optional>

#include "base/codepage.h"
#include "base/round.h"
#include "core/fold.h"
#include "einvoice/efact.h"
#include "tables/errors.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"

namespace einvoice {

using base::Status;
using forms::CopyFailure;
using forms::functii;
using forms::iequal;
using forms::trim;
using tables::Table;
using tables::Value;

// read_labels finds these fields by name, so their order carries no meaning there. The widths are
// those of the flattened element names and values, so a path can be stored at full length.
const tables::Structure& structura_structure() {
    using namespace tables;
    static const Structure s = {fchar("tag2", functii::element_width), fchar("tag3", functii::element_width),
                                fchar("tag4", functii::element_width), fchar("tag5", functii::element_width),
                                fchar("valoarea", functii::valoare_width)};
    return s;
}

const tables::Structure& wdet_structure() {
    using namespace tables;
    // The order must stay that of the enum WdetField: build_lines writes the fields by position,
    // so a field inserted here alone would shift the later values into the wrong columns. The
    // decimals given here also decide how build_lines rounds.
    static const Structure s = {fint("crt"),          fchar("den_prod", 200), fchar("um", 10),
                                fnum("cant", 12, 4),  fnum("pret", 12, 6),    fnum("val_ftva", 12, 2),
                                fint("proc_tva"),     fchar("obs", 200),      fnum("reducere", 12, 2),
                                fnum("deduceri", 12, 2), fnum("taxe", 12, 2), fint("id_efact")};
    return s;
}

const tables::Structure& wtva_structure() {
    using namespace tables;
    // print_data fills this by position, 0 to 4, and cuts the category at 10 and the reason at
    // 200, the widths given here; change both together.
    static const Structure s = {fchar("categorie", 10), fnum("cota", 7, 2), fnum("baza", 16, 2), fnum("tva", 16, 2),
                                fchar("motiv", 200)};
    return s;
}

const tables::Structure& wtot_structure() {
    using namespace tables;
    // print_data writes these fields by position in add_total: label, amount, currency code, bold
    // flag.
    static const Structure s = {fchar("eticheta", 40), fnum("valoare", 16, 2), fchar("moneda", 5), flogical("tare")};
    return s;
}

// A code in the table decides the title alone, whatever credit_note says: 381 gives "NOTA DE
// CREDITARE" even when the flag is false. The flag matters only for an empty or unlisted type, so
// 999 gives "FACTURA (tip 999)", or "NOTA DE CREDITARE (tip 999)" for a credit note.
std::string document_title(std::string_view tip_in, bool credit_note) {
    static const std::pair<std::string_view, std::string_view> titles[] = {
        {"380", "FACTURA"},
        {"381", "NOTA DE CREDITARE"},
        {"383", "NOTA DE DEBIT"},
        {"384", "FACTURA CORECTATA (STORNO)"},
        {"386", "FACTURA DE AVANS"},
        {"389", "AUTOFACTURA"},
        {"751", "FACTURA - INFORMATII IN SCOPURI CONTABILE"},
        {"325", "FACTURA PROFORMA"},
        {"326", "FACTURA PARTIALA"},
        {"261", "NOTA DE CREDITARE AUTOFACTURATA"},
        {"262", "NOTA DE CREDITARE"},
        {"296", "NOTA DE CREDITARE"},
        {"308", "NOTA DE CREDITARE"},
        {"393", "FACTURA FACTORING"},
        {"395", "FACTURA CONSIGNATIE"},
        {"396", "NOTA DE CREDITARE FACTORING"},
        {"527", "NOTA DE DEBIT AUTOFACTURATA"},
        {"575", "FACTURA ASIGURARE"},
        {"623", "FACTURA EXPEDITIE"},
        {"780", "FACTURA TRANSPORT"},
    };
    const std::string_view tip = trim(tip_in);
    if (tip.empty()) return credit_note ? "NOTA DE CREDITARE" : "FACTURA";
    // Codes are compared as text after trimming, not as numbers, so "0380" does not match 380 and
    // takes the unlisted form below.
    for (const auto& [code, title] : titles)
        if (code == tip) return std::string(title);
    return (credit_note ? "NOTA DE CREDITARE (tip " : "FACTURA (tip ") + std::string(tip) + ")";
}

namespace {

// Positions of the fields of wdet, in the order of wdet_structure.
enum WdetField { W_CRT, W_DEN_PROD, W_UM, W_CANT, W_PRET, W_VAL_FTVA, W_PROC_TVA, W_OBS, W_REDUCERE, W_DEDUCERI, W_TAXE, W_ID };

std::string lower_part(std::string_view s) { return forms::lower_text(trim(s)); }

// Builds the lookup key of labels_. Each part is trimmed and lower-cased, so padding and case do
// not matter, and the separator keeps "ab","c" apart from "a","bc". Empty parts still add their
// separator, so a short path cannot equal a longer one.
std::string label_key(std::string_view t2, std::string_view t3, std::string_view t4, std::string_view t5) {
    std::string k = lower_part(t2);
    for (auto p : {t3, t4, t5}) {
        k += '\x1F';
        k += lower_part(p);
    }
    return k;
}

// Moves to the next row for the do-while loops, which have already gone to the first one. A failed
// skip looks like the end of the table: the loop stops and keeps what it has read.
bool advance(Table& t) { return t.skip().ok() && !t.eof(); }

// Ids are given in append order and rows are never removed, so the invoice's row is as a rule
// the row of its number: standing on it spares a scan of the whole table.
bool stand_on(Table& whed, int32_t id, bool deleted_hidden) {
    // Non-positive ids are refused before the cast, which would turn a negative one into a huge
    // record number.
    if (id <= 0 || !whed.go(static_cast<uint32_t>(id))) return false;
    if (deleted_hidden && whed.deleted()) return false;
    // The record number is only a guess at the row, so the stored id has to confirm it; on a
    // mismatch init falls back to go_top under the filter.
    auto v = whed.get("id_efact");
    return v && v->as_number() == id;
}

}  // namespace

// Both arguments are kept as references and must outlive this object.
InvoiceDetail::InvoiceDetail(tables::Workspace& ws, forms::functii& functii1) : ws_(ws), functii_(functii1) {}

// Both tables are tried even when the first cannot be opened. The error of whed takes precedence;
// that of structura is returned only when whed raised none.
base::Status InvoiceDetail::load(const std::filesystem::path& program_folder) {
    Status result;
    if (!ws_.used("whed")) {
        tables::UseOptions whed;
        whed.alias = "whed";
        if (auto w = ws_.use(file_in(program_folder, efact_file), whed); !w) result = w.error();
    }
    if (!ws_.used("structura")) {
        tables::UseOptions st;
        st.alias = "structura";
        st.read_only = true;
        if (auto s = ws_.use(file_in(program_folder, structura_file), st); !s && result) result = s.error();
    }
    // Labels are read at the first element_h after a load, so a structura opened again here is not
    // answered from the old map.
    labels_read_ = false;
    return result;
}

// Copies tt2 into memory, so the later steps can go over the values repeatedly without moving the
// cursor. The old rows are cleared first: a missing or empty tt2 leaves no rows of the previous
// invoice behind.
void InvoiceDetail::read_rows() {
    rows_.clear();
    Table* tt2 = ws_.table("tt2");
    if (!tt2 || !tt2->go_top() || tt2->eof()) return;
    do {
        Row r;
        r.valoarea = field_text(*tt2, 0);
        // Field 0 is the value and the path starts at field 1, so tag[1] comes from field 2 and
        // holds tag2, the child element of the document root that most comparisons start from.
        for (int k = 0; k < functii::path_fields; ++k) r.tag[k] = field_text(*tt2, 1 + k);
        r.supliment = field_text(*tt2, 1 + functii::path_fields);
        rows_.push_back(std::move(r));
    } while (advance(*tt2));
}

void InvoiceDetail::read_labels() {
    // Set before the checks below, so a missing or unsuitable structura is not tried again for
    // every section; the map stays empty until the next load.
    labels_read_ = true;
    labels_.clear();
    Table* s = ws_.table("structura");
    if (!s || !ws_.used("structura")) return;
    int f[5] = {s->field_index("tag2"), s->field_index("tag3"), s->field_index("tag4"), s->field_index("tag5"),
                s->field_index("valoarea")};
    // One missing column makes the whole table unusable as a label source, and every value then
    // gets its generic line.
    for (int i : f)
        if (i < 0) return;
    if (!s->go_top() || s->eof()) return;
    do {
        // The first row of a path gives its label.
        labels_.try_emplace(label_key(field_text(*s, f[0]), field_text(*s, f[1]), field_text(*s, f[2]), field_text(*s, f[3])),
                            std::string(trim(field_text(*s, f[4]))));
    } while (advance(*s));
}

// Works on rows_, so read_rows must have run for the current invoice. The label is looked up by
// tag2 to tag5 only: values that differ just in tag6 share one label, while the generic line does
// show tag6.
std::string InvoiceDetail::element_h(std::string_view p_tag) {
    if (!labels_read_) read_labels();
    std::string out;
    for (const Row& r : rows_) {
        // tag[k] holds tag(k+1).
        if (!iequal(trim(r.tag[1]), trim(p_tag)) || trim(r.valoarea).empty()) continue;
        std::string value = functii::valoare(r.valoarea);
        auto it = labels_.find(label_key(r.tag[1], r.tag[2], r.tag[3], r.tag[4]));
        // A path whose first row in structura has an empty label is treated like one without a
        // label.
        if (it != labels_.end() && !it->second.empty()) {
            out += it->second;
            out += " = ";
        } else {
            // For Delivery, DeliveryLocation, Address, CityName with the value Cluj this gives
            // "Address-CityName=Cluj". A value whose path ends at tag3 has nothing to show before
            // the sign and starts with "=".
            out += trim(r.tag[3]);
            if (!trim(r.tag[4]).empty()) {
                out += '-';
                out += trim(r.tag[4]);
            }
            if (!trim(r.tag[5]).empty()) {
                out += '-';
                out += trim(r.tag[5]);
            }
            out += '=';
        }
        out += value;
        out += "\r\n";
    }
    return out;
}

// Goes through rows_ in order and keeps one current record of wdet: the ID of a line appends it,
// and the values that follow are written into it until the next ID. A failed append ends the
// build, while a value refused by its field is only noted in not_copied.
base::Status InvoiceDetail::build_lines(bool credit_note) {
    auto cursor = ws_.create_cursor("wdet", wdet_structure());
    if (!cursor) return cursor.error();
    Table& wdet = **cursor;
    const std::string_view line_tag = credit_note ? "CreditNoteLine" : "InvoiceLine";
    const std::string_view qty_tag = credit_note ? "CreditedQuantity" : "InvoicedQuantity";

    // The attributes of each line's quantity element, in document order: the k-th quantity value
    // row of tt2 belongs to the k-th such tt row with a value.
    std::vector<std::string> units;
    if (Table* tt = ws_.table("tt"); tt && tt->go_top() && !tt->eof()) {
        do {
            auto lvl = tt->get(3);
            // In a do-while loop continue goes to the condition, so advance still runs and the
            // scan moves on.
            if (!lvl || lvl->as_number() != 3) continue;
            if (!iequal(field_text(*tt, 2), qty_tag) || !iequal(field_text(*tt, 1), line_tag)) continue;
            if (trim(field_text(*tt, 4)).empty()) continue;
            auto unit = functii::atribut(field_text(*tt, 5), "unitcode");
            // A quantity without unitCode still adds an empty entry, which keeps the positions in
            // step. With units H87, none, KGM the list has three entries, and the third quantity
            // finds KGM at index 2.
            units.push_back(unit ? functii::valoare(*unit) : std::string());
        } while (advance(*tt));
    }

    // charge carries a ChargeIndicator to the Amount after it, since the two arrive as separate
    // rows and the Amount alone does not tell a charge from a deduction.
    bool have_line = false, charge = false;
    size_t quantity_no = 0;
    // Records a refused value with its full original text and lets the build go on, so one bad
    // value does not cost the rest of the line.
    auto note = [&](Status st, int field, std::string_view text) {
        if (!st) not_copied.push_back(CopyFailure{forms::lower_text(wdet.structure()[field].name), std::string(text), st.error()});
    };
    // Rounds to the field's own decimals before writing: 12.34567 goes into cant, with 4 decimals,
    // as 12.3457, and a percent of 19.00 goes into the integer proc_tva as 19.
    auto number = [&](int field, std::string_view text) {
        const tables::FieldDef& fd = wdet.structure()[field];
        double v = base::round_to(forms::leading_number(text), fd.type == 'I' ? 0 : fd.decimals);
        note(wdet.replace(field, Value(v)), field, text);
    };
    // Shortens a long text to the width of its field instead of having it refused; if the write
    // still fails, the note keeps the uncut text.
    auto text_field = [&](int field, std::string_view text) {
        const tables::FieldDef& fd = wdet.structure()[field];
        std::string_view t = text.substr(0, core::cut_at_char(text, static_cast<size_t>(fd.width)));
        note(wdet.replace(field, Value(t)), field, text);
    };

    for (const Row& r : rows_) {
        const std::string& tag2 = r.tag[1];
        const std::string& tag3 = r.tag[2];
        const std::string& tag4 = r.tag[3];
        const std::string& tag5 = r.tag[4];
        if (!iequal(tag2, line_tag)) continue;
        const bool qty_row = iequal(tag3, qty_tag);
        std::string value = functii::valoare(trim(r.valoarea));
        // Counted before the check for an open line, because units counts each such quantity of
        // the document; skipping one here would give the following lines their neighbour's unit.
        if (qty_row) ++quantity_no;
        // Only an ID directly below the line opens a record. One nested deeper, such as that of
        // the tax category below Item, has another tag3 and does not.
        if (iequal(tag3, "ID")) {
            if (auto st = wdet.append_blank(); !st) return st;
            have_line = true;
            number(W_CRT, value);
            // The invoice's id in each record is what the relation from whed finds the lines by
            // when printing.
            note(wdet.replace(W_ID, Value(idul)), W_ID, std::to_string(idul));
            continue;
        }
        // Values met before the first ID have no record to go to and are passed over.
        if (!have_line) continue;
        if (iequal(tag3, "Item") && iequal(tag4, "Name")) {
            text_field(W_DEN_PROD, value);
        } else if (qty_row) {
            // The quantity is the invoiced (credited) quantity, its unit that element's unitCode.
            number(W_CANT, value);
            if (quantity_no <= units.size()) text_field(W_UM, units[quantity_no - 1]);
        } else if (iequal(tag5, "Percent")) {
            number(W_PROC_TVA, value);
        } else if (iequal(tag4, "PriceAmount")) {
            number(W_PRET, value);
        } else if (iequal(tag3, "LineExtensionAmount")) {
            number(W_VAL_FTVA, value);
        } else if (iequal(tag3, "Note")) {
            text_field(W_OBS, value);
        } else if (iequal(tag4, "BaseQuantity")) {
            // The price base quantity is the price's unit; it does not replace the quantity.
        } else if (iequal(tag3, "AllowanceCharge") && iequal(tag4, "ChargeIndicator")) {
            charge = iequal(value, "true");
        } else if (iequal(tag3, "AllowanceCharge") && iequal(tag4, "Amount")) {
            // Only the allowances of the line itself have AllowanceCharge as tag3; a discount
            // nested below Price has Price there and is not taken.
            number(charge ? W_TAXE : W_DEDUCERI, value);
        }
    }
    if (auto st = wdet.go_top(); !st) return st;
    return {};
}

// Adds up the TaxAmount of the subtotals, which stands at tag4. The document's own total stands at
// tag3 and is left out, or the tax would count twice: subtotals of 19.00 and 4.50 give 23.50, not
// 47.00.
void InvoiceDetail::write_total() {
    double sum = 0;
    for (const Row& r : rows_)
        if (iequal(r.tag[1], "TaxTotal") && iequal(r.tag[3], "TaxAmount"))
            sum += forms::leading_number(functii::valoare(trim(r.valoarea)));
    val_tva = base::round_to(sum, 2);
    val_tva_written = false;
    Table* whed = ws_.table("whed");
    // whed stands at its end when no row matched the id; val_tva is then still computed, but
    // nothing is stored.
    if (!whed || !ws_.used("whed") || whed->eof() || whed->bof()) return;
    int f = whed->field_index("val_tva");
    if (f < 0) return;
    Status st = whed->replace(f, Value(val_tva));
    // The value counts as written only once the flush has succeeded too; a failure of either step
    // is reported in not_copied.
    if (st) st = whed->flush();
    if (!st) {
        not_copied.push_back(CopyFailure{"val_tva", fmt::format("{:.2f}", val_tva), st.error()});
        return;
    }
    val_tva_written = true;
}

// The order is binding: the row gives the text, xml2dbf flattens it, read_rows copies the result,
// and the sections, lines and total read that copy. idul is set first because build_lines writes
// it into each line.
base::Status InvoiceDetail::init(int32_t p_id) {
    idul = p_id;
    not_copied.clear();
    h_vazator.clear();
    h_cumparator.clear();
    h_tva.clear();
    h_livrare.clear();
    h_plata.clear();
    h_deduceri.clear();

    // Step 1: the invoice's row.
    std::string text;
    Status result;
    if (Table* whed = ws_.table("whed"); whed && ws_.used("whed")) {
        result = whed->set_filter(fmt::format("id_efact = {}", p_id));
        // stand_on tries the record with the number of the id; when that is not the row, going to
        // the top finds the first one that passes the filter.
        if (result && !stand_on(*whed, p_id, ws_.settings().deleted_hidden)) result = whed->go_top();
        if (result && !whed->eof()) {
            // A field that cannot be read leaves the text empty, and the steps below then run on
            // an empty text.
            auto x = whed->get("xmlul");
            if (x) text = x->as_text();
        }
    }
    // Step 2.
    if (auto st = functii_.xml2dbf(text); !st && result) result = st;
    read_rows();
    // Read from the flattened tables, so it has to come after xml2dbf. It selects the line and
    // quantity element names now and is kept for the title that print_data chooses.
    const bool credit_note = flattened_credit_note(ws_);
    credit_note_ = credit_note;
    // Step 3.
    h_vazator = element_h("AccountingSupplierParty");
    h_cumparator = element_h("AccountingCustomerParty");
    h_tva = element_h("TaxTotal");
    h_livrare = element_h("Delivery");
    h_plata = element_h("PaymentMeans");
    h_deduceri = element_h("AllowanceCharge");
    // Steps 4 to 6.
    if (auto st = build_lines(credit_note); !st && result) result = st;
    // Step 7.
    write_total();
    return result;
}

// Needs the wdet made by init and returns an error without it. The variables and cursors are
// filled from the last init, so a change of invoice calls for init before printing again.
base::Status InvoiceDetail::begin_print() {
    Table* wdet = ws_.table("wdet");
    if (!wdet || !ws_.used("wdet")) return base::make_error(tables::err::alias_not_found, "wdet nu este deschis");
    bool has_tag = false;
    // Printing the same invoice twice meets the index of the first print, so it is added only when
    // missing; each init creates wdet anew, without it.
    for (const auto& t : wdet->tags()) has_tag = has_tag || iequal(t.name, "id_efact");
    if (!has_tag) {
        tables::TagInfo tag;
        tag.name = "ID_EFACT";
        tag.key_text = "id_efact";
        if (auto st = wdet->add_tag(tag); !st) return st;
    }
    // The relation looks up its key in the child's active order, so the order is set before the
    // relation.
    if (auto st = wdet->set_order("id_efact"); !st) return st;
    if (auto st = ws_.set_relation("whed", "id_efact", "wdet"); !st) return st;
    ws_.set_variable("x_vazator", Value(h_vazator));
    ws_.set_variable("x_cumparator", Value(h_cumparator));
    ws_.set_variable("x_tva", Value(h_tva));
    ws_.set_variable("x_livrare", Value(h_livrare));
    ws_.set_variable("x_plata", Value(h_plata));
    ws_.set_variable("x_deduceri", Value(h_deduceri));
    if (auto st = print_data(); !st) return st;
    // whed has not moved since the relation was set, so the workspace is told of its current row
    // explicitly; at the end of the table there is no row to report.
    if (Table* whed = ws_.table("whed"); whed && !whed->eof()) ws_.moved(*whed);
    return {};
}

namespace {

// Texts joined by a separator, empty ones left out.
void join(std::string& to, std::string_view text, std::string_view sep) {
    if (trim(text).empty()) return;
    // The separator goes in only between two texts, so the result neither starts nor ends with
    // one.
    if (!to.empty()) to += sep;
    to += trim(text);
}

// One party as gathered from the document. address() joins the parts from street to country and
// leaves out missing ones: a street, a city and the country RO give three parts with two commas.
struct Party {
    std::string name, trading, regcom, street, more, line, city, zone, region, country;
    std::string address() const {
        std::string a;
        for (const std::string* p : {&street, &more, &line, &city, &zone, &region, &country}) join(a, *p, ", ");
        return a;
    }
};

std::string date_text(std::string_view iso) {
    // yyyy-mm-dd as dd.mm.yyyy, the page's one date format
    if (iso.size() >= 10 && iso[4] == '-' && iso[7] == '-')
        return std::string(iso.substr(8, 2)) + "." + std::string(iso.substr(5, 2)) + "." + std::string(iso.substr(0, 4));
    return std::string(iso);
}

}  // namespace

// Gathers everything in one pass over rows_ into local values, and only then fills wtva, wtot and
// the report variables, since the print order differs from the document order. A cursor or a row
// that cannot be created ends it with the error.
base::Status InvoiceDetail::print_data() {
    Party party[2];
    std::string notes, ref_id, ref_date, means, due, iban, account_name, bic, payment_id, terms;
    struct Vat {
        std::string category, reason;
        // Optional, so that an amount of 0 counts as given; flush_vat relies on this to tell where
        // one category ends.
        std::optional<double> rate, base, vat;
    };
    std::vector<Vat> vats;
    Vat cur;
    bool cur_any = false;
    auto flush_vat = [&] {
        if (cur_any) vats.push_back(cur);
        cur = Vat{};
        cur_any = false;
    };
    std::vector<double> tax_amounts;  // the TaxAmount of each TaxTotal, in order
    std::vector<std::pair<std::string, double>> totals;  // LegalMonetaryTotal's amounts by element

    for (const Row& r : rows_) {
        const std::string &t2 = r.tag[1], &t3 = r.tag[2], &t4 = r.tag[3], &t5 = r.tag[4], &t6 = r.tag[5];
        if (trim(r.valoarea).empty()) continue;
        const std::string value = functii::valoare(trim(r.valoarea));
        const double number = forms::leading_number(value);
        // Index into party: 0 is the supplier, 1 the customer, -1 a row that belongs to neither.
        const int p = iequal(t2, "AccountingSupplierParty") ? 0 : iequal(t2, "AccountingCustomerParty") ? 1 : -1;
        if (p >= 0 && iequal(t3, "Party")) {
            Party& y = party[p];
            if (iequal(t4, "PartyLegalEntity") && iequal(t5, "RegistrationName")) y.name = value;
            else if (iequal(t4, "PartyLegalEntity") && iequal(t5, "CompanyID")) y.regcom = value;
            else if (iequal(t4, "PartyName") && iequal(t5, "Name")) y.trading = value;
            else if (iequal(t4, "PostalAddress")) {
                if (iequal(t5, "StreetName")) y.street = value;
                else if (iequal(t5, "AdditionalStreetName")) y.more = value;
                else if (iequal(t5, "AddressLine") && iequal(t6, "Line")) join(y.line, value, ", ");
                else if (iequal(t5, "CityName")) y.city = value;
                else if (iequal(t5, "PostalZone")) y.zone = value;
                else if (iequal(t5, "CountrySubentity")) y.region = value;
                else if (iequal(t5, "Country") && iequal(t6, "IdentificationCode")) y.country = value;
            }
        } else if (iequal(t2, "Note") && trim(t3).empty()) {
            join(notes, value, "\n");
        } else if (iequal(t2, "BillingReference") && iequal(t3, "InvoiceDocumentReference")) {
            if (iequal(t4, "ID")) ref_id = value;
            else if (iequal(t4, "IssueDate")) ref_date = date_text(value);
        } else if (iequal(t2, "PaymentMeans")) {
            if (iequal(t3, "PaymentMeansCode")) means = value;
            else if (iequal(t3, "PaymentDueDate")) due = date_text(value);
            else if (iequal(t3, "PaymentID")) payment_id = value;
            else if (iequal(t3, "PayeeFinancialAccount") && iequal(t4, "ID")) iban = value;
            else if (iequal(t3, "PayeeFinancialAccount") && iequal(t4, "Name")) account_name = value;
            else if (iequal(t3, "PayeeFinancialAccount") && iequal(t4, "FinancialInstitutionBranch") && iequal(t5, "ID"))
                bic = value;
        } else if (iequal(t2, "PaymentTerms") && iequal(t3, "Note")) {
            join(terms, value, "; ");
        } else if (iequal(t2, "TaxTotal")) {
            // A TaxAmount directly below TaxTotal is a document total; one inside TaxSubtotal
            // belongs to a category and is handled in the next branch.
            if (iequal(t3, "TaxAmount") && trim(t4).empty()) {
                tax_amounts.push_back(number);
            } else if (iequal(t3, "TaxSubtotal")) {
                // a value given a second time belongs to the next category
                auto set = [&](auto& slot, auto v) {
                    // tt2 gives no mark where a subtotal starts, so a repeat serves as one. After
                    // base 100, tax 19, category S and rate 19, the next base of 50 finds cur.base
                    // filled, which stores the first category and starts the second.
                    if (slot) flush_vat();
                    slot = v;
                    cur_any = true;
                };
                if (iequal(t4, "TaxableAmount")) set(cur.base, number);
                else if (iequal(t4, "TaxAmount")) set(cur.vat, number);
                else if (iequal(t4, "TaxCategory") && iequal(t5, "Percent")) set(cur.rate, number);
                else if (iequal(t4, "TaxCategory") && iequal(t5, "ID")) {
                    if (!cur.category.empty()) flush_vat();
                    cur.category = value;
                    cur_any = true;
                } else if (iequal(t4, "TaxCategory") && iequal(t5, "TaxExemptionReason")) {
                    // The wording takes precedence over the code: it overwrites a code already
                    // stored, while a code is taken only when there is no reason yet. A reason
                    // alone does not set cur_any, so it makes no row by itself.
                    cur.reason = value;
                } else if (iequal(t4, "TaxCategory") && iequal(t5, "TaxExemptionReasonCode") && cur.reason.empty()) {
                    cur.reason = value;
                }
            }
        } else if (iequal(t2, "LegalMonetaryTotal") && trim(t4).empty()) {
            totals.emplace_back(std::string(trim(t3)), number);
        }
    }
    // The last category has no following value to close it, so it is stored here; without any
    // category this adds nothing.
    flush_vat();

    Table* whed = ws_.table("whed");
    // Without a current row the stored fields read as empty, and the title and names fall back on
    // what the document itself gives.
    const bool on_row = whed && ws_.used("whed") && !whed->eof() && !whed->bof();
    auto row_text = [&](const char* f) { return on_row ? std::string(trim(base::display_utf8(field_text(*whed, whed->field_index(f))))) : std::string(); };
    const std::string moneda = row_text("monedaFct"), moneda_tva = row_text("monedatva");

    // The VAT breakdown.
    auto tva = ws_.create_cursor("wtva", wtva_structure());
    if (!tva) return tva.error();
    // A rate or amount the document does not give is stored as 0.
    for (const Vat& v : vats) {
        Table& t = **tva;
        if (auto st = t.append_blank(); !st) return st;
        std::string_view cat = v.category;
        (void)t.replace(0, Value(cat.substr(0, core::cut_at_char(cat, 10))));
        (void)t.replace(1, Value(base::round_to(v.rate.value_or(0), 2)));
        (void)t.replace(2, Value(base::round_to(v.base.value_or(0), 2)));
        (void)t.replace(3, Value(base::round_to(v.vat.value_or(0), 2)));
        std::string_view why = v.reason;
        (void)t.replace(4, Value(why.substr(0, core::cut_at_char(why, 200))));
    }
    (void)(*tva)->go_top();

    // The totals the document gives, in the order of a printed invoice.
    auto tot = ws_.create_cursor("wtot", wtot_structure());
    if (!tot) return tot.error();
    auto add_total = [&](std::string_view label, double v, const std::string& cur_code, bool bold) -> Status {
        Table& t = **tot;
        if (auto st = t.append_blank(); !st) return st;
        (void)t.replace(0, Value(label));
        (void)t.replace(1, Value(base::round_to(v, 2)));
        (void)t.replace(2, Value(cur_code));
        (void)t.replace(3, Value(bold));
        return {};
    };
    // An absent element gives no value and so no row in wtot, while an amount of 0 that is present
    // is printed. If an element occurs twice, the last one counts.
    auto given = [&](std::string_view element) -> std::optional<double> {
        std::optional<double> v;
        for (const auto& [e, x] : totals)
            if (iequal(e, element)) v = x;
        return v;
    };
    struct Item {
        std::string_view element, label;
        bool bold;
    };
    // The totals are split in two lists because the VAT row printed between them comes from
    // TaxTotal, not from LegalMonetaryTotal.
    const Item before_vat[] = {{"TaxExclusiveAmount", "Total fara TVA", false},
                               {"AllowanceTotalAmount", "Reduceri", false},
                               {"ChargeTotalAmount", "Taxe suplimentare", false}};
    const Item after_vat[] = {{"TaxInclusiveAmount", "Total cu TVA", true},
                              {"PrepaidAmount", "Avans platit", false},
                              {"PayableRoundingAmount", "Rotunjire", false},
                              {"PayableAmount", "Total de plata", true}};
    for (const Item& it : before_vat)
        if (auto v = given(it.element))
            if (auto st = add_total(it.label, *v, moneda, it.bold); !st) return st;
    if (!tax_amounts.empty() || !vats.empty()) {
        // The first TaxTotal gives the VAT in the invoice currency. When only subtotals exist, the
        // sum that write_total left in val_tva is used.
        double vat = tax_amounts.empty() ? val_tva : tax_amounts.front();
        if (auto st = add_total("Total TVA", vat, moneda, false); !st) return st;
        // the VAT in the VAT accounting currency, when the document gives it apart
        if (tax_amounts.size() > 1 && !moneda_tva.empty() && !iequal(moneda_tva, moneda))
            if (auto st = add_total("Total TVA in " + moneda_tva, tax_amounts[1], moneda_tva, false); !st) return st;
    }
    for (const Item& it : after_vat)
        if (auto v = given(it.element))
            if (auto st = add_total(it.label, *v, moneda, it.bold); !st) return st;
    (void)(*tot)->go_top();

    // The texts.
    const std::string tip = row_text("tipFct");
    std::string referinta;
    // The date is added only to a known number; a reference date without an ID prints nothing.
    if (!ref_id.empty()) referinta = "la factura " + ref_id + (ref_date.empty() ? "" : " din " + ref_date);
    std::string plata;
    if (!means.empty()) join(plata, "Mod de plata: " + means, "\n");
    // a credit note gives its due date with the payment means
    if (!due.empty() && on_row && whed->get("datascd") && whed->get("datascd")->as_date().empty())
        join(plata, "Scadenta: " + due, "\n");
    // The BIC is shown only as an addition to the account, so without an IBAN it does not appear.
    if (!iban.empty()) join(plata, "Cont (IBAN): " + iban + (bic.empty() ? "" : "  BIC: " + bic), "\n");
    if (!account_name.empty()) join(plata, "Titular cont: " + account_name, "\n");
    if (!payment_id.empty()) join(plata, "Referinta plata: " + payment_id, "\n");
    if (!terms.empty()) join(plata, "Termeni: " + terms, "\n");
    // The name stored in the row comes first, then the registered name from the document, then the
    // trading name.
    auto name_of = [&](int p, const char* field) {
        // the stored name keeps its references as written: the page shows the characters
        std::string n = functii::valoare(row_text(field));
        if (n.empty()) n = party[p].name;
        if (n.empty()) n = party[p].trading;
        return n;
    };
    // Each variable is set even when its text is empty, so a text of the previously printed
    // invoice cannot remain on the page.
    auto put = [&](const char* name, const std::string& text) { ws_.set_variable(name, Value(base::display_utf8(text))); };
    put("x_titlu", document_title(tip, credit_note_));
    put("x_referinta", referinta);
    put("x_fur_den", name_of(0, "fur_den"));
    put("x_fur_regcom", party[0].regcom);
    put("x_fur_adresa", party[0].address());
    put("x_cli_den", name_of(1, "cli_den"));
    put("x_cli_regcom", party[1].regcom);
    put("x_cli_adresa", party[1].address());
    put("x_plata_info", plata);
    put("x_note", notes);
    return {};
}

// Only the relation goes; the index on wdet, the print cursors and the variables stay, and
// begin_print allows for the index being there.
void InvoiceDetail::end_print() { ws_.clear_relations("whed"); }

}  // namespace einvoice
