// Document numbering: proposals by series and limit, recordings under the counter row's lock,
// the goods-received-note numbers and the day's payment numbers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/text.h"
#include "calcule/stock/numbering.h"
#include "calcule/stock_support.h"
#include "support/test_support.h"
#include "tables/errors.h"

using namespace stock;
using stocktest::add_doc;
using stocktest::add_line;

namespace {

// Fixture with two company rows in soc: row 1 is ALTA with nr_fct 7, row 2 is FIRMA TEST, the name
// held in s_numesc. A counter taken from the wrong row would show at once as a number near 7. Most
// checks set a counter, call the numbering code, then read the counter row or the messages back.
class StockNumbering : public ::testing::Test {
protected:
    void SetUp() override {
        co.app.s_numesc = "FIRMA TEST";
        auto soc_file = co.app.caleins / "soc.dbf";
        // soc.dbf is created only when the fixture company has not already brought one, so an
        // existing table is opened as it stands.
        if (!std::filesystem::exists(soc_file)) {
            ASSERT_TRUE(ledgertest::create(soc_file, ledgertest::def("soc")));
        }
        auto t = ledgertest::open_in(co.form.ws, soc_file, "soc");
        ASSERT_TRUE(t.ok());
        soc = *t;
        ASSERT_TRUE(soc->append_blank());  // another company first
        ASSERT_TRUE(soc->replace("tip_art", tables::Value(1)));
        ASSERT_TRUE(soc->replace("nume_soc", tables::Value("ALTA")));
        ASSERT_TRUE(soc->replace("nr_fct", tables::Value(7)));
        ASSERT_TRUE(soc->append_blank());
        ASSERT_TRUE(soc->replace("tip_art", tables::Value(1)));
        ASSERT_TRUE(soc->replace("nume_soc", tables::Value("FIRMA TEST")));
        ASSERT_TRUE(soc->table_update());
        // This is the first row of o, which is why later tests reach "FA 121" with go(1).
        add_doc(co, {"FA 121", 5, 2, "RO200"});
    }
    // Writes to whichever row t stands on, so callers pass location() or company(), which position
    // the table first. A failed ASSERT here ends only this helper, not the test that called it.
    void counters(tables::Table& t, std::initializer_list<std::pair<const char*, tables::Value>> v) {
        for (auto& [f, x] : v) ASSERT_TRUE(t.replace(f, x));
        ASSERT_TRUE(t.table_update());
    }
    // Walks h from the top and leaves it on the matching row. Reading a counter back through this
    // function therefore does not depend on where the code under test left the table. A missing
    // code throws, because ASSERT macros cannot be used in a function that returns a value.
    tables::Table& location(const char* cod_g) {
        auto& h = co.t("h");
        for (auto s = h.go_top(); s && !h.eof(); s = h.skip(1))
            if (base::rtrim(h.get("cod_g")->as_text()) == cod_g) return h;
        throw std::runtime_error("no location");
    }
    tables::Table& company() {
        EXPECT_TRUE(soc->go(2));
        return *soc;
    }
    // Returns the message texts shown since the last call and empties the whole list of shown
    // items, other kinds included. Each check thus sees only its own warnings, and a bare call
    // serves to discard them.
    std::vector<std::string> warnings() {
        std::vector<std::string> w;
        for (auto& s : co.ui.shown)
            if (s.kind == "message") w.push_back(s.text);
        co.ui.shown.clear();
        return w;
    }
    // Compares without the padding: get_nrdoc fills its answer with trailing blanks. A failed call
    // is recorded as a test failure and yields an empty string.
    std::string proposal(int kind, const char* cod_g = "D1") {
        auto r = get_nrdoc(co.proc1, kind, cod_g);
        EXPECT_TRUE(r.ok()) << r.error().message;
        return r ? std::string(base::rtrim(*r)) : std::string();
    }

    // Declared before co, which is built from its path; members are destroyed in reverse order, so
    // the directory outlives the tables opened in it.
    testsupport::TempDir tmp;
    ledgertest::company co{tmp.path()};
    tables::Table* soc = nullptr;
};
}  // namespace

