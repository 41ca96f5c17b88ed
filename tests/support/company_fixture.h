/*
 * Builds a complete installation on disk in one constructor call. The registry text is parsed
 * first, because the structures of the company's tables are taken from it; the install folder is
 * written next, since the company list opened after it lives there; the month's tables come last.
 * Each table is opened or created through a local handle and released when that goes out of scope,
 * leaving the files free for the code under test. A failing step throws, so a test does not start
 * on a half-built installation.
 */
#pragma once
// A small installation for tests and benchmarks: a registry (monthly, yearly, plain, temporary
// and empty tables), the company list with one company, and the company's folder with the
// tables of a month. Header only, so that bench/ uses it too.
#include <filesystem>
#include <stdexcept>
#include <string>

#include "base/date.h"
#include "core/registry.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"

namespace testsupport {

// The number after "table" is the key by which entry() and create() find a structure. The period
// is not applied by create(): fill_month() puts the month and year into the file names itself.
inline const char* company_registry_source = R"(
version Q8

table 3 misc
period month
field nrf    C 12
field den_m  C 40
field cant   N 14 3
field pret   N 14 4
field valoare N 14 2

table 8 art
period month
field den_m C 40
field um    C 5
field pret  N 14 4

table 12 part
field cod_f C 15
field den_f C 60
field adresa M

table 6 cont
period month
field key  C 20
field nume C 40
field deb_r N 15 2
index KEY-KEY

table 15 fact
period month
field nrf   C 12
field data  D
field total N 14 2
field obs   M
field id15  I step 1
index NRF-NRF

table 10 plati
period month
field nrf  C 12
field suma N 14 2

table 40 mfan
period year
field nr_inv C 10
field valoare N 14 2

table 110 banci
field crt   N 3
field den_b C 30

table 120 tmpx
folder temp
field x C 5

table 200 config
field nr_lucr N 2
field crt     N 5
field user    C 25
field val1    N 16 4
field val2    C 50
field val3    M

table 900 soc
folder companies
shipped
field tip_art  N 1
field nume_soc C 40
field dir_fis  C 40
field dir_save C 40

table 901 useri
folder install
shipped
field user C 25

table 902 soc_user
folder install
shipped
field user     C 25
field nume_soc C 40
)";

struct CompanyFixture {
    std::filesystem::path caleins, calefis, backup_root;
    base::Date data;  // the working date
    core::registry::source registry;

    // Lays the installation out under `root` with the company "SC Demo SRL" (folder demo,
    // backups in demo_s) and its November 2024 tables; `fact_rows` rows in the document table.
    CompanyFixture(const std::filesystem::path& root, int fact_rows = 3, int year = 2024, int month = 11)
        : caleins(root / "instal3"), calefis(root / "demo"), backup_root(root / "salvari"),
          data(base::make_date(year, month, 5)) {
        check(core::registry::parse(company_registry_source, "fixture", registry));
        check(core::registry::write_install(registry, caleins));
        std::filesystem::create_directories(calefis);
        set_company("SC Demo SRL", "demo", "demo_s");
        fill_month(month, year, fact_rows);
    }

    // Turns a failed status into an exception, which also works inside the constructor, where no
    // status could be returned.
    static void check(const base::Status& st) {
        if (!st) throw std::runtime_error(st.error().message);
    }
    template <class T>
    static T check(base::Result<T> r) {
        if (!r) throw std::runtime_error(r.error().message);
        // The value is moved out, so results that cannot be copied, such as the unique_ptr from
        // Table::open, pass through as well.
        return std::move(r.value());
    }

    // Returns a reference into `registry`, so it holds only while that list is left unchanged. An
    // unknown number throws.
    const core::registry::table_entry& entry(int crt) const {
        for (const auto& t : registry.tables)
            if (t.crt == crt) return t;
        throw std::runtime_error("no registry entry " + std::to_string(crt));
    }

