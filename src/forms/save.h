#pragma once
// The buffered save of a form's workspace (`updaterows`): every company or installation table
// open in the workspace writes its buffered rows under row locks. A row changed by another user
// since it was read is overwritten only after the user said Yes, once per table; a table whose
// changes cannot be written is reported by its alias and its changes are thrown away.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tables {
class Table;
class Workspace;
}  // namespace tables

namespace forms {

// What a row-buffered table does with a row another user changed since it was read: the form's
// save asks (as table buffering always does); a procedure that commits its own computed rows
// overwrites.
enum class row_conflicts { ask, overwrite };

// Whether `file` lies in one of `folders` (or a folder below one), by canonical paths compared
// component by component: a sibling folder whose name only begins like one of them is outside.
bool in_folders(const std::filesystem::path& file, const std::vector<std::filesystem::path>& folders);

// The texts of the save.
inline constexpr std::string_view save_lock_text = "Inregistrarea este in curs de modificare de catre alt utilizator";
inline constexpr std::string_view save_question =
    "Inregistrarea a fost modificata intre timp de catre alt utilizator .Suprascriu  modificarea mea ?";
inline constexpr std::string_view save_head = "Modificarea nu a fost salvata  ";
inline constexpr std::string_view save_retry_refused = "Nu s-a putut salva modificarea";

// The failure text of an engine error for a table: the error's own text, then the alias and a
// line break.
std::string save_failure_text(int code, std::string_view message, std::string_view alias);

struct save_options {
    std::vector<std::filesystem::path> folders;  // the company's data folder and the installation folder
    row_conflicts rows = row_conflicts::overwrite;
    bool efxp = false;                           // developer mode: the debugger opens after a failure
};

// Writes the buffered rows of every table of `folders` open in `ws`; the area current on entry
// is current again afterwards. True only when every such table was written.
bool updaterows(tables::Workspace& ws, const save_options& opt);

}  // namespace forms
