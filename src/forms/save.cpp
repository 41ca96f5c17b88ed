/*
 * Writes the buffered changes of a workspace's tables, one table after another. `updaterows` picks
 * the tables that have changes and lie in the given folders, and hands each to a `table_save`,
 * which takes the row-lock path for a table without a backlink and the transaction path for one
 * with it. Both paths end in `fail` when the changes cannot be written, which throws the table's
 * buffer away. The selected area is put back at the end, also after a stopped save.
 */
#include "forms/save.h"

#include <system_error>

#include "base/text.h"
#include "core/app.h"
#include "core/constants.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace forms {

namespace fs = std::filesystem;
using platform::Buttons;
using platform::Icon;
using tables::Table;

namespace {

// When the path cannot be resolved, it is used as given.
fs::path canonical_folder(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
    if (ec) c = p;
    // "/data/firma/" and "/data/firma" name one folder.
    if (!c.has_filename() && c.has_parent_path() && c != c.root_path()) c = c.parent_path();
    return c;
}

// Walks both paths together, ignoring ASCII case: "/DATA/firma/a" is below "/data/Firma", while
// "/data/firma2" differs at the second name. A `dir` that runs out first lies above the folder. A
// folder without components would match everything, which is why `in_folders` skips empty entries.
bool is_below(const fs::path& dir, const fs::path& folder) {
    auto d = dir.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++d) {
        if (f->empty()) continue;
        if (d == dir.end()) return false;
        if (base::ascii_upper(f->string()) != base::ascii_upper(d->string())) return false;
    }
    return true;
}

bool is_general(const tables::FieldDef& f) { return f.type == 'G'; }

// `stop` means a refused lock on a row-buffered table; the revert and the message are then left to
// `updaterows`.
enum class outcome { written, failed, stop };

// Saves one table and serves for one run: `text_` and `took_` gather what `fail` and `release`
// need. The options are held by reference and must outlive the object.
class table_save {
public:
    table_save(Table& t, const save_options& opt) : t_(t), opt_(opt) {}

    outcome run() { return t_.backlink().empty() ? free_table() : container_table(); }

    // The failure path: the table's buffered rows are thrown away and the failure, when it has
    // a text, is shown.
    outcome fail() {
        // The revert comes before the message, so the buffer is already empty while the user reads
        // it. An empty `text_` means a silent revert, used when the user was already told or
        // answered No.
        t_.table_revert(true);
        if (!text_.empty()) {
            platform::ui().message(std::string(save_head) + std::string(core::cr) + text_, Icon::None, Buttons::Ok, "");
            if (opt_.efxp) core::enter_debugger();
        }
        return outcome::failed;
    }

private:
    // A table outside a database container: every changed row is locked, compared with the file
    // (one question per table) and written.
    outcome free_table() {
        // Table buffering is always compared with the file; row buffering only under `ask`.
        // Without a comparison the write is forced from the start.
        const bool row_buffered = t_.buffering() == 2 || t_.buffering() == 3;
        const bool compare = !row_buffered || opt_.rows == row_conflicts::ask;
        bool force = !compare;
        bool asked = false;
        const bool was_eof = t_.eof();
        const uint32_t was = t_.recno();
        bool moved = false;
        for (uint32_t r = t_.next_modified(0); r != 0; r = t_.next_modified(r)) {
            // A row that was locked before the save is not added to `took_`, so its lock survives
            // `release`.
            if (!t_.row_locked(r)) {
                if (!t_.lock_row(r)) {
                    text_ = std::string(save_lock_text) + t_.alias() + std::string(core::cr);
                    release();
                    return row_buffered ? outcome::stop : fail();
                }
                took_.push_back(r);
            }
            // After one Yes the loop goes on only to lock the remaining rows; `force` then covers
            // the whole table.
            if (!compare || asked) continue;
            if (t_.recno() != r) {
                // Row buffering keeps only the current row; moving would write it.
                if (row_buffered || !t_.go(r)) continue;
                moved = true;
            }
            // An appended row has no earlier version in the file to compare with.
            if (t_.row_state().appended || !changed_by_other()) continue;
            asked = true;
            if (platform::ui().message(std::string(save_question), Icon::Warning, Buttons::YesNo, "") != platform::Answer::Yes) {
                release();
                back_to(was, was_eof);
                return fail();
            }
            force = true;
        }
        // The pointer is put back before the write, and the locks are held until the write has
        // ended.
        if (moved) back_to(was, was_eof);
        base::Status st = t_.table_update(true, force);
        release();
        if (!st) {
            text_ = save_failure_text(st.error().code, st.error().message, t_.alias());
            return fail();
        }
        return outcome::written;
    }

