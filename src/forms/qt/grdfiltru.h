#pragma once
// `grdfiltru`: the filter row over a data grid. Each column holds a typed filter text (at most
// 50 characters) and an operator shown in its header; leaving a cell, clicking a header or
// choosing from the row's menu rebuilds the filter. Table mode makes it the filter of the
// grid's record source; SQL mode hands its terms to the form's `req1`.
#include <optional>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>

#include "forms/filter.h"

class QLineEdit;

namespace forms::qt {

class grd;

class grdfiltru_model : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int columns = 0;
    std::vector<int>* operators = nullptr;
    int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : 1; }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : columns; }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    void reset(int n) {
        beginResetModel();
        columns = n;
        endResetModel();
    }
    void headers_changed() { emit headerDataChanged(Qt::Horizontal, 0, std::max(0, columns - 1)); }
};

class grdfiltru : public QTableView {
    Q_OBJECT
public:
    explicit grdfiltru(QWidget* parent = nullptr);

    std::string crecordsourcecursor = "crs_filtre";
    bool lisattached = false;
    QPointer<grd> osourcegrid;
    std::string parent_recordsource;
    std::string sir_filtru;
    bool filtrupedbf = true;
    std::string u_filtru_extern;           // the form's own condition, an expression of the engine
    std::vector<std::string> den_filtre;
    std::vector<int> toperator;
    std::vector<std::optional<std::string>> val_ini;  // never filled by the row itself

    void attachtogrid(grd* grid);
    // Rebuilds and applies the filter; with `force` false only when a typed text differs from
    // its entry in `val_ini`.
    void filtreaza(bool force = true);
    void filtreaza_pe_dbf();
    void rk1(int column);    // the shortcut menu of a header or a cell
    void rk2(int column);    // a header click: the next operator
    void eventhandler();
    // The data grid goes away: the row follows it no more.
    void detach();

    // The typed text of a column (UTF-8) and its cell.
    std::string text(int column) const;
    void set_text(int column, const std::string& text);
    QLineEdit* cell(int column) const;
    // The SQL mode's terms of the last rebuild, for the form's query.
    const std::vector<sql_term>& sql_terms() const { return sql_terms_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    std::vector<filter_column> columns_now() const;
    void place();
    void copy_columns();
    void set_headers();
    void apply_menu_choice(int column, int choice);

    grdfiltru_model* model_;
    std::vector<QLineEdit*> cells_;
    std::vector<sql_term> sql_terms_;
    int instance_;
    bool first_height_done_ = false;
    bool bound_ = false;
};

}  // namespace forms::qt
