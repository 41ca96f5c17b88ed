// The forms' tables and the controls that work on them, on real tables and real key presses:
// lists over views, the filter row's query mode, the form's save, settings, workspace and
// field copies, and the combo boxes and picture columns.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <QApplication>
#include <QBuffer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include "base/text.h"
#include "core/app.h"
#include "core/suite_app.h"
#include "core/tempdir.h"
#include "forms/save.h"
#include "forms/qt/controls.h"
#include "forms/qt/formbrow.h"
#include "forms/qt/grd.h"
#include "forms/qt/grdfiltru.h"
#include "forms/qt/gridimage.h"
#include "forms/qt/guard.h"
#include "forms/qt/qtui.h"
#include "gui_support.h"
#include "support/test_support.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;
using namespace forms::qt;
using guitest::answer_next_box;
using guitest::run_with;
using tables::Value;
using testsupport::TempDir;

namespace {

// Invoices: id, den (every fifth an "O'Brien & Co <i>").
void make_invoices(const fs::path& file, int rows) {
    auto t = tables::Table::create(file, {tables::fint("id", true), tables::fchar("den", 40), tables::fnum("suma", 10, 2)});
    // An ASSERT in a helper ends the helper and not the test that called it.
    ASSERT_TRUE(t) << t.error().message;
    const char* names[] = {"Beta SRL", "alfa SA", "O'Brien & Co", "Gama [x]", "delta"};
    for (int i = 1; i <= rows; ++i) {
        ASSERT_TRUE((*t)->append_blank());
        // The index is i % 5, so row 1 is "alfa SA 1", row 2 "O'Brien & Co 2" and row 5 "Beta SRL
        // 5". Of 20 rows, 2, 7, 12 and 17 are the O'Brien ones; the tests count on this.
        ASSERT_TRUE((*t)->replace("den", Value(std::string(names[i % 5]) + " " + std::to_string(i))));
        ASSERT_TRUE((*t)->replace("suma", Value(i)));
    }
}

// Each test gets an own directory, application and user interface. Members are destroyed in
// reverse order, so the scoped objects use_app and use_ui end before the app and ui they refer to.
class Gui2 : public ::testing::Test {
protected:
    void SetUp() override {
        core::set_temp_root(dir.path());
        // These paths point at the test's directory. calefis is not set here; a test that needs a
        // company folder makes one and sets it.
        app.caleins = dir.path();
        app.cale_prg = dir.path();
        app.caletemp = dir.path();
        reset_stop();
    }
    // Puts the process-wide temp root back, since the directory it names is about to go with the
    // fixture.
    void TearDown() override { core::set_temp_root({}); }

    TempDir dir;
    core::application app;
    core::scoped_goapp use_app{app};
    qt_ui ui;
    platform::ScopedUi use_ui{ui};
};

// Qt gives the keyboard focus to a widget of the active window, so the window is activated first
// when another one is in front.
void press(QWidget* w, Qt::Key k) {
    if (QApplication::activeWindow() != w->window()) guitest::activate(w->window());
    QTest::keyClick(w, k);
}

// A list over a view of the invoices: the view keeps the rows the filter row's query mode lets
// through.
class view_list : public formbrow {
public:
    explicit view_list(fs::path file) : file_(std::move(file)) { set_Caption("Lista"); }
    void Load() override {
        formbrow::Load();
        // The view's function finds its source by the alias t, so the table is opened here, before
        // Init defines the view.
        ASSERT_TRUE(workspace().use(file_, {.alias = "t"}));
    }
    bool Init() override {
        if (!formbrow::Init()) return false;
        // With this off, the filter row does not filter the table itself; the typed condition
        // reaches the rows through filter_terms in the view's function.
        Grdfiltru1->filtrupedbf = false;
        tables::ViewDef def{{tables::fchar("den", 40), tables::fnum("suma", 10, 2)},
                            [this](tables::ViewRun& run) -> base::Status {
                                tables::Table* t = run.opener.table("t");
                                // Taken once per run, so the rows of one run are judged by the
                                // same condition.
                                const auto terms = filter_terms();
                                // The status of go_top and of each skip is looked at inside the
                                // loop, so a failed move ends the run with its error. On an empty
                                // table the loop does not start and the view is empty.
                                for (auto s = t->go_top(); !t->eof(); s = t->skip(1)) {
                                    if (!s) return s;
                                    // With nothing typed there are no conditions and the row
                                    // passes, which is why the list first shows all 20.
                                    if (!forms::sql_terms_match(terms, *t)) continue;
                                    if (auto a = run.out.append_blank(); !a) return a;
                                    (void)run.out.replace("den", *t->get("den"));
                                    (void)run.out.replace("suma", *t->get("suma"));
                                }
                                return {};
                            }};
        // The view has to exist before the grid is bound to it, and req1 comes last because it
        // fills the grid and the record count.
        if (!create_view("lista", std::move(def))) return false;
        Grd1->set_record_source(workspace(), "lista");
        Grd1->set_columns({{"lista.den", "Denumire", 300, ""}, {"lista.suma", "Suma", 100, ""}});
        req1();
        return true;
    }

private:
    fs::path file_;
};

}  // namespace

