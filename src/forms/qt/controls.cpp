/*
 * Moves values between Qt widgets and their bound sources. `refresh` shows the source's value as
 * text, a tick or a list choice; leaving a text or combo control, or clicking a check box, sends
 * the value back through the binding's `set`. The form is found by walking up the parents; it
 * supplies the workspace, the modified marker, the `ms_calc` recomputation and the error handler,
 * so row sources are to be set once the control stands on a form. Lists run their query object,
 * read the cursor it makes and keep a bound value for each item.
 */
#include "forms/qt/controls.h"

#include <algorithm>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include "base/text.h"
#include "core/constants.h"
#include "forms/colors.h"
#include "forms/errlog.h"
#include "forms/keys.h"
#include "forms/qt/formb.h"
#include "forms/qt/guard.h"
#include "forms/qt/keymap.h"
#include "forms/rowset.h"
#include "forms/textcheck.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace forms::qt {

using platform::Buttons;
using platform::Icon;
using tables::Kind;
using tables::Value;

namespace {
// The key code a text control reports to the modified marker; Escape goes to the form's cancel
// button when it has one, as an accelerator of the form, and is no change of the control.
int change_code(const QWidget* w, const QKeyEvent* e) {
    // A return of 0 makes the callers skip the modified marker only; the key event itself still
    // goes on to the Qt base class.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier)
        if (formb* f = form_of(w); f && f->cancel_active()) return 0;
    return toolkit_code(e);
}

QColor qcolor(rgb c) { return QColor(c.r, c.g, c.b); }

QString from_bytes(std::string_view bytes, base::CodePage cp) {
    std::string u = cp == base::CodePage::utf8 ? std::string(bytes) : base::to_utf8(bytes, cp);
    return QString::fromUtf8(u.data(), static_cast<qsizetype>(u.size()));
}

std::string to_bytes(const QString& s, base::CodePage cp) {
    std::string u = s.toUtf8().toStdString();
    return cp == base::CodePage::utf8 ? u : base::from_utf8(u, cp);
}


void warn(const std::string& text) {
    platform::ui().message(text, Icon::Warning, Buttons::Ok, std::string(core::atentie));
}

// Whether a combo's value changed between focus in and focus out: one null and one not, or two
// values that differ.
bool value_changed(const Value& was, const Value& now) {
    // A null never reaches `compare_values`: two nulls count as unchanged, and a null against a
    // value counts as changed.
    if (was.is_null() || now.is_null()) return was.is_null() != now.is_null();
    return tables::compare_values(was, now) != 0;
}

void set_colours(QWidget* w, rgb bg, rgb fg) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, qcolor(bg));
    p.setColor(QPalette::Text, qcolor(fg));
    w->setPalette(p);
}

// Rows of a cursor: each row's fields, in the cursor's order.
base::Result<std::vector<std::vector<Value>>> read_cursor(tables::Workspace& ws, const std::string& alias) {
    tables::Table* t = ws.table(alias);
    if (!t) return base::make_error(tables::err::alias_not_found, "Alias '" + alias + "' is not found.");
    std::vector<std::vector<Value>> rows;
    // The scan moves the table's row pointer, so the keeper has to exist before `go_top` and last
    // until the final `skip`.
    pointer_keeper keep(*t);
    if (auto s = t->go_top(); !s) return s.error();
    while (!t->eof()) {
        std::vector<Value> r;
        for (int i = 0; i < t->field_count(); ++i) {
            auto v = t->get(i);
            // A field that cannot be read still takes its place as an empty value, because callers
            // pick columns by position.
            r.push_back(v ? *v : Value());
        }
        rows.push_back(std::move(r));
        if (auto s = t->skip(1); !s) return s.error();
    }
    return rows;
}
}  // namespace

formb* form_of(const QWidget* w) {
    // The walk starts at `w` itself, so a form passed in finds itself, and with nested forms the
    // nearest one wins.
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (auto* f = dynamic_cast<const formb*>(p)) return const_cast<formb*>(f);
    return nullptr;
}

