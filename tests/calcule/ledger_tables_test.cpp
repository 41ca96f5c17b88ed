// The month's tables as the registry describes them: fields and tags, readable by another tool;
// the fixture company built from its readable sources; packing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include "base/text.h"
#include "calcule/ledger/balances.h"
#include "calcule/ledger/rows.h"
#include "calcule/ledger_support.h"
#include "core/app.h"
#include "core/registry.h"
#include "platform/ui.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using ledgertest::def;

// Checks the ledger's tables at three levels. The first test compares the built install table and
// the registry source with a hand-written list, then creates each listed table and looks for its
// fields and tags. The second builds the whole fixture company, closes it and has a Python DBF
// reader report the same files, so the format is not judged by the table library alone. The third
// runs pakuie1 on files that are free, read-only, held open or absent, and watches row counts,
// work areas and the scripted ui.
TEST(LedgerTables, RegistryRowsHoldTheNamedFieldsAndTags) {
    // The fields and tags listed must exist, but the lists need not be complete: extra ones in the
    // registry go unnoticed.
    struct Case {
        const char* table;
        int crt;
        bool monthly;
        std::vector<const char*> fields;
        std::vector<const char*> tags;
    } cases[] = {
        {"note", 1, true, {"nr_nota", "nr_lucrnou", "la_ce", "tip3art", "nrf", "data", "s_deb", "a_deb", "s_cdt",
                           "a_cdt", "key_d", "key_c", "suma", "suma_vlt", "curs", "text", "jur", "id15", "id10", "bc",
                           "crtrj"},
         {"LIST", "NRF", "NR_NOTA", "DATA", "NR_LUCRNOU", "ID10", "ID15"}},
        {"idn_", 2, true, {"nr_nota", "text", "data", "total"}, {"NR_NOTA"}},
        {"misc", 3, true, {"id3", "refer", "den_m", "cod_g", "locons", "in", "tip_art", "cant", "pret_in", "pret_mag",
                           "tva_c", "tva_v", "val_tva", "val_tx_inv", "tx_vam", "tx_tsp", "dif_pret", "c_profi",
                           "dedu_50", "chelt_fab", "tip_mf", "stoc", "tip_gest"},
         {"REFER", "DEN_M"}},
        {"tipuri", 4, false, {"tip_art", "ord", "denum", "ana_cp", "tip2"}, {"ORD2"}},
        {"gestiuni", 8, false, {"cod_g", "gest", "tip_gest", "tip_stoc", "special", "ana_mag", "ana_vc", "ctamb",
                                "verif1", "nu_selecta", "sw_stoc", "sw_stoca", "nr_fct", "nir", "mfidb", "tvadesc"},
         {"COD_G"}},
        {"plat", 10, true, {"id10", "bc", "nr_plata", "data_plt", "ident", "incasat", "platit", "refer", "cod_f", "sint",
                            "ana", "obs", "dincaretva", "bug3"},
         {"REFER", "COD_F"}},
        {"terti", 12, false, {"cod_f", "den_b", "cod", "tip", "tva", "atr", "loc_livr", "id12", "idul"},
         {"COD_F", "DEN_B"}},
        {"contari", 14, false, {"nr_lucrnou", "la_ce", "tip_marfa", "tip_doc", "cod_g", "cu_gest", "cm", "proc", "semn",
                                "nr_nota", "s_deb", "a_deb", "s_cdt", "a_cdt", "ordine", "text"},
         {"ORD2", "ORD5", "NR_LUCRNOU", "LA_CE"}},
        {"fact", 15, true, {"id15", "nrf", "tip_art", "tip_doc", "data", "cod_f", "sint", "ana", "cod_g", "cu_g",
                            "val_tot", "tx_inv", "cm_cec", "cm_bon", "explic"},
         {"NRF", "COD_F"}},
        {"retete", 17, false, {"nr_reteta", "tip_art", "den_r", "den_m"}, {}},
        {"prod", 31, false, {"den_m", "tip_mf", "tva", "ce_cota", "id5"}, {"DEN_M"}},
        {"prod2010", 239, false, {"den_m", "tip_mf", "tva"}, {"DEN_M"}},
        {"prod2016", 250, false, {"den_m", "tip_mf", "tva"}, {"DEN_M"}},
        {"prod2017", 254, false, {"den_m", "tip_mf", "tva", "pretrefv"}, {"DEN_M"}},
        {"comz", 48, true, {"refer", "data", "tip_prod", "crt_prd"}, {"REFER"}},
        {"casam", 61, true, {"nrf", "data", "bc", "tip_doc", "tip_art", "incasat", "platit", "dctva0", "dctva9",
                             "dctva18"},
         {"NRF", "BC"}},
        {"sold", 62, true, {"bc", "cod_g", "sold", "sold_val", "sold_m", "sold_a"}, {"BC", "COD_G"}},
        {"banci", 110, false, {"crt", "den_b", "cont_s", "cont_a", "cont2_s", "cont2_a", "lei", "valuta", "nr_nota",
                               "sold"},
         {"CRT"}},
        {"tip_doc", 201, false, {"ord", "denum", "fur", "cli", "altele", "special", "dp", "tip_tva"}, {"ORD", "DENUM"}},
        {"tip_mf", 202, false, {"ord", "denum", "stoc", "special", "cont_s", "cont_ada", "cont_vn", "cont_ch"},
         {"ORD", "DENUM"}},
    };
    testsupport::TempDir tmp;
    // This is the table written by the build, while def below reads the registry source, so the
    // two are checked against the same expected numbers and names.
    auto install = tables::Table::open(testsupport::runtime_dir() / "instal3" / "install.dbf");
    ASSERT_TRUE(install) << "the build writes instal3/install.dbf";
    // The seek below goes by a key made from crt, so this order has to be active first.
    ASSERT_TRUE((*install)->set_order("crt"));
    for (auto& c : cases) {
        // The assertion covers only a seek that fails outright; whether a row matched is asked
        // separately through found.
        ASSERT_TRUE((*install)->seek(tables::Value(core::registry::key(2, c.crt))));
        EXPECT_TRUE((*install)->found()) << c.table;
        // The name comes back padded to the width of its field, so the trailing blanks are cut
        // before comparing.
        EXPECT_EQ(base::rtrim((*install)->get("nume")->as_text()), c.table);
        const auto& d = def(c.table);
        EXPECT_EQ(d.crt, c.crt) << c.table;
        EXPECT_EQ(d.monthly, c.monthly) << c.table;
        // With this date a monthly table such as note becomes note317.dbf, while gestiuni stays
        // gestiuni.dbf.
        fs::path file = ledgertest::file_of(tmp.path(), d, base::make_date(2017, 3, 1));
        ASSERT_TRUE(ledgertest::create(file, d)) << c.table;
        // Opened again from disk, so the checks see what create wrote and not its own structures
        // in memory.
        auto t = tables::Table::open(file);
        ASSERT_TRUE(t) << c.table;
        for (auto* f : c.fields) EXPECT_GE((*t)->field_index(f), 0) << c.table << "." << f;
        std::vector<std::string> tags;
        for (auto& tag : (*t)->tags()) tags.push_back(tag.name);
        // The comparison is exact, including case, so the expected tags are written in capitals.
        for (auto* tag : c.tags) EXPECT_NE(std::find(tags.begin(), tags.end(), tag), tags.end()) << c.table << " " << tag;
    }
    // The discharge work fields of the retail shops.
    const char* discharge[] = {"mfidb", "mficd", "adaidb", "adaicd", "tvaidb", "tvaicd", "mfinf", "adainf", "tvainf",
                               "mfipv", "adaipv", "tvaipv", "mfin", "adain", "tvain", "mfopv", "adaopv", "tvaopv",
                               "mfobc", "adaobc", "tvaobc", "mfout", "adaout", "tvaout", "monf", "dinctf", "adaoutf",
                               "tvaoutf", "mfoutf", "monetar", "dincaretva", "pv", "tvapv", "depcons", "adacons",
                               "tvacons", "tvacmon", "mft", "adat", "tvat", "coef", "c7", "admst", "admfv", "mfdesc",
                               "tvadesc"};
    // Guards the list itself: a name dropped by mistake while editing would otherwise just be
    // tested no more.
    EXPECT_EQ(std::size(discharge), 46u);
    // Reuses the file created in the loop above. The empty date works because the name of gestiuni
    // carries no month or year.
    auto h = tables::Table::open(ledgertest::file_of(tmp.path(), def("gestiuni"), {}));
    ASSERT_TRUE(h);
    for (auto* f : discharge) EXPECT_GE((*h)->field_index(f), 0) << f;
    // Month 3 is written without padding before the year 17, giving 317; month 11 with year 12
    // gives 1112. The undated banci keeps its bare name.
    EXPECT_EQ(ledgertest::file_of(tmp.path(), def("fact"), base::make_date(2017, 3, 1)).filename(), "fact317.dbf");
    EXPECT_EQ(ledgertest::file_of(tmp.path(), def("fact"), base::make_date(2012, 11, 1)).filename(), "fact1112.dbf");
    EXPECT_EQ(ledgertest::file_of(tmp.path(), def("banci"), base::make_date(2012, 11, 1)).filename(), "banci.dbf");
}

