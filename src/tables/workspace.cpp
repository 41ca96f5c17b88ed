/*
 * Keeps the tables of one workspace in numbered areas and finds them by alias. Tables opened from
 * a file, cursors and views pass through one placing step, which checks the alias, empties the
 * area and brings the table up to the current transaction level; closing takes the same
 * bookkeeping back. A pointer move in a parent table is carried to its related children. A view
 * runs its stored query with a private workspace at hand and fills a cursor placed here.
 * Transactions go through the open tables in step with one shared level counter.
 */
#include "tables/workspace.h"

#include "tables/dbf/table_impl.h"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <vector>

#include "base/text.h"

namespace tables {

namespace fs = std::filesystem;

namespace {

// An alias, view or variable name as compared: without surrounding blanks, in upper case.
std::string upper(std::string_view s) { return base::ascii_upper(base::trim(s)); }

Error alias_missing(std::string_view a) {
    return base::make_error(err::alias_not_found, "alias " + std::string(a) + " is not found");
}

// The process id and the salt keep names of different processes apart, even when an id is used
// again while an old file is still in the folder; the counter separates cursors of one process and
// is atomic, so threads draw different numbers.
fs::path cursor_path() {
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = std::random_device{}();
    return fs::temp_directory_path() / fmt::format("vdz-cursor-{}-{:x}-{}.dbf", getpid(), salt, counter++);
}

// The context of a relation's key: the parent is the default table.
struct ParentContext final : EvalContext {
    Workspace& ws;
    Table* parent;
    ParentContext(Workspace& w, Table* p) : ws(w), parent(p) {}
    const Settings& settings() const override { return ws.settings(); }
    // An empty alias gives the parent, whichever area is current; Workspace::table would answer
    // with the current area's table instead.
    Table* table(std::string_view a) override { return a.empty() ? parent : ws.table(a); }
    std::optional<Value> variable(std::string_view n) override { return ws.variable(n); }
};

}  // namespace

// `areas` owns the tables; `moving` and `views` only borrow pointers to them, so a table that
// closes has to leave `views` as well.
struct Workspace::Impl {
    Settings settings;
    // Sorted by area number, which free_area and used_areas rely on. An area without a table has
    // no entry.
    std::map<int, std::unique_ptr<Table>> areas;
    // May name an area that holds no table; current() is then null.
    int current = 1;
    std::map<std::string, Value> variables;  // upper-case names
    struct Relation {
        std::string parent, child;  // upper-case aliases
        Expr key;
    };
    std::vector<Relation> relations;
    std::vector<Table*> moving;  // tables whose relations are being followed (cycles stop here)
    int txn_level = 0;
    std::shared_ptr<TempDatabase> db;
    struct OpenView {
        std::string name;
        // The database the view was opened from, so requery still finds it there after the
        // workspace has been given another one.
        std::shared_ptr<TempDatabase> db;
    };
    std::map<const Table*, OpenView> views;  // view cursors of this workspace