// The accessors capture the workspace pointer and the alias, not the table, so the table is looked
// up again on each read or write and may be reopened in between. The workspace has to outlive the
// binding. Code page and decimals are read once, here; if the alias is not open yet they keep the
// defaults, UTF-8 and -1.
binding field_binding(tables::Workspace& ws, const std::string& alias, const std::string& field) {
    binding b;
    b.name = alias + "." + field;
    tables::Workspace* w = &ws;
    b.get = [w, alias, field]() -> Value {
        tables::Table* t = w->table(alias);
        if (!t || t->eof()) return Value();
        auto v = t->get(field);
        return v ? *v : Value();
    };
    b.set = [w, alias, field](const Value& v) -> base::Status {
        tables::Table* t = w->table(alias);
        if (!t) return base::make_error(tables::err::alias_not_found, "Alias '" + alias + "' is not found.");
        // At end of file there is no row to write to, so the write is skipped and reported as
        // success; `get` likewise gives an empty value there.
        if (t->eof()) return {};
        return t->replace(field, v);
    };
    if (tables::Table* t = ws.table(alias)) {
        b.cp = t->codepage();
        int i = t->field_index(field);
        if (i >= 0) b.decimals = t->structure()[static_cast<size_t>(i)].decimals;
    }
    return b;
}

// Trailing blanks of texts are dropped, and empty dates show as nothing. With `decimals` 2 the
// number 3.5 shows as "3.50"; with -1 it shows as "3.5", using up to 15 significant digits.
QString value_text(const Value& v, const binding& b) {
    if (v.is_null()) return {};
    switch (v.kind()) {
        case Kind::Text: return from_bytes(base::rtrim(v.as_text()), b.cp);
        case Kind::Number:
            return b.decimals >= 0 ? QString::number(v.as_number(), 'f', b.decimals)
                                   : QString::number(v.as_number(), 'g', 15);
        case Kind::Date: return v.as_date().empty() ? QString() : QString::fromStdString(base::to_dmy(v.as_date()));
        case Kind::DateTime:
            return v.as_datetime().empty() ? QString() : QString::fromStdString(datetime_text(v.as_datetime()));
        case Kind::Logical: return v.as_bool() ? QStringLiteral(".T.") : QStringLiteral(".F.");
        default: return {};
    }
}

Value text_value(const QString& text, const Value& like, const binding& b) {
    switch (like.kind()) {
        case Kind::Number: {
            QString t = text.trimmed();
            t.replace(QChar(','), QChar('.'));
            return Value(t.toDouble());
        }
        case Kind::Date: return Value(base::from_dmy(text.trimmed().toStdString()));
        case Kind::Logical: {
            QString t = text.trimmed().toUpper().remove(QChar('.'));
            return Value(t == QStringLiteral("T") || t == QStringLiteral("Y") || t == QStringLiteral("1") ||
                         t == QStringLiteral("DA"));
        }
        default: return Value(to_bytes(text, b.cp));
    }
}

// --- textb

textb::textb(QWidget* parent) : QLineEdit(parent) {}

void bound_control::store_text(QWidget* self, const QString& typed, const char* method) {
    if (!src_.set || !src_.get) return;
    Value old = src_.get();
    // Comparing the shown texts instead of the values keeps an untouched control from rewriting
    // its source. A number 3.14159 bound with 2 decimals shows as "3.14"; leaving it as it is must
    // not cut the stored value down to 3.14.
    if (typed == value_text(old, src_)) return;
    if (auto s = src_.set(text_value(typed, old, src_)); !s)
        if (formb* f = form_of(self)) f->Error(s.error(), method, true);
}

bool textb::verific_car() {
    if (!has_forbidden_characters(text().toStdString())) return true;
    warn(std::string(core::carNepermis));
    return false;
}

void textb::samodificat(int code) {
    // Navigation keys change nothing, so they raise neither the control's own flag nor the form's
    // marker. The control's flag is what `focusOutEvent` later checks before it calls `ms_calc`.
    if (key::is_navigation(code)) return;
    sa_modificat = true;
    if (formb* f = form_of(this)) f->samodificat(code);
}

void textb::refresh() {
    if (src_.get) setText(value_text(src_.get(), src_));
}

void textb::keyPressEvent(QKeyEvent* e) {
    guarded([&] {
        if (int code = change_code(this, e)) samodificat(code);
    });
    QLineEdit::keyPressEvent(e);
}

void textb::focusInEvent(QFocusEvent* e) {
    // Clearing the flag on entry makes it stand for the keys of this visit only.
    sa_modificat = false;
    QLineEdit::focusInEvent(e);
}

