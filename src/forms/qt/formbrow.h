#pragma once
// `formbrow`: the browse form. A sortable grid with an optional filter row and a row count on
// the first page of a page frame, and the buttons Add (F2), Modify (F3) and Delete (F4); Add
// and Modify open the edit form named by `forma_modi` with a row id and, when it closes, find
// the row with the id it returns. Each list form supplies `stg1` (and `req1` where the default
// does not fit).
#include <cstdint>
#include <string>
#include <vector>

#include "forms/filter.h"

#include "forms/qt/formb.h"

namespace forms::qt {

class bt;
class grd;
class grdfiltru;
class labe;
class pagef;

class formbrow : public formb {
    Q_OBJECT
public:
    explicit formbrow(QWidget* parent = nullptr);

    std::string forma_modi;   // name of the edit form of Add and Modify
    std::string nume_id;      // id field of the grid's rows
    bool cu_filtru = true;    // the filter row is shown and attached

    pagef* Pagef1;
    grd* Grd1;
    grdfiltru* Grdfiltru1;
    labe* lbl_inregistrari;
    bt* Btnota1;
    bt* Btcontare1;
    bt* Btnou1;
    bt* Btprint1;
    bt* Btmodi1;
    bt* Btstg1;

    void Load() override;
    bool Init() override;
    void Destroy() override;

    // The list's re-query: a view behind the grid runs again, the grid's rows are read again,
    // counted, the pointer on the first row.
    virtual void req1();
    // The filter row's terms in SQL mode (none in table mode): a list over a view keeps the rows
    // that `forms::sql_terms_match` accepts; the typed texts are bound values.
    std::vector<forms::sql_term> filter_terms() const;
    // Add, Modify and Delete.
    virtual void add();
    virtual void modify();
    virtual void stg1() {}

protected:
    void members_init() override;
    void Activate() override;
    // Add and Modify: open the edit form with an id and find the row it returns.
    void edit_row(int64_t id);
    // The filter row's start.
    void start_filter();
};

}  // namespace forms::qt
