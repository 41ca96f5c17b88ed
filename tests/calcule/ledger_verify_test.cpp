// The ledger's data checks on a month with one planted error of each kind: the findings and
// repairs with automatic repair on, the same findings with it off and nothing changed but the
// rows always added, a locked month left alone; the chart completion from the posting grid.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "base/text.h"
#include "calcule/ledger/verify.h"
#include "calcule/ledger_support.h"
#include "calcule/partners/vat_common.h"
#include "core/tempdir.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using ledgertest::pad;

namespace {

// Separator that findings() splits the report on. It has to match the CR LF that closes each
// finding byte for byte, because the split advances by its length.
const std::string br = "\r\n";
// Tables that snapshot() copies. A test comparing two snapshots sees changes in these alone, so a
// table that a check starts to write must be added here to be covered by the locked month test.
const char* const kAliases[] = {"banci", "f", "i", "r", "j", "o", "l", "h", "pers", "echi", "saly"};

// Every row of a table in record order: "*" before a deleted row, then the fields, trimmed.
std::vector<std::string> rows_of(tables::Table& t) {
    std::vector<std::string> out;
    for (uint32_t r = 1; r <= t.row_count(); ++r) {
        EXPECT_TRUE(t.go(r));
        std::string line = t.deleted() ? "*" : "";
        // A null field adds nothing but its separator, so the columns stay in place and a null
        // number (empty) still differs from a stored zero ("0").
        for (int f = 0; f < t.field_count(); ++f) {
            auto v = t.get(f);
            if (f) line += "|";
            if (!v) continue;
            // The g format drops trailing zeros, 150.00 becoming "150", and keeps six significant
            // digits. Planted amounts must stay short, or two different values could print alike.
            if (v->kind() == tables::Kind::Number) line += fmt::format("{:g}", v->as_number());
            else if (v->kind() == tables::Kind::Date) line += base::to_dmy(v->as_date());
            else line += std::string(base::rtrim(v->as_text()));
        }
        out.push_back(line);
    }
    return out;
}

// Selected fields of the live rows, "|" separated.
std::vector<std::string> live(tables::Table& t, std::vector<std::string> fields) {
    std::vector<std::string> out;
    // Deleted records stay in the table and count in row_count(), so each one is visited and
    // skipped. The result keeps record order, which lets callers use back() for the row appended
    // last.
    for (uint32_t r = 1; r <= t.row_count(); ++r) {
        EXPECT_TRUE(t.go(r));
        if (t.deleted()) continue;
        std::string line;
        for (auto& f : fields) {
            auto v = t.get(f);
            // Compares addresses, not names: the loop variable refers into the vector, so the
            // first element is recognised even if a field name is given twice.
            if (&f != &fields.front()) line += "|";
            // Dates have no branch of their own here, unlike in rows_of(); callers pass names of
            // number and text fields.
            if (v && v->kind() == tables::Kind::Number) line += fmt::format("{:g}", v->as_number());
            else if (v) line += std::string(base::rtrim(v->as_text()));
        }
        out.push_back(line);
    }
    return out;
}

// The check report as lines (each finding ends with CR LF).
std::vector<std::string> findings() {
    auto path = calcule::proc::report_path();
    // Binary mode keeps CR LF as written on every platform; text mode may turn it into a bare LF,
    // and the split would then find no separator.
    std::ifstream in(*path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    std::vector<std::string> out;
    for (size_t a = 0; a < s.size();) {
        size_t b = s.find(br, a);
        EXPECT_NE(b, std::string::npos) << "a finding without its line break: " << s.substr(a);
        // EXPECT_NE records the failure but does not stop, so the loop must end here. Otherwise
        // npos + 2 would wrap round to 1 and the scan would start again near the beginning.
        if (b == std::string::npos) break;
        out.push_back(s.substr(a, b - a));
        a = b + br.size();
    }
    return out;
}

// Marks the present rows deleted and appends those of `src`. The old rows keep their record
// numbers, so rows_of() still shows them with "*" while live() gives just the new ones. A failed
// ASSERT leaves this helper and not the calling test, which goes on with the table half replaced
// but is already marked as failed.
void replace_rows(tables::Table& t, const fs::path& src) {
    for (uint32_t r = 1; r <= t.row_count(); ++r) {
        ASSERT_TRUE(t.go(r));
        if (!t.deleted()) {
            ASSERT_TRUE(t.delete_row());
            ASSERT_TRUE(t.table_update());
        }
    }
    ASSERT_TRUE(ledgertest::load_rows(t, src));
}

// Gives each test a fresh company in its own folder. The usual path is plant(), snapshot() if the
// tables are to be compared, run_checks(), then findings() for the report and live() for the rows.
// Tests that need a single kind of data skip plant() and write their rows directly.
class Verify : public ::testing::Test {
protected:
    void SetUp() override {
        // The temp root is set before the first table is opened, so work files made from here on
        // fall under this test's own folder.
        core::set_temp_root(tmp.path() / "tmp");
        fs::create_directories(tmp.path() / "tmp");
        // The three staff tables are opened here in addition to what the company opens itself;
        // plant() and snapshot() reach them by alias and need them open.
        for (auto [crt, alias] : {std::pair{41, "pers"}, {64, "echi"}, {40, "saly"}})
            ASSERT_TRUE(partners::open_alias(p, crt, co.date, alias, false)) << alias;
    }
    // The root is state outside the fixture, so it is cleared; a later test must not inherit a
    // path into this test's folder.
    void TearDown() override { core::set_temp_root({}); }

    // Loads the planted month.
    void plant() {
        const fs::path dir = testsupport::own_fixture("ledger_verify");
        // Instruments and the posting grid are replaced whole, since the tests expect exact
        // results from them: the full list of instruments and each account the grid leads to. The
        // other files are added to the rows the company already has.
        replace_rows(co.t("banci"), dir / "banci.txt");
        replace_rows(co.t("r"), dir / "contari.txt");
        // Alias first, then the name of the fixture file without its extension; the two differ for
        // the ledger tables.
        const std::pair<const char*, const char*> added[] = {{"f", "cont"},   {"i", "note"},    {"j", "plat"},
                                                             {"o", "fact"},   {"pers", "pers"}, {"echi", "echi"},
                                                             {"saly", "saly"}};
        for (auto [alias, file] : added) ASSERT_TRUE(ledgertest::load_rows(co.t(alias), dir / (std::string(file) + ".txt")));
    }

    // Runs the four checks in a fixed order on one report. err_text(1) comes first so that the
    // report and nr_err start from nothing; without it a second run would show the first run's
    // findings too. The order of the checks is also the order of the blocks in planted_findings(),
    // and accounts created by verif_bc are already in the chart when verif_f reads it.
    void run_checks() {
        p.err_text(1);
        ledger::verif_bc(p);
        ledger::verif_f(p);
        ledger::verif_j(p);
        ledger::ver_pers(p);
    }

    std::map<std::string, std::vector<std::string>> snapshot() {
        std::map<std::string, std::vector<std::string>> m;
        // Rows are compared by position, deleted ones included, so equal snapshots rule out an
        // edit, a deletion and an append in these tables.
        for (auto* a : kAliases) m[a] = rows_of(co.t(a));
        return m;
    }

    // The findings of the planted month; `repaired` gives the texts that name a repair.
    static std::vector<std::string> planted_findings(bool repaired) {
        // Names and codes are padded to fixed widths in the messages: 40 for names, 20 for
        // document numbers, 15 for fiscal codes and invoice numbers, 6 for locations. The trailing
        // blanks are part of the compared text.
        auto bank = [](const char* name) { return pad(name, 40); };
        auto doc = [](const char* ident, const char* date) {
            return "in PLATI document= " + pad(ident, 20) + " si data " + date;
        };
        // The list is compared as a whole, so order, spelling and spacing all count. Two entries
        // depend on `repaired`: the receipt of P10 and the duplicate team 4. The instrument "s-a
        // adaugat" and the accounts "s-a creeat" read the same in both modes, because those rows
        // are made even with repair off.
        return {
            "s-a adaugat BANCA ???  60 existenta in J",
            "crt dublu la instrumente de plata : " + bank("BANCA A"),
            "! in BANCI " + bank("CARD") + " nu are cont sintetic ",
            "in BANCI " + bank("BANCA VALUTA") + " contul 5124inexitent in PLANCONTURi, s-a creeat",
            "in BANCI " + bank("BANCA VALUTA") + " contul 51251inexitent in PLANCONTURi, s-a creeat",
            "! in BANCI " + bank("???  60") + " nu are cont sintetic ",
            "contul 0.5 din PLANUL DE CONTURI ,sintetic eronat",
            "5311 cont dublu dublu in PLANUL DE CONTURI",
            "contul 601-0 din NOTE, sintetic eronat",
            "contul 6022 din NOTE, inexistent in PLANUL DE CONTURI",
            "contul 44261 rezultat din CONTARI inexistent PLANUL DE CONTURI",
            "contul 442611 rezultat din CONTARI inexistent PLANUL DE CONTURI",
            "contul 44262 rezultat din CONTARI inexistent PLANUL DE CONTURI",
            "contul 442622 rezultat din CONTARI inexistent PLANUL DE CONTURI",
            "contul 378 22 rezultat din CONTARI inexistent PLANUL DE CONTURI",
            "contul 371 11 rezultat din CONTARI inexistent PLANUL DE CONTURI",
            "contul 409 rezultat din CONTARI inexistent PLANUL DE CONTURI",
            "marca=    99 din PLATI inexistenta in PERS",
            "document=" + pad("P2", 20) +
                "05/03/2017 preluare sau retur de numerar nu se face prin PLATI DIN DECONT PERSONAL",
            "cod fiscal " + pad("RO999", 15) + " din PLATI inexistent in TERTI ",
            "gestiunea " + pad("G9", 6) + " din PLATI inexistenta in GESTIUNI ",
            "! in PLATI data platii=07/03/2017 nr.factura " + pad("F999", 15) + " inexistenta in FACTURI",
            "! " + doc("P6", "07/03/2017") + " cont sintetic neprecizat, nu se poate repara",
            doc("P7", "08/03/2017") + " contul 472 inexitent in PLANCONTURi",
            "! " + doc("P8", "08/03/2017") + " cont sintetic TVA neprecizat, nu se poate repara",
            doc("P9", "09/03/2017") + " contul 44269inexitent in PLANCONTURi",
            "in PLATI document= " + pad("P10", 20) + " din data are si incasare si plata" +
                (repaired ? ", s-a sters incasarea " : " "),
            (repaired ? "S-a sters din ECHIPE un articol cu cod dublu " : "in ECHIPE un articol cu cod dublu ") +
                std::string("    4"),
            "Personal : 0 este marca dubla",
            "Personal : 7 este marca dubla",
            "Personal : " + pad("FARA MARCA A", 40) + " fara marca",
            "Personal : " + pad("FARA MARCA B", 40) + " fara marca",
            "  salariat fara nume",
            "GRUPA GRESITA  grupa de munca eronata",
            "FARA CNP  nu are CNP",
            "FARA LOC  nu are LOC DE MUNCA",
            "FARA ECHIPA  nu are ECHIPA",
        };
    }

    // Declaration order matters: the company is built from the folder's path and `p` refers into
    // the company, so each member needs the one before it. Destruction runs the other way, with
    // the folder last.
    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    calcule::proc& p = co.proc1;
};

TEST_F(Verify, RepairOnFindsEachPlantedErrorAndRepairsIt) {
    plant();
    run_checks();
    EXPECT_EQ(findings(), planted_findings(true));
    // Every finding counts as an error, the repaired ones included, so nr_err equals the number of
    // report lines.
    EXPECT_EQ(p.nr_err, static_cast<int>(planted_findings(true).size()));

    // Instruments: one of code 1 kept with the balance of both; 0, 55, 94, 95 as they must be.
    EXPECT_EQ(live(co.t("banci"), {"crt", "den_b", "cont_s", "sold"}),
              (std::vector<std::string>{"1|BANCA B|5121|150", "2|CARD||0", "3|BANCA VALUTA|5124|0",
                                        "5|CASA DE MARCAT||0", "55|PLATI DIN DECONT PERS.|542|0", "60|???  60||0",
                                        "0|CASA|5311|0", "94|CUPOANE AGRICOLE||0", "95|TICHETE MASA||0"}));

    // The chart: the row without a synthetic and the first 5311 gone (its balances merged),
    // keys rebuilt, the missing accounts added with their names.
    auto chart = live(co.t("f"), {"key", "sint", "ana", "nume", "tip_p", "deb_a", "deb_i"});
    // Guards the end() - 15 below, which would be out of range on a shorter chart.
    ASSERT_GE(chart.size(), 15u);
    std::vector<std::string> added(chart.end() - 15, chart.end());
    EXPECT_EQ(added, (std::vector<std::string>{
                         "5311|5311||CASA|A|100|750", "461|461||DEBITORI DIVERSI|A|0|0",
                         "542|542||AVANSURI DE TREZORERIE|A|0|0", "5124|5124||??? 5124||0|0",
                         "51251|5125|1|??? 51251||0|0", "6022|6022||???6022||0|0", "44261|4426|1|44261|B|0|0",
                         "442611|4426|11|442611|B|0|0", "44262|4426|2|44262|B|0|0",
                         "442622|4426|22|442622|B|0|0", "378 22|378|22|378 22|B|0|0",
                         "371 11|371|11|371 11|B|0|0", "409|409||409|B|0|0", "472|472||??? 472||0|0",
                         "44269|4426|9|??? 44269||0|0"}));
    // rfind with position 0 is a test for "starts with". The key "0   5" belongs to the account
    // reported as 0.5, with synthetic 0, and must not survive.
    for (auto& row : chart) EXPECT_NE(row.rfind("0   5|", 0), 0u) << row;
    // A synthetic that begins with zero but is not zero, such as 01, is valid and must stay.
    EXPECT_NE(std::find(chart.begin(), chart.end(), "01|01||CONT 01|A|0|0"), chart.end());
    EXPECT_EQ(std::count_if(chart.begin(), chart.end(), [](auto& r) { return r.rfind("5311|", 0) == 0; }), 1);

    // Note lines: the line without a credit synthetic gone, the stale key rebuilt.
    EXPECT_EQ(live(co.t("i"), {"nr_nota", "key_d", "key_c"}),
              (std::vector<std::string>{"2|6022|401", "3|6022|401", "4|5121|4111"}));

    // Payments: P2 moved to cash, P5 without its invoice, P10 without its receipt.
    auto pay = live(co.t("j"), {"ident", "bc", "refer", "incasat", "platit"});
    // Payments are addressed by position below, so their number is checked first; 13 also shows
    // that none was deleted, only edited.
    ASSERT_EQ(pay.size(), 13u);
    EXPECT_EQ(pay[1], "P2|0||0|10");
    EXPECT_EQ(pay[4], "P5|1||0|10");
    EXPECT_EQ(pay[9], "P10|1||0|50");
    EXPECT_EQ(live(co.t("l"), {"cod_f", "den_b"}).back(), "RO999|???RO999");
    EXPECT_EQ(live(co.t("h"), {"cod_g", "gest", "tip_stoc"}).back(), "0|NEVOI INTERNE|5");
    auto locations = live(co.t("h"), {"cod_g", "gest"});
    // G9 is searched for instead of taken from the end, because location 0 was appended after it.
    EXPECT_NE(std::find(locations.begin(), locations.end(), "G9|???G9"), locations.end());
    // No placeholder employee for the unknown number.
    for (auto& e : live(co.t("pers"), {"marca"})) EXPECT_NE(e, "99");

    // Staff: numbers given, names trimmed and in capitals, references to the fallback rows.
    EXPECT_EQ(live(co.t("pers"), {"marca", "nume", "cod_g", "cod_ech", "cod_f"}),
              (std::vector<std::string>{"12|POPESCU ION|D1|1|1", "40|IONESCU MARIA|M1|1|1", "41|FARA MARCA A|D1|1|1",
                                        "42|FARA MARCA B|D1|1|1", "7|DUBLU A|D1|1|1", "7|DUBLU B|D1|1|1",
                                        "13||D1|1|1", "14|GRUPA GRESITA|D1|1|1", "15|FARA CNP|D1|1|1",
                                        "16|FARA LOC|0|1|1", "17|FARA ECHIPA|D1|0|1",
                                        "18|FUNCTIE NECUNOSCUTA|D1|1|0"}));
    // Of the two teams with code 4 the later row stays; unlike instruments and accounts there is
    // no money to merge.
    EXPECT_EQ(live(co.t("echi"), {"cod_ech", "sef_np"}),
              (std::vector<std::string>{"1|SEF UNU", "4|SEF PATRU BIS", "0|*"}));
    EXPECT_EQ(live(co.t("saly"), {"tip_art", "cod", "den"}), (std::vector<std::string>{"3|1|CONTABIL", "3|0|*"}));

    // A second run finds only what needs the user.
    run_checks();
    // Placeholders and cleared references have silenced the repaired findings. CUPOANE AGRICOLE
    // and TICHETE MASA are new here: the first run created them without an account, after which
    // they are tested like any other. CASA DE MARCAT has no account either and is not reported in
    // either run.
    EXPECT_EQ(findings(), (std::vector<std::string>{
                              "! in BANCI " + pad("CARD", 40) + " nu are cont sintetic ",
                              "! in BANCI " + pad("???  60", 40) + " nu are cont sintetic ",
                              "! in BANCI " + pad("CUPOANE AGRICOLE", 40) + " nu are cont sintetic ",
                              "! in BANCI " + pad("TICHETE MASA", 40) + " nu are cont sintetic ",
                              "marca=    99 din PLATI inexistenta in PERS",
                              "! in PLATI document= " + pad("P6", 20) +
                                  " si data 07/03/2017 cont sintetic neprecizat, nu se poate repara",
                              "! in PLATI document= " + pad("P8", 20) +
                                  " si data 08/03/2017 cont sintetic TVA neprecizat, nu se poate repara",
                              "Personal : 7 este marca dubla",
                              "  salariat fara nume",
                              "GRUPA GRESITA  grupa de munca eronata",
                              "FARA CNP  nu are CNP",
                          }));
}

TEST_F(Verify, RepairOffGivesTheSameFindingsAndAddsOnlyTheAlwaysMadeRows) {
    plant();
    // Set before the checks and after planting, so the whole run works with repair off while the
    // planted data is the same as in the test above.
    p.repara_auto = false;
    auto before = snapshot();
    run_checks();
    EXPECT_EQ(findings(), planted_findings(false));
    auto after = snapshot();
    // These six must be identical, deleted marks included. The other five aliases of snapshot()
    // may gain rows and are compared one by one below.
    for (auto* a : {"i", "r", "j", "o", "l", "pers"}) EXPECT_EQ(after[a], before[a]) << a;

    // What is always made: rows appended after the table's own, instrument 55 renamed.
    auto appended = [&](const char* alias, std::vector<std::string> fields, size_t n) {
        auto& b = before[alias];
        auto& x = after[alias];
        EXPECT_EQ(x.size(), b.size() + n) << alias;
        EXPECT_TRUE(std::equal(b.begin(), b.end(), x.begin())) << alias;
        auto rows = live(co.t(alias), fields);
        // If fewer than `n` rows are live, the start is held at begin(), so a failing case reports
        // a difference instead of reading outside the vector.
        return std::vector<std::string>(rows.end() - static_cast<long>(std::min(n, rows.size())), rows.end());
    };
    // Just the two accounts needed by BANCA VALUTA. The ten others that are created with repair
    // on, from notes, grid and payments, are reported here but not made.
    EXPECT_EQ(appended("f", {"key", "nume"}, 2), (std::vector<std::string>{"5124|??? 5124", "51251|??? 51251"}));
    EXPECT_EQ(appended("h", {"cod_g", "gest", "tip_stoc"}, 1), (std::vector<std::string>{"0|NEVOI INTERNE|5"}));
    EXPECT_EQ(appended("echi", {"cod_ech", "sef_np"}, 1), (std::vector<std::string>{"0|*"}));
    EXPECT_EQ(appended("saly", {"tip_art", "cod", "den"}, 1), (std::vector<std::string>{"3|0|*"}));
    auto& bb = before["banci"];
    auto& ba = after["banci"];
    // The four new rows are instruments 60, 0, 94 and 95.
    ASSERT_EQ(ba.size(), bb.size() + 4);
    for (size_t r = 0; r < bb.size(); ++r) {
        // The row holding DECONT is the one renamed, so it is left out of the comparison; its new
        // name is checked in the list below, where both rows with code 1 are also still present.
        if (bb[r].find("|DECONT|") != std::string::npos) continue;
        EXPECT_EQ(ba[r], bb[r]);
    }
    EXPECT_EQ(live(co.t("banci"), {"crt", "den_b"}),
              (std::vector<std::string>{"1|BANCA A", "1|BANCA B", "2|CARD", "3|BANCA VALUTA", "5|CASA DE MARCAT",
                                        "55|PLATI DIN DECONT PERS.", "60|???  60", "0|CASA", "94|CUPOANE AGRICOLE",
                                        "95|TICHETE MASA"}));
}

TEST_F(Verify, LockedMonthChangesNothing) {
    plant();
    // Marks the month as locked. The tables stay writable for the test itself, so an unchanged
    // snapshot has to come from the checks holding back.
    co.app.w_ro = true;
    auto before = snapshot();
    p.err_text(1);
    // Each check on its own, with the repair switched on before it.
    for (auto* check : {&ledger::verif_bc, &ledger::verif_f, &ledger::verif_j, &ledger::ver_pers, &ledger::fa_cont}) {
        // Switched on again for each check, because a check on a locked month may turn it off, as
        // verif_j is seen to do at the end of this test. Without this the later checks would run
        // with repair off and prove nothing about the lock.
        p.repara_auto = true;
        check(p);
    }
    EXPECT_EQ(snapshot(), before);
    // The chart and notes are not tested; the other checks report without naming a repair.
    auto got = findings();
    for (auto& f : got) {
        EXPECT_EQ(f.find("s-a "), std::string::npos) << f;
        EXPECT_EQ(f.find("PLANUL DE CONTURI"), std::string::npos) << f;
    }
    // The first finding loses its "s-a adaugat " since the instrument is not added.
    EXPECT_EQ(got.front(), "BANCA ???  60 existenta in J");
    EXPECT_NE(std::find(got.begin(), got.end(), "marca=    99 din PLATI inexistenta in PERS"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "FARA LOC  nu are LOC DE MUNCA"), got.end());

    p.repara_auto = true;
    // The helpers are also called directly, to show that they respect the lock without a check
    // above them. fa_cont2 still tells a usable synthetic (true) from an empty one (false),
    // although account 401 77 is not created.
    ledger::verif_f2(p, "4426", 0);
    EXPECT_FALSE(ledger::fa_cont2(p, "", ""));
    EXPECT_TRUE(ledger::fa_cont2(p, "401", "77"));
    EXPECT_EQ(snapshot(), before);
    ledger::verif_j(p);
    EXPECT_FALSE(p.repara_auto);
}

// Three rows share one code and each run merges one pair, so two runs are needed and a third must
// change nothing. Sums have to stay constant throughout: 26 for the instruments, 60 and 3 for the
// account.
TEST_F(Verify, DuplicatedCodesGoOneARunAndKeepTheirMoney) {
    auto& b = co.t("banci");
    replace_rows(b, testsupport::own_fixture("ledger_verify") / "banci.txt");
    auto add_bank = [&](const char* name, const char* cont, double sold) {
        ASSERT_TRUE(b.append_blank());
        ASSERT_TRUE(b.replace("crt", tables::Value(7)));
        ASSERT_TRUE(b.replace("den_b", tables::Value(name)));
        ASSERT_TRUE(b.replace("cont_s", tables::Value(cont)));
        ASSERT_TRUE(b.replace("sold", tables::Value(sold)));
        ASSERT_TRUE(b.table_update());
    };
    // The account is on the first row alone. It has to pass to BANCA Y and then to BANCA Z as the
    // earlier rows are removed, or it would be lost with the first deletion.
    add_bank("BANCA X", "5121", 20);
    add_bank("BANCA Y", "", 5);
    add_bank("BANCA Z", "", 1);
    auto& f = co.t("f");
    for (double deb_i : {10.0, 20.0, 30.0}) {
        ASSERT_TRUE(f.append_blank());
        for (auto [field, v] : {std::pair{"key", "462"}, {"sint", "462"}})
            ASSERT_TRUE(f.replace(field, tables::Value(v)));
        ASSERT_TRUE(f.replace("deb_i", tables::Value(deb_i)));
        ASSERT_TRUE(f.replace("crd_r", tables::Value(1.0)));
        ASSERT_TRUE(f.table_update());
    }
    auto sevens = [&] {
        std::vector<std::string> out;
        for (auto& r : live(b, {"crt", "den_b", "cont_s", "sold"}))
            if (r.rfind("7|", 0) == 0) out.push_back(r);
        return out;
    };
    auto accounts = [&] {
        std::vector<std::string> out;
        for (auto& r : live(f, {"key", "deb_i", "crd_r"}))
            if (r.rfind("462|", 0) == 0) out.push_back(r);
        return out;
    };
    struct {
        std::vector<std::string> banks, chart;
        // The first run counts three: code 1 (BANCA A and B from the file), code 7 and account
        // 462. The second finds codes 7 and 462 again, one pair each, and the third none.
        size_t dup_findings;
    } runs[] = {
        {{"7|BANCA Y|5121|25", "7|BANCA Z||1"}, {"462|30|2", "462|30|1"}, 3},
        {{"7|BANCA Z|5121|26"}, {"462|60|3"}, 2},
        {{"7|BANCA Z|5121|26"}, {"462|60|3"}, 0},
    };
    for (size_t run = 0; run < std::size(runs); ++run) {
        // Restarts the report, so the count below belongs to this run alone.
        p.err_text(1);
        ledger::verif_bc(p);
        ledger::verif_f(p);
        EXPECT_EQ(sevens(), runs[run].banks) << run;
        EXPECT_EQ(accounts(), runs[run].chart) << run;
        auto got = findings();
        auto dup = std::count_if(got.begin(), got.end(), [](auto& s) {
            return s.find("crt dublu") != std::string::npos || s.find("cont dublu") != std::string::npos;
        });
        EXPECT_EQ(static_cast<size_t>(dup), runs[run].dup_findings) << run;
    }
}

TEST_F(Verify, CompletingTheChartFromTheGrid) {
    auto& f = co.t("f");
    auto& r = co.t("r");
    // Used later both as an index into the live rows and as a record number. The two agree as long
    // as the chart starts without deleted records.
    const size_t base = live(f, {"key"}).size();
    struct {
        const char* s_deb;
        const char* a_deb;
        std::vector<std::string> added;
    } cases[] = {
        // Location placeholders: every location's goods and sales analytics.
        {"371", "999999", {"371 11|??? 371 11", "371 22|??? 371 22"}},
        {"371", "999996", {"371 11|??? 371 11", "371 22|??? 371 22"}},
        // The profit centre's analytic.
        {"371", "999995", {"371 77|??? 371 77"}},
        // The document's analytic and the other placeholders: the synthetic alone.
        {"371", "999994", {}},
        {"472", "900000", {"472|??? 472"}},
        {"472", "12", {"472|??? 472", "472 12|??? 472 12"}},
        {"472", "", {"472|??? 472"}},
        // Synthetic placeholders and an empty synthetic make nothing.
        {"9999", "12", {}},
        {"", "12", {}},
    };
    for (auto& c : cases) {
        // Leaves the grid with the single row of this case; postings of the company or of an
        // earlier case would create accounts of their own.
        for (uint32_t rec = 1; rec <= r.row_count(); ++rec) {
            ASSERT_TRUE(r.go(rec));
            if (r.deleted()) continue;
            ASSERT_TRUE(r.delete_row());
            ASSERT_TRUE(r.table_update());
        }
        ASSERT_TRUE(r.append_blank());
        for (auto [field, v] : {std::pair{"cod_g", "**"}, {"s_deb", c.s_deb}, {"a_deb", c.a_deb}})
            ASSERT_TRUE(r.replace(field, tables::Value(v)));
        ASSERT_TRUE(r.table_update());
        ledger::fa_cont(p);
        auto rows = live(f, {"key", "nume", "tip_p"});
        std::vector<std::string> got;
        for (size_t k = base; k < rows.size(); ++k) {
            // The account type is the last field, so an empty one leaves the line ending in its
            // separator, which is then cut off to match the expected text.
            EXPECT_EQ(rows[k].back(), '|') << rows[k];  // no account type
            got.push_back(rows[k].substr(0, rows[k].size() - 1));
        }
        EXPECT_EQ(got, c.added) << c.s_deb << " " << c.a_deb;
        // Takes back the accounts of this case, since the next may expect the same ones: 472 is
        // created anew in three cases. The records remain as deleted ones, so row_count() grows
        // while the live rows return to `base`.
        for (uint32_t rec = 1; rec <= f.row_count(); ++rec) {
            ASSERT_TRUE(f.go(rec));
            if (!f.deleted() && rec > base) {
                ASSERT_TRUE(f.delete_row());
                ASSERT_TRUE(f.table_update());
            }
        }
    }
    // An existing account is confirmed without adding a second row, and a synthetic of blanks
    // counts as empty.
    EXPECT_TRUE(ledger::fa_cont2(p, "401", ""));
    EXPECT_EQ(live(f, {"key"}).size(), base);
    EXPECT_FALSE(ledger::fa_cont2(p, "  ", "5"));
    EXPECT_EQ(live(f, {"key"}).size(), base);
    // Completing the chart is not a finding, so the error count has not moved in any of the cases.
    EXPECT_EQ(p.nr_err, 0);
}

TEST_F(Verify, TheCompanyTablesAreOpenedWhenNotOpen) {
    // The checks must open these three themselves. The employees table is left open.
    for (auto* a : {"banci", "saly", "echi"}) ASSERT_TRUE(co.form.ws.close(a)) << a;
    p.err_text(1);
    ledger::verif_bc(p);
    ledger::ver_pers(p);
    // ": Alias" marks the message about an alias that is not open; its absence shows that the
    // tables were opened before their first use.
    for (auto& f : findings()) EXPECT_EQ(f.find(": Alias"), std::string::npos) << f;
    ASSERT_NE(co.form.ws.table("banci"), nullptr);
    EXPECT_NE(live(co.t("banci"), {"crt", "den_b"}).size(), 0u);
    // Nothing was planted, so the fallback row is the whole content of each table.
    EXPECT_EQ(live(co.t("echi"), {"cod_ech", "sef_np"}), std::vector<std::string>{"0|*"});
    EXPECT_EQ(live(co.t("saly"), {"tip_art", "cod", "den"}), std::vector<std::string>{"3|0|*"});
}

// With the employees table closed, verif_j ends at the first error and reports it once under its
// own name, instead of one finding per payment.
TEST_F(Verify, ATableThatIsNotOpenIsOneFinding) {
    ASSERT_TRUE(co.form.ws.close("pers"));
    p.err_text(1);
    ledger::verif_j(p);
    auto got = findings();
    // Must hold before got[0] is read; an empty report would otherwise be read out of range.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rfind("verif_j: ", 0), 0u) << got[0];
}

}  // namespace
