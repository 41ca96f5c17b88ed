/*
 * Shows a table as a grid with sorting, typed search and export. A change of source or columns
 * goes through `rebuild`, which binds a new rowset to the model and marks it stale; the rows are
 * read later, by `ensure_rows` or `requery`. The table's record pointer decides the current row:
 * `go_row` moves the pointer and `refresh` makes the selection follow it, while a move by mouse or
 * arrow key comes back through `currentChanged`. `syncing_` keeps these two directions from
 * setting each other off. Sorting, searching and exporting use the same rowset.
 */
#include "forms/qt/grd.h"

#include "forms/qt/gridimage.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

#include "core/app.h"
#include "core/constants.h"
#include "core/tempdir.h"
#include "forms/errlog.h"
#include "forms/export.h"
#include "forms/keys.h"
#include "forms/qt/controls.h"
#include "forms/qt/formb.h"
#include "forms/qt/grdfiltru.h"
#include "forms/qt/guard.h"
#include "forms/qt/keymap.h"
#include "forms/qt/qtui.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace forms::qt {

using platform::Buttons;
using platform::Icon;
using tables::Kind;
using tables::Value;

namespace {
QColor qcolor(rgb c) { return QColor(c.r, c.g, c.b); }
}  // namespace

// Paints cells without an ellipsis: a number wider than its cell shows as asterisks, as the
// printed reports show it.
class cell_delegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The option is taken by value, so the caller's copy is not altered. The text comes back as
    // painted, asterisks included.
    QString shown(QStyleOptionViewItem opt, const QModelIndex& index) const {
        initStyleOption(&opt, index);
        return opt.text;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* opt, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(opt, index);
        if (!index.data(grd_model::number_role).toBool() || opt->text.isEmpty()) return;  // texts keep their ellipsis
        opt->textElideMode = Qt::ElideNone;
        const QWidget* w = opt->widget;
        QStyle* style = w ? w->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
        // The style's text margin is taken off on both sides, so a number that would touch the
        // edge already counts as too wide.
        const int room = style->subElementRect(QStyle::SE_ItemViewItemText, opt, w).width() - 2 * margin;
        const QFontMetrics fm(opt->font);
        if (fm.horizontalAdvance(opt->text) <= room) return;
        // At least 1, because the width is a divisor in the next line.
        const int star = std::max(1, fm.horizontalAdvance(QLatin1Char('*')));
        // With 50 pixels of room and an asterisk of 8, six are shown. A cell narrower than one
        // asterisk still gets one, so a number that does not fit never looks like an empty cell.
        opt->text = QString(std::max(1, room / star), QLatin1Char('*'));
    }
};

// The single conversion from a stored value to its text on screen; the model and the search dialog
// both use it, so a search compares what the user sees.
QString grid_text(const Value& v, const tables::FieldDef& f, base::CodePage cp) {
    if (v.is_null()) return QStringLiteral(".NULL.");
    switch (v.kind()) {
        case Kind::Text:
        case Kind::Blob: {
            std::string_view s = v.as_text();
            if (f.is_memo()) {
                size_t nl = s.find_first_of("\r\n");
                // A memo shows its first line, at most 250 bytes of it. Without a line break `nl`
                // is the largest possible value, so the minimum picks 250.
                s = s.substr(0, std::min<size_t>(nl, 250));
            }
            size_t e = s.find_last_not_of(' ');
            // A text of blanks only has no last non-blank character and becomes empty; otherwise
            // just the trailing blanks go.
            s = e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
            std::string u = shown_text(s, cp);
            return QString::fromUtf8(u.data(), static_cast<qsizetype>(u.size()));
        }
        case Kind::Number:
            // Integers are printed without a decimal point; other numbers get the field's
            // decimals, so 3.5 in a field with two decimals shows as 3.50. A negative count is
            // taken as 0.
            return f.type == 'I' ? QString::number(static_cast<qlonglong>(v.as_number()))
                                 : QString::number(v.as_number(), 'f', std::max(0, f.decimals));
        case Kind::Date: return QString::fromStdString(base::to_dmy(v.as_date()));
        case Kind::DateTime:
            return v.as_datetime().empty() ? QString() : QString::fromStdString(datetime_text(v.as_datetime()));
        case Kind::Logical: return v.as_bool() ? QStringLiteral(".T.") : QStringLiteral(".F.");
        default: return {};
    }
}

