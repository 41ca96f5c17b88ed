/*
 * Looks up a fiscal code in one of two ways and spreads the answer over seven values that are read
 * by position. `valid_cif_mf` exchanges DBF tables with an outside program through a temporary
 * folder; `valid_cif_mf_ccha` sends two web requests on one session and cuts the values out of the
 * HTML with `curat_html1`. Both turn the code into text with `code_text` and pass the name through
 * `fara_sc`.
 */
#include "calcule/partners/lookup.h"

#include <stdlib.h>

#include <cmath>
#include <system_error>

#include "base/clock.h"
#include "base/codepage.h"
#include "base/text.h"
#include "core/app.h"
#include "core/tempdir.h"
#include "platform/net/http.h"
#include "platform/os.h"
#include "tables/dbf/table.h"
#include "tables/expr/expr.h"

namespace partners {
namespace fs = std::filesystem;
using tables::Value;

lookup_settings& lookup_config() {
    static lookup_settings s;
    return s;
}

namespace {

// A numeric code as its digits; a text trimmed.
std::string code_text(const Value& code) {
    // Printed 15 wide without decimals, then trimmed, so 1234567.0 gives "1234567". NaN and
    // infinity give an empty text.
    if (code.is_number()) {
        double n = code.as_number();
        if (!std::isfinite(n)) return {};
        return std::string(base::trim(tables::str_number(n, 15, 0)));
    }
    return std::string(base::trim(code.as_text()));
}

// Later code indexes 0 to 6 unchecked, so both lookups call this first. A vector that already has
// seven elements keeps its values.
void seven(std::vector<Value>& cui_rez) {
    if (cui_rez.size() != 7) cui_rez.resize(7, Value(std::string()));
}

fs::path program_folder() {
    fs::path dir = core::goapp().cale_prg;
    if (dir.empty()) {
        std::error_code ec;
        dir = fs::current_path(ec);
    }
    return dir;
}

// The file of the folder whose name matches without regard to case.
fs::path find_file(const fs::path& dir, std::string_view name) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (base::iequal(e.path().filename().string(), name)) return e.path();
    return {};
}

// A new folder of the user's own temporary folder, removed with the object.
struct exchange_folder {
    fs::path path;
    ~exchange_folder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

base::Result<fs::path> make_exchange_folder() {
    auto dir = core::user_temp_dir();
    if (!dir) return dir.error();
    std::string tmpl = (*dir / "anaf_tva-XXXXXX").string();
    // `mkdtemp` overwrites the six X's in place, so it needs a writable buffer that ends in a NUL.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        return base::make_error(tables::err::invalid_path, "nu se poate crea un dosar in " + dir->string());
    return fs::path(buf.data());
}

base::Status write_tmp_tva1(const fs::path& folder, const std::string& code) {
    tables::FieldDef f;
    f.name = "COD_F";
    f.type = 'C';
    f.width = 11;
    auto t = tables::Table::create(folder / "tmp_tva1.dbf", {f});
    if (!t) return t.error();
    if (auto s = (*t)->append_blank(); !s) return s;
    if (auto s = (*t)->replace(0, Value(code.substr(0, 11))); !s) return s;
    // The row has to leave this process before the outside program looks for it.
    return (*t)->flush();
}

std::string text_field(tables::Table& t, std::string_view name) {
    auto v = t.get(name);
    return v ? v->as_text() : std::string();
}

}  // namespace

std::string fara_sc(std::string_view name) {
    // The match is case-sensitive, and a name without the prefix comes back neither trimmed nor
    // cut. "SC ALFA SRL" gives " ALFA SRL" from index 2, then "ALFA SRL".
    if (name.substr(0, 3) != "SC ") return std::string(name);
    std::string_view rest = base::trim(name.substr(2));
    return std::string(rest.substr(0, 150));
}

std::optional<std::string> valid_cif_mf(calcule::proc& p, const Value& code, std::vector<Value>& cui_rez, bool,
                                        std::string* mesaj) {
    seven(cui_rez);
    const std::string cod = code_text(code);
    auto folder = make_exchange_folder();
    if (!folder) {
        p.Error(folder.error(), "valid_cif_mf");
        return std::nullopt;
    }
    // Owns the folder from here on, so each later return removes it. The answer table, declared
    // later, is destroyed before the folder goes.
    exchange_folder keep{*folder};
    if (!p.check(write_tmp_tva1(*folder, cod), "valid_cif_mf")) return std::nullopt;

    const fs::path program = program_folder() / "prg" / "anaf_tva";
    auto ran = platform::run_program(program, {base::to_dmy(base::today()), folder->string()});
    if (!ran) {
        p.Error(ran.error(), "valid_cif_mf");
        return std::nullopt;
    }
    fs::path answer = find_file(*folder, "tmp_tva2.dbf");
    if (answer.empty()) {
        p.Error(base::make_error(tables::err::file_not_found, "anaf_tva nu a lasat tmp_tva2"), "valid_cif_mf");
        return std::nullopt;
    }
    tables::OpenOptions opt;
    opt.read_only = true;
    auto t = tables::Table::open(answer, opt);
    if (!t) {
        p.Error(t.error(), "valid_cif_mf");
        return std::nullopt;
    }
    tables::Table& tva2 = **t;
    // An unknown code is an ordinary result: no error handler is called, and `cui_rez` has not
    // been filled yet.
    auto not_found = [&]() -> std::optional<std::string> {
        if (mesaj) *mesaj = std::string(nu_exista_cod);
        return std::nullopt;
    };
    if (!tva2.go_top() || tva2.eof()) return not_found();
    auto actual = tva2.get("e_actual");
    // A missing `e_actual` counts as false.
    if (!actual || !actual->as_bool()) return not_found();

    std::string name = p.diacritice(text_field(tva2, "den_sc"), true);
    name = fara_sc(name);
    cui_rez[0] = Value(name);
    cui_rez[1] = Value(p.diacritice(text_field(tva2, "adresa"), true));
    auto e_tva = tva2.get("e_tva");
    cui_rez[4] = Value(e_tva ? e_tva->as_number() : 0.0);
    cui_rez[6] = Value(p.diacritice(text_field(tva2, "loco"), true));
    return name;
}

namespace {

// A label's position is the index it fills in `cui_rez`, so the order must not change. The text
// must match the page's bytes exactly.
constexpr std::string_view mf_labels[7] = {
    "Denumire platitor:",
    "Adresa:",
    "Judetul:",
    "Comertului:",
    "Taxa pe valoarea adaugata (data luarii in evidenta):",
    "Codul postal:",
    "Stare societate:",
};

// Searches on behind each match in the source, so inserted text is not matched again. `what` must
// not be empty, or `from` would stop advancing.
void replace_all(std::string& s, std::string_view what, std::string_view with) {
    std::string out;
    out.reserve(s.size());
    size_t from = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, from)) {
        out.append(s, from, at - from);
        out.append(with);
        from = at + what.size();
    }
    out.append(s, from, std::string::npos);
    s = std::move(out);
}

