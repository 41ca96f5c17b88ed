#pragma once
// The input controls of the data forms: refusal of forbidden characters, change tracking into
// the form's modified marker and its recomputation hook `ms_calc`, the suite's colours, combo
// boxes over a query object (in place of a statement text) and the incremental-search combo.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>

#include "base/codepage.h"
#include "base/result.h"
#include "forms/incsearch.h"
#include "tables/value.h"

namespace tables {
class Workspace;
class Table;
}

namespace forms::qt {

class formb;

// The form a control stands on (nullptr outside a form).
formb* form_of(const QWidget* w);

// What a control is bound to: a field of a table or a value of the form.
struct binding {
    std::string name;                                 // handed to `ms_calc`
    std::function<tables::Value()> get;
    std::function<base::Status(const tables::Value&)> set;   // empty: the source is not written
    base::CodePage cp = base::CodePage::utf8;         // texts of the source are in this code page
    int decimals = -1;                                // numbers shown with these decimals (-1: as needed)
};

// A binding to `alias.field` of a workspace (texts in the table's code page, its decimals).
binding field_binding(tables::Workspace& ws, const std::string& alias, const std::string& field);

class bound_control {
public:
    virtual ~bound_control() = default;
    void bind(binding b) {
        src_ = std::move(b);
        refresh();
    }
    const binding& source() const { return src_; }
    // Shows the bound source's value again.
    virtual void refresh() = 0;

protected:
    // Writes a typed text back to the bound source when it differs from the value shown; a
    // refused write goes to the form's error handler under `method`.
    void store_text(QWidget* self, const QString& typed, const char* method);

    binding src_;
};

// Value text as the controls show it, and back.
QString value_text(const tables::Value& v, const binding& b);
tables::Value text_value(const QString& text, const tables::Value& like, const binding& b);

// A query object in place of a statement text: it (re)creates the cursor `cursor` in the
// workspace; `table` and `fields` are the table it reads and its select list.
struct row_source {
    std::string cursor;
    std::string table;
    std::vector<std::string> fields;
    std::function<base::Status(tables::Workspace&)> run;
};

class textb : public QLineEdit, public bound_control {
    Q_OBJECT
public:
    explicit textb(QWidget* parent = nullptr);
    bool sa_modificat = false;
    bool verific_car();
    void samodificat(int code);
    void refresh() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};

class editb : public QPlainTextEdit, public bound_control {
    Q_OBJECT
public:
    explicit editb(QWidget* parent = nullptr);
    bool sa_modificat = false;
    bool verific_car();
    void samodificat(int code);
    void refresh() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};

// A drop-down list over the rows of a query; its value is the bound column of the chosen row.
class cbo : public QComboBox, public bound_control {
    Q_OBJECT
public:
    explicit cbo(QWidget* parent = nullptr);
    tables::Value old_val;
    bool sa_modificat = false;
    bool cu_sageti = true;
    int BoundColumn = 1;              // 1-based column of the row source that gives the value
    int DisplayColumn = 1;

    // Runs the query in the form's workspace and fills the list from its cursor.
    base::Status set_row_source(row_source rs);
    const row_source& rowsource() const { return rs_; }
    base::Status requery();

    tables::Value value() const;
    void set_value(const tables::Value& v);
    void refresh() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void apply_colours();

    row_source rs_;
    std::vector<tables::Value> values_;   // bound value of each item
};

// The chart-of-accounts combo: rows of alias `f` ordered by `key`; its value is the account key.
class conturi : public cbo {
    Q_OBJECT
public:
    explicit conturi(QWidget* parent = nullptr);
    std::string csor = "cb_cont1";
    // Builds the row source over `f` of the form's workspace; the control runs it by itself
    // when it is first shown (a failure goes to the form's error handler).
    base::Status load();
    bool loaded() const { return loaded_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool loaded_ = false;
};

// The combo box with incremental search in the cursor of its row source.
class cboincrement : public QComboBox, public bound_control {
    Q_OBJECT
public:
    explicit cboincrement(QWidget* parent = nullptr);
    bool permite_adaugare = false;
    std::string cimpul1;      // the search field
    std::string csor;         // the row cursor
    std::string ntable;       // the table of the row source
    std::string cimpul_cs;    // the field of the bound column
    int BoundColumn = 1;
    std::string csearchstring() const { return search_.csearchstring; }
    bool created() const { return created_; }

    // The set-up: a control whose row source lacks a cursor or a search field reports it and
    // is not created.
    base::Status set_row_source(row_source rs);
    base::Status requery();
    void pune_prima();
    tables::Value value() const;
    void refresh() override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool handle_key(QKeyEvent* e);
    void validate();
    // Writes the chosen value to the bound source and marks the form changed when it differs.
    void store_choice();
    tables::Table* cursor() const;

    row_source rs_;
    forms::inc_search search_;
    bool created_ = false;
};

class checkb : public QCheckBox, public bound_control {
    Q_OBJECT
public:
    explicit checkb(QWidget* parent = nullptr);
    void refresh() override;
};

// An option group: its buttons are its children; a click moves the focus on to the next control.
class optg : public QGroupBox {
    Q_OBJECT
public:
    explicit optg(QWidget* parent = nullptr, int buttons = 2);
    int value() const;
    void set_value(int v);
    std::vector<QAbstractButton*> buttons() const;
};

class listb : public QListWidget {
    Q_OBJECT
public:
    explicit listb(QWidget* parent = nullptr);
    base::Status set_row_source(row_source rs);

private:
    row_source rs_;
};

class pagef : public QTabWidget {
    Q_OBJECT
public:
    // `colours` false keeps the toolkit's page colours (a form that replaces the frame's start).
    explicit pagef(QWidget* parent = nullptr, bool colours = true);
    QWidget* page(int n) const { return widget(n - 1); }   // 1-based
    QWidget* add_page(const std::string& caption);
    void set_page_count(int n);
    // Gives the pages back the toolkit's colours (a form that replaces the frame's start).
    void use_toolkit_colours();

private:
    bool colours_;
};

class labe : public QLabel {
    Q_OBJECT
public:
    explicit labe(QWidget* parent = nullptr, const std::string& caption = "Label1");
};

}  // namespace forms::qt