TEST_F(Gui2, AListOverAViewShowsNewRowsAndTheQueryModeBindsTheTypedText) {
    make_invoices(dir / "fact.dbf", 20);
    view_list form(dir / "fact.dbf");
    ASSERT_TRUE(run_with(form, [&] {
        ASSERT_TRUE(form.workspace().is_view("lista"));
        EXPECT_EQ(form.Grd1->row_count(), 20u);
        {
            // The row is added through a separate handle, closed at the end of the block. The form
            // learns of it at the req1 that follows.
            auto t = tables::Table::open(dir / "fact.dbf");
            ASSERT_TRUE(t);
            ASSERT_TRUE((*t)->append_blank());
            ASSERT_TRUE((*t)->replace("den", Value("o'brien \"new\"")));
        }
        form.req1();
        EXPECT_EQ(form.Grd1->row_count(), 21u);
        EXPECT_EQ(form.lbl_inregistrari->text().toStdString(), "21 inregistari");

        // The typed text, quotes and all, is a value the view compares with; the condition
        // holds only a placeholder.
        QLineEdit* cell = form.Grdfiltru1->cell(0);
        cell->setFocus();
        // Typed in lower case, and it still finds "O'Brien & Co": the comparison disregards case.
        QTest::keyClicks(cell, "o'brien");
        press(cell, Qt::Key_Return);
        EXPECT_EQ(form.Grdfiltru1->sir_filtru, "den LIKE ?");
        EXPECT_EQ(form.Grd1->row_count(), 5u);  // rows 2, 7, 12, 17 and the new one
        cell->clear();
        // The % stands for whatever comes before the quote. Of the 21 rows just the added one
        // contains "new after a quote, so one is left.
        QTest::keyClicks(cell, "%\"new");
        press(cell, Qt::Key_Return);
        EXPECT_EQ(form.Grd1->row_count(), 1u);
        cell->clear();
        // Return on an emptied cell takes the condition away, and the list is whole again.
        press(cell, Qt::Key_Return);
        EXPECT_EQ(form.Grd1->row_count(), 21u);
    }));
}

TEST_F(Gui2, TheFilterRowFollowsColumnsSetInTheFormsOwnInit) {
    make_invoices(dir / "fact.dbf", 5);
    // The columns are set after formbrow::Init has returned, so the filter row cannot have known
    // them when the base class set itself up.
    struct late_columns : formbrow {
        fs::path file;
        explicit late_columns(fs::path f) : file(std::move(f)) {}
        void Load() override {
            formbrow::Load();
            ASSERT_TRUE(workspace().use(file, {.alias = "t", .select = true}));
        }
        bool Init() override {
            if (!formbrow::Init()) return false;
            Grd1->set_record_source(workspace(), "t");
            Grd1->set_columns({{"t.id", "Id", 60, ""}, {"t.den", "Denumire", 200, ""}, {"t.suma", "Suma", 90, ""}});
            req1();
            return true;
        }
    } form(dir / "fact.dbf");
    ASSERT_TRUE(run_with(form, [&] {
        EXPECT_EQ(form.Grdfiltru1->model()->columnCount(), 3);
        // The widths have to agree, or a filter cell would not line up with the column it filters.
        EXPECT_EQ(form.Grdfiltru1->columnWidth(1), form.Grd1->columnWidth(1));
        QLineEdit* cell = form.Grdfiltru1->cell(1);
        ASSERT_NE(cell, nullptr);
        cell->setFocus();
        // With five rows just row 1, "alfa SA 1", matches.
        QTest::keyClicks(cell, "alfa");
        press(cell, Qt::Key_Return);
        EXPECT_EQ(form.Grd1->row_count(), 1u);
        // The filter row has to follow later changes too: going from three columns to two must
        // drop a cell.
        form.Grd1->set_columns({{"t.den", "Denumire", 200, ""}, {"t.suma", "Suma", 90, ""}});
        EXPECT_EQ(form.Grdfiltru1->model()->columnCount(), 2);
    }));
}

