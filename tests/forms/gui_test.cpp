// The forms on real tables, driven by real key presses and mouse clicks, with the Qt side of
// the ui seam answering through its own dialogs.
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>

#include "base/clock.h"
#include "core/app.h"
#include "core/fatal.h"
#include "core/tempdir.h"
#include "forms/keys.h"
#include "forms/qt/buttons.h"
#include "forms/qt/controls.h"
#include "forms/qt/form2.h"
#include "forms/qt/formbrow.h"
#include "forms/qt/grd.h"
#include "forms/qt/grdfiltru.h"
#include "forms/qt/guard.h"
#include "forms/qt/qtui.h"
#include "gui_support.h"
#include "support/test_support.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;
using namespace forms::qt;
using guitest::answer_next_box;
using guitest::on_next_modal;
using guitest::run_with;
using tables::Value;
using testsupport::read_file;
using testsupport::TempDir;

namespace {

// A table of `rows` invoices: id (auto-increment), nrf, data, den, suma.
void make_invoices(const fs::path& file, int rows) {
    using namespace tables;
    // Values depend only on the row number and the row count, so the tests can state exact counts.
    // Field order matters too: the text export is checked by the position of suma as the fifth
    // field.
    auto t = Table::create(file, {fint("id", true), fchar("nrf", 10), fdate("data"), fchar("den", 40),
                                  fnum("suma", 12, 2)});
    ASSERT_TRUE(t) << t.error().message;
    const char* names[] = {"Beta SRL", "alfa SA", "O'Brien & Co", "Gama [x]", "delta"};
    // 37 shares no factor with the row counts used here, so nrf is a shuffled run without
    // duplicates. Days stop at 28, which fits any month. Amounts repeat in sevens, from -250 (i =
    // 7) to 351.50 (i = 6), and so give ties for a second sort key.
    for (int i = 1; i <= rows; ++i) {
        ASSERT_TRUE((*t)->append_blank());
        (void)(*t)->replace("nrf", Value("F" + std::to_string(1000 + (i * 37) % rows)));
        (void)(*t)->replace("data", Value(base::make_date(2024, 1 + i % 12, 1 + i % 28)));
        (void)(*t)->replace("den", Value(std::string(names[i % 5]) + " " + std::to_string(i)));
        (void)(*t)->replace("suma", Value((i % 7) * 100.25 - 250));
    }
}

// Fixture that gives each test its own folder, application state and ui. Members are destroyed in
// reverse order, so the two scoped objects go before the application and the ui they refer to, and
// the folder goes last.
class Gui : public ::testing::Test {
protected:
    void SetUp() override {
        core::set_temp_root(dir.path());
        app.caleins = dir.path();
        app.cale_prg = dir.path();
        // The stop state is not a member of the fixture, so it is cleared here in case an earlier
        // test left it set.
        reset_stop();
        // Documents are recorded in `opened` instead of being shown, so a test can inspect the
        // exported files.
        set_document_opener([this](const fs::path& p) {
            opened.push_back(p);
            return true;
        });
    }
    void TearDown() override {
        core::set_temp_root({});
        // The opener captures this fixture, so it must be taken out before the fixture is
        // destroyed.
        set_document_opener({});
    }

    TempDir dir;
    core::application app;
    core::scoped_goapp use_app{app};
    qt_ui ui;
    platform::ScopedUi use_ui{ui};
    std::vector<fs::path> opened;
};

// The edit dialog of the list below: one text box for `den`.
class edit_form : public form2 {
public:
    edit_form(QWidget* parent, fs::path file) : form2(parent), file_(std::move(file)) {
        Txt1 = new textb(this);
        Txt1->setObjectName("Txt1");
        Txt1->setGeometry(10, 10, 300, 24);
    }
    void Load() override {
        form2::Load();
        // Opens the file under alias t, the name by which Init and save_action look the table up.
        // A failed open is turned into an error for check.
        check(workspace().use(file_, {.alias = "t", .select = true}).ok() ? base::Status{} : base::Status{base::Error{1, "use"}},
              "edit.load");
    }
    bool Init() override {
        if (!form2::Init()) return false;
        // Kept apart for the tests, because save_action overwrites id_h when it adds a row.
        opened_with = id_h;
        if (id_h != 0) {
            tables::Table* t = workspace().table("t");
            // The search leaves the table standing on the matching row, and save_action relies on
            // that when it replaces den. If no row matches, the loop ends at eof.
            for ((void)t->go_top(); !t->eof(); (void)t->skip(1))
                if (static_cast<int64_t>(t->get("id")->as_number()) == id_h) break;
            Txt1->setText(QString::fromStdString(t->get("den")->as_text()).trimmed());
        }
        return true;
    }
    void save_action() override {
        tables::Table* t = workspace().table("t");
        // Zero means a new row. It is appended only on saving, so a cancelled add leaves the table
        // untouched; its auto-increment id is then read back into id_h.
        if (id_h == 0) {
            check(t->append_blank(), "edit.save");
            id_h = static_cast<int64_t>(t->get("id")->as_number());
        }
        check(t->replace("den", Value(Txt1->text().toStdString())), "edit.save");
        check(t->flush(), "edit.save");
        // The modified marker is cleared once the write has been flushed, and only then does the
        // form close.
        samodificat(forms::key::saved);
        release();
    }
    textb* Txt1;
    // The start value -1 tells a dialog whose Init has not got this far from one opened with 0 to
    // add a row.
    int64_t opened_with = -1;

private:
    fs::path file_;
};

// A list form over the invoices.
class list_form : public formbrow {
public:
    explicit list_form(fs::path file, QWidget* parent = nullptr) : formbrow(parent), file_(std::move(file)) {
        // nume_id names the field that identifies a row, and forma_modi the edit dialog. The
        // latter must match the name given to register_form.
        nume_id = "id";
        forma_modi = "edit_form";
        set_Caption("Facturi");
    }
    void Load() override {
        formbrow::Load();
        auto t = workspace().use(file_, {.alias = "t", .select = true});
        // ASSERT_TRUE returns from Load on failure, so the grid is not pointed at a table that did
        // not open.
        ASSERT_TRUE(t) << t.error().message;
        // The table has to be open under alias t by now, since the source and the column
        // expressions below refer to it by that alias.
        Grd1->set_record_source(workspace(), "t");
        Grd1->set_columns({{"t.nrf", "Nr.document", 90, ""},
                           {"t.data", "din data", 90, ""},
                           {"t.den", "Denumire", 220, ""},
                           {"t.suma", "Suma", 100, ""}});
    }
    bool Init() override {
        // req1 runs only after the base Init has accepted the form; a refusal is passed on
        // unchanged.
        if (!formbrow::Init()) return false;
        req1();
        return true;
    }
    void stg1() override {
        tables::Table* t = Grd1->table();
        // At eof there is no row to delete. Otherwise the deletion is flushed before req1
        // refreshes the list.
        if (t->eof()) return;
        check(t->delete_row(), "list.stg1");
        check(t->flush(), "list.stg1");
        req1();
    }
    // Text of a field in the current row, with trailing blanks cut. A number goes through long
    // long, so 301.0 reads "301". For a text of blanks only, find_last_not_of gives npos, npos + 1
    // wraps to 0 and the result is empty.
    std::string current(const char* field) {
        tables::Table* t = Grd1->table();
        if (t->eof()) return "<eof>";
        auto v = t->get(field);
        std::string s = v->kind() == tables::Kind::Number ? std::to_string(static_cast<long long>(v->as_number()))
                                                          : v->as_text();
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    // The values of a column down the grid.
    std::vector<std::string> column(int c, size_t n = 5) {
        // Reads the displayed text through the grid's model, so the result follows the sort on
        // screen. It stops after n rows, or earlier when the model has fewer.
        std::vector<std::string> out;
        for (int r = 0; r < Grd1->grid_model()->rowCount() && out.size() < n; ++r)
            out.push_back(Grd1->grid_model()->index(r, c).data().toString().toStdString());
        return out;
    }

private:
    fs::path file_;
};

// A key press in a widget of the active window (a window manager activates the form under a
// dialog that closes; the offscreen platform does not).
void press(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    // Activation runs the event loop for a moment, so it is skipped when the window is already the
    // active one.
    if (QApplication::activeWindow() != w->window()) guitest::activate(w->window());
    QTest::keyClick(w, k, m);
}

// A click on a column header of a grid.
void click_header(QTableView* g, int column, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QHeaderView* h = g->horizontalHeader();
    // Aims at the middle of the section, because a press near its edge would start resizing the
    // column. The click goes to the viewport, where a QHeaderView, being a scroll area, receives
    // its mouse events.
    QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, m, at);
}

}  // namespace