    // Zero can stand for "not found" because tables are placed in areas from 1 up.
    int area_of(std::string_view alias) const {
        std::string a = upper(alias);
        for (const auto& [n, t] : areas)
            if (upper(t->alias()) == a) return n;
        return 0;
    }
    void drop_relations(const std::string& alias_upper) {
        std::erase_if(relations, [&](const Relation& r) { return r.parent == alias_upper || r.child == alias_upper; });
    }
};

Workspace::Workspace() : impl_(std::make_unique<Impl>()) {}
// Rolling back has to come before closing, since a table closed inside a transaction keeps what it
// wrote. The loop ends even when a table fails to roll back, as rollback lowers the level either
// way.
Workspace::~Workspace() {
    while (impl_->txn_level > 0) (void)rollback();
    close_all();
}

Settings& Workspace::settings_mut() { return impl_->settings; }
const Settings& Workspace::settings() const { return impl_->settings; }

// Area 3 gives "C", 13 "W", 27 "BB" and 41 "xyz41".
std::string Workspace::default_alias(int area) {
    if (area >= 1 && area <= 12) return std::string(1, static_cast<char>('A' + area - 1));
    static const char* const later = "WNOPRSTUVXYZQ";  // areas 13 to 25
    if (area >= 13 && area <= 25) return std::string(1, later[area - 13]);
    if (area >= 26 && area <= 40) return std::string(2, static_cast<char>('A' + area - 26));
    return "xyz" + std::to_string(area);
}

// Takes ownership; the pointer returned is valid until the area is closed. The alias may be held
// by the very area being filled, whose table is then replaced, but not by another one. When a
// transaction level cannot be begun, the new table is dropped and the area stays empty.
Result<Table*> Workspace::adopt(std::unique_ptr<Table> t, const UseOptions& opt) {
    auto& m = *impl_;
    if (!t) return base::make_error(err::no_table, "no table to adopt");
    int area = opt.area > 0 ? opt.area : free_area();
    std::string alias = opt.alias.empty() ? default_alias(area) : opt.alias;
    int holder = m.area_of(alias);
    if (holder && holder != area) return base::make_error(err::alias_in_use, "alias name " + alias + " is already in use");
    close_area(area);
    t->attach(this, alias);
    Table* raw = t.get();
    // A table opened inside a transaction takes part in it from here on.
    for (int i = 0; i < m.txn_level; ++i)
        if (auto s = raw->impl_->txn_begin(); !s) return s.error();
    m.areas[area] = std::move(t);
    if (opt.select) m.current = area;
    (void)raw->go_top();
    return raw;
}

Result<Table*> Workspace::use(const fs::path& dbf, const UseOptions& opt) {
    auto& m = *impl_;
    int area = opt.area > 0 ? opt.area : free_area();
    std::string alias = opt.alias.empty() ? default_alias(area) : opt.alias;
    int holder = m.area_of(alias);
    // Checked before anything is closed, so that a refused alias leaves the area's present table
    // open.
    if (holder && holder != area) return base::make_error(err::alias_in_use, "alias name " + alias + " is already in use");
    // A table in the area is closed first, as a new opening in an occupied area does.
    close_area(area);
    OpenOptions oo;
    oo.exclusive = opt.exclusive;
    oo.read_only = opt.read_only;
    // The header is checked only when both the caller and the workspace's settings ask for it.
    oo.validate_header = opt.validate_header && m.settings.validate_header;
    auto t = Table::open(dbf, oo);
    if (!t) return t.error();
    UseOptions ao = opt;
    // The area and alias settled above are handed on, so adopt places the table exactly where the
    // check was made.
    ao.area = area;
    ao.alias = alias;
    return adopt(std::move(*t), ao);
}

Result<Table*> Workspace::create_cursor(std::string alias, const Structure& fields, const UseOptions& opt) {
    auto& m = *impl_;
    if (alias.empty()) return base::make_error(err::alias_not_found, "a cursor needs an alias");
    // The holder goes before a free area is looked for, so its number can be taken again. If
    // creating the new cursor then fails, the earlier one is already gone.
    if (int holder = m.area_of(alias)) close_area(holder);
    CreateOptions co;
    co.temporary = true;
    co.exclusive = true;
    co.memory_limit = m.settings.cursor_memory;
    auto t = Table::create(cursor_path(), fields, co);
    if (!t) return t.error();
    UseOptions ao = opt;
    ao.alias = alias;
    ao.select = true;  // a new cursor is the current table
    return adopt(std::move(*t), ao);
}

Status Workspace::close(std::string_view alias) {
    int a = impl_->area_of(alias);
    if (!a) return alias_missing(alias);
    close_area(a);
    return {};
}

// An area without a table is left alone. The current area number does not change, so closing the
// current table leaves current() null.
void Workspace::close_area(int area) {
    auto& m = *impl_;
    auto it = m.areas.find(area);
    if (it == m.areas.end()) return;
    m.drop_relations(upper(it->second->alias()));
    // Entries are keyed by address: one left behind could make a later table at the same address
    // pass for a view.
    m.views.erase(it->second.get());
    // The table is taken out of the map before it is destroyed, so the workspace no longer lists
    // it while its destructor runs.
    std::unique_ptr<Table> t = std::move(it->second);
    m.areas.erase(it);
    t.reset();
}

void Workspace::close_all() {
    auto& m = *impl_;
    m.relations.clear();
    while (!m.areas.empty()) close_area(m.areas.begin()->first);
}

Table* Workspace::table(std::string_view alias) {
    if (upper(alias).empty()) return current();
    int a = impl_->area_of(alias);
    return a ? impl_->areas[a].get() : nullptr;
}

Table* Workspace::at(int area) const {
    auto it = impl_->areas.find(area);
    return it == impl_->areas.end() ? nullptr : it->second.get();
}

bool Workspace::used(std::string_view alias) const { return impl_->area_of(alias) != 0; }
int Workspace::area_of(std::string_view alias) const { return impl_->area_of(alias); }

std::vector<int> Workspace::used_areas() const {
    std::vector<int> out;
    for (const auto& [a, t] : impl_->areas) out.push_back(a);
    return out;
}

// Walks the sorted areas until a gap shows. With 1, 2 and 4 in use, n goes to 2, then 3, and 4 > 3
// stops the loop with 3; with none in use the answer is 1.
int Workspace::free_area() const {
    int n = 1;
    for (const auto& [a, t] : impl_->areas) {
        if (a > n) break;
        if (a == n) ++n;
    }
    return n;
}

int Workspace::current_area() const { return impl_->current; }
Table* Workspace::current() const { return at(impl_->current); }

// Zero or less selects the lowest free area, ready for a table to be opened in it.
void Workspace::select(int area) { impl_->current = area > 0 ? area : free_area(); }

Status Workspace::select(std::string_view alias) {
    int a = impl_->area_of(alias);
    if (!a) return alias_missing(alias);
    impl_->current = a;
    return {};
}

Status Workspace::set_relation(std::string_view parent_alias, std::string_view key_expr, std::string_view child_alias) {
    auto& m = *impl_;
    Table* parent = table(parent_alias);
    // The parent must be named: a blank alias would find the current table above, but the relation
    // is stored by alias.
    if (!parent || upper(parent_alias).empty()) return alias_missing(parent_alias);
    if (!used(child_alias)) return alias_missing(child_alias);
    // Compiled before the old relation is removed, so a faulty expression leaves that one in
    // force.
    auto e = Expr::compile(key_expr);
    if (!e) return e.error();
    std::string p = upper(parent_alias), c = upper(child_alias);
    std::erase_if(m.relations, [&](const Impl::Relation& r) { return r.parent == p && r.child == c; });
    m.relations.push_back({p, c, std::move(*e)});
    // The child is positioned at once, without waiting for the parent's next move.
    moved(*parent);
    return {};
}

void Workspace::clear_relations(std::string_view parent_alias) {
    std::string p = upper(parent_alias);
    std::erase_if(impl_->relations, [&](const Impl::Relation& r) { return r.parent == p; });
}

// Goes through the relations whose parent is this table and positions each child. Where a child's
// own move calls back here, its children follow in the same way.
void Workspace::moved(Table& t) {
    auto& m = *impl_;
    if (m.relations.empty()) return;
    // A table already being followed is not followed again; with A related to B and B to A, the
    // chain would otherwise never end.
    if (std::find(m.moving.begin(), m.moving.end(), &t) != m.moving.end()) return;
    std::string p = upper(t.alias());
    m.moving.push_back(&t);
    for (size_t i = 0; i < m.relations.size(); ++i) {
        if (m.relations[i].parent != p) continue;
        Table* child = table(m.relations[i].child);
        if (!child || child == &t) continue;
        // A parent at end of file has no row to take a key from, so its children go to end of file
        // too.
        bool to_eof = t.eof();
        if (!to_eof) {
            ParentContext ctx(*this, &t);
            auto v = m.relations[i].key.eval(ctx);
            if (!v) {
                to_eof = true;
            } else if (!child->order().empty()) {
                if (child->seek(*v)) continue;
                to_eof = true;  // a key of another type finds nothing
            } else {
                // Without an order the key is a record number.
                double r = v->as_number();
                // Key 3 goes to row 3 of a ten-row child and 3.7 is cut to 3, while 0, 11 or a
                // text send the child to end of file.
                if (v->is_number() && r >= 1 && r <= child->row_count()) {
                    (void)child->go(static_cast<uint32_t>(r));
                    continue;
                }
                to_eof = true;
            }
        }
        // End of file is reached by stepping one row past the last; a child that stands there
        // after go_bottom needs no step.
        if (to_eof) {
            (void)child->go_bottom();
            if (!child->eof()) (void)child->skip(1);
        }
    }
    m.moving.pop_back();
}

void Workspace::set_variable(std::string name, Value v) { impl_->variables[upper(name)] = std::move(v); }
void Workspace::clear_variable(std::string_view name) { impl_->variables.erase(upper(name)); }
std::optional<Value> Workspace::variable(std::string_view name) {
    auto it = impl_->variables.find(upper(name));
    if (it == impl_->variables.end()) return std::nullopt;
    return it->second;
}

Result<Value> Workspace::eval(std::string_view expr) { return evaluate(expr, *this); }

// --- views

Status Workspace::open_database(const fs::path& p) {
    auto db = TempDatabase::open(p);
    if (!db) return db.error();
    impl_->db = std::move(*db);
    return {};
}

void Workspace::set_database(std::shared_ptr<TempDatabase> db) { impl_->db = std::move(db); }
TempDatabase* Workspace::database() const { return impl_->db.get(); }

bool Workspace::is_view(std::string_view alias) const {
    // The cast is needed because table() is not const; it is only a lookup here.
    Table* t = const_cast<Workspace*>(this)->table(alias);
    return t && !upper(alias).empty() && impl_->views.count(t);
}

namespace {

// Runs a view's query into its cursor, emptied first.
Status run_view(Workspace& ws, Table& out, const ViewDef& def) {
    // On failure the cursor is not closed here: use_view closes it, while requery leaves it open
    // with the rows appended so far.
    if (auto s = out.zap(); !s) return s;
    Workspace sources;
    // Tables the query opens for itself follow the opener's settings; they close when `sources`
    // goes out of scope.
    sources.settings_mut() = ws.settings();
    ViewRun run{ws, sources, out};
    if (auto s = def.query(run); !s) return s;
    if (auto s = out.flush(); !s) return s;
    return out.go_top();
}

// The order of the columns counts; the case of their names does not.
bool same_fields(const Structure& a, const Structure& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i].name) != upper(b[i].name) || a[i].type != b[i].type || a[i].width != b[i].width ||
            a[i].decimals != b[i].decimals)
            return false;
    return true;
}

}  // namespace