// Windows-1250 text of an answer (a page that says it is UTF-8 is converted).
std::string page_text(const platform::net::Response& r) {
    std::string ct = base::ascii_lower(r.content_type);
    if (ct.find("utf-8") != std::string::npos && base::valid_utf8(r.body))
        return base::from_utf8(r.body, base::CodePage::cp1250);
    return r.body;
}

}  // namespace

// Works on the first occurrence of the label. Behind it, "</td><td>SC X SRL</td></tr>" is cut to
// "</td><td>SC X SRL</td><", the tags are dropped and "SC X SRL" remains.
std::string curat_html1(std::string_view page, std::string_view label) {
    if (label.empty()) return {};
    size_t at = page.find(label);
    if (at == std::string_view::npos) return {};
    std::string s(page.substr(at + label.size(), 500));
    size_t tr = base::ascii_lower(s).find("</tr>");
    // The "<" of the end tag stays and, with no ">" behind it, ends the loop below.
    if (tr != std::string::npos) s.resize(tr + 1);
    std::string plain;
    plain.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '<') {
            size_t close = s.find('>', i);
            if (close == std::string::npos) break;
            i = close;
            continue;
        }
        plain += s[i];
    }
    replace_all(plain, "&nbsp;", " ");
    std::string t;
    for (char c : plain) {
        // Line breaks vanish without leaving a blank, while a tab becomes one.
        if (c == '\r' || c == '\n') continue;
        t += c == '\t' ? ' ' : c;
    }
    t = std::string(base::trim(t));
    std::string single;
    for (char c : t) {
        if (c == ' ' && !single.empty() && single.back() == ' ') continue;
        single += c;
    }
    // A value that is just "null" turns into a blank here and into an empty text in the last trim.
    replace_all(single, "null", " ");
    for (char& c : single) {
        // `char` may be signed; without the cast, 226 would then be -30 and match no case.
        switch (static_cast<unsigned char>(c)) {
            case 226: c = 'a'; break;
            case 238: c = 'i'; break;
            case 186: c = 's'; break;
            case 254: c = 't'; break;
            case 194: c = 'A'; break;
            case 206: c = 'I'; break;
            case 170: c = 'S'; break;
            case 222: c = 'T'; break;
            default: break;
        }
    }
    return std::string(base::trim(single));
}

