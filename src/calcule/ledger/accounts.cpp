/*
 * Builds the texts that stand for an account and turns placeholder synthetics into real ones.
 * sir_cont makes the key, key35 brings it to a fixed width and kontmare makes the form to show.
 * in_sint9 and sint_99 both rely on placeholder_field, so they agree on what a placeholder is.
 */
#include "calcule/ledger/accounts.h"

#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/proc.h"

namespace ledger {

std::string sir_cont(std::string_view synthetic, std::string_view analytic) {
    std::string_view a = base::trim(analytic);
    if (a == "0" || a == "00") a = {};
    // The fixed width keeps accounts apart: "401" with "15" gives "401 15", while "4011" with "5"
    // gives "40115".
    std::string key = pad_to(base::trim(synthetic), 4);
    key += a;
    return key;
}

std::string key35(std::string_view synthetic, std::string_view analytic) {
    return pad_to(sir_cont(synthetic, analytic), 35);
}

namespace {
const char* placeholder_field(std::string_view synthetic) {
    auto s = base::rtrim(synthetic);
    if (s == "9999") return "cont_s";
    if (s == "9998") return "cont_ada";
    if (s == "9997") return "cont_vn";
    if (s == "9996") return "cont_ch";
    return nullptr;
}
}  // namespace

bool in_sint9(std::string_view synthetic) { return placeholder_field(synthetic) != nullptr; }

base::Result<std::string> sint_99(calcule::proc& p, std::string_view synthetic, int tip_mf) {
    const char* field = placeholder_field(synthetic);
    if (!field) return std::string(base::trim(synthetic));
    auto t = table_of(p, "tip_mf");
    if (!t) return t.error();
    auto found = seek_in(**t, "ord", tables::Value(tip_mf));
    if (!found) return found.error();
    if (!*found) return std::string();
    auto v = (*t)->get(field);
    if (!v) return v.error();
    return v->as_text();
}

// Unlike sir_cont, this keeps an analytic of "0": "401" with "0" gives "401.0".
std::string kontmare(std::string_view synthetic, std::string_view analytic) {
    std::string r(base::trim(synthetic));
    auto a = base::trim(analytic);
    if (!a.empty()) {
        r += '.';
        r += a;
    }
    return r;
}

}  // namespace ledger
