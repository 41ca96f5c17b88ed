/*
 * Keeps a one-row table of text cells above a data grid and turns the typed texts and the operator
 * of each column into a filter. attachtogrid must come first: it builds the cells, takes over the
 * grid's look and follows its widths, column order and scrolling. Header clicks, menu choices,
 * Enter and leaving a cell then lead to filtreaza, which gathers the columns and either passes SQL
 * terms to the form or sets a condition on the grid's table. The cells, operators and compared
 * texts share one index, the logical column, so they are rebuilt together.
 */
#include "forms/qt/grdfiltru.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>

#include "forms/colors.h"
#include "forms/qt/controls.h"
#include "forms/qt/formb.h"
#include "forms/qt/formbrow.h"
#include "forms/qt/grd.h"
#include "forms/qt/guard.h"
#include "forms/qt/keymap.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace forms::qt {

using platform::Buttons;
using platform::Icon;

namespace {
QColor qcolor(rgb c) { return QColor(c.r, c.g, c.b); }
int next_instance = 1;
}  // namespace

QVariant grdfiltru_model::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || section < 0 || section >= columns) return {};
    switch (role) {
        case Qt::DisplayRole: {
            // A section without an entry in the operator list shows the caption of operator 1, as
            // does a model whose list was not set.
            int op = operators && static_cast<size_t>(section) < operators->size() ? (*operators)[section] : 1;
            auto c = operator_caption(op);
            return QString::fromUtf8(c.data(), static_cast<qsizetype>(c.size()));
        }
        case Qt::ToolTipRole: return QStringLiteral("schimba filtrarea");
        case Qt::BackgroundRole: return qcolor(cul3_bg);
        default: return {};
    }
}

grdfiltru::grdfiltru(QWidget* parent) : QTableView(parent), model_(new grdfiltru_model(this)), instance_(next_instance++) {
    // The model reads this vector through a pointer, so a changed operator needs only a header
    // repaint, not a copy into the model.
    model_->operators = &toperator;
    setModel(model_);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setFixedHeight(18);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    setSelectionMode(QAbstractItemView::NoSelection);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { guarded([&] { rk2(c); }); });
    connect(horizontalHeader(), &QHeaderView::customContextMenuRequested, this, [this](const QPoint& p) {
        // Past the last section the index is -1; the menu still opens, but then only its clearing
        // entry has an effect.
        guarded([&] { rk1(horizontalHeader()->logicalIndexAt(p)); });
    });
}

QLineEdit* grdfiltru::cell(int column) const {
    return column >= 0 && static_cast<size_t>(column) < cells_.size() ? cells_[static_cast<size_t>(column)] : nullptr;
}

std::string grdfiltru::text(int column) const {
    QLineEdit* c = cell(column);
    return c ? c->text().toStdString() : std::string();
}

void grdfiltru::set_text(int column, const std::string& t) {
    // Changes the text without filtering; the caller runs filtreaza afterwards. The cell cuts
    // texts to its 50 characters.
    if (QLineEdit* c = cell(column)) c->setText(QString::fromUtf8(t.c_str()));
}

void grdfiltru::set_headers() { model_->headers_changed(); }

