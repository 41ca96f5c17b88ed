#pragma once
// What the stock procedures read of the working month, in memory: the location's row, the
// movement lines of the location with their document's date and partner, the articles and their
// types, the partners' names.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/date.h"
#include "base/result.h"

namespace calcule {
class proc;
}

namespace stock {

struct location {
    std::string cod_g, ana_mag, ctamb;
    int tip_stoc = 0, tip_gest = 0;
};

struct line {
    std::string refer, den_m, cod_f;  // trailing blanks cut
    int tip_art = 0, tip_mf = 0;
    bool in = false;
    double cant = 0, pret_in = 0, pret_mag = 0, pret_out = 0, tva_v = 0, dif_pret = 0;
    bool has_doc = false;
    base::Date doc_date;
    uint32_t recno = 0;
};

struct article {
    std::string cod, um;
    int tip_mf = 0;
    double tva = 0;
};

struct month_data {
    location loc;
    bool loc_found = false;
    std::vector<line> lines;  // of the location, in record order
    std::unordered_map<std::string, article> articles;
    std::unordered_map<int, int> type_stoc;  // tip_mf ord -> stoc class
    std::unordered_map<std::string, std::string> partners;

    // `cod_g` as stored (six characters, compared after cutting trailing blanks).
    static base::Result<month_data> load(calcule::proc& p, std::string_view cod_g);

    const article* find_article(const std::string& den_m) const {
        auto it = articles.find(den_m);
        return it == articles.end() ? nullptr : &it->second;
    }
    // The stock class of a type; -1 without a type row.
    int type_class(int tip_mf) const {
        auto it = type_stoc.find(tip_mf);
        return it == type_stoc.end() ? -1 : it->second;
    }
    // A type row exists and its class is not 2 (not stocked).
    bool stocked_type(int tip_mf) const {
        int c = type_class(tip_mf);
        return c != -1 && c != 2;
    }
    std::string partner_name(const std::string& cod_f) const {
        auto it = partners.find(cod_f);
        return it == partners.end() ? std::string() : it->second;
    }
};

}  // namespace stock
