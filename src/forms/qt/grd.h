#pragma once
// `grd`: the grid of every list. Its model reads the record source's rows on demand through a
// row list (forms::rowset) with a small cache, so a table of any size opens at once. A header
// click sorts the rows in the model (Shift+click combines columns); a typed character starts
// the incremental search; Enter, Tab and Down move one row down; the shortcut menu exports the
// rows. The grid's current row is the record source's record pointer.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QDialog>
#include <QPointer>
#include <QTableView>

#include "base/result.h"
#include "forms/colors.h"
#include "forms/rowset.h"
#include "forms/sortgrid.h"

class QLineEdit;
class QTimer;

namespace tables {
class Workspace;
class Table;
}

namespace forms {
class gridimage;
}

namespace forms::qt {

class grd_model : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit grd_model(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void reset(tables::Table* t, std::vector<int> fields, std::vector<QString> headers);
    rowset* rows() { return rows_.get(); }
    tables::Table* table() const { return rows_ ? &rows_->table() : nullptr; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // Display state set by the grid.
    int current_row = -1;
    int hover_column = -1;
    std::vector<bool> bold;           // by column
    std::vector<bool> coloured;       // column background `cul2_bg` (fagri_coloanelero)
    std::vector<QString> tooltips;
    bool decorated = true;            // header colours and tool tips
    QFont header_font;                // the grid's font (it scales with the form)
    // Texts are decoded in this code page in place of the table's (a table of UTF-8 text).
    std::optional<base::CodePage> codepage;

    // Data role that tells whether a cell holds a number.
    static constexpr int number_role = Qt::UserRole + 1;

    void changed_all();

private:
    std::unique_ptr<rowset> rows_;
    std::vector<int> fields_;
    std::vector<QString> headers_;
};

class grd : public QTableView {
    Q_OBJECT
public:
    struct column {
        std::string control_source;   // "alias.field" (or "field")
        std::string header;           // UTF-8
        int width = 0;                // 0: as the view sizes it
        std::string tag;              // a Tag beginning with "1" leaves the column out of the search
        // A picture control that paints the column's cells: each row's picture is the value of
        // the column's field (by default the field the control's `mycontrolsource` names).
        forms::gridimage* picture = nullptr;
    };

    explicit grd(QWidget* parent = nullptr);
    ~grd() override;

    // --- properties
    bool DeleteMark = false;
    int HighlightStyle = 1;
    std::string cale_temp;                         // folder of the export files
    bool downpeenter = true;
    std::string sir_caut;
    std::string cu_cautare = "1111111111111111";
    bool is_resizable = true;
    std::optional<rgb> old_bkcolor, old_fcolor;
    bool fagri_coloanelero = false;
    uint32_t reccrt = 0;
    forms::sort_state sorting;                     // alciteleashift, order_coloane, order_sir_cimpuri
    std::vector<std::string> cols;                 // field name of each column, upper case, no alias

    // --- record source and columns
    void set_record_source(tables::Workspace& ws, const std::string& alias);
    const std::string& record_source() const { return alias_; }
    tables::Workspace* workspace() const { return ws_; }
    tables::Table* table() const;
    // The columns; the grid's sorting, search and row colour apply to a grid with columns.
    void set_columns(std::vector<column> columns);
    // One column per field of the record source.
    void set_all_fields();
    const std::vector<column>& columns() const { return columns_; }
    rowset* rows() {
        ensure_rows();
        return model_->rows();
    }
    grd_model* grid_model() const { return model_; }
    // The text a cell paints: its value, or asterisks when a number is wider than its cell
    // (a number is never shown cut).
    QString shown_text(int row, int column) const;

    // --- rows and record pointer, in the grid's order
    // Reads the rows again (after the filter changed or rows were added or deleted); the record
    // pointer stays on its row when that row is still listed.
    base::Status requery();
    // Shows values again and puts the current row on the record pointer.
    void refresh();
    base::Status go_top();
    base::Status skip(long n = 1);
    base::Status go_row(size_t row);
    // The grid row of the record pointer; nullopt past the last row.
    std::optional<size_t> current_row() const;
    size_t row_count() const;
    // The first row whose field equals the value (by the host's comparison); past the end when none.
    base::Status locate(const std::string& field, const tables::Value& value);

    // --- the Part's operations
    void sortgrid(int column, bool shift);
    // A key in a cell of a searchable column; true when the grid handled it.
    bool kp(int code, int shift);
    bool cauta(int code, int shift, const std::string& alias, const std::string& field);
    void rk1(int entry, const std::string& alias);
    void AfterRowColChange(int column);
    // Field of a column (its control source after the dot) and the table it reads.
    std::string column_field(int column) const;
    // A filter row that follows this grid; it is let go when the grid goes.
    void add_follower(class grdfiltru* f);

signals:
    void row_changed();
    // The columns were set anew (a filter row over the grid attaches again).
    void columns_changed();
    void cell_clicked();
    void cell_double_clicked();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    // Reads the rows when the record source or the columns changed since they were last read.
    void ensure_rows() const;
    void rebuild();
    void update_headers();
    void show_row(std::optional<size_t> row);
    bool searchable(int column) const;

    tables::Workspace* ws_ = nullptr;
    std::string alias_;
    std::vector<column> columns_;
    grd_model* model_;
    class cell_delegate* delegate_;
    bool syncing_ = false;
    mutable bool stale_ = false;
    int last_column_ = 0;
    std::string typed_;
    QTimer* refresh_timer_ = nullptr;
    std::vector<QPointer<class grdfiltru>> followers_;
};

// The search dialog: the user types the text to find, starting from the typed character; the
// record pointer of the grid's source moves to the first row of the grid whose column begins with it.
class cautator : public QDialog {
    Q_OBJECT
public:
    cautator(grd* grid, int column, const std::string& start);
    QLineEdit* edit() const { return edit_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void search(const QString& text);
    grd* grid_;
    int column_;
    QLineEdit* edit_;
};

// The text a grid shows for a value of a field.
QString grid_text(const tables::Value& v, const tables::FieldDef& f, base::CodePage cp);

}  // namespace forms::qt
