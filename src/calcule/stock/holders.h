#pragma once
// The stock modules' settings holders, from one table of descriptors: `fur` (module 1), `cli`
// (2), `iesiri` (5), `tsf` (6), `prd` (10), `intrari` (14). Each option is a number or a text,
// per user or company-wide, stored in the configuration store by module and item.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace core {
class comune;
}
namespace calcule {
class proc;
}

namespace stock {

struct option_def {
    int item = 0;
    const char* name = "";
    bool per_user = true;
    bool text = false;
};

struct holder_def {
    const char* name = "";
    int module = 0;
    std::vector<option_def> options;
};

// The six descriptors, by holder name.
const holder_def& holder_of(std::string_view name);

class holder {
public:
    explicit holder(const holder_def& def) : def_(&def) {}
    const holder_def& def() const { return *def_; }

    // Reads every option in item order through the form's data layer (per-user numbers `incarc4`,
    // per-user texts `incarc2`, company-wide numbers `incarc1`), then applies the defaults after
    // loading (`cli`: "factura3", 30, 3, and 1 for five switches).
    void loadsw(core::comune& comune1);
    // Writes every option in item order (texts cut to 50).
    void savesw(core::comune& comune1);

    // An option by name: 0 / empty until loaded; an unknown name is a programming error (throws).
    double num(std::string_view name) const;
    const std::string& text(std::string_view name) const;
    void set(std::string_view name, double v);
    void set(std::string_view name, std::string_view v);

private:
    const option_def& option(std::string_view name, bool text) const;
    const holder_def* def_;
    std::map<std::string, double, std::less<>> numbers_;
    std::map<std::string, std::string, std::less<>> texts_;
};

struct fur : holder {
    fur() : holder(holder_of("fur")) {}
    base::Result<std::string> nr_nir(calcule::proc& p, std::string_view nrf, std::string_view cod_g);
    base::Status save_nir(calcule::proc& p, std::string_view nrf);
};
struct cli : holder {
    cli() : holder(holder_of("cli")) {}
};
struct iesiri : holder {
    iesiri() : holder(holder_of("iesiri")) {}
};
struct tsf : holder {
    tsf() : holder(holder_of("tsf")) {}
};
struct prd : holder {
    prd() : holder(holder_of("prd")) {}
};
struct intrari : holder {
    intrari() : holder(holder_of("intrari")) {}
};

}  // namespace stock