TEST(LedgerTables, FixtureCompanyAndAnIndependentReader) {
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is absent";
    testsupport::TempDir tmp;
    // Declared outside the block below because the paths are needed after the company is gone.
    std::vector<fs::path> files;
    {
        // Lives only inside this block, so its tables are closed before the files are opened again
        // by the script and by Table::open.
        ledgertest::company co(tmp.path());
        for (auto& [name, file] : co.files()) files.push_back(file);
        auto& h = co.t("h");
        ASSERT_TRUE(h.set_order("cod_g"));
        // The key is padded with blanks to six characters, and the seek leaves the table on the
        // row that read_gestiune then reads.
        ASSERT_TRUE(h.seek(tables::Value("M1    ")));
        ASSERT_TRUE(h.found());
        auto m1 = ledger::read_gestiune(h);
        ASSERT_TRUE(m1);
        EXPECT_TRUE(m1->is_shop());
        EXPECT_EQ(m1->ana_mag, "2");
        EXPECT_EQ(m1->verif1, 1);
        // The aliases r and k stand for contari and prod2017; the counts follow their fixture
        // files and change when rows are added there.
        EXPECT_EQ(co.t("r").row_count(), 19u);
        EXPECT_EQ(co.t("k").row_count(), 4u);
    }
    fs::path script = tmp.path() / "read.py";
    {
        // The stream is a temporary, so the script is flushed and closed at the end of this
        // statement, before it is run. For each file it prints a header line with name, field
        // count and record count, then, if there are records, the first three fields of the first
        // one behind two blanks.
        std::ofstream(script) << "import sys, dbfread\n"
                                 "for name in sys.argv[1:]:\n"
                                 "    t = dbfread.DBF(name, load=True)\n"
                                 "    print(name.rsplit('/', 1)[1], len(t.field_names), len(t.records))\n"
                                 "    if t.records:\n"
                                 "        r = t.records[0]\n"
                                 "        print(' ', '|'.join(str(r[f]).strip() for f in t.field_names[:3]))\n";
    }
    // Every table of the company, in name order, and what the other reader makes of it.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    std::string cmd = "/usr/bin/python3 '" + script.string() + "'", expected;
    // Values are written as Python prints them: a numeric 650 appears as 650.0, and a blank text
    // leaves nothing between the bars, as in 0||650.0.
    std::map<std::string, std::string> first_rows = {
        {"gestiuni.dbf", "  D1|DEPOZIT CENTRAL|3\n"}, {"contari.dbf", "  3|1|1\n"},   {"sold317.dbf", "  0||650.0\n"},
        {"prod2017.dbf", "  MARFA A|A01|BUC\n"},      {"cont317.dbf", "  1012|1012|\n"}, {"tip_misc.dbf", "  1|0|0\n"},
    };
    // The command line and the expected text grow in the same loop, so the order of the files is
    // the same in both.
    for (auto& f : files) {
        cmd += " '" + f.string() + "'";
        auto t = tables::Table::open(f);
        ASSERT_TRUE(t);
        std::string name = f.filename().string();
        // dbfread leaves deleted records out of its list while row_count includes them, so the two
        // agree only for tables without deleted rows.
        expected += name + " " + std::to_string((*t)->field_count()) + " " + std::to_string((*t)->row_count()) + "\n";
        // The count is tested first because indexing the map with an unknown name would insert an
        // empty entry.
        if ((*t)->row_count() && first_rows.count(name)) expected += first_rows[name];
    }
    // Error output is merged in so that a missing dbfread module can be recognised in the text and
    // lead to a skip instead of a failure.
    std::string out = testsupport::command_output(cmd + " 2>&1");
    if (out.find("No module named") != std::string::npos) GTEST_SKIP() << "python3-dbfread is not installed";
    // Rows other than the ones checked above: keep only the header lines of those tables.
    std::string kept;
    std::istringstream lines(out);
    // Holds the file name from the latest header line, which tells which table an indented row
    // belongs to. A row under banci.dbf is dropped because first_rows has no entry for it; one
    // under sold317.dbf is kept.
    std::string cur;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  ", 0) != 0) cur = line.substr(0, line.find(' '));
        if (line.rfind("  ", 0) == 0 && !first_rows.count(cur)) continue;
        kept += line + "\n";
    }
    // One comparison covers names, order, field counts, record counts and the chosen first rows.
    EXPECT_EQ(kept, expected);
}

