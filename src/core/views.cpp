// The temporary views of a month: FACT, CONTARI, MISCALL and PLATI, each a query over the
// month's table files as they were open when the month opened. A view opens those files in the
// run's private workspace, so any form may open it; its joins are left outer joins (a missing
// row leaves its columns blank).
#include <fmt/format.h>

#include <cmath>
#include <unordered_map>

#include "base/text.h"
#include "core/rows.h"
#include "core/suite_app.h"

namespace core {

namespace {

using tables::FieldDef;
using tables::Table;
using tables::Value;

// Turns a join value into the text that both sides are compared by. Numbers are rounded to a whole
// number and text loses its trailing blanks, so a numeric 12 and a text "12  " both give "12".
// Leading blanks stay and count, and 12.4 gives the same key as 12, so the numeric keys joined
// here have to be whole numbers.
std::string key_of(const Value& v) {
    if (v.is_number()) return std::to_string(std::llround(v.as_number()));
    return std::string(base::rtrim(v.as_text()));
}

// The n-th line of a memo (1-based), without its line break.
std::string memo_line(std::string_view memo, int n) {
    // "\r\n", a lone "\r" and a lone "\n" each end one line. With "A\r\nB" and n = 2 the first
    // break is found at 1, start moves to 2, then past the "\n" to 3, and "B" is returned. A line
    // beyond the last one gives an empty string.
    size_t start = 0;
    for (int i = 1;; ++i) {
        size_t end = memo.find_first_of("\r\n", start);
        if (i == n) return std::string(memo.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return {};
        start = end + 1;
        if (memo[end] == '\r' && start < memo.size() && memo[start] == '\n') ++start;
    }
}

// Cuts by bytes, not by characters; a string within the width is returned unpadded.
std::string fit(std::string s, int width) {
    if (static_cast<int>(s.size()) > width) s.resize(static_cast<size_t>(width));
    return s;
}

// One left outer join, matched by equality of key_of on both sides. Its position in
// view_spec::joins plus one is its source number, which columns and later joins refer to.
struct join_def {
    std::filesystem::path path;  // the joined table
    std::string key;             // its key field
    // Has to be lower than this join's own number: the joins are placed in order, and a later
    // source would still stand on the row of the previous pass.
    int from = 0;                // the source whose field gives the key (0: the first table)
    std::string from_field;
};

// A column copied unchanged from one source table.
struct column {
    int src;              // 0: the first table, i: the i-th join
    std::string field;    // in that table
    FieldDef def;         // the column as the view has it
};

// The open tables during a run, all placed for the current row of the first one. When here[k] is
// false, t[k] stands on some unrelated row, so its fields must not be read; here[0] stays true.
struct sources {
    std::vector<Table*> t;     // [0] first table, then the joins
    std::vector<bool> here;    // the join found its row
};

// A column worked out from the sources. The function is called once per output row, after the
// joins are placed, and has to test `here` itself before it reads a joined table.
struct computed {
    FieldDef def;
    std::function<Value(sources&)> value;
};

// What run_view needs to fill a view. It holds paths and field names rather than open tables, so
// it can be kept and run again later in another workspace.
struct view_spec {
    std::filesystem::path first;
    std::vector<join_def> joins;
    std::vector<column> columns;
    std::vector<computed> extra;
    std::function<bool(Table& first, tables::ViewRun& run)> where;  // empty: every row
};

// Puts all the copied columns first and the computed ones after them, whatever the order in which
// they were added. run_view numbers the output fields the same way, so the two have to change
// together.
tables::Structure structure_of(const view_spec& v) {
    tables::Structure s;
    for (const auto& c : v.columns) s.push_back(c.def);
    for (const auto& e : v.extra) s.push_back(e.def);
    return s;
}

// Opens the sources, indexes each joined table by its key, then walks the first table once and
// writes one output row for each row that `where` accepts. The indexes replace a search of the
// joined table for every row.
tables::Status run_view(const view_spec& v, tables::ViewRun& run) {
    sources src;
    auto open = [&](const std::filesystem::path& p) -> tables::Result<Table*> {
        tables::UseOptions o;
        // The aliases are v0, v1, v2 and so on by source number. A file joined twice, as `h` is in
        // MISCALL, is thereby opened as v1 and v2, each with a position of its own.
        o.alias = fmt::format("v{}", src.t.size());
        o.read_only = true;
        return run.sources.use(p, o);
    };
    auto first = open(v.first);
    if (!first) return first.error();
    src.t.push_back(*first);
    std::vector<std::unordered_map<std::string, uint32_t>> maps;
    for (const auto& j : v.joins) {
        auto t = open(j.path);
        if (!t) return t.error();
        src.t.push_back(*t);
        Table& jt = **t;
        std::unordered_map<std::string, uint32_t> m;
        // A joined table without the key field, or without rows, leaves an empty index: the join
        // then finds nothing and the view still opens.
        int fi = jt.field_index(j.key);
        if (fi >= 0 && jt.go_top()) {
            while (!jt.eof()) {
                // emplace keeps the first row number stored for a key and ignores later
                // duplicates, so a join never multiplies the rows of the first table.
                if (auto val = jt.get(fi)) m.emplace(key_of(*val), jt.recno());
                if (!jt.skip(1)) break;
            }
        }
        maps.push_back(std::move(m));
    }
    src.here.assign(src.t.size(), true);
    Table& out = run.out;
    Table& main = *src.t[0];
    if (!main.go_top()) return {};
    while (!main.eof()) {
        // The filter runs before the joins are placed, so it may read the first table and the
        // opener's variables but no joined table.
        if (!v.where || v.where(main, run)) {
            for (size_t i = 0; i < v.joins.size(); ++i) {
                const join_def& j = v.joins[i];
                size_t k = static_cast<size_t>(j.from);
                bool ok = false;
                // A join that hangs on a missing row is missing too. In MISCALL a line whose
                // `refer` matches no document has here[4] false, and joins 6 and 7, which take
                // their keys from the document, come out false as well.
                if (src.here[k]) {
                    auto val = src.t[k]->get(j.from_field);
                    if (val) {
                        auto it = maps[i].find(key_of(*val));
                        if (it != maps[i].end()) ok = static_cast<bool>(src.t[i + 1]->go(it->second));
                    }
                }
                src.here[i + 1] = ok;
            }
            // The row starts blank, and the loops below write just what exists: an unmatched join
            // or a null value leaves its fields as append_blank made them.
            if (auto s = out.append_blank(); !s) return s;
            int f = 0;
            for (const auto& c : v.columns) {
                size_t k = static_cast<size_t>(c.src);
                if (src.here[k]) {
                    auto val = src.t[k]->get(c.field);
                    if (val && !val->is_null()) {
                        if (auto s = out.replace(f, *val); !s) return s;
                    }
                }
                // Counted also for a column that was skipped, since f is the field's position in
                // the structure.
                ++f;
            }
            for (const auto& e : v.extra) {
                Value val = e.value(src);
                // Computed text has no source field to limit its length, so it is cut to the width
                // declared for the column.
                if (val.is_text()) val = Value(fit(val.as_text(), e.def.width));
                if (auto s = out.replace(f, val); !s) return s;
                ++f;
            }
        }
        if (!main.skip(1)) break;
    }
    return out.go_top();
}

// Builds the columns of one source table: each (field, column name) that the table has.
class spec_builder {
public:
    explicit spec_builder(tables::Workspace& ws) : ws_(ws) {}

    // An empty path stands for a table that is not open; `define` in viewuri drops a view whose
    // first table has none.
    std::filesystem::path path(std::string_view alias) {
        Table* t = ws_.table(alias);
        return t ? t->path() : std::filesystem::path();
    }
    bool has(std::string_view alias) { return ws_.table(alias) != nullptr; }

    // Adds a column under the name `as`, or the field's own name, taking type and width from the
    // table open under `alias`. At run time the value comes from source number `src`, so both
    // arguments have to mean the same table. A missing table or field adds no column, and the view
    // is then one field shorter.
    void col(view_spec& v, int src, std::string_view alias, std::string_view field, std::string_view as = {}) {
        Table* t = ws_.table(alias);
        if (!t) return;
        int fi = t->field_index(field);
        if (fi < 0) return;
        FieldDef d = t->structure()[static_cast<size_t>(fi)];
        d.name = base::ascii_upper(as.empty() ? field : as);
        // These settings belong to the source file: its counter and the place of the field in its
        // record. The view receives finished values and has a record layout of its own.
        d.autoinc = false;
        d.autoinc_next = 0;
        d.autoinc_step = 0;
        d.offset = 0;
        d.null_bit = -1;
        d.varlen_bit = -1;
        v.columns.push_back({src, std::string(field), d});
    }
    // The default is used when the table or the field is missing, so a computed column can still
    // be given a width.
    int width(std::string_view alias, std::string_view field, int dflt) {
        Table* t = ws_.table(alias);
        int fi = t ? t->field_index(field) : -1;
        return fi < 0 ? dflt : t->structure()[static_cast<size_t>(fi)].width;
    }

private:
    tables::Workspace& ws_;
};

std::string trimmed_field(Table* t, std::string_view f) { return rows::trimmed(*t, f); }

}  // namespace

// Describes each view while the month's tables are open under their usual aliases and hands it to
// data6_ with a query to run on opening. Nothing is read from the rows here. Without data6_ there
// is nowhere to define the views, and the method does nothing.
void app::viewuri() {
    if (!data6_) return;
    spec_builder b(ws_);
    auto define = [&](std::string_view name, view_spec v) {
        if (v.first.empty()) return;
        // The query outlives this method, so it shares ownership of the description; a reference
        // to the local one would dangle when the view is opened.
        auto spec = std::make_shared<view_spec>(std::move(v));
        tables::ViewDef def;
        def.fields = structure_of(*spec);
        def.query = [spec](tables::ViewRun& run) { return run_view(*spec, run); };
        if (auto s = data6_->create_view(name, std::move(def)); !s) Error(s.error(), "viewuri");
    };
    (void)data6_->delete_view("FACT");
    (void)data6_->delete_view("CONTARI");

    // FACT: document headers of the kind the opening form's `tip_art` names.
    {
        view_spec v;
        v.first = b.path("o");
        // The table `h` is joined twice, by cod_g and by cu_g, because one document row can name
        // two different locations.
        v.joins = {{b.path("l"), "cod_f", 0, "cod_f"},
                   {b.path("tip_doc"), "ord", 0, "tip_doc"},
                   {b.path("h"), "cod_g", 0, "cod_g"},
                   {b.path("h"), "cod_g", 0, "cu_g"}};
        b.col(v, 0, "o", "data");
        b.col(v, 0, "o", "nrf");
        b.col(v, 0, "o", "val_tot");
        b.col(v, 1, "l", "den_b");
        b.col(v, 0, "o", "cod_f");
        b.col(v, 0, "o", "tip_doc");
        b.col(v, 2, "tip_doc", "denum");
        b.col(v, 0, "o", "val_imob");
        b.col(v, 3, "h", "gest");
        b.col(v, 0, "o", "cod_g");
        // Renamed because GEST is already taken by the location from join 3.
        b.col(v, 4, "h", "gest", "cu_gest");
        b.col(v, 0, "o", "se_fct");
        b.col(v, 0, "o", "val_val");
        b.col(v, 0, "o", "sa_bon");
        b.col(v, 0, "o", "tx_inv");
        b.col(v, 0, "o", "ana");
        v.where = [](Table& o, tables::ViewRun& run) {
            // Looked up at each run, so the same view shows different documents depending on the
            // form that opens it. An opener without the variable counts as 0 and gets the rows
            // whose tip_art is 0.
            auto want = run.opener.variable("tip_art");
            double k = want ? want->as_number() : 0;
            return rows::num(o, "tip_art") == k;
        };
        // Defined when all its tables are open; otherwise the view is left out rather than built
        // with empty joins.
        if (b.has("o") && b.has("l") && b.has("tip_doc") && b.has("h")) define("FACT", std::move(v));
    }
    // CONTARI: the posting rules with the names of their types, locations and value kinds.
    {
        view_spec v;
        v.first = b.path("r");
        v.joins = {{b.path("tip_mf"), "ord", 0, "tip_marfa"},
                   {b.path("h"), "cod_g", 0, "cod_g"},
                   {b.path("h"), "cod_g", 0, "cu_gest"},
                   {b.path("lace"), "crt", 0, "la_ce"}};
        for (const char* f : {"nr_lucrnou", "nr_nota", "text", "s_deb", "a_deb", "s_cdt", "a_cdt"}) b.col(v, 0, "r", f);
        b.col(v, 1, "tip_mf", "denum");
        b.col(v, 4, "lace", "den");
        b.col(v, 0, "r", "ordine");
        b.col(v, 0, "r", "tip_marfa");
        b.col(v, 0, "r", "cod_g");
        b.col(v, 2, "h", "gest");
        b.col(v, 3, "h", "gest", "gest2");
        if (b.has("r") && b.has("tip_mf") && b.has("h") && b.has("lace")) define("CONTARI", std::move(v));
    }
    // MISCALL: every movement line with its locations, article, document, partner and kind.
    {
        view_spec v;
        v.first = b.path("c");
        // The order matters: join 5 takes its key from the article (3), joins 6 and 7 from the
        // document (4), so those two have to come before them. The numbers beside the rows are the
        // source numbers used in the `col` calls below.
        v.joins = {{b.path("h"), "cod_g", 0, "cod_g"},        // 1 the location
                   {b.path("h"), "cod_g", 0, "locons"},       // 2 the counter-location
                   {b.path("k"), "den_m", 0, "den_m"},        // 3 the article
                   {b.path("o"), "nrf", 0, "refer"},          // 4 the document
                   {b.path("tip_mf"), "ord", 3, "tip_mf"},    // 5 the article type
                   {b.path("tip_doc"), "ord", 4, "tip_doc"},  // 6 the document type
                   {b.path("l"), "cod_f", 4, "cod_f"},        // 7 the partner
                   {b.path("tip_misc"), "tip_art3", 0, "tip_art"}};  // 8 the line kind
        for (const char* f : {"id3", "refer", "den_m", "doc", "pret_in", "pret_out", "pret_mag", "cant", "in",
                              "tip_art", "cod_g", "locons", "tva_c", "tva_v", "val_tva", "dif_pret", "c_profi"})
            b.col(v, 0, "c", f);
        b.col(v, 1, "h", "gest", "gest_in");
        b.col(v, 2, "h", "gest", "gest_out");
        b.col(v, 1, "h", "tip_stoc", "tipstoc_in");
        b.col(v, 2, "h", "tip_stoc", "tipstoc_ou");  // a cursor's field names have 10 characters
        b.col(v, 1, "h", "cod", "cod_in");
        b.col(v, 2, "h", "cod", "cod_out");
        b.col(v, 3, "k", "tip_mf");
        b.col(v, 3, "k", "um");
        b.col(v, 3, "k", "cod", "codart");
        b.col(v, 5, "tip_mf", "stoc");
        b.col(v, 5, "tip_mf", "denum", "den_mf");
        b.col(v, 4, "o", "data");
        b.col(v, 4, "o", "cod_f");
        b.col(v, 4, "o", "tip_doc");
        // Makes the function that returns line n of the document's `explic`. It tests here[4]
        // first, since without a matching document that table stands on another document's row.
        auto explic_line = [](int n) {
            return [n](sources& s) {
                if (!s.here[4]) return Value(std::string());
                return Value(memo_line(rows::txt(*s.t[4], "explic"), n));
            };
        };
        // These three come after DEN_MISC in the view, although columns are still added below:
        // computed fields follow all the copied ones.
        v.extra.push_back({tables::fchar("deleg", 15), explic_line(2)});
        v.extra.push_back({tables::fchar("deleg_bi", 10), explic_line(3)});
        v.extra.push_back({tables::fchar("auto", 10), explic_line(4)});
        b.col(v, 6, "tip_doc", "denum", "den_doc");
        b.col(v, 7, "l", "den_b");
        b.col(v, 7, "l", "tva", "tva_b");
        b.col(v, 7, "l", "cod", "cod_b");
        b.col(v, 8, "tip_misc", "den", "den_misc");
        if (b.has("c") && b.has("h") && b.has("k") && b.has("o") && b.has("tip_mf") && b.has("tip_doc") &&
            b.has("l") && b.has("tip_misc"))
            define("MISCALL", std::move(v));
    }
    // PLATI: the payments of the instrument `goapp().bc` in the working month.
    {
        view_spec v;
        v.first = b.path("j");
        v.joins = {{b.path("l"), "cod_f", 0, "cod_f"}};
        for (const char* f : {"data_plt", "nr_plata", "ident", "incasat", "platit"}) b.col(v, 0, "j", f);
        // Room for both account parts, the dot and 10 more characters; with the default widths 4 +
        // 1 + 10 + 10 = 25.
        int sw = b.width("j", "sint", 4) + 1 + b.width("j", "ana", 10) + 10;
        v.extra.push_back({tables::fchar("sint", sw), [](sources& s) {
                               // Joins the two trimmed parts with a dot: "401" and "12" give
                               // "401.12". With both parts blank the dot alone remains.
                               return Value(trimmed_field(s.t[0], "sint") + "." + trimmed_field(s.t[0], "ana"));
                           }});
        std::vector<computed> tail;
        tail.push_back({tables::fchar("obs", 50), [](sources& s) {
                            return Value(memo_line(rows::txt(*s.t[0], "obs"), 1));
                        }});
        // Three parts and the two dots between them, 32 with the default widths.
        int bw = b.width("j", "bug1", 10) + b.width("j", "bug2", 10) + b.width("j", "bug3", 10) + 2;
        tail.push_back({tables::fchar("bug", bw), [](sources& s) {
                            return Value(rows::txt(*s.t[0], "bug1") + "." + rows::txt(*s.t[0], "bug2") + "." +
                                         rows::txt(*s.t[0], "bug3"));
                        }});
        // The row number in the payments file itself, which leads from a view row back to its
        // payment.
        tail.push_back({tables::fnum("recj", 10), [](sources& s) { return Value(static_cast<double>(s.t[0]->recno())); }});
        b.col(v, 0, "j", "refer");
        b.col(v, 1, "l", "den_b");
        b.col(v, 0, "j", "cod_g");
        v.extra.insert(v.extra.end(), tail.begin(), tail.end());
        b.col(v, 0, "j", "dincaretva");
        int cw = b.width("j", "sinttva", 4) + 1 + b.width("j", "anatva", 10);
        v.extra.push_back({tables::fchar("contva", cw), [](sources& s) {
                               return Value(trimmed_field(s.t[0], "sinttva") + "." + trimmed_field(s.t[0], "anatva"));
                           }});
        // Instrument and month are read from goapp() when the view is opened, not when it is
        // defined, so a later change of either shows at the next opening. Without a working date
        // no row passes, nor does a payment without a date. Year and month both have to agree:
        // March of the year before is left out.
        v.where = [](Table& j, tables::ViewRun&) {
            const application& g = goapp();
            if (rows::num(j, "bc") != g.bc || !g.data) return false;
            base::Date d = rows::date(j, "data_plt");
            if (d.empty()) return false;
            base::Ymd x = base::ymd(d), w = base::ymd(*g.data);
            return x.year == w.year && x.month == w.month;
        };
        if (b.has("j") && b.has("l")) define("PLATI", std::move(v));
    }
}

}  // namespace core
