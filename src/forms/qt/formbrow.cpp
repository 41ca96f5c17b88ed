/*
 * Builds the browse form and runs its cycle of listing and editing. The constructor lays out the
 * controls and wires them to virtual methods, `Load` opens the views database, and `Init` attaches
 * the filter row and binds the keys. Adding and modifying both end in `edit_row`, which runs the
 * edit form modally or otherwise, then calls `req1` to read the list again and moves to the row
 * whose id came back. `req1` always leaves the grid on its first row, and the search for the
 * returned id relies on that starting point.
 */
#include "forms/qt/formbrow.h"

#include "core/app.h"
#include "forms/qt/buttons.h"
#include "forms/qt/controls.h"
#include "forms/qt/form2.h"
#include "forms/qt/grd.h"
#include "forms/qt/grdfiltru.h"
#include "forms/qt/guard.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace forms::qt {

using platform::Buttons;
using platform::Icon;

namespace {
// The buttons share one row and size and differ only in their left edge; the places step by 106, a
// width of 100 and a gap of 6. A null `tip` leaves the button without a tooltip.
template <class B>
B* button(formb* f, const char* name, int x, const char* tag, const char* tip) {
    auto* b = new B(f);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, 500, 100, 44);
    set_tag(b, tag);
    if (tip) b->setToolTip(QString::fromLatin1(tip));
    return b;
}
}  // namespace

formbrow::formbrow(QWidget* parent) : formb(parent) {
    resize(820, 580);
    Pagef1 = new pagef(this);
    Pagef1->setObjectName(QStringLiteral("Pagef1"));
    Pagef1->setGeometry(8, 8, 804, 480);
    set_tag(Pagef1, "3");
    Pagef1->setTabText(0, QStringLiteral("Documente"));
    Pagef1->add_page("");
    QWidget* page1 = Pagef1->page(1);

    Grd1 = new grd(page1);
    Grd1->setObjectName(QStringLiteral("Grd1"));
    Grd1->setGeometry(4, 28, 790, 392);
    set_tag(Grd1, "3");

    Grdfiltru1 = new grdfiltru(page1);
    Grdfiltru1->setObjectName(QStringLiteral("Grdfiltru1"));
    Grdfiltru1->setGeometry(4, 2, 790, 26);
    set_tag(Grdfiltru1, "3");
    // Hidden until `start_filter` shows it, so a form with `cu_filtru` off never displays it.
    Grdfiltru1->hide();

    lbl_inregistrari = new labe(page1, "?");
    lbl_inregistrari->setObjectName(QStringLiteral("lbl_inregistrari"));
    lbl_inregistrari->setGeometry(4, 424, 300, 20);

    Btnou1 = button<btnou>(this, "Btnou1", 8, "", "F2");
    Btmodi1 = button<btmodi>(this, "Btmodi1", 114, "3", "F3");
    Btstg1 = button<btstg>(this, "Btstg1", 220, "", "F4");
    Btprint1 = button<btprint>(this, "Btprint1", 326, "3", nullptr);
    Btnota1 = button<btnota>(this, "Btnota1", 432, "3", nullptr);
    Btcontare1 = button<btcontare>(this, "Btcontare1", 538, "", nullptr);
    // This button exists already when the constructor body runs; it is only moved and tagged here.
    Btexit1->setGeometry(712, 500, 100, 44);
    set_tag(Btexit1, "3");

    // The filter row follows the grid's columns: a derived form sets them in its own Init, after
    // the first attach, and may set them again later.
    connect(Grd1, &grd::columns_changed, this, [this] {
        // Only a filter row that is already attached is attached again. Column changes before the
        // first attach are left to `members_init` and `Init`.
        guarded([this] {
            if (cu_filtru && Grdfiltru1->lisattached) start_filter();
        });
    });
    // These calls are virtual and happen at the click, so an override in a list form takes effect
    // although the connection is made here.
    connect(Btnou1, &QAbstractButton::clicked, this, [this] { guarded([this] { add(); }); });
    connect(Btmodi1, &QAbstractButton::clicked, this, [this] { guarded([this] { modify(); }); });
    connect(Btstg1, &QAbstractButton::clicked, this, [this] { guarded([this] { stg1(); }); });
}

