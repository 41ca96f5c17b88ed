/*
 * Proposes and records document numbers, counted per location in `h` or for the whole company, as
 * the setting of each kind decides. `get_nrdoc` and `nr_nir` only propose a number; `pun_nrdoc`
 * and `save_nir` later move the stored counter under a lock, so two users can be offered the same
 * number in between. `pun_nrdoc` therefore also reports whether another document bears it. Scans
 * of shared tables run without an index order and then put order and position back. `crtnou`
 * numbers payments separately, from the payment rows themselves.
 */
#include "calcule/stock/numbering.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "core/comune.h"
#include "tables/workspace.h"

namespace stock {

namespace {

// The column names that hold the counter of one document kind. Kinds with a series also have a
// last permitted number in `ult` and a warning for when it is reached.
struct kind_fields {
    const char* serie;  // null: no series and no limit
    const char* nr;
    const char* ult;
    const char* desc;   // direction of the company series, null when it always counts up
    const char* warning;
};

// The table is in kind order, kind 1 first, so a new kind goes at the end and the upper bound
// below must grow with it.
const kind_fields* fields_of(int kind) {
    static const kind_fields k[] = {
        {"serie_fct", "nr_fct", "ult_fct", "desc_f", "Seriile facturilor au fost epuizate"},
        {"serie_cf", "nr_cf", "ult_cf", nullptr, "Seriile chit.fiscale au fost epuizate"},
        {"serie_av", "nr_av", "ult_av", "desc_av", "Seriile avizelor au fost epuizate"},
        {nullptr, "nr_bt", nullptr, nullptr, nullptr},
        {nullptr, "nr_bc", nullptr, nullptr, nullptr},
        {nullptr, "nir", nullptr, nullptr, nullptr},
    };
    return kind >= 1 && kind <= 6 ? &k[kind - 1] : nullptr;
}

// 1 means a counter per location and 2 one for the company; with another value the kind is not
// numbered automatically, which is also the answer for an unknown kind.
int setting_of(int kind) {
    const auto& a = core::goapp();
    switch (kind) {
        case 1: return a.s_sefc;
        case 2: return a.s_Secf;
        case 3: return a.s_seav;
        case 4: return a.s_sebt;
        case 5: return a.s_sebc;
        case 6: return a.s_senir;
        default: return 0;
    }
}

// The counter row: a location of `h` (setting 1) or the company's row of `soc` (setting 2).
struct counter_row {
    tables::Table* t = nullptr;
    // Callers must go to this row before reading, because for `h` the table has already been moved
    // back to where it stood. It means something only when `found` is true.
    uint32_t recno = 0;
    bool found = false;
    bool company = false;
};

// Finds the row; `h` keeps its order, `soc` loses its filter and stays on the company's row.
base::Result<counter_row> find_counter(calcule::proc& p, int setting, std::string_view cod_g) {
    counter_row r;
    if (setting == 1) {
        auto h = ledger::table_of(p, "h");
        if (!h) return h.error();
        r.t = *h;
        std::string order = r.t->order();
        uint32_t at = r.t->recno();
        auto f = ledger::seek_in(*r.t, "COD_G", tables::Value(ledger::pad_to(base::rtrim(cod_g), 6)));
        if (!f) return f.error();
        r.found = *f;
        r.recno = r.t->recno();
        (void)r.t->set_order(order);
        // A position past the last row cannot be gone back to, so it is left alone.
        if (at <= r.t->row_count()) (void)r.t->go(at);
        return r;
    }
    auto soc = ledger::table_of(p, "soc");
    if (!soc) return soc.error();
    r.t = *soc;
    r.company = true;
    // A filter left on `soc` could hide the company's row from the scan below.
    if (auto s = r.t->set_filter(""); !s) return s.error();
    std::string name(base::rtrim(core::goapp().s_numesc));
    for (auto s = r.t->go_top(); s && !r.t->eof(); s = r.t->skip(1)) {
        ledger::row_io io(*r.t);
        if (io.num("tip_art") == 1 && base::rtrim(io.text("nume_soc")) == name) {
            r.found = true;
            r.recno = r.t->recno();
            break;
        }
        if (!io.ok()) return io.status().error();
    }
    return r;
}

// Fixed notation without decimals, so large counters do not turn into exponents.
std::string digits(double n) { return fmt::format("{:.0f}", n); }

// The result is exactly 15 characters: shorter text is padded with blanks, longer text loses its
// end.
std::string fit15(std::string s) {
    s = std::string(base::trim(s));
    s.resize(15, ' ');
    return s;
}

// The number part of a recorded text: after the first blank, at most 15 characters, trimmed.
std::string number_part(std::string_view text) {
    std::string t(base::trim(text));
    // Undoes the "series number" form built by `get_nrdoc`: "AB 1205" gives "1205", and a text
    // without a blank is kept whole.
    if (auto b = t.find(' '); b != std::string::npos) t = std::string(base::trim(t.substr(b + 1, 15)));
    return t;
}

}  // namespace

// Reads digits from the start and stops at the first other character: "12A" gives 12, "A12" gives
// 0. Callers take 0 as no number.
double leading_number(std::string_view s) {
    double v = 0;
    for (char ch : s) {
        if (!std::isdigit(static_cast<unsigned char>(ch))) break;
        v = v * 10 + (ch - '0');
    }
    return v;
}

// Works out the next number and writes nothing; the counter moves in `pun_nrdoc`. Reaching the end
// of a series is a warning, not an error, and a number is still returned.
base::Result<std::string> get_nrdoc(calcule::proc& p, int kind, std::string_view cod_g) {
    const kind_fields* kf = fields_of(kind);
    int setting = setting_of(kind);
    if (!kf) return fit15("");
    // Without automatic numbering the header keeps the number it already has; kind 6 has none
    // there and gets blanks.
    if (setting != 1 && setting != 2) {
        if (kind == 6) return fit15("");
        auto o = ledger::table_of(p, "o");
        if (!o) return o.error();
        ledger::row_io r(**o);
        std::string nrf = r.text("nrf");
        if (!r.ok()) return r.status().error();
        return fit15(nrf);
    }
    auto ws = ledger::workspace_of(p);
    if (!ws) return ws.error();
    tables::Table* keep = (*ws)->current();
    auto c = find_counter(p, setting, cod_g);
    if (!c) return c.error();
    double nr = 0, ult = 0;
    int desc = 0;
    std::string serie;
    // With no counter row the values stay 0: a kind without a series is offered 1, while one with
    // a series has no room left and gives 0 with the warning.
    if (c->found) {
        if (auto s = c->t->go(c->recno); !s) return s.error();
        ledger::row_io r(*c->t);
        nr = r.num(kf->nr);
        if (kf->serie) {
            serie = r.trimmed(kf->serie);
            ult = r.num(kf->ult);
            // Only the company's row can count downwards; a location's series always goes up.
            if (c->company && kf->desc) desc = static_cast<int>(r.num(kf->desc));
        }
        if (!r.ok()) return r.status().error();
    }
    if (keep) (void)(*ws)->select(keep->alias());
    if (!kf->serie) return fit15(digits(nr + 1));
    double n;
    if (desc == 1) {
        // Counting down from 100 with the limit at 50 gives 99; at 50 the next would be 49, so 50
        // is offered again with the warning.
        n = nr - 1 < ult ? nr : nr - 1;
        if (nr - 1 < ult) p.err(kf->warning);
    } else {
        // Counting up to a limit of 200, 199 gives 200, and 200 is repeated with the warning.
        n = nr + 1 > ult ? nr : nr + 1;
        if (nr + 1 > ult) p.err(kf->warning);
    }
    return fit15(serie.empty() ? digits(n) : serie + " " + digits(n));
}

namespace {

// Whether another saved document of the month bears the number: for kinds 1 to 5 a row of `o`
// other than the current one with this `nrf`; for goods-received notes an entry line of another
// document whose `doc` has this value.
base::Result<bool> number_taken(calcule::proc& p, int kind, std::string_view text, double value) {
    auto o = ledger::table_of(p, "o");
    if (!o) return o.error();
    tables::Table& t = **o;
    uint32_t mine = t.recno();
    // Only kind 6 uses this, to leave out the current document's own lines; at the end of `o`
    // there is no current document and it is empty.
    std::string own_nrf = t.eof() ? std::string() : std::string(base::rtrim(t.get("nrf")->as_text()));
    std::string order = t.order();
    bool taken = false;
    if (kind != 6) {
        std::string want(base::trim(text));
        (void)t.set_order("");
        for (auto s = t.go_top(); s && !t.eof(); s = t.skip(1)) {
            // The current document may already hold the number in its saved row, which is no
            // clash.
            if (t.recno() == mine) continue;
            // The whole text is compared, series included, so equal numbers of two series do not
            // clash.
            if (base::rtrim(t.get("nrf")->as_text()) == want) {
                taken = true;
                break;
            }
        }
    } else {
        auto c = ledger::table_of(p, "c");
        if (!c) return c.error();
        tables::Table& l = **c;
        std::string lorder = l.order();
        uint32_t lat = l.recno();
        (void)l.set_order("");
        for (auto s = l.go_top(); s && !l.eof(); s = l.skip(1)) {
            ledger::row_io r(l);
            // Notes are compared by their leading digits, so a `doc` of "12/3" counts as 12.
            if (r.logical("in") && leading_number(base::trim(r.text("doc"))) == value &&
                base::rtrim(r.text("refer")) != own_nrf) {
                taken = true;
                break;
            }
        }
        (void)l.set_order(lorder);
        if (lat <= l.row_count()) (void)l.go(lat);
    }
    (void)t.set_order(order);
    if (mine <= t.row_count()) (void)t.go(mine);
    return taken;
}

}  // namespace

// Moves the counter to the number actually used, then looks for another document bearing it. A
// clash is reported in `taken` and does not stop the counter from moving.
base::Result<recorded> pun_nrdoc(calcule::proc& p, int kind, std::string_view cod_g, std::string_view number) {
    recorded out;
    const kind_fields* kf = fields_of(kind);
    int setting = setting_of(kind);
    double value = leading_number(number_part(number));
    // Nothing is recorded for an unknown kind, a text without a leading number or a kind that is
    // not numbered automatically.
    if (!kf || value == 0 || (setting != 1 && setting != 2)) return out;
    auto ws = ledger::workspace_of(p);
    if (!ws) return ws.error();
    tables::Table* keep = (*ws)->current();
    auto c = find_counter(p, setting, cod_g);
    if (!c) return c.error();
    if (!c->found) return out;
    tables::Table& t = *c->t;
    uint32_t at = t.recno();
    // Under the counter row's lock: read it as the file holds it now, decide, write, release.
    if (auto s = t.lock_row(c->recno); !s) return s.error();
    base::Status st = t.go(c->recno);
    if (st) {
        ledger::row_io r(t);
        double nr = r.num(kf->nr);
        int desc = c->company && kf->desc ? static_cast<int>(r.num(kf->desc)) : 0;
        // The counter moves only in its own direction, so saving an older document again cannot
        // set it back. Counting up from 120, 118 changes nothing and 125 is stored; counting down
        // from 100, 99 is stored.
        bool move = desc == 1 ? value < nr : value > nr;
        if (move) r.set(kf->nr, tables::Value(value));
        st = r.status();
        if (st && move) st = t.table_update(false, true);
        // Set only after the update has succeeded.
        if (st) out.written = move;
    }
    if (st) {
        auto taken = number_taken(p, kind, number, value);
        if (!taken) st = taken.error();
        else out.taken = *taken;
    }
    if (!st) (void)t.table_revert(false);
    (void)t.unlock_row(c->recno);
    // `h` returns to the row it was on, while `soc` stays on the company's row, as `find_counter`
    // left it.
    if (!c->company && at <= t.row_count()) (void)t.go(at);
    if (keep) (void)(*ws)->select(keep->alias());
    if (!st) return st.error();
    return out;
}

namespace {

// One row of `c` reduced to what note numbering needs, with trimmed keys and `doc` as its leading
// number.
struct nir_line {
    std::string refer, cod_g;
    bool in = false;
    double doc = 0;
};

// Copies all the lines into memory and puts order and position back, so callers can group them and
// use other tables without disturbing `c`.
base::Result<std::vector<nir_line>> nir_lines(calcule::proc& p) {
    auto c = ledger::table_of(p, "c");
    if (!c) return c.error();
    tables::Table& t = **c;
    std::string order = t.order();
    uint32_t at = t.recno();
    std::vector<nir_line> out;
    (void)t.set_order("");
    for (auto s = t.go_top(); s && !t.eof(); s = t.skip(1)) {
        ledger::row_io r(t);
        nir_line l{std::string(base::rtrim(r.text("refer"))), std::string(base::rtrim(r.text("cod_g"))),
                   r.logical("in"), leading_number(base::trim(r.text("doc")))};
        if (!r.ok()) return r.status().error();
        out.push_back(std::move(l));
    }
    (void)t.set_order(order);
    if (at <= t.row_count()) (void)t.go(at);
    return out;
}

}  // namespace

// Proposes the goods-received note number as text, empty when none is due. A number the document
// already has is given again, so reopening it does not use up another.
base::Result<std::string> nr_nir(calcule::proc& p, std::string_view nrf_arg, std::string_view cod_g_arg,
                                 int f_nir_nestoc) {
    int setting = core::goapp().s_senir;
    if (setting != 1 && setting != 2) return std::string();
    std::string nrf(base::rtrim(nrf_arg)), cod_g(base::rtrim(cod_g_arg));
    // With counters per location an empty location gets no number unless `f_nir_nestoc` is on; it
    // is then numbered from the lines alone, having no counter row.
    if (setting == 1 && cod_g.empty() && f_nir_nestoc == 0) return std::string();
    auto ws = ledger::workspace_of(p);
    if (!ws) return ws.error();
    tables::Table* keep = (*ws)->current();
    auto lines = nir_lines(p);
    if (!lines) return lines.error();
    double result = 0;
    if (setting == 1) {
        // `own` is the highest number this document has at the location, `month` the highest that
        // any document has there.
        double own = 0, month = 0;
        for (const auto& l : *lines) {
            if (!l.in || l.cod_g != cod_g) continue;
            month = std::max(month, l.doc);
            if (l.refer == nrf) own = std::max(own, l.doc);
        }
        if (own > 0) {
            result = own;
        } else {
            double n = 0;
            if (!cod_g.empty()) {
                auto c = find_counter(p, 1, cod_g);
                if (!c) return c.error();
                if (c->found) {
                    uint32_t at = c->t->recno();
                    (void)c->t->go(c->recno);
                    n = c->t->get("nir")->as_number();
                    if (at <= c->t->row_count()) (void)c->t->go(at);
                }
            }
            // The lines can be ahead of the counter when numbers were given but not recorded: with
            // a counter of 41 and a highest line of 43 the result is 44. With neither, it is 1.
            result = std::max(n + 1, month + 1);
        }
    } else {
        // The document's entry lines: the location that sorts first.
        std::map<std::string, double> own;
        double month = 0;
        for (const auto& l : *lines) {
            month = std::max(month, l.doc);
            if (l.in && l.refer == nrf) {
                auto& v = own[l.cod_g];
                v = std::max(v, l.doc);
            }
        }
        // The map sorts by location, so `begin()` is the lowest code. If that location has no
        // number yet, a new one follows the larger of the lines and the session's counter: 57 and
        // 60 give 61.
        if (!own.empty() && own.begin()->second > 0)
            result = own.begin()->second;
        else
            result = std::max(month + 1, static_cast<double>(core::goapp().s_nr_nir) + 1);
    }
    if (keep) (void)(*ws)->select(keep->alias());
    std::string s = digits(result);
    if (s.size() > 8) s.resize(8);
    return s;
}

// Raises the stored counters to the numbers found in the document's lines. Counters are never
// lowered, so saving the same document twice does no harm.
base::Status save_nir(calcule::proc& p, std::string_view nrf_arg) {
    int setting = core::goapp().s_senir;
    if (setting != 1 && setting != 2) return {};
    std::string nrf(base::rtrim(nrf_arg));
    auto ws = ledger::workspace_of(p);
    if (!ws) return ws.error();
    tables::Table* keep = (*ws)->current();
    auto lines = nir_lines(p);
    if (!lines) return lines.error();
    // The highest number per location among the lines of this document.
    std::map<std::string, double> groups;
    for (const auto& l : *lines)
        if (l.refer == nrf) {
            auto& v = groups[l.cod_g];
            v = std::max(v, l.doc);
        }
    base::Status st;
    if (setting == 1) {
        for (const auto& [cod_g, value] : groups) {
            if (cod_g.empty() || value <= 0) continue;
            auto c = find_counter(p, 1, cod_g);
            if (!c) return c.error();
            if (!c->found) continue;
            tables::Table& t = *c->t;
            if (st = t.lock_row(c->recno); !st) break;
            // Going to the row after taking the lock makes the comparison use the value that holds
            // while others are kept out.
            st = t.go(c->recno);
            if (st && value > t.get("nir")->as_number()) {
                st = t.replace("nir", tables::Value(value));
                if (st) st = t.table_update(false, true);
                if (!st) (void)t.table_revert(false);
            }
            (void)t.unlock_row(c->recno);
            // The first failure ends the loop; locations handled before it keep their new
            // counters.
            if (!st) break;
        }
    } else {
        double best = 0;
        for (const auto& [cod_g, value] : groups) best = std::max(best, value);
        if (best > 0) {
            auto cfg = ledger::table_of(p, "config");
            if (!cfg) return cfg.error();
            // The table lock spans the read and the write of the company counter, so another user
            // taking the same lock cannot store a number in between.
            if (st = (*cfg)->lock_table(); st) {
                auto& layer = p.form()->data_layer();
                double stored = layer.incarc1(0, 524);
                // With 60 stored, 62 in the lines and 61 in the session, 62 is written; if the
                // stored value is already the largest, nothing is.
                double now = std::max({stored, best, static_cast<double>(core::goapp().s_nr_nir)});
                if (now != stored) layer.salvez1(0, 524, now);
                // `nr_nir` proposes from this session copy, so it has to follow the stored
                // counter.
                core::goapp().s_nr_nir = static_cast<int>(now);
                (*cfg)->unlock_all();
            }
        }
    }
    if (keep) (void)(*ws)->select(keep->alias());
    return st;
}

// Gives the current payment of `j` the next number among payments with the same `bc` and date; the
// first of a day gets 1. On success `j` is left selected.
base::Status crtnou(calcule::proc& p, int bc) {
    auto j = ledger::table_of(p, "j");
    if (!j) return j.error();
    tables::Table& t = **j;
    uint32_t mine = t.recno();
    if (t.eof()) return base::make_error(5, "no current payment");
    ledger::row_io r(t);
    base::Date day = r.date("data_plt");
    if (!r.ok()) return r.status();
    std::string order = t.order();
    (void)t.set_order("");
    double best = 0;
    for (auto s = t.go_top(); s && !t.eof(); s = t.skip(1)) {
        // The payment's own number is left out, so numbering it again does not raise it: with 1
        // and 2 on the others it gets 3 each time.
        if (t.recno() == mine) continue;
        ledger::row_io q(t);
        if (q.num("bc") == bc && q.date("data_plt") == day) best = std::max(best, q.num("nr_plata"));
    }
    (void)t.set_order(order);
    // The scan has moved the table away, so the payment's row must be current again before the
    // number is written.
    if (auto s = t.go(mine); !s) return s;
    if (auto s = t.replace("nr_plata", tables::Value(best + 1)); !s) return s;
    auto ws = ledger::workspace_of(p);
    if (ws) (void)(*ws)->select("j");
    return {};
}

}  // namespace stock
