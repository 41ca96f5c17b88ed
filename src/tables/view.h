#pragma once
// The temporary database of views: named stored queries, each a C++ callable with its parameters
// bound, that a workspace opens as a cursor (the query runs then) and re-queries on demand.
//
// A view is defined once (the opening of a month defines the suite's views) and opened by any
// workspace of the process; each opening and each re-query runs the query anew, so parameters
// that the query reads from the opening workspace (its variables, its tables) are taken then.
// The database's file in the temporary folder stands for the database between processes: a
// running copy of the program holds it, so that another copy cannot create it again.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/errors.h"
#include "tables/dbf/field.h"

namespace tables {

class Table;
class Workspace;

// What a query works with while it runs.
struct ViewRun {
    Workspace& opener;   // the workspace opening or re-querying the view (its variables, aliases)
    Workspace& sources;  // a private workspace for the tables the query opens itself, closed after the run
    Table& out;          // the view's cursor, empty: the query appends its rows
};

using ViewQuery = std::function<Status(ViewRun&)>;

struct ViewDef {
    Structure fields;  // the view's columns
    ViewQuery query;
};

class TempDatabase {
public:
    // The database at `path` anew: an earlier one of this process loses its views; the file is
    // created empty and held. access_denied (1705) when another running process holds it.
    static Result<std::shared_ptr<TempDatabase>> create(const std::filesystem::path& path);
    // This process's database at `path`; created (as above) when the process holds none.
    static Result<std::shared_ptr<TempDatabase>> open(const std::filesystem::path& path);
    ~TempDatabase();
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Defines a view (names are upper case), replacing one of the same name. A view without
    // fields or query is refused (syntax).
    Status create_view(std::string_view name, ViewDef def);
    // file_not_found when there is no such view.
    Status delete_view(std::string_view name);
    bool has_view(std::string_view name) const;
    std::vector<std::string> views() const;  // in creation order
    std::shared_ptr<const ViewDef> find(std::string_view name) const;

private:
    TempDatabase() = default;
    std::filesystem::path path_;
    int fd_ = -1;
    std::vector<std::pair<std::string, std::shared_ptr<const ViewDef>>> views_;
};

}  // namespace tables
