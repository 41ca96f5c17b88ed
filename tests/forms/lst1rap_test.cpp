// The base form's report output: the layout lookup (customer layouts first), its messages, the
// modes, and the TIFF file in the user's temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAction>
#include <QBuffer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPrintDialog>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPrintPreviewWidget>
#include <QTimer>

#include "core/tempdir.h"
#include "forms/qt/gridimage.h"
#include "forms/qt/lst1rap.h"
#include "platform/qt/report_qt.h"
#include "platform/qt/tiff_file.h"
#include "platform/ui.h"
#include "../platform/report_invoice.h"
#include "support/qt_app.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using platform::Icon;

namespace {

// Both the fixture and the GridImage test at the end come through here, since Qt needs its
// QApplication object before a dialog or widget is created.
QApplication& app() { return testsupport::qt_app<QApplication>("lst1rap_tests"); }

// The result points into one static string that the next call overwrites, so it has to be used up
// before one_line is called again. The text is put between double quotes as it is and must not
// hold a quote or a line break itself.
const char* one_line(const char* text) {
    static std::string s;
    s = std::string("report alias=whed\nband detail height=5\n text x=0 y=0 w=80 h=5 value=\"") + text + "\"\nend\n";
    return s.c_str();
}

// Gives a test its own program folder, a workspace with sample invoice data and a scripted user
// interface that records the messages. gtest builds a new fixture object for each test, so
// refreshed and the list of shown messages start afresh.
class Lst1rap : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        fs::create_directories(dir.path() / "reports" / "personalizate");
        fs::create_directories(dir.path() / "tmp");
        // The temporary root is set through a free function and would outlive this fixture object.
        // TearDown therefore gives it an empty path, so that a later test does not inherit a
        // folder belonging to this one.
        core::set_temp_root(dir.path() / "tmp");
        testinvoice::load(ws, testinvoice::sample(3));
    }
    void TearDown() override { core::set_temp_root({}); }
    // Files written below the temporary-files folder.
    int temp_files() const {
        int n = 0;
        // The bool of is_regular_file adds as 0 or 1, so the folders on the way, among them the
        // one core::user_temp_dir gives, are not counted.
        for (auto& e : fs::recursive_directory_iterator(dir.path() / "tmp")) n += e.is_regular_file();
        return n;
    }
    // The callback captures this, so a target must not be used after the fixture is gone. The
    // tests show when it is called: a TIFF run raises refreshed whether it succeeds or fails, a
    // run that ends at the layout lookup does not.
    forms::report_target target() {
        forms::report_target t{ws, dir.path()};
        t.refresh = [this] { ++refreshed; };
        return t;
    }
    // The TIFF file named by the last message "s-a generat si fisierul ...".
    fs::path generated() const {
        const std::string prefix = "s-a generat si fisierul ";
        auto m = ui.messages();
        // rfind with position 0 can match only at the very start, so it serves as a starts-with
        // test. An empty path tells the caller that there was no message or that the last one had
        // another wording.
        if (m.empty() || m.back().rfind(prefix, 0) != 0) return {};
        return fs::path(m.back().substr(prefix.size()));
    }
    testsupport::TempDir dir;
    tables::Workspace ws;
    platform::ScriptedUi ui;
    // lst1rap is given no user interface, so its messages reach ui by way of this object. It is
    // declared after ui because it is built from it, and members are destroyed in reverse order,
    // so it goes while ui still exists.
    platform::ScopedUi scoped{ui};
    int refreshed = 0;
};

}  // namespace