// --- model

void grd_model::reset(tables::Table* t, std::vector<int> fields, std::vector<QString> headers) {
    beginResetModel();
    rows_.reset();
    if (t) {
        rows_ = std::make_unique<rowset>(*t);
        // The rowset gets the field list before it is moved into the model two lines below; in the
        // other order it would receive an empty one.
        rows_->set_fields(fields);
    }
    fields_ = std::move(fields);
    headers_ = std::move(headers);
    // These lists are sized here, one entry per heading, because `rebuild` then fills them by
    // index.
    bold.assign(headers_.size(), false);
    coloured.assign(headers_.size(), false);
    tooltips.assign(headers_.size(), QString());
    current_row = -1;
    hover_column = -1;
    endResetModel();
}

// A model reset makes the view drop its current cell and selection. Callers that want the current
// row shown again follow with `refresh`.
void grd_model::changed_all() {
    beginResetModel();
    endResetModel();
}

int grd_model::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a flat table, so the count is 0. The
    // same holds for the columns.
    return parent.isValid() || !rows_ ? 0 : static_cast<int>(rows_->size());
}

int grd_model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant grd_model::data(const QModelIndex& index, int role) const {
    if (!rows_ || !index.isValid()) return {};
    const size_t row = static_cast<size_t>(index.row()), col = static_cast<size_t>(index.column());
    if (row >= rows_->size() || col >= fields_.size()) return {};
    const int field = fields_[col];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: {
            // A negative field marks a column whose source names no field of the table; it stays
            // in the grid with empty cells.
            if (field < 0) return {};
            const auto& t = rows_->table();
            const auto& f = t.structure()[static_cast<size_t>(field)];
            // Logical fields give no text; they appear as a check box through `CheckStateRole`
            // below.
            if (f.type == 'L') return {};
            // The values are indexed by grid column and not by field number, because the rowset
            // was given the fields in column order. A code page set on the model takes precedence
            // over the table's.
            return grid_text(rows_->values(row)[col], f, codepage.value_or(t.codepage()));
        }
        case Qt::CheckStateRole: {
            if (field < 0) return {};
            const auto& f = rows_->table().structure()[static_cast<size_t>(field)];
            if (f.type != 'L') return {};
            return rows_->values(row)[col].as_bool() ? Qt::Checked : Qt::Unchecked;
        }
        case Qt::UserRole: {  // the stored bytes (a picture column's data)
            if (field < 0) return {};
            const std::string& raw = rows_->values(row)[col].as_text();
            return QByteArray(raw.data(), static_cast<qsizetype>(raw.size()));
        }
        // Read by `cell_delegate` to decide which cells may turn into asterisks.
        case number_role: {
            if (field < 0) return false;
            char t = rows_->table().structure()[static_cast<size_t>(field)].type;
            return t == 'N' || t == 'F' || t == 'I' || t == 'B' || t == 'Y';
        }
        case Qt::TextAlignmentRole: {
            if (field < 0) return {};
            char t = rows_->table().structure()[static_cast<size_t>(field)].type;
            bool number = t == 'N' || t == 'F' || t == 'I' || t == 'B' || t == 'Y';
            return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
        }
        case Qt::BackgroundRole:
            if (!decorated) return {};
            // The current row and the coloured columns share one background, so a coloured column
            // shows no difference where the current row crosses it.
            if (index.row() == current_row || (col < coloured.size() && coloured[col])) return qcolor(cul2_bg);
            return qcolor(cul0_bg);
        default: return {};
    }
}

