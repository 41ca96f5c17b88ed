// The configuration store `config`: one row per setting, keyed by module, item and (per-user
// rows) the user, read and written through incarc1..5 and salvez1..5.
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/text.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/comune_internal.h"
#include "core/findfile.h"
#include "tables/errors.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;

namespace core {

namespace {

constexpr int config_area = 53;
constexpr int config_crt = 200;
constexpr int write_attempts = 50;

// Restores the current work area when it goes out of scope (reads that leave it as it was).
class keep_area {
public:
    explicit keep_area(tables::Workspace* ws) : ws_(ws), area_(ws ? ws->current_area() : 0) {}
    ~keep_area() {
        if (ws_) ws_->select(area_);
    }
    keep_area(const keep_area&) = delete;
    keep_area& operator=(const keep_area&) = delete;

private:
    tables::Workspace* ws_;
    int area_;
};

}  // namespace

tables::Table* comune::config_table() {
    if (!ws_ || !ws_->used("config")) return nullptr;
    return ws_->table("config");
}

// Seeks the full padded key, so that the match is exact whatever the workspace's `exact`:
// module in 2, item in 5, the user padded to its field (blank for company-wide rows).
bool comune::config_seek(tables::Table& t, int nr_lucr, int crt, bool per_user) {
    int uf = t.field_index("user");
    int width = uf >= 0 ? t.structure()[uf].width : 25;
    std::string user = per_user ? base::ascii_upper(base::trim(goapp().user)) : std::string();
    if (static_cast<int>(user.size()) > width) user.resize(width);
    user.resize(width, ' ');
    const std::string key = fmt::format("{:2d}{:5d}", nr_lucr, crt) + user;
    if (!base::iequal(t.order(), "user"))
        if (auto st = t.set_order("user"); !st) {
            Error(st.error(), "config");
            return false;
        }
    if (auto st = t.seek(tables::Value(key)); !st) {
        Error(st.error(), "config");
        return false;
    }
    return t.found();
}

namespace {
double number_of(tables::Table& t, const char* f) {
    auto v = t.get(f);
    return v ? v->as_number() : 0;
}
std::string text_of(tables::Table& t, const char* f) {
    auto v = t.get(f);
    return v && !v->is_null() ? v->as_text() : std::string();
}
}  // namespace

double comune::incarc1(int nr_lucr, int crt) {
    keep_area k(ws_);
    tables::Table* t = config_table();
    if (!t) return 0;
    (void)config_seek(*t, nr_lucr, crt, false);
    return number_of(*t, "val1");
}

std::string comune::incarc2(int nr_lucr, int crt) {
    tables::Table* t = config_table();
    if (!t) return std::string(50, ' ');
    (void)ws_->select("config");
    (void)config_seek(*t, nr_lucr, crt, true);
    return text_of(*t, "val2");
}

std::string comune::incarc3(int nr_lucr, int crt) {
    keep_area k(ws_);
    tables::Table* t = config_table();
    if (!t) return std::string(50, ' ');
    (void)config_seek(*t, nr_lucr, crt, false);
    return text_of(*t, "val2");
}

double comune::incarc4(int nr_lucr, int crt) {
    tables::Table* t = config_table();
    if (!t) return 0;
    (void)ws_->select("config");
    (void)config_seek(*t, nr_lucr, crt, true);
    return number_of(*t, "val1");
}

std::string comune::incarc5(int nr_lucr, int crt) {
    keep_area k(ws_);
    tables::Table* t = config_table();
    if (!t) return {};
    (void)config_seek(*t, nr_lucr, crt, false);
    return text_of(*t, "val3");
}

// A write: under the table's lock (so two stations never both append the missing row), seek,
// append when missing, replace, commit. A conflict with another station's change (1585) is
// retried on the row as it is now; a lock held elsewhere is waited for.
void comune::config_write(int nr_lucr, int crt, bool per_user, const char* column, const std::string& text,
                          double number, bool is_text) {
    tables::Table* t = config_table();
    if (!t) {
        Error(base::Error{tables::err::alias_not_found, "alias config is not found"}, "salvez");
        return;
    }
    (void)ws_->select("config");
    base::Status last;
    for (int attempt = 0; attempt < write_attempts; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (last = t->lock_table(); !last) {
            if (last.code() == tables::err::record_locked) continue;
            break;
        }
        (void)config_seek(*t, nr_lucr, crt, per_user);
        if (t->eof()) {
            last = t->append_blank();
            if (last) last = t->replace("nr_lucr", tables::Value(nr_lucr));
            if (last) last = t->replace("crt", tables::Value(crt));
            if (last && per_user) last = t->replace("user", tables::Value(base::ascii_upper(base::trim(goapp().user))));
        }
        if (last) last = is_text ? t->replace(column, tables::Value(text)) : t->replace(column, tables::Value(number));
        if (last) last = t->buffering() > 1 ? t->table_update(false, false) : t->flush();
        if (!last) t->table_revert(false);
        t->unlock_all();
        if (last || last.code() != tables::err::update_conflict) break;
    }
    if (!last) Error(last.error(), "salvez");
}

void comune::salvez1(int nr_lucr, int crt, double value) { config_write(nr_lucr, crt, false, "val1", {}, value, false); }
void comune::salvez2(int nr_lucr, int crt, std::string_view value) {
    config_write(nr_lucr, crt, true, "val2", std::string(value), 0, true);
}
void comune::salvez3(int nr_lucr, int crt, std::string_view value) {
    config_write(nr_lucr, crt, false, "val2", std::string(value), 0, true);
}
void comune::salvez4(int nr_lucr, int crt, double value) { config_write(nr_lucr, crt, true, "val1", {}, value, false); }
void comune::salvez5(int nr_lucr, int crt, std::string_view value) {
    config_write(nr_lucr, crt, false, "val3", std::string(value), 0, true);
}

bool comune::open_config() {
    if (!ws_) return false;
    if (ws_->used("config")) return true;
    auto& app = goapp();
    if (app.calefis.empty()) return false;
    auto inst = find_nocase(app.caleins, "install.dbf");
    if (!inst) return false;
    keep_area k(ws_);
    if (!detail::registry_of(ws_)) {
        auto quiet = quiet_errors();
        auto r = ws_->use(*inst, {.area = 20, .alias = "install", .read_only = true});
        if (!r) {
            Error(r.error(), "open_config");
            return false;
        }
        (void)(*r)->set_order("crt");
    }
    ws_->select(config_area);
    open_fis(config_crt, app.data.value_or(base::today()), {}, "config");
    return ws_->used("config");
}

}  // namespace core