TEST_F(Gui2, CboincrementWritesTheChosenValueAndMarksTheFormChanged) {
    {
        // The handle closes with the block, before the form opens the same file.
        auto t = tables::Table::create(dir / "tip.dbf", {tables::fchar("den", 20), tables::fchar("cod", 4)});
        ASSERT_TRUE(t);
        for (auto [n, c] : {std::pair{"ALFA", "A1"}, {"BETA", "B2"}}) {
            ASSERT_TRUE((*t)->append_blank());
            ASSERT_TRUE((*t)->replace("den", Value(n)));
            ASSERT_TRUE((*t)->replace("cod", Value(c)));
        }
    }
    struct combo_form : formb {
        fs::path file;
        cboincrement* inc;
        textb* other;
        // Stands for the bound field. The control reads and writes it through the two functions
        // given to bind, so the test can look at the value without a table. A1 is the code of
        // ALFA.
        Value held = Value("A1");
        std::vector<std::string> calc;
        explicit combo_form(fs::path f) : file(std::move(f)) {
            // The form is the parent of both controls, and Qt deletes children with their parent.
            inc = new cboincrement(this);
            inc->setGeometry(10, 10, 200, 24);
            other = new textb(this);
            other->setGeometry(10, 40, 200, 24);
        }
        void Load() override {
            formb::Load();
            ASSERT_TRUE(workspace().use(file, {.alias = "tip"}));
        }
        bool Init() override {
            if (!formb::Init()) return false;
            // The combo shows the cursor cs, which this function fills from tip; den comes first
            // and is the text shown, cod is second.
            row_source rs{"cs", "tip", {"den", "cod"}, [](tables::Workspace& ws) -> base::Status {
                              auto cur = ws.create_cursor("cs", {tables::fchar("den", 20), tables::fchar("cod", 4)});
                              if (!cur) return cur.error();
                              tables::Table* src = ws.table("tip");
                              // Ends on go_top so that the cursor does not stay on the last row
                              // appended.
                              for ((void)src->go_top(); !src->eof(); (void)src->skip(1)) {
                                  (void)(*cur)->append_blank();
                                  (void)(*cur)->replace("den", *src->get("den"));
                                  (void)(*cur)->replace("cod", *src->get("cod"));
                              }
                              return (*cur)->go_top();
                          }};
            // Counted from 1, so the value that is written is cod, while the user sees and types
            // den.
            inc->BoundColumn = 2;
            check(inc->set_row_source(rs), "combo.init");
            // The name x.cod is what ms_calc receives after the control has written its value.
            inc->bind({"x.cod", [this] { return held; }, [this](const Value& v) { held = v; return base::Status{}; },
                       base::CodePage::cp1250, -1});
            return true;
        }
        // Collects the names it is called with, so the test can tell both whether and how often it
        // was called.
        void ms_calc(std::string_view s) override { calc.emplace_back(s); }
    } form(dir / "tip.dbf");
    ASSERT_TRUE(run_with(form, [&] {
        // Leaving without a change writes nothing.
        form.inc->setFocus();
        // Moving the focus away is what makes the combo write, here with nothing changed.
        form.other->setFocus();
        EXPECT_FALSE(form.sa_modificat());
        form.inc->setFocus();
        form.inc->lineEdit()->clear();
        // Two letters in lower case are enough: the control completes them to the entry BETA.
        QTest::keyClicks(form.inc, "be");
        EXPECT_EQ(form.inc->currentText().toStdString(), "BETA");
        form.other->setFocus();
        // The code comes from a field four wide, hence the trim.
        EXPECT_EQ(std::string(base::rtrim(form.held.as_text())), "B2");
        EXPECT_TRUE(form.sa_modificat());
        // One entry: the first time the focus left, with nothing changed, there was no call.
        EXPECT_EQ(form.calc, std::vector<std::string>{"x.cod"});
    }));
}