// Takes one list form through add, modify, cancel and delete with the keyboard. A key press that
// opens a dialog returns only after the dialog has closed, so the reaction is scheduled first and
// the list can be checked right after the press.
TEST_F(Gui, BrowseFormAddModifyDeleteAndEscape) {
    make_invoices(dir / "fact.dbf", 300);
    const fs::path file = dir / "fact.dbf";
    edit_form* last_edit = nullptr;
    // The factory refers to locals of this test. It notes the newest dialog in last_edit, which is
    // later only compared with null, as the dialog itself may be gone by then.
    register_form("edit_form", [&](QWidget* parent) {
        auto f = std::make_unique<edit_form>(parent, file);
        last_edit = f.get();
        return f;
    });
    list_form form(file);
    bool closed_by_escape = false;
    ASSERT_TRUE(run_with(form, [&] {
        EXPECT_EQ(form.lbl_inregistrari->text().toStdString(), "300 inregistari");
        EXPECT_EQ(form.Grd1->current_row(), 0u);
        // An open form keeps this timer off; the end of the test checks that it comes back on.
        EXPECT_TRUE(core::goapp().timer1_enabled() == false);

        // F2: a new row through the edit dialog; the list stands on it afterwards.
        on_next_modal([&](QWidget* w) {
            auto* e = dynamic_cast<edit_form*>(w);
            ASSERT_NE(e, nullptr);
            // Zero is the id that a dialog opened for adding receives.
            EXPECT_EQ(e->opened_with, 0);
            QTest::keyClicks(e->Txt1, "Nou SRL");
            EXPECT_TRUE(e->sa_modificat());
            EXPECT_EQ(e->windowTitle().left(2).toStdString(), "* ");
            // F5 has to lead to save_action, the one place in the dialog that appends a row; the
            // count of 301 below depends on it.
            press(e->Txt1, Qt::Key_F5);
        });
        press(form.Grd1, Qt::Key_F2);
        EXPECT_EQ(form.lbl_inregistrari->text().toStdString(), "301 inregistari");
        EXPECT_EQ(form.current("den"), "Nou SRL");
        // The auto-increment id continues after the 300 rows made at the start.
        EXPECT_EQ(form.current("id"), "301");

        // F3 on it, then Escape without changes: the dialog closes without a question.
        ASSERT_TRUE(form.Grd1->go_row(10));
        // Taken before the dialog opens, so that the dialog's id and the list's position
        // afterwards are both compared with the same row.
        std::string id = form.current("id");
        on_next_modal([&](QWidget* w) {
            auto* e = dynamic_cast<edit_form*>(w);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(std::to_string(e->opened_with), id);
            press(e->Txt1, Qt::Key_Escape);
        });
        press(form.Grd1, Qt::Key_F3);
        EXPECT_EQ(form.current("id"), id);

        // F3, a change, Escape: the question; No keeps the dialog, then Yes gives up the change.
        std::vector<std::string> asked;
        on_next_modal([&](QWidget* w) {
            auto* e = dynamic_cast<edit_form*>(w);
            ASSERT_NE(e, nullptr);
            QTest::keyClicks(e->Txt1, "x");
            // Scheduled from inside the dialog's own action, so the dialog counts as the window
            // below and only a box above it can match.
            answer_next_box(QMessageBox::No, &asked);
            press(e->Txt1, Qt::Key_Escape);
            EXPECT_TRUE(e->isVisible());
            // The first answer has been used up, so the second Escape needs one of its own.
            answer_next_box(QMessageBox::Yes, &asked);
            press(e->Txt1, Qt::Key_Escape);
        });
        press(form.Grd1, Qt::Key_F3);
        EXPECT_EQ(asked, (std::vector<std::string>{"renuntati la modificari ?", "renuntati la modificari ?"}));
        EXPECT_EQ(form.current("id"), id);

        // F4 deletes through the form's stg1; F7 and F8 press nothing.
        press(form.Grd1, Qt::Key_F4);
        // 301 rows less the deleted one.
        EXPECT_EQ(form.lbl_inregistrari->text().toStdString(), "300 inregistari");
        press(form.Grd1, Qt::Key_F7);
        press(form.Grd1, Qt::Key_F8);

        // A disabled Add button is not pressed by F2.
        form.Btnou1->setEnabled(false);
        // No reaction is scheduled here: a dialog opened by mistake would stay unanswered and
        // block the press.
        press(form.Grd1, Qt::Key_F2);
        EXPECT_EQ(form.lbl_inregistrari->text().toStdString(), "300 inregistari");

        press(form.Grd1, Qt::Key_Escape);
        // Sampled inside the steps, because run_with closes a form that is still open and would
        // hide an Escape that did nothing.
        closed_by_escape = !form.isVisible();
    }));
    EXPECT_TRUE(closed_by_escape);
    // The last form closed: the timer runs again.
    EXPECT_TRUE(app.timer1_enabled());
    EXPECT_NE(last_edit, nullptr);
}