void textb::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (!leaves_control(e)) return;
    guarded([&] {
        if (!verific_car()) {
            // The zero timer puts the focus back after Qt has finished the focus change now under
            // way; a direct call would run in the middle of it. Passing `this` as context drops
            // the call if the control is destroyed first.
            QTimer::singleShot(0, this, [this] { setFocus(); });
            return;
        }
        // The write comes before `ms_calc`, so that the recomputation finds the new value in the
        // source. The flag follows keys and not text, so `ms_calc` runs even when the typing ends
        // in the same text as before.
        store_text(this, text(), "textb.valid");
        if (sa_modificat) {
            formb* f = form_of(this);
            sa_modificat = false;
            if (f) {
                f->set_sa_modificat(true);
                f->ms_calc(src_.name);
            }
        }
    });
}

// --- editb

editb::editb(QWidget* parent) : QPlainTextEdit(parent) {
    set_colours(this, cul0_bg, cul0_fg);
    QPalette p = palette();
    // `set_colours` sets its colours for all palette groups at once, so the colours of the
    // disabled state have to follow it; in the other order they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Base, qcolor(cul2_bg));
    p.setColor(QPalette::Disabled, QPalette::Text, qcolor(cul2_fg));
    setPalette(p);
}

bool editb::verific_car() {
    // A field the user cannot edit always passes; otherwise the focus would be pulled back to a
    // text that cannot be corrected there.
    if (!isEnabled() || isReadOnly()) return true;
    if (!has_forbidden_characters(toPlainText().toStdString())) return true;
    warn("exista caractere nepermise in acest camp");
    return false;
}

void editb::samodificat(int code) {
    if (key::is_navigation(code)) return;
    sa_modificat = true;
    if (formb* f = form_of(this)) f->samodificat(code);
}

void editb::refresh() {
    if (src_.get) setPlainText(value_text(src_.get(), src_));
}

void editb::keyPressEvent(QKeyEvent* e) {
    guarded([&] {
        if (int code = change_code(this, e)) samodificat(code);
    });
    QPlainTextEdit::keyPressEvent(e);
}

void editb::focusOutEvent(QFocusEvent* e) {
    QPlainTextEdit::focusOutEvent(e);
    if (!leaves_control(e)) return;
    guarded([&] {
        if (!verific_car()) {
            QTimer::singleShot(0, this, [this] { setFocus(); });
            return;
        }
        if (!isReadOnly()) store_text(this, toPlainText(), "editb.valid");
    });
}

// --- cbo

cbo::cbo(QWidget* parent) : QComboBox(parent) {
    // With no free typing, the current index alone determines the value, which `value` looks up in
    // `values_`.
    setEditable(false);
    apply_colours();
}

void cbo::apply_colours() {
    QPalette p = palette();
    p.setColor(QPalette::Base, qcolor(cul0_bg));
    p.setColor(QPalette::Button, qcolor(cul0_bg));
    p.setColor(QPalette::Highlight, qcolor(cul4_bg));
    p.setColor(QPalette::HighlightedText, qcolor(cul4_fg));
    setPalette(p);
}

base::Status cbo::set_row_source(row_source rs) {
    rs_ = std::move(rs);
    return requery();
}

// Outside a form, or with no query set, this does nothing and succeeds. The query is run and its
// cursor read in full before the list is cleared, so a failure leaves the old items and their
// values in place.
base::Status cbo::requery() {
    formb* f = form_of(this);
    if (!f || !rs_.run) return {};
    if (auto s = rs_.run(f->workspace()); !s) return s;
    auto rows = read_cursor(f->workspace(), rs_.cursor);
    if (!rows) return rows.error();
    tables::Table* t = f->workspace().table(rs_.cursor);
    binding b;
    b.cp = t ? t->codepage() : base::CodePage::cp1250;
    // The choice has to be read before the clearing, since `value` looks it up in `values_`.
    // `set_value` finds it again by value at the end, so it survives a change in row order; if its
    // row is gone, nothing is selected.
    Value keep = value();
    clear();
    values_.clear();
    for (auto& r : *rows) {
        // Column numbers are 1-based: `BoundColumn` 5 reads `r[4]`, and 0 or less is raised to 1
        // and reads `r[0]`. A column beyond the row gives a blank text or an empty value instead
        // of an access out of range.
        size_t d = static_cast<size_t>(std::max(1, DisplayColumn) - 1), v = static_cast<size_t>(std::max(1, BoundColumn) - 1);
        QString text = d < r.size() ? value_text(r[d], b) : QString();
        addItem(text);
        // The chart of accounts shows the account's name in a second column.
        if (qobject_cast<conturi*>(this) && r.size() > 1)
            if (auto* m = qobject_cast<QStandardItemModel*>(model())) {
                if (m->columnCount() < 2) m->setColumnCount(2);
                // `addItem` has just appended the row, so its index is `count() - 1`.
                m->setItem(count() - 1, 1, new QStandardItem(value_text(r[1], b)));
            }
        // One value is pushed for each item added, which keeps `values_[i]` the value of item `i`;
        // `value` and `set_value` depend on this.
        values_.push_back(v < r.size() ? r[v] : Value());
    }
    if (auto* list = qobject_cast<QTableView*>(view()); list && qobject_cast<conturi*>(this)) {
        // The widths are set after the fill, which is what gives the model its second column.
        list->setColumnWidth(0, 150);
        list->setColumnWidth(1, 200);
    }
    set_value(keep);
    return {};
}

