/*
 * Rebuilds a yearly tax sheet per person in the table `ff1` from the pay records of twelve months,
 * and zeroes two groups of monthly columns in `ff2`. The `act_ff` that takes the form drives the
 * work: it loads the pay records and the existing sheet rows, lets the in-memory `act_ff`
 * recompute the months, then writes both tables in one transaction. The in-memory `act_ff` touches
 * no table; it stores months through `repl_ff1` and gathers warnings as text. Rows and records are
 * matched by personal code. Reading ends before the first write, so an unreadable month leaves
 * both tables as they were.
 */
#include "calcule/payroll/taxsheet.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "calcule/host_form.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/constants.h"
#include "core/fatal.h"
#include "platform/ui.h"
#include "tables/errors.h"
#include "tables/workspace.h"

namespace calcule::payroll {

namespace {

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Works byte by byte; the cast to unsigned char is needed because toupper is undefined for
// negative char values.
std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The empty test comes first, so an empty date counts as outside any year and is never split into
// parts.
bool in_year(base::Date d, int year) { return !d.empty() && base::ymd(d).year == year; }

std::string two(int m) {
    char b[8];
    std::snprintf(b, sizeof b, "%2d", m);
    return b;
}

std::string amount10(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%10.2f", v);
    return b;
}

}  // namespace

// Stores one month of a sheet row; slots run from 1 to 13 and any other `m` is ignored. The old
// `icr` is compared before it is overwritten, since the warning depends on a non-zero tax being
// replaced by zero. Storing zero over zero stays silent.
void repl_ff1(sheet_row& r, int m, double p_vn, double p_db, double p_ds, double p_vbc, double p_icr,
              std::string& messages) {
    if (m < 1 || m > 13) return;
    r.vn[m] = p_vn;
    r.dp[m] = p_db;
    r.ds[m] = p_ds;
    r.vbc[m] = p_vbc;
    if (r.icr[m] != 0 && p_icr == 0)
        messages += trim(r.nume) + " " + trim(r.prenume) + " se sterge impozitul in luna " + two(m) +
                    " din cauza datelor de angajare-plecare" + base::to_dmy(r.data_vech) + "-" +
                    base::to_dmy(r.data_plec) + "\n";
    r.icr[m] = p_icr;
}

// Recomputes the whole year in memory. `months[0]` is January, and people missing from `sheet` are
// added to it. Warnings are appended to `messages` and never stop the computation.
void act_ff(std::map<double, sheet_row>& sheet, int year, const std::array<std::vector<row>, 12>& months,
            bool s_sal18, bool s_sal19, std::string& messages) {
    // Starting from zero makes a repeated run replace the months instead of keeping old ones. It
    // also means the first `repl_ff1` of a month finds no tax to erase, so its warning can come
    // only from the employment-date pass at the end.
    for (auto& [cod, r] : sheet) {
        r.vn.fill(0);
        r.dp.fill(0);
        r.ds.fill(0);
        r.vbc.fill(0);
        r.icr.fill(0);
        r.data_vech = r.data_plec = {};
    }
    for (int m = 1; m <= 12; ++m) {
        // `total` takes `impozit` from every record, while `carried` takes `imp_ret` only from
        // records that reach the sheet; comparing them exposes tax left behind.
        double total = 0, carried = 0;
        // The month's values per person, added over the person's records.
        std::map<double, std::array<double, 5>> values;
        for (const auto& p : months[m - 1]) {
            total += p.n("impozit");
            const double cod = p.n("cod_pers");
            if (cod == 0) {
                // Code 0 cannot be tied to a person, so the record is skipped, and reported only
                // when it carries tax. Its `impozit` is already in `total`.
                if (p.n("impozit") != 0 || p.n("imp_ret") != 0)
                    messages += "in luna " + two(m) + " cod personal 0: " + trim(p.t("nume")) + "\n";
                continue;
            }
            auto [it, added] = sheet.try_emplace(cod);
            sheet_row& r = it->second;
            if (added) {
                r.cod_pers = cod;
                const std::string& nume = p.t("nume");
                // The name splits at the first blank, and the second part is cut to 24 characters:
                // "Pop Ana Maria" gives "POP" and "ANA MARIA". Without a blank the whole text goes
                // to `nume`.
                auto blank = nume.find(' ');
                r.nume = upper(trim(nume.substr(0, blank)));
                r.prenume = blank == std::string::npos ? "" : upper(trim(nume.substr(blank + 1, 24)));
            } else {
                r.nume = upper(r.nume);
                r.prenume = upper(r.prenume);
            }
            // Dates are taken before the `in_stat` test, so a record whose amounts are skipped
            // still supplies them. Months run in order, so the latest date within the year wins;
            // dates of other years are ignored.
            if (in_year(p.d("data_vech"), year)) r.data_vech = p.d("data_vech");
            if (in_year(p.d("data_plec"), year)) r.data_plec = p.d("data_plec");
            if (p.n("in_stat") == 1) continue;
            const double dues = (s_sal19 ? p.n("r7") : 0) + (s_sal18 ? p.n("r8") : 0);
            auto& v = values[cod];
            // The first value adds the deductions and contributions back to the taxable base. With
            // `baza_imp` 1000, `ded_baza` 300, `alte_pens` 50, dues 20 and the rest 0, it is 1370,
            // and the third value is 70.
            v[0] += p.n("baza_imp") + p.n("ded_baza") + p.n("alte_pens") + dues + p.n("somaj") + p.n("casat") +
                    p.n("cass_ol_s");
            v[1] += p.n("ded_baza");
            v[2] += p.n("alte_pens") + dues;
            v[3] += p.n("baza_imp");
            v[4] += p.n("imp_ret");
            carried += p.n("imp_ret");
        }
        // Each person is stored once per month, after all their records are summed; storing record
        // by record would keep only the last one.
        for (const auto& [cod, v] : values) repl_ff1(sheet[cod], m, v[0], v[1], v[2], v[3], v[4], messages);
        // The tolerance absorbs floating-point noise. If one record has 120 in both tax fields and
        // another, with `in_stat` 1, has `impozit` 80, then 120 was carried against a total of 200
        // and the month is reported.
        if (std::abs(carried - total) > 0.005)
            messages += "in luna " + two(m) + " preluare eronata : preluat=" + amount10(carried) + " total=" +
                        amount10(total) + "\n";
    }
    // Clears the months outside employment, after all twelve are filled because a later month can
    // still change the dates. Hired in March clears months 1 and 2; leaving in June clears 7 to
    // 12.
    for (auto& [cod, r] : sheet) {
        if (in_year(r.data_vech, year))
            for (int m = 1; m < base::ymd(r.data_vech).month; ++m) repl_ff1(r, m, 0, 0, 0, 0, 0, messages);
        if (in_year(r.data_plec, year))
            for (int m = base::ymd(r.data_plec).month + 1; m <= 12; ++m) repl_ff1(r, m, 0, 0, 0, 0, 0, messages);
    }
}

}  // namespace calcule::payroll

