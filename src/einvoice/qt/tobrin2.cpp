/*
 * Shows one invoice in a form whose boxes and pages take no input: header and totals, a grid of
 * lines and six pages of text. open_with keeps the id and runs the form; Load opens the tables,
 * and Init has detail read the invoice before it binds the boxes to whed and the grid to wdet.
 * Texts, values that could not be copied and printing also go through detail. Boxes, places,
 * captions and sections are joined by index alone, so their orders must agree.
 */
#include "einvoice/qt/tobrin2.h"

#include <QTimer>

#include "base/codepage.h"
#include "core/app.h"
#include "einvoice/app1.h"
#include "einvoice/efact.h"
#include "forms/qt/buttons.h"
#include "forms/qt/controls.h"
#include "forms/qt/grd.h"
#include "forms/qt/guard.h"
#include "forms/qt/lst1rap.h"
#include "forms/qt/qtui.h"
#include "platform/ui.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"

namespace einvoice::qt {

namespace fs = std::filesystem;
using forms::qt::editb;
using forms::qt::grd;
using forms::qt::labe;
using forms::qt::textb;

const std::array<box_field, 17> tobrin2_boxes = {{
    {"nrf", "Seria , numarul"},
    {"tipFct", "Tip.document"},
    {"dataFct", "din data"},
    {"datascd", "scadent"},
    {"monedaFct", "moneda"},
    {"cursfct", "curs"},
    {"baza", "Val.fara TVA"},
    {"val_tva", "Valoare TVA"},
    {"rotunjire", "Rotunjire"},
    {"total", "Valoare Totala"},
    {"monedatva", "Moneda"},
    {"fur_den", "Vanzator"},
    {"fur_cui", ""},
    {"cli_den", "Cumparator"},
    {"cli_cui", ""},
    {"taxe", "Taxe suplimentare"},
    {"deduceri", "Deduceri"},
}};

namespace {

// Where each text box stands: x, y, width (its label, when it has one, stands to its left).
struct place {
    int x, y, w, label_w;
};
// Entry i places tobrin2_boxes[i], so a field inserted there needs its place at the same position
// here. A label_w of 0 goes with the two boxes that have no label, fur_cui and cli_cui.
constexpr place places[17] = {
    {110, 10, 190, 100},  {400, 10, 60, 90},   {540, 10, 90, 70},   {720, 10, 90, 80},
    {110, 40, 60, 100},   {240, 40, 60, 60},   {400, 40, 110, 90},  {610, 40, 100, 90},
    {800, 40, 90, 80},    {110, 70, 110, 100}, {300, 70, 60, 70},   {110, 100, 560, 100},
    {680, 100, 210, 0},   {110, 130, 560, 100}, {680, 130, 210, 0}, {540, 70, 90, 120},
    {720, 70, 90, 80},
};

const std::vector<grd::column>& line_columns() {
    static const std::vector<grd::column> c = {
        {"wdet.crt", "Crt", 40, {}},          {"wdet.den_prod", "Denumire articol", 240, {}},
        {"wdet.um", "UM", 40, {}},            {"wdet.cant", "Cantitate", 80, {}},
        {"wdet.pret", "Pret", 90, {}},        {"wdet.val_ftva", "Val.fara TVA", 90, {}},
        {"wdet.proc_tva", "% TVA", 50, {}},   {"wdet.obs", "Observatii", 150, {}},
        {"wdet.reducere", "Reducere", 70, {}}, {"wdet.deduceri", "Deducere", 70, {}},
        {"wdet.taxe", "Taxa", 70, {}},
    };
    return c;
}

// Captions of pages 1 to 7; those from the second on must follow the order of the texts in
// show_section.
const char* const page_captions[7] = {"Linii", "Vanzator", "Cumparator", "TVA", "Livrare", "Plata", "Deduceri"};

// The label table of the register: the program folder's own, else the installation root's.
fs::path label_table() {
    auto& app = core::goapp();
    if (auto* a = dynamic_cast<app1*>(&app)) return a->structura_path();
    fs::path p = file_in(app.cale_prg, structura_file);
    std::error_code ec;
    // An empty path means there is no label table, and Load then opens none. The error_code keeps
    // a missing file from throwing.
    return fs::is_regular_file(p, ec) ? p : fs::path();
}

// `efact` holds the invoices' own text: UTF-8 when it is valid UTF-8, else Windows-1250.
forms::qt::binding shown_field(tables::Workspace& ws, const std::string& field) {
    forms::qt::binding b = forms::qt::field_binding(ws, "whed", field);
    // The original getter is copied out first, because the lambda that takes its place calls it.
    auto get = b.get;
    b.get = [get]() {
        tables::Value v = get();
        if (v.kind() == tables::Kind::Text) return tables::Value(base::display_utf8(v.as_text()));
        return v;
    };
    // Without a setter the box has no way to write back to whed. The code page is UTF-8 because
    // the getter above already delivers converted text.
    b.set = nullptr;
    b.cp = base::CodePage::utf8;
    return b;
}

}  // namespace

// Members are constructed in the order of their declaration and detail receives Functii1, so
// Functii1 has to be declared before it.
tobrin2::tobrin2(QWidget* parent) : formb(parent), Functii1(workspace()), detail(workspace(), Functii1) {
    setObjectName(QStringLiteral("tobrin2"));
    set_Caption("E factura");
    resize(900, 620);

    for (size_t i = 0; i < tobrin2_boxes.size(); ++i) {
        const place& p = places[i];
        if (*tobrin2_boxes[i].label) {
            auto* l = new labe(this, tobrin2_boxes[i].label);
            l->setObjectName(QStringLiteral("lbl_%1").arg(i + 1));
            // The label ends 6 short of its box: for nrf, x 110 and label_w 100 give a label that
            // starts at 10 and is 94 wide.
            l->setGeometry(p.x - p.label_w, p.y, p.label_w - 6, 24);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        auto* t = new textb(this);
        t->setObjectName(QStringLiteral("txt_%1").arg(QString::fromLatin1(tobrin2_boxes[i].field)));
        t->setGeometry(p.x, p.y, p.w, 24);
        t->setEnabled(false);
        boxes.push_back(t);
    }

    Pagef1 = new forms::qt::pagef(this);
    Pagef1->setObjectName(QStringLiteral("Pagef1"));
    Pagef1->setGeometry(8, 164, 884, 390);
    // The page frame starts with one page, which takes the first caption; add_page brings the
    // other six. Tabs count from 0, page() from 1.
    Pagef1->setTabText(0, QString::fromLatin1(page_captions[0]));
    for (int i = 1; i < 7; ++i) Pagef1->add_page(page_captions[i]);

    Grd1 = new grd(Pagef1->page(1));
    Grd1->setObjectName(QStringLiteral("Grd1"));
    Grd1->setGeometry(4, 4, 870, 350);
    for (int i = 0; i < 6; ++i) {
        // Edit1 stands on page 2 and becomes sections[0]; show_section undoes this shift with page
        // - 2.
        auto* e = new editb(Pagef1->page(i + 2));
        e->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        e->setGeometry(4, 4, 870, 350);
        e->setReadOnly(true);
        sections[static_cast<size_t>(i)] = e;
    }
    // Connected after the sections are filled in, since show_section writes through them. The tab
    // index is raised by one to give the page number.
    connect(Pagef1, &QTabWidget::currentChanged, this,
            [this](int index) { forms::qt::guarded([this, index] { show_section(index + 1); }); });

    Btprint1 = new forms::qt::btprint(this);
    Btprint1->setObjectName(QStringLiteral("Btprint1"));
    Btprint1->setToolTip(QStringLiteral("F9"));
    Btprint1->setGeometry(8, 566, 100, 44);
    connect(Btprint1, &QAbstractButton::clicked, this, [this] { forms::qt::guarded([this] { print(); }); });
    Btexit1->setGeometry(792, 566, 100, 44);
}

void tobrin2::open_with(int32_t p_id) {
    p_id_ = p_id;
    run();
}

void tobrin2::Load() {
    formb::Load();
    if (fs::path labels = label_table(); !labels.empty() && !workspace().used("structura")) {
        tables::UseOptions st;
        st.alias = "structura";
        st.read_only = true;
        if (auto s = workspace().use(labels, st); !s) Error(s.error(), "tobrin2.load");
    }
    if (auto s = detail.load(core::goapp().cale_prg); !s) Error(s.error(), "tobrin2.load");
}

bool tobrin2::Init() {
    // A failure does not keep the form from opening: the steps below still run and Init returns
    // true.
    if (auto s = detail.init(p_id_); !s) Error(s.error(), "tobrin2.init");
    for (size_t i = 0; i < boxes.size(); ++i) boxes[i]->bind(shown_field(workspace(), tobrin2_boxes[i].field));
    if (workspace().used("wdet")) {
        Grd1->set_record_source(workspace(), "wdet");
        Grd1->set_columns(line_columns());
        Grd1->grid_model()->codepage = base::CodePage::utf8;
        check(Grd1->go_top(), "tobrin2.init");
    }
    for (int page = 2; page <= 7; ++page) show_section(page);
    // Values the lines or the total could not take are told once the form is open.
    if (!detail.not_copied.empty()) {
        // The text is built now and copied into the callback, which runs once the event loop gets
        // to it. With the form as context object, the call is dropped if the form is destroyed
        // first.
        QTimer::singleShot(0, this, [this, text = not_copied_message(detail.not_copied)] {
            forms::qt::guarded([&] {
                platform::ui().message(text, platform::Icon::Warning, platform::Buttons::Ok, "");
            });
        });
    }
    return true;
}

void tobrin2::show_section(int page) {
    // Page 1 holds the grid and has no text, so a switch to it ends here.
    if (page < 2 || page > 7) return;
    const std::string* texts[6] = {&detail.h_vazator, &detail.h_cumparator, &detail.h_tva,
                                   &detail.h_livrare, &detail.h_plata,      &detail.h_deduceri};
    const std::string shown = base::display_utf8(*texts[page - 2]);
    sections[static_cast<size_t>(page - 2)]->setPlainText(forms::qt::display_text(shown));
}

void tobrin2::print() {
    if (auto s = detail.begin_print(); !s) {
        Error(s.error(), "tobrin2.print");
        // end_print follows on both ways out, also when begin_print failed; a further early return
        // would need it too.
        detail.end_print();
        return;
    }
    forms::report_target target(workspace(), report_root());
    target.parent = this;
    if (auto s = forms::lst1rap(target, 2, "efactura"); !s) Error(s.error(), "tobrin2.print");
    detail.end_print();
}

// Ignores the error it is given: unlike the list form's handler it writes no log and shows
// nothing. A failure the user should hear about needs a message of its own, as Init gives for the
// values not copied.
void tobrin2::Error(const base::Error&, std::string_view, bool, std::source_location) { core::enter_debugger(); }

}  // namespace einvoice::qt