Value cbo::value() const {
    int i = currentIndex();
    return i >= 0 && static_cast<size_t>(i) < values_.size() ? values_[static_cast<size_t>(i)] : Value();
}

void cbo::set_value(const Value& v) {
    // The index stays -1, no selection, for a null or a value not in the list; among duplicates
    // the first match wins.
    int at = -1;
    if (!v.is_null())
        for (size_t i = 0; i < values_.size(); ++i)
            if (!values_[i].is_null() && tables::compare_values(values_[i], v) == 0) {
                at = static_cast<int>(i);
                break;
            }
    setCurrentIndex(at);
}

void cbo::refresh() {
    if (src_.get) set_value(src_.get());
    // The old value is taken from the list, not from the source. If the source holds something the
    // list lacks, both old and new value are empty on leaving, and the source is not overwritten
    // by a mere pass through the control.
    old_val = value();
}

void cbo::keyPressEvent(QKeyEvent* e) {
    if (!cu_sageti && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) return;
    QComboBox::keyPressEvent(e);
}

void cbo::focusInEvent(QFocusEvent* e) {
    old_val = value();
    QComboBox::focusInEvent(e);
}

void cbo::focusOutEvent(QFocusEvent* e) {
    QComboBox::focusOutEvent(e);
    if (!leaves_control(e)) return;
    guarded([&] {
        // The source is written first, then the form is marked and `ms_calc` runs, so the
        // recomputation can read the new value. A binding without a name skips the marking.
        // `sa_modificat` is up only while the form's methods run, and `old_val` moves on last, so
        // leaving again without a new choice does nothing.
        Value now = value();
        if (src_.set && value_changed(old_val, now))
            if (auto s = src_.set(now); !s)
                if (formb* f = form_of(this)) f->Error(s.error(), "cbo.valid", true);
        if (!src_.name.empty() && value_changed(old_val, now)) {
            sa_modificat = true;
            if (formb* f = form_of(this)) {
                f->samodificat(key::changed_value);
                f->ms_calc(src_.name);
            }
            sa_modificat = false;
        }
        old_val = now;
    });
}

// --- conturi

conturi::conturi(QWidget* parent) : cbo(parent) {
    // This has to match the column order of the cursor built in `load`: cont, nume, sint, ana,
    // key.
    BoundColumn = 5;
    setMinimumContentsLength(20);
    // Two shown columns, 150 and 200 wide: the account and its name.
    auto* list = new QTableView(this);
    list->horizontalHeader()->hide();
    list->verticalHeader()->hide();
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setShowGrid(false);
    setView(list);
    list->setMinimumWidth(350);
}

void conturi::showEvent(QShowEvent* e) {
    cbo::showEvent(e);
    // Loading waits for the first show, when the control can find its form. The flag is set before
    // the attempt, so a failed load is not repeated at each show, and an earlier explicit `load`
    // also suppresses this one.
    if (loaded_) return;
    loaded_ = true;
    guarded([&] {
        if (auto s = load(); !s)
            if (formb* f = form_of(this)) f->Error(s.error(), "conturi.init");
    });
}