Result<Table*> Workspace::use_view(std::string_view name, const UseOptions& opt) {
    auto& m = *impl_;
    if (!m.db) return base::make_error(err::no_table, "no temporary database is open");
    // The shared pointer keeps the definition alive while its query runs, even if the view is
    // replaced or deleted meanwhile.
    auto def = m.db->find(name);
    if (!def) return base::make_error(err::file_not_found, "view " + upper(name) + " does not exist");
    UseOptions uo = opt;
    if (uo.alias.empty()) uo.alias = upper(name);
    int area = uo.area > 0 ? uo.area : free_area();
    int holder = m.area_of(uo.alias);
    if (holder && holder != area) return base::make_error(err::alias_in_use, "alias name " + uo.alias + " is already in use");
    CreateOptions co;
    co.temporary = true;
    co.exclusive = true;
    co.memory_limit = m.settings.cursor_memory;
    auto t = Table::create(cursor_path(), def->fields, co);
    if (!t) return t.error();
    uo.area = area;
    auto placed = adopt(std::move(*t), uo);
    if (!placed) return placed;
    Table* cur = *placed;
    if (auto s = run_view(*this, *cur, *def); !s) {
        close_area(area);
        return s.error();
    }
    // Registered only after the query has succeeded, so a failed opening leaves no entry; until
    // then is_view is false for the cursor.
    m.views[cur] = Impl::OpenView{upper(name), m.db};
    return cur;
}

