// Start-up upgrades of data written by earlier versions: the article table of each VAT
// regime, the old monthly partner and article files merged into the single tables, the
// sick-leave columns of old pay files turned into medical certificates, and the full check
// of every table with a zip copy of the data folder first.
#include <zip.h>

#include <fmt/format.h>

#include <fstream>
#include <set>
#include <system_error>

#include "base/clock.h"
#include "core/constants.h"
#include "core/findfile.h"
#include "core/helpers.h"
#include "core/registry.h"
#include "core/rows.h"
#include "core/suite_app.h"
#include "platform/ui.h"

namespace fs = std::filesystem;

namespace core {

namespace {

using tables::Table;
using tables::Value;

fs::path find_in(const fs::path& dir, const std::string& name) { return file_in(dir, name); }

// Opens a file shared in a free area of the workspace, with one more try when the first fails.
Table* open_shared(tables::Workspace& ws, const fs::path& p, const std::string& alias) {
    auto quiet = quiet_errors();
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto t = ws.use(p, {.alias = alias});
        if (t) return *t;
    }
    return nullptr;
}

// The month and year of a monthly file's name with its base removed ("112" -> 1/2012).
std::optional<base::Date> month_of(std::string_view rest) {
    // Three digits are the least that hold a month and a two-digit year. The last two are the
    // year, below 50 in the 2000s and otherwise in the 1900s: "1299" gives 12/1999.
    if (rest.size() < 3 || !std::isdigit(static_cast<unsigned char>(rest[0]))) return std::nullopt;
    for (char c : rest)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    int yy = std::stoi(std::string(rest.substr(rest.size() - 2)));
    int mm = std::stoi(std::string(rest.substr(0, rest.size() - 2)));
    base::Date d = base::make_date(yy < 50 ? 2000 + yy : 1900 + yy, mm, 1);
    if (d.empty()) return std::nullopt;
    return d;
}

// Copies the current row of `src` into a new row of `dst` by field name (memos when asked),
// leaving out the target's auto-increment fields.
tables::Status copy_row(Table& src, Table& dst, bool memos) {
    if (auto s = dst.append_blank(); !s) return s;
    for (const auto& f : dst.structure()) {
        if (f.autoinc || (!memos && f.is_memo())) continue;
        if (src.field_index(f.name) < 0) continue;
        auto v = src.get(f.name);
        // A field missing from the source, or null there, keeps the blank value of the appended
        // row.
        if (!v || v->is_null()) continue;
        if (auto s = dst.replace(f.name, *v); !s) return s;
    }
    return {};
}

// Codes a VAT rate: 9 gives 1, a standard rate 2, 5 gives 3 and the rest 0. The comparison is
// exact, and the caller's list decides what is standard: 19 gives 2 with {19, 24} but 0 with {20}.
int ce_cota_of(double rate, const std::vector<double>& standard) {
    if (rate == 9) return 1;
    for (double s : standard)
        if (rate == s) return 2;
    if (rate == 5) return 3;
    return 0;
}

}  // namespace