TEST_F(StockNumbering, ProposalsBySeriesAndLimit) {
    // With s_sefc at 1 the invoice counter is the location's row in h, with 2 it is the company's
    // row in soc, and with 0 there is no counter.
    co.app.s_sefc = 1;
    counters(location("D1"), {{"serie_fct", "FA"}, {"nr_fct", 120}, {"ult_fct", 150}});
    EXPECT_EQ(proposal(1), "FA 121");
    EXPECT_TRUE(warnings().empty());
    // The counter has reached its limit, so the proposal stays at 150 instead of moving to 151,
    // and one warning is shown.
    counters(location("D1"), {{"nr_fct", 150}});
    EXPECT_EQ(proposal(1), "FA 150");
    EXPECT_EQ(warnings(), std::vector<std::string>{"Seriile facturilor au fost epuizate"});
    // The full answer is 15 characters wide. This call warns again, which is why the list is
    // emptied on the following line.
    EXPECT_EQ(get_nrdoc(co.proc1, 1, "D1")->size(), 15u);
    warnings();
    // With a blank series the proposal is the bare number: 9 + 1 gives "10", with no leading
    // blank.
    counters(location("D1"), {{"serie_fct", ""}, {"nr_fct", 9}});
    EXPECT_EQ(proposal(1), "10");

    // The company's descending series.
    co.app.s_sefc = 2;
    // desc_f set to 1 makes the series count down: 500 - 1 gives 499, and ult_fct 400 is then the
    // lowest number. At 400 the same number is proposed again with the warning, as at the top of a
    // rising series.
    counters(company(), {{"serie_fct", "FB"}, {"nr_fct", 500}, {"ult_fct", 400}, {"desc_f", 1}});
    EXPECT_EQ(proposal(1), "FB 499");
    counters(company(), {{"nr_fct", 400}});
    EXPECT_EQ(proposal(1), "FB 400");
    EXPECT_EQ(warnings(), std::vector<std::string>{"Seriile facturilor au fost epuizate"});
    EXPECT_EQ(soc->recno(), 2u);  // left on the company's row

    // Receipts and delivery notes warn with their own texts; an unknown location reads 0.
    co.app.s_Secf = 1;
    co.app.s_seav = 1;
    EXPECT_EQ(proposal(2, "ZZ"), "0");
    EXPECT_EQ(proposal(3, "ZZ"), "0");
    EXPECT_EQ(warnings(), (std::vector<std::string>{"Seriile chit.fiscale au fost epuizate",
                                                    "Seriile avizelor au fost epuizate"}));
    // Notes without series: the counter plus one; unknown location: 1.
    co.app.s_sebt = 2;
    // Kind 4 takes the company's nr_bt, 41 + 1 = 42, while kind 5 looks for the location. These
    // kinds have no limit, so an unknown location starts from 0 and gives 1 without a warning.
    co.app.s_sebc = 1;
    counters(company(), {{"nr_bt", 41}});
    EXPECT_EQ(proposal(4), "42");
    EXPECT_EQ(proposal(5, "ZZ"), "1");
    // Not numbered by a counter: the current document's number; goods-received notes: blanks.
    co.app.s_sefc = 0;
    co.app.s_senir = 0;
    // With no counter in use the answer comes from the row o stands on, so the document must be
    // made current first.
    ASSERT_TRUE(co.t("o").go(1));
    EXPECT_EQ(proposal(1), "FA 121");
    EXPECT_EQ(*get_nrdoc(co.proc1, 6, "D1"), std::string(15, ' '));
    // Covers all the proposals since the previous warnings() call: kinds 4 and 5, the uncounted
    // invoice and kind 6.
    EXPECT_TRUE(warnings().empty());
}

TEST_F(StockNumbering, RecordingTakesTheLeadingDigitsAfterTheFirstBlank) {
    co.app.s_sefc = 1;
    struct {
        // The cases run in order on one counter that starts at 100, so each expected value
        // includes the earlier ones. "FA 0125" raises it to 125. "FA 12B" reads as 12, "A B 7" has
        // no digit right after its first blank, and "FA 0" reads as 0, so none of them changes it.
        // "131" has no blank and is read from its start.
        const char* text;
        double expected;
    } cases[] = {{"FA 0125", 125}, {"FA 12B", 125}, {"A B 7", 125}, {"FA 0", 125}, {"FA 130", 130}, {"131", 131}};
    counters(location("D1"), {{"nr_fct", 100}});
    for (auto& k : cases) {
        auto r = pun_nrdoc(co.proc1, 1, "D1", k.text);
        ASSERT_TRUE(r.ok()) << k.text;
        EXPECT_EQ(location("D1").get("nr_fct")->as_number(), k.expected) << k.text;
    }
    // Lowering the counter to 10 makes the 12 of "FA 12B" visible; in the loop above it was hidden
    // by the greater 125.
    counters(location("D1"), {{"nr_fct", 10}});
    ASSERT_TRUE(pun_nrdoc(co.proc1, 1, "D1", "FA 12B").ok());
    EXPECT_EQ(location("D1").get("nr_fct")->as_number(), 12);
    // The descending company series only goes down; limits play no part.
    co.app.s_sefc = 2;
    // On a descending series 510 is not below 500 and is refused. 350 is written although it lies
    // past the limit of 400, since the limit matters only for proposals.
    counters(company(), {{"nr_fct", 500}, {"ult_fct", 400}, {"desc_f", 1}});
    EXPECT_FALSE(pun_nrdoc(co.proc1, 1, "", "FB 510")->written);
    EXPECT_TRUE(pun_nrdoc(co.proc1, 1, "", "FB 350")->written);
    EXPECT_EQ(company().get("nr_fct")->as_number(), 350);
    ASSERT_TRUE(soc->go(1));
    EXPECT_EQ(soc->get("nr_fct")->as_number(), 7);  // the other company is untouched
    // Unknown location: nothing written.
    co.app.s_sefc = 1;
    EXPECT_FALSE(pun_nrdoc(co.proc1, 1, "ZZ", "FA 999")->written);
}

