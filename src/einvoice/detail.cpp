#include "einvoice/detail.h"

#include <fmt/format.h>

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

const tables::Structure& structura_structure() {
    using namespace tables;
    static const Structure s = {fchar("tag2", functii::element_width), fchar("tag3", functii::element_width),
                                fchar("tag4", functii::element_width), fchar("tag5", functii::element_width),
                                fchar("valoarea", functii::valoare_width)};
    return s;
}

const tables::Structure& wdet_structure() {
    using namespace tables;
    static const Structure s = {fint("crt"),          fchar("den_prod", 200), fchar("um", 10),
                                fnum("cant", 12, 4),  fnum("pret", 12, 6),    fnum("val_ftva", 12, 2),
                                fint("proc_tva"),     fchar("obs", 200),      fnum("reducere", 12, 2),
                                fnum("deduceri", 12, 2), fnum("taxe", 12, 2), fint("id_efact")};
    return s;
}

namespace {

enum WdetField { W_CRT, W_DEN_PROD, W_UM, W_CANT, W_PRET, W_VAL_FTVA, W_PROC_TVA, W_OBS, W_REDUCERE, W_DEDUCERI, W_TAXE, W_ID };

std::string lower_part(std::string_view s) { return forms::lower_text(trim(s)); }

std::string label_key(std::string_view t2, std::string_view t3, std::string_view t4, std::string_view t5) {
    std::string k = lower_part(t2);
    for (auto p : {t3, t4, t5}) {
        k += '\x1F';
        k += lower_part(p);
    }
    return k;
}

bool advance(Table& t) { return t.skip().ok() && !t.eof(); }

// Ids are given in append order and rows are never removed, so the invoice's row is as a rule
// the row of its number: standing on it spares a scan of the whole table.
bool stand_on(Table& whed, int32_t id, bool deleted_hidden) {
    if (id <= 0 || !whed.go(static_cast<uint32_t>(id))) return false;
    if (deleted_hidden && whed.deleted()) return false;
    auto v = whed.get("id_efact");
    return v && v->as_number() == id;
}

}  // namespace

InvoiceDetail::InvoiceDetail(tables::Workspace& ws, forms::functii& functii1) : ws_(ws), functii_(functii1) {}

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
    labels_read_ = false;
    return result;
}

void InvoiceDetail::read_rows() {
    rows_.clear();
    Table* tt2 = ws_.table("tt2");
    if (!tt2 || !tt2->go_top() || tt2->eof()) return;
    do {
        Row r;
        r.valoarea = field_text(*tt2, 0);
        for (int k = 0; k < functii::path_fields; ++k) r.tag[k] = field_text(*tt2, 1 + k);
        r.supliment = field_text(*tt2, 1 + functii::path_fields);
        rows_.push_back(std::move(r));
    } while (advance(*tt2));
}

void InvoiceDetail::read_labels() {
    labels_read_ = true;
    labels_.clear();
    Table* s = ws_.table("structura");
    if (!s || !ws_.used("structura")) return;
    int f[5] = {s->field_index("tag2"), s->field_index("tag3"), s->field_index("tag4"), s->field_index("tag5"),
                s->field_index("valoarea")};
    for (int i : f)
        if (i < 0) return;
    if (!s->go_top() || s->eof()) return;
    do {
        // The first row of a path gives its label.
        labels_.try_emplace(label_key(field_text(*s, f[0]), field_text(*s, f[1]), field_text(*s, f[2]), field_text(*s, f[3])),
                            std::string(trim(field_text(*s, f[4]))));
    } while (advance(*s));
}