// Fills the article table of one regime from that of the regime before. Articles whose name is
// missing in the target are appended, then the rates and `ce_cota` are recomputed over the whole
// target, including rows that were there already. The table in area 11 is closed during the work
// and opened again at the end, so pointers to it taken before the call are no longer valid.
void app::upgrade_articles(int from, int to, bool change_source, const char* done_text) {
    if (!ws_.at(20)) return;  // no registry open: no company to upgrade
    base::Date d = data.value_or(base::today());
    // The target number selects the pair: 239 turns 19 into 24, 250 turns 24 into 20, and
    // otherwise 20 becomes 19.
    double old_rate = to == 239 ? 19 : to == 250 ? 24 : 20;
    double new_rate = to == 239 ? 24 : to == 250 ? 20 : 19;
    // For 239 both rates count as standard, because the source is recoded with this list too while
    // its rows keep the rate 19.
    const std::vector<double> standard = to == 239 ? std::vector<double>{19, 24} : std::vector<double>{new_rate};
    fs::path k_file;
    // The path is read before the close, since it is what reopens the table at the end.
    if (Table* k = ws_.at(11)) k_file = k->path();
    ws_.close_area(11);
    platform::ui().status("Upgrade");
    fs::path src_path, dst_path;
    // `open_fis` is used here to learn where the two tables are; it opens into the selected area,
    // so a free one is selected first and closed afterwards. The copying then works on separate
    // shared openings with aliases of their own.
    for (int crt : {from, to}) {
        int area = ws_.free_area();
        ws_.select(area);
        Table* t = open_fis(crt, d, "upg_" + std::to_string(crt));
        (crt == from ? src_path : dst_path) = t ? t->path() : fs::path();
        ws_.close_area(area);
    }
    Table* src = open_shared(ws_, src_path, "upg_src");
    Table* dst = open_shared(ws_, dst_path, "upg_dst");
    int copied = 0;
    if (src && dst) {
        std::set<std::string> have;
        if (dst->go_top())
            while (!dst->eof()) {
                have.insert(rows::rtrimmed(*dst, "den_m"));
                // A failed `skip` must end the walk: a row pointer that cannot move would never
                // reach the end of the file. The other walks follow the same pattern.
                if (!dst->skip(1)) break;
            }
        // The source is recoded before the copying, so its rows carry the new `ce_cota` when they
        // are copied.
        if (change_source && src->go_top()) {
            while (!src->eof()) {
                (void)src->replace("ce_cota", Value(ce_cota_of(rows::num(*src, "tva"), standard)));
                if (!src->skip(1)) break;
            }
            if (auto s = src->table_update(true, true); !s) Error(s.error(), "upgrade");
        }
        if (src->go_top()) {
            while (!src->eof()) {
                std::string name = rows::rtrimmed(*src, "den_m");
                if (!have.count(name)) {
                    if (auto s = copy_row(*src, *dst, true); !s) {
                        Error(s.error(), "upgrade");
                    } else {
                        ++copied;
                        // The name is recorded at once, so an article that occurs twice in the
                        // source is added a single time.
                        have.insert(name);
                        // `dst` stands on the row just appended. For 239 the old rate is left to
                        // the pass below, which converts the whole table.
                        if (to != 239 && rows::num(*dst, "tva") == old_rate) (void)dst->replace("tva", Value(new_rate));
                        if (auto s2 = dst->table_update(false, true); !s2) Error(s2.error(), "upgrade");
                    }
                }
                if (!src->skip(1)) break;
            }
        }
        if (dst->go_top()) {
            while (!dst->eof()) {
                double rate = rows::num(*dst, "tva");
                // `rate` is changed together with the field, so the next line codes the new value:
                // for 250, a row at 24 becomes 20 and gets `ce_cota` 2, while a row at 9 keeps its
                // rate and gets 1.
                if (rate == old_rate) (void)dst->replace("tva", Value(rate = new_rate));
                (void)dst->replace("ce_cota", Value(ce_cota_of(rate, standard)));
                if (!dst->skip(1)) break;
            }
        }
        if (auto s = dst->table_update(true, true); !s) Error(s.error(), "upgrade");
    }
    (void)ws_.close("upg_src");
    (void)ws_.close("upg_dst");
    // Restores area 11 under the alias `k`, which `upgrd_prd` looks up, with its buffering and
    // order set again because the close dropped them.
    if (!k_file.empty()) {
        auto k = ws_.use(k_file, {.area = 11, .alias = "k"});
        if (k) {
            (void)(*k)->set_buffering(tables::Buffering::row_optimistic);
            (void)(*k)->set_order("den_m");
        }
    }
    platform::ui().status("");
    if (copied == 0)
        platform::ui().notify(done_text);
    else
        platform::ui().message(std::string(done_text) + std::string(cr) + "s-au adaugat " + std::to_string(copied) +
                                   " articole" + std::string(cr),
                               platform::Icon::Warning);
}

// These three are consecutive links, 31 to 239 to 250 to 254, and each takes the result of the one
// before as its source. The first alone recodes its source.
void app::upgrd_7_2010() { upgrade_articles(31, 239, true, "terminat upgrade"); }
void app::upgrd_2016() { upgrade_articles(239, 250, false, "terminat actualizarea articolelor "); }
void app::upgrd_2017() { upgrade_articles(250, 254, false, "terminat actualizarea articolelor "); }