TEST_F(Gui, HeaderClicksSortTheGridNotTheTable) {
    make_invoices(dir / "fact.dbf", 200);
    list_form form(dir / "fact.dbf");
    ASSERT_TRUE(run_with(form, [&] {
        grd* g = form.Grd1;
        click_header(g, 2);  // den
        // Asks for 200 rows, as the default would return only five. The comparison goes byte by
        // byte, so capitals come first: Beta and Gama stand before alfa and delta.
        auto den = form.column(2, 200);
        EXPECT_TRUE(std::is_sorted(den.begin(), den.end()));
        EXPECT_TRUE(g->grid_model()->headerData(2, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());

        click_header(g, 1);  // data: by date, not by the day-first text
        std::vector<base::Date> days;
        // Turns the displayed text back into dates before comparing. As text, 02/03 would sort
        // before 13/01 although it is the later day.
        for (int r = 0; r < 200; ++r)
            days.push_back(base::from_dmy(g->grid_model()->index(r, 1).data().toString().toStdString()));
        EXPECT_TRUE(std::is_sorted(days.begin(), days.end()));
        // A plain click replaces the earlier sort, so den loses its bold heading.
        EXPECT_FALSE(g->grid_model()->headerData(2, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());

        // Shift+click on suma: suma alone; Shift+click on nrf: suma then nrf; both bold.
        click_header(g, 3, Qt::ShiftModifier);
        click_header(g, 0, Qt::ShiftModifier);
        auto bold = [&](int c) { return g->grid_model()->headerData(c, Qt::Horizontal, Qt::FontRole).value<QFont>().bold(); };
        EXPECT_TRUE(bold(3) && bold(0));
        EXPECT_FALSE(bold(1) || bold(2));
        // Pairs compare the amount first and nrf only where amounts are equal, which is the
        // two-key order expected. The 200 rows share seven amounts, so nrf decides many of the
        // comparisons.
        std::vector<std::pair<double, std::string>> keys;
        for (int r = 0; r < 200; ++r)
            keys.emplace_back(g->grid_model()->index(r, 3).data().toString().toDouble(),
                              g->grid_model()->index(r, 0).data().toString().toStdString());
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        EXPECT_LT(keys.front().first, 0);  // negative amounts first

        // The shared table gained no tag and keeps its order.
        EXPECT_TRUE(g->table()->tags().empty());
        EXPECT_TRUE(g->table()->order().empty());
    }));
}

TEST_F(Gui, IncrementalSearchFindsARow) {
    make_invoices(dir / "fact.dbf", 120);
    list_form form(dir / "fact.dbf");
    ASSERT_TRUE(run_with(form, [&] {
        grd* g = form.Grd1;
        g->setFocus();
        // Puts the current cell in den, the column whose values the typed text is meant to match.
        g->setCurrentIndex(g->grid_model()->index(0, 2));
        on_next_modal([&](QWidget* w) {
            auto* c = qobject_cast<cautator*>(w);
            ASSERT_NE(c, nullptr);
            // The key that opened the search box is already in it, so the keys typed next complete
            // "gama [x] 3". The row found begins with a capital, which means that case is ignored.
            EXPECT_EQ(c->edit()->text().toStdString(), "g");
            EXPECT_EQ(g->sir_caut, "g");
            QTest::keyClicks(c->edit(), "ama [x] 3");
            press(c->edit(), Qt::Key_Return);
        });
        press(g, Qt::Key_G);
        // Only ten characters are compared, because rows 3, 33 and 38 share this beginning.
        EXPECT_EQ(form.current("den").substr(0, 10), "Gama [x] 3");
        // An arrow key or a Ctrl combination opens nothing; Enter moves one row down.
        auto row = g->current_row();
        press(g, Qt::Key_Return);
        EXPECT_EQ(g->current_row(), *row + 1);
        press(g, Qt::Key_C, Qt::ControlModifier);
        // The form is still the topmost modal window, which shows that Ctrl+C opened no search
        // box.
        EXPECT_EQ(QApplication::activeModalWidget(), &form);
        // Enter on the last row goes past it; another Enter does nothing.
        ASSERT_TRUE(g->go_row(g->row_count() - 1));
        press(g, Qt::Key_Return);
        EXPECT_TRUE(g->table()->eof());
        press(g, Qt::Key_Return);
        EXPECT_TRUE(g->table()->eof());
    }));
}

// The operator belongs to a column and moves on by one with a header click; the five clicks here
// lead round to "incepe cu..." again. The expected counts rest on 100 rows with five names, twenty
// rows for each name.
TEST_F(Gui, FilterRowOperatorsWildcardsAndQuotes) {
    make_invoices(dir / "fact.dbf", 100);
    list_form form(dir / "fact.dbf");
    ASSERT_TRUE(run_with(form, [&] {
        grdfiltru* f = form.Grdfiltru1;
        grd* g = form.Grd1;
        ASSERT_TRUE(f->lisattached);
        ASSERT_EQ(f->model()->columnCount(), 4);
        // QRect::bottom() is top + height - 1, so adding 1 gives the first pixel line below the
        // filter row, where the grid must begin.
        EXPECT_EQ(f->geometry().bottom() + 1, g->geometry().top());
        // Replaces the text of a filter cell and applies it with Enter. With an empty text no
        // character is typed but Enter is still pressed, which drops the column's condition.
        auto type = [&](int col, const char* text) {
            QLineEdit* cell = f->cell(col);
            cell->setFocus();
            cell->clear();
            QTest::keyClicks(cell, text);
            press(cell, Qt::Key_Return);
        };
        auto header = [&](int c) { return f->model()->headerData(c, Qt::Horizontal).toString().toStdString(); };

        type(2, "gama");  // "incepe cu...": a fifth of the rows
        EXPECT_EQ(g->row_count(), 20u);
        EXPECT_EQ(g->current_row(), 0u);
        type(2, "o'b*1");  // a quote is searched for, "*" is a wildcard: rows 12 and 17
        EXPECT_EQ(g->row_count(), 2u);
        click_header(f, 2);  // "se termina cu ..."
        EXPECT_EQ(header(2), "se termina cu ...");
        // The brackets are plain characters here. Row 3 ends in "[x] 3", while row 13 ends in "[x]
        // 13" and does not match.
        type(2, "[x] 3");
        EXPECT_EQ(g->row_count(), 1u);
        click_header(f, 2);  // "este egal": no wildcards
        type(2, "delta 14");
        EXPECT_EQ(g->row_count(), 1u);
        // Under this operator "*" stands for itself, so no row matches although twenty names begin
        // with delta.
        type(2, "delta*");
        EXPECT_EQ(g->row_count(), 0u);
        click_header(f, 2);  // "contine"
        type(2, "sa ?1");
        EXPECT_EQ(g->row_count(), 9u);  // "alfa SA 11", "alfa SA 21", ... "alfa SA 91"
        click_header(f, 2);  // "nu contine"
        type(2, "&");
        // One name in five contains "&", so 20 of the 100 rows drop out.
        EXPECT_EQ(g->row_count(), 80u);
        click_header(f, 2);
        EXPECT_EQ(header(2), "incepe cu...");

        // Two columns: a date prefix keeps its "/" characters.
        type(2, "");
        type(1, "01/");
        // The day is 1 + i % 28, so rows 28, 56 and 84 fall on the first of a month. Without this
        // check an empty result would pass the loop below.
        EXPECT_GT(g->row_count(), 0u);
        for (size_t r = 0; r < g->row_count(); ++r)
            EXPECT_EQ(g->grid_model()->index(static_cast<int>(r), 1).data().toString().left(3), "01/");
        // A text of blanks and "/" only leaves the column out.
        type(1, "  /  /    ");
        EXPECT_EQ(g->row_count(), 100u);
        EXPECT_TRUE(f->sir_filtru.empty());
        EXPECT_TRUE(g->table()->filter_text().empty());

        // The form's own condition combines with the row's.
        f->u_filtru_extern = "suma > 0";
        type(2, "alfa");
        for (size_t r = 0; r < g->row_count(); ++r)
            EXPECT_GT(g->grid_model()->index(static_cast<int>(r), 3).data().toString().toDouble(), 0);
        EXPECT_LT(g->row_count(), 20u);
        // A condition the engine refuses: the warning, and the earlier filter stays.
        const std::string before = g->table()->filter_text();
        f->u_filtru_extern = "nosuchfield > 1";
        // The answer is scheduled first, because filtreaza does not return until its warning has
        // been closed.
        answer_next_box(QMessageBox::Ok);
        f->filtreaza();
        EXPECT_EQ(g->table()->filter_text(), before);
        // The refused condition is expected on the clipboard as well.
        EXPECT_EQ(QApplication::clipboard()->text().toStdString().find("nosuchfield") != std::string::npos, true);
    }));
}

TEST_F(Gui, ControlEnablingForEveryKindAndTag) {
    // A form with one control for each kind and Tag, stored in `w` under the kind followed by the
    // Tag: "text2" is the text box with Tag "2", "text" the one with an empty Tag. The form is not
    // run; the test calls setallprop directly.
    struct probe : formb {
        std::map<std::string, QWidget*> w;
        QWidget* container;
        pagef* pages;
        probe() {
            resize(900, 600);
            int y = 0;
            for (const char* tag : {"", "2", "3", "4"}) {
                std::string t = tag;
                auto add = [&](QWidget* x, const std::string& kind, int col) {
                    // Kinds form the columns and Tags the rows, 110 and 30 pixels apart, so the
                    // controls do not overlap.
                    x->setGeometry(col * 110, y, 100, 22);
                    set_tag(x, t);
                    w[kind + t] = x;
                };
                add(new bt(this), "button", 0);
                add(new textb(this), "text", 1);
                auto* ro = new textb(this);
                ro->setReadOnly(true);
                add(ro, "readonly", 2);
                add(new editb(this), "edit", 3);
                add(new checkb(this), "check", 4);
                add(new cbo(this), "combo", 5);
                add(new listb(this), "list", 6);
                add(new grd(this), "grid", 7);
                add(new optg(this), "optg", 8);
                add(new labe(this), "label", 9);
                y += 30;
            }
            container = new QWidget(this);
            container->setGeometry(0, 200, 300, 60);
            // The Tag sits on the container while the text box inside has none. The last part of
            // the test expects that box to be left alone too.
            set_tag(container, "3");
            w["inside3"] = new textb(container);
            pages = new pagef(this);
            pages->setGeometry(0, 300, 400, 200);
            set_tag(pages, "3");
            // Page numbers count from one. Page 1 is there from the start and this call adds page
            // 2.
            pages->add_page("two");
            set_tag(pages->page(2), "2");
            w["page1"] = new textb(pages->page(1));
            w["page2"] = new textb(pages->page(2));
        }
    } f;
    auto en = [&](const std::string& k) { return f.w.at(k)->isEnabled(); };
    // Looks at the option buttons rather than at the group around them: one disabled button is
    // enough to make the answer false.
    auto group_enabled = [&](const std::string& k) {
        auto bs = static_cast<optg*>(f.w.at(k))->buttons();
        return std::all_of(bs.begin(), bs.end(), [](auto* b) { return b->isEnabled(); });
    };
    auto edit_ro = [&](const std::string& k) { return static_cast<QPlainTextEdit*>(f.w.at(k))->isReadOnly(); };

    // Both modes run on the same form, so the second pass also has to undo what the first one set.
    for (bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "editing" : "not editing");
        f.editmode = editing;
        f.setallprop();
        // setallprop reads the mode and must leave it as it was.
        EXPECT_EQ(f.editmode, editing);
        for (const char* kind : {"button", "text", "check", "combo", "list", "grid"}) {
            SCOPED_TRACE(kind);
            EXPECT_EQ(en(std::string(kind)), editing);
            EXPECT_EQ(en(std::string(kind) + "2"), !editing);
        }
        // With Tag "4" a button still follows the mode, while the text, check, combo, list and
        // grid controls stay disabled in both passes.
        EXPECT_EQ(en("button4"), editing);
        for (const char* kind : {"text4", "check4", "combo4", "list4", "grid4"}) EXPECT_FALSE(en(kind)) << kind;
        for (const char* tag : {"", "2", "3", "4"}) EXPECT_FALSE(en(std::string("readonly") + tag)) << tag;
        // Edit boxes follow the mode whatever their Tag, "2" inversely.
        for (const char* tag : {"", "3", "4"}) {
            EXPECT_EQ(en(std::string("edit") + tag), editing) << tag;
            EXPECT_EQ(edit_ro(std::string("edit") + tag), !editing) << tag;
        }
        EXPECT_EQ(en("edit2"), !editing);
        EXPECT_EQ(edit_ro("edit2"), editing);
        EXPECT_EQ(group_enabled("optg"), editing);
        EXPECT_EQ(group_enabled("optg2"), !editing);
        EXPECT_FALSE(group_enabled("optg4"));
        for (const char* tag : {"", "2", "3", "4"}) EXPECT_TRUE(en(std::string("label") + tag));
        // A page frame with Tag "3" is visited; its page with Tag "2" is set the other way.
        EXPECT_EQ(en("page1"), editing);
        EXPECT_EQ(en("page2"), !editing);
    }
    // Tag "3" leaves controls as they were: set them against the mode and run again.
    for (const char* k : {"button3", "text3", "check3", "combo3", "list3", "grid3", "inside3"}) f.w.at(k)->setEnabled(false);
    static_cast<optg*>(f.w.at("optg3"))->buttons()[0]->setEnabled(false);
    f.setallprop();
    for (const char* k : {"button3", "text3", "check3", "combo3", "list3", "grid3", "inside3"}) EXPECT_FALSE(en(k)) << k;
    EXPECT_FALSE(static_cast<optg*>(f.w.at("optg3"))->buttons()[0]->isEnabled());
}

TEST_F(Gui, LockedMonthOpensWithoutEditingAndNoDateRefuses) {
    make_invoices(dir / "fact.dbf", 10);
    // With w_ro set the form still opens, but outside edit mode: the three buttons checked first
    // are off, while modify, print, the grid and exit remain usable.
    app.w_ro = true;
    {
        list_form form(dir / "fact.dbf");
        ASSERT_TRUE(run_with(form, [&] {
            EXPECT_FALSE(form.editmode);
            EXPECT_FALSE(form.Btnou1->isEnabled());
            EXPECT_FALSE(form.Btstg1->isEnabled());
            EXPECT_FALSE(form.Btcontare1->isEnabled());
            EXPECT_TRUE(form.Btmodi1->isEnabled());
            EXPECT_TRUE(form.Btprint1->isEnabled());
            EXPECT_TRUE(form.Grd1->isEnabled());
            EXPECT_TRUE(form.Btexit1->isEnabled());
        }));
    }
    app.w_ro = false;
    // With no date set, run must show its message and return false instead of opening the list.
    app.data.reset();
    std::vector<std::string> texts;
    answer_next_box(QMessageBox::Ok, &texts);
    list_form refused(dir / "fact.dbf");
    // Called directly, not through run_with, as there are no steps to carry out in a form that
    // refuses to open.
    EXPECT_FALSE(refused.run());
    EXPECT_EQ(texts, (std::vector<std::string>{"programul a fost CANCEL"}));
}

TEST_F(Gui, FunctionKeysStayWithTheFormUnder) {
    make_invoices(dir / "fact.dbf", 20);
    list_form first(dir / "fact.dbf");
    int adds = 0;
    // Counts the clicks of the Add button itself, apart from whatever the click leads to.
    QObject::connect(first.Btnou1, &QAbstractButton::clicked, [&] { ++adds; });
    first.forma_modi.clear();  // Add then only says that no edit form is set
    ASSERT_TRUE(run_with(first, [&] {
        EXPECT_TRUE(formb::keys_bound());
        {
            // The second form is of the same class and has the first as its parent. Its closing
            // must not take the key bindings away from the first.
            list_form second(dir / "fact.dbf", &first);
            ASSERT_TRUE(run_with(second, [&] { EXPECT_TRUE(formb::keys_bound()); }));
        }
        // Done by hand because the bindings are checked before the next press, which would
        // otherwise have activated the window.
        guitest::activate(&first);
        EXPECT_TRUE(formb::keys_bound());
        // The closing form was the only one of its name apart from the first, which is not
        // counted: the timer runs again although the first is open.
        EXPECT_TRUE(app.timer1_enabled());
        answer_next_box(QMessageBox::Ok);
        press(first.Grd1, Qt::Key_F2);
        // Exactly one click: zero would mean that the key was lost, two that the closed form had
        // left a binding behind.
        EXPECT_EQ(adds, 1);
    }));
    // The bindings go when the last form closes.
    EXPECT_FALSE(formb::keys_bound());

    // With the new-version check switched off the timer stays off.
    app.s_verifica_versnoi = 1;
    list_form third(dir / "fact.dbf");
    ASSERT_TRUE(run_with(third, [] {}));
    EXPECT_FALSE(app.timer1_enabled());
}

TEST_F(Gui, CombosTrackChangesAndAddCheckedValues) {
    {
        // The surrounding block closes the table before the form opens the same file. The names
        // are stored as ALFA, ALBA, BETA, so index 1 in the combo is ALBA.
        auto t = tables::Table::create(dir / "tip.dbf", {tables::fchar("den", 20)});
        ASSERT_TRUE(t);
        for (const char* n : {"ALFA", "ALBA", "BETA"}) {
            ASSERT_TRUE((*t)->append_blank());
            ASSERT_TRUE((*t)->replace("den", Value(n)));
        }
    }
    struct combos : formb {
        fs::path file;
        cbo* c;
        cboincrement* inc;
        textb* other;
        // Starts as null, the value that the first focus change must recognise as unchanged.
        Value held;
        std::vector<std::string> calc;
        explicit combos(fs::path f) : file(std::move(f)) {
            c = new cbo(this);
            c->setGeometry(10, 10, 200, 24);
            inc = new cboincrement(this);
            inc->setObjectName("inc");
            inc->setGeometry(10, 40, 200, 24);
            other = new textb(this);
            other->setGeometry(10, 70, 200, 24);
        }
        void Load() override {
            formb::Load();
            ASSERT_TRUE(workspace().use(file, {.alias = "tip"}));
        }
        bool Init() override {
            if (!formb::Init()) return false;
            // The rows come from a function that copies tip into the cursor cs. Running it again
            // therefore picks up values that have been added to tip since.
            row_source rs{"cs", "tip", {"den"}, [](tables::Workspace& ws) -> base::Status {
                              auto cur = ws.create_cursor("cs", {tables::fchar("den", 20)});
                              if (!cur) return cur.error();
                              tables::Table* src = ws.table("tip");
                              for ((void)src->go_top(); !src->eof(); (void)src->skip(1)) {
                                  (void)(*cur)->append_blank();
                                  (void)(*cur)->replace("den", *src->get("den"));
                              }
                              return (*cur)->go_top();
                          }};
            check(c->set_row_source(rs), "combos.init");
            // The getter and setter work on `held`, so the test can see the combo's choice without
            // reading a table.
            c->bind({"x.tip", [this] { return held; }, [this](const Value& v) { held = v; return base::Status{}; },
                     base::CodePage::cp1250, -1});
            inc->permite_adaugare = true;
            check(inc->set_row_source(rs), "combos.init");
            return true;
        }
        // Records the source name passed with each request for a recomputation, so both the number
        // of calls and their origin can be checked.
        void ms_calc(std::string_view s) override { calc.emplace_back(s); }
        std::vector<std::string> names() {
            std::vector<std::string> out;
            tables::Table* t = workspace().table("tip");
            // Walks the table itself, not the cursor behind the combos, and leaves it at eof.
            for ((void)t->go_top(); !t->eof(); (void)t->skip(1)) {
                std::string v = t->get("den")->as_text();
                out.push_back(v.substr(0, v.find_last_not_of(' ') + 1));
            }
            return out;
        }
    } form(dir / "tip.dbf");
    ASSERT_TRUE(run_with(form, [&] {
        ASSERT_TRUE(form.inc->created());
        EXPECT_EQ(form.inc->cimpul1, "den");
        // Null to null is no change; null to a value is.
        form.c->setFocus();
        // Moving the focus away is what makes the combo compare its value with the earlier one, so
        // each case here ends with this step.
        form.other->setFocus();
        EXPECT_FALSE(form.sa_modificat());
        form.c->setFocus();
        form.c->setCurrentIndex(1);
        form.other->setFocus();
        EXPECT_TRUE(form.sa_modificat());
        EXPECT_EQ(form.calc, (std::vector<std::string>{"x.tip"}));
        // Only four characters are compared, because the field is 20 wide and its text may carry
        // trailing blanks.
        EXPECT_EQ(form.held.as_text().substr(0, 4), "ALBA");

        // Typing completes from the cursor; a value of the list is not offered again.
        form.inc->setFocus();
        QTest::keyClicks(form.inc, "al");
        // Both ALFA and ALBA begin with "al"; the first in list order wins, and the small letters
        // come out as capitals.
        EXPECT_EQ(form.inc->currentText().toStdString(), "ALFA");
        form.other->setFocus();
        // A new value is added as data after the question, quote and all.
        form.inc->setFocus();
        // Removes the completed text, so that the keys typed next form a value of their own.
        form.inc->lineEdit()->clear();
        QTest::keyClicks(form.inc, "o'n");
        EXPECT_EQ(form.inc->currentText().toStdString(), "O'N");
        std::vector<std::string> asked;
        // Scheduled before the focus moves, because leaving the combo is what raises the question.
        answer_next_box(QMessageBox::Yes, &asked);
        form.other->setFocus();
        // Gives events queued by the focus change time to finish before the table and the list are
        // checked.
        guitest::settle(50);
        EXPECT_EQ(asked, (std::vector<std::string>{"Doriti adaugarea valorii O'N ?"}));
        EXPECT_EQ(form.names(), (std::vector<std::string>{"ALFA", "ALBA", "BETA", "O'N"}));
        // Index 3 is the place behind the three earlier names, so the open list was refreshed
        // along with the table.
        EXPECT_EQ(form.inc->findText("O'N"), 3);
    }));
}

TEST_F(Gui, ResizeKeepsProportions) {
    struct sized : formb {
        textb* t;
        grd* fixed;
        grd* free;
        sized() {
            // The size against which the later ones are measured.
            resize(800, 600);
            t = new textb(this);
            t->setGeometry(100, 50, 200, 20);
            QFont f = t->font();
            // An explicit, even point size lets the halved font be checked as a whole number.
            f.setPointSize(8);
            t->setFont(f);
            fixed = new grd(this);
            fixed->is_resizable = false;
            fixed->setGeometry(0, 100, 400, 200);
            free = new grd(this);
            free->setGeometry(400, 100, 400, 200);
            free->setFont(f);
        }
    } form;
    ASSERT_TRUE(run_with(form, [&] {
        form.resize(1600, 600);
        guitest::settle();
        // The width factor is 1600 / 800 = 2 and the height factor 600 / 600 = 1: x goes from 100
        // to 200 and the width from 200 to 400, while y and the height stay.
        EXPECT_EQ(form.t->geometry(), QRect(200, 50, 400, 20));
        // The font does not grow when only the width does.
        EXPECT_EQ(form.t->font().pointSize(), 8);
        // With is_resizable off the outer rectangle is still stretched; what does not follow is
        // the font, as checked further down.
        EXPECT_EQ(form.fixed->geometry(), QRect(0, 100, 800, 200));
        form.resize(400, 300);
        guitest::settle();
        // Measured from 800 x 600, not from the size just before, so both factors are one half:
        // 100, 50, 200, 20 become 50, 25, 100, 10, and the font goes from 8 to 4.
        EXPECT_EQ(form.t->geometry(), QRect(50, 25, 100, 10));
        EXPECT_EQ(form.t->font().pointSize(), 4);
        EXPECT_EQ(form.free->font().pointSize(), 4);
        EXPECT_NE(form.fixed->font().pointSize(), 4);
        // A new snapshot makes the present size the reference.
        form.cmstretcher1.Init(&form, &form.am_eroare_stretch);
        form.resize(400, 300);
        guitest::settle();
        // With the new reference both factors are 1 at this size. Halving once more would have put
        // x at 25.
        EXPECT_EQ(form.t->geometry(), QRect(50, 25, 100, 10));
    }));
}

TEST_F(Gui, ModifiedMarkerFollowsTheKeys) {
    struct entry : formb {
        textb* t;
        checkb* c;
        std::vector<std::string> calc;
        entry() {
            set_Caption("Articol");
            t = new textb(this);
            t->setGeometry(10, 10, 200, 22);
            // The getter returns a fixed text and the setter is empty, since this test watches the
            // marker and the recomputation, not the stored value.
            t->bind({"x.den", [] { return Value("abc"); }, {}, base::CodePage::utf8, -1});
            c = new checkb(this);
            c->setGeometry(10, 40, 200, 22);
        }
        void ms_calc(std::string_view s) override { calc.emplace_back(s); }
    } form;
    ASSERT_TRUE(run_with(form, [&] {
        form.t->setFocus();
        // These keys move the cursor, switch the insert mode or confirm, but do not change the
        // text, so the form must stay unmodified.
        for (Qt::Key k : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End,
                          Qt::Key_Insert, Qt::Key_Return})
            press(form.t, k);
        EXPECT_FALSE(form.sa_modificat());
        EXPECT_EQ(form.windowTitle().toStdString(), "Articol");
        press(form.t, Qt::Key_Backspace);
        QTest::keyClicks(form.t, "de");
        EXPECT_TRUE(form.sa_modificat());
        EXPECT_EQ(form.windowTitle().toStdString(), "* Articol");
        form.c->setFocus();  // leaving the box runs the recomputation once
        EXPECT_EQ(form.calc, (std::vector<std::string>{"x.den"}));
        // Reporting a save clears the marker, which also takes the star out of the title.
        form.samodificat(forms::key::saved);
        EXPECT_EQ(form.windowTitle().toStdString(), "Articol");
        // Six pixels from the left edge and halfway down lies the check mark's own square. The
        // control is 200 pixels wide and has no text, so a click in its middle would miss.
        QTest::mouseClick(form.c, Qt::LeftButton, {}, QPoint(6, form.c->height() / 2));
        EXPECT_TRUE(form.sa_modificat());
        EXPECT_EQ(form.calc.size(), 1u);  // a check box calls no recomputation
        // A forbidden character is refused on leaving and the focus stays.
        form.samodificat(forms::key::saved);
        // The marker was cleared just above, and the focus has to be in the box again before
        // leaving it can be refused.
        form.t->setFocus();
        QTest::keyClicks(form.t, "'");
        std::vector<std::string> texts;
        answer_next_box(QMessageBox::Ok, &texts);
        form.c->setFocus();
        // Leaves time for the focus to return to the box before it is checked.
        guitest::settle(50);
        EXPECT_EQ(texts, (std::vector<std::string>{"exista caractere nepermise in acest camp"}));
        EXPECT_EQ(form.focusWidget(), form.t);
    }));
}