QVariant grd_model::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal) {
        if (role == Qt::DisplayRole) return section + 1;
        return {};
    }
    if (section < 0 || static_cast<size_t>(section) >= headers_.size()) return {};
    const size_t s = static_cast<size_t>(section);
    switch (role) {
        case Qt::DisplayRole: return headers_[s];
        case Qt::FontRole: {
            QFont f = header_font;
            f.setBold(s < bold.size() && bold[s]);
            return f;
        }
        case Qt::BackgroundRole:
            if (!decorated) return {};
            return qcolor(section == hover_column ? cul4_bg : cul2_bg);
        case Qt::ForegroundRole:
            if (!decorated) return {};
            return qcolor(section == hover_column ? cul4_fg : cul2_fg);
        case Qt::ToolTipRole: return s < tooltips.size() ? tooltips[s] : QString();
        default: return {};
    }
}

// --- grid

grd::grd(QWidget* parent) : QTableView(parent), model_(new grd_model(this)), delegate_(new cell_delegate(this)) {
    setModel(model_);
    setItemDelegate(delegate_);
    model_->header_font = font();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSortingEnabled(false);
    setWordWrap(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMouseTracking(true);
    // Mouse events of a header arrive at its viewport, so the filter that tracks the pointer has
    // to sit there and not on the header.
    horizontalHeader()->viewport()->installEventFilter(this);

    QPalette p = palette();
    p.setColor(QPalette::Base, qcolor(cul0_bg));
    p.setColor(QPalette::Highlight, qcolor(cul4_bg));
    p.setColor(QPalette::HighlightedText, qcolor(cul4_fg));
    setPalette(p);
    setStyleSheet(QStringLiteral("QTableView { gridline-color: rgb(%1, %2, %3); }")
                      .arg(cul_border.r)
                      .arg(cul_border.g)
                      .arg(cul_border.b));

    if (auto dir = core::user_temp_dir()) cale_temp = dir->string() + "/";

    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logical) {
        guarded([&] { sortgrid(logical, QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier); });
    });
    connect(this, &QAbstractItemView::clicked, this, [this] { guarded([this] { emit cell_clicked(); }); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this] { guarded([this] { emit cell_double_clicked(); }); });

    // The interval is in seconds: 30 gives a timer of 30000 milliseconds, and 0 or less gives
    // none. A tick drops the cached values and repaints; it does not run the query again, so new
    // rows wait for `requery`.
    if (int every = core::goapp().brw_ref; every > 0) {
        refresh_timer_ = new QTimer(this);
        connect(refresh_timer_, &QTimer::timeout, this, [this] {
            guarded([this] {
                if (rows()) rows()->forget_values();
                viewport()->update();
            });
        });
        refresh_timer_->start(every * 1000);
    }
}

grd::~grd() {
    // Filter rows may outlive the grid, so each is told to let go of it. Entries that have become
    // null are skipped.
    for (auto& f : followers_)
        if (f) f->detach();
}

void grd::add_follower(grdfiltru* f) {
    // A filter row that attaches again is entered only once.
    for (auto& x : followers_)
        if (x == f) return;
    followers_.emplace_back(f);
}

QString grd::shown_text(int row, int column) const {
    QModelIndex index = model_->index(row, column);
    if (!index.isValid()) return {};
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    opt.rect = visualRect(index);
    // A cell outside the visible part has an empty rectangle, which would leave no room for its
    // text. The column and row sizes stand in, so the answer does not depend on scrolling.
    if (opt.rect.isEmpty()) opt.rect = QRect(0, 0, columnWidth(column), rowHeight(row));
    return delegate_->shown(opt, index);
}

// Looked up by alias on each call and null when nothing is open under it. The model's rowset, in
// contrast, stays bound to the table found at the last `rebuild`.
tables::Table* grd::table() const { return ws_ && !alias_.empty() ? ws_->table(alias_) : nullptr; }