// Brings the articles up to the regime valid at `d`, starting from the nearest earlier table that
// has rows. With no such table, or when the first regime is the target, nothing is done.
void app::fill_articles(base::Date d) {
    // Kept in the order of the regimes. The search below expects `article_table` to return one of
    // these numbers, so a new regime needs an entry here and a step in the last loop.
    static const int chain[] = {31, 239, 250, 254};
    int target = article_table(d);
    int ti = 0;
    while (chain[ti] != target) ++ti;
    int from = -1;
    // Goes backwards from the target and stops at the first table with rows, so an older table is
    // not used when a newer one is filled.
    for (int j = ti - 1; j >= 0 && from < 0; --j) {
        int area = ws_.free_area();
        ws_.select(area);
        Table* t = open_fis(chain[j], data.value_or(d), "upg_probe");
        if (t && t->row_count() > 0) from = j;
        ws_.close_area(area);
    }
    if (from < 0) return;
    // Every link between source and target is run in turn. For target 254 with 250 empty and 239
    // filled, `from` is 1 and `ti` 3: first 239 to 250, then 250 to 254.
    for (int s = from; s < ti; ++s) {
        if (chain[s + 1] == 239) upgrd_7_2010();
        if (chain[s + 1] == 250) upgrd_2016();
        if (chain[s + 1] == 254) upgrd_2017();
    }
}

namespace {

// The merge of old monthly files (`ben` or `prod` + month + two-digit year) into one table.
struct merge_spec {
    const char* base;
    // Field whose text decides whether a row is already present in the single table.
    const char* key;
    // Numbering field, filled from a running counter unless the table numbers it itself.
    const char* id;
    // Printed, followed by the path, when a monthly file cannot be opened; the merge then goes on
    // with the next month.
    const char* failure;
};

}  // namespace

// Adds to `into` the rows of the old monthly files whose key it lacks. Rows already in the table
// win over the files, and since the months run from newest to oldest, the latest version of a key
// is the one kept. Memo fields are not copied.
static void merge_old_files(app& a, Table& into, const merge_spec& m, bool articles) {
    std::set<std::string> keys, names;
    double next = 0;
    if (into.go_top())
        while (!into.eof()) {
            keys.insert(rows::rtrimmed(into, m.key));
            if (!articles) names.insert(rows::rtrimmed(into, "den_b"));
            next = std::max(next, rows::num(into, m.id));
            if (!into.skip(1)) break;
        }
    // One above the highest number in use; an empty table starts at 1.
    ++next;
    bool id_auto = false;
    for (const auto& f : into.structure())
        if (base::iequal(f.name, m.id)) id_auto = f.autoinc;
    if (!articles) platform::ui().status("Asteptati upgrade-ul fisierului BEN");
    base::Date month = base::make_date(2010, 12, 1);
    // The date ends the loop: from 12/2010 back to 2/2006 there are 59 months, fewer than the cap
    // of 100.
    for (int i = 0; i < 100 && month >= base::make_date(2006, 2, 1); ++i, month = base::add_months(month, -1)) {
        base::Ymd y = base::ymd(month);
        if (articles) platform::ui().status(fmt::format("Asteptati upgrade PROD {:02}/{:04}", y.month, y.year));
        // The month has no leading zero and the year has two digits, so March 2007 gives
        // `ben307.dbf`.
        fs::path p = find_in(a.calefis, fmt::format("{}{}{:02}.dbf", m.base, y.month, y.year % 100));
        std::error_code ec;
        if (!fs::exists(p, ec)) continue;
        Table* old = open_shared(a.workspace(), p, "upg_old");
        if (!old) {
            platform::ui().print_line(m.failure);
            platform::ui().print_line(p.string());
            continue;
        }
        if (old->go_top()) {
            while (!old->eof()) {
                std::string key = rows::rtrimmed(*old, m.key);
                if (!keys.count(key)) {
                    // The same name under another key is still added, since the key decides; the
                    // message lets the user sort out the double. Articles need no such test,
                    // because their key is the name.
                    if (!articles && names.count(rows::rtrimmed(*old, "den_b")))
                        platform::ui().message("s-a adaugat tertul " + rows::rtrimmed(*old, "den_b") + " cu CIF " + key +
                                                   " din " + p.string() + " DENUMIREA ESTE DUBLA",
                                               platform::Icon::Warning, platform::Buttons::Ok, std::string(atentie));
                    if (auto s = copy_row(*old, into, false); !s) {
                        a.Error(s.error(), "upgrade");
                    } else {
                        // `copy_row` has just brought over the number from the old file, which may
                        // already be taken here, so it is replaced by the counter.
                        if (!id_auto) (void)into.replace(m.id, Value(next));
                        ++next;
                        keys.insert(key);
                        if (!articles) names.insert(rows::rtrimmed(*old, "den_b"));
                        if (auto s2 = into.table_update(false, true); !s2) a.Error(s2.error(), "upgrade");
                    }
                } else if (articles) {
                    // an article already present without a type takes the old file's type
                    uint32_t keep = into.recno();
                    // A type other than 0 is never overwritten. If the newest file also holds 0,
                    // the field stays open for an older one, so the most recent type that is set
                    // remains.
                    if (rows::find(into, "den_m", "den_m", Value(key)) && rows::num(into, "tip_mf") == 0) {
                        (void)into.replace("tip_mf", Value(rows::num(*old, "tip_mf")));
                        (void)into.table_update(false, true);
                    }
                    (void)keep;
                }
                if (!old->skip(1)) break;
            }
        }
        (void)a.workspace().close("upg_old");
    }
    (void)into.go_top();
    platform::ui().status("");
}