// The layouts are added one at a time and the answer is checked in between, so a wrong result
// points at the step of the precedence that broke.
TEST_F(Lst1rap, LooksUpCustomerReportsStandardReportsThenLabels) {
    const fs::path std_dir = dir.path() / "reports", cust = std_dir / "personalizate";
    testsupport::write_file(std_dir / "fact.rap", one_line("standard"));
    // The name is trimmed before the lookup: " fact " finds fact.rap.
    EXPECT_EQ(forms::find_layout(dir.path(), " fact ")->file, std_dir / "fact.rap");
    testsupport::write_file(cust / "FACT.RAP", one_line("client"));  // names match in any case
    EXPECT_EQ(forms::find_layout(dir.path(), "fact")->file, cust / "FACT.RAP");
    // With true as third argument the customer folder is passed over, so fact.rap comes back
    // although FACT.RAP is there too.
    EXPECT_EQ(forms::find_layout(dir.path(), "fact", true)->file, std_dir / "fact.rap");

    testsupport::write_file(std_dir / "etich.lbl", one_line("eticheta"));
    auto lbl = forms::find_layout(dir.path(), "etich");
    // The next line dereferences lbl, so an empty result has to stop the test here.
    ASSERT_TRUE(lbl);
    EXPECT_TRUE(lbl->labels);
    testsupport::write_file(cust / "etich.lbl", one_line("eticheta client"));
    EXPECT_EQ(forms::find_layout(dir.path(), "etich")->file, cust / "etich.lbl");
    testsupport::write_file(std_dir / "etich.rap", one_line("raport"));  // a report layout comes before labels
    // At this point the customer folder holds etich.lbl and the standard folder etich.rap, and the
    // report wins. The kind of layout is thus decided before the folder.
    EXPECT_FALSE(forms::find_layout(dir.path(), "etich")->labels);

    // Followed literally, this name would lead from the reports folder back to the fact.rap that
    // exists there. The empty result shows that a name with folder parts is refused, not just
    // missing.
    EXPECT_FALSE(forms::find_layout(dir.path(), "../reports/fact"));
    EXPECT_FALSE(forms::find_layout(dir.path(), "lipsa"));
}

// Mode 4 is the TIFF output. Both runs return ok although nothing was produced, because a bad
// layout name is told to the user in a message and is not an error for the caller.
TEST_F(Lst1rap, EmptyOrMissingLayoutIsToldAndNothingRuns) {
    ASSERT_TRUE(forms::lst1rap(target(), 4, "   ").ok());
    ASSERT_TRUE(forms::lst1rap(target(), 4, "efactura").ok());
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[0].text, "nu s-a precizat raportul");
    // Appending an empty path adds the closing separator, so folder and name join as
    // reports/efactura. The message names the standard folder, not the customer's.
    EXPECT_EQ(ui.shown[1].text, "raportul " + (dir.path() / "reports" / "").string() + "efactura nu exista");
    for (auto& s : ui.shown) {
        EXPECT_EQ(s.icon, Icon::Warning);
        EXPECT_EQ(s.title, "atentie");
    }
    EXPECT_EQ(temp_files(), 0);
    EXPECT_EQ(refreshed, 0);
}

// The page count tells which layout was used: the shipped one gives one page for this data, the
// customer's gives two.
TEST_F(Lst1rap, CustomerLayoutWinsAndTiffGoesToANewFile) {
    testsupport::copy_into(testsupport::runtime_dir() / "reports" / "efactura.rap", dir.path() / "reports");
    ASSERT_TRUE(forms::lst1rap(target(), 4, "efactura").ok());
    fs::path first = generated();
    ASSERT_FALSE(first.empty()) << (ui.messages().empty() ? "" : ui.messages().back());
    auto own = core::user_temp_dir();
    ASSERT_TRUE(own.ok());
    EXPECT_EQ(first.parent_path(), *own);
    // The user's folder lies directly below the root set in SetUp, and the TIFF lies directly in
    // that folder.
    EXPECT_EQ(own->parent_path(), dir.path() / "tmp");
    EXPECT_EQ(first.filename().string().rfind("listatemp-", 0), 0u);
    EXPECT_EQ(first.extension(), ".TIF");
    EXPECT_EQ(ui.shown.back().icon, Icon::Warning);
    EXPECT_EQ(ui.shown.back().title, "atentie");
    EXPECT_EQ(platform::report::TiffFile::page_count(first), 1);
    EXPECT_EQ(refreshed, 1);

    // the customer's own layout of the same name wins; each run writes a file of its own
    testsupport::write_file(dir.path() / "reports" / "personalizate" / "efactura.rap",
                            "report alias=whed\nband detail height=200\n text x=0 y=0 w=80 h=5 value=\"x\"\nend\n"
                            "band summary height=200\n text x=0 y=0 w=80 h=5 value=\"y\"\nend\n");
    ASSERT_TRUE(forms::lst1rap(target(), 4, "efactura").ok());
    fs::path second = generated();
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    // The detail and summary bands are each 200 high and do not fit on one page together, so the
    // summary starts a second page.
    EXPECT_EQ(platform::report::TiffFile::page_count(second), 2);
    // The first file is counted again after the second run: had that run written into it, it would
    // now have two pages.
    EXPECT_EQ(platform::report::TiffFile::page_count(first), 1);

    // other modes do nothing after the lookup
    auto before = ui.shown.size();
    ASSERT_TRUE(forms::lst1rap(target(), 5, "efactura").ok());
    EXPECT_EQ(ui.shown.size(), before);
}