TEST_F(Gui2, ConturiLoadsByItselfAndShowsAccountAndNameInTwoColumns) {
    {
        auto t = tables::Table::create(dir / "plan.dbf", {tables::fchar("sint", 4), tables::fchar("ana", 5),
                                                           tables::fchar("nume", 30), tables::fchar("key", 9)});
        ASSERT_TRUE(t);
        // The rows are stored with 5121 before 401, so the order seen in the list must come from
        // sorting. key is sint filled up to 4 characters and ana right-aligned in 5: "401 " and "
        // 2" give "401     2".
        for (auto r : {std::array<const char*, 4>{"5121", "1", "Banca", "5121    1"},
                       std::array<const char*, 4>{"401", "2", "Furnizori", "401     2"}}) {
            ASSERT_TRUE((*t)->append_blank());
            for (int i = 0; i < 4; ++i) ASSERT_TRUE((*t)->replace(i, Value(r[static_cast<size_t>(i)])));
        }
    }
    struct plan_form : formb {
        fs::path file;
        conturi* c;
        explicit plan_form(fs::path f) : file(std::move(f)) {
            c = new conturi(this);
            c->setGeometry(10, 10, 300, 24);
        }
        void Load() override {
            formb::Load();
            // The form does no more than open the table under the alias f; it sets no row source,
            // so the rows in the control are its own work.
            ASSERT_TRUE(workspace().use(file, {.alias = "f"}));
        }
    } form(dir / "plan.dbf");
    ASSERT_TRUE(run_with(form, [&] {
        ASSERT_TRUE(form.c->loaded());
        ASSERT_EQ(form.c->count(), 2);
        // The account is shown as sint at its full width, a point, and ana without its leading
        // blanks: "401 .2".
        QAbstractItemModel* m = form.c->model();
        ASSERT_EQ(m->columnCount(), 2);
        // Ordered by the account key; the account, then its name.
        EXPECT_EQ(m->index(0, 0).data().toString().trimmed().toStdString(), "401 .2");
        EXPECT_EQ(m->index(0, 1).data().toString().trimmed().toStdString(), "Furnizori");
        // The cast gives null if the drop-down list is not a table view, and the column widths can
        // be checked on a table view alone.
        auto* list = qobject_cast<QTableView*>(form.c->view());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->columnWidth(0), 150);
        EXPECT_EQ(list->columnWidth(1), 200);
        form.c->setCurrentIndex(1);
        // Row 1 is account 5121 after sorting. The value is the whole key, inner blanks included,
        // and not the text shown.
        EXPECT_EQ(std::string(base::rtrim(form.c->value().as_text())), "5121    1");
    }));
}

TEST_F(Gui2, APictureControlPaintsAGridColumn) {
    // One plain colour, and PNG loses nothing, so the pixel read from the screen can be compared
    // exactly.
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(red.save(&buf, "PNG"));
    struct picture_form : formb {
        QByteArray png;
        grd* g;
        forms::gridimage* img;
        explicit picture_form(QByteArray p) : png(std::move(p)) {
            g = new grd(this);
            g->setGeometry(10, 10, 400, 200);
            img = new forms::gridimage(this);
            // The control stays hidden: it serves as the painter of the column and is not shown in
            // a place of its own.
            img->hide();
            // Names the field with the picture. The column below is given no control source and
            // takes it from here.
            img->mycontrolsource = "poza";
        }
        bool Init() override {
            if (!formb::Init()) return false;
            auto c = workspace().create_cursor("poze", {tables::fchar("den", 10), tables::fmemo("poza")});
            if (!c) return false;
            (void)(*c)->append_blank();
            (void)(*c)->replace("den", Value("rosu"));
            (void)(*c)->replace("poza", Value(std::string(png.constData(), static_cast<size_t>(png.size()))));
            (void)(*c)->go_top();
            g->set_record_source(workspace(), "poze");
            // The empty first entry is the control source; set_columns fills it from the picture
            // control, as the test checks.
            grd::column pic{"", "Poza", 120, ""};
            pic.picture = img;
            g->set_columns({{"poze.den", "Den", 100, ""}, pic});
            return check(g->requery(), "pictures");
        }
    } form(png);
    ASSERT_TRUE(run_with(form, [&] {
        // Lets pending events run, so that the grid is laid out and painted before it is measured
        // and grabbed.
        guitest::settle(50);
        EXPECT_EQ(form.g->columns()[1].control_source, "poza");
        QRect cell = form.g->visualRect(form.g->grid_model()->index(0, 1));
        ASSERT_FALSE(cell.isEmpty());
        // visualRect gives coordinates of the viewport, so the viewport and not the whole grid is
        // what gets grabbed.
        QImage shot = form.g->viewport()->grab().toImage();
        EXPECT_EQ(QColor(shot.pixel(cell.center())), QColor(Qt::red));
    }));
}