Status Workspace::requery(std::string_view alias) {
    auto& m = *impl_;
    Table* t = table(alias);
    auto it = t ? m.views.find(t) : m.views.end();
    if (it == m.views.end()) return base::make_error(err::alias_not_found, "alias " + std::string(alias) + " is not a view");
    auto def = it->second.db->find(it->second.name);
    // The cursor still has the columns it was created with, so a query written for other columns
    // must not fill it.
    if (!def || !same_fields(def->fields, t->structure()))
        return base::make_error(err::view_changed, "the definition of view " + it->second.name + " has changed");
    return run_view(*this, *t, *def);
}

// --- transactions

int Workspace::transaction_level() const { return impl_->txn_level; }

// Either every table begins the new level or none does: when one fails, those begun before it are
// ended again and the level stays as it was.
Status Workspace::begin_transaction() {
    auto& m = *impl_;
    if (m.txn_level >= 5) return base::make_error(err::in_transaction, "transactions are nested five levels deep already");
    std::vector<Table*> begun;
    for (auto& [n, t] : m.areas) {
        if (auto s = t->impl_->txn_begin(); !s) {
            for (Table* b : begun) (void)b->impl_->txn_end();
            return s;
        }
        begun.push_back(t.get());
    }
    ++m.txn_level;
    return {};
}

Status Workspace::end_transaction() {
    auto& m = *impl_;
    if (m.txn_level == 0) return base::make_error(err::not_in_transaction, "there is no transaction to end");
    // Inner ends write nothing out here, as an outer rollback may still undo their work.
    if (m.txn_level == 1) {
        // What exclusive tables keep in memory goes to the files while it can still be undone.
        for (auto& [n, t] : m.areas) {
            if (t->read_only()) continue;
            if (auto s = t->impl_->flush_all(); !s) {
                (void)rollback();
                // rollback has already lowered the level, so this return must not go through the
                // decrement below.
                return s;
            }
        }
    }
    for (auto& [n, t] : m.areas) (void)t->impl_->txn_end();
    --m.txn_level;
    return {};
}

// Undoes the innermost level only. A failing table does not stop the others; the first error is
// returned after they have all been tried.
Status Workspace::rollback() {
    auto& m = *impl_;
    if (m.txn_level == 0) return base::make_error(err::not_in_transaction, "there is no transaction to roll back");
    Status first;
    for (auto& [n, t] : m.areas) {
        Status s = t->impl_->txn_rollback();
        if (!s && first.ok()) first = s;
        // The rollback may have changed the row the parent stands on, so its children are
        // positioned again.
        moved(*t);
    }
    --m.txn_level;
    return first;
}

}  // namespace tables