namespace calcule::payroll {

namespace {

// The pay-record fields the sheet reads.
const char* const sheet_fields[] = {"cod_pers", "in_stat", "impozit", "imp_ret",   "baza_imp", "ded_baza",
                                    "alte_pens", "r7",     "r8",      "somaj",     "casat",    "cass_ol_s"};

// Appends the undeleted records of an open pay table to `out`. A column the table lacks is left
// unset in the row. On an error `out` may hold part of the month, and the caller then gives up.
base::Status read_month(tables::Table& t, std::vector<row>& out) {
    std::vector<std::pair<std::string, int>> nums;
    for (const char* f : sheet_fields) nums.emplace_back(f, t.field_index(f));
    const int f_nume = t.field_index("nume"), f_vech = t.field_index("data_vech"), f_plec = t.field_index("data_plec");
    tables::Value v;
    if (auto s = t.set_order(""); !s) return s;
    const uint32_t n = t.row_count();
    for (uint32_t rec = 1; rec <= n; ++rec) {
        if (auto s = t.go(rec); !s) return s;
        if (t.deleted()) continue;
        row p;
        for (const auto& [name, f] : nums) {
            if (f < 0) continue;
            if (auto s = t.get(f, v); !s) return s;
            p[name] = v.as_number();
        }
        if (f_nume >= 0) {
            if (auto s = t.get(f_nume, v); !s) return s;
            p.set_t("nume", std::string(base::rtrim(v.as_text())));
        }
        for (auto [name, f] : {std::pair{"data_vech", f_vech}, {"data_plec", f_plec}}) {
            if (f < 0) continue;
            if (auto s = t.get(f, v); !s) return s;
            p.set_d(name, v.as_date());
        }
        out.push_back(std::move(p));
    }
    return {};
}

// Field positions of the sheet's monthly columns (-1 where the table has none).
struct sheet_columns {
    // Indexed by month number like the arrays of `sheet_row`, with slot 0 unused. Looking the
    // names up once spares a search for every cell written.
    std::array<int, 14> vn{}, dp{}, ds{}, vbc{}, icr{};
    int nume = -1, prenume = -1, data_vech = -1, data_plec = -1;
    explicit sheet_columns(tables::Table& t) {
        auto fill = [&](std::array<int, 14>& a, const char* prefix) {
            a[0] = -1;
            for (int m = 1; m <= 13; ++m) a[m] = t.field_index(std::string(prefix) + std::to_string(m));
        };
        fill(vn, "vn_");
        fill(dp, "dp_");
        fill(ds, "ds_");
        fill(vbc, "vbc_");
        fill(icr, "icr_");
        nume = t.field_index("nume");
        prenume = t.field_index("prenume");
        data_vech = t.field_index("data_vech");
        data_plec = t.field_index("data_plec");
    }
};

// Writes a value into the current row when the row holds another one.
base::Status put(tables::Table& t, int f, const tables::Value& want, tables::Value& buf) {
    // A missing column counts as success, so tables with fewer columns are accepted.
    if (f < 0) return {};
    if (auto s = t.get(f, buf); !s) return s;
    // Text is compared without trailing blanks, because a fixed-width field returns its value
    // padded and would otherwise always look changed.
    const bool same = want.kind() == tables::Kind::Text
                          ? base::rtrim(buf.as_text()) == base::rtrim(want.as_text())
                      : want.kind() == tables::Kind::Date ? buf.as_date() == want.as_date()
                                                                 : buf.as_number() == want.as_number();
    return same ? base::Status{} : t.replace(f, want);
}

// The current `ff1` row takes a sheet row (nullptr: a second row of a person, emptied).
base::Status write_sheet_row(tables::Table& t, const sheet_columns& c, const sheet_row* r, tables::Value& buf) {
    static const sheet_row blank;
    const sheet_row& x = r ? *r : blank;
    // With a null `r` the names stay, so a person's second row remains recognisable while its
    // dates and amounts are emptied.
    if (r) {
        if (auto s = put(t, c.nume, tables::Value(x.nume), buf); !s) return s;
        if (auto s = put(t, c.prenume, tables::Value(x.prenume), buf); !s) return s;
    }
    if (auto s = put(t, c.data_vech, tables::Value(x.data_vech), buf); !s) return s;
    if (auto s = put(t, c.data_plec, tables::Value(x.data_plec), buf); !s) return s;
    for (int m = 1; m <= 13; ++m)
        for (auto [cols, vals] : {std::pair{&c.vn, &x.vn}, {&c.dp, &x.dp}, {&c.ds, &x.ds}, {&c.vbc, &x.vbc},
                                  {&c.icr, &x.icr}})
            if (auto s = put(t, (*cols)[m], tables::Value((*vals)[m]), buf); !s) return s;
    return {};
}

}  // namespace

// Needs `ff1` and `ff2` open, work area 124 free and the working date set; each is checked before
// anything changes. Only the year of the working date is used.
base::Status act_ff(calcule::host_form& form) {
    auto& ws = form.workspace();
    tables::Table* ff1 = ws.table("ff1");
    tables::Table* ff2 = ws.table("ff2");
    if (!ff1 || !ff2)
        return base::make_error(tables::err::alias_not_found, std::string("Alias '") + (ff1 ? "ff2" : "ff1") +
                                                                  "' is not found.");
    constexpr int area = 124;
    if (ws.at(area)) return base::make_error(tables::err::alias_in_use, "act_ff: work area 124 is in use");
    const auto& app = core::goapp();
    if (!app.data) return base::make_error(tables::err::not_numeric, "act_ff: the working date is not set");
    const int year = base::ymd(*app.data).year;
    platform::ui().notify("Initializare Cap.IV");

    // The year's pay records, month by month.
    std::array<std::vector<row>, 12> months;
    auto& dl = form.data_layer();
    // The form shares this flag and the current work area, so both are saved here and put back
    // after the loop, before an error is returned.
    const bool was_present_only = dl.open_if_present;
    const int prev = ws.current_area();
    base::Status st;
    for (int m = 1; m <= 12 && st; ++m) {
        const base::Date first = base::make_date(year, m, 1);
        platform::ui().notify(base::to_dmy(first));
        ws.select(area);
        dl.open_if_present = true;
        bool opened = false;
        try {
            // A fatal stop becomes a status, so the cleanup below still runs and the loop ends
            // through its condition.
            opened = dl.open_fis(41, first);
        } catch (const core::fatal_stop& f) {
            st = base::make_error(tables::err::file_not_found, f.message());
        }
        // A month whose file does not open stays an empty list and yields zeros in the sheet.
        if (opened)
            if (tables::Table* t = ws.at(area)) st = read_month(*t, months[m - 1]);
        // Runs after failures too, leaving the area free for the next month.
        ws.close_area(area);
    }
    dl.open_if_present = was_present_only;
    ws.select(prev);
    if (!st) return st;

    // The sheet as it stands: the first row of each person takes the person's months.
    std::map<double, sheet_row> sheet;
    // Maps each code to the record that represents the person; later rows with the same code are
    // not loaded and get emptied on writing.
    std::map<double, uint32_t> first_row;
    tables::Value v;
    const int f_cod = ff1->field_index("cod_pers");
    if (f_cod < 0) return base::make_error(tables::err::field_not_found, "ff1: cod_pers missing");
    const int f_nume = ff1->field_index("nume"), f_prenume = ff1->field_index("prenume");
    const uint32_t n1 = ff1->row_count();
    for (uint32_t rec = 1; rec <= n1; ++rec) {
        if (auto s = ff1->go(rec); !s) return s;
        if (ff1->deleted()) continue;
        if (auto s = ff1->get(f_cod, v); !s) return s;
        const double cod = v.as_number();
        if (!first_row.emplace(cod, rec).second) continue;
        sheet_row& r = sheet[cod];
        r.cod_pers = cod;
        for (auto [f, dst] : {std::pair{f_nume, &r.nume}, {f_prenume, &r.prenume}}) {
            if (f < 0) continue;
            if (auto s = ff1->get(f, v); !s) return s;
            *dst = std::string(base::rtrim(v.as_text()));
        }
    }
    // People new to the sheet, in the order the pay records first show them.
    std::vector<double> new_people;
    // A vector with a search keeps the order of first appearance, which a map sorted by code would
    // lose. Membership is tested against `first_row`, the people already in the table.
    for (const auto& month : months)
        for (const auto& p : month) {
            const double cod = p.n("cod_pers");
            if (cod != 0 && !first_row.count(cod) &&
                std::find(new_people.begin(), new_people.end(), cod) == new_people.end())
                new_people.push_back(cod);
        }

    std::string messages;
    act_ff(sheet, year, months, app.s_sal18 == 1, app.s_sal19 == 1, messages);

    const sheet_columns c1(*ff1), c2(*ff2);
    auto write = [&]() -> base::Status {
        // `n1` was counted before any append, so this loop visits only the old rows. The `at`
        // lookups succeed because the loading pass registered the code of every undeleted row.
        for (uint32_t rec = 1; rec <= n1; ++rec) {
            if (auto s = ff1->go(rec); !s) return s;
            if (ff1->deleted()) continue;
            if (auto s = ff1->get(f_cod, v); !s) return s;
            const double cod = v.as_number();
            const sheet_row* r = first_row.at(cod) == rec ? &sheet.at(cod) : nullptr;
            if (auto s = write_sheet_row(*ff1, c1, r, v); !s) return s;
        }
        // The recomputation created a sheet row for each non-zero code in the pay records, so
        // `sheet.at` finds every new person, even one with no amounts.
        for (double cod : new_people) {
            if (auto s = ff1->append_blank(); !s) return s;
            if (auto s = ff1->replace(f_cod, tables::Value(cod)); !s) return s;
            if (auto s = write_sheet_row(*ff1, c1, &sheet.at(cod), v); !s) return s;
        }
        if (auto s = ff1->table_update(true); !s) return s;
        const uint32_t n2 = ff2->row_count();
        for (uint32_t rec = 1; rec <= n2; ++rec) {
            if (auto s = ff2->go(rec); !s) return s;
            if (ff2->deleted()) continue;
            // Only the `vbc` and `icr` columns of months 1 to 12 are zeroed; column 13 is left
            // alone.
            for (int m = 1; m <= 12; ++m)
                for (int f : {c2.vbc[m], c2.icr[m]})
                    if (auto s = put(*ff2, f, tables::Value(0.0), v); !s) return s;
        }
        return ff2->table_update(true);
    };
    // If the transaction cannot begin, nothing has been written and there is nothing to undo.
    st = ws.begin_transaction();
    if (st) {
        st = write();
        if (st) st = ws.end_transaction();
        // Buffered changes of both tables are dropped along with the transaction. The results of
        // these calls are ignored so that the caller receives the error that caused the failure.
        if (!st) {
            (void)ff1->table_revert(true);
            (void)ff2->table_revert(true);
            (void)ws.rollback();
        }
    }
    (void)ff1->go_top();
    (void)ff2->go_top();
    if (!st) return st;
    // Warnings are shown only once the data is committed; they do not turn the result into a
    // failure.
    if (!messages.empty())
        platform::ui().message(messages, platform::Icon::Warning, platform::Buttons::Ok, std::string(core::atentie));
    return {};
}

}  // namespace calcule::payroll
