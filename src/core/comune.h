#pragma once
// The data-file layer object: every form holds one as `comune1` (working in the form's
// workspace), the application object one as `comune` (in its own). It opens tables by their
// registry number, compares them with the registry `install` and rebuilds them, repairs damaged
// files, lifts and restores the read-only state of a locked month, and reads and writes the
// configuration store `config`. Without a workspace it still folds text.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/result.h"

namespace tables {
class Workspace;
class Table;
}  // namespace tables

namespace core {

class comune {
public:
    explicit comune(tables::Workspace* ws = nullptr);
    ~comune();
    comune(const comune&) = delete;
    comune& operator=(const comune&) = delete;

    // The workspace the layer works in (the form's, or the application's).
    void set_workspace(tables::Workspace* ws);
    tables::Workspace* workspace() const { return ws_; }

    // Folds Romanian letters to plain letters and trims blanks; `p_fara_sql` replaces the
    // quoting characters by "_", `p_fara_nonprintable` removes control and high bytes and brackets.
    std::string diacritice(std::string_view p_sir_in, bool p_fara_sql = false,
                           bool p_fara_nonprintable = false) const;

    // --- state of the opening in progress (reset by each open_fis)
    std::string numelung;      // the built file name, with its trailing blank
    bool ero = false;          // the table is read-only on disk (a locked month)
    std::string comentariu;    // difference lines of the last check, each ending CR LF
    std::string eautoinc;      // the auto-increment field a rebuild restores
    bool edeschiexclu = false; // an opening was refused: held exclusively by another station
    // When set, open_fis creates no missing file: it opens nothing and returns false (readers
    // of a range of months set it so that unused months get no empty files).
    bool open_if_present = false;

    // Opens table `v_crt` of the registry for the month or year of `opndd` in the current work
    // area (alias `n_ali`, else the area's letters), creating it from the registry when missing,
    // checking and rebuilding it. True; a table that cannot be used shows its message and throws
    // `fatal_stop`. Needs the registry open in area 20 under the alias `install`.
    bool open_fis(int v_crt, base::Date opndd, std::string_view l_numef = {}, std::string_view n_ali = {});
    // One opening: `p_cum` 1 exclusive, 2 shared, in area `nrzona` under `p_aliasu`; true when the
    // alias is in use afterwards. A refusal for exclusive use elsewhere sets `edeschiexclu`.
    bool open1(int p_cum, int nrzona, const std::filesystem::path& p_fis_n, std::string_view p_aliasu);

    // --- checks and rebuilds (`u2key` is the registry key of the header row, "2" + number in 3)
    int verific_struct(std::string_view u2key, int v_crt, std::string_view n_ali);
    int verific_indx(std::string_view u2key, int nrzona);
    void fac_struct(std::string_view u2key, std::string_view u3key, int nrzona);
    bool fac_indx(std::string_view u2key, int nrzona);

    // --- damaged and read-only files
    void repar_fis(const std::filesystem::path& p_fisi);
    // The next free repair copy name "dereparatN" (without extension) in `folder`.
    std::string aflanume(const std::filesystem::path& folder) const;
    bool fal_ro(int p_cefac, int p_cum, std::string_view p_aliasu);
    // The error handler: records the number in goapp().ult_err, runs an installed error command,
    // else (developer mode) asks "STEP ON".
    void Error(const base::Error& e, std::string_view method = {});

    // --- the configuration store (the table under the alias `config` of the workspace)
    // Keys: module in 2, item in 5, and for per-user rows the user padded to the field's width.
    double incarc1(int nr_lucr, int crt);        // company-wide val1
    std::string incarc2(int nr_lucr, int crt);   // per-user val2 (padded to 50)
    std::string incarc3(int nr_lucr, int crt);   // company-wide val2
    double incarc4(int nr_lucr, int crt);        // per-user val1
    std::string incarc5(int nr_lucr, int crt);   // company-wide val3
    void salvez1(int nr_lucr, int crt, double value);
    void salvez2(int nr_lucr, int crt, std::string_view value);
    void salvez3(int nr_lucr, int crt, std::string_view value);
    void salvez4(int nr_lucr, int crt, double value);
    void salvez5(int nr_lucr, int crt, std::string_view value);
    // Opens `config` (registry number 200, area 53) when the workspace has not got it and the
    // installation's registry exists; the registry is opened in area 20 when missing. The current
    // area is kept. False when there is no store to open (a missing store reads as 0 or empty).
    bool open_config();

    // The repair work table (the host's "c:\temp"): the file "temp.dbf" beside the application's
    // temporary folder; `repar_temp` overrides it.
    std::filesystem::path repar_temp;
    std::filesystem::path repair_work_file() const;

    // Test hook: called at each step of a structure rebuild's swap ("copied", "marked",
    // "old moved", "new moved"), so a test can end the process there.
    static void set_rebuild_hook(std::function<void(std::string_view step)> hook);

    // Finishes or undoes a structure rebuild that was interrupted for the table `dbf`: a rebuild
    // that had marked its copy complete is finished, any other is undone. Run by open_fis.
    static void finish_rebuild(const std::filesystem::path& dbf);

private:
    struct held;  // handles of the same file in other areas of this process
    bool fac_struct_impl(std::string_view u2key, std::string_view u3key, int nrzona);  // true when rebuilt
    tables::Table* config_table();
    bool config_seek(tables::Table& t, int nr_lucr, int crt, bool per_user);
    void config_write(int nr_lucr, int crt, bool per_user, const char* column, const std::string& text,
                      double number, bool is_text);
    std::filesystem::path log_file() const;
    void log(std::string_view text) const;
    std::string check_prefix() const;

    tables::Workspace* ws_ = nullptr;
    int target_area_ = 0;      // the work area of the opening in progress
    std::string alias_;        // its alias
    int v_crt_ = 0;            // its registry number
};

}  // namespace core
