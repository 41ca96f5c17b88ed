/*
 * Builds a company the ledger procedures can run on, straight from readable sources. The registry
 * source is parsed once into table definitions, which give the file names, fields and tags; text
 * fixtures then fill the tables, each cell converted by the type of its field. The company
 * constructor works in a fixed order: settings and folders, the install table, the shipped lists,
 * the tables under their aliases, the location arrays and last the Init of the procedures.
 * Failures there surface as exceptions, while create, load_rows and open_in hand back a Status or
 * Result for the caller to check.
 */
#include "calcule/ledger_support.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/text.h"
#include "core/fatal.h"
#include "core/install_lists.h"
#include "core/registry.h"
#include "support/test_support.h"
#include "tables/errors.h"

namespace fs = std::filesystem;

namespace ledgertest {

namespace {

// Converts one fixture cell by the type letter of its field. A blank cell becomes 0, false or an
// empty date; text that is not a number makes std::stod throw.
tables::Value cell(const tables::FieldDef& f, const std::string& s) {
    switch (f.type) {
        case 'N': case 'F': case 'I': case 'B': case 'Y': return tables::Value(s.empty() ? 0.0 : std::stod(s));
        case 'L': return tables::Value(s == "T" || s == "t");
        case 'D': {
            if (s.empty()) return tables::Value(base::Date{});
            // Year, month and day are picked by position, so 2017-03-01 gives 2017, 3 and 1. The
            // separators are not looked at, but month and day need their leading zeros.
            return tables::Value(base::make_date(std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)),
                                                 std::stoi(s.substr(8, 2))));
        }
        default: return tables::Value(s);
    }
}

// Keeps empty cells, so a||b gives three cells and a trailing bar adds an empty one at the end.
// The result holds at least one cell, even for an empty line.
std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> c;
    size_t a = 0;
    while (true) {
        size_t b = line.find('|', a);
        c.push_back(line.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos) break;
        a = b + 1;
    }
    return c;
}

}  // namespace

const std::map<std::string, table_def>& registry() {
    // Built on the first call and shared afterwards. If the source cannot be read, the exception
    // leaves the static unset and the next call tries again.
    static const std::map<std::string, table_def> reg = [] {
        auto src = core::registry::read_folder(VDZ_REGISTRY_SOURCE);
        if (!src) throw std::runtime_error(src.error().message);
        std::map<std::string, table_def> m;
        for (const auto& e : src->tables) {
            table_def d;
            d.crt = e.crt;
            d.name = e.nume;
            d.monthly = e.lunar;
            // When both flags are set the monthly one wins, so no definition is monthly and yearly
            // at once.
            d.yearly = e.anual && !e.lunar;
            d.fields = core::registry::structure_of(e);
            for (const auto& line : e.taguri) {
                // Lines that tag_of does not turn into a tag are passed over without an error.
                if (auto t = core::registry::tag_of(line)) d.tags.push_back(*t);
            }
            // The key is taken from d.name before the assignment moves d away. A later entry with
            // the same name replaces the earlier one.
            m[d.name] = std::move(d);
        }
        return m;
    }();
    return reg;
}

// Takes the base name, without date suffix or extension. The reference stays valid because the map
// is static and is not changed once built.
const table_def& def(const std::string& name) {
    auto it = registry().find(name);
    if (it == registry().end()) throw std::runtime_error("no table " + name + " in the registry");
    return it->second;
}

fs::path file_of(const fs::path& dir, const table_def& d, base::Date date) {
    auto ymd = base::ymd(date);
    std::string n = d.name;
    // March 2017 adds 317 and November 2012 adds 1112: the month is not padded, the year is. A
    // table that is neither monthly nor yearly ignores the date.
    if (d.monthly) n += fmt::format("{}{:02}", ymd.month, ymd.year % 100);
    else if (d.yearly) n += fmt::format("{:02}", ymd.year % 100);
    return dir / (n + ".dbf");
}

base::Status create(const fs::path& file, const table_def& d) {
    auto t = tables::Table::create(file, d.fields);
    if (!t) return t.error();
    // The first tag that fails ends the work, and the file created above is not removed here.
    for (auto& tag : d.tags)
        if (auto s = (*t)->add_tag(tag); !s) return s;
    return {};
}