void formbrow::Load() {
    formb::Load();
    check(core::goapp().open_views_database(workspace()), "formbrow.load");
}

void formbrow::members_init() { start_filter(); }

bool formbrow::Init() {
    // The base comes first, and its refusal stops everything: neither filter nor keys are set up.
    if (!formb::Init()) return false;
    core::goapp().fa_key();
    start_filter();
    bind_keys();
    return true;
}

void formbrow::Destroy() {
    formb::Destroy();
    unbind_keys();
}

// May run several times, from `members_init`, from `Init` and after each change of columns; each
// run attaches the filter row to the grid's present columns.
void formbrow::start_filter() {
    if (!cu_filtru) return;
    Grdfiltru1->show();
    Grdfiltru1->attachtogrid(Grd1);
    cmstretcher1.Init(this, &am_eroare_stretch);
}

void formbrow::Activate() { Grd1->setFocus(); }

void formbrow::req1() {
    // A list over a view runs the view's query again, so that added and changed rows show.
    if (const std::string& src = Grd1->record_source(); !src.empty() && workspace().is_view(src))
        check(workspace().requery(src), "formbrow.req1");
    // The view's query has to come before this, because the grid reads its rows from the cursor
    // that the query fills.
    check(Grd1->requery(), "formbrow.req1");
    if (!Grd1->record_source().empty()) (void)workspace().select(Grd1->record_source());
    size_t n = Grd1->row_count();
    check(Grd1->go_top(), "formbrow.req1");
    lbl_inregistrari->setText(QString::number(static_cast<qulonglong>(n)) + QStringLiteral(" inregistari"));
}

// Empty also when the filter works on the table itself, so a caller can treat "no terms" as "keep
// all rows".
std::vector<forms::sql_term> formbrow::filter_terms() const {
    if (!Grdfiltru1 || Grdfiltru1->filtrupedbf) return {};
    return Grdfiltru1->sql_terms();
}

void formbrow::add() { edit_row(0); }

void formbrow::modify() {
    // Zero remains when there is no table, no current record or no id field. It is the same id
    // that `add` passes.
    int64_t id = 0;
    tables::Table* t = Grd1->table();
    if (t && !t->eof() && !nume_id.empty())
        if (auto v = t->get(nume_id)) id = static_cast<int64_t>(v->as_number());
    edit_row(id);
}

void formbrow::edit_row(int64_t id) {
    if (nume_id.empty()) {
        platform::ui().message("nu s-a specificat nume_id", Icon::None, Buttons::Ok, "");
        return;
    }
    if (forma_modi.empty()) {
        platform::ui().message("nu s-a specificat forma editare", Icon::None, Buttons::Ok, "");
        return;
    }
    auto form = create_form(forma_modi, this);
    if (!form) {
        Error(base::make_error(tables::err::file_not_found, "File '" + forma_modi + "' does not exist."),
              "formbrow.edit", true);
        return;
    }
    // Only a `form2` takes the id and gives one back. Any other form runs without it and leaves
    // `returned` at 0, so the list then stays on its first row.
    int64_t returned = 0;
    if (auto* dialog = dynamic_cast<form2*>(form.get())) returned = dialog->open_with(id);
    else form->run();
    // The edit form is destroyed before the list is read again.
    form.reset();

    req1();
    // Looked up after `req1`, not before, since the re-query may have changed what is behind the
    // alias.
    tables::Table* t = Grd1->table();
    if (t) {
        (void)workspace().select(Grd1->record_source());
        int64_t now = 0;
        if (!t->eof())
            if (auto v = t->get(nume_id); v && !v->is_null()) now = static_cast<int64_t>(v->as_number());
        // After `req1` the first row is current. If its id is 12 and 57 came back, the grid
        // searches for 57; if 12 came back, the row is already right and no search is made.
        if (returned != 0 && returned != now) check(Grd1->locate(nume_id, tables::Value(returned)), "formbrow.edit");
    }
    Grd1->setFocus();
}

}  // namespace forms::qt
