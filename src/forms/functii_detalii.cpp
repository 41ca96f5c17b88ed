// `functii`: the save of a document's detail lines into a server table.
#include <algorithm>
#include <cmath>
#include <vector>

#include "forms/functii.h"
#include "tables/errors.h"
#include "tables/workspace.h"

namespace forms {

using tables::Table;
using tables::Value;

namespace {

// A null id counts as 0, which save_detalii takes for a line not yet stored. Rounding, not
// truncation, keeps a number slightly below 42 from becoming 41.
int64_t id_of(const Value& v) { return v.is_null() ? 0 : static_cast<int64_t>(std::llround(v.as_number())); }

base::Status no_alias(std::string_view a) {
    return base::make_error(tables::err::alias_not_found, "Alias '" + std::string(a) + "' is not found.");
}

// Writes the current row's kept change now, whatever the table's buffering.
base::Status write_now(Table& t) { return t.buffering() == 1 ? t.flush() : t.table_update(false, false); }

// The server's detail ids of one header, into the cursor `cursor` (one field, the id's).
statement ids_of_header(std::string table, std::string id_field, std::string header_field, double header) {
    // Captures copies, because the statement runs later, inside the runner, and must not depend on
    // the caller's arguments.
    return [=](tables::Workspace& ws, const std::string& cursor) -> base::Status {
        Table* t = ws.table(table);
        if (!t) return no_alias(table);
        int fi = t->field_index(id_field), hi = t->field_index(header_field);
        if (fi < 0) return base::make_error(tables::err::field_not_found, "Column '" + id_field + "' is not found.");
        if (hi < 0) return base::make_error(tables::err::field_not_found, "Column '" + header_field + "' is not found.");
        // Ids are collected first and the cursor made afterwards, so a failed scan does not create
        // one. A header without lines still gives a cursor, with no rows.
        std::vector<int64_t> ids;
        tables::Expr all;
        if (auto s = t->scan(all, [&](Table& row) -> base::Status {
                auto h = row.get(hi);
                if (!h) return h.error();
                if (h->as_number() == header) {
                    auto id = row.get(fi);
                    if (!id) return id.error();
                    ids.push_back(id_of(*id));
                }
                return {};
            });
            !s)
            return s;
        tables::FieldDef f{.name = id_field, .type = 'N', .width = 10};
        auto out = ws.create_cursor(cursor, {f});
        if (!out) return out.error();
        for (int64_t id : ids) {
            if (auto s = (*out)->append_blank(); !s) return s;
            if (auto s = (*out)->replace(0, Value(id)); !s) return s;
        }
        return (*out)->go_top();
    };
}

// Deletes the rows of `table` whose id is one of `ids`.
statement delete_ids(std::string table, std::string id_field, std::vector<int64_t> ids) {
    // The cursor name is ignored, as a deletion has no result rows. Each deletion is written at
    // once, so it is not left waiting in the table's buffer when the new lines are stored.
    return [=](tables::Workspace& ws, const std::string&) -> base::Status {
        Table* t = ws.table(table);
        if (!t) return no_alias(table);
        int fi = t->field_index(id_field);
        if (fi < 0) return base::make_error(tables::err::field_not_found, "Column '" + id_field + "' is not found.");
        tables::Expr all;
        return t->scan(all, [&](Table& row) -> base::Status {
            auto id = row.get(fi);
            if (!id) return id.error();
            if (std::find(ids.begin(), ids.end(), id_of(*id)) == ids.end()) return {};
            if (auto s = row.delete_row(); !s) return s;
            return write_now(row);
        });
    };
}

}  // namespace

// Works in two phases inside one transaction: server lines missing locally are removed, then each
// local line goes through save_ds. The tables and the local id field are checked before the
// transaction opens, so those early exits have nothing to undo.
bool functii::save_detalii(std::string_view fdbf, std::string_view fsql, std::string_view p_cimpidh,
                           std::string_view p_cimpidd, double p_validh) {
    statement_runner run = sqe1 ? sqe1 : statement_runner([this](const statement& st, const std::string& cursor) {
        return static_cast<bool>(st(ws_, cursor));
    });
    Table* local = ws_.table(fdbf);
    if (!local || !ws_.table(fsql) || local->field_index(p_cimpidd) < 0) return false;
    const std::string table(fsql), idd(p_cimpidd), idh(p_cimpidh);
    if (!ws_.begin_transaction()) return false;
    // save_ds selects the server table, so the caller's area is remembered here and selected again
    // on the way out.
    const int entry = ws_.current_area();
    auto give_up = [&] {
        (void)ws_.rollback();
        ws_.select(entry);
        return false;
    };

    // Deletions first, so that a removed line does not block through a unique index a new line
    // that takes over its values.
    if (!idh.empty()) {
        // The ids come back only through the cursor named "misc_real", so a runner set in `sqe1`
        // has to leave its result in the workspace under that name.
        if (!run(ids_of_header(table, idd, idh, p_validh), "misc_real")) return give_up();
        Table* real = ws_.table("misc_real");
        if (!real) return give_up();
        std::vector<int64_t> local_ids;
        tables::Expr all;
        if (!local->scan(all, [&](Table& row) -> base::Status {
                auto v = row.get(idd);
                if (!v) return v.error();
                local_ids.push_back(id_of(*v));
                return {};
            }))
            return give_up();
        std::vector<int64_t> gone;
        // Positions the cursor explicitly, without relying on where the runner left it.
        if (!real->go_top()) return give_up();
        for (; !real->eof(); (void)real->skip(1)) {
            auto v = real->get(0);
            if (!v) return give_up();
            int64_t id = id_of(*v);
            // With server ids 11, 12, 13 and local ids 11, 13, 0, only 12 is left over; the 0 is a
            // new line that the second phase stores.
            if (std::find(local_ids.begin(), local_ids.end(), id) != local_ids.end()) continue;
            // The callback is called line by line during this loop, while plain deletions are
            // gathered and run as a single statement after it.
            if (save_detalii_stg1) {
                if (!save_detalii_stg1(id)) return give_up();
            } else {
                gone.push_back(id);
            }
        }
        if (!gone.empty() && !run(delete_ids(table, idd, std::move(gone)), {})) return give_up();
    }

    // Every local line, in the cursor's order.
    if (!local->go_top()) return give_up();
    for (; !local->eof(); (void)local->skip(1)) {
        // The header id is put into the local line before save_ds, which copies it to the server
        // together with the other fields.
        if (!idh.empty() && !local->replace(idh, Value(p_validh))) return give_up();
        auto v = local->get(idd);
        if (!v) return give_up();
        int64_t id = id_of(*v);
        // save_ds reads the row on which `local` stands and does not move it, so the loop can go
        // on from here afterwards.
        int64_t stored = save_ds(fdbf, fsql, idd, id);
        if (stored == 0) return give_up();
        // Writes the new id back, so that a later save finds the line by its id and updates it
        // instead of adding it again.
        if (id == 0 && !local->replace(idd, Value(stored))) return give_up();
        if (!write_now(*local)) return give_up();
    }
    if (!ws_.end_transaction()) {
        ws_.select(entry);
        return false;
    }
    ws_.select(entry);
    return true;
}

// Opens no transaction of its own: when a step fails after a row was added, only the caller's
// rollback removes that row. The server table stays selected on return.
int64_t functii::save_ds(std::string_view dbf_tabela, std::string_view sql_tabela, std::string_view p_nume_id,
                         int64_t p_id) {
    Table* local = ws_.table(dbf_tabela);
    Table* server = ws_.table(sql_tabela);
    if (!local || !server || local->eof()) return 0;
    const int id_field = server->field_index(p_nume_id);
    if (id_field < 0) return 0;
    (void)ws_.select(sql_tabela);
    int64_t id = p_id;
    // The blank row is written at once because its id is read back from the table; the fields are
    // filled in by the loop below and written a second time.
    if (id == 0) {
        // The engine gives the new row its id.
        if (!server->append_blank() || !write_now(*server)) return 0;
        auto v = server->get(id_field);
        if (!v) return 0;
        id = id_of(*v);
    } else {
        bool found = false;
        if (!server->go_top()) return 0;
        // Searches row by row from the top and leaves the table on the match, the row that the
        // replaces below change. A row whose id cannot be read is passed over.
        for (; !server->eof(); (void)server->skip(1)) {
            auto v = server->get(id_field);
            if (v && id_of(*v) == id) {
                found = true;
                break;
            }
        }
        if (!found) return 0;
    }
    for (int f = 0; f < server->field_count(); ++f) {
        // The id is left as the server has it; for a new line the local value is still 0 and would
        // overwrite the id just given.
        if (f == id_field) continue;
        const std::string& name = server->structure()[static_cast<size_t>(f)].name;
        int lf = local->field_index(name);
        // A server field without a local counterpart keeps its value, and local fields unknown to
        // the server are not looked at.
        if (lf < 0) continue;
        auto v = local->get(lf);
        if (!v || !server->replace(f, *v)) return 0;
    }
    if (!write_now(*server)) return 0;
    return id;
}

}  // namespace forms