void app::upgrade12() {
    Table* l = ws_.table("l");
    if (!l) return;
    merge_old_files(*this, *l, {"ben", "cod_f", "id12", "UPGRADE BEN nu pot deschide"}, false);
}

void app::upgrd_prd() {
    Table* k = ws_.table("k");
    if (!k) return;
    // The lookups by `den_m` in the merge may leave another order active, so the caller's order is
    // remembered and set again.
    std::string order = k->order();
    merge_old_files(*this, *k, {"prod", "den_m", "id5", "UPGRADE PROD nu pot deschide"}, true);
    (void)k->set_order(order);
}

// Appends one medical certificate to `cm` from the current row of `pf`. The caller gives the days
// and sums already split into three shares; the identity and dates are read from the pay row. `pf`
// is not changed.
void app::appe_cm(Table& pf, Table& cm, double procent, std::string_view cod, double zi_sc, double zi_cas,
                  double zi_acc, double s_sc, double s_cas, double s_acc, int position) {
    if (auto s = cm.append_blank(); !s) return Error(s.error(), "appe_cm");
    // A field that cannot be written is reported and the others are still filled.
    auto put = [&](const char* f, const Value& v) {
        if (auto s = cm.replace(f, v); !s) Error(s.error(), "appe_cm");
    };
    put("marca", Value(rows::num(pf, "marca")));
    put("nr_cm", Value(rows::txt(pf, "nr_cm")));
    put("serie_cmi", Value(rows::txt(pf, "serie_cmi")));
    put("nr_cmi", Value(rows::txt(pf, "nr_cmi")));
    // One pay row can yield several certificates. The first keeps the original series and the
    // later ones are told apart by position: the third gets `CM3`.
    put("serie_cm", Value(position <= 1 ? rows::txt(pf, "serie_cm") : "CM" + std::to_string(position)));
    // The risk date stands in for the start and approval dates; the block below overwrites them
    // when the pay file has a start date of its own.
    base::Date risc = rows::date(pf, "data_risc");
    put("data_risc", Value(risc));
    put("data_acord", Value(risc));
    put("cm_dela", Value(risc));
    put("cm_d10", Value(1));
    put("nucalc_cm", Value(rows::num(pf, "calc_cm")));
    put("procent", Value(procent));
    put("cod_indemn", Value(cod));
    put("zi_sc", Value(zi_sc));
    put("zi_cas", Value(zi_cas));
    put("zi_acc", Value(zi_acc));
    put("suma_sc", Value(s_sc));
    put("suma_cas", Value(s_cas));
    put("suma_acc", Value(s_acc));
    int fi = pf.field_index("cm_dela");
    // The type is tested as well as the name, so a `cm_dela` column that does not hold dates is
    // ignored along with its companion fields.
    if (fi >= 0 && pf.structure()[static_cast<size_t>(fi)].type == 'D') {
        base::Date dela = rows::date(pf, "cm_dela");
        if (!dela.empty()) {
            put("data_acord", Value(dela));
            put("cm_dela", Value(dela));
            put("cm_d10", Value(rows::num(pf, "cm_d10")));
            // The first day counts as a day of leave, so one is taken off: 5 + 7 + 0 days pass 11
            // to `zile_risc`.
            put("cm_pinala", Value(zile_risc(dela, static_cast<int>(zi_sc + zi_cas + zi_acc) - 1)));
        }
        for (const char* f : {"cm_d11", "cm_d12", "cm_d13", "cm_d17", "cm_d18", "cm_d19"}) {
            if (pf.field_index(f) < 0) {
                platform::ui().print_line(std::string("camp inexistent: ") + f);
                // The first missing column ends the copying of this group; the certificate is
                // still saved with what it has.
                break;
            }
            put(f, Value(rows::num(pf, f)));
        }
    }
    if (auto s = cm.table_update(false, true); !s) Error(s.error(), "appe_cm");
}