    // Keeps two digits: 2024 gives "24" and 2005 gives "05", where the plain remainder would give
    // "5".
    static std::string yy(int year) {
        std::string s = std::to_string(year % 100);
        return s.size() < 2 ? "0" + s : s;
    }

    // The file always goes into the company's folder, whatever folder the registry names for the
    // table. The caller owns the handle, and dropping it at once leaves an empty table.
    std::unique_ptr<tables::Table> create(int crt, const std::string& stem) {
        return check(tables::Table::create(calefis / (stem + ".dbf"), core::registry::structure_of(entry(crt))));
    }

    void set_company(const std::string& name, const std::string& dir_fis, const std::string& dir_save) {
        tables::OpenOptions o;
        // Emptying an xBase table with zap needs exclusive use.
        o.exclusive = true;
        auto soc = check(tables::Table::open(caleins / "soc.dbf", o));
        check(soc->zap());
        check(soc->append_blank());
        // Another company is put in the first row, so code that takes the first record without
        // looking for the name picks the wrong folders.
        check(soc->replace("nume_soc", tables::Value("Alta Firma SA")));
        check(soc->replace("dir_fis", tables::Value("alta")));
        check(soc->replace("dir_save", tables::Value("alta_s")));
        check(soc->append_blank());
        check(soc->replace("nume_soc", tables::Value(name)));
        check(soc->replace("dir_fis", tables::Value(dir_fis)));
        check(soc->replace("dir_save", tables::Value(dir_save)));
        check(soc->flush());
    }

    // The month's tables: fact (rows with memos, one deleted), cont, plati (empty), the year's
    // mfan, banci, a stray temporary table, and the previous month's fact.
    void fill_month(int month, int year, int fact_rows) {
        // The month has no leading zero: November 2024 gives "1124" and January 2025 gives "125".
        std::string m = std::to_string(month) + yy(year);
        {
            auto fact = create(15, "fact" + m);
            for (int i = 1; i <= fact_rows; ++i) {
                check(fact->append_blank());
                check(fact->replace("nrf", tables::Value(std::string("F").append(std::to_string(i)))));
                // 1 + i % 28 stays between 1 and 28, so the date exists in any month however many
                // rows are asked for; row 1 gets day 2 and row 28 day 1.
                check(fact->replace("data", tables::Value(base::make_date(year, month, 1 + i % 28))));
                check(fact->replace("total", tables::Value(100.25 * i)));
                check(fact->replace("obs", tables::Value("observatii " + std::to_string(i))));
            }
            // With fewer than two rows there is no record 2 to go to, and the table then has no
            // deleted row.
            if (fact_rows >= 2) {
                check(fact->go(2));
                check(fact->delete_row());
            }
            check(fact->flush());
        }
        {
            auto cont = create(6, "cont" + m);
            for (const char* k : {"401", "4111", "5121"}) {
                check(cont->append_blank());
                check(cont->replace("key", tables::Value(k)));
            }
        }
        (void)create(10, "plati" + m);
        {
            auto mf = create(40, "mfan" + yy(year));
            check(mf->append_blank());
            check(mf->replace("nr_inv", tables::Value("MF1")));
        }
        {
            auto banci = create(110, "banci");
            check(banci->append_blank());
            check(banci->replace("den_b", tables::Value("casa")));
        }
        (void)create(120, "tmpx");
        // January goes back to December of the year before: for 1/2025 the file is fact1224.
        int pm = month == 1 ? 12 : month - 1;
        int py = month == 1 ? year - 1 : year;
        (void)create(15, "fact" + std::to_string(pm) + yy(py));
    }

    // The registry in area 20 under `install`, as the run has it.
    void open_registry(tables::Workspace& ws) const {
        tables::UseOptions o;
        // Area, alias and read-only mode are fixed here. The workspace keeps the table open after
        // the return, unlike the local handles used for building.
        o.area = 20;
        o.alias = "install";
        o.read_only = true;
        check(ws.use(caleins / "install.dbf", o));
    }
};

}  // namespace testsupport