void grd::set_record_source(tables::Workspace& ws, const std::string& alias) {
    ws_ = &ws;
    alias_ = alias;
    rebuild();
}

void grd::set_columns(std::vector<column> columns) {
    columns_ = std::move(columns);
    for (size_t i = 0; i < columns_.size(); ++i) {
        auto& c = columns_[i];
        if (c.picture && c.control_source.empty()) c.control_source = c.picture->mycontrolsource;
        // The null delegate clears a picture delegate left from earlier columns, and the cell goes
        // back to the grid's common delegate.
        setItemDelegateForColumn(static_cast<int>(i), c.picture ? picture_delegate(this, c.picture) : nullptr);
    }
    rebuild();
    // Sent after `rebuild`, so that listeners such as the filter row find the new columns in
    // place.
    emit columns_changed();
}

void grd::set_all_fields() {
    std::vector<column> c;
    // Width 0 keeps the view's default width. Without an open table the list is empty and the grid
    // loses its columns.
    if (tables::Table* t = table())
        for (const auto& f : t->structure()) c.push_back({alias_ + "." + f.name, f.name, 0, {}});
    set_columns(std::move(c));
}

// The part after the first dot: "doc.suma" gives "suma", and a source without a dot is returned
// whole. A column out of range gives an empty name.
std::string grd::column_field(int column) const {
    if (column < 0 || static_cast<size_t>(column) >= columns_.size()) return {};
    const std::string& cs = columns_[static_cast<size_t>(column)].control_source;
    size_t dot = cs.find('.');
    return dot == std::string::npos ? cs : cs.substr(dot + 1);
}

void grd::rebuild() {
    tables::Table* t = table();
    std::vector<int> fields;
    std::vector<QString> headers;
    cols.clear();
    for (size_t i = 0; i < columns_.size(); ++i) {
        std::string f = column_field(static_cast<int>(i));
        // A name the table lacks, or a missing table, is entered as -1 so that fields and headings
        // keep the same length and positions.
        fields.push_back(t ? t->field_index(f) : -1);
        headers.push_back(QString::fromUtf8(columns_[i].header.c_str()));
        std::string up = f;
        for (char& ch : up) ch = base::upper_1250(ch);
        cols.push_back(up);
    }
    // The sort state counts column positions, which mean nothing once the columns have changed.
    sorting = forms::sort_state{};
    model_->reset(t, fields, headers);
    model_->decorated = !columns_.empty();
    for (size_t i = 0; i < columns_.size(); ++i) {
        model_->tooltips[i] = QStringLiteral("CLICK sau SHIFT+CLICK pentru ordonare");
        // Only a '0' in `cu_cautare` takes the colour away; columns beyond the string's end keep
        // it. With "10" and three columns, the first and third are coloured. `searchable` is
        // stricter and wants an explicit '1'.
        model_->coloured[i] = fagri_coloanelero && (i >= cu_cautare.size() || cu_cautare[i] != '0');
        if (columns_[i].width > 0) setColumnWidth(static_cast<int>(i), columns_[i].width);
    }
    // The rows are read when the grid is first shown or asked for them (a form's Init usually
    // re-queries them at once), so setting the columns reads nothing twice.
    stale_ = model_->rows() != nullptr;
    model_->changed_all();
}

void grd::ensure_rows() const {
    if (!stale_) return;
    // Cleared before the reset below, so a call back into the grid during it does not read the
    // rows a second time. The flag is set only when a rowset exists, which is why `rows()` is used
    // without a test.
    stale_ = false;
    (void)model_->rows()->requery();
    model_->changed_all();
}

void grd::changeEvent(QEvent* e) {
    if (e->type() == QEvent::FontChange) {
        // the headings follow the grid's font
        model_->header_font = font();
        emit model_->headerDataChanged(Qt::Horizontal, 0, std::max(0, model_->columnCount() - 1));
    }
    QTableView::changeEvent(e);
}

