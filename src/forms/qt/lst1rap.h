#pragma once
// The base form's report output: the layout found by name (customer layouts first) and sent
// to the printer, the preview, the layout's text, or a multi-page TIFF file.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "tables/workspace.h"

class QWidget;

namespace forms {

// What a form hands to its report output.
struct report_target {
    report_target(tables::Workspace& w, std::filesystem::path installation_root)
        : ws(w), root(std::move(installation_root)) {}

    tables::Workspace& ws;              // the form's workspace: the report's tables and variables
    std::filesystem::path root;         // installation root: reports/ and reports/personalizate/
    QWidget* parent = nullptr;          // owner of the printer prompt and the preview
    std::function<void()> refresh;      // the form's refresh, after TIFF output
};

// Layout files: reports as "<name>.rap", labels as "<name>.lbl" (names matched in any case).
inline constexpr std::string_view report_ext = ".rap";
inline constexpr std::string_view label_ext = ".lbl";

struct found_layout {
    std::filesystem::path file;
    bool labels = false;
};

// The first that exists of: the customer report layout, the standard report layout, the
// customer label layout, the standard label layout. `standard_only` skips the customer ones.
std::optional<found_layout> find_layout(const std::filesystem::path& root, std::string_view name,
                                        bool standard_only = false);

// Modes: 1 printer (after the printer prompt), 2 preview, 3 the layout opened in an editor that
// saves the customer's copy under reports/personalizate/ (read first by later runs), 4 a new TIFF file "listatemp-<unique>.TIF" in the user's own temporary folder; any other mode does nothing after the
// lookup. `clauses` are the host's report clauses (scope, FOR, WHILE, NOPAGEEJECT), passed on.
// Messages go through the ui seam; a failure of printing or previewing comes back as the
// error for the form's error handler.
base::Status lst1rap(const report_target& target, int mode, std::string_view name, std::string_view clauses = {});

}  // namespace forms
