/*
 * Ties the named settings of the stock modules to numbered items of the configuration store. A
 * static descriptor table fixes the module, item, kind and scope of an option, and the `holder`
 * methods look a name up there before they touch the value maps. Values stay in memory between
 * `loadsw` and `savesw`, so a `set` reaches the store only with the next `savesw`, and a save
 * without a load writes 0 and empty texts for options not set. `fur` also passes its
 * `f_nir_nestoc` on to the numbering functions.
 */
#include "calcule/stock/holders.h"

#include <stdexcept>

#include "base/text.h"
#include "calcule/stock/numbering.h"
#include "core/comune.h"

namespace stock {

namespace {

// Per-user numbers 1..n except where the item is listed otherwise.
std::vector<option_def> numbers(std::initializer_list<const char*> names) {
    std::vector<option_def> o;
    // The item is the position in the list, so a name put in the middle moves those after it onto
    // other stored values.
    int item = 1;
    for (const char* n : names) o.push_back({item++, n, true, false});
    return o;
}

// Built on first use and not changed afterwards, which keeps the descriptor pointer held by a
// `holder` valid.
const std::vector<holder_def>& holders() {
    static const std::vector<holder_def> h = [] {
        std::vector<holder_def> v;
        holder_def fur{"fur", 1, numbers({"f_papr", "f_listeaza", "f_pretmag", "f_pretret", "f_nir_nestoc", "f_pctva"})};
        fur.options[5].per_user = false;
        v.push_back(fur);
        holder_def cli{"cli", 2,
                       numbers({"f_acc_da", "f_clins", "f_lista_fct", "f_magns", "f_nr_rd", "f_pamfc", "f_papr",
                                "f_pvamg", "f_pvgr", "f_stnegd", "f_stnegm", "f_stpvgr", "f_stpvmg", "f_listeaza",
                                "f_copiaza", "f_acc_tva", "f_bon_fin", "f_text_fin", "f_seria_fct", "f_nrf_fct",
                                "f_se_fct", "f_acc_cp", "f_fistiff", "f_dubla"})};
        // Items count from 1 and the vector from 0: item 3 is `options[2]`, `f_lista_fct`; 18 and
        // 19 are `f_text_fin` and `f_seria_fct`.
        for (int i : {3, 18, 19}) cli.options[i - 1].text = true;
        v.push_back(cli);
        holder_def ies{"iesiri", 5,
                       numbers({"f_listeaza", "f_stnegd", "f_stnegm", "f_lista_fct", "f_casa", "f_com", "f_param",
                                "f_cod_casa", "f_xonxoff", "f_cmrg1", "f_stpvgr", "f_stpvmg"})};
        for (int i : {4, 7, 8}) ies.options[i - 1].text = true;
        ies.options[9].per_user = false;
        v.push_back(ies);
        v.push_back({"tsf", 6,
                     numbers({"f_listeaza", "f_stnegd", "f_stnegm", "f_pret", "f_pretaviz", "f_save_pret",
                              "f_pretfur_mv"})});
        v.push_back({"prd", 10, numbers({"f_listeaza", "f_stnegd", "f_stnegm", "f_pcutva", "f_prdstoc"})});
        v.push_back({"intrari", 14, numbers({"f_listeaza", "f_stnegd", "f_stnegm"})});
        return v;
    }();
    return h;
}

// Cuts first and trims afterwards, so blanks that the cut leaves at the end go too.
std::string cut50(std::string_view s) { return std::string(base::rtrim(s.substr(0, std::min<size_t>(s.size(), 50)))); }

}  // namespace

const holder_def& holder_of(std::string_view name) {
    for (const auto& h : holders())
        if (name == h.name) return h;
    throw std::out_of_range("no settings holder " + std::string(name));
}

const option_def& holder::option(std::string_view name, bool text) const {
    for (const auto& o : def_->options)
        if (name == o.name && o.text == text) return o;
    throw std::out_of_range(std::string(def_->name) + " has no option " + std::string(name));
}

double holder::num(std::string_view name) const {
    // Called only for its check: an unknown name, or the name of a text option, throws here
    // instead of reading as 0.
    option(name, false);
    auto it = numbers_.find(name);
    return it == numbers_.end() ? 0 : it->second;
}

const std::string& holder::text(std::string_view name) const {
    static const std::string empty;
    option(name, true);
    auto it = texts_.find(name);
    return it == texts_.end() ? empty : it->second;
}

void holder::set(std::string_view name, double v) { numbers_[option(name, false).name] = v; }
void holder::set(std::string_view name, std::string_view v) { texts_[option(name, true).name] = cut50(v); }

void holder::loadsw(core::comune& c) {
    for (const auto& o : def_->options) {
        // The scope matters for numbers only; a text goes through the per-user call whatever
        // `per_user` says.
        if (o.text)
            texts_[o.name] = cut50(c.incarc2(def_->module, o.item));
        else
            numbers_[o.name] = o.per_user ? c.incarc4(def_->module, o.item) : c.incarc1(def_->module, o.item);
    }
    if (std::string_view(def_->name) == "cli") {
        // A stored 0 cannot be told from a missing value, so after a load these switches are never
        // 0. The defaults stay in memory until `savesw` writes them.
        for (const char* n : {"f_stpvgr", "f_pvgr", "f_pvamg", "f_stpvmg", "f_copiaza"})
            if (numbers_[n] == 0) numbers_[n] = 1;
        if (numbers_["f_acc_da"] == 0) numbers_["f_acc_da"] = 3;
        if (texts_["f_lista_fct"].empty()) texts_["f_lista_fct"] = "factura3";
        if (numbers_["f_nr_rd"] == 0) numbers_["f_nr_rd"] = 30;
    }
}

void holder::savesw(core::comune& c) {
    for (const auto& o : def_->options) {
        if (o.text)
            c.salvez2(def_->module, o.item, cut50(text(o.name)));
        else if (o.per_user)
            c.salvez4(def_->module, o.item, num(o.name));
        else
            c.salvez1(def_->module, o.item, num(o.name));
    }
}

base::Result<std::string> fur::nr_nir(calcule::proc& p, std::string_view nrf, std::string_view cod_g) {
    return stock::nr_nir(p, nrf, cod_g, static_cast<int>(num("f_nir_nestoc")));
}

base::Status fur::save_nir(calcule::proc& p, std::string_view nrf) { return stock::save_nir(p, nrf); }

}  // namespace stock