void grd::showEvent(QShowEvent* e) {
    if (stale_) {
        ensure_rows();
        // Reading alone selects nothing; this puts the selection on the table's current record.
        refresh();
    }
    QTableView::showEvent(e);
}

base::Status grd::requery() {
    if (!rows()) return {};
    // This read replaces the postponed one; otherwise `refresh` would reach `ensure_rows` and read
    // everything again.
    stale_ = false;
    auto s = rows()->requery();
    model_->changed_all();
    refresh();
    // The status is returned after the screen has been brought up to date, so a failed query also
    // leaves the grid showing what the rowset now holds.
    return s;
}

void grd::refresh() {
    // Values are dropped before painting, so that edits made to the records elsewhere show up.
    if (rows()) rows()->forget_values();
    show_row(current_row());
    viewport()->update();
    horizontalHeader()->viewport()->update();
}

void grd::show_row(std::optional<size_t> row) {
    // `setCurrentIndex` triggers `currentChanged`, which would move the record pointer in turn;
    // while this flag is set it stops early. Every path through this method must clear it.
    syncing_ = true;
    if (row) {
        // The column is kept while the row changes. When no cell is current, the last one used
        // returns, limited to the columns that now exist.
        int col = currentIndex().isValid() ? currentIndex().column() : std::min(last_column_, model_->columnCount() - 1);
        QModelIndex at = model_->index(static_cast<int>(*row), std::max(0, col));
        setCurrentIndex(at);
        scrollTo(at);
        model_->current_row = static_cast<int>(*row);
    } else {
        clearSelection();
        // No row, as at the end of the file: the current cell is cleared too, not only the
        // highlight.
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
        model_->current_row = -1;
    }
    syncing_ = false;
}

// Empty when there is no rowset or the record pointer is on none of its rows.
std::optional<size_t> grd::current_row() const {
    if (!model_->rows()) return std::nullopt;
    ensure_rows();
    return model_->rows()->current_row();
}

size_t grd::row_count() const {
    if (!model_->rows()) return 0;
    ensure_rows();
    return model_->rows()->size();
}

base::Status grd::go_row(size_t row) {
    if (!rows()) return {};
    ensure_rows();
    auto s = rows()->go(row);
    refresh();
    // Called by hand because `refresh` moves the selection under `syncing_`, which keeps
    // `currentChanged` from doing it.
    AfterRowColChange(currentIndex().column());
    return s;
}

base::Status grd::go_top() {
    if (!rows()) return {};
    return go_row(0);
}

base::Status grd::skip(long n) {
    if (!rows()) return {};
    auto cur = current_row();
    long at = cur ? static_cast<long>(*cur) : static_cast<long>(rows()->size());
    // The row count itself is allowed and means past the last row; a pointer on no row starts from
    // there. With 10 rows and row 8 current, skipping 5 gives 13, limited to 10, and skipping -20
    // gives 0.
    long to = std::clamp(at + n, 0L, static_cast<long>(rows()->size()));
    return go_row(static_cast<size_t>(to));
}

base::Status grd::locate(const std::string& field, const Value& value) {
    if (!rows()) return {};
    ensure_rows();
    tables::Table& t = rows()->table();
    int f = t.field_index(field);
    if (f < 0) return base::make_error(tables::err::field_not_found, "Variable '" + field + "' is not found.");
    // Stays at the row count when nothing matches, so the final `go_row` then goes past the last
    // row instead of leaving the old one current.
    size_t found = rows()->size();
    {
        // The scan moves the table's own pointer. The keeper puts it back at the end of this
        // block, which must therefore close before `go_row` sets the final position.
        pointer_keeper keep(t);
        for (size_t r = 0; r < rows()->size(); ++r) {
            if (!rows()->go(r)) continue;
            auto v = t.get(f);
            // A null never matches, not even a null that is sought.
            if (v && !v->is_null() && !value.is_null() && tables::compare_values(*v, value) == 0) {
                found = r;
                break;
            }
        }
    }
    return go_row(found);
}

