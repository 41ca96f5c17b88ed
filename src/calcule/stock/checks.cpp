/*
 * Walks the partner, type, article, recipe and opening-balance tables, writes what is inconsistent
 * to the check report and repairs part of it. A check normally strips filter and order from its
 * table, takes a list of live record numbers, then visits those rows by number, so deletions and
 * appended rows do not disturb the walk. The first table error ends the running check body and
 * becomes one finding, after which the caller goes on. Several checks share the repara_auto switch
 * of the proc object, which a locked month turns off; the opening-row checks test the lock
 * themselves.
 */
#include "calcule/stock/checks.h"

#include <map>
#include <set>

#include "base/date.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/stock/check_support.h"
#include "core/app.h"
#include "tables/workspace.h"

namespace stock {

namespace detail {

// Visits each record by number from 1 to the count read at the start. The table is left on the
// last record visited, so callers must go to a row again before reading it. An empty table gives
// an empty list.
base::Result<std::vector<uint32_t>> live_rows(tables::Table& t) {
    std::vector<uint32_t> rows;
    uint32_t n = t.row_count();
    rows.reserve(n);
    for (uint32_t r = 1; r <= n; ++r) {
        ST_TRY(t.go(r));
        if (!t.deleted()) rows.push_back(r);
    }
    return rows;
}

base::Result<tables::Table*> plain_table(calcule::proc& p, std::string_view alias, bool relations) {
    auto t = ledger::table_of(p, alias);
    if (!t) return t.error();
    if (relations)
        if (auto* ws = (*t)->workspace()) ws->clear_relations(alias);
    // An empty expression removes the filter and, below, the order. Neither is put back
    // afterwards, so the caller's table stays in this plain state.
    ST_TRY((*t)->set_filter(""));
    ST_TRY((*t)->set_order(""));
    return *t;
}

base::Result<std::vector<tables::Value>> row_values(tables::Table& t) {
    // Values are stored by field index, so element f can be written straight back to field f of
    // another row of the same table, as verif_retete does.
    std::vector<tables::Value> v;
    for (int f = 0; f < t.field_count(); ++f) {
        auto x = t.get(f);
        if (!x) return x.error();
        v.push_back(std::move(*x));
    }
    return v;
}

bool locked_month() { return core::goapp().w_ro; }

tables::Value row_reader::get(std::string_view f) {
    // After the first failure nothing more is read. A caller can therefore read several fields in
    // a row and test status() once, before it uses the values.
    if (!st_) return {};
    auto v = t_->get(f);
    if (!v) {
        st_ = v.error();
        return {};
    }
    return *v;
}
std::string row_reader::text(std::string_view f) {
    auto v = get(f);
    // A null field reads as empty text, just as num gives 0 and date an empty date, so these three
    // need no null test by the caller.
    return v.is_null() ? std::string() : v.as_text();
}
std::string row_reader::trimmed(std::string_view f) { return std::string(base::rtrim(text(f))); }
double row_reader::num(std::string_view f) {
    auto v = get(f);
    return v.is_null() ? 0.0 : v.as_number();
}
base::Date row_reader::date(std::string_view f) {
    auto v = get(f);
    return v.is_null() ? base::Date{} : v.as_date();
}
bool row_reader::logical(std::string_view f) {
    auto v = get(f);
    return v.as_bool();
}

row_writer& row_writer::set(std::string_view f, const tables::Value& v) {
    // Skipping after a failure keeps the first error in st_ and lets calls be chained; fields
    // written before the failure keep their new values.
    if (st_) st_ = t_->replace(f, v);
    return *this;
}

}  // namespace detail

namespace {

using detail::finding;
using detail::live_rows;
using detail::plain_table;
const std::string br(calcule::crlf);

// Runs one check; a failure on a table becomes one finding.
void run_check(calcule::proc& p, std::string_view name, const std::function<base::Status()>& body) {
    // The body stops at its first error, and rows it changed before that are not restored here.
    auto st = body();
    if (!st) detail::failed(p, name, st.error());
}

base::Result<std::string> text_of(tables::Table& t, std::string_view field) {
    auto v = t.get(field);
    if (!v) return v.error();
    return v->as_text();
}

base::Result<double> num_of(tables::Table& t, std::string_view field) {
    auto v = t.get(field);
    if (!v) return v.error();
    return v->as_number();
}

base::Result<base::Date> date_of(tables::Table& t, std::string_view field) {
    auto v = t.get(field);
    if (!v) return v.error();
    return v->as_date();
}

bool blank(std::string_view s) { return base::trim(s).empty(); }

// Each word with a capital first letter and the rest in lower case.
std::string capital_initials(std::string_view s) {
    std::string r(s);
    bool start = true;
    for (char& c : r) {
        // Only a blank starts a new word, so "ALFA beta-GAMA" becomes "Alfa Beta-gama": the letter
        // after the hyphen is lowered.
        if (c == ' ') {
            start = true;
            continue;
        }
        c = start ? base::ascii_upper(c) : base::ascii_lower(c);
        start = false;
    }
    return r;
}

// The duplicated keys of `t` by `key` (live rows), each with its first row in physical order,
// in the order of their first rows.
base::Result<std::vector<std::pair<std::string, uint32_t>>> duplicates(tables::Table& t, std::string_view key) {
    auto rows = live_rows(t);
    if (!rows) return rows.error();
    // Maps a key to its first row and its number of occurrences. The map sorts by key text, so the
    // order of first appearance is kept separately in `order`.
    std::map<std::string, std::pair<uint32_t, int>> seen;
    std::vector<std::string> order;
    for (uint32_t r : *rows) {
        ST_TRY(t.go(r));
        auto v = t.get(key);
        if (!v) return v.error();
        // Numeric keys become text with six decimals, so 3 is compared as "3.000000". Text keys
        // are compared exactly as read, including case and blanks.
        std::string k = v->kind() == tables::Kind::Number ? std::to_string(v->as_number()) : v->as_text();
        auto [it, fresh] = seen.try_emplace(k, r, 0);
        if (fresh) order.push_back(k);
        ++it->second.second;
    }
    std::vector<std::pair<std::string, uint32_t>> out;
    for (auto& k : order)
        if (seen[k].second > 1) out.emplace_back(k, seen[k].first);
    return out;
}

}  // namespace

void verif_l(calcule::proc& p) {
    // The switch belongs to the shared object and is not restored, so repair stays off for later
    // checks that run with the same `p`.
    if (detail::locked_month()) p.repara_auto = false;
    run_check(p, "verif_l", [&]() -> base::Status {
        auto l = plain_table(p, "l");
        if (!l) return l.error();
        auto& t = **l;
        auto rows = live_rows(t);
        if (!rows) return rows.error();
        for (uint32_t r : *rows) {
            ST_TRY(t.go(r));
            auto cod = text_of(t, "cod_f");
            if (!cod) return cod.error();
            if (!blank(*cod)) continue;
            auto den = text_of(t, "den_b");
            if (!den) return den.error();
            if (p.repara_auto) {
                // Deleting here comes before the search for duplicates, which takes a fresh list
                // of live rows. Partners removed for a blank code are thus not reported a second
                // time as sharing that code; with repair off they remain and can appear in both
                // findings.
                ST_TRY(t.delete_row());
                finding(p, "tertul " + *den + " nu are cod fiscal " + std::string(sasters) + br);
            } else {
                finding(p, "tertul " + *den + " nu are cod fiscal " + br);
            }
        }
        auto dup = duplicates(t, "cod_f");
        if (!dup) return dup.error();
        for (auto& [code, first] : *dup) {
            if (p.repara_auto) {
                ST_TRY(t.go(first));
                ST_TRY(t.delete_row());
                finding(p, "codul fiscal " + code + " din TERTI este dublu " + std::string(sasters) + br);
            } else {
                finding(p, "codul fiscal " + code + " din TERTI este dublu " + br);
            }
        }
        // From here on names are rewritten, which is part of the repair, so a run that only
        // reports ends at this point.
        if (!p.repara_auto) return {};
        bool upper = core::goapp().nume_tert == 2;
        // A new list is needed because the steps above may have deleted rows from the first one.
        auto left = live_rows(t);
        if (!left) return left.error();
        for (uint32_t r : *left) {
            ST_TRY(t.go(r));
            auto den = text_of(t, "den_b");
            if (!den) return den.error();
            std::string name = upper ? base::ascii_upper(*den) : capital_initials(*den);
            // Rows whose name already has the wanted form are not written.
            if (name != *den) ST_TRY(t.replace("den_b", tables::Value(name)));
        }
        return t.flush();
    });
}

void verif_tipuri(calcule::proc& p) {
    if (detail::locked_month()) p.repara_auto = false;
    struct kind {
        const char* alias;
        const char* key;
        const char* name;
        const char* text;
    };
    static const kind kinds[] = {{"tip_doc", "ord", "denum", "tip document dublu "},
                                 {"tip_mf", "ord", "denum", "tip articol dublu "},
                                 {"h", "cod_g", "gest", "gestiune dubla "}};
    // Each table gets its own run_check, so an error in one still lets the next be examined.
    for (const auto& k : kinds) {
        run_check(p, std::string("verif_tipuri ") + k.alias, [&]() -> base::Status {
            auto tb = plain_table(p, k.alias, true);
            if (!tb) return tb.error();
            auto& t = **tb;
            auto dup = duplicates(t, k.key);
            if (!dup) return dup.error();
            for (auto& d : *dup) {
                // duplicates leaves the table on the last row it read, so the first row of the
                // pair must be made current before its name is read or the row is deleted.
                ST_TRY(t.go(d.second));
                auto name = text_of(t, k.name);
                if (!name) return name.error();
                if (p.repara_auto) {
                    ST_TRY(t.delete_row());
                    finding(p, k.text + *name + std::string(sasters) + br);
                } else {
                    finding(p, k.text + *name + br);
                }
            }
            return t.flush();
        });
    }
    run_check(p, "verif_tipuri tip_stoc", [&]() -> base::Status {
        auto tb = plain_table(p, "h");
        if (!tb) return tb.error();
        auto& t = **tb;
        auto rows = live_rows(t);
        if (!rows) return rows.error();
        for (uint32_t r : *rows) {
            ST_TRY(t.go(r));
            auto s = num_of(t, "tip_stoc");
            if (!s) return s.error();
            // A zero becomes 5 without a finding; other values stay as they are.
            if (*s == 0) ST_TRY(t.replace("tip_stoc", tables::Value(5.0)));
        }
        return t.flush();
    });
}

void verif_retete(calcule::proc& p) {
    run_check(p, "verif_retete", [&]() -> base::Status {
        auto tb = plain_table(p, "retete");
        if (!tb) return tb.error();
        auto& t = **tb;
        auto rows = live_rows(t);
        if (!rows) return rows.error();
        // The first pass gathers the recipe numbers that have a row of kind 0 and the rows of kind
        // 1. Additions wait for the second pass because the kind 0 row may stand physically after
        // its products.
        std::set<double> headed;
        std::vector<uint32_t> products;
        for (uint32_t r : *rows) {
            ST_TRY(t.go(r));
            auto kind = num_of(t, "tip_art");
            if (!kind) return kind.error();
            auto nr = num_of(t, "nr_reteta");
            if (!nr) return nr.error();
            if (*kind == 0) headed.insert(*nr);
            if (*kind == 1) products.push_back(r);
        }
        for (uint32_t r : products) {
            ST_TRY(t.go(r));
            auto nr = num_of(t, "nr_reteta");
            if (!nr) return nr.error();
            if (headed.count(*nr)) continue;
            // Values are taken before append_blank, since the append makes the new blank row
            // current and the source row could no longer be read.
            auto vals = detail::row_values(t);
            if (!vals) return vals.error();
            ST_TRY(t.append_blank());
            for (int f = 0; f < static_cast<int>(vals->size()); ++f) ST_TRY(t.replace(f, (*vals)[f]));
            // The copy brought kind 1 along from its source, so the kind has to be overwritten
            // after the field loop.
            ST_TRY(t.replace("tip_art", tables::Value(0.0)));
            auto den = text_of(t, "den_r");
            if (!den) return den.error();
            // Remembering the number stops further copies. If recipe 12 has two rows of kind 1 and
            // none of kind 0, the first adds the missing row and the second is skipped above.
            headed.insert(*nr);
            finding(p, "s-a adaugat in RETETE art. de tip 0 pentru " + *den + br);
        }
        return t.flush();
    });
}

namespace {

// The opening rows of `alias` dated (by `date_field`) before the working month, and what is
// wrong with each: the two tests give a finding text each; a row with a finding is deleted
// outside a locked month.
struct opening_test {
    // Called with the table on the row under test and that row's date. An error ends the whole
    // check, while a non-empty text marks the row as bad.
    std::function<base::Result<std::string>(tables::Table&, base::Date)> check;  // empty: fine
};

void opening_rows(calcule::proc& p, std::string_view what, std::string_view alias, std::string_view date_field,
                  const std::vector<opening_test>& tests) {
    run_check(p, what, [&]() -> base::Status {
        auto tb = plain_table(p, alias);
        if (!tb) return tb.error();
        auto& t = **tb;
        // With a working date of 17 May the limit is 1 May: a row dated 30 April is examined, one
        // dated 1 May is not.
        base::Date first = base::first_of_month(ledger::working_date());
        bool keep = detail::locked_month();
        auto rows = live_rows(t);
        if (!rows) return rows.error();
        for (uint32_t r : *rows) {
            ST_TRY(t.go(r));
            auto d = date_of(t, date_field);
            if (!d) return d.error();
            // An undated row counts as an opening row too; otherwise the tests for a missing date
            // would never see one.
            if (!(d->empty() || *d < first)) continue;
            bool bad = false;
            for (auto& test : tests) {
                auto text = test.check(t, *d);
                if (!text) return text.error();
                if (text->empty()) continue;
                bad = true;
                // The loop goes on after a finding, so one row can produce a line for each test it
                // fails.
                finding(p, *text + (keep ? std::string() : std::string(sasters)) + br);
            }
            // Deletion waits until the tests have run, and happens once even if several failed. In
            // a locked month the findings are written but the row stays.
            if (bad && !keep) ST_TRY(t.delete_row());
        }
        return t.flush();
    });
}

}  // namespace

void verif_si_ben(calcule::proc& p) {
    // Dated rows pass the first test, so a row with a date is reported only for a blank nrf. An
    // undated row without nrf gets both findings.
    opening_rows(p, "verif_si_ben", "o", "data",
                 {{[](tables::Table& t, base::Date d) -> base::Result<std::string> {
                      if (!d.empty()) return std::string();
                      auto nrf = text_of(t, "nrf");
                      if (!nrf) return nrf.error();
                      return *nrf + " documentul are data eronata" + base::to_dmy(d);
                  }},
                  {[](tables::Table& t, base::Date) -> base::Result<std::string> {
                      auto nrf = text_of(t, "nrf");
                      if (!nrf) return nrf.error();
                      return blank(*nrf) ? std::string(" document fara serie") : std::string();
                  }}});
}

void verif_si_plat(calcule::proc& p) {
    opening_rows(p, "verif_si_plat", "j", "data_plt",
                 {{[](tables::Table& t, base::Date d) -> base::Result<std::string> {
                      if (!d.empty()) return std::string();
                      auto refer = text_of(t, "refer");
                      if (!refer) return refer.error();
                      return *refer + " plati data eroanata" + base::to_dmy(d);
                  }},
                  {[](tables::Table& t, base::Date) -> base::Result<std::string> {
                      auto in = num_of(t, "incasat");
                      if (!in) return in.error();
                      auto out = num_of(t, "platit");
                      if (!out) return out.error();
                      // A row may carry one of the two amounts. Incasat 100 with platit 0 passes,
                      // as do two zeros; incasat 100 with platit 20 is reported.
                      if (*in == 0 || *out == 0) return std::string();
                      auto refer = text_of(t, "refer");
                      if (!refer) return refer.error();
                      return *refer + " ori incasat ori platit";
                  }}});
}

void verif_k(calcule::proc& p) {
    if (detail::locked_month()) p.repara_auto = false;
    run_check(p, "verif_k", [&]() -> base::Status {
        auto kb = plain_table(p, "k");
        if (!kb) return kb.error();
        auto& k = **kb;
        // Taken without plain_table, so its order is left alone; just the filter is removed,
        // because a type hidden by it could be taken for a missing one.
        auto tb = ledger::table_of(p, "tip_mf");
        if (!tb) return tb.error();
        auto& types = **tb;
        ST_TRY(types.set_filter(""));
        auto rows = live_rows(k);
        if (!rows) return rows.error();
        for (uint32_t r : *rows) {
            ST_TRY(k.go(r));
            auto den = text_of(k, "den_m");
            if (!den) return den.error();
            auto type = num_of(k, "tip_mf");
            if (!type) return type.error();
            // No type can be derived for such an article, so it is reported without a repair even
            // when the switch is on. It still takes part in the search for duplicate names below.
            if (*type == 0) {
                finding(p, *den + " articol cu tip neprecizat " + br);
                continue;
            }
            auto found = ledger::seek_in(types, "ord", tables::Value(*type));
            if (!found) return found.error();
            if (*found) continue;
            if (!p.repara_auto) {
                finding(p, *den + " articol cu tip inexistent " + br);
                continue;
            }
            // The added type serves later articles as well: if two articles carry the unknown type
            // 9, the first adds it with a placeholder name and the second finds it. With repair
            // off, both are reported.
            ST_TRY(types.append_blank());
            ST_TRY(types.replace("denum", tables::Value(std::string("????"))));
            ST_TRY(types.replace("ord", tables::Value(*type)));
            ST_TRY(types.replace("stoc", tables::Value(2.0)));
            ST_TRY(types.flush());
            finding(p, *den + " articol cu tip inexistent, s-a adaugat " + br);
        }
        // Duplicated names, in the order of the name tag; the earliest entered goes.
        std::map<std::string, std::vector<uint32_t>> names;
        for (uint32_t r : *rows) {
            ST_TRY(k.go(r));
            if (k.deleted()) continue;
            auto den = text_of(k, "den_m");
            if (!den) return den.error();
            // Rows arrive in ascending record order, so the front of each list is the lowest
            // record number.
            names[*den].push_back(r);
        }
        for (auto& [den, at] : names) {
            if (at.size() < 2) continue;
            if (!p.repara_auto) {
                finding(p, den + " denumire dubla in K" + br);
                continue;
            }
            // One row goes per repeated name: for a name on rows 3 and 8, row 3 is deleted and row
            // 8 stays for the recipes to match.
            ST_TRY(k.go(at.front()));
            ST_TRY(k.delete_row());
            finding(p, den + " denumire dubla in K, s-a sters" + br);
        }
        ST_TRY(k.flush());
        auto* ws = k.workspace();
        // The recipe part is optional: when retete is not open in the workspace, the check ends
        // here successfully.
        if (!ws || !ws->table("retete")) return {};
        auto rb = plain_table(p, "retete");
        if (!rb) return rb.error();
        auto& ret = **rb;
        auto parts = live_rows(ret);
        if (!parts) return parts.error();
        for (uint32_t r : *parts) {
            ST_TRY(ret.go(r));
            auto den = text_of(ret, "den_m");
            if (!den) return den.error();
            if (blank(*den)) {
                if (p.repara_auto) {
                    ST_TRY(ret.delete_row());
                    finding(p, "in RETETE am sters un articol fara denumire" + br);
                } else {
                    finding(p, "in RETETE un articol fara denumire" + br);
                }
                // A line without a name cannot be looked up among the articles, so it goes no
                // further whether or not it was deleted.
                continue;
            }
            auto found = ledger::seek_in(k, "den_m", tables::Value(*den));
            if (!found) return found.error();
            if (*found) continue;
            finding(p, "in RETETE am articolul " + *den + " inexistent in K" + br);
            if (!p.repara_auto) continue;
            // The new article gets its name and the second VAT rate, nothing else. Once it is
            // written, another recipe line with the same name finds it and adds neither a finding
            // nor an article.
            ST_TRY(k.append_blank());
            ST_TRY(k.replace("den_m", tables::Value(*den)));
            ST_TRY(k.replace("tva", tables::Value(core::goapp().cota_2)));
            ST_TRY(k.flush());
        }
        ST_TRY(ret.flush());
        // Puts k back without an order, as plain_table left it, now that the searches by name are
        // over.
        return k.set_order("");
    });
}

bool ver_cota(calcule::proc& p, double rate) {
    const auto& a = core::goapp();
    // Zero is accepted whatever rates are configured. The other comparisons are exact, so the rate
    // must equal a configured value to the last digit; a mismatch shows the warning box and
    // returns false.
    if (rate == 0 || rate == a.cota_1 || rate == a.cota_2 || rate == a.cota_3) return true;
    p.err("cota TVA eronata");
    return false;
}

}  // namespace stock