void grdfiltru::attachtogrid(grd* grid) {
    if (!grid) return;
    den_filtre.assign(forms::den_filtre.begin(), forms::den_filtre.end());
    osourcegrid = grid;
    parent_recordsource = grid->record_source();
    const int n = grid->grid_model()->columnCount();

    // The row: one blank text per data-grid column, every operator back to 1.
    for (QLineEdit* c : cells_) c->deleteLater();
    // Emptied at once while the old cells die later in the event loop: eventFilter looks cells up
    // here, so a late focus event from an old one no longer filters.
    cells_.clear();
    toperator.assign(static_cast<size_t>(n), op_starts);
    val_ini.assign(static_cast<size_t>(n), std::nullopt);
    // Comes after the operators are sized, because the reset makes the header read them, and
    // before the cells, which need valid indexes to sit on.
    model_->reset(n);

    // Look of the data grid.
    setPalette(grid->palette());
    QPalette p = palette();
    // Highlight colours equal to the normal ones keep a selection from standing out in the row.
    p.setColor(QPalette::Highlight, grid->palette().color(QPalette::Base));
    p.setColor(QPalette::HighlightedText, grid->palette().color(QPalette::Text));
    setPalette(p);
    QFont f = grid->font();
    setFont(f);
    setShowGrid(grid->showGrid());
    const int row_h = grid->verticalHeader()->defaultSectionSize();
    // The default size is bounded by the minimum, so a low grid row could not be matched without
    // lowering the minimum first.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(row_h);

    // The height is computed on the first attach only. With grid rows of 20 and a header of 18 it
    // is 20 + 2 + 18 = 40; a later attach keeps the height and gives the header what the row
    // leaves, 40 - 20 - 2 = 18.
    if (!first_height_done_) {
        resize(grid->width(), row_h + 2 * 1 + horizontalHeader()->height());
        first_height_done_ = true;
    }
    resize(grid->width(), height());
    place();
    show();
    horizontalHeader()->setFixedHeight(std::max(1, height() - row_h - 2));

    QFont bold = f;
    bold.setBold(true);
    for (int i = 0; i < n; ++i) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("temp%1").arg(i + 1));
        e->setMaxLength(50);
        e->setFrame(false);
        e->setFont(bold);
        e->setToolTip(QStringLiteral("filtrare coloana "));
        e->setContextMenuPolicy(Qt::CustomContextMenu);
        e->installEventFilter(this);
        connect(e, &QLineEdit::customContextMenuRequested, this, [this, i](const QPoint&) { guarded([&] { rk1(i); }); });
        setIndexWidget(model_->index(0, i), e);
        cells_.push_back(e);
        // Fixed stops the user from dragging widths here; copy_columns can still set them from
        // code.
        horizontalHeader()->setSectionResizeMode(i, QHeaderView::Fixed);
    }
    copy_columns();
    set_headers();

    // Stays set until detach, so attaching again after the columns change rebuilds the cells
    // without doubling the connections.
    if (!bound_) {
        bound_ = true;
        grid->add_follower(this);
        grid->installEventFilter(this);
        connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { guarded([this] { copy_columns(); }); });
        connect(grid->horizontalHeader(), &QHeaderView::sectionMoved, this, [this] { guarded([this] { copy_columns(); }); });
        connect(grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
            guarded([&] { horizontalScrollBar()->setValue(v); });
        });
    }
    lisattached = true;
}

void grdfiltru::detach() {
    if (osourcegrid) {
        osourcegrid->removeEventFilter(this);
        disconnect(osourcegrid->horizontalHeader(), nullptr, this, nullptr);
        disconnect(osourcegrid->horizontalScrollBar(), nullptr, this, nullptr);
    }
    osourcegrid = nullptr;
    bound_ = false;
}

void grdfiltru::place() {
    if (!osourcegrid) return;
    QRect g = osourcegrid->geometry();
    // The bottom edge touches the grid's top: a grid at 100 and a height of 40 give 60. Geometry
    // is relative to the parent, so both widgets need the same one.
    move(g.left(), g.top() - height());
}

void grdfiltru::copy_columns() {
    if (!osourcegrid) return;
    QHeaderView* src = osourcegrid->horizontalHeader();
    QHeaderView* dst = horizontalHeader();
    // The two headers can differ in count while the grid's columns are being replaced; only the
    // shared ones are copied.
    const int n = std::min(src->count(), dst->count());
    for (int i = 0; i < n; ++i) {
        if (dst->sectionSize(i) != src->sectionSize(i)) dst->resizeSection(i, src->sectionSize(i));
    }
    // Positions are matched by logical index. If the grid's column 0 is dragged to position 2,
    // section 0 moves from 0 to 2 here and sections 1 and 2 are then already in place.
    for (int i = 0; i < n; ++i) {
        int want = src->visualIndex(i);
        int now = dst->visualIndex(i);
        if (want != now) dst->moveSection(now, want);
    }
    // Done after the widths, since the bar limits its value to a range that depends on them.
    horizontalScrollBar()->setValue(osourcegrid->horizontalScrollBar()->value());
}

void grdfiltru::eventhandler() {
    if (!osourcegrid) return;
    resize(osourcegrid->width(), height());
    place();
    copy_columns();
}

bool grdfiltru::eventFilter(QObject* o, QEvent* e) {
    if (o == osourcegrid.data() && (e->type() == QEvent::Resize || e->type() == QEvent::Move)) {
        guarded([this] { eventhandler(); });
    } else if (auto* c = qobject_cast<QLineEdit*>(o); c && std::find(cells_.begin(), cells_.end(), c) != cells_.end()) {
        // The event is still passed on afterwards, so the cell finishes its own focus handling;
        // Enter below is consumed instead.
        if (e->type() == QEvent::FocusOut && leaves_control(static_cast<QFocusEvent*>(e))) {
            guarded([this] { filtreaza(); });
        } else if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                guarded([this] { filtreaza(); });
                return true;
            }
        }
    }
    return QTableView::eventFilter(o, e);
}

void grdfiltru::rk2(int column) {
    if (column < 0 || static_cast<size_t>(column) >= toperator.size()) return;
    auto& op = toperator[static_cast<size_t>(column)];
    op = next_operator(op);
    set_headers();
    // Forced, because the unforced check compares only texts and would not see a new operator.
    filtreaza();
}