TEST_F(Gui, ErrorHandlerLogsThenDispatches) {
    formb form;
    form.setObjectName("probe");
    ASSERT_TRUE(run_with(form, [&] {
        // No answer is scheduled, because this error is expected to go to the log only; a box
        // would wait here and block the test.
        form.Error(base::Error{1494, "View definition has been changed."}, "probe.init");
        std::vector<std::string> texts;
        answer_next_box(QMessageBox::Ok, &texts);
        // For this number the user gets the form's own wording, while the message passed in goes
        // to the log.
        form.Error(base::Error{1585, "Update conflict."}, "probe.save");
        // A passed-over error is shown once when the step lost what the user asked.
        answer_next_box(QMessageBox::Ok, &texts);
        form.Error(base::Error{111, "Cannot update the cursor T, since it is read-only."}, "probe.save", true);
        EXPECT_EQ(texts, (std::vector<std::string>{"inregistrarea a fost modificata de alt utilizator",
                                                   "Cannot update the cursor T, since it is read-only."}));
    }));
    std::string log = read_file(dir / "err.txt");
    // The message is logged twice, once after the step name and once on a line of its own, both
    // ended by CR LF.
    EXPECT_NE(log.find(" probe.init View definition has been changed.\r\nView definition has been changed.\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("probe.save Update conflict."), std::string::npos);
    // The log also names the source file from which the error was reported.
    EXPECT_NE(log.find("gui_test.cpp"), std::string::npos);
}

TEST_F(Gui, FatalStopClosesEveryFormAndStopsTheCaller) {
    make_invoices(dir / "fact.dbf", 5);
    list_form outer(dir / "fact.dbf");
    bool after_inner = false;
    bool caught = false;
    // Qt does not support exceptions that pass through its event handlers, so the click handler
    // and the timer callback both run inside guarded. The stop comes out of run instead: first
    // from the inner form, then from run_with on the outer one.
    QObject::connect(outer.Btprint1, &QAbstractButton::clicked, [&] {
        guarded([&] {
            list_form inner(dir / "fact.dbf", &outer);
            QPointer<list_form> p(&inner);
            // Fires once the inner form's modal loop is running. The QPointer turns null if the
            // form has gone by then.
            QTimer::singleShot(0, [p] {
                if (!p) return;
                // Scheduled before fatal is called, as its message box waits for an answer.
                answer_next_box(QMessageBox::Ok);
                guarded([] { core::fatal("fis.INSTALL defect ", "atentie"); });
            });
            inner.run();
            // Reached only if inner.run() returns normally, which the stop has to prevent.
            after_inner = true;
        });
    });
    try {
        // The click returns only after the inner form has ended, so the stop has already happened
        // when these steps finish.
        run_with(outer, [&] { outer.Btprint1->click(); });
    } catch (const core::fatal_stop&) {
        caught = true;
    }
    EXPECT_TRUE(caught);
    EXPECT_FALSE(after_inner);
    EXPECT_FALSE(outer.is_open());
    // Goes beyond the outer form's own state: no form may remain in the shared list.
    EXPECT_TRUE(formb::open_forms().empty());
    // Clears the stop raised here, so that it does not reach code that runs later in the process.
    reset_stop();
}

TEST_F(Gui, ExportsGoToNewFilesOfTheUsersFolder) {
    make_invoices(dir / "fact.dbf", 12);
    list_form form(dir / "fact.dbf");
    ASSERT_TRUE(run_with(form, [&] {
        // Sorts by suma; row 7 is the only one of the twelve at -250, so it comes first. The check
        // on the text export skips four commas to reach the fifth field, which works because the
        // text starts with the first record and id leads it.
        click_header(form.Grd1, 3);
        form.Grd1->rk1(1, "t");
        // The opener installed in SetUp has recorded the new file. ASSERT is needed here, as
        // opened[0] is read next.
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].extension(), ".xlsx");
        // An .xlsx file is a ZIP archive, and those begin with the letters PK.
        EXPECT_EQ(read_file(opened[0]).substr(0, 2), "PK");
        std::string text;
        on_next_modal([&](QWidget* w) {
            auto* view = w->findChild<QPlainTextEdit*>();
            ASSERT_NE(view, nullptr);
            text = view->toPlainText().toStdString();
            // Closes the preview so that rk1 can return; its text was copied before because the
            // widget may not outlive the dialog.
            static_cast<QDialog*>(w)->accept();
        });
        form.Grd1->rk1(2, "t");
        EXPECT_NE(text.find("\"O'Brien & Co"), std::string::npos);
        // In the grid's order: the smallest amount first.
        EXPECT_EQ(text.find("-250.00"), text.find(',', text.find(',', text.find(',', text.find(',') + 1) + 1) + 1) + 1);
    }));
    // The temporary root was set to this test's own folder, so files of other runs are not
    // counted. Adding the bool from starts_with counts the matching names.
    auto folder = *core::user_temp_dir();
    int txt = 0;
    for (auto& e : fs::directory_iterator(folder)) txt += e.path().filename().string().starts_with("TXT_TEMP-");
    EXPECT_EQ(txt, 1);
}