// The field whed.lipsa stands on the third line of the layout, and the error text carries that
// number. The modes differ in who tells the user: mode 4 shows the reason itself and returns ok,
// mode 2 shows nothing and returns the error.
TEST_F(Lst1rap, TiffFailureShowsTheReasonInsteadOfTheFileName) {
    testsupport::write_file(dir.path() / "reports" / "rau.rap",
                            "report alias=whed\nband detail height=5\n field x=0 y=0 w=80 h=5 expr=\"whed.lipsa\"\nend\n");
    ASSERT_TRUE(forms::lst1rap(target(), 4, "rau").ok());
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_NE(ui.shown[0].text.find("raportul rau, linia 3"), std::string::npos) << ui.shown[0].text;
    // The lookup messages and the success message carry the Warning icon; a failed TIFF is told in
    // a plain box with an OK button.
    EXPECT_EQ(ui.shown[0].icon, Icon::None);
    EXPECT_EQ(ui.shown[0].buttons, platform::Buttons::Ok);
    EXPECT_EQ(temp_files(), 0);  // no half-written file is left
    EXPECT_EQ(refreshed, 1);

    // print and preview failures go back to the form's error handler
    auto s = forms::lst1rap(target(), 2, "rau");
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message.find("linia 3"), std::string::npos);
    EXPECT_EQ(ui.shown.size(), 1u);
}

