/*
 * Settles where the e-invoice register keeps its data and where its installation lies, and derives
 * the other paths from these two folders. Both start as the folder of the executable; the settings
 * file may change either, and the command line then has the last word on the program folder. Bad
 * input ends the choice with an error text for the user. The result goes to app1::set_folders,
 * which has to run before the path methods give useful answers.
 */
#include "einvoice/app1.h"

#include "core/helpers.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "base/text.h"
#include "core/fold.h"
#include "einvoice/detail.h"
#include "einvoice/efact.h"
#include "forms/functii.h"
#include "tables/errors.h"

namespace einvoice {

namespace fs = std::filesystem;

namespace {

base::Error bad_option(const std::string& text) { return base::make_error(tables::err::invalid_path, text); }

// A path of the command line or the settings, absolute and without "." and ".." parts.
fs::path resolve(const fs::path& p, const fs::path& base_dir) {
    // Works on the text of the path alone, without looking at the disk or following links: "../x"
    // against "/opt/app" gives "/opt/x".
    fs::path abs = (p.is_absolute() ? p : base_dir / p).lexically_normal();
    // A trailing separator leaves an empty file name; "/a/b/" becomes "/a/b", while the root "/"
    // has no relative part and stays whole.
    if (abs.has_relative_path() && abs.filename().empty()) abs = abs.parent_path();
    return abs;
}

// A path that cannot be examined counts as missing instead of throwing.
bool exists_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

// Takes the settings as text and does not open the file itself. The first faulty line or option
// ends it with an error; when a key or option is repeated, the last one wins.
base::Result<folders> choose_folders(const std::vector<std::string>& args, const fs::path& exe_dir,
                                     std::string_view settings_text) {
    folders f{exe_dir.lexically_normal(), exe_dir.lexically_normal()};

    // The settings file: "key = value" lines; blank lines and lines starting with "#" or ";" are comments.
    size_t line_no = 0;
    // The bound includes size() so that a last line without a line break is read too; `at` then
    // becomes size() + 1 and ends the loop.
    for (size_t at = 0; at <= settings_text.size();) {
        size_t end = settings_text.find('\n', at);
        if (end == std::string_view::npos) end = settings_text.size();
        std::string_view line = forms::trim(settings_text.substr(at, end - at));
        if (!line.empty() && line.back() == '\r') line = forms::trim(line.substr(0, line.size() - 1));
        at = end + 1;
        ++line_no;
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        // Splits at the first "=", so a value may itself contain that sign.
        size_t eq = line.find('=');
        std::string where = std::string(settings_file) + ", linia " + std::to_string(line_no);
        if (eq == std::string_view::npos) return bad_option(where + ": lipseste \"=\"");
        std::string key = base::ascii_lower(forms::trim(line.substr(0, eq)));
        std::string value(forms::trim(line.substr(eq + 1)));
        if (value.empty()) return bad_option(where + ": lipseste valoarea");
        // Relative folders in the settings start from the executable's folder, so they mean the
        // same wherever the program is started; those of the command line start from the current
        // folder.
        if (key == "folder") f.program = resolve(value, exe_dir);
        else if (key == "install") f.install = resolve(value, exe_dir);
        else return bad_option(where + ": cheie necunoscuta \"" + key + "\"");
    }

    // The command line wins over the settings.
    fs::path cwd;
    {
        std::error_code ec;
        cwd = fs::current_path(ec);
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string value;
        if (a == "--folder") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return bad_option("optiunea --folder cere un folder");
            // Steps over the value, which would otherwise be taken for an unknown option in the
            // next round.
            value = args[++i];
        } else if (a.rfind("--folder=", 0) == 0) {
            // 9 is the length of "--folder=".
            value = a.substr(9);
            if (value.empty()) return bad_option("optiunea --folder cere un folder");
        } else {
            return bad_option("optiune necunoscuta: " + a);
        }
        f.program = resolve(value, cwd);
    }
    return f;
}

base::Result<folders> choose_folders(const std::vector<std::string>& args, const fs::path& exe_dir) {
    std::string text;
    fs::path ini = exe_dir / std::string(settings_file);
    // A missing settings file is normal and leaves the text empty; one that exists but cannot be
    // opened is an error.
    if (exists_file(ini)) {
        std::ifstream in(ini, std::ios::binary);
        if (!in) return bad_option("nu pot citi " + ini.string());
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return choose_folders(args, exe_dir, text);
}

// Asks Linux for the running program's own file, which also works when argv0 is a bare name found
// through PATH. Elsewhere argv0 is made absolute against the current folder.
fs::path executable_path(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !self.empty()) return self;
    fs::path p = argv0 ? fs::path(argv0) : fs::path();
    return fs::absolute(p, ec);
}

app1::app1() = default;

void app1::set_folders(const folders& f) {
    // Dividing by "" adds a closing separator: "/srv/t" becomes "/srv/t/". cale_prg and caleins
    // have it, cale_root is kept as given.
    cale_prg = f.program / "";
    cale_root = f.install;
    // The suite's layout below the installation root: instal3/ beside reports/, so that every
    // form's report output finds the layouts of the root (formb::report_root).
    caleins = f.install / "instal3" / "";
}

std::string app1::diacritice(std::string_view text, bool p_fara_sql, bool p_fara_nonprintable) const {
    return core::fold_bytes(text, core::FoldVariant::full, p_fara_sql, p_fara_nonprintable);
}

fs::path app1::icon_path() const { return cale_root / "media" / std::string(icon_file); }

// A copy in the program folder takes precedence over the one in the installation folder. An empty
// path means that neither has the file, and the caller has to test for that.
fs::path app1::structura_path() const {
    for (const fs::path& dir : {cale_prg, cale_root}) {
        // A folder not yet set is passed over.
        if (dir.empty()) continue;
        fs::path p = file_in(dir, structura_file);
        if (exists_file(p)) return p;
    }
    return {};
}

fs::path app1::err_path() const { return cale_prg / std::string(err_file); }

base::Date data1(base::Date d) { return core::data1(d); }

base::Date data31(base::Date d) { return core::data31(d); }

}  // namespace einvoice