void grdfiltru::rk1(int column) {
    QMenu menu(this);
    std::vector<QAction*> entries;
    for (auto c : forms::den_filtre)
        entries.push_back(menu.addAction(QString::fromUtf8(c.data(), static_cast<qsizetype>(c.size()))));
    QAction* chosen = menu.exec(QCursor::pos());
    continue_stop();
    // Stays 0 when the menu is dismissed, which changes no operator and applies no filter.
    int choice = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == chosen) choice = static_cast<int>(i + 1);
    apply_menu_choice(column, choice);
}

void grdfiltru::apply_menu_choice(int column, int choice) {
    // Clears every column, whichever was clicked. Clearing a cell does not filter by itself, so
    // the filter is rebuilt once.
    if (choice == op_clear) {
        std::fill(toperator.begin(), toperator.end(), op_starts);
        for (QLineEdit* c : cells_) c->clear();
        filtreaza();
    } else if (choice >= 1 && choice <= 5 && column >= 0 && static_cast<size_t>(column) < toperator.size()) {
        toperator[static_cast<size_t>(column)] = choice;
        filtreaza();
    }
    set_headers();
}

std::vector<filter_column> grdfiltru::columns_now() const {
    std::vector<filter_column> out;
    tables::Table* t = osourcegrid ? osourcegrid->table() : nullptr;
    for (size_t i = 0; i < cells_.size(); ++i) {
        filter_column c;
        c.typed = cells_[i]->text().toStdString();
        c.op = i < toperator.size() ? toperator[i] : op_starts;
        std::string f = osourcegrid ? osourcegrid->column_field(static_cast<int>(i)) : std::string();
        for (char& ch : f) ch = base::lower_1250(ch);
        c.field = f;
        // Without a table, or for a field it does not have, the column is treated as type 'C'.
        int at = t ? t->field_index(f) : -1;
        c.type = at >= 0 ? t->structure()[static_cast<size_t>(at)].type : 'C';
        out.push_back(std::move(c));
    }
    return out;
}

void grdfiltru::filtreaza(bool force) {
    if (!osourcegrid) return;
    if (!force) {
        bool changed = false;
        // A missing or unset entry counts as changed, so right after attaching even blank cells
        // let an unforced call through.
        for (size_t i = 0; i < cells_.size(); ++i)
            if (i >= val_ini.size() || !val_ini[i] || *val_ini[i] != cells_[i]->text().toStdString()) changed = true;
        if (!changed) return;
    }
    auto cols = columns_now();
    if (!filtrupedbf) {
        sql_terms_ = build_sql_terms(cols);
        // The text holds placeholders only, such as "a = ? AND b LIKE ?", in the order of
        // sql_terms_. With no terms it is empty and req1 still runs, so removing a filter also
        // reaches the form.
        sir_filtru.clear();
        for (const auto& t : sql_terms_) {
            if (!sir_filtru.empty()) sir_filtru += " AND ";
            sir_filtru += t.field + (t.how == sql_term::compare::equal ? " = ?" : t.how == sql_term::compare::like ? " LIKE ?" : " NOT LIKE ?");
        }
        if (auto* f = dynamic_cast<formbrow*>(form_of(this))) f->req1();
        return;
    }
    tables::Workspace* ws = osourcegrid->workspace();
    tables::Table* t = osourcegrid->table();
    if (!ws || !t) return;
    table_filter built = build_table_filter(cols, instance_, t->codepage());
    if (built.unsupported)
        platform::ui().message(std::string("tip articol neprevazut in grdfiltru.filtreaza ") + *built.unsupported,
                               Icon::None, Buttons::Ok, "");
    // The variables go into the workspace before the condition built with them is applied.
    for (auto& [name, value] : built.variables) ws->set_variable(name, value);
    sir_filtru = built.condition;
    filtreaza_pe_dbf();
}

void grdfiltru::filtreaza_pe_dbf() {
    if (!osourcegrid) return;
    tables::Table* t = osourcegrid->table();
    if (!t) return;
    // Kept so that a condition that fails can be replaced by the previous one.
    const std::string before = t->filter_text();
    const std::string combined = combine_filters(sir_filtru, u_filtru_extern);
    base::Status s = t->set_filter(combined);
    // Runs only if the table accepted the condition; a failure of either step takes the same way
    // back, with the failed condition left on the clipboard.
    if (s) s = osourcegrid->requery();
    if (!s) {
        platform::ui().message("eroare la filrare", Icon::Warning, Buttons::Ok, "atentie");
        QApplication::clipboard()->setText(QString::fromUtf8(combined.c_str()));
        (void)t->set_filter(before);
        (void)osourcegrid->requery();
    }
    (void)osourcegrid->go_top();
    // Reached after success and failure alike, once the record pointer was sent to the first
    // listed row.
    osourcegrid->refresh();
}

}  // namespace forms::qt