std::string InvoiceDetail::element_h(std::string_view p_tag) {
    if (!labels_read_) read_labels();
    std::string out;
    for (const Row& r : rows_) {
        // tag[k] holds tag(k+1).
        if (!iequal(trim(r.tag[1]), trim(p_tag)) || trim(r.valoarea).empty()) continue;
        std::string value = functii::valoare(r.valoarea);
        auto it = labels_.find(label_key(r.tag[1], r.tag[2], r.tag[3], r.tag[4]));
        if (it != labels_.end() && !it->second.empty()) {
            out += it->second;
            out += " = ";
        } else {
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
            if (!lvl || lvl->as_number() != 3) continue;
            if (!iequal(field_text(*tt, 2), qty_tag) || !iequal(field_text(*tt, 1), line_tag)) continue;
            if (trim(field_text(*tt, 4)).empty()) continue;
            auto unit = functii::atribut(field_text(*tt, 5), "unitcode");
            units.push_back(unit ? functii::valoare(*unit) : std::string());
        } while (advance(*tt));
    }

    bool have_line = false, charge = false;
    size_t quantity_no = 0;
    auto note = [&](Status st, int field, std::string_view text) {
        if (!st) not_copied.push_back(CopyFailure{forms::lower_text(wdet.structure()[field].name), std::string(text), st.error()});
    };
    auto number = [&](int field, std::string_view text) {
        const tables::FieldDef& fd = wdet.structure()[field];
        double v = base::round_to(forms::leading_number(text), fd.type == 'I' ? 0 : fd.decimals);
        note(wdet.replace(field, Value(v)), field, text);
    };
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
        if (qty_row) ++quantity_no;
        if (iequal(tag3, "ID")) {
            if (auto st = wdet.append_blank(); !st) return st;
            have_line = true;
            number(W_CRT, value);
            note(wdet.replace(W_ID, Value(idul)), W_ID, std::to_string(idul));
            continue;
        }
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
            number(charge ? W_TAXE : W_DEDUCERI, value);
        }
    }
    if (auto st = wdet.go_top(); !st) return st;
    return {};
}

void InvoiceDetail::write_total() {
    double sum = 0;
    for (const Row& r : rows_)
        if (iequal(r.tag[1], "TaxTotal") && iequal(r.tag[3], "TaxAmount"))
            sum += forms::leading_number(functii::valoare(trim(r.valoarea)));
    val_tva = base::round_to(sum, 2);
    val_tva_written = false;
    Table* whed = ws_.table("whed");
    if (!whed || !ws_.used("whed") || whed->eof() || whed->bof()) return;
    int f = whed->field_index("val_tva");
    if (f < 0) return;
    Status st = whed->replace(f, Value(val_tva));
    if (st) st = whed->flush();
    if (!st) {
        not_copied.push_back(CopyFailure{"val_tva", fmt::format("{:.2f}", val_tva), st.error()});
        return;
    }
    val_tva_written = true;
}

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
        if (result && !stand_on(*whed, p_id, ws_.settings().deleted_hidden)) result = whed->go_top();
        if (result && !whed->eof()) {
            auto x = whed->get("xmlul");
            if (x) text = x->as_text();
        }
    }
    // Step 2.
    if (auto st = functii_.xml2dbf(text); !st && result) result = st;
    read_rows();
    const bool credit_note = flattened_credit_note(ws_);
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

base::Status InvoiceDetail::begin_print() {
    Table* wdet = ws_.table("wdet");
    if (!wdet || !ws_.used("wdet")) return base::make_error(tables::err::alias_not_found, "wdet nu este deschis");
    bool has_tag = false;
    for (const auto& t : wdet->tags()) has_tag = has_tag || iequal(t.name, "id_efact");
    if (!has_tag) {
        tables::TagInfo tag;
        tag.name = "ID_EFACT";
        tag.key_text = "id_efact";
        if (auto st = wdet->add_tag(tag); !st) return st;
    }
    if (auto st = wdet->set_order("id_efact"); !st) return st;
    if (auto st = ws_.set_relation("whed", "id_efact", "wdet"); !st) return st;
    ws_.set_variable("x_vazator", Value(h_vazator));
    ws_.set_variable("x_cumparator", Value(h_cumparator));
    ws_.set_variable("x_tva", Value(h_tva));
    ws_.set_variable("x_livrare", Value(h_livrare));
    ws_.set_variable("x_plata", Value(h_plata));
    ws_.set_variable("x_deduceri", Value(h_deduceri));
    if (Table* whed = ws_.table("whed"); whed && !whed->eof()) ws_.moved(*whed);
    return {};
}

void InvoiceDetail::end_print() { ws_.clear_relations("whed"); }

}  // namespace einvoice