// Rows appended before a failure stay in the table; nothing is rolled back. A source with no
// usable lines succeeds and adds nothing.
base::Status load_rows(tables::Table& t, const fs::path& source) {
    std::ifstream in(source);
    if (!in) return base::make_error(tables::err::file_not_found, "no source " + source.string());
    std::string line;
    std::vector<int> fields;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto c = cells(line);
        // An empty field list marks the header as still to come. The header fixes which field each
        // cell position feeds, so the columns may stand in another order than in the table.
        if (fields.empty()) {
            for (auto& name : c) {
                int f = t.field_index(name);
                if (f < 0) return base::make_error(tables::err::field_not_found, "no field " + name);
                fields.push_back(f);
            }
            continue;
        }
        if (auto s = t.append_blank(); !s) return s;
        // A short row leaves its remaining fields as append_blank made them, and cells beyond the
        // header are ignored.
        for (size_t k = 0; k < fields.size() && k < c.size(); ++k)
            if (auto s = t.replace(fields[k], cell(t.structure()[fields[k]], c[k])); !s) return s;
        // Writes the buffered row out before the next one is appended.
        if (auto s = t.table_update(); !s) return s;
    }
    return t.flush();
}

// Walks areas 1 to 199, skips the unused ones and stops at the first table that fails, so later
// areas are then not updated.
base::Result<bool> test_form::updaterows() {
    for (int a = 1; a < 200; ++a)
        if (auto* t = ws.at(a))
            if (auto s = t->table_update(true, true); !s) return s.error();
    return true;
}

// Collects the error instead of raising it, so a test can inspect the list after the procedure
// returns.
void test_form::Error(const base::Error& e, std::string_view, bool, std::source_location) { errors.push_back(e); }

base::Result<tables::Table*> open_in(tables::Workspace& ws, const fs::path& file, const std::string& alias) {
    tables::UseOptions o;
    o.alias = alias;
    auto t = ws.use(file, o);
    if (!t) return t;
    if (auto s = (*t)->set_buffering(tables::Buffering::row_optimistic); !s) return s.error();
    return t;
}

namespace {
// Base name first, alias second, in the order the tables are opened. company::t wants the alias
// ("i"), path_of the base name ("note").
const std::vector<std::pair<std::string, std::string>> kAliases = {
    {"note", "i"},     {"idn_", "idn"},       {"misc", "c"},        {"tipuri", "d"},     {"gestiuni", "h"},
    {"plat", "j"},     {"terti", "l"},        {"contari", "r"},     {"fact", "o"},       {"retete", "retete"},
    {"prod2017", "k"}, {"comz", "comz"},      {"casam", "casam"},   {"sold", "sold"},    {"banci", "banci"},
    {"tip_doc", "tip_doc"}, {"tip_mf", "tip_mf"}, {"cont", "f"},    {"tip_misc", "tip_misc"}, {"lace", "lace"},
};

// A missing key or a value that is not a number throws, so an incomplete settings file stops the
// setup.
int setting(const std::map<std::string, std::string>& s, const std::string& k) { return std::stoi(s.at(k)); }
}  // namespace

company::company(const fs::path& r) : root(r) {
    std::map<std::string, std::string> st;
    {
        // Pairs are split on white space, so a value cannot contain blanks; a repeated key keeps
        // its last value.
        std::ifstream in(testsupport::own_fixture("ledger") / "settings.txt");
        std::string k, v;
        while (in >> k >> v) st[k] = v;
    }
    // The field made here only lends its date type to cell; its name plays no part.
    date = cell(tables::fdate("x"), st.at("data")).as_date();
    app.data = date;
    app.w_ro = false;
    app.s_zeci = setting(st, "s_zeci");
    app.nrztvan = setting(st, "nrztvan");
    app.s_tva = setting(st, "s_tva");
    app.s_inccc = setting(st, "s_inccc");
    app.s_regulterti = setting(st, "s_regulterti");
    app.s_notadedu50 = setting(st, "s_notadedu50");
    app.s_vc = setting(st, "s_vc");
    app.s_tv = setting(st, "s_tv");
    app.s_balfurcli = setting(st, "s_balfurcli");
    app.cota_1 = 9;
    app.cota_2 = 19;
    app.caleins = root / "instal3";
    app.calefis = root / "firma";
    app.caletemp = root / "temp";
    for (auto& d : {app.caleins, app.calefis, app.caletemp}) fs::create_directories(d);

    // The registry, in area 20 under the alias install.
    auto src = core::registry::read_folder(VDZ_REGISTRY_SOURCE);
    if (!src) throw std::runtime_error(src.error().message);
    // The install table has to be on disk before it can be opened in the block below.
    if (auto s = core::registry::write_install(*src, app.caleins); !s) throw std::runtime_error(s.error().message);
    {
        tables::UseOptions o;
        o.area = 20;
        o.alias = "install";
        o.read_only = true;
        auto t = form.ws.use(app.caleins / "install.dbf", o);
        if (!t || !(*t)->set_order("crt")) throw std::runtime_error("the registry does not open");
    }

    // The installation's shipped lists (`tip_misc`, `lace`, ...), opened by name.
    if (auto s = core::write_lists(VDZ_LISTS_SOURCE, app.caleins); !s) throw std::runtime_error(s.error().message);

    auto fixtures = testsupport::own_fixture("ledger");
    for (auto& [name, alias] : kAliases) {
        tables::Table* t = nullptr;
        if (name == "tip_misc" || name == "lace") {
            auto u = open_in(form.ws, app.caleins / (name + ".dbf"), alias);
            if (!u) throw std::runtime_error(u.error().message);
            t = *u;
        } else {
            const auto& td = def(name);
            // open_fis gets the crt number, not the name. Its outcome is judged afterwards by
            // looking the alias up in the workspace.
            form.ws.select(form.ws.free_area());
            try {
                form.comune1.open_fis(td.crt, date, {}, alias);
            } catch (const core::fatal_stop& f) {
                // Turns a fatal stop into an ordinary exception that names the table being opened.
                throw std::runtime_error(name + ": " + f.message());
            }
            t = form.ws.table(alias);
            if (!t || !t->set_buffering(tables::Buffering::row_optimistic))
                throw std::runtime_error(name + " is not open");
        }
        files_[name] = t->path();
        // The fixture is optional: without a text file of that name the table keeps the rows it
        // was opened with.
        if (fs::exists(fixtures / (name + ".txt")))
            if (auto s = load_rows(*t, fixtures / (name + ".txt")); !s)
                throw std::runtime_error(name + ": " + s.error().message);
    }
    // The location arrays, as the opening of the month fills them.
    auto& h = this->t("h");
    // One element goes to each of the five arrays per row, so the same index describes the same
    // location in all of them.
    for (bool more = h.go_top().ok(); more && !h.eof(); more = h.skip(1).ok()) {
        app.tges1.emplace_back(base::rtrim(h.get("cod_g")->as_text()));
        app.tges2.push_back(static_cast<int>(h.get("tip_gest")->as_number()));
        app.tges3.emplace_back(base::trim(h.get("ana_mag")->as_text()));
        app.tges4.emplace_back(base::trim(h.get("ana_vc")->as_text()));
        app.tges5.push_back(static_cast<int>(h.get("tip_stoc")->as_number()));
    }
    // Runs last, when the tables are open and the arrays are filled.
    proc1.Init();
}