base::Status conturi::load() {
    loaded_ = true;
    row_source rs;
    rs.cursor = csor;
    rs.table = "f";
    rs.fields = {"sint", "nume", "sint", "ana", "key"};
    // The stored query holds its own copy of the name, so a later change of `csor` does not alter
    // it.
    const std::string cursor = csor;
    rs.run = [cursor](tables::Workspace& ws) -> base::Status {
        tables::Table* f = ws.table("f");
        if (!f) return base::make_error(tables::err::alias_not_found, "Alias 'F' is not found.");
        const auto& st = f->structure();
        // A field missing from `f` is given a character width of 10, so the cursor's structure can
        // still be built.
        auto def = [&](const char* n) -> tables::FieldDef {
            int i = f->field_index(n);
            return i >= 0 ? st[static_cast<size_t>(i)] : tables::fchar(n, 10);
        };
        tables::FieldDef sint = def("sint"), ana = def("ana"), nume = def("nume"), key = def("key");
        // The first column holds both parts of the account, a dot and 15 blanks: widths of 4 and 6
        // give 4 + 1 + 6 + 15 = 26.
        tables::Structure cs = {tables::fchar("cont", sint.width + 1 + ana.width + 15), tables::fchar("nume", nume.width),
                                tables::fchar("sint", sint.width), tables::fchar("ana", ana.width),
                                tables::fchar("key", key.width)};
        struct row {
            std::string sint, ana, nume, key;
        };
        std::vector<row> rows;
        {
            pointer_keeper keep(*f);
            if (auto s = f->go_top(); !s) return s;
            while (!f->eof()) {
                auto txt = [&](const char* n) {
                    auto v = f->get(n);
                    return v ? v->as_text() : std::string();
                };
                rows.push_back({txt("sint"), txt("ana"), txt("nume"), txt("key")});
                if (auto s = f->skip(1); !s) return s;
            }
        }
        // The rows are sorted in memory, so the order in which `f` is read matters only for equal
        // keys, which the stable sort leaves as they were.
        std::stable_sort(rows.begin(), rows.end(), [](const row& a, const row& b) { return a.key < b.key; });
        auto c = ws.create_cursor(cursor, cs);
        if (!c) return c.error();
        tables::Table* t = *c;
        for (auto& r : rows) {
            if (auto s = t->append_blank(); !s) return s;
            (void)t->replace(0, Value(r.sint + "." + r.ana + std::string(15, ' ')));
            (void)t->replace(1, Value(r.nume));
            (void)t->replace(2, Value(r.sint));
            (void)t->replace(3, Value(r.ana));
            (void)t->replace(4, Value(r.key));
        }
        return t->go_top();
    };
    return set_row_source(std::move(rs));
}

// --- cboincrement

cboincrement::cboincrement(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // Typed text must not become an item by itself; new values enter through `validate`. The line
    // edit exists only once the box is editable, so the event filter is installed after that.
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->installEventFilter(this);
    // Qt emits `activated` only for a choice made by the user, so the index changes in `requery`
    // do not reach the search.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int) { search_.chosen(); });
}

tables::Table* cboincrement::cursor() const {
    formb* f = form_of(this);
    return f && !csor.empty() ? f->workspace().table(csor) : nullptr;
}

base::Status cboincrement::set_row_source(row_source rs) {
    rs_ = std::move(rs);
    // While this is false `handle_key` leaves keys to Qt, so the search stays off until the set-up
    // has passed its checks.
    created_ = false;
    if (!rs_.run) return {};
    QPalette p = palette();
    p.setColor(QPalette::Base, qcolor(cul0_bg));
    p.setColor(QPalette::Highlight, qcolor(cul4_bg));
    p.setColor(QPalette::HighlightedText, qcolor(cul4_fg));
    setPalette(p);

    std::string errors;
    csor = rs_.cursor;
    ntable = rs_.table;
    if (csor.empty()) errors += "RowSource fara CURSOR \r";
    // Names set beforehand win over those derived from the row source. The search field defaults
    // to the first listed field, and the bound field to the one at the 1-based `BoundColumn`: 2
    // picks `fields[1]`.
    if (cimpul1.empty() && !rs_.fields.empty()) cimpul1 = rs_.fields.front();
    if (cimpul1.empty()) errors += "nu am putut extrage cimpul de cautare";
    if (cimpul_cs.empty() && BoundColumn != 0 && static_cast<size_t>(BoundColumn) <= rs_.fields.size())
        cimpul_cs = rs_.fields[static_cast<size_t>(BoundColumn - 1)];
    // Both problems are gathered into one message. The status returned is still success, so a
    // caller that needs to know asks `created()`.
    if (!errors.empty()) {
        platform::ui().message(errors, Icon::Warning, Buttons::Ok, objectName().toStdString());
        hide();
        setEnabled(false);
        return {};
    }
    created_ = true;
    return requery();
}

