/*
 * Handles files and tables of the company folder, and checks the fixed-asset tables. The first
 * functions close, copy or open tables through the form's workspace and the application's two
 * folders, and are independent of one another. The asset check reads all cards of `mifix` into
 * memory, settles their keys, and only then compares the rows of `mifix2` with them. That order
 * matters, because the schedule rows take over the final card keys. Changes are made by going back
 * to remembered record numbers, and only when automatic repair is on.
 */
#include "calcule/partners/files.h"

#include "calcule/partners/month_files.h"

#include <fmt/format.h>

#include <filesystem>

#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/fatal.h"
#include "tables/errors.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;

namespace partners {

void close1fis(calcule::proc& p, std::string_view alias) {
    auto ws = ledger::workspace_of(p);
    if (!ws || alias.empty()) return;
    if ((*ws)->used(alias)) (void)(*ws)->close(alias);
}

// The name must be a bare file name, so the copy stays inside the two folders. "art.dbf" with only
// art.dbf and art.cdx installed gives 2; a file that fails to copy is not counted and does not
// stop the others.
int copy1file(calcule::proc&, std::string_view name) {
    std::string n(base::trim(name));
    if (n.find('/') != std::string::npos || n.find('\\') != std::string::npos || n.find(':') != std::string::npos)
        return 0;
    size_t dot = n.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == n.size()) return 0;
    // The lowered extension picks the set of files, whose names are then built with lower-case
    // extensions: "ART.DBF" looks for ART.dbf, ART.cdx and ART.fpt. Other names are copied exactly
    // as given.
    std::string stem = n.substr(0, dot), ext = base::ascii_lower(n.substr(dot + 1));
    if (stem == "." || stem == "..") return 0;
    const auto& a = core::goapp();
    fs::path from = a.caleins, to = a.calefis;
    std::vector<std::string> files;
    if (ext == "dbc") files = {stem + ".dbc", stem + ".dct", stem + ".dcx"};
    else if (ext == "dbf") files = {stem + ".dbf", stem + ".cdx", stem + ".fpt"};
    else files = {n};
    int copied = 0;
    for (const auto& f : files) {
        // The overloads with an error code report failure through their result instead of
        // throwing.
        std::error_code ec;
        if (!fs::is_regular_file(from / f, ec)) continue;
        if (fs::copy_file(from / f, to / f, fs::copy_options::overwrite_existing, ec)) ++copied;
    }
    return copied;
}

bool desc1fissoc(calcule::proc& p, std::string_view name, std::string_view alias) {
    auto ws = ledger::workspace_of(p);
    if (!ws) return false;
    fs::path file = core::goapp().calefis / std::string(base::trim(name));
    std::error_code ec;
    // Returns before the alias is touched, so with a missing file a table already open under it
    // stays open.
    if (!fs::exists(file, ec)) return true;
    if ((*ws)->used(alias)) (void)(*ws)->close(alias);
    tables::UseOptions o;
    o.area = (*ws)->free_area();
    o.alias = std::string(alias);
    auto quiet = core::quiet_errors();
    return (*ws)->use(file, o).ok();
}

base::Status open_bug(calcule::proc& p) {
    auto wsr = ledger::workspace_of(p);
    if (!wsr) return wsr.error();
    tables::Workspace& w = **wsr;
    if (!p.form()) return base::make_error(tables::err::no_table, "no form runs the procedure");
    for (const char* a : {"bugdoc", "clsbug", "propu1", "propu2", "tip_ang"})
        if (w.used(a)) (void)w.close(a);
    // The selected area is changed for each table below and put back afterwards, so the caller's
    // selection survives.
    int keep = w.current_area();
    static const std::pair<int, const char*> tables_[] = {{225, "bugdoc"}, {226, "clsbug"}, {231, "propu1"},
                                                          {232, "propu2"}};
    for (auto [crt, alias] : tables_) {
        // `open_fis` is given no area, so a free one is selected first to keep the tables from
        // replacing one another.
        w.select(w.free_area());
        p.form()->data_layer().open_fis(crt, ledger::working_date(), {}, alias);
    }
    w.select(keep);
    fs::path tip_ang = core::goapp().caleins / "tip_ang.dbf";
    std::error_code ec;
    // The list is optional: without the file the alias stays closed and the call still succeeds.
    if (fs::exists(tip_ang, ec)) {
        tables::UseOptions o;
        o.area = w.free_area();
        o.alias = "tip_ang";
        o.read_only = true;
        if (auto t = w.use(tip_ang, o); !t) return t.error();
    }
    return {};
}

}  // namespace partners