// Members are destroyed in reverse order of declaration, so proc1 and form go before the
// application and the ui they run with.
company::~company() = default;

tables::Table& company::t(const std::string& alias) {
    auto* p = form.ws.table(alias);
    if (!p) throw std::runtime_error("no alias " + alias);
    return *p;
}

fs::path company::path_of(const std::string& name) const { return files_.at(name); }

std::vector<std::string> lines_of(tables::Table& i) {
    std::vector<std::string> out;
    // The active order is saved and put back at the end, but the record position is not: the table
    // is left at the end of file.
    std::string old = i.order();
    (void)i.set_order("");
    (void)i.go_top();
    while (!i.eof()) {
        auto g = [&](const char* f) { return i.get(f)->as_text(); };
        // Joins an account and its analytic part with a dot, and drops the dot when that part is
        // blank: 401 with 12 gives 401.12, 5311 with a blank gives 5311.
        auto acc = [&](const char* s, const char* a) {
            std::string r(base::trim(g(s)));
            std::string an(base::trim(g(a)));
            return an.empty() ? r : r + "." + an;
        };
        out.push_back(fmt::format("{}|{}|{}|{:.2f}", i.get("nr_nota")->as_number(), acc("s_deb", "a_deb"),
                                  acc("s_cdt", "a_cdt"), i.get("suma")->as_number()));
        (void)i.skip(1);
    }
    (void)i.set_order(old);
    return out;
}

// Throws if the cursor cannot be created, so the result is not null. The caller does not own the
// table; it belongs to the workspace.
tables::Table* make_temp_3(tables::Workspace& ws, const group_row& row) {
    tables::Structure s = {tables::fchar("refer", 15), tables::fchar("cod_g", 6),  tables::fchar("locons", 6),
                           tables::fnum("tip_mf", 5),  tables::fnum("tip_art", 2), tables::fchar("denum", 30),
                           tables::fnum("c_profi", 5), tables::flogical("in")};
    auto t = ws.create_cursor("temp_3", s);
    if (!t) throw std::runtime_error(t.error().message);
    tables::Table& c = **t;
    (void)c.append_blank();
    (void)c.replace("refer", tables::Value(row.refer));
    (void)c.replace("cod_g", tables::Value(row.cod_g));
    (void)c.replace("locons", tables::Value(row.locons));
    (void)c.replace("tip_mf", tables::Value(row.tip_mf));
    (void)c.replace("tip_art", tables::Value(row.tip_art));
    (void)c.replace("denum", tables::Value(row.denum));
    (void)c.replace("c_profi", tables::Value(row.c_profi));
    (void)c.replace("in", tables::Value(row.in));
    (void)c.flush();
    return &c;
}

}  // namespace ledgertest