TEST_F(Gui, PictureButtonColoursAndPictures) {
    // The caption marks its access key with a backslash and "<" (the backslash is doubled only for
    // C++); Qt expects "&" in the same place.
    bt b(nullptr, "\\<Test", "a.bmp", "b.bmp");
    EXPECT_EQ(b.text().toStdString(), "&Test");
    EXPECT_FALSE(b.background());
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    // The button is not shown, so the events are sent to it directly. sendEvent does not take
    // ownership, which lets the same event on the stack serve a second button below.
    QApplication::sendEvent(&b, &enter);
    EXPECT_EQ(b.background(), forms::bt_hover);
    EXPECT_EQ(b.picture(), "b.bmp");
    QTest::mousePress(&b, Qt::LeftButton);
    QTest::mouseRelease(&b, Qt::LeftButton);
    // The pressed colour outlasts the release and changes only when the mouse leaves.
    EXPECT_EQ(b.background(), forms::bt_pressed);
    QApplication::sendEvent(&b, &leave);
    EXPECT_EQ(b.background(), forms::bt_left);
    EXPECT_EQ(b.picture(), "a.bmp");

    bt off(nullptr, "x", "a.bmp", "b.bmp");
    off.setEnabled(false);
    QApplication::sendEvent(&off, &enter);
    // A disabled button takes the hover colour but keeps its normal picture.
    EXPECT_EQ(off.background(), forms::bt_hover);
    EXPECT_EQ(off.picture(), "a.bmp");
    // Built without arguments, this button brings its own pair of pictures.
    btnota nota;
    EXPECT_EQ(nota.picture(), "note4.bmp");
    EXPECT_EQ(nota.hover_picture(), "note3.bmp");
}
