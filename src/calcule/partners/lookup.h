#pragma once
// Fiscal-code lookups: the outside VAT-status program `anaf_tva`, and the public fiscal-code
// pages of the Ministry of Finance. Both fill the caller's seven-element result `cui_rez`.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calcule/proc.h"
#include "tables/value.h"

namespace partners {

// Where the lookups go. The base address is HTTPS and its certificate is verified (against
// `ca_file` when given, else the system's certificates).
struct lookup_settings {
    std::string mf_base = "https://www.mfinante.gov.ro";  // scheme and host of the fiscal-code pages
    std::filesystem::path ca_file;
    std::chrono::milliseconds timeout{30000};
};
// The settings in force (the application sets them; tests point them at their own server).
lookup_settings& lookup_config();

// The text valid_cif_mf gives for a code the program does not know.
inline constexpr std::string_view nu_exista_cod = "Nu exista agent economic cu acest cod fiscal";

// Asks the program "prg/anaf_tva" of the program folder (`cale_prg`; the current folder when
// empty): `tmp_tva1` (cod_f C(11), one row holding the code) is written in a new folder of the
// user's own temporary folder, the program is started with today's date (dd/mm/yyyy) and that
// folder as its arguments, and `tmp_tva2` (e_actual, den_sc, adresa, e_tva, loco) is read back
// from there. Fills elements 1 (name, folded, without a leading "SC "), 2 (address, folded),
// 5 (VAT status) and 7 (state, folded). nullopt when the code is not found (`mesaj`, when given,
// then holds `nu_exista_cod`) or the program cannot be run or leaves no `tmp_tva2` (after the
// error handler); else the name.
std::optional<std::string> valid_cif_mf(calcule::proc& p, const tables::Value& code, std::vector<tables::Value>& cui_rez,
                                        bool show = false, std::string* mesaj = nullptr);

// Reads the fiscal-code pages: a GET of "/codfiscal/pjuridice.html" for the form's token, then
// on the same session (its cookies kept) a form-encoded POST of the code and the token to
// "/codfiscal/codfiscal.html"; the seven elements come from the answer (Windows-1250) through
// `curat_html1`. `errsite` 0 when both requests were answered with a 2xx status; otherwise -1,
// the warning "situl MFinante nu raspunde, verificarea se intrerupe", and empty elements.
// With `show`, the answer page is written to a new file of the user's own temporary folder and
// opened with the desktop's program. Returns element 1.
std::string valid_cif_mf_ccha(calcule::proc& p, const tables::Value& code, std::vector<tables::Value>& cui_rez,
                              int& errsite, bool show = false);

// The plain text after the label in the page (the first 500 characters after it, up to the
// row's end tag, without tags, entities of blanks, line breaks, runs of blanks and "null",
// Romanian letters of Windows-1250 folded); empty when the label is not in the page.
std::string curat_html1(std::string_view page, std::string_view label);

// "SC " at the start of a name: the text from its third character on, trimmed, at most 150.
std::string fara_sc(std::string_view name);

}  // namespace partners
