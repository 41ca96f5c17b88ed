/*
 * Small helpers for dates, folders, amounts in words, report lines and progress. An amount goes
 * from `lei`, which splits it into groups of three digits, through `convert` to the digit words of
 * `nmr` and `nmf`. `jc` and `list_data` take part of their input from static objects reached
 * through `jurcont` and `list_data_web`, which are to be set beforehand.
 * `register_report_functions` makes `lei`, `jc` and `list_data` callable from table expressions,
 * so it must run before an expression uses them.
 */
#include "core/helpers.h"

#include <fmt/format.h>

#include <cmath>
#include <system_error>

#include "base/clock.h"
#include "base/round.h"
#include "base/text.h"
#include "core/constants.h"
#include "platform/ui.h"
#include "tables/dbf/table.h"
#include "tables/expr/expr.h"

namespace fs = std::filesystem;

namespace core {

base::Date data1(base::Date d) { return d.empty() ? d : base::first_of_month(d); }

// Last day of the month, found as the day before the first of the next month, which needs no table
// of month lengths: 15/02/2024 leads to 01/03/2024 and back to 29/02/2024.
base::Date data31(base::Date d) {
    if (d.empty()) return d;
    base::Date next = data1(base::add_months(d, 1));
    return next.empty() ? next : base::Date{next.jdn - 1};
}

bool ctrldata(base::Date d, const application& a) {
    if (d.empty() || !a.data || a.data->empty()) return false;
    base::Ymd x = base::ymd(d), w = base::ymd(*a.data);
    return x.year == w.year && x.month == w.month;
}

bool verifdir(const fs::path& path) {
    if (path.empty()) return false;
    int parts = 0;
    bool warned = false;
    for (const auto& part : path) {
        if (part.empty()) continue;
        if (++parts >= 10) {
            platform::ui().message(std::string("Atentie se creeaza un sir de directoare f.lung") + std::string(cr) +
                                       path.string(),
                                   platform::Icon::Warning, platform::Buttons::Ok, "Atentie");
            warned = true;
        }
    }
    if (warned)
        platform::ui().message(std::string("Atentie se creeaza un sir de directoare f.lung") + std::string(cr) +
                                   path.string(),
                               platform::Icon::Warning, platform::Buttons::Ok, "Atentie");
    std::error_code ec;
    fs::create_directories(path, ec);
    // The answer rests on this check, not on the creation's error code: a folder that already
    // existed gives true, a plain file of that name gives false.
    return fs::is_directory(path, ec);
}

std::string nmr(int d) {
    static const char* w[] = {"", "unu", "doi", "trei", "patru", "cinci", "sase", "sapte", "opt", "noua"};
    return d >= 1 && d <= 9 ? w[d] : "";
}

// Feminine forms, as "suta", "zeci" and "mii" need them; they differ from `nmr` only for 1 and 2.
std::string nmf(int d) {
    if (d == 1) return "una";
    if (d == 2) return "doua";
    return nmr(d);
}

// Spells the last three digits of `value` without blanks. `form` matters for a lone 1 and for the
// units, where form 3 takes the `nmr` words: 234 gives "douasute" + "treizeci" + "si" + "patru". 0
// gives an empty text, so an empty group leaves no trace in `lei`.
std::string convert(int value, int form) {
    if (value == 1) return form == 1 ? "un" : form == 2 ? "o" : "unu";
    int h = value / 100 % 10, t = value / 10 % 10, u = value % 10;
    auto unit = [&](int x) { return form == 3 ? nmr(x) : nmf(x); };
    std::string r;
    if (h != 0) r += nmf(h) + (h == 1 ? "suta" : "sute");
    if (t == 1) {
        r += u == 0 ? std::string("zece") : unit(u) + "sprezece";
    } else if (t > 1) {
        r += nmf(t) + "zeci";
        if (u != 0) r += "si" + unit(u);
    } else if (u != 0) {
        r += unit(u);
    }
    return r;
}

std::string lei(double amount) {
    double whole = base::round_to(amount, 0);
    // Written as a negation so that NaN is refused along with negative amounts; the upper bound
    // keeps the billions within the three digits that `convert` spells.
    if (!(whole >= 0) || whole > 999999999999.0) return {};
    auto n = static_cast<long long>(whole);
    int bil = static_cast<int>(n / 1000000000LL), mil = static_cast<int>(n / 1000000 % 1000);
    int th = static_cast<int>(n / 1000 % 1000), un = static_cast<int>(n % 1000);
    // 1234 splits into 0, 0, 1 and 234, which gives "o" + " mie " + "douasutetreizecisipatru".
    std::string r = convert(bil, 1);
    if (bil != 0) r += bil == 1 ? " miliard " : " miliarde ";
    r += convert(mil, 1);
    if (mil != 0) r += mil == 1 ? "milion " : "milioane ";
    r += convert(th, 2);
    if (th != 0) r += th == 1 ? " mie " : " mii ";
    r += convert(un, 3);
    return r;
}

std::string calea(std::string_view drive, std::string_view path) {
    std::string d(base::trim(drive));
    std::string p(base::trim(path));
    return d.empty() ? p : d + ":" + p;
}

bool baddrv(std::string_view drive) {
    platform::ui().message(std::string(drive) + " Unitate de disc inactiva", platform::Icon::Warning,
                           platform::Buttons::Ok, std::string(atentie));
    return true;
}

jurcont_columns& jurcont() {
    static jurcont_columns j;
    return j;
}

// Gives `suma` of the current `delist` row when the row matches entry `column` (counted from 1) of
// both `t1` and `t2`, else 0. `xdbcd` chooses the fields compared: 1 takes `s_cdt` and `a_cdt`, 2
// takes `s_deb` and `a_deb`, and other values give 0.
double jc(tables::EvalContext& ctx, int column) {
    const jurcont_columns& j = jurcont();
    if (column < 1 || static_cast<size_t>(column) > j.t1.size()) return 0;
    auto i = static_cast<size_t>(column - 1);
    std::string_view s1 = base::trim(j.t1[i]);
    if (s1.empty()) return 0;
    // A missing `t2` entry counts as blank and so matches only a blank second field.
    std::string_view s2 = i < j.t2.size() ? base::trim(j.t2[i]) : std::string_view();
    tables::Table* t = ctx.table("delist");
    if (!t || t->eof()) return 0;
    auto field = [&](std::string_view f) {
        auto v = t->get(f);
        return v ? v->as_text() : std::string();
    };
    auto num = [&](std::string_view f) {
        auto v = t->get(f);
        return v ? v->as_number() : 0.0;
    };
    if (num("nr_nota") == 9999) return 0;
    const char* sf = j.xdbcd == 1 ? "s_cdt" : j.xdbcd == 2 ? "s_deb" : nullptr;
    const char* af = j.xdbcd == 1 ? "a_cdt" : "a_deb";
    if (!sf) return 0;
    if (base::trim(field(sf)) == s1 && base::trim(field(af)) == s2) return num("suma");
    return 0;
}

std::string& list_data_web() {
    static std::string web;
    return web;
}

std::string list_data(const application& a) {
    if (a.s_lpt1 != 1) return {};
    base::DateTime now = base::now();
    // Whole seconds, despite the name: 30061 is shown as 08:21:01.
    int ms = now.ms / 1000;
    return fmt::format("{}  Zelbor2  {} {} {:02}:{:02}:{:02}", list_data_web(), base::trim(a.vers),
                       base::to_dmy(base::Date{now.jdn}), ms / 3600, ms / 60 % 60, ms % 60);
}

std::string adresa_completa(const application& a) {
    auto t = [](const std::string& s) { return std::string(base::trim(s)); };
    std::string r = t(a.s_localitate) + " Str." + t(a.s_strada);
    auto part = [&](const char* label, const std::string& v) {
        if (!t(v).empty()) r += label + t(v);
    };
    part(" Nr.", a.s_nr);
    part(" Sect.", a.s_sector);
    part(" Bl.", a.s_bloc);
    part(" Sc.", a.s_scara);
    part(" Ap.", a.s_apart);
    return r;
}

std::string jur_grupa(int g) {
    switch (g) {
        case 1: return "Furnizori";
        case 2: return "Clienti";
        case 5: return "Furnizori Tx.inversa";
        case 6: return "Clienti Tx.inversa";
        default: return "???";
    }
}

// Each pass moves one day on, but only a day that passes both tests is counted, so the result is
// itself a counted day. `d` is not counted. `is_holiday` may be empty; if set, it must leave
// enough days free, or the loop does not end.
base::Date zile_risc(base::Date d, int n, const std::function<bool(base::Date)>& is_holiday) {
    if (d.empty() || n <= 0) return d;
    base::Date cur = d;
    for (int counted = 0; counted < n;) {
        cur.jdn += 1;
        int dow = base::day_of_week(cur);
        if (dow == 1 || dow == 7) continue;
        if (is_holiday && is_holiday(cur)) continue;
        ++counted;
    }
    return cur;
}

bool contor_bar(double& old_contor, double step, double max, std::string_view text) {
    if (!(max > 0)) return false;
    // Measured from the last step drawn, not the last call: after a drawing at 10, step 11 is
    // skipped and 12 is drawn.
    if (!(std::fabs(step - old_contor) > 1)) return false;
    // A full bar has 160 strokes: step 50 of 200 gives 40 strokes and "25%".
    double bars = std::trunc(step * 160 / max);
    std::string line(bars > 0 ? static_cast<size_t>(bars) : 0, '|');
    line += ' ';
    line += std::to_string(static_cast<long long>(std::trunc(100 * step / max)));
    line += '%';
    line += text;
    platform::ui().status(line);
    old_contor = step;
    return true;
}

void register_report_functions() {
    tables::register_function("lei", 1, 1, [](tables::EvalContext&, std::span<const tables::Value> a)
                                               -> tables::Result<tables::Value> {
        if (!a[0].is_number()) return tables::Error{tables::err::data_type_mismatch, "lei"};
        return tables::Value(lei(a[0].as_number()));
    });
    tables::register_function("jc", 1, 1, [](tables::EvalContext& ctx, std::span<const tables::Value> a)
                                              -> tables::Result<tables::Value> {
        if (!a[0].is_number()) return tables::Error{tables::err::data_type_mismatch, "jc"};
        // The column is cut toward zero, so 2.9 asks for column 2.
        return tables::Value(jc(ctx, static_cast<int>(a[0].as_number())));
    });
    tables::register_function("list_data", 0, 0, [](tables::EvalContext&, std::span<const tables::Value>)
                                                     -> tables::Result<tables::Value> {
        return tables::Value(list_data());
    });
}

}  // namespace core
