#pragma once
// `tobrin2`: the detail form of one stored e-invoice, read-only. Seventeen disabled text boxes
// over the invoice's row, a page frame with the lines grid and the six section texts, and the
// print preview of the layout `efactura` (F9).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "einvoice/detail.h"
#include "forms/functii.h"
#include "forms/qt/formb.h"

namespace forms::qt {
class bt;
class editb;
class grd;
class pagef;
class textb;
}  // namespace forms::qt

namespace einvoice::qt {

class tobrin2 : public forms::qt::formb {
    Q_OBJECT
public:
    explicit tobrin2(QWidget* parent = nullptr);

    forms::functii Functii1;
    InvoiceDetail detail;   // idul, the section texts h_vazator .. h_deduceri, the lines

    forms::qt::pagef* Pagef1;
    forms::qt::grd* Grd1;
    std::array<forms::qt::editb*, 6> sections{};   // pages 2 to 7
    std::vector<forms::qt::textb*> boxes;          // the seventeen text boxes, in the order of their fields
    forms::qt::bt* Btprint1;

    // Opens the form modally on the invoice `p_id`; returns when it has been closed.
    void open_with(int32_t p_id);

    // The base form's load, then `efact` opened as `whed` and the label table `structura`.
    void Load() override;
    // Replaces the base form's start: the invoice's lines, sections and VAT total.
    bool Init() override;

    std::string element_h(std::string_view p_tag) { return detail.element_h(p_tag); }

    // Print preview of `efactura` over the invoice row and its lines.
    void print();

    // Hands control to the debugger when one is present; nothing is logged or shown.
    void Error(const base::Error& e, std::string_view method, bool lost = false,
               std::source_location where = std::source_location::current()) override;

private:
    void show_section(int page);
    int32_t p_id_ = 0;
};

// The fields of `efact` the text boxes show, in order, and their labels (empty: none).
struct box_field {
    const char* field;
    const char* label;
};
extern const std::array<box_field, 17> tobrin2_boxes;

}  // namespace einvoice::qt