void grd::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // Noted even while `syncing_` is set, because typing falls back on this column when no cell is
    // current.
    if (current.isValid()) last_column_ = current.column();
    if (syncing_ || !rows() || !current.isValid()) return;
    guarded([&] {
        // A move sideways within a row leaves the record pointer alone. The second test catches a
        // cell that Qt reports in the same row while the model has another one noted.
        if (current.row() != previous.row() || model_->current_row != current.row()) {
            (void)rows()->go(static_cast<size_t>(current.row()));
            model_->current_row = current.row();
        }
        AfterRowColChange(current.column());
    });
}

void grd::AfterRowColChange(int) {
    tables::Table* t = table();
    // 0 stands for no record, at the end of the file or without a table.
    reccrt = t && !t->eof() ? t->recno() : 0;
    viewport()->update();
    emit row_changed();
}

void grd::update_headers() {
    auto* h = horizontalHeader();
    // `sorting` counts columns as they stand on screen, from 1, while the model counts them from 0
    // in their original order. Column 0 shown in third place is therefore asked for as 3.
    for (int c = 0; c < model_->columnCount(); ++c) model_->bold[static_cast<size_t>(c)] = sorting.in_order(h->visualIndex(c) + 1);
    emit model_->headerDataChanged(Qt::Horizontal, 0, std::max(0, model_->columnCount() - 1));
    h->viewport()->update();
}

void grd::sortgrid(int column, bool shift) {
    if (columns_.empty() || column < 0 || static_cast<size_t>(column) >= columns_.size()) return;
    int pos = horizontalHeader()->visualIndex(column) + 1;
    tables::Table* t = table();
    // Stays empty when the column has no field in the table. The click still reaches `sorting`,
    // but no sort is run.
    std::optional<sort_field> field;
    std::string name = column_field(column);
    if (t && !name.empty()) {
        int i = t->field_index(name);
        if (i >= 0) {
            const auto& f = t->structure()[static_cast<size_t>(i)];
            field = sort_field{i, f.type, f.width};
        }
    }
    // Postponed rows are read before the sort; a later read by `ensure_rows` would come on top of
    // the sorted ones.
    ensure_rows();
    auto out = sorting.click(pos, field, shift);
    if (field && ws_) {
        (void)ws_->select(alias_);
        platform::ui().notify("asteptati ordonarea ");
        switch (out.what) {
            case sort_state::outcome::kind::sort: {
                auto s = rows()->sort(out.spec);
                // The cells are reset whether or not the sort succeeded; the message follows, and
                // `refresh` below returns to the current record.
                model_->changed_all();
                if (!s) platform::ui().message(s.error().message, Icon::None, Buttons::Ok, "");
                break;
            }
            case sort_state::outcome::kind::too_long:
                platform::ui().message("expresia ce trebuie ordonata este prea lunga", Icon::Warning, Buttons::Ok,
                                       std::string(core::atentie));
                break;
            case sort_state::outcome::kind::failed:
                platform::ui().message(out.message, Icon::None, Buttons::Ok, "");
                break;
            case sort_state::outcome::kind::none: break;
        }
        platform::ui().notify("");
        refresh();
    }
    update_headers();
}

// The column needs an explicit '1' at its place in `cu_cautare` and must be among the first 16; a
// shorter string makes the remaining columns unsearchable.
bool grd::searchable(int column) const {
    return column >= 0 && column < 16 && static_cast<size_t>(column) < cu_cautare.size() &&
           cu_cautare[static_cast<size_t>(column)] == '1' && static_cast<size_t>(column) < columns_.size();
}

void grd::keyPressEvent(QKeyEvent* e) {
    int column = currentIndex().isValid() ? currentIndex().column() : last_column_;
    bool handled = false;
    if (searchable(column)) {
        // `kp` gets only a key code; the text as typed, which may take several bytes, goes to
        // `cauta` through this member.
        typed_ = e->text().toStdString();
        guarded([&] { handled = kp(toolkit_code(e), shift_bits(e)); });
    }
    if (!handled) QTableView::keyPressEvent(e);
}