base::Status cboincrement::requery() {
    formb* f = form_of(this);
    if (!f || !rs_.run) return {};
    if (auto s = rs_.run(f->workspace()); !s) return s;
    tables::Table* t = cursor();
    if (!t) return base::make_error(tables::err::alias_not_found, "Alias '" + csor + "' is not found.");
    binding b;
    b.cp = t->codepage();
    QString shown = currentText();
    clear();
    pointer_keeper keep(*t);
    if (auto s = t->go_top(); !s) return s;
    while (!t->eof()) {
        auto v = t->get(cimpul1);
        // The item shows the search field and carries the bound field's text as its data; with no
        // bound field the search field serves as both.
        auto bound = cimpul_cs.empty() ? v : t->get(cimpul_cs);
        addItem(v ? value_text(*v, b) : QString(), QVariant::fromValue(bound ? value_text(*bound, b) : QString()));
        if (auto s = t->skip(1); !s) return s;
    }
    // Qt selects the first item added to an empty box, so the selection is removed here. That
    // blanks the edit text, which is why the user's text is put back after it.
    setCurrentIndex(-1);
    setEditText(shown);
    return {};
}

void cboincrement::pune_prima() {
    if (!currentText().trimmed().isEmpty() || cimpul_cs.empty() || csor.empty() || count() == 0) return;
    setCurrentIndex(0);
}

Value cboincrement::value() const {
    // `findText` matches the whole text and its case by default. A match gives the item's bound
    // text; otherwise the typed text itself is the value.
    int i = findText(currentText());
    if (i >= 0) return Value(itemData(i).toString().toStdString());
    return Value(currentText().toStdString());
}

void cboincrement::refresh() {
    if (src_.get) setEditText(value_text(src_.get(), src_));
}

// Keys reach the combo box (its line edit hands the focus to it) or, sent to it directly, the
// line edit: both go through the search.
bool cboincrement::eventFilter(QObject* o, QEvent* e) {
    if (o == lineEdit() && e->type() == QEvent::KeyPress) {
        bool handled = false;
        // Returning true keeps the line edit from applying the same key a second time after the
        // search has set the text.
        guarded([&] { handled = handle_key(static_cast<QKeyEvent*>(e)); });
        return handled;
    }
    return QComboBox::eventFilter(o, e);
}

void cboincrement::keyPressEvent(QKeyEvent* e) {
    bool handled = false;
    guarded([&] { handled = handle_key(e); });
    if (!handled) QComboBox::keyPressEvent(e);
}

void cboincrement::focusOutEvent(QFocusEvent* e) {
    QComboBox::focusOutEvent(e);
    if (leaves_control(e)) guarded([&] {
        // Validation goes first because it may add the typed value and refill the list; only then
        // can `store_choice` find the new item and its bound value.
        validate();
        store_choice();
    });
}

void cboincrement::store_choice() {
    if (!src_.set || !src_.get) return;
    int i = findText(currentText());
    QString chosen = i >= 0 ? itemData(i).toString() : currentText();
    Value old = src_.get();
    // An unchanged choice, trailing and leading blanks aside, returns before the write, so the
    // form is not marked as changed.
    if (chosen.trimmed() == value_text(old, src_).trimmed()) return;
    formb* f = form_of(this);
    if (auto s = src_.set(text_value(chosen, old, src_)); !s) {
        if (f) f->Error(s.error(), "cboincrement.valid", true);
        return;
    }
    if (f) {
        f->samodificat(key::changed_value);
        f->ms_calc(src_.name);
    }
}

