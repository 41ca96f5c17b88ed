#pragma once
// Code tables of the month and their decoders: codes into texts and names into codes, for the
// business procedures and report layouts. The in-memory ones read the lists of the
// application object (`tart`, `tart1`, `tges1`..`tges5`); the others look up the month's tables
// of a workspace under their fixed aliases (`tip_doc`, `h`, `o`, `c`) and leave the record
// pointer on the row found. Names and codes are compared whole, trailing blanks not counting.
#include <optional>
#include <string>
#include <string_view>

#include "core/app.h"

namespace tables {
class Workspace;
}

namespace core {

// Names of the system's own types and articles.
inline constexpr std::string_view d_Factura = "FACTURA";
inline constexpr std::string_view d_BonFiscal = "BON FISCAL";
inline constexpr std::string_view d_ChitFisc = "CHITANTA FISCALA";
inline constexpr std::string_view d_Borderou = "BORDEROU";
inline constexpr std::string_view txt_discount1 = "DISCOUNT TVA 0";
inline constexpr std::string_view txt_discount2 = "DISCOUNT TVA REDUSA";
inline constexpr std::string_view txt_discount3 = "DISCOUNT TVA STANDARD";

// --- over the application's lists
std::string dec_cmfd(int code, const application& a = goapp());          // article-type name, "?"
int dec_dmfc(std::string_view name, const application& a = goapp());     // article-type code, 0
int dec_cmfs(int code, const application& a = goapp());                  // stock class 1..4, else 0
int f_tip_g(std::string_view cod_g, const application& a = goapp());     // location kind, 0
int f_tipgs(std::string_view cod_g, const application& a = goapp());     // valuation class 1..5, 0
std::string f_tipgsc(std::string_view cod_g, const application& a = goapp());  // its text, empty

// --- fixed texts
std::string dec_ge(int tip_gest);   // location kind: "Amanunt", "Consum", ..., "?"
std::string dec_art15(int tip_art); // document kind, long text, "?"
std::string decart15(int tip_art);  // document kind, short text, "?"
// Line kind; kinds 6 and 7 add the trimmed counter-location (`in` chooses the text of 7).
std::string dec_art3(int tip_art, std::string_view locons, bool in);

// --- over the month's tables of a workspace
std::string dec_doc(tables::Workspace& ws, int code);              // `tip_doc` by `ord`: name, blank
int dec_cdoc(tables::Workspace& ws, std::string_view name);        // `tip_doc` by `denum`: code, 0
std::string dec_gest(tables::Workspace& ws, std::string_view cod_g);  // `h` by `cod_g`: `gest`, blank
std::string dec_art15(tables::Workspace& ws);                      // of the current row of `o`
std::string decart15(tables::Workspace& ws);
// Of the current row of `c` (the counter-location and direction always from that row).
std::string dec_art3(tables::Workspace& ws, std::optional<int> tip_art = std::nullopt);

// --- lists nothing fills, and obsolete decoders
inline std::string dec_pr(int) { return "?"; }
inline int dec_cpr(std::string_view) { return 0; }
inline std::string dec_ret(int) { return "?"; }
inline int dec_cret(std::string_view) { return 0; }
void dectip12();   // only shows "nu folosi !!!!! goapp.dectip12"
void decden12();
inline int a_prg(int /*linia*/ = 0, int /*rd*/ = 0) { return 1; }

}  // namespace core
