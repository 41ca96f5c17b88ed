#pragma once
// A table workspace: numbered work areas, each with at most one table under an alias, the
// current area, and the settings its tables and expressions follow. Each form owns one.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/expr/expr.h"
#include "tables/settings.h"
#include "tables/dbf/table.h"
#include "tables/view.h"

namespace tables {

struct UseOptions {
    int area = 0;            // 0: the lowest free area
    std::string alias;       // empty: the default alias of the area (see default_alias)
    bool exclusive = false;  // shared unless asked
    bool read_only = false;
    bool validate_header = true;
    bool select = false;     // make it the current area
};

class Workspace : public EvalContext {
public:
    Workspace();
    ~Workspace() override;  // closes every table; cursors' files are removed
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    Settings& settings_mut();
    const Settings& settings() const override;

    // Areas 1 to 12 A..L, 13 W, 14 N, 15 O, 16 P, 17 R, 18 S, 19 T, 20 U, 21 V, 22 X, 23 Y,
    // 24 Z, 25 Q, 26..40 AA..OO, above 40 "xyz" and the number. Never M.
    static std::string default_alias(int area);

    // Opens a table (the same file may be open twice under two aliases). alias_in_use when the alias is taken.
    Result<Table*> use(const std::filesystem::path& dbf, const UseOptions& opt = {});
    // Adopts a table already opened or created (a cursor, a table created here).
    Result<Table*> adopt(std::unique_ptr<Table> t, const UseOptions& opt = {});
    // A writable cursor: a temporary table from a field list, replacing a cursor of the same alias.
    Result<Table*> create_cursor(std::string alias, const Structure& fields, const UseOptions& opt = {});
    Status close(std::string_view alias);
    void close_area(int area);
    void close_all();

    Table* table(std::string_view alias) override;  // empty alias: the current area's table
    Table* at(int area) const;
    bool used(std::string_view alias) const;
    int area_of(std::string_view alias) const;      // 0 when not in use
    int free_area() const;                          // lowest free area
    std::vector<int> used_areas() const;            // areas holding a table, in order
    int current_area() const;
    Table* current() const;
    void select(int area);
    Status select(std::string_view alias);

    // Moving in the parent positions the child on the first row whose key in the child's current
    // order equals the expression's value (end of file when none).
    Status set_relation(std::string_view parent_alias, std::string_view key_expr, std::string_view child_alias);
    void clear_relations(std::string_view parent_alias);
    // Called by a table after its row pointer moved (keeps related children in step).
    void moved(Table& t);

    // Memory variables seen by expressions evaluated in this workspace.
    void set_variable(std::string name, Value v);
    void clear_variable(std::string_view name);
    std::optional<Value> variable(std::string_view name) override;

    Result<Value> eval(std::string_view expr);

    // Transactions over the workspace's tables, nested up to five levels. Rows are written as
    // always (read back here, through the indexes too); a rollback puts each table's files back
    // as they were at its level's begin (rows, header, memo file, index), byte for byte where no
    // other station wrote meanwhile. In shared use a table keeps its header lock and the locks of
    // the rows it wrote until the outermost end, so other stations wait to append, to change the
    // index or those rows (they do read the rows as written). Pack, zap, tag changes and
    // reindexes are refused inside one (in_transaction). A table closed inside a transaction
    // leaves it with what it wrote; a workspace destroyed with one open rolls it back.
    // The current temporary database (its views): this process's database at a path, or one
    // given. use_view and requery work in it.
    Status open_database(const std::filesystem::path& p);
    void set_database(std::shared_ptr<TempDatabase> db);
    TempDatabase* database() const;
    // Opens a view of the current database as a cursor (alias: the view's name unless given; the
    // lowest free area unless given) and runs its query: the parameters it reads from this
    // workspace are taken now. file_not_found for an unknown view, no_table without a database;
    // a failing query leaves nothing open and gives its error.
    Result<Table*> use_view(std::string_view name, const UseOptions& opt = {});
    // Runs the view's query again into its cursor, which then stands on its first row.
    // view_changed (1494) when the view is gone or its fields differ from the cursor's.
    Status requery(std::string_view alias);
    bool is_view(std::string_view alias) const;

    Status begin_transaction();
    // The outermost end writes what exclusive tables keep in memory; when that fails, the
    // transaction is rolled back and the failure returned. not_in_transaction without one.
    Status end_transaction();
    Status rollback();
    int transaction_level() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tables