TEST_F(Gui2, TheFormsSaveAsksBeforeOverwritingAnotherStationsRow) {
    fs::create_directories(dir / "FIRMA");
    app.calefis = dir / "FIRMA";
    {
        auto t = tables::Table::create(dir / "FIRMA" / "docs.dbf", {tables::fchar("den", 10), tables::fnum("suma", 8)});
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->append_blank());
        ASSERT_TRUE((*t)->replace("den", Value("a")));
    }
    // Plays another station with a real second process, which opens the table for itself and
    // shares no buffers with the form. Returns 0 when its write went through.
    auto other_station = [&](int suma) {
        pid_t pid = fork();
        if (pid == 0) {
            auto t = tables::Table::open(dir / "FIRMA" / "docs.dbf");
            // _exit leaves without running destructors or exit handlers, which in the child are
            // copies of the test program's own. That is why the flush is explicit. The exit code
            // is 0 only if each step succeeded.
            _exit(t && (*t)->go(1) && (*t)->replace("suma", Value(suma)) && (*t)->flush() ? 0 : 1);
        }
        int st = 0;
        // Waiting makes the order certain: the other station's write is finished before the form
        // saves.
        waitpid(pid, &st, 0);
        // 99 marks a child that did not end by itself, so it differs from the child's own 0 and 1.
        return WIFEXITED(st) ? WEXITSTATUS(st) : 99;
    };
    // Reads through a fresh handle, so a change still waiting in the form's buffer does not show.
    auto on_disk = [&] {
        auto t = tables::Table::open(dir / "FIRMA" / "docs.dbf");
        return t && (*t)->go(1) ? std::string(base::rtrim((*t)->get("den")->as_text())) : "<none>";
    };
    formb form;
    form.Load();
    auto t = form.workspace().use(dir / "FIRMA" / "docs.dbf", {.alias = "docs"});
    ASSERT_TRUE(t);
    // Buffered, so the replace below stays in the form until save and the other station can write
    // in between.
    ASSERT_TRUE((*t)->set_buffering(3));
    // Answering No leaves "a" on disk, answering Yes puts "mine" there. No comes first, while the
    // original value is still in the file.
    for (auto [answer, expect] : {std::pair{QMessageBox::No, "a"}, {QMessageBox::Yes, "mine"}}) {
        ASSERT_TRUE((*t)->go(1));
        ASSERT_TRUE((*t)->replace("den", Value("mine")));
        // A different number each time, 5 and then 6, so the row on disk really changes after the
        // form has read it.
        ASSERT_EQ(other_station(expect[0] == 'a' ? 5 : 6), 0);
        std::vector<std::string> texts;
        // Arranged before save, because the question is modal and save does not return until it is
        // answered.
        answer_next_box(answer, &texts);
        form.save();
        EXPECT_EQ(texts, std::vector<std::string>{std::string(forms::save_question)});
        EXPECT_EQ(on_disk(), expect);
    }
    // A procedure's forced write does not ask.
    ASSERT_TRUE((*t)->replace("den", Value("proc")));
    ASSERT_EQ(other_station(7), 0);
    auto r = form.updaterows();
    ASSERT_TRUE(r);
    // r tells whether the call worked at all, *r whether the rows were written.
    EXPECT_TRUE(*r);
    EXPECT_EQ(on_disk(), "proc");
}