// Builds the medical certificates of each month from the sick-leave columns of its old pay file.
// The pay files are read and left as they are, and the month's certificates are deleted before
// being rebuilt, so running it again on the same files does not double them.
void app::upgrd_7_25() {
    std::error_code ec;
    // The list is complete before any table is opened, so the work below cannot disturb the folder
    // listing.
    std::vector<std::pair<fs::path, base::Date>> files;
    for (const auto& e : fs::directory_iterator(calefis, ec)) {
        std::string name = e.path().filename().string();
        std::string up = base::ascii_upper(name);
        // Eight characters are `PERS` and `.DBF` together; the test also keeps the lengths
        // computed from the size from going below zero. `pers112.dbf` leaves "112", January 2012.
        if (up.rfind("PERS", 0) != 0 || up.size() < 8 || up.substr(up.size() - 4) != ".DBF") continue;
        if (name.find('_') != std::string::npos) continue;
        auto m = month_of(std::string_view(up).substr(4, up.size() - 8));
        if (m) files.emplace_back(e.path(), *m);
    }
    std::sort(files.begin(), files.end());
    struct group {
        // Day columns for `zi_sc`, `zi_cas` and `zi_acc`, in that order; null means the kind has
        // no such share and counts as 0.
        const char* d1; const char* d2; const char* d3;
        // The matching sum columns, in the same order.
        const char* s1; const char* s2; const char* s3;
        double procent; const char* cod;
    };
    // One entry per kind of leave. The order matters, because it sets the position from which
    // `appe_cm` makes the series.
    static const group groups[] = {
        {"r100", "r100_c", nullptr, "s_r100", "sc_r100", nullptr, 75, "01"},
        {"tbc", "tbc_c", nullptr, "s_tbc", "sc_tbc", nullptr, 100, "06"},
        {nullptr, "sleh_c", nullptr, nullptr, "sc_sleh", nullptr, 85, "08"},
        {nullptr, "acc_c", nullptr, nullptr, "sc_acc", nullptr, 85, "09"},
        {"accid", nullptr, "accid_c", "s_accid", nullptr, "sc_accid", 100, "02"},
    };
    for (const auto& [path, month] : files) {
        Table* pf = open_shared(ws_, path, "upg_pers");
        if (!pf) continue;  // that month's certificates stay as they are
        if (pf->field_index("s_tot_bo") < 0) {  // already the new layout: nothing to convert
            (void)ws_.close("upg_pers");
            continue;
        }
        int area = ws_.free_area();
        ws_.select(area);
        Table* cm = open_fis(240, month, "upg_cm");
        if (cm && cm->go_top()) {
            while (!cm->eof()) {
                if (auto s = cm->delete_row(); !s) Error(s.error(), "upgrd_7_25");
                if (!cm->skip(1)) break;
            }
            if (auto s = cm->table_update(true, true); !s) Error(s.error(), "upgrd_7_25");
        }
        if (cm && pf->go_top()) {
            while (!pf->eof()) {
                if (rows::num(*pf, "s_tot_bo") != 0) {
                    int position = 0;
                    auto n = [&](const char* f) { return f ? rows::num(*pf, f) : 0.0; };
                    for (const group& g : groups) {
                        // A kind without days makes no certificate and takes no position. With
                        // `r100` 5, `r100_c` 7 and `acc_c` 3, the row gives code 01 with shares 5
                        // and 7 at position 1, then code 09 with share 3 at position 2, series
                        // `CM2`.
                        double days = n(g.d1) + n(g.d2) + n(g.d3);
                        if (days == 0) continue;
                        appe_cm(*pf, *cm, g.procent, g.cod, n(g.d1), n(g.d2), n(g.d3), n(g.s1), n(g.s2), n(g.s3),
                                ++position);
                    }
                }
                if (!pf->skip(1)) break;
            }
        }
        (void)ws_.close("upg_cm");
        (void)ws_.close("upg_pers");
    }
    base::DateTime now = base::now();
    int s = now.ms / 1000;
    // Opened for appending, so earlier entries stay; binary mode writes the line ends exactly as
    // given.
    std::ofstream log(caleins / "err.txt", std::ios::binary | std::ios::app);
    log << calefis.string() << " S-a facut upgrade la 7.26 " << base::to_dmy(base::Date{now.jdn})
        << fmt::format(" {:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60) << "\r\n";
    platform::ui().message("s-a facut upgrd la vers 7.26", platform::Icon::None, platform::Buttons::Ok, "");
}

// Adds a blank partner row with the next free `idul` and returns that number, or 0 when the table
// is not open, is locked elsewhere or cannot be written.
int app::ada_ben() {
    Table* l = ws_.table("l");
    if (!l) return 0;
    // The lock is taken before the highest number is read and held until the row is written, so
    // two workstations cannot arrive at the same number.
    if (auto s = l->lock_table(); !s) {
        platform::ui().message("fisierul de terti este folosit pe alta statie, reveniti mai tirziu",
                               platform::Icon::Warning, platform::Buttons::Ok, std::string(atentie));
        return 0;
    }
    double top = 0;
    uint32_t keep = l->recno();
    if (l->go_top())
        while (!l->eof()) {
            top = std::max(top, rows::num(*l, "idul"));
            if (!l->skip(1)) break;
        }
    int n = static_cast<int>(top) + 1;
    int result = 0;
    if (auto s = l->append_blank(); !s) {
        Error(s.error(), "ada_ben");
    } else if (auto s2 = l->replace("idul", Value(n)); !s2) {
        Error(s2.error(), "ada_ben");
    } else if (auto s3 = l->table_update(false, true); !s3) {
        Error(s3.error(), "ada_ben");
    } else {
        result = n;
    }
    l->unlock_all();
    // After a failure the row pointer goes back to where the caller had it; after success it stays
    // on the new row.
    if (!result && keep <= l->row_count()) (void)l->go(keep);
    return result;
}

// Copies the data folder into a zip, then opens the tables listed in the registry one after
// another, and lastly records the program version in the configuration. The copy comes first so
// that it holds the data as it was before the tables are opened for checking.
void app::verif_toate_fis() {
    // The tables are closed so that the zip reads files no area of this workspace is still working
    // on. Area 20 stays open because the registry supplies the list of tables. Table pointers held
    // by callers are invalid afterwards.
    for (int area = 1; area < 200; ++area)
        if (area != 20) ws_.close_area(area);
    // the zip copy of the data folder
    base::DateTime now = base::now();
    int s = now.ms / 1000;
    std::string stamp = base::to_dmy(base::Date{now.jdn}) + fmt::format(" {:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    // Slashes and spaces become underscores and the colons are dropped, which makes the stamp
    // usable in a file name: 09:05:07 ends it as `_090507`.
    for (char& c : stamp)
        if (c == '/' || c == ' ') c = '_';
    std::erase(stamp, ':');
    fs::path archive = calefis / ("copie_" + stamp + ".zip");
    platform::ui().notify("se face copie a datelor");
    int zerr = 0;
    if (zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr)) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(calefis, ec)) {
            if (!e.is_regular_file() || e.path() == archive) continue;
            std::string ext = base::ascii_lower(e.path().extension().string());
            // Earlier copies lie in the same folder; without this test each new archive would
            // contain the previous ones.
            if (ext == ".zip") continue;
            zip_source_t* src = zip_source_file(z, e.path().c_str(), 0, -1);
            if (!src || zip_file_add(z, e.path().filename().c_str(), src, ZIP_FL_OVERWRITE) < 0) {
                // libzip takes over the source when the add succeeds, so it is freed here just
                // after a failure.
                if (src) zip_source_free(src);
                Error(base::Error{tables::err::file_not_found, "zip: " + e.path().string()}, "verif_toate_fis");
            }
        }
        // libzip reads the files and writes the archive at this point. When the close fails the
        // handle is still open and has to be discarded.
        if (zip_close(z) != 0) {
            Error(base::Error{tables::err::file_not_found, std::string("zip: ") + zip_strerror(z)}, "verif_toate_fis");
            zip_discard(z);
        }
    } else {
        Error(base::Error{tables::err::file_not_found, "zip: " + archive.string()}, "verif_toate_fis");
    }
    // every registry table: monthly ones once per file of the data folder
    Table* reg = ws_.at(20);
    if (!reg) return;
    struct head { int crt; std::string nume; int tip_fis; bool lunar; };
    // The entries are gathered before any table is opened, so the walk through the registry does
    // not depend on where later openings leave its row pointer.
    std::vector<head> heads;
    (void)reg->set_order("crt");
    if (reg->go_top())
        while (!reg->eof()) {
            if (rows::inum(*reg, "tip_art") == registry::row_header)
                heads.push_back({rows::inum(*reg, "crt"), rows::trimmed(*reg, "nume"), rows::inum(*reg, "tip_fis"),
                                 rows::flag(*reg, "lunar")});
            if (!reg->skip(1)) break;
        }
    base::Date d = data.value_or(base::today());
    for (const head& h : heads) {
        if (h.crt == 0 || h.tip_fis == registry::folder_filters) continue;
        platform::ui().status("structura " + std::to_string(h.crt));
        std::vector<base::Date> dates;
        if (h.lunar) {
            std::error_code ec;
            std::string basename = base::ascii_upper(h.nume);
            for (const auto& e : fs::directory_iterator(calefis, ec)) {
                std::string up = base::ascii_upper(e.path().filename().string());
                if (up.size() <= basename.size() + 4 || up.rfind(basename, 0) != 0 || up.substr(up.size() - 4) != ".DBF")
                    continue;
                // `month_of` rejects names that merely share the beginning: for `PERS`, the rest
                // of `PERSONAL112.DBF` is "ONAL112", which is not a month.
                if (auto m = month_of(std::string_view(up).substr(basename.size(), up.size() - basename.size() - 4)))
                    dates.push_back(*m);
            }
        } else {
            // A table that is not monthly is opened once, with the working date.
            dates.push_back(d);
        }
        for (base::Date when : dates) {
            int area = ws_.free_area();
            ws_.select(area);
            // The opening is itself the check, so the table is closed again at once.
            open_fis(h.crt, when, "verif");
            ws_.close_area(area);
        }
    }
    // The configuration was closed with the other areas at the start, so it is opened again before
    // its table is looked up.
    open_config();
    if (Table* c = ws_.table("config"); c && c->go_top()) {
        while (!c->eof()) {
            if (rows::num(*c, "crt") == 9999) {
                (void)c->replace("val2", Value(vers));
                if (auto st = c->table_update(false, true); !st) Error(st.error(), "verif_toate_fis");
                break;
            }
            if (!c->skip(1)) break;
        }
    }
    platform::ui().status("");
}

}  // namespace core
