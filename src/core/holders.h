#pragma once
// Two small holders of the business-procedure library: `pvsp`, four per-user settings of the
// transfers module (module 6, items 1 to 4 of the configuration store, through the form's
// `comune1`), and `mf`, the next inventory number of a fixed asset or an inventory object over
// the tables `s`, `c`, `k` and `tip_mf` of the caller's workspace.
#include "core/comune.h"

namespace tables {
class Workspace;
}

namespace core {

class pvsp {
public:
    explicit pvsp(comune& comune1) : comune1_(comune1) {}
    double f_listeaza = 0, f_stnegd = 0, f_stnegm = 0, f_pret = 0;
    void loadsw();
    void savesw();

private:
    comune& comune1_;
};

class mf {
public:
    explicit mf(tables::Workspace& ws) : ws_(ws) {}
    // One above the larger of the highest `nrinv` of the cards of that kind and the highest
    // `chelt_fab` of the month's lines of articles of the type `goapp().s_mf` / `s_oi`; the two
    // maxima are left as the cursors `temp1` and `temp2`.
    int newmf();
    int newoi();

private:
    int next(int kind, int type_code);
    tables::Workspace& ws_;
};

}  // namespace core
