/*
 * Joins movement lines to their related tables, repacks open tables, copies rows by field name and
 * counts months. The join reads each related table once into a map from key text to record number,
 * then walks `c`, turns every accepted line into a set of record numbers and fetches the column
 * values by going to those records. Record number 0 stands for a missing row throughout the join
 * and ends up as null columns. The join and the index builder move the shared open tables, so on
 * normal completion they restore the order and position of the tables they walk.
 */
#include "calcule/stock/utilities.h"

#include <filesystem>
#include <unordered_map>

#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/balances.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;

namespace stock {

namespace {

using tables::Value;

// A table read once into rows keyed by one field (trailing blanks cut, numbers as integers).
struct keyed {
    // Points at the open table, which this struct does not own; the record numbers in `rows` are
    // only meaningful for it.
    tables::Table* t = nullptr;
    std::unordered_map<std::string, uint32_t> rows;
};

// Gives numbers and text one common key form, so that a value read from one table can be looked up
// in another: 12.0 becomes "12" and "AB  " becomes "AB". Decimals are cut off, not rounded.
std::string key_text(const Value& v) {
    if (v.is_number()) return std::to_string(static_cast<long long>(v.as_number()));
    return std::string(base::rtrim(v.as_text()));
}

// Walks the table in record order and maps each key to its record number. With duplicate keys the
// first record wins, because `emplace` does not overwrite. Rows that `keep` refuses are left out
// and so look missing to the join.
base::Result<keyed> index_by(calcule::proc& p, std::string_view alias, std::string_view field,
                             bool (*keep)(tables::Table&) = nullptr) {
    keyed k;
    auto t = ledger::table_of(p, alias);
    if (!t) return t.error();
    k.t = *t;
    std::string order = k.t->order();
    uint32_t at = k.t->recno();
    (void)k.t->set_order("");
    for (auto s = k.t->go_top(); s && !k.t->eof(); s = k.t->skip(1)) {
        if (keep && !keep(*k.t)) continue;
        auto v = k.t->get(field);
        if (!v) return v.error();
        k.rows.emplace(key_text(*v), k.t->recno());
    }
    (void)k.t->set_order(order);
    // A saved position beyond the last row is not a record to return to, so it is skipped.
    if (at <= k.t->row_count()) (void)k.t->go(at);
    return k;
}

// Returns line `n` of the memo, counted from 1, without its line break. CR, LF and CR LF each end
// a line. For "a\r\nb" and n = 2, the first break is found at 1, the LF at 2 is stepped over, and
// the text from 3, "b", is returned. A memo with fewer lines gives an empty string.
std::string memo_line(std::string_view memo, int n) {
    size_t start = 0;
    for (int i = 1;; ++i) {
        size_t end = memo.find_first_of("\r\n", start);
        if (i == n) return std::string(memo.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return {};
        start = end + 1;
        if (memo[end] == '\r' && start < memo.size() && memo[start] == '\n') ++start;
    }
}

tables::FieldDef nullable(tables::FieldDef f) {
    f.nullable = true;
    return f;
}

}  // namespace

// Builds the seven indexes first, then makes one pass over `c` in record order. For each line the
// cheap conditions on its own fields are tested, the related records are resolved, the document
// date is tested, all column values are collected and only then is a row appended. The cursor is
// left on its first row.
base::Result<tables::Table*> miscall(calcule::proc& p, const miscall_where& w, std::string alias) {
    using namespace tables;
    auto ws = ledger::workspace_of(p);
    if (!ws) return ws.error();
    auto h = index_by(p, "h", "cod_g");
    if (!h) return h.error();
    auto k = index_by(p, "k", "den_m");
    if (!k) return k.error();
    auto o = index_by(p, "o", "nrf");
    if (!o) return o.error();
    auto tm = index_by(p, "tip_mf", "ord");
    if (!tm) return tm.error();
    auto td = index_by(p, "tip_doc", "ord");
    if (!td) return td.error();
    auto l = index_by(p, "l", "cod_f");
    if (!l) return l.error();
    // Only kinds 1 to 89 are indexed. A line with `tip_art` 0, for instance, finds no entry, gets
    // record number 0 and has a null `den_misc`.
    auto misc = index_by(p, "tip_misc", "tip_art3", [](Table& t) {
        double v = t.get("tip_art3") ? t.get("tip_art3")->as_number() : 0;
        return v >= 1 && v <= 89;
    });
    if (!misc) return misc.error();
    auto c = ledger::table_of(p, "c");
    if (!c) return c.error();
    Table& ct = **c;

    struct col {
        FieldDef def;
        int src;  // 0 c, 1 location, 2 counter-location, 3 k, 4 o, 5 tip_mf, 6 tip_doc, 7 l, 8 tip_misc, -1 computed
        const char* field;
    };
    // The position in this list is the field number used by `replace` further down, so it defines
    // the cursor's layout. A source of 0 to 8 is an index into `row` and `src`; with -1, the third
    // member picks the branch that computes the value. Columns that can lack a joined row have to
    // be nullable, since null is what gets written for them.
    std::vector<col> cols = {
        {fint("id3"), 0, "id3"}, {fchar("refer", 15), 0, "refer"}, {fchar("den_m", 40), 0, "den_m"},
        {fchar("doc", 16), -1, "doc"}, {fnum("pret_in", 15, 4), 0, "pret_in"}, {fnum("pret_out", 15, 4), 0, "pret_out"},
        {fnum("pret_mag", 15, 4), 0, "pret_mag"}, {fnum("cant", 14, 3), 0, "cant"}, {flogical("in"), 0, "in"},
        {fnum("tip_art", 2), 0, "tip_art"}, {fnum("pret_val", 15, 4), 0, "pret_val"}, {fchar("cod_g", 6), -1, "cod_g"},
        {fchar("locons", 6), -1, "locons"}, {fnum("tva_c", 6, 2), 0, "tva_c"}, {fnum("tva_v", 6, 2), 0, "tva_v"},
        {fnum("val_tva", 15, 2), 0, "val_tva"}, {fnum("dif_pret", 15, 4), 0, "dif_pret"},
        {fnum("c_profi", 5), 0, "c_profi"}, {fnum("valtvavlt", 15, 2), 0, "valtvavlt"},
        {nullable(fchar("gest_in", 40)), -1, "gest_in"}, {nullable(fchar("gest_out", 40)), -1, "gest_out"},
        {nullable(fnum("tipstoc_in", 1)), 1, "tip_stoc"}, {nullable(fnum("tipstoc_ou", 1)), 2, "tip_stoc"},
        {nullable(fchar("cod_in", 10)), 1, "cod"}, {nullable(fchar("cod_out", 10)), 2, "cod"},
        {nullable(fnum("tip_mf", 5)), 3, "tip_mf"}, {nullable(fchar("um", 5)), 3, "um"},
        {fchar("codart", 15), -1, "codart"}, {nullable(fnum("pretrefd", 15, 4)), 3, "pretrefd"},
        {nullable(fnum("pretrefm", 15, 4)), 3, "pretrefm"}, {nullable(fnum("pretlistad", 15, 4)), 3, "pretlistad"},
        {nullable(fnum("pretlistam", 15, 4)), 3, "pretlistam"}, {nullable(fnum("pretrefv", 15, 4)), 3, "pretrefv"},
        {nullable(fnum("tvak", 6, 2)), 3, "tva"}, {nullable(fdate("data")), 4, "data"},
        {nullable(fchar("cod_f", 15)), 4, "cod_f"}, {nullable(fnum("tip_doc", 5)), 4, "tip_doc"},
        {nullable(fchar("deleg", 45)), -1, "deleg"}, {nullable(fchar("deleg_bi", 40)), -1, "deleg_bi"},
        {nullable(fchar("auto", 40)), -1, "auto"}, {nullable(fnum("crt_prd", 15, 2)), 4, "plt_tot"},
        {nullable(fnum("stoc", 1)), 5, "stoc"}, {nullable(fchar("den_mf", 30)), 5, "denum"},
        {nullable(fchar("den_doc", 30)), 6, "denum"}, {nullable(fchar("den_b", 60)), 7, "den_b"},
        {nullable(fnum("tva_b", 1)), 7, "tva"}, {nullable(fchar("cod_b", 10)), 7, "cod"},
        {nullable(fchar("den_misc", 40)), 8, "den"},
    };
    Structure s;
    for (auto& x : cols) s.push_back(x.def);
    auto out = (*ws)->create_cursor(alias, s);
    if (!out) return out.error();
    Table& t = **out;

    std::string order = ct.order();
    uint32_t at = ct.recno();
    (void)ct.set_order("");
    base::Status st;
    // Returns 0 for an unknown key, which `read` takes as a missing row.
    auto find = [](const keyed& kd, const std::string& key) -> uint32_t {
        auto it = kd.rows.find(key);
        return it == kd.rows.end() ? 0 : it->second;
    };
    for (auto sk = ct.go_top(); sk && !ct.eof() && st; sk = ct.skip(1)) {
        ledger::row_io r(ct);
        std::string cod_g = r.trimmed("cod_g"), locons = r.trimmed("locons"), den = std::string(base::rtrim(r.text("den_m")));
        std::string refer = std::string(base::rtrim(r.text("refer")));
        int tip_art = static_cast<int>(r.num("tip_art"));
        if (!r.ok()) return r.status().error();
        // Conditions on the line's own fields come before any joined table is touched. The date
        // conditions must wait, because the date belongs to the document.
        if (w.cod_g && cod_g != base::rtrim(*w.cod_g)) continue;
        if (w.den_m && den != base::rtrim(*w.den_m)) continue;
        if (w.refer && refer != base::rtrim(*w.refer)) continue;
        if (w.tip_art && tip_art != *w.tip_art) continue;
        // The joined rows (0: missing).
        uint32_t row[9] = {ct.recno(), find(*h, cod_g), find(*h, locons), find(*k, den), find(*o, refer), 0, 0, 0,
                           find(*misc, std::to_string(tip_art))};
        // `h` stands here twice, for the location and the counter-location, and both entries share
        // one record position. That is why `read` goes to its record before every single fetch;
        // relying on an earlier position would mix up the two.
        Table* src[9] = {&ct, h->t, h->t, k->t, o->t, tm->t, td->t, l->t, misc->t};
        // Fetches one field of one joined row. Both a missing row and a column the table does not
        // have give a null value rather than an error.
        auto read = [&](int i, const char* field) -> Result<Value> {
            if (!row[i]) return Value();
            if (i != 0) {
                if (auto g = src[i]->go(row[i]); !g) return g.error();
            } else if (auto g = ct.go(row[0]); !g) {
                return g.error();
            }
            if (src[i]->field_index(field) < 0) return Value();
            return src[i]->get(field);
        };
        // The article type can only be resolved through the article row, and the document type and
        // partner only through the document row. If the first link is missing, the later record
        // numbers stay 0 and their columns become null as well.
        if (row[3]) {
            auto tmf = read(3, "tip_mf");
            if (!tmf) return tmf.error();
            row[5] = find(*tm, key_text(*tmf));
        }
        base::Date ddate;
        if (row[4]) {
            auto d = read(4, "data");
            if (!d) return d.error();
            ddate = d->as_date();
            auto tdv = read(4, "tip_doc");
            if (!tdv) return tdv.error();
            row[6] = find(*td, key_text(*tdv));
            auto cf = read(4, "cod_f");
            if (!cf) return cf.error();
            row[7] = find(*l, key_text(*cf));
        }
        // Once either bound is given, a line without a document, or with an undated one, is
        // dropped; without bounds it is kept.
        if (!w.from.empty() && (ddate.empty() || ddate < w.from)) continue;
        if (!w.to.empty() && (ddate.empty() || ddate > w.to)) continue;
        bool not_stocked = false;
        if (row[5]) {
            auto sv = read(5, "stoc");
            if (!sv) return sv.error();
            // Class 2 marks an article that is not stocked. A line without a type row counts as
            // stocked here, so its locations are shown.
            not_stocked = sv->as_number() == 2;
        }
        std::string explic;
        if (row[4] && o->t->field_index("explic") >= 0) {
            auto e = read(4, "explic");
            if (!e) return e.error();
            explic = e->as_text();
        }
        std::string doc;
        {
            auto d = read(0, "doc");
            if (!d) return d.error();
            // The trimmed text always gets eight blanks after it: "123" becomes 11 characters.
            doc = std::string(base::trim(d->as_text())) + std::string(8, ' ');
        }
        std::string codart;
        if (row[3]) {
            auto v = read(3, "cod");
            if (!v) return v.error();
            codart = std::string(base::rtrim(v->as_text()));
        }
        std::vector<Value> values;
        for (auto& x : cols) {
            Value v;
            std::string f = x.def.name;
            if (x.src >= 0) {
                auto g = read(x.src, x.field);
                if (!g) return g.error();
                v = *g;
            } else if (std::string_view(x.field) == "doc") {
                v = Value(doc);
            } else if (std::string_view(x.field) == "cod_g") {
                v = Value(not_stocked ? std::string() : cod_g);
            } else if (std::string_view(x.field) == "locons") {
                v = Value(not_stocked ? std::string() : locons);
            } else if (std::string_view(x.field) == "gest_in" || std::string_view(x.field) == "gest_out") {
                int i = std::string_view(x.field) == "gest_in" ? 1 : 2;
                if (not_stocked) {
                    // The blanks replace the location name even when the location row exists, and
                    // they are text, not null.
                    v = Value(std::string(20, ' '));
                } else {
                    auto g = read(i, "gest");
                    if (!g) return g.error();
                    v = *g;
                }
            } else if (std::string_view(x.field) == "codart") {
                v = Value(codart);
            } else {
                int n = std::string_view(x.field) == "deleg" ? 2 : std::string_view(x.field) == "deleg_bi" ? 3 : 4;
                int pad = n == 2 ? 15 : 10;
                v = row[4] ? Value(memo_line(explic, n) + std::string(pad, ' ')) : Value();
            }
            values.push_back(std::move(v));
        }
        // Every value has been read by now, so a failed read leaves no half-filled row in the
        // cursor.
        if (st = t.append_blank(); !st) break;
        for (size_t i = 0; i < cols.size() && st; ++i) {
            const Value& v = values[i];
            // A bare null has no type, so the null written to a column is built from the column's
            // own type letter: C, D and L map to text, date and logical, everything else to
            // number.
            if (v.kind() != Kind::Null) {
                st = t.replace(static_cast<int>(i), v);
                continue;
            }
            char type = cols[i].def.type;
            Kind kind = type == 'C' ? Kind::Text : type == 'D' ? Kind::Date : type == 'L' ? Kind::Logical : Kind::Number;
            st = t.replace(static_cast<int>(i), Value::null_of(kind));
        }
        (void)ct.go(row[0]);
    }
    (void)ct.set_order(order);
    // Puts `c` back where the caller had it, also after a failed write, since the status is only
    // examined afterwards.
    if (at <= ct.row_count()) (void)ct.go(at);
    if (!st) return st.error();
    (void)t.go_top();
    return &t;
}

// Works area by area: a table in one of the two folders is closed, its file packed, and the file
// opened again in the same area. Pointers to those tables obtained before the call must not be
// used after it.
void pakuie(calcule::proc& p) {
    if (core::goapp().s_rein != 1) return;
    auto wsr = ledger::workspace_of(p);
    if (!wsr) return;
    tables::Workspace& ws = **wsr;
    std::error_code ec;
    // Both sides of the folder comparison go through this, so that different spellings of one
    // folder compare equal. A folder that cannot be resolved comes out empty and is ignored in the
    // comparison.
    auto canon = [&](const fs::path& f) { return fs::weakly_canonical(f.parent_path(), ec); };
    std::vector<fs::path> folders;
    if (auto* c = ws.at(3)) folders.push_back(canon(c->path()));
    if (auto* i = ws.table("install")) folders.push_back(canon(i->path()));
    int keep = ws.current_area();
    for (int area = 1; area <= 100; ++area) {
        tables::Table* t = ws.at(area);
        if (!t) continue;
        fs::path folder = canon(t->path());
        bool ours = false;
        for (const auto& f : folders) ours = ours || (!f.empty() && folder == f);  // whole folder names
        if (!ours) continue;
        // Path and alias are copied before the area is closed, because they are needed for
        // reopening when `t` no longer refers to an open table.
        fs::path file = t->path();
        std::string alias = t->alias();
        ws.close_area(area);
        ledger::pakuie1(p, file);
        tables::UseOptions o;
        o.area = area;
        o.alias = alias;
        // When the file cannot be opened again, the area stays empty and the loop goes on with the
        // next one.
        if (auto r = ws.use(file, o); r) (void)(*r)->set_buffering(tables::Buffering::row_optimistic);
    }
    ws.select(keep);
}

// Pairs the fields once, then appends row by row in whatever order the source currently has. A
// failure returns at once and rows appended before it remain in the target, so the caller decides
// what becomes of them. The source is left at its end.
base::Result<bool> copy_gath(calcule::proc& p, std::string_view source, std::string_view target) {
    auto s = ledger::table_of(p, source);
    if (!s) return s.error();
    auto d = ledger::table_of(p, target);
    if (!d) return d.error();
    tables::Table& src = **s;
    tables::Table& dst = **d;
    auto sf = src.structure();
    auto df = dst.structure();
    // Target field -> source field position, the auto-increment field left to the target.
    std::vector<std::pair<int, int>> map;
    for (size_t i = 0; i < df.size(); ++i) {
        // Only a field with a non-zero step numbers itself; one marked auto-increment with step 0
        // is copied like any other. Target fields the source does not have keep the value
        // `append_blank` gave them.
        if (df[i].autoinc && df[i].autoinc_step != 0) continue;
        int j = src.field_index(df[i].name);
        if (j >= 0) map.emplace_back(static_cast<int>(i), j);
    }
    for (auto st = src.go_top(); st && !src.eof(); st = src.skip(1)) {
        if (auto a = dst.append_blank(); !a) return a.error();
        for (auto [i, j] : map) {
            auto v = src.get(j);
            if (!v) return v.error();
            if (auto r = dst.replace(i, *v); !r) return r.error();
        }
    }
    return true;
}

int luniram(base::Date d1, base::Date d2) {
    if (d2 < d1) return 0;
    auto a = base::ymd(d1), b = base::ymd(d2);
    if (a.year == b.year) return b.month - a.month;
    // Adds the months left in the first year, the months of the last year and 12 for each full
    // year between. November to February two years later gives 12 - 11 + 2 + 12 * 1 = 15.
    return 12 - a.month + b.month + 12 * (b.year - a.year - 1);
}

}  // namespace stock
