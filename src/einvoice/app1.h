#pragma once
// The register's light application object `app1` (created once as `goapp` by the program
// `tobrin`), its month helpers `data1` and `data31`, and the choice of its two folders:
//   - the program folder: `efact`, "err.txt" and an optional own `structura`; the folder of
//     the executable unless the option --folder or the setting `folder` names another;
//   - the installation root: reports/, media/ and the shipped `structura`; the setting
//     `install`, by default the folder of the executable (where the build lays the data out).
// Settings are read from "tobrin.ini" beside the executable (lines "folder = ..." and
// "install = ..."; relative paths are taken from the executable's folder).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/result.h"
#include "core/app.h"

namespace einvoice {

inline constexpr std::string_view settings_file = "tobrin.ini";
inline constexpr std::string_view icon_file = "notepad purple.ico";
inline constexpr std::string_view err_file = "err.txt";

struct folders {
    std::filesystem::path program;   // absolute
    std::filesystem::path install;   // absolute
};

// The folders of a run, from the command-line arguments (without the program name), the
// executable's folder and the text of the settings file (empty when there is none).
// Errors: an unknown option, an option without its value, a setting line that is not
// "key = value" or names an unknown key.
base::Result<folders> choose_folders(const std::vector<std::string>& args, const std::filesystem::path& exe_dir,
                                     std::string_view settings_text);

// The same, reading "tobrin.ini" of the executable's folder when it exists.
base::Result<folders> choose_folders(const std::vector<std::string>& args, const std::filesystem::path& exe_dir);

// The full path of the running executable.
std::filesystem::path executable_path(const char* argv0);

class app1 : public core::application {
public:
    // Today as the working date, an unlocked month, developer mode off; the folders are set by
    // the program (`set_folders`).
    app1();

    std::filesystem::path cale_root;   // installation root

    // The empty member `sw`; no operation reads it.
    struct empty_object {};
    empty_object sw;

    // Sets the program folder (kept with a closing separator) and the installation root; the
    // installation folder `caleins` is instal3/ below the root, whose reports/ every form reads.
    void set_folders(const folders& f);

    // The folding of the data-file layer, with the same options and result.
    std::string diacritice(std::string_view text, bool p_fara_sql = false,
                           bool p_fara_nonprintable = false) const override;

    // media/"notepad purple.ico" of the installation root.
    std::filesystem::path icon_path() const;
    // The label table: the program folder's own `structura`, else the installation root's
    // (names matched without regard to case); empty when neither exists.
    std::filesystem::path structura_path() const;
    // "err.txt" of the program folder: the register's error log.
    std::filesystem::path err_path() const;
};

// The first and the last day of a date's month (the empty date gives the empty date).
base::Date data1(base::Date d);
base::Date data31(base::Date d);

}  // namespace einvoice