// Mode 3 opens a modal editor and returns only when it is closed, so the answer has to be queued
// before each call. The three rounds are a saved edit, a refused text and a cancelled edit.
TEST_F(Lst1rap, DesignEditsTheLayoutAndSavesTheCustomersCopy) {
    const fs::path std_file = dir.path() / "reports" / "fact.rap", cust_file = dir.path() / "reports" / "personalizate" / "fact.rap";
    testsupport::write_file(std_file, one_line("standard"));
    // The editor shows the layout, the text is changed, Save writes it.
    auto edit_then = [&](const char* button, std::function<void(QPlainTextEdit*)> change, std::string* shown) {
        // A zero timer fires once an event loop runs, here the editor's own loop inside lst1rap.
        // By then edit_then has returned, so its parameters are captured by copy; shown is a
        // pointer and still reaches the test's variable.
        QTimer::singleShot(0, [=] {
            auto* dlg = QApplication::activeModalWidget();
            if (!dlg || dlg->objectName() != "layout_editor") return;
            auto* text = dlg->findChild<QPlainTextEdit*>("layout_text");
            *shown = text->toPlainText().toStdString();
            change(text);
            dlg->findChild<QPushButton*>(button)->click();
            // If the click did not close the editor, lst1rap would go on waiting, so the dialog is
            // rejected here.
            if (dlg->isVisible()) static_cast<QDialog*>(dlg)->reject();
        });
    };
    std::string shown;
    // The returned function keeps copies of the two pointers and runs later, which works because
    // the callers pass string literals.
    auto replace_word = [](const char* from, const char* to) {
        return [=](QPlainTextEdit* e) { e->setPlainText(e->toPlainText().replace(from, to)); };
    };
    edit_then("save_layout", replace_word("standard", "mine"), &shown);
    ASSERT_TRUE(forms::lst1rap(target(), 3, "fact").ok());
    EXPECT_EQ(shown, one_line("standard"));
    EXPECT_EQ(testsupport::read_file(std_file), one_line("standard"));  // the shipped layout stays
    EXPECT_EQ(testsupport::read_file(cust_file), one_line("mine"));
    EXPECT_EQ(forms::find_layout(dir.path(), "fact")->file, cust_file);  // the next run reads it

    // The next design shows the customer's copy; a text the report writer refuses is not saved,
    // nor is a cancelled edit.
    edit_then("save_layout", [](QPlainTextEdit* e) { e->setPlainText("band nowhere\n"); }, &shown);
    ASSERT_TRUE(forms::lst1rap(target(), 3, "fact").ok());
    EXPECT_EQ(shown, one_line("mine"));
    // One message in total after the saved and the refused round, though lst1rap returned ok both
    // times.
    EXPECT_EQ(ui.shown.size(), 1u);
    edit_then("cancel_layout", replace_word("mine", "other"), &shown);
    ASSERT_TRUE(forms::lst1rap(target(), 3, "fact").ok());
    // The file still holds the text of the first round, so neither "band nowhere" nor "other" was
    // written.
    EXPECT_EQ(testsupport::read_file(cust_file), one_line("mine"));
}

TEST_F(Lst1rap, PreviewShowsEveryPage) {
    testsupport::copy_into(testsupport::runtime_dir() / "reports" / "efactura.rap", dir.path() / "reports");
    // The fixture's sample of 3 would not fill several pages, so this test loads its own workspace
    // with a sample of 120.
    tables::Workspace big;
    testinvoice::load(big, testinvoice::sample(120));
    // These starting values remain if the timer finds no preview, so the checks at the end fail
    // instead of passing by chance.
    int pages = -1;
    bool was_preview = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        was_preview = dlg != nullptr;
        if (!dlg) return;
        if (auto* w = dlg->findChild<QPrintPreviewWidget*>()) {
            // updatePreview has the report painted, so pageCount is read only after the pages have
            // been laid out.
            w->updatePreview();
            pages = w->pageCount();
        }
        dlg->reject();
    });
    forms::report_target t{big, dir.path()};
    ASSERT_TRUE(forms::lst1rap(t, 2, "efactura").ok());
    EXPECT_TRUE(was_preview);
    EXPECT_GE(pages, 3);
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(Lst1rap, PrintGoesThroughThePrinterPrompt) {
    testsupport::copy_into(testsupport::runtime_dir() / "reports" / "efactura.rap", dir.path() / "reports");
    // Has to be called before lst1rap, which blocks in the prompt. accept is copied because the
    // parameter is gone when the timer fires; prompted refers to the test's own variable, which is
    // still alive then.
    auto answer = [](bool accept, bool& prompted) {
        QTimer::singleShot(0, [accept, &prompted] {
            auto* dlg = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            prompted = dlg != nullptr;
            if (dlg) accept ? dlg->accept() : dlg->reject();
        });
    };
    bool prompted = false;
    answer(false, prompted);
    EXPECT_TRUE(forms::lst1rap(target(), 1, "efactura").ok());  // a cancelled prompt prints nothing
    EXPECT_TRUE(prompted);
    // An accepted prompt on a machine with a printer would put the invoice on paper, so this half
    // runs only where none is installed.
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        // no printer: the prompt prints to the file it proposes, the invoice number's PDF in
        // the current folder
        const fs::path before = fs::current_path();
        // The proposed file name is relative, so the process moves into the test's folder for the
        // call and goes back before the results are checked.
        fs::current_path(dir.path());
        prompted = false;
        answer(true, prompted);
        auto s = forms::lst1rap(target(), 1, "efactura");
        fs::current_path(before);
        EXPECT_TRUE(prompted);
        EXPECT_TRUE(s.ok()) << s.error().message;
        // The slash of invoice number FX-2024/0917 cannot stand in a file name and becomes an
        // underscore there; the text inside the PDF keeps it.
        EXPECT_NE(testsupport::pdf_text(dir.path() / "FX-2024_0917.pdf").find("FX-2024/0917"), std::string::npos);
    }
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(Lst1rap, AFailedPrintFromThePreviewReachesTheCaller) {
    if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "a printer is installed: printing would not fail";
    testsupport::copy_into(testsupport::runtime_dir() / "reports" / "efactura.rap", dir.path() / "reports");
    bool printed = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (!dlg) return;
        QAction* print = nullptr;
        // The preview dialog offers no accessor for its Print action, so it is looked up by its
        // English text. Entries with "Setup" are passed over, and the last match is kept.
        for (QAction* a : dlg->findChildren<QAction*>())
            if (a->text().contains("Print", Qt::CaseInsensitive) && !a->text().contains("Setup", Qt::CaseInsensitive)) print = a;
        if (!print) return dlg->reject();
        // Queued before trigger is called, because trigger returns only after the prompt has been
        // closed. This inner timer fires in the prompt's own event loop.
        QTimer::singleShot(0, [] {
            auto* prompt = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (!prompt) return;
            // without a printer the prompt prints to a file: one that cannot be written
            if (auto* name = prompt->findChild<QLineEdit*>(QStringLiteral("filename")))
                name->setText(QStringLiteral("/proc/efactura/nu.pdf"));
            // Accepting starts the print into that path. /proc takes no new files, so the output
            // cannot be opened.
            prompt->accept();
        });
        // Tells only that the Print action was found; whether printing failed is read from the
        // status that lst1rap returns.
        printed = true;
        print->trigger();
        // dlg is the context object of the timer, so the call is dropped if the dialog is
        // destroyed before the two seconds are over.
        QTimer::singleShot(2000, dlg, &QDialog::reject);  // the preview stays open only when nothing failed
    });
    auto s = forms::lst1rap(target(), 2, "efactura");
    ASSERT_TRUE(printed);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.code(), platform::report::err_printer_not_ready);
}