TEST_F(Gui2, PerFormSettingsGoThroughTheConfigurationStore) {
    auto make_config = [&] {
        auto t = tables::Table::create(dir / "config.dbf", {tables::fnum("nr_lucr", 2), tables::fnum("crt", 5),
                                                             tables::fchar("user", 25), tables::fnum("val1", 16, 4),
                                                             tables::fchar("val2", 50), tables::fmemo("val3")});
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->append_blank());  // another user's row of the same item
        ASSERT_TRUE((*t)->replace("crt", Value(77)));
        ASSERT_TRUE((*t)->replace("user", Value("ION")));
        tables::TagInfo tag;
        tag.name = "crt";
        // STR pads each number to a fixed width, which keeps the parts of the key apart: nr_lucr 0
        // and crt 77 give " 0   77".
        tag.key_text = "STR(NR_LUCR,2)+STR(CRT,5)";
        ASSERT_TRUE((*t)->add_tag(tag));
        tag.name = "user";
        // The same key with the user at the end, so that rows of one item can be told apart by
        // user.
        tag.key_text = "STR(NR_LUCR,2)+STR(CRT,5)+USER";
        ASSERT_TRUE((*t)->add_tag(tag));
    };
    make_config();
    struct settings_form : formb {
        explicit settings_form(int id) {
            // The form id is the item number under which the settings are stored: 77 matches the
            // crt of the row already in the table.
            HelpContextID = id;
            // The text holds the very character that separates the entries in the store, and ends
            // in a blank; the first must survive the round trip, the second is trimmed.
            props.declare("l_Nume", forms::prop_type::text, Value("a|b "));
            props.declare("l_suma", forms::prop_type::number, Value(12.5));
            props.declare("l_ok", forms::prop_type::logical, Value(true));
            props.declare("l_data", forms::prop_type::date, Value(base::make_date(2024, 12, 31)));
        }
        void open_store(const fs::path& p) {
            Load();
            ASSERT_TRUE(workspace().use(p, {.alias = "config"}));
            ASSERT_TRUE(workspace().table("config")->set_buffering(3));
        }
    };
    {
        // This form is gone before the next one is made, so what g finds can have come from the
        // table only.
        settings_form f(77);
        f.open_store(dir / "config.dbf");
        f.locale_save();
    }
    settings_form g(77);
    g.open_store(dir / "config.dbf");
    // Emptied first, so that values seen after locale_load were put there by it and are not the
    // ones set in the constructor.
    for (const char* n : {"l_nume", "l_suma", "l_ok", "l_data"}) ASSERT_TRUE(g.props.set(n, Value()));
    g.locale_load();
    EXPECT_EQ(g.props.get("l_nume").as_text(), "a|b");
    EXPECT_EQ(g.props.get("l_suma").as_number(), 12.5);
    EXPECT_TRUE(g.props.get("l_ok").as_bool());
    EXPECT_EQ(g.props.get("l_data").as_date(), base::make_date(2024, 12, 31));
    tables::Table* cfg = g.workspace().table("config");
    // The save added a row of its own instead of taking the one of ION, though both have the same
    // item number.
    ASSERT_EQ(cfg->row_count(), 2u);
    ASSERT_TRUE(cfg->go(2));
    // The separator inside the text is escaped with a backslash, numbers are written with four
    // decimals, logicals as .t., and dates with the day first; an entry ends with a bar.
    EXPECT_EQ(cfg->get("val3")->as_text(), "l_nume='a\\|b'|l_suma=12.5000|l_ok=.t.|l_data=31/12/2024|");
    ASSERT_TRUE(cfg->go(1));
    EXPECT_EQ(cfg->get("val3")->as_text(), "");

    // Without a form id nothing is read or written.
    settings_form none(0);
    none.open_store(dir / "config.dbf");
    // A value unlike the constructor's 12.5, so that a load from the store would show.
    ASSERT_TRUE(none.props.set("l_suma", Value(1)));
    none.locale_save();
    none.locale_load();
    EXPECT_EQ(none.workspace().table("config")->row_count(), 2u);
    EXPECT_EQ(none.props.get("l_suma").as_number(), 1);
}

TEST_F(Gui2, ReOpenFisTakesTheApplicationsAreasAndAliases) {
    fs::create_directories(dir / "FIRMA");
    fs::create_directories(dir / "FIRMA2");
    fs::create_directories(dir / "instal3");
    auto make = [](const fs::path& p) { ASSERT_TRUE(tables::Table::create(p, {tables::fchar("x", 4)})); };
    for (auto p : {dir / "FIRMA" / "lines.dbf", dir / "FIRMA" / "parts.dbf", dir / "FIRMA2" / "other.dbf",
                   dir / "instal3" / "install.dbf"})
        make(p);
    // Plays the application's workspace. Its areas are deliberately not in a row, so that the form
    // has to copy the area numbers and not just the order.
    tables::Workspace app_ws;
    ASSERT_TRUE(app_ws.use(dir / "FIRMA" / "lines.dbf", {.area = 3, .alias = "c"}));
    ASSERT_TRUE(app_ws.use(dir / "FIRMA" / "parts.dbf", {.area = 7, .alias = "parteneri"}));
    ASSERT_TRUE(app_ws.use(dir / "FIRMA2" / "other.dbf", {.area = 5, .alias = "o"}));
    ASSERT_TRUE(app_ws.use(dir / "instal3" / "install.dbf", {.area = 20, .alias = "install"}));
    tables::UseOptions nine;
    nine.area = 9;
    // A cursor and not one of the table files; it is expected to be left behind.
    ASSERT_TRUE(app_ws.create_cursor("crs", {tables::fchar("y", 2)}, nine));

    formb form;
    form.Load();
    // Area 7 is taken in the form by a different table, which has to give way to parteneri.
    ASSERT_TRUE(form.workspace().use(dir / "FIRMA2" / "other.dbf", {.area = 7, .alias = "mine"}));
    EXPECT_TRUE(form.re_open_fis(app_ws));
    tables::Workspace& ws = form.workspace();
    // Areas 5 and 9 of the application are not carried over, and the form's former table is gone
    // from 7.
    EXPECT_EQ(ws.used_areas(), (std::vector<int>{3, 7, 20}));
    for (int area : {3, 7, 20}) {
        EXPECT_EQ(ws.at(area)->alias(), app_ws.at(area)->alias()) << area;
        EXPECT_EQ(ws.at(area)->path(), app_ws.at(area)->path()) << area;
        EXPECT_EQ(ws.at(area)->buffering(), 3) << area;
        // Opened shared, as the application has the same files open at the same time.
        EXPECT_FALSE(ws.at(area)->exclusive());
    }
}