    // A table of a database container: its rows in a transaction, unforced; a conflict asks
    // whether to write them again, forced.
    outcome container_table() {
        tables::Workspace& ws = *t_.workspace();
        // The first attempt is unforced so that the engine itself reports a conflict. After Yes a
        // second, forced transaction is run; if that fails too, its message is shown here and
        // `fail` only reverts, since `text_` is still empty.
        base::Status st = in_transaction(ws, false);
        if (st) return outcome::written;
        if (st.error().code == tables::err::update_conflict) {
            if (platform::ui().message(std::string(save_question), Icon::Warning, Buttons::YesNo, "") == platform::Answer::Yes) {
                if (in_transaction(ws, true)) return outcome::written;
                platform::ui().message(std::string(save_retry_refused), Icon::None, Buttons::Ok, "");
            }
            return fail();
        }
        text_ = save_failure_text(st.error().code, st.error().message, t_.alias());
        return fail();
    }

    base::Status in_transaction(tables::Workspace& ws, bool force) {
        if (auto s = ws.begin_transaction(); !s) return s;
        base::Status st = t_.table_update(true, force);
        if (st) return ws.end_transaction();
        (void)ws.rollback();
        return st;
    }

    // Compares each field's value as it was read with the value now in the file. A value that
    // cannot be read counts as changed, so the user is asked rather than overwriting unnoticed.
    // General fields are left out of the comparison.
    bool changed_by_other() {
        const auto& fields = t_.structure();
        for (int i = 0; i < t_.field_count(); ++i) {
            if (is_general(fields[static_cast<size_t>(i)])) continue;
            auto was = t_.old_value(i);
            auto now = t_.current_value(i);
            if (!was || !now || !was->identical(*now)) return true;
        }
        return false;
    }

    void back_to(uint32_t recno, bool at_eof) {
        if (!at_eof && t_.go(recno)) return;
        if (t_.go_bottom()) (void)t_.skip(1);
    }

    // The save gives back only the locks it took itself.
    void release() {
        for (uint32_t r : took_) (void)t_.unlock_row(r);
        took_.clear();
    }

    Table& t_;
    const save_options& opt_;
    std::string text_;
    std::vector<uint32_t> took_;
};

}  // namespace

bool in_folders(const fs::path& file, const std::vector<fs::path>& folders) {
    const fs::path dir = canonical_folder(file).parent_path();
    for (const auto& f : folders) {
        if (f.empty()) continue;
        if (is_below(dir, canonical_folder(f))) return true;
    }
    return false;
}

// For `field_rule` and the alias "clienti" the result is " contrazicere reguli (la nivel de cimp)
// clienti" and the line break. The engine's own message is used only for codes not listed here.
std::string save_failure_text(int code, std::string_view message, std::string_view alias) {
    namespace err = tables::err;
    std::string text;
    switch (code) {
        case err::record_locked:
        case err::row_in_use: text = save_lock_text; break;
        case err::trigger_failed: text = " contrazicere reguli (trigger) "; break;
        case err::null_not_allowed: text = " un cimp nu accepta valori nule"; break;
        case err::field_rule: text = " contrazicere reguli (la nivel de cimp) "; break;
        case err::row_rule: text = " contrazicere reguli (la nivel de inregistrare) "; break;
        case err::unique_violated: text = "Se incearca introducerea unei valori duble pentru un cimp cu valori unice"; break;
        default: text = "Eroare: " + std::string(message) + " "; break;
    }
    return text + std::string(alias) + std::string(core::cr);
}

bool updaterows(tables::Workspace& ws, const save_options& opt) {
    const int entry = ws.current_area();
    bool all = true;
    for (int area : ws.used_areas()) {
        Table* t = ws.at(area);
        // Tables passed over here do not affect the result; only a table that was tried and not
        // written makes it false.
        if (!t || t->temporary() || t->buffering() == 1 || t->read_only()) continue;
        if (t->next_modified(0) == 0) continue;
        if (!in_folders(t->path(), opt.folders)) continue;
        ws.select(area);
        table_save one(*t, opt);
        outcome o = one.run();
        // Tables after this one are not tried and keep their buffered rows; those written before
        // it stay written.
        if (o == outcome::stop) {
            // A refused lock on a row-buffered table stops the whole save.
            (void)one.fail();
            all = false;
            break;
        }
        if (o == outcome::failed) all = false;
    }
    ws.select(entry);
    return all;
}

}  // namespace forms