TEST(GridImage, ReadingTheBackStyleLoadsTheRowsPicture) {
    app();
    tables::Workspace ws;
    auto t = ws.create_cursor("poze", {tables::fchar("nume", 10), tables::fmemo("poza")});
    ASSERT_TRUE(t.ok()) << t.error().message;
    QImage img(7, 5, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    ASSERT_TRUE(img.save(&buf, "PNG"));
    ASSERT_TRUE((*t)->append_blank().ok());
    // The string is built with an explicit length because PNG data contains zero bytes, and a
    // plain char pointer would end at the first one.
    ASSERT_TRUE((*t)->replace("poza", tables::Value::text(std::string(png.constData(), static_cast<size_t>(png.size())))).ok());
    ASSERT_TRUE((*t)->append_blank().ok());  // a row without a picture

    forms::gridimage g;
    EXPECT_EQ(g.Stretch, 2);
    EXPECT_EQ(g.backstyle_access(ws), 1);  // no source: nothing loaded
    EXPECT_TRUE(g.picture().isNull());
    g.mycontrolsource = "poze.poza";
    g.BackStyle = 0;
    // The picture comes from the row the cursor stands on, so the record is moved first and the
    // read of BackStyle then loads it. The size of 7 by 5 identifies the image of row 1.
    ASSERT_TRUE((*t)->go(1).ok());
    EXPECT_EQ(g.backstyle_access(ws), 0);  // returned unchanged
    EXPECT_EQ(g.picture().size(), QSize(7, 5));
    ASSERT_TRUE((*t)->go(2).ok());
    g.backstyle_access(ws);
    // On a row with an empty memo the picture of the row before is dropped, not left standing.
    EXPECT_TRUE(g.picture().isNull());
}