#include <map>
#include <set>
#include <vector>

#include "base/round.h"
#include "calcule/ledger/depreciation.h"
#include "calcule/run.h"
#include "platform/ui.h"

namespace partners {

namespace {

// Goes through an integer so that the key is written with neither decimals nor an exponent.
std::string key_text(double n) { return fmt::format("{}", static_cast<long long>(n)); }

// A card as read in the first pass, with `key` kept in step with later repairs. `rec` is the way
// back to the row, and `removed` marks a card deleted from the table but still in the vector.
struct mf_card {
    uint32_t rec = 0;
    std::string key;  // trimmed
    double nrinv = 0;
    int tip_art = 0;
    std::string den;
    base::Date data_nou;
    bool removed = false;
};

}  // namespace

// Works in four stages: read the cards, repair keys and delete cards of kind 0, index the
// remaining cards by inventory number and kind, then match the schedule rows. Without
// `repara_auto` the tables' rows are not changed. An error ends the check at once, leaving the
// repairs already saved in place.
base::Status verif_mf(calcule::proc& p) {
    if (auto s = ledger::open_mifix(p); !s) return s;
    auto mt = ledger::table_of(p, "mifix");
    if (!mt) return mt.error();
    auto m2t = ledger::table_of(p, "mifix2");
    if (!m2t) return m2t.error();
    tables::Table& m = **mt;
    tables::Table& m2 = **m2t;
    const bool fix = p.repara_auto;
    const std::string crlf(calcule::crlf);
    // A filter left on either table would hide rows: a hidden card would make its schedule rows
    // look orphaned and lead to their deletion.
    for (tables::Table* t : {&m, &m2}) {
        if (auto s = t->set_filter(""); !s) return s;
        if (auto s = t->set_order(""); !s) return s;
    }
    // Goes to the record first, since the earlier pass left the table elsewhere, and saves before
    // the next move.
    auto write = [&](tables::Table& t, uint32_t rec, const char* field, const tables::Value& v) -> base::Status {
        if (auto s = t.go(rec); !s) return s;
        if (auto s = t.replace(field, v); !s) return s;
        return t.table_update();
    };

    std::vector<mf_card> cards;
    auto s = each_row(m, [&](tables::Table& t) {
        ledger::row_io r(t);
        cards.push_back({t.recno(), r.trimmed("key"), r.num("nrinv"), static_cast<int>(r.num("tip_art")),
                         r.text("den"), r.date("data_nou")});
        return r.status();
    });
    if (!s) return s;

    // Duplicate keys: the first card keeps its key, the later ones are marked for a new key.
    std::set<std::string> seen;
    for (auto& c : cards) {
        // Empty, zero and non-numeric keys are not duplicates of each other; they count as missing
        // and are numbered below.
        if (c.key.empty() || std::atof(c.key.c_str()) == 0) continue;
        if (seen.insert(c.key).second) continue;
        p.err_text(2, "MF cu keye eronata nr.inv=" + ledger::str_n(c.nrinv, 9) + crlf);
        if (!fix) continue;
        // Zero puts the card among those without a key, so the numbering loop gives it a new one.
        c.key = "0";
        if (auto st = write(m, c.rec, "key", tables::Value(c.key)); !st) return st;
    }
    if (fix) {
        // New keys start above the highest in use, found after duplicates were zeroed. Keys 7, 7,
        // 0, 12 become 7, 13, 14, 12.
        double next = 0;
        for (auto& c : cards) next = std::max(next, std::atof(c.key.c_str()));
        next += 1;
        int pos = 0;
        for (auto& c : cards) {
            p.contor_bar(++pos, static_cast<double>(cards.size()), "verificare fisa MF");
            if (std::atof(c.key.c_str()) != 0) continue;
            c.key = key_text(next++);
            if (auto st = write(m, c.rec, "key", tables::Value(c.key)); !st) return st;
        }
        for (auto& c : cards) {
            if (c.tip_art != 0) continue;
            if (auto st = m.go(c.rec); !st) return st;
            if (auto st = m.delete_row(); !st) return st;
            if (auto st = m.table_update(); !st) return st;
            c.removed = true;
            p.err_text(2, "s-a sters din FISA MF fisa de tip 0 cu nr.inv=" + ledger::str_n(c.nrinv, 9) + crlf);
        }
    }
    // Holds pointers into `cards`, so the vector must not grow or be reordered from here on.
    std::map<std::pair<double, int>, const mf_card*> by_inv;
    std::set<std::pair<std::string, int>> keys_without_inv;
    for (auto& c : cards) {
        if (c.removed) continue;
        // When two cards share number and kind, the first one stays and supplies the key for their
        // schedule rows.
        by_inv.try_emplace({c.nrinv, c.tip_art}, &c);
        if (c.nrinv == 0) {
            keys_without_inv.insert({c.key, c.tip_art});
            p.err_text(2, c.den + base::to_dmy(c.data_nou) + " MF sau OI fara numar de inventar, corectati manual" +
                              crlf);
        }
    }

    // Schedule rows.
    struct sched {
        uint32_t rec;
        std::string key;
        double nrinv;
        int tip_art, ll, aa, luna, an;
    };
    std::vector<sched> rows;
    s = each_row(m2, [&](tables::Table& t) {
        ledger::row_io r(t);
        rows.push_back({t.recno(), r.trimmed("key"), r.num("nrinv"), static_cast<int>(r.num("tip_art")),
                        static_cast<int>(r.num("ll")), static_cast<int>(r.num("aa")), static_cast<int>(r.num("luna")),
                        static_cast<int>(r.num("an"))});
        return r.status();
    });
    if (!s) return s;
    int pos = 0;
    for (const auto& r : rows) {
        p.contor_bar(++pos, static_cast<double>(rows.size()), "verificare fisa MF");
        // A zero number or kind identifies no card, so such a row is treated as unmatched without
        // a lookup, even though cards with number 0 are in the map.
        auto card = r.nrinv == 0 || r.tip_art == 0 ? by_inv.end() : by_inv.find({r.nrinv, r.tip_art});
        if (card == by_inv.end()) {
            // A row of a card that only lacks its inventory number stays for the user to correct.
            if (r.nrinv == 0 && r.tip_art != 0 && keys_without_inv.count({r.key, r.tip_art})) continue;
            p.err_text(2, "s-a sters din FISA MF articolul cu nr.inv=" + ledger::str_n(r.nrinv, 9) +
                              " din luna=" + ledger::str_n(r.ll, 2) + "/" + ledger::str_n(r.aa, 4) + crlf);
            if (!fix) continue;
            if (auto st = m2.go(r.rec); !st) return st;
            if (auto st = m2.delete_row(); !st) return st;
            if (auto st = m2.table_update(); !st) return st;
            continue;
        }
        if (!fix) continue;
        const mf_card& c = *card->second;
        if (auto st = m2.go(r.rec); !st) return st;
        ledger::row_io w(m2);
        // The match is by number and kind, not by key, so a card renumbered above passes its new
        // key on to its rows. A card key of zero is never copied.
        if (r.key != c.key && std::atof(c.key.c_str()) != 0) w.set("key", tables::Value(c.key));
        // A non-zero `luna` or `an` overrides `ll` or `aa`: `luna` 3 with `ll` 2 sets `ll` to 3,
        // while `luna` 0 leaves it alone.
        if (r.luna != 0 && r.luna != r.ll) w.set("ll", tables::Value(r.luna));
        if (r.an != 0 && r.an != r.aa) w.set("aa", tables::Value(r.an));
        if (!w.ok()) return w.status();
        if (auto st = m2.table_update(); !st) return st;
    }
    (void)m.go_top();
    (void)m2.go_top();
    platform::ui().status("");
    return {};
}

}  // namespace partners