// Turns a key into a search step and returns false to leave it to Qt. Home is taken only with
// Shift, the arrows Right, Up and Down only without it, and characters only from 32 to 126 without
// Ctrl.
bool cboincrement::handle_key(QKeyEvent* e) {
    if (!created_) return false;
    const auto mods = e->modifiers();
    if (mods & Qt::AltModifier) return false;
    const bool shift = mods & Qt::ShiftModifier;
    using N = inc_key::name;
    inc_key k;
    switch (e->key()) {
        case Qt::Key_End:
        case Qt::Key_Left: return false;
        case Qt::Key_Right: if (shift) return false; k.what = N::right; break;
        case Qt::Key_Up: if (shift) return false; k.what = N::up; break;
        case Qt::Key_Down: if (shift) return false; k.what = N::down; break;
        case Qt::Key_Delete: k.what = N::del; break;
        case Qt::Key_Backspace: k.what = N::backspace; break;
        case Qt::Key_Home: if (!shift) return false; k.what = N::shift_home; break;
        default: {
            QString t = e->text();
            if (t.size() == 1 && t[0].unicode() >= 32 && t[0].unicode() <= 126 && !(mods & Qt::ControlModifier)) {
                k.what = N::character;
                k.ch = static_cast<char>(t[0].unicode());
            } else {
                return false;
            }
        }
    }
    tables::Table* t = cursor();
    if (!t) return false;
    // The row set is built anew for each key, so the search works on the cursor's present rows.
    rowset rows(*t);
    int field = t->field_index(cimpul1);
    if (field < 0) return false;
    rows.set_fields({field});
    if (!rows.requery()) return false;
    binding b;
    b.cp = t->codepage();
    inc_rows src{[&] { return rows.size(); },
                 [&](size_t r) { return std::string(base::rtrim(rows.values(r)[0].as_text())); }};
    auto* le = lineEdit();
    // Mouse clicks and keys left to Qt change the line edit without the search knowing, so text,
    // caret and selection are copied in before each step and copied back after it. A missing
    // current row is passed as `rows.size()`, one past the last index.
    search_.display = to_bytes(le->text(), b.cp);
    search_.caret = le->cursorPosition();
    search_.sel_start = le->hasSelectedText() ? le->selectionStart() : search_.caret;
    search_.sel_length = le->hasSelectedText() ? static_cast<int>(le->selectedText().size()) : 0;
    search_.row = rows.current_row().value_or(rows.size());
    search_.permite_adaugare = permite_adaugare;
    auto fits = [&](std::string_view s) {
        // A text fits when it is narrower than the control less 15 pixels: in a control 200 wide,
        // below 185.
        return le->fontMetrics().horizontalAdvance(from_bytes(s, b.cp)) < width() - 15;
    };
    auto out = search_.key(k, src, fits);
    if (out.beep) QApplication::beep();
    (void)rows.go(search_.row);
    // `setText` drops the selection and moves the caret, so both are restored after it.
    le->setText(from_bytes(search_.display, b.cp));
    if (search_.sel_length > 0) le->setSelection(search_.sel_start, search_.sel_length);
    else le->setCursorPosition(search_.caret);
    return out.handled;
}

void cboincrement::validate() {
    search_.left();
    // Moving the caret to the start makes a long text show from its beginning.
    lineEdit()->setCursorPosition(0);
    if (ntable.empty() || !permite_adaugare) return;
    formb* f = form_of(this);
    if (!f) return;
    QString shown = currentText().trimmed();
    if (shown.isEmpty()) return;
    // A value the list already holds is not offered again.
    for (int i = 0; i < count(); ++i)
        if (itemText(i).trimmed().compare(shown, Qt::CaseInsensitive) == 0) return;
    if (!platform::ui().ask("Doriti adaugarea valorii " + shown.toStdString() + " ?", "")) return;
    tables::Table* t = f->workspace().table(ntable);
    if (!t) {
        f->Error(base::make_error(tables::err::alias_not_found, "Alias '" + ntable + "' is not found."),
                 "cboincrement.valid", true);
        return;
    }
    // Each step runs only if the one before it succeeded, and the first failure ends the addition
    // with a report. The refill then brings the new value into the list, and the typed text is
    // shown again.
    base::Status s = t->append_blank();
    if (s) s = t->replace(cimpul1, Value(to_bytes(shown, t->codepage())));
    if (s) s = t->flush();
    if (!s) {
        f->Error(s.error(), "cboincrement.valid", true);
        return;
    }
    if (auto r = requery(); !r) f->Error(r.error(), "cboincrement.valid");
    setEditText(shown);
}

// --- checkb, optg, listb, pagef, labe

checkb::checkb(QWidget* parent) : QCheckBox(QStringLiteral("Check1"), parent) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, qcolor(cul1_fg));
    setPalette(p);
    // `clicked` comes from the user and not from `setChecked`, so `refresh` does not write the
    // value back to the source.
    connect(this, &QCheckBox::clicked, this, [this](bool on) {
        guarded([&] {
            if (src_.set)
                if (auto s = src_.set(Value(on)); !s)
                    if (formb* f = form_of(this)) f->Error(s.error(), "checkb.click", true);
            if (formb* f = form_of(this)) f->samodificat(key::clicked);
        });
    });
}

void checkb::refresh() {
    if (src_.get) setChecked(src_.get().as_bool());
}

