#pragma once
// The ledger tests' company: tables built from the registry's source and filled from the
// readable fixture sources of tests/fixtures/ledger, opened under the month's aliases in the
// workspace of a form the procedures run on.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "calcule/host_form.h"
#include "calcule/run.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "core/comune.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace ledgertest {

// One table of the registry's source.
struct table_def {
    int crt = 0;
    std::string name;
    bool monthly = false;
    bool yearly = false;
    tables::Structure fields;
    std::vector<tables::TagInfo> tags;
};

// Every table described in data/instal3/registry/*.txt and in the fixture's install.txt.
const std::map<std::string, table_def>& registry();
const table_def& def(const std::string& name);

// The file of a table for a date (base name, month without leading zero and two-digit year).
std::filesystem::path file_of(const std::filesystem::path& dir, const table_def& d, base::Date date);

// Creates a table with its fields and tags (exclusive, then closed).
base::Status create(const std::filesystem::path& file, const table_def& d);
// Appends the rows of a readable source (header line of names, rows of "|" separated cells).
base::Status load_rows(tables::Table& t, const std::filesystem::path& source);

// A form for procedures run without a window.
class test_form : public calcule::host_form {
public:
    tables::Workspace& workspace() override { return ws; }
    int workspace_number() const override { return 1; }
    std::string caption() const override { return caption_text; }
    core::comune& data_layer() override { return comune1; }
    base::Result<bool> updaterows() override;
    void Error(const base::Error& e, std::string_view method, bool lost, std::source_location where) override;

    std::string caption_text = "test";
    tables::Workspace ws;
    core::comune comune1{&ws};
    std::vector<base::Error> errors;
};

// The fixture company under a folder: the registry written from its source into instal3/ and
// open in area 20, every table of the month opened through the data layer (`open_fis`, created
// from the registry) into the company folder firma/, filled from the readable sources and left
// shared with optimistic row buffering under its alias; the installation tables `tip_misc` and
// `lace` in instal3/; the settings and location arrays on the application object.
class company {
public:
    explicit company(const std::filesystem::path& root);
    ~company();

    tables::Table& t(const std::string& alias);
    // The file of a table of the company by its base name (to open it again elsewhere).
    std::filesystem::path path_of(const std::string& name) const;
    const std::map<std::string, std::filesystem::path>& files() const { return files_; }

    std::filesystem::path root;
    core::application app;
    core::scoped_goapp use_app{app};
    platform::ScriptedUi ui;
    platform::ScopedUi use_ui{ui};
    test_form form;
    calcule::proc proc1{&form};
    base::Date date;

private:
    std::map<std::string, std::filesystem::path> files_;
};

// Opens a table of the company in a workspace, shared, optimistic row buffering.
base::Result<tables::Table*> open_in(tables::Workspace& ws, const std::filesystem::path& file,
                                     const std::string& alias);

// The lines of a note table as "nr_nota|s_deb.a_deb|s_cdt.a_cdt|suma" (suma with 2 decimals),
// in record order, deleted rows left out.
std::vector<std::string> lines_of(tables::Table& i);

// A grouped-lines cursor `temp_3` with one row.
struct group_row {
    std::string refer, cod_g, locons, denum;
    int tip_mf = 0, tip_art = 0, c_profi = 0;
    bool in = true;
};
tables::Table* make_temp_3(tables::Workspace& ws, const group_row& row);

}  // namespace ledgertest

namespace ledgertest {
inline std::string pad(std::string s, size_t w) {
    s.resize(w, ' ');
    return s;
}
}  // namespace ledgertest