TEST_F(StockNumbering, RecordingTellsWhenTheNumberIsTaken) {
    co.app.s_sefc = 1;
    // Counter and limit are both 150, the state in which two documents are offered the same
    // number. Recording it reports taken, and writes nothing because 150 is not greater than the
    // stored 150.
    counters(location("D1"), {{"serie_fct", "FA"}, {"nr_fct", 150}, {"ult_fct", 150}});
    add_doc(co, {"FA 150", 6, 2, "RO200"});
    // A second document saved under the proposed "FA 150".
    add_doc(co, {"FA 150", 7, 2, "RO200"});
    auto r = pun_nrdoc(co.proc1, 1, "D1", "FA 150");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->taken);
    EXPECT_FALSE(r->written);
    // The check for a duplicate looks at documents other than the current one, so o has to stand
    // on the document being recorded.
    ASSERT_TRUE(co.t("o").go(1));  // "FA 121" is borne by this document only
    EXPECT_FALSE(pun_nrdoc(co.proc1, 1, "D1", "FA 121")->taken);
}

TEST_F(StockNumbering, TwoProcessesRecordingOneNumber) {
    co.app.s_sefc = 1;
    counters(location("D1"), {{"serie_fct", "FA"}, {"nr_fct", 121}, {"ult_fct", 150}});
    ASSERT_TRUE(co.t("o").go(1));
    auto first = pun_nrdoc(co.proc1, 1, "D1", "FA 121");
    ASSERT_TRUE(first.ok());
    EXPECT_FALSE(first->taken);
    pid_t pid = fork();
    // The child works through a form and workspace of its own and opens the files again, because
    // descriptors inherited over fork share the parent's open file descriptions and would not act
    // as a second station.
    if (pid == 0) {
        // The second station saves its document under the same proposal and records it.
        ledgertest::test_form f;
        calcule::proc p2(&f);
        // Exit codes tell the outcomes apart: 0 is not taken, 1 is taken, 2 means the tables did
        // not open and 3 that the recording failed.
        int rc = 2;
        auto o = ledgertest::open_in(f.ws, co.path_of("fact"), "o");
        auto h = ledgertest::open_in(f.ws, co.path_of("gestiuni"), "h");
        if (o && h) {
            (void)(*o)->append_blank();
            (void)(*o)->replace("nrf", tables::Value("FA 121"));
            (void)(*o)->table_update();
            auto r = pun_nrdoc(p2, 1, "D1", "FA 121");
            rc = r ? (r->taken ? 1 : 0) : 3;
        }
        // _exit leaves without running exit handlers or flushing buffers copied from the parent,
        // and keeps the child from returning into the test runner and tearing down the shared
        // directory.
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code, so a normal end is checked before the code is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(StockNumbering, ALockedCounterRowIsReportedAndNothingWritten) {
    co.app.s_sefc = 1;
    auto& h = location("D1");
    uint32_t row = h.recno();
    counters(h, {{"nr_fct", 100}});
    // Another station holds the row's lock byte (an open file description of its own).
    int fd = ::open(co.path_of("gestiuni").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Zero initialisation matters here: l_pid must be 0 for open file description locks, otherwise
    // fcntl rejects the call.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // The position must match the byte the table code locks for a row, counted down from
    // 0x7FFFFFFE: row 1 is 0x7FFFFFFD, row 2 is 0x7FFFFFFC. One byte is held, so only this row is
    // blocked.
    fl.l_start = 0x7FFFFFFE - static_cast<off_t>(row);
    fl.l_len = 1;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    // Shortens the wait for a lock to 50 ms so that the expected failure arrives quickly.
    co.form.ws.settings_mut().lock_wait_ms = 50;
    auto r = pun_nrdoc(co.proc1, 1, "D1", "FA 130");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, tables::err::record_locked);
    ::close(fd);
    // Closing the descriptor has released the lock. The counter still reads 100, and the same
    // recording now goes through.
    EXPECT_EQ(location("D1").get("nr_fct")->as_number(), 100);
    EXPECT_TRUE(pun_nrdoc(co.proc1, 1, "D1", "FA 130")->written);
}

TEST_F(StockNumbering, GoodsReceivedNotes) {
    add_doc(co, {"F7", 8});
    add_doc(co, {"F8", 9});
    counters(location("D1"), {{"nir", 20}});
    counters(location("M1"), {{"nir", 3}});
    // Per location: a month without entry lines proposes the counter plus one.
    co.app.s_senir = 1;
    EXPECT_EQ(*nr_nir(co.proc1, "F7", "D1", 0), "21");
    add_line(co, {"F7", "D1", "MARFA A", 1, true, 1, 5});
    // add_line leaves c on the row it appended, so the note number is put on that line. The M1
    // line added next stays without one.
    ASSERT_TRUE(co.t("c").replace("doc", tables::Value("21")));
    ASSERT_TRUE(co.t("c").table_update());
    add_line(co, {"F7", "M1", "MARFA A", 1, true, 1, 5});
    EXPECT_EQ(*nr_nir(co.proc1, "F7", "D1", 0), "21");  // the document's own note
    EXPECT_EQ(*nr_nir(co.proc1, "F7", "M1", 0), "4");   // a second location: its own counter
    EXPECT_EQ(*nr_nir(co.proc1, "F7", "", 0), "");      // no location: no note
    EXPECT_EQ(*nr_nir(co.proc1, "F7", "", 1), "1");
    // Per company: the document's existing number for the second location too.
    co.app.s_senir = 2;
    co.app.s_nr_nir = 5;
    EXPECT_EQ(*nr_nir(co.proc1, "F7", "M1", 0), "21");
    EXPECT_EQ(*nr_nir(co.proc1, "F8", "M1", 0), "22");
    co.app.s_senir = 0;
    EXPECT_EQ(*nr_nir(co.proc1, "F7", "D1", 0), "");

    // save_nir per location raises only where the document's number is greater.
    co.app.s_senir = 1;
    // D1 rises from 20 to the 21 on F7's line there; the M1 line has no number, so the counter of
    // M1 stays at 3.
    ASSERT_TRUE(save_nir(co.proc1, "F7"));
    EXPECT_EQ(location("D1").get("nir")->as_number(), 21);
    EXPECT_EQ(location("M1").get("nir")->as_number(), 3);
}

TEST_F(StockNumbering, SaveNirPerCompanyWritesTheSettingAtOnce) {
    // The settings file must be open before save_nir, since the per company number is stored there
    // and is read back below through incarc1.
    ASSERT_TRUE(co.form.comune1.open_config());
    add_doc(co, {"F7", 8});
    add_line(co, {"F7", "D1", "MARFA A", 1, true, 1, 5});
    ASSERT_TRUE(co.t("c").replace("doc", tables::Value("33")));
    ASSERT_TRUE(co.t("c").table_update());
    co.app.s_senir = 2;
    co.app.s_nr_nir = 10;
    ASSERT_TRUE(save_nir(co.proc1, "F7"));
    EXPECT_EQ(co.app.s_nr_nir, 33);
    EXPECT_EQ(co.form.comune1.incarc1(0, 524), 33);
    // Another station stored more meanwhile: the greater stays.
    co.form.comune1.salvez1(0, 524, 40);
    ASSERT_TRUE(save_nir(co.proc1, "F7"));
    EXPECT_EQ(co.form.comune1.incarc1(0, 524), 40);
    EXPECT_EQ(co.app.s_nr_nir, 40);
}

TEST_F(StockNumbering, DailyPaymentNumbers) {
    auto& j = co.t("j");
    // Leaves j on the appended row, and crtnou then numbers that current row. A number of 0 marks
    // a payment not yet numbered.
    auto pay = [&](int bc, int day, int nr) {
        ASSERT_TRUE(j.append_blank());
        ASSERT_TRUE(j.replace("bc", tables::Value(bc)));
        ASSERT_TRUE(j.replace("data_plt", tables::Value(base::make_date(2017, 3, day))));
        ASSERT_TRUE(j.replace("nr_plata", tables::Value(nr)));
        ASSERT_TRUE(j.table_update());
    };
    pay(1, 5, 0);
    ASSERT_TRUE(crtnou(co.proc1, 1));
    EXPECT_EQ(j.get("nr_plata")->as_number(), 1);
    ASSERT_TRUE(j.table_update());
    pay(1, 5, 7);
    pay(2, 5, 9);
    pay(1, 6, 4);
    pay(1, 5, 0);
    // The highest number for the same bc and day is 7, so the new row gets 8. The 9 belongs to
    // another bc and the 4 to another day.
    ASSERT_TRUE(crtnou(co.proc1, 1));
    EXPECT_EQ(j.get("nr_plata")->as_number(), 8);
    EXPECT_EQ(co.form.ws.current(), &j);
}