std::string valid_cif_mf_ccha(calcule::proc& p, const Value& code, std::vector<Value>& cui_rez, int& errsite,
                              bool show) {
    seven(cui_rez);
    const std::string cod = code_text(code);
    errsite = 0;
    for (int i = 0; i < 6; ++i) cui_rez[static_cast<size_t>(i)] = Value(std::string());
    const lookup_settings& cfg = lookup_config();
    platform::net::Options opt;
    opt.ca_file = cfg.ca_file;
    opt.timeout = cfg.timeout;
    opt.verify_peer = true;
    platform::net::Session session(opt);
    std::string base_url = cfg.mf_base;
    while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
    // Both requests leave through here on failure, so no partly filled result gets out.
    auto failed = [&]() {
        errsite = -1;
        for (auto& v : cui_rez) v = Value(std::string());
        p.err("situl MFinante nu raspunde, verificarea se intrerupe");
        return std::string();
    };

    auto first = session.get(base_url + "/codfiscal/pjuridice.html");
    if (!first || !first->success()) return failed();
    const std::string& form = first->body;
    std::string token;
    const std::string marker = "/agenticod.html?cap=";
    // Found in a lowercased copy but cut from the original: lowering ASCII keeps the offsets
    // equal, and the token keeps its case. The marker must itself be lowercase. Without it the
    // token stays empty and the form is still sent.
    size_t at = base::ascii_lower(form).find(marker);
    if (at != std::string::npos) {
        size_t from = at + marker.size();
        size_t quote = form.find('"', from);
        token = form.substr(from, quote == std::string::npos ? std::string::npos : quote - from);
    }

    auto second = session.post_form(base_url + "/codfiscal/codfiscal.html",
                                    {{"cod", cod}, {"cap", token}, {"B1", "VIZUALIZARE"}});
    if (!second || !second->success()) return failed();
    const std::string page = page_text(*second);
    for (size_t i = 0; i < 7; ++i) cui_rez[i] = Value(curat_html1(page, mf_labels[i]));
    cui_rez[0] = Value(fara_sc(cui_rez[0].as_text()));
    std::string reg = cui_rez[3].as_text();
    std::erase(reg, ' ');
    cui_rez[3] = Value(reg);
    if (show) {
        auto file = core::new_temp_file("info", ".html");
        if (!file) {
            p.Error(file.error(), "valid_cif_mf_ccha");
        } else {
            FILE* f = std::fopen(file->c_str(), "wb");
            if (f) {
                // The bytes go out as received, not as the converted `page`; failing to write them
                // leaves the result untouched.
                std::fwrite(second->body.data(), 1, second->body.size(), f);
                std::fclose(f);
                platform::shellexecute(file->string(), {}, "open", 1);
            }
        }
    }
    return cui_rez[0].as_text();
}

}  // namespace partners