TEST(LedgerTables, Pakuie1PacksOnlyAFileItCanHaveToItself) {
    testsupport::TempDir tmp;
    ledgertest::test_form f;
    calcule::proc p(&f);
    core::application app;
    core::scoped_goapp use_app(app);
    platform::ScriptedUi ui;
    platform::ScopedUi use_ui(ui);
    // Makes a file of three rows with the second marked deleted and closes it on return. The count
    // therefore tells the outcome: 2 after packing, 3 when the file was left alone.
    auto make = [&](const char* name) {
        fs::path file = tmp.path() / name;
        auto t = tables::Table::create(file, {tables::fnum("n", 3)});
        EXPECT_TRUE(t);
        for (int n = 1; n <= 3; ++n) {
            EXPECT_TRUE((*t)->append_blank());
            EXPECT_TRUE((*t)->replace("n", tables::Value(n)));
        }
        EXPECT_TRUE((*t)->go(2));
        EXPECT_TRUE((*t)->delete_row());
        return file;
    };
    // Opens the file just for the count; the temporary table is closed at the end of the
    // statement.
    auto rows = [](const fs::path& file) { return (*tables::Table::open(file))->row_count(); };

    fs::path packed = make("packed.dbf");
    ledger::pakuie1(p, packed);
    EXPECT_EQ(rows(packed), 2u);
    // Area 1 being free again shows that pakuie1 left no table open in the form's workspace.
    EXPECT_EQ(f.ws.free_area(), 1);  // closed again
    EXPECT_TRUE(ui.printed.empty());
    app.efxp = true;  // developer mode names the file on the main window
    ledger::pakuie1(p, packed);
    // No deleted row is left by now, so the message does not depend on there being something to
    // remove.
    EXPECT_EQ(ui.printed, std::vector<std::string>{"se PAKUIE  " + packed.string()});
    // Switched off again so that the calls below add nothing to the printed list.
    app.efxp = false;

    fs::path locked = make("locked.dbf");
    // Takes away write permission, yet the file can still be opened for reading, as the row count
    // below needs.
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    ledger::pakuie1(p, locked);
    EXPECT_EQ(rows(locked), 3u);
    EXPECT_EQ(f.ws.free_area(), 1);  // a read-only file is not left open

    fs::path held = make("held.dbf");
    // Stays open until the test ends, so pakuie1 meets a file it cannot have exclusively.
    auto other = tables::Table::open(held);  // another user keeps it open
    ASSERT_TRUE(other);
    ledger::pakuie1(p, held);
    // Counted through the handle that is already open; all three rows, the deleted one included,
    // are still there.
    EXPECT_EQ((*other)->row_count(), 3u);
    EXPECT_EQ(f.ws.free_area(), 1);
    ledger::pakuie1(p, tmp.path() / "missing.dbf");
    // The ui is shared by all five calls, so these are totals for the whole test: the one printed
    // line comes from the developer mode call.
    EXPECT_EQ(ui.printed.size(), 1u);  // nothing reported
    EXPECT_EQ(ui.shown.size(), 1u);
}
