#pragma once
// The posting grid's tests and the note-line writers.
#include <string>
#include <string_view>

#include "base/result.h"
#include "calcule/run.h"

namespace calcule {
class proc;
}

namespace ledger {

// Location `code` against a rule's pattern: equal texts (trailing blanks ignored) match; a
// location of `h` (tag `cod_g`) matches "**", a shop (kind 1) "*A", a depot (kind 3) "*D"; a
// code that `h` does not hold matches every pattern. `h` is left on the location.
base::Result<bool> is_gest(calcule::proc& p, std::string_view code, std::string_view pattern);

// The current rule's `tip_doc` against a document type: 99999 matches any.
base::Result<bool> is_docf(calcule::proc& p, int otipd);

// Analytic placeholders for a location, a counter-location and a profit centre:
// 999999/999998 goods analytic of the location/counter-location, 999997/999996 their revenue
// analytic, 999995 `ana_cp` of the profit centre (code list kind 9), 999994 the trimmed `ana`
// of the current document header; any other value unchanged.
base::Result<std::string> ana_99(calcule::proc& p, std::string_view ana_9, std::string_view codg,
                                 std::string_view locons, int c_profi);
// For one location: 999999 its goods analytic, 999997 its revenue analytic (empty for a location
// not in the arrays); any other value unchanged.
std::string ana_999(std::string_view codg, std::string_view ana_9);

// The journal of a work number from `tip_misc` (tag `nr_lucrnou`); empty when none.
base::Result<std::string> jur_of(calcule::proc& p, int nr_lucrnou);

// One note line for the current rule of `r` and the current row of `ctx.temp_3`, dated as the
// current document header `o`; nothing for a zero amount or a debit or credit synthetic that
// resolves to empty. The grid's work area is selected afterwards.
base::Status appe3nt(calcule::proc& p, run_ctx& ctx, double xxxsuma, int xnrlucr);

// Adds an amount to the line of note `xnnota` and the two accounts (one seek of tag `list`),
// appending the line when missing (dated the working date, with this call's text and the work
// number's journal). Nothing for 0 or while `p.local_contare` is false. The amount is added to
// the line as it stands on disk, under the row's lock; a commit that fails is returned.
base::Status adi_nota(calcule::proc& p, int xnnota, int xnnlucr, std::string_view xsdeb, std::string_view xadeb,
                      std::string_view xscdt, std::string_view xacdt, double xsuma, std::string_view xtext);

// The header of note `nr_nota` in `idn` (appended when missing) gets the text and the working
// date, and every line of the note in `i` is deleted. Both are left ordered by `nr_nota`;
// the changes stay in the row buffers.
base::Status stg_nota(calcule::proc& p, int nr_nota, std::string_view text);

}  // namespace ledger
