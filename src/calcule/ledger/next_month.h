#pragma once
// The frame every month-close carry shares: the next month's tables opened under their fixed
// aliases, and the run that guards a carry (month-level locks, a locked next month, one
// transaction of the form's workspace).
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/result.h"
#include "calcule/run.h"

namespace calcule {
class proc;
}
namespace tables {
class Table;
}

namespace ledger {

// A next-month table: its registry number and the alias the carries use.
struct next_table {
    int crt;
    std::string_view alias;
};

inline constexpr next_table soldnou{62, "soldnou"};
inline constexpr next_table casam{61, "casam"};
inline constexpr next_table miscnou{3, "miscnou"};
inline constexpr next_table persnou{41, "persnou"};
inline constexpr next_table salynou{40, "salynou"};
inline constexpr next_table ff1nou{73, "ff1nou"};
inline constexpr next_table ff2nou{75, "ff2nou"};
inline constexpr next_table pintnou{102, "pintnou"};
inline constexpr next_table fctnou{15, "fctnou"};
inline constexpr next_table pltnou{10, "pltnou"};

// Error number of a carry refused because the next month is locked (the host's read-only file).
inline constexpr int err_next_month_locked = 111;

// The date of the next month: `d` plus one month (the day clamped to the month's length).
base::Date next_month_date(base::Date d);

// One next-month table open in the form's workspace under its alias; closed (its buffered rows
// committed) when the guard ends. A table the form had open under the same alias before (the
// working month's `casam`) is closed for the carry and opened again afterwards, in its area and
// mode.
class next_month_table {
public:
    // Opens table `t.crt` of the registry for `date` through the form's data layer (`open_fis`,
    // created from the registry when missing) in the first free area under `t.alias`, shared,
    // optimistic row buffering (a read-only file stays unbuffered). A table that cannot be used
    // ends the run inside `open_fis`.
    static base::Result<next_month_table> open(calcule::proc& p, const next_table& t, base::Date date);

    next_month_table() = default;
    next_month_table(next_month_table&&) noexcept;
    next_month_table& operator=(next_month_table&&) noexcept;
    next_month_table(const next_month_table&) = delete;
    next_month_table& operator=(const next_month_table&) = delete;
    ~next_month_table();

    tables::Table& table() const { return *table_; }
    tables::Table* operator->() const { return table_; }
    std::string_view alias() const { return alias_; }
    bool read_only() const;
    // Closes the alias now (commits its buffered rows) and restores what it had replaced.
    void close();

private:
    struct previous {
        std::string path;
        int area = 0;
        bool read_only = false;
        bool exclusive = false;
        int buffering = 1;
    };
    calcule::proc* p_ = nullptr;
    tables::Table* table_ = nullptr;
    std::string alias_;
    std::optional<previous> prev_;
};

// The next-month tables of one carry, open while its body runs.
class next_month {
public:
    // The next month's date (the working date plus one month).
    base::Date date() const { return date_; }
    // The table open under `alias` (one of the carry's tables); null for another alias.
    tables::Table* table(std::string_view alias) const;
    tables::Table& operator[](const next_table& t) const { return *table(t.alias); }
    const std::vector<next_month_table>& tables() const { return tables_; }

private:
    friend base::Status run_carry(calcule::proc&, calcule::run_ctx&, std::string_view,
                                  std::initializer_list<next_table>,
                                  const std::function<base::Status(next_month&)>&, bool);
    base::Date date_;
    std::vector<next_month_table> tables_;
};

// Runs one carry named `run` (its name in lock texts and messages):
// 1. `ctx.cls_d` := the working date when `set_cls_d` (every carry but the payroll copy);
// 2. takes the month-level lock of the working month and of the next month (a refusal is shown
//    and returned);
// 3. opens `tables` for the next month (an alias still open from an earlier run is closed first);
// 4. a table open read-only (a locked next month) stops the carry before anything is written:
//    "Luna mm/yyyy este blocata; nu s-a transmis nimic (<run>)" with the stop icon, error 111;
// 5. runs `body` in a transaction of the form's workspace and commits the tables' buffered rows;
//    a failure (of the body or of the commit) rolls back everything the carry wrote, is shown
//    through the procedures' error handler and returned;
// 6. closes the tables, selects the caller's area again and clears the status message.
base::Status run_carry(calcule::proc& p, calcule::run_ctx& ctx, std::string_view run,
                       std::initializer_list<next_table> tables,
                       const std::function<base::Status(next_month&)>& body, bool set_cls_d = true);

}  // namespace ledger
