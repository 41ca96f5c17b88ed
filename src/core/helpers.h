#pragma once
// Small helpers of the application object used across the suite: month bounds and the
// working-month test, folder creation, the amount in Romanian words, the report helpers (`jc`,
// `list_data`), path helpers, the company's address line, VAT-journal group names, the
// working-day step of sick leave, and the one drawing rule of the progress meter.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "core/app.h"

namespace tables {
class EvalContext;
}

namespace core {

// The first and the last day of a date's month (the empty date gives the empty date).
base::Date data1(base::Date d);
base::Date data31(base::Date d);
// True when the date's month and year are those of the working date.
bool ctrldata(base::Date d, const application& a = goapp());

// Creates every missing level of the folder; true when the folder exists after the call.
// A path of ten levels or more shows "Atentie se creeaza un sir de directoare f.lung" first.
bool verifdir(const std::filesystem::path& path);

// The amount in Romanian words (rounded to a whole number; 0 to 999,999,999,999).
std::string lei(double amount);
// One group of three digits: form 1 (millions and billions), 2 (thousands), 3 (units).
std::string convert(int value, int form);
std::string nmr(int digit);   // counting word: "unu", "doi", ...
std::string nmf(int digit);   // feminine word: "una", "doua", ...

// The trimmed path, preceded by the trimmed drive and ":" when a drive is given.
std::string calea(std::string_view drive, std::string_view path);
// Shows drive + " Unitate de disc inactiva" and returns true.
bool baddrv(std::string_view drive);

// The columns of the account-journal report: `t1`/`t2` (synthetic, analytic) per column, filled
// by the report's caller, and `xdbcd` (1: the columns are credit accounts, 2: debit accounts).
struct jurcont_columns {
    int xdbcd = 0;
    std::vector<std::string> t1, t2;
};
jurcont_columns& jurcont();
// The amount of the current note line of `delist` for a column (1-based), or 0.
double jc(tables::EvalContext& ctx, int column);

// The footer line of printed lists: the web address, "Zelbor2", the data version and the date
// and time, when `s_lpt1` is 1; otherwise empty.
std::string list_data(const application& a = goapp());
// The web address the footer line starts with (a setting of the installation).
std::string& list_data_web();

// Town " Str." street, then " Nr.", " Sect.", " Bl.", " Sc.", " Ap." parts when set.
std::string adresa_completa(const application& a = goapp());
// The VAT-journal group names: 1 "Furnizori", 2 "Clienti", 5, 6 reverse charge; else "???".
std::string jur_grupa(int grupa);

// The n-th working day after the date (weekends and the holidays skipped); the date itself
// for n <= 0 or the empty date.
base::Date zile_risc(base::Date d, int n, const std::function<bool(base::Date)>& is_holiday);

// The progress meter's one drawing rule: when the step moved by more than 1 from `old_contor`,
// the status bar shows "|" x (step*160/max), a blank, the percentage, "%" and the caption, and
// the step becomes `old_contor`. True when it drew.
bool contor_bar(double& old_contor, double step, double max, std::string_view text = {});

// Registers `lei`, `jc` and `list_data` with the expression engine (report layouts, filters).
void register_report_functions();

}  // namespace core
