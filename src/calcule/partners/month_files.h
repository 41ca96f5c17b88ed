#pragma once
// The partner procedures' view of a company: partners, instruments and document types read
// once into maps, and another month's files opened under their own aliases only when present.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/result.h"
#include "tables/dbf/table.h"

namespace calcule {
class proc;
}

namespace partners {

struct partner_info {
    std::string den_b, cod;
    int tip = 0, tva = 0;
};
struct instrument_info {
    std::string den_b;
    int valuta = 0;
};

struct company_maps {
    std::map<std::string, partner_info> partners;    // by trimmed cod_f
    std::map<int, instrument_info> instruments;      // by crt
    std::map<int, int> dp;                           // document type -> dp
    const partner_info* partner(const std::string& cod_f) const;
    const instrument_info* instrument(int bc) const;
    bool counts(int tip_doc) const;                  // a type with dp 1
};
// Reads `l`, `banci` and `tip_doc` of the form's workspace (a missing `banci` or `tip_doc` reads empty).
base::Result<company_maps> read_company(calcule::proc& p);

// Opens table `crt` of the month of `month` in area `area` under `alias` when its file exists;
// nullptr when it does not (nothing created).
base::Result<tables::Table*> open_month(calcule::proc& p, int crt, base::Date month, int area, const std::string& alias);

// Visits every row of the table in record order (deleted rows hidden as the workspace says).
base::Status each_row(tables::Table& t, const std::function<base::Status(tables::Table&)>& f);

std::string trimmed(std::string_view s);
// Account in display form: synthetic, and "." analytic when the analytic is not empty.
std::string kont_of(std::string_view sint, std::string_view ana);

}  // namespace partners
