/*
 * Provides the shared frame in which a month-close carry runs. `run_carry` takes the locks of both
 * months, opens the next month's tables through guards, runs the caller's body in a transaction
 * and writes the buffered rows. The guards put back the tables they displaced when they close, on
 * success and on early return alike. The order matters: locks before tables, the read-only test
 * before the transaction, and the revert of buffered rows before the tables are closed.
 */
#include "calcule/ledger/next_month.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/month_lock.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "core/comune.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace ledger {

namespace {

std::string month_text(base::Date d) {
    base::Ymd m = base::ymd(d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d/%04d", m.month, m.year);
    return buf;
}

// Rolls the workspace back unless the carry's transaction was ended.
class transaction_guard {
public:
    explicit transaction_guard(tables::Workspace& ws) : ws_(ws) {}
    // The guard counts as open only if the transaction really began, so a failed start is not
    // followed by a rollback.
    base::Status begin() {
        auto st = ws_.begin_transaction();
        open_ = static_cast<bool>(st);
        return st;
    }
    // Clearing the flag turns the destructor's rollback into a no-op.
    base::Status end() {
        open_ = false;
        return ws_.end_transaction();
    }
    void rollback() {
        if (open_) (void)ws_.rollback();
        open_ = false;
    }
    ~transaction_guard() { rollback(); }

private:
    tables::Workspace& ws_;
    bool open_ = false;
};

}  // namespace

base::Date next_month_date(base::Date d) { return base::add_months(d, 1); }

// Remembers and closes a table already under the alias, then opens the next month's one in its
// place. If a later step fails, the destructor of `g` opens the earlier table again.
base::Result<next_month_table> next_month_table::open(calcule::proc& p, const next_table& t, base::Date date) {
    if (!p.form()) return base::make_error(13, "no form to open '" + std::string(t.alias) + "' in");
    tables::Workspace& ws = p.form()->workspace();
    next_month_table g;
    g.p_ = &p;
    g.alias_ = std::string(t.alias);
    if (tables::Table* old = ws.table(t.alias)) {
        // The description is copied before the close, since `old` must not be used after it.
        previous prev{old->path().string(), ws.area_of(t.alias), old->read_only(), old->exclusive(),
                      old->buffering()};
        if (auto st = ws.close(t.alias); !st) return st.error();
        g.prev_ = std::move(prev);
    }
    // The caller's selected area is noted and selected again, because the new table is opened in a
    // different, free area.
    const int keep = ws.current_area();
    ws.select(ws.free_area());
    p.form()->data_layer().open_fis(t.crt, date, {}, t.alias);
    ws.select(keep);
    g.table_ = ws.table(t.alias);
    if (!g.table_) return base::make_error(13, "alias '" + g.alias_ + "' is not found");
    if (!g.table_->read_only())
        if (auto st = g.table_->set_buffering(tables::Buffering::row_optimistic); !st) return st.error();
    return g;
}

// Emptying the source's `p_` makes its `close()` return at once. Otherwise the moved-from guard
// would close the table its successor now holds.
next_month_table::next_month_table(next_month_table&& o) noexcept
    : p_(std::exchange(o.p_, nullptr)),
      table_(std::exchange(o.table_, nullptr)),
      alias_(std::move(o.alias_)),
      prev_(std::exchange(o.prev_, std::nullopt)) {}

next_month_table& next_month_table::operator=(next_month_table&& o) noexcept {
    if (this != &o) {
        // The table held so far is closed, and what it displaced restored, before the new state is
        // taken over.
        close();
        p_ = std::exchange(o.p_, nullptr);
        table_ = std::exchange(o.table_, nullptr);
        alias_ = std::move(o.alias_);
        prev_ = std::exchange(o.prev_, std::nullopt);
    }
    return *this;
}

next_month_table::~next_month_table() { close(); }

bool next_month_table::read_only() const { return table_ && table_->read_only(); }

// Clears `p_` at the end, so a second call, such as the destructor's after an explicit close, does
// nothing.
void next_month_table::close() {
    if (!p_ || !p_->form()) return;
    tables::Workspace& ws = p_->form()->workspace();
    std::string path;
    // The alias is closed only while it still refers to the table this guard opened.
    if (table_ && ws.table(alias_) == table_) {
        path = table_->path().string();
        (void)ws.close(alias_);
    }
    table_ = nullptr;
    // A leftover of an earlier run (the same file) stays closed.
    if (prev_ && prev_->path != path && !ws.used(alias_)) {
        tables::UseOptions o;
        // The former area is requested only if nothing is open there now; otherwise 0 is passed.
        o.area = ws.at(prev_->area) ? 0 : prev_->area;
        o.alias = alias_;
        o.exclusive = prev_->exclusive;
        o.read_only = prev_->read_only;
        const int keep = ws.current_area();
        if (auto t = ws.use(prev_->path, o); t && !(*t)->read_only()) (void)(*t)->set_buffering(prev_->buffering);
        ws.select(keep);
    }
    prev_.reset();
    p_ = nullptr;
}

tables::Table* next_month::table(std::string_view alias) const {
    for (const auto& t : tables_)
        if (base::iequal(t.alias(), alias)) return &t.table();
    return nullptr;
}

// Failures before the transaction return directly, and the guards opened so far close themselves.
// Later failures go through one common path that undoes the writes, reports the error and then
// closes the tables.
base::Status run_carry(calcule::proc& p, calcule::run_ctx& ctx, std::string_view run,
                       std::initializer_list<next_table> tables,
                       const std::function<base::Status(next_month&)>& body, bool set_cls_d) {
    if (!p.form()) return base::make_error(13, std::string(run) + ": no form to run on");
    const base::Date today = working_date();
    if (today.empty()) return base::make_error(0, std::string(run) + ": the working date is not set");
    if (set_cls_d) ctx.cls_d = today;

    // One batch run of each month at a time: the month closed and the month written.
    auto lock = calcule::take_month_run(p, run);
    if (!lock) return lock.error();
    const base::Date next = next_month_date(today);
    std::filesystem::path folder = core::goapp().calefis;
    // The lock belongs to the folder of the month actually open, taken from the path of `i`; the
    // general setting serves only when `i` is not open.
    if (tables::Table* i = p.form()->workspace().table("i")) folder = i->path().parent_path();
    auto next_lock = calcule::month_lock::take(folder, next, run);
    if (!next_lock) {
        platform::ui().message(next_lock.error().message, platform::Icon::Stop);
        return next_lock.error();
    }

    next_month nm;
    nm.date_ = next;
    nm.tables_.reserve(tables.size());
    for (const next_table& t : tables) {
        auto g = next_month_table::open(p, t, next);
        if (!g) {
            p.Error(g.error(), run);
            return g.error();
        }
        nm.tables_.push_back(std::move(*g));
    }
    for (const auto& t : nm.tables_)
        if (t.read_only()) {
            // Tested once all the tables are open and before the transaction begins, so a single
            // locked table stops the carry with nothing written.
            base::Error e{err_next_month_locked,
                          "Luna " + month_text(next) + " este blocata; nu s-a transmis nimic (" + std::string(run) + ")"};
            platform::ui().message(e.message, platform::Icon::Stop);
            return e;
        }

    tables::Workspace& ws = p.form()->workspace();
    const int selected = ws.current_area();
    // Declared after `nm`, so it is destroyed first: if the body throws, the rollback comes before
    // the tables close.
    transaction_guard tx(ws);
    base::Status st = tx.begin();
    if (st) st = body(nm);
    if (st)
        for (const auto& t : nm.tables_)
            if (st = t->table_update(true); !st) break;
    if (st) st = tx.end();
    if (!st) {
        // Closing a table commits its buffered rows, so they have to be discarded before
        // `nm.tables_` is cleared below.
        for (const auto& t : nm.tables_) (void)t->table_revert(true);
        tx.rollback();
        // The run's name is put in front, so a body error "x" in `tsm_plt` is reported as
        // "tsm_plt: x", with its code unchanged.
        base::Error e{st.error().code, std::string(run) + ": " + st.error().message};
        p.Error(e, run);
        st = e;
    }
    nm.tables_.clear();
    // The area is selected again only if a table is open in it, since closing and reopening may
    // have left it empty.
    if (ws.at(selected)) ws.select(selected);
    platform::ui().status({});
    return st;
}

}  // namespace ledger