TEST_F(Gui2, CreateViewReplacesADefinitionAndOpensItOnce) {
    // Makes a view whose single row holds the given text, so that reading it tells which
    // definition was run.
    auto def = [](const char* text) {
        return tables::ViewDef{{tables::fchar("v", 10)}, [text](tables::ViewRun& run) -> base::Status {
                                   if (auto s = run.out.append_blank(); !s) return s;
                                   return run.out.replace("v", Value(text));
                               }};
    };
    formb form;
    form.Load();
    ASSERT_TRUE(form.create_view("vedere", def("first")));
    tables::Workspace& ws = form.workspace();
    ASSERT_TRUE(ws.is_view("VEDERE"));
    // Remembered to check that the second definition takes the place of the first instead of
    // opening another area. Names differ in case on purpose: they mean the same view.
    const int area = ws.area_of("VEDERE");
    ASSERT_TRUE(form.create_view("Vedere", def("second")));
    EXPECT_EQ(ws.used_areas(), std::vector<int>{area});
    ASSERT_TRUE(ws.requery("vedere"));
    EXPECT_EQ(std::string(base::rtrim(ws.table("vedere")->get("v")->as_text())), "second");
    // A definition with neither fields nor a function is refused.
    EXPECT_FALSE(form.create_view("bad", tables::ViewDef{}));
}

TEST_F(Gui2, FieldCopiesIntoFormProperties) {
    auto t = tables::Table::create(dir / "row.dbf", {tables::fchar("den", 10, true), tables::fnum("suma", 8, 2),
                                                      tables::fint("nr"), tables::fdate("data")});
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->append_blank());
    // den was created to accept null, so the copy of a null text can be tried.
    ASSERT_TRUE((*t)->replace("den", Value::null_of(tables::Kind::Text)));
    ASSERT_TRUE((*t)->replace("suma", Value(3.5)));
    ASSERT_TRUE((*t)->replace("data", Value(base::make_date(2025, 3, 1))));
    // Closes the file before the form opens it.
    t->reset();
    formb form;
    form.Load();
    // An alias that is not open is passed over quietly: no fields are collected.
    form.dbf2thsf("nothing");
    EXPECT_TRUE(form.cimpurile.empty());
    ASSERT_TRUE(form.workspace().use(dir / "row.dbf", {.alias = "r"}));
    ASSERT_TRUE(form.workspace().table("r")->go_top());
    form.dbf2thsf("r");
    ASSERT_EQ(form.cimpurile.size(), 4u);
    std::vector<std::string> texts;
    answer_next_box(QMessageBox::Ok, &texts);
    // With datetime_date still off, the date field brings up the message and its property stays
    // null, while the other fields are copied. A null text arrives as an empty one, and the
    // untouched nr as 0.
    form.dbf1thsf("r");
    EXPECT_EQ(texts, std::vector<std::string>{"tip neprevazut in procedura GEN_VARB, variab=DATA tipul=D"});
    EXPECT_EQ(form.props.get("den").as_text(), "");
    EXPECT_EQ(form.props.get("suma").as_number(), 3.5);
    EXPECT_EQ(form.props.get("nr").as_number(), 0);
    EXPECT_TRUE(form.props.get("data").is_null());
    // With this on a date is copied like the other types, so no answer to a box is arranged for
    // the next call.
    form.datetime_date = true;
    form.dbf1thsf("r");
    EXPECT_EQ(form.props.get("data").as_date(), base::make_date(2025, 3, 1));
}