optg::optg(QWidget* parent, int buttons) : QGroupBox(parent) {
    QPalette gp = palette();
    gp.setColor(QPalette::WindowText, qcolor(cul1_fg));
    setPalette(gp);
    for (int i = 0; i < buttons; ++i) {
        auto* b = new QRadioButton(QStringLiteral("Option%1").arg(i + 1), this);
        b->setObjectName(QStringLiteral("Option%1").arg(i + 1));
        QPalette p = b->palette();
        p.setColor(QPalette::WindowText, qcolor(cul0_fg));
        p.setColor(QPalette::Disabled, QPalette::Window, qcolor(cul2_bg));
        p.setColor(QPalette::Disabled, QPalette::WindowText, qcolor(cul2_fg));
        b->setPalette(p);
        // Buttons are stacked 22 pixels apart, the third at 16 + 2 * 22 = 60; `adjustSize` then
        // fits each to its caption.
        b->setGeometry(8, 16 + i * 22, 120, 20);
        b->adjustSize();
        connect(b, &QAbstractButton::clicked, this, [this] {
            guarded([this] {
                // A Tab press is sent to the focused widget so that its own key handling moves the
                // focus on; with no focused widget the group moves it directly.
                if (QWidget* w = QApplication::focusWidget()) {
                    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                    QApplication::sendEvent(w, &tab);
                } else {
                    focusNextChild();
                }
            });
        });
    }
    set_value(1);
}

std::vector<QAbstractButton*> optg::buttons() const {
    std::vector<QAbstractButton*> out;
    // An option's number is its position among these children, which is the order of creation
    // unless a button is raised or lowered.
    for (QObject* o : children())
        if (auto* b = qobject_cast<QAbstractButton*>(o)) out.push_back(b);
    return out;
}

int optg::value() const {
    auto bs = buttons();
    for (size_t i = 0; i < bs.size(); ++i)
        if (bs[i]->isChecked()) return static_cast<int>(i + 1);
    return 0;
}

void optg::set_value(int v) {
    auto bs = buttons();
    // A number outside 1 to the button count is ignored and leaves the present choice; `value`
    // gives 0 when no button is checked.
    if (v >= 1 && static_cast<size_t>(v) <= bs.size()) bs[static_cast<size_t>(v - 1)]->setChecked(true);
}

listb::listb(QWidget* parent) : QListWidget(parent) {}

base::Status listb::set_row_source(row_source rs) {
    rs_ = std::move(rs);
    formb* f = form_of(this);
    if (!f || !rs_.run) return {};
    if (auto s = rs_.run(f->workspace()); !s) return s;
    auto rows = read_cursor(f->workspace(), rs_.cursor);
    if (!rows) return rows.error();
    tables::Table* t = f->workspace().table(rs_.cursor);
    binding b;
    b.cp = t ? t->codepage() : base::CodePage::cp1250;
    clear();
    // Only the first column is shown, and a row without columns still gets a blank item, so item
    // positions match cursor rows.
    for (auto& r : *rows) addItem(r.empty() ? QString() : value_text(r[0], b));
    return {};
}

pagef::pagef(QWidget* parent, bool colours) : QTabWidget(parent), colours_(colours) {
    add_page("Page1");
}

QWidget* pagef::add_page(const std::string& caption) {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("Page%1").arg(count() + 1));
    if (colours_) {
        // A plain child widget does not paint its own background by default, so the window colour
        // below would not show without this.
        page->setAutoFillBackground(true);
        QPalette p = page->palette();
        p.setColor(QPalette::Window, qcolor(cul1_bg));
        p.setColor(QPalette::WindowText, qcolor(cul1_fg));
        page->setPalette(p);
    }
    addTab(page, QString::fromUtf8(caption.c_str()));
    return page;
}

void pagef::use_toolkit_colours() {
    // Clearing the flag covers pages added later; the loop resets those that exist, an empty
    // palette returning them to inherited colours.
    colours_ = false;
    for (int i = 0; i < count(); ++i) {
        widget(i)->setAutoFillBackground(false);
        widget(i)->setPalette(QPalette());
    }
}

void pagef::set_page_count(int n) {
    while (count() < n) add_page("Page" + std::to_string(count() + 1));
    // Pages go from the end, so the numbers of the others stay the same. `removeTab` does not
    // delete the page, so its pointer is fetched first and deleted here. A negative `n` stops at
    // zero pages.
    while (count() > n && count() > 0) {
        QWidget* w = widget(count() - 1);
        removeTab(count() - 1);
        delete w;
    }
}

labe::labe(QWidget* parent, const std::string& caption) : QLabel(QString::fromUtf8(caption.c_str()), parent) {}

}  // namespace forms::qt