bool grd::kp(int code, int shift) {
    if (downpeenter && (code == key::tab || code == key::enter || code == key::down)) {
        if (rows()) {
            // From the last row this reaches the row count, so the pointer goes past the end and
            // the selection disappears.
            if (auto cur = current_row()) (void)go_row(*cur + 1);
        }
        refresh();
        return true;
    }
    int column = currentIndex().isValid() ? currentIndex().column() : last_column_;
    if (column < 0 || static_cast<size_t>(column) >= columns_.size()) return false;
    // A tag beginning with "1" turns the search off for this column, whatever `cu_cautare` says.
    if (columns_[static_cast<size_t>(column)].tag.starts_with("1")) return false;
    std::string field = column_field(column);
    if (alias_.empty() || field.empty()) return false;
    return cauta(code, shift, alias_, field);
}

// True means that the key opened the search dialog and must not go on to the view; navigation,
// function and Ctrl keys give false and keep their usual effect.
bool grd::cauta(int code, int shift, const std::string& alias, const std::string& field) {
    switch (code) {
        case key::insert: case key::home: case key::del: case key::end: case key::pgup: case key::pgdn:
        case key::up: case key::down: case key::right: case key::left: case key::esc: case key::enter:
        case key::backspace: case key::tab: case key::f1: case key::f11: case key::f12: case 0:
            return false;
        default: break;
    }
    if (code < 0 && code >= -9) return false;              // F2 to F10
    if ((code == 52 || code == 54) && (shift & 1)) return false;
    if (shift & 2) return false;                          // Ctrl
    if (code < 32 && code != 0) return false;
    // The typed text is preferred; a direct call without it falls back on the code taken as one
    // character.
    sir_caut = !typed_.empty() ? typed_ : std::string(1, static_cast<char>(code));
    int column = -1;
    // There is no break, so if two columns show the same field the last one is searched.
    for (size_t i = 0; i < columns_.size(); ++i)
        if (column_field(static_cast<int>(i)) == field) column = static_cast<int>(i);
    if (alias != alias_ || column < 0) return false;
    cautator dlg(this, column, sir_caut);
    dlg.exec();
    continue_stop();
    return true;
}

void grd::contextMenuEvent(QContextMenuEvent* e) {
    guarded([&] {
        QMenu menu(this);
        QAction* xl = menu.addAction(QStringLiteral("Salvare XL"));
        QAction* txt = menu.addAction(QStringLiteral("Salvare TXT"));
        QAction* chosen = menu.exec(e->globalPos());
        continue_stop();
        // Leaving the menu without a choice gives null, which equals neither action, so nothing is
        // written.
        if (chosen == xl) rk1(1, alias_);
        else if (chosen == txt) rk1(2, alias_);
    });
}

void grd::rk1(int entry, const std::string& alias) {
    if (!ws_ || (entry != 1 && entry != 2)) return;
    tables::Table* t = ws_->table(alias);
    if (!t) return;
    (void)ws_->select(alias);
    std::unique_ptr<rowset> own;
    ensure_rows();
    // For the grid's own alias its rowset is used, so the file has the rows in the order on
    // screen. Another alias, or a grid without rows, gets a temporary rowset that `own` keeps
    // alive until the export is over.
    rowset* rs = alias == alias_ ? rows() : nullptr;
    if (!rs) {
        own = std::make_unique<rowset>(*t);
        if (auto s = own->requery(); !s) return;
        rs = own.get();
    }
    formb* form = form_of(this);
    auto fail = [&](const base::Error& err) {
        // Errors go to the form's handler when the grid sits in one; a grid outside a form shows a
        // plain message.
        if (form) form->Error(err, "grd.rk1", true);
        else platform::ui().message(err.message, Icon::Warning, Buttons::Ok, std::string(core::atentie));
    };
    auto file = core::new_temp_file(entry == 1 ? "XL_TEMP" : "TXT_TEMP", entry == 1 ? ".xlsx" : ".TXT");
    if (!file) return fail(file.error());
    // The files hold the texts as the grid shows them.
    const std::optional<base::CodePage> cp = rs == model_->rows() ? model_->codepage : std::nullopt;
    base::Status s = entry == 1 ? export_xlsx(*rs, *file, cp) : export_text(*rs, *file, cp);
    if (!s) return fail(s.error());
    bool shown = entry == 1 ? open_document(*file) : platform::ui().show_text_file(*file);
    // The file exists even when no program could show it, so the user is at least told where it
    // is.
    if (!shown)
        platform::ui().message("s-a generat fisierul " + file->string(), Icon::Warning, Buttons::Ok, "atentie");
}

