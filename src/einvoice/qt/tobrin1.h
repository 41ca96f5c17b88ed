#pragma once
// `tobrin1`: the register's list form, a browse form over `efact`. Add (F2) imports a UBL
// invoice chosen in a file dialog and opens it in the detail form, Modify (F3) opens the
// current invoice, Delete (F4) marks it deleted. Its own error handler writes to "err.txt" of
// the program folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "forms/functii.h"
#include "forms/qt/formbrow.h"

namespace einvoice::qt {

class tobrin1 : public forms::qt::formbrow {
    Q_OBJECT
public:
    explicit tobrin1(QWidget* parent = nullptr);

    forms::functii Functii1;

    // Workspace settings of the register, then `efact` created when missing and opened shared.
    void Load() override;
    // The browse form's start, then the grid over `efact` with its nine columns.
    bool Init() override;

    // Add: the file dialog, then `import_file`.
    void add() override;
    // The import of one file; the detail form opens on the new row.
    void import_file(const std::filesystem::path& file);
    // Modify: the detail form on the current row's id (0 when there is none).
    void modify() override;
    // Delete: the question, the rows of the current id marked deleted, the list on the second
    // remaining row.
    void stg1() override;

    // The register's statement runner: always true; a failure goes to the error handler.
    bool sqe1(const statement& p_sir, const std::string& p_tabela = {}) override;

    // Logs "<method> <date time>" and the message to "err.txt" of the program folder, then runs
    // the installed error command. Nothing is shown, unless the failed step lost what the user asked.
    void Error(const base::Error& e, std::string_view method, bool lost = false,
               std::source_location where = std::source_location::current()) override;

    // The folder the file dialog opens in: that of the last file chosen, at first the user's home.
    std::filesystem::path last_folder;

private:
    void show_count();
};

}  // namespace einvoice::qt