TEST_F(Gui2, Open1fChecksTheRegistryAndTheArea) {
    // The registry the build lays out; its files are only read.
    const fs::path instal = testsupport::runtime_dir() / "instal3";
    ASSERT_TRUE(fs::exists(instal / "install.dbf"));
    app.caleins = instal;
    ASSERT_TRUE(tables::Table::create(dir / "busy.dbf", {tables::fchar("x", 2)}));
    formb form;
    form.Load();
    tables::Workspace& ws = form.workspace();
    // Area 3 is the one the letter c stands for, so the later attempt to open under c finds it
    // taken.
    ASSERT_TRUE(ws.use(dir / "busy.dbf", {.area = 3, .alias = "held"}));
    EXPECT_TRUE(form.open1f(999, "HELD"));  // an alias in use: true at once, whatever the number
    std::vector<std::string> texts;
    answer_next_box(QMessageBox::Ok, &texts);
    // The number is looked up in the registry first; 999 is not there.
    EXPECT_FALSE(form.open1f(999, "x"));
    answer_next_box(QMessageBox::Ok, &texts);
    // 200 is in the registry, but the area is not free. The refusal names the file that holds it,
    // and that table stays open.
    EXPECT_FALSE(form.open1f(200, "c"));
    EXPECT_EQ(texts, (std::vector<std::string>{"nu gasesc 999 in install", "nu se poate deschide fisierul config in zona c este ocupata " +
                                                                               (dir / "busy.dbf").string()}));
    // open1f opened the registry by itself on the way, in area 20 and for reading only.
    EXPECT_EQ(ws.area_of("install"), 20);
    EXPECT_TRUE(ws.table("install")->read_only());

    // The configuration store of a new company folder: created by the data-file layer, then
    // open under the form's alias in the lowest free area, row-buffered.
    fs::create_directories(dir / "FIRMA");
    app.calefis = dir / "FIRMA";
    app.data = base::make_date(2025, 3, 1);
    EXPECT_TRUE(form.open1f(200, "setari"));
    ASSERT_TRUE(ws.used("setari"));
    EXPECT_EQ(ws.area_of("setari"), 1);
    EXPECT_EQ(ws.current()->alias(), "setari");
    EXPECT_EQ(ws.table("setari")->buffering(), 3);
    EXPECT_EQ(ws.table("setari")->path().parent_path(), dir / "FIRMA");
}

TEST_F(Gui2, Open1fFallsBackOnTheApplicationsDataLayer) {
    const fs::path instal = testsupport::runtime_dir() / "instal3";
    ASSERT_TRUE(fs::exists(instal / "install.dbf"));
    fs::create_directories(dir / "FIRMA");
    // A full application with a workspace of its own, put in place of the fixture's for the rest
    // of this test.
    core::app suite;
    suite.caleins = instal;
    suite.calefis = dir / "FIRMA";
    suite.caletemp = dir.path();
    suite.cale_prg = dir.path();
    suite.w_ro = false;
    suite.data = base::make_date(2025, 3, 1);
    core::scoped_goapp use_suite(suite);
    tables::UseOptions reg;
    reg.area = 20;
    reg.alias = "install";
    reg.read_only = true;
    // Here the test opens the registry itself, in the application's workspace and ordered by crt.
    auto r = suite.workspace().use(instal / "install.dbf", reg);
    ASSERT_TRUE(r);
    ASSERT_TRUE((*r)->set_order("crt"));
    // A form whose own layer cannot open the table.
    struct own_layer_fails : formb {
        // Fails for whatever number is asked, so a success of open1f can only come by way of the
        // application.
        base::Status open_fis(int, base::Date) override { return base::make_error(1, "not here"); }
    } form;
    form.Load();
    EXPECT_TRUE(form.open1f(200, "b"));
    tables::Workspace& ws = form.workspace();
    // The alias b leads to area 2, as c led to area 3 in the test above.
    EXPECT_EQ(ws.area_of("b"), 2);
    EXPECT_EQ(ws.table("b")->path().parent_path(), dir / "FIRMA");
    EXPECT_EQ(ws.table("b")->buffering(), 3);
    EXPECT_EQ(suite.workspace().used_areas(), std::vector<int>{20});  // the application's areas as they were
}

TEST_F(Gui2, TheReadOnlyListShowsEveryRowAndRefusesEdits) {
    // Without this flag the test would pass even if the window did not appear, since the checks
    // are inside the callback.
    bool seen = false;
    // Registered before show_list is called, because that call blocks until the window is closed.
    guitest::on_next_modal([&](QWidget* w) {
        seen = true;
        EXPECT_EQ(w->objectName().toStdString(), "read_only_list");
        EXPECT_EQ(w->windowTitle().toStdString(), "Facturi");
        auto* grid = w->findChild<QTableWidget*>();
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        ASSERT_EQ(grid->rowCount(), 2);
        ASSERT_EQ(grid->columnCount(), 3);
        EXPECT_EQ(grid->horizontalHeaderItem(1)->text().toStdString(), "data");
        EXPECT_EQ(grid->item(1, 0)->text().toStdString(), "F2");
        EXPECT_EQ(grid->item(1, 2)->text().toStdString(), "2");
        EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);
        grid->setCurrentCell(0, 0);
        // F2 is the key that starts editing in Qt's item views; no editor may open, and the text
        // must be as before.
        QTest::keyClick(grid, Qt::Key_F2);
        EXPECT_EQ(grid->item(0, 0)->text().toStdString(), "F1");
        // Closes the window, which lets show_list return.
        static_cast<QDialog*>(w)->accept();
    });
    ui.show_list("Facturi", {"nrf", "data", "tip_art"}, {{"F1", "01/04/2017", "1"}, {"F2", "02/04/2017", "2"}});
    EXPECT_TRUE(seen);
}
