#pragma once
// Which rules of the posting grid `r` post an amount of a document. Each chosen rule writes one
// note line through `appe3nt` with the amount, negated for a rule whose `semn` is 2; rules are
// not exclusive (two matching rules post the amount twice); a zero amount posts nothing.
#include <optional>
#include <string_view>

#include "base/result.h"
#include "calcule/run.h"

namespace calcule {
class proc;
}

namespace ledger {

// Document filter: rules of the work number and value kind whose `tip_marfa` is the article type
// or 99999, whose location pattern matches the location, whose `tip_doc` matches the document
// type (`is_docf`), whose counter-location pattern matches a given (non-empty) counter-location,
// and whose `cm` equals a given (non-zero) asset group; in the grid's row order. The profit
// centre reaches the lines only through the placeholder 999995 of the grouped row.
base::Status nt3_4(calcule::proc& p, run_ctx& ctx, int n_nrlucr, int n_lace, int n_tipmf, std::string_view n_codg,
                   std::string_view n_locons, int n_grupa, int n_tipdoc, double n_val, int n_c_profi = 0);

// Filter with counter-location: the rules of the work number and value kind (tag `ord5`) whose
// location and counter-location patterns match; with an article type given, `tip_marfa` must be
// exactly that type (99999 is then no wildcard). Document type and `cm` are not tested.
base::Status nt3_5(calcule::proc& p, run_ctx& ctx, int n_nrlucr, int n_lace, std::string_view n_cg1,
                   std::string_view n_cg2, double n_val, std::optional<int> n_tip_mf = std::nullopt);

// Pattern keys (tag `ord2`): the first rule of the grouped row's location code, the first of
// "**" and the first of "*A" post, at most one rule per key; nothing else is tested.
base::Status nt3_2(calcule::proc& p, run_ctx& ctx, int n_nrlucr, int n_lace, double n_val);

// Production selection (work numbers 10 and 11): the rules of the work number (tag
// `nr_lucrnou`) whose location pattern matches the grouped row's location, whose `tip_marfa`
// equals its article type exactly and whose `cm` equals the production type `crt_prd` of the
// order `comz` whose `refer` is the row's document (0 without one). A rule of value kind 1
// posts the input value, any other its output value.
base::Status nt3_prod(calcule::proc& p, run_ctx& ctx, int n_nrlucr, double input_value, double output_value);

}  // namespace ledger