bool grd::eventFilter(QObject* o, QEvent* e) {
    if (o == horizontalHeader()->viewport() && !columns_.empty()) {
        if (e->type() == QEvent::MouseMove) {
            int c = horizontalHeader()->logicalIndexAt(static_cast<QMouseEvent*>(e)->position().toPoint());
            // Repaints only when the pointer enters another heading, not on each movement. The
            // event is passed on to the base in any case, so clicks and resizing still work.
            if (c != model_->hover_column) {
                old_bkcolor = cul2_bg;
                old_fcolor = cul2_fg;
                model_->hover_column = c;
                horizontalHeader()->viewport()->update();
            }
        } else if (e->type() == QEvent::Leave) {
            model_->hover_column = -1;
            horizontalHeader()->viewport()->update();
        }
    }
    return QTableView::eventFilter(o, e);
}

// --- search dialog

cautator::cautator(grd* grid, int column, const std::string& start) : QDialog(grid), grid_(grid), column_(column) {
    setObjectName(QStringLiteral("cautator"));
    setWindowTitle(QStringLiteral("cautare"));
    auto* lay = new QVBoxLayout(this);
    edit_ = new QLineEdit(this);
    lay->addWidget(edit_);
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& t) { guarded([&] { search(t); }); });
    connect(edit_, &QLineEdit::returnPressed, this, &QDialog::accept);
    // Set after `textChanged` is connected, so the first character is searched for at once, before
    // the dialog is shown.
    edit_->setText(QString::fromUtf8(start.c_str()));
    edit_->installEventFilter(this);
    edit_->setFocus();
}

bool cautator::eventFilter(QObject* o, QEvent* e) {
    // The user goes on typing after the first character: it is never selected and replaced.
    if (o == edit_ && e->type() == QEvent::FocusIn)
        QTimer::singleShot(0, edit_, [e = edit_] {
            // Runs from the event loop, after the line edit has finished with the focus event and
            // made its own selection; done directly in the filter, it would be undone.
            e->deselect();
            e->end(false);
        });
    return QDialog::eventFilter(o, e);
}

// Runs at each change of the text and always starts from the first row, so deleting characters can
// lead back to an earlier row.
void cautator::search(const QString& text) {
    rowset* rs = grid_->rows();
    if (!rs || text.isEmpty()) return;
    tables::Table& t = rs->table();
    int field = t.field_index(grid_->column_field(column_));
    if (field < 0) return;
    const auto& f = t.structure()[static_cast<size_t>(field)];
    const QString want = text.toUpper();
    std::optional<size_t> found;
    {
        pointer_keeper keep(t);
        for (size_t r = 0; r < rs->size(); ++r) {
            if (!rs->go(r)) continue;
            auto v = t.get(field);
            // Compares the beginning of the displayed text, without regard to case or surrounding
            // blanks. "12." finds 12.50 in a field with two decimals, but not 112.50.
            if (v && grid_text(*v, f, t.codepage()).trimmed().toUpper().startsWith(want)) {
                found = r;
                break;
            }
        }
    }
    // Without a match the grid stays where it was, since the keeper has already put the record
    // pointer back.
    if (found) (void)grid_->go_row(*found);
}

}  // namespace forms::qt
