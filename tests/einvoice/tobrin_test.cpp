// The register as its user meets it: the list form started on an empty program folder, F2 with
// each shared invoice chosen in the real file dialog, the detail form with its lines and
// sections, F3, F9's preview, F4 answered No and Yes, and a restart that finds the rows kept.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <QIcon>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTabWidget>

#include "einvoice/efact.h"
#include "forms/qt/controls.h"
#include "tables/dbf/table.h"
#include "tobrin_walk.h"

namespace fs = std::filesystem;
using einvoice::qt::tobrin1;
using einvoice::qt::tobrin2;
using namespace tobrin_test;

namespace {

// Invoice lines of each shared fixture, as its README's table states them.
std::map<std::string, int> readme_lines(const fs::path& dir) {
    std::map<std::string, int> out;
    std::ifstream in(dir / "README.md");
    std::string line;
    // Takes the file name from the first column and the number from the sixth, passing over the
    // four between. Headings, rulers and rows without a plain number there do not match and are
    // left out of the map.
    std::regex row(R"(^\| *([^ |]+\.xml) *\|[^|]*\|[^|]*\|[^|]*\|[^|]*\| *(\d+) *\|)");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, row)) out[m[1]] = std::stoi(m[2]);
    return out;
}

// The text of the first child element of the root whose local name is ID (the invoice number).
std::string invoice_id(const std::string& xml) {
    // Counts open elements while going from one "<" to the next. The root raises the depth to 1,
    // so an ID met at depth 1 is the root's own child. In <Invoice><X><ID>5</ID></X><ID>7</ID> the
    // first ID is met at depth 2 and passed over, and the result is 7.
    int depth = 0;
    for (size_t i = xml.find('<'); i != std::string::npos; i = xml.find('<', i + 1)) {
        // The declaration and comments open no element and must not change the depth.
        if (xml.compare(i, 2, "<?") == 0 || xml.compare(i, 2, "<!") == 0) continue;
        size_t end = xml.find('>', i);
        if (end == std::string::npos) break;
        if (xml[i + 1] == '/') {
            --depth;
            continue;
        }
        std::string name = xml.substr(i + 1, xml.find_first_of(" \t\r\n/>", i + 1) - i - 1);
        // Drops a namespace prefix if there is one, so cbc:ID and a plain ID are treated alike.
        std::string local = name.substr(name.find(':') == std::string::npos ? 0 : name.find(':') + 1);
        // The text is returned as written, without decoding references or trimming; callers trim
        // it where they compare it with a stored field.
        if (depth == 1 && local == "ID") return xml.substr(end + 1, xml.find('<', end) - end - 1);
        // A self-closing element has no closing tag to lower the depth again, so it must not raise
        // it.
        if (xml[end - 1] != '/') ++depth;
    }
    return {};
}

// A directory is listed in no fixed order. Sorting ties each file to its row number, which the
// tests below count on.
std::vector<fs::path> fixtures(const fs::path& dir) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".xml") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::string cell(forms::qt::grd* g, int row, int column) {
    return g->model()->index(row, column).data().toString().toStdString();
}

// The form's boxes are found by object name, "txt_" and the field. A missing box gives "?", so it
// is not mistaken for an empty one.
std::string box(tobrin2* f, const char* field) {
    auto* t = f->findChild<QLineEdit*>(QStringLiteral("txt_%1").arg(QString::fromLatin1(field)));
    return t ? t->text().toStdString() : std::string("?");
}

// The sections start on the second page: page 2 is element 0, page 7 is element 5. A page below 2
// would index outside the vector.
std::string section(tobrin2* f, int page) {
    return f->sections[static_cast<size_t>(page - 2)]->toPlainText().toStdString();
}

// Rows of efact not marked deleted, read straight from the file.
int stored_rows(const fs::path& folder) {
    // A table that cannot be opened gives -1, which no expected count equals.
    auto t = tables::Table::open(folder / "efact.dbf");
    if (!t) return -1;
    int n = 0;
    // row_count still includes rows marked deleted, so each row has to be visited and its mark
    // looked at.
    for (uint32_t r = 1; r <= (*t)->row_count(); ++r)
        if ((*t)->go(r) && !(*t)->deleted()) ++n;
    return n;
}

// Used as the waiting condition of the steps on the list. It also stores the form it found, so a
// step's action can use the pointer without looking again; when the list is not in front the
// pointer is null.
bool list_ready(tobrin1*& list) {
    list = front_form<tobrin1>();
    return list != nullptr;
}

class Tobrin : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    // A folder below the temporary one, so a test can put its own XML files and output beside the
    // register's folder without mixing them with what the program writes.
    fs::path folder = dir.path() / "program";
    void SetUp() override { fs::create_directories(folder); }
};

}  // namespace

TEST_F(Tobrin, ImportsEveryFixtureThroughTheFileDialogAndKeepsTheRows) {
    REQUIRE_SHARED_FIXTURE(ubl, "ubl");
    const auto files = fixtures(ubl);
    const auto lines = readme_lines(ubl);
    ASSERT_FALSE(files.empty());
    {
        // The block ends this first program and its list before the file is read directly and a
        // second program starts on the same folder.
        program p(folder);
        tobrin1 list;
        // Every shared invoice goes through four windows, so this walk gets more time than the
        // default.
        walk w(std::chrono::seconds(120));
        tobrin1* l = nullptr;
        // A step has a name, a condition to wait for and an action. The calls here only queue the
        // steps; they are carried out later, while list.run() is showing the windows.
        w.then("the list form", [&] { return list_ready(l); }, [&] {
            EXPECT_EQ(l->Caption(), "E facturi vers.24.6.2022");
            EXPECT_EQ(l->Grd1->row_count(), 0u);
            EXPECT_TRUE(fs::exists(folder / "efact.dbf"));
        });
        for (size_t i = 0; i < files.size(); ++i) {
            // The steps run after this loop has ended, so they must hold their own copies of
            // `file`, `name` and `i`. The pointer `l` is captured by reference instead, because it
            // is filled in while the steps run.
            const fs::path file = files[i];
            const std::string name = file.filename().string();
            w.then("the list before " + name, [&] { return list_ready(l); }, [&] { press(l, Qt::Key_F2); });
            w.then("the file dialog for " + name, [] { return modal_as<QFileDialog>() != nullptr; },
                   [file] { choose_file(modal_as<QFileDialog>(), file); });
            w.then("the detail form of " + name, [] { return front_form<tobrin2>() != nullptr; }, [&, file, name] {
                tobrin2* d = front_form<tobrin2>();
                SCOPED_TRACE(name);
                EXPECT_EQ(d->Caption(), "E factura");
                // Elements of the NS4 example carry prefixes other than cac: and cbc:, which the
                // flattening keeps: none of their paths is known, so the invoice shows nothing.
                if (name.find("NS4") != std::string::npos) {
                    EXPECT_EQ(d->Grd1->row_count(), 0u);
                    EXPECT_EQ(box(d, "nrf"), "");
                    press(d, Qt::Key_Escape);
                    return;
                }
                // A fatal assertion returns from this action alone: the Escape further down is
                // then not pressed and the form stays open.
                ASSERT_TRUE(lines.count(name));
                EXPECT_EQ(d->Grd1->row_count(), static_cast<size_t>(lines.at(name)));
                // The register keeps 30 characters of the number, and reading trims trailing
                // blanks, so the expected text is prepared the same way.
                std::string id = invoice_id(testsupport::read_file(file)).substr(0, 30);
                while (!id.empty() && id.back() == ' ') id.pop_back();
                EXPECT_EQ(box(d, "nrf"), id);
                EXPECT_FALSE(section(d, 2).empty()) << "seller";
                EXPECT_FALSE(section(d, 3).empty()) << "buyer";
                press(d, Qt::Key_Escape);
            });
            w.then("the list after " + name, [&] { return list_ready(l); }, [&, i, file, name] {
                SCOPED_TRACE(name);
                // The step for file `i` expects one more row than before, with the list standing
                // on the new one: after the third import, 3 rows and current row 2, counted from
                // 0.
                EXPECT_EQ(l->Grd1->row_count(), i + 1);
                auto row = l->Grd1->current_row();
                ASSERT_TRUE(row.has_value());
                EXPECT_EQ(*row, i);
                std::string id = invoice_id(testsupport::read_file(file)).substr(0, 30);
                while (!id.empty() && id.back() == ' ') id.pop_back();
                // The helper ignores prefixes and would find a number in this document, but the
                // register stored none.
                if (name.find("NS4") != std::string::npos) id.clear();
                EXPECT_EQ(cell(l->Grd1, static_cast<int>(i), 0), id);
                EXPECT_EQ(l->lbl_inregistrari->text().toStdString(), std::to_string(i + 1) + " inregistari");
            });
        }
        w.then("the list at the end", [&] { return list_ready(l); }, [&] { press(l, Qt::Key_Escape); });
        w.start();
        list.run();
        // A step whose condition does not come true leaves the walk unfinished, and its name tells
        // where.
        EXPECT_TRUE(w.finished()) << w.stuck_at();
    }
    EXPECT_EQ(stored_rows(folder), static_cast<int>(files.size()));
    // The log is made when an error is written to it, so its absence means that no import logged
    // one.
    EXPECT_FALSE(fs::exists(folder / "err.txt"));

    // Started again, the list finds every row.
    program p(folder);
    tobrin1 list;
    walk w;
    tobrin1* l = nullptr;
    w.then("the list again", [&] { return list_ready(l); }, [&] {
        EXPECT_EQ(l->Grd1->row_count(), files.size());
        // The files were imported in sorted order, so the first of them is still the first row
        // after the restart.
        EXPECT_EQ(cell(l->Grd1, 0, 0), invoice_id(testsupport::read_file(files[0])));
        press(l, Qt::Key_Escape);
    });
    w.start();
    list.run();
    EXPECT_TRUE(w.finished()) << w.stuck_at();
}

TEST_F(Tobrin, ModifyPreviewAndDeleteWithItsQuestion) {
    REQUIRE_SHARED_FIXTURE(ubl, "ubl");
    // Imported in this order, they become rows 0, 1 and 2 of the list, and the checks below follow
    // each of them by its number.
    const fs::path a = ubl / "cef_Invoice-Min_content_with_VAT.xml", b = ubl / "cef_ubl-tc434-example1.xml",
                   c = ubl / "stbogdan_01_standard_b2b_ro_ubl.xml";
    const std::string id_a = invoice_id(testsupport::read_file(a)), id_b = invoice_id(testsupport::read_file(b)),
                      id_c = invoice_id(testsupport::read_file(c));
    program p(folder);
    tobrin1 list;
    walk w;
    tobrin1* l = nullptr;
    // Each import opens the detail form; Escape closes it.
    for (const fs::path& f : {a, b, c}) {
        w.then("the list", [&] { return list_ready(l); }, [&] { press(l, Qt::Key_F2); });
        w.then("the file dialog", [] { return modal_as<QFileDialog>() != nullptr; },
               [f] { choose_file(modal_as<QFileDialog>(), f); });
        w.then("the detail form", [] { return front_form<tobrin2>() != nullptr; },
               [] { press(front_form<tobrin2>(), Qt::Key_Escape); });
    }
    // F3 on the second row: the detail form of that invoice, its VAT total, F9's preview.
    w.then("the list with three rows", [&] { return list_ready(l); }, [&] {
        // Fatal, because the cells read below need all three rows.
        ASSERT_EQ(l->Grd1->row_count(), 3u);
        // The invoices' own UTF-8 is shown as such.
        EXPECT_EQ(cell(l->Grd1, 0, 2), "Säljbolaget AB");
        EXPECT_EQ(cell(l->Grd1, 2, 3), "Transilvania Logistica SA");  // Romanian letters folded
        // Rows are counted from 0, so this is the second invoice. F3 works on the current row,
        // which the last import had left on the third.
        ASSERT_TRUE(l->Grd1->go_row(1));
        press(l, Qt::Key_F3);
    });
    // Filled in by a step and looked at after the run, so it has to live outside the steps.
    int pages = 0;
    w.then("the detail form of the second row", [] { return front_form<tobrin2>() != nullptr; }, [&] {
        tobrin2* d = front_form<tobrin2>();
        EXPECT_EQ(box(d, "nrf"), id_b);
        EXPECT_EQ(d->Grd1->row_count(), 20u);
        EXPECT_EQ(d->Grd1->grid_model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
                  "Denumire articol");
        // The import itself leaves `val_tva` at 0, so a text here comes from the detail form's own
        // total.
        EXPECT_FALSE(box(d, "val_tva").empty());
        press(d, Qt::Key_F9);
    });
    w.then("the print preview", [] { return modal_as<QPrintPreviewDialog>() != nullptr; }, [&] {
        auto* dlg = modal_as<QPrintPreviewDialog>();
        auto* preview = dlg->findChild<QPrintPreviewWidget*>();
        ASSERT_NE(preview, nullptr);
        pages = preview->pageCount();
        // Closes the preview without printing.
        dlg->reject();
    });
    w.then("the detail form after the preview", [] { return front_form<tobrin2>() != nullptr; },
           [] { press(front_form<tobrin2>(), Qt::Key_Escape); });
    // F4 answered No changes nothing; Yes deletes the first of three rows and the list stands
    // on the third row of before.
    w.then("the list", [&] { return list_ready(l); }, [&] {
        ASSERT_TRUE(l->Grd1->go_top());
        press(l, Qt::Key_F4);
    });
    w.then("the delete question", [] { return modal_as<QMessageBox>() != nullptr; }, [&] {
        auto* q = modal_as<QMessageBox>();
        EXPECT_EQ(box_text(q), "doriti sa stergeti " + id_a + " ?");
        EXPECT_EQ(q->windowTitle().toStdString(), "");
        EXPECT_EQ(q->icon(), QMessageBox::Question);
        answer(q, QMessageBox::No);
    });
    w.then("the list after No", [&] { return list_ready(l); }, [&] {
        // After No the list still has its three rows and its position, so F4 can be pressed again
        // without moving to the first row first.
        EXPECT_EQ(l->Grd1->row_count(), 3u);
        press(l, Qt::Key_F4);
    });
    w.then("the delete question again", [] { return modal_as<QMessageBox>() != nullptr; },
           [] { answer(modal_as<QMessageBox>(), QMessageBox::Yes); });
    w.then("the list after Yes", [&] { return list_ready(l); }, [&] {
        EXPECT_EQ(l->Grd1->row_count(), 2u);
        // Before the delete the rows were a, b, c; now b is row 0 and c is row 1. Standing on row
        // 1 therefore means standing on c.
        EXPECT_EQ(l->Grd1->current_row(), std::optional<size_t>(1));
        EXPECT_EQ(cell(l->Grd1, 1, 0), id_c);
        EXPECT_EQ(l->lbl_inregistrari->text().toStdString(), "2 inregistari");
        // One of two rows deleted: the list stands after the last row.
        press(l, Qt::Key_F4);
    });
    w.then("the second delete", [] { return modal_as<QMessageBox>() != nullptr; },
           [] { answer(modal_as<QMessageBox>(), QMessageBox::Yes); });
    w.then("the list with one row", [&] { return list_ready(l); }, [&] {
        EXPECT_EQ(l->Grd1->row_count(), 1u);
        // No current row is a state of its own, not row 0: the one invoice left is shown, but F4
        // must not take it.
        EXPECT_EQ(l->Grd1->current_row(), std::nullopt);
        EXPECT_EQ(cell(l->Grd1, 0, 0), id_b);
        // Past the last row there is nothing to delete.
        press(l, Qt::Key_F4);
    });
    // With no current row, F4 leads to a warning instead of the question, so there is nothing to
    // answer Yes to.
    w.then("the message without a current row", [] { return modal_as<QMessageBox>() != nullptr; }, [] {
        auto* m = modal_as<QMessageBox>();
        EXPECT_EQ(box_text(m), "nu sunteti pozitionat");
        EXPECT_EQ(m->icon(), QMessageBox::Warning);
        answer(m, QMessageBox::Ok);
    });
    w.then("the list at the end", [&] { return list_ready(l); }, [&] { press(l, Qt::Key_Escape); });
    w.start();
    list.run();
    EXPECT_TRUE(w.finished()) << w.stuck_at();
    EXPECT_GE(pages, 1);
    // The two deleted invoices no longer count in the file either, whether their rows are merely
    // marked or gone.
    EXPECT_EQ(stored_rows(folder), 1);
}

// The first import into an empty register: a line quantity too wide for its field is told once
// the detail form is open, the second currency box shows the VAT currency, and the list shows
// the VAT total the detail form stored.
TEST_F(Tobrin, TheFirstImportShowsWhatIsStoredAndWhatWasNot) {
    std::string xml = testsupport::read_file(testsupport::own_fixture("einvoice/ro_factura.xml"));
    // Replaces the first occurrence and fails if there is none, so a changed fixture cannot leave
    // the test running on an unaltered invoice.
    auto swap = [&xml](const std::string& from, const std::string& to) {
        size_t at = xml.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        xml.replace(at, from.size(), to);
    };
    swap("<cbc:TaxCurrencyCode>RON</cbc:TaxCurrencyCode>", "<cbc:TaxCurrencyCode>EUR</cbc:TaxCurrencyCode>");
    swap("<cbc:InvoicedQuantity unitCode=\"MTR\">250<", "<cbc:InvoicedQuantity unitCode=\"MTR\">123456789012<");
    const fs::path file = dir.path() / "factura.xml";
    testsupport::write_file(file, xml);

    program p(folder);
    tobrin1 list;
    walk w;
    tobrin1* l = nullptr;
    // Starts the import directly, without the file dialog, which other tests cover.
    w.then("the list", [&] { return list_ready(l); }, [&] { l->import_file(file); });
    // Waits for both at once: a message box on screen and the detail form as the top form. A
    // message shown before the form was open would not meet the condition.
    w.then("the message over the open detail form",
           [] { return modal_as<QMessageBox>() != nullptr && dynamic_cast<tobrin2*>(forms::qt::formb::top_form()); }, [] {
               auto* m = modal_as<QMessageBox>();
               EXPECT_TRUE(forms::qt::formb::top_form()->isVisible());
               EXPECT_EQ(box_text(m).rfind("urmatoarele valori nu au putut fi copiate:", 0), 0u) << box_text(m);
               EXPECT_NE(box_text(m).find("cant = 123456789012 (nu incape in camp)"), std::string::npos) << box_text(m);
               EXPECT_EQ(m->windowTitle().toStdString(), "");
               EXPECT_EQ(m->icon(), QMessageBox::Warning);
               answer(m, QMessageBox::Ok);
           });
    // Also waits for the message box to be gone, since Escape is meant for the form and not for
    // the box.
    w.then("the detail form", [] { return front_form<tobrin2>() != nullptr && !modal_as<QMessageBox>(); }, [] {
        tobrin2* d = front_form<tobrin2>();
        EXPECT_EQ(d->Grd1->row_count(), 3u);  // the line is kept, without its quantity
        EXPECT_EQ(box(d, "monedaFct"), "RON");
        EXPECT_EQ(box(d, "monedatva"), "EUR");
        // The VAT total agrees with the invoice's own amounts: 1921.08 with tax less 1654.69
        // without gives 266.39.
        EXPECT_EQ(box(d, "val_tva"), "266.39");
        press(d, Qt::Key_Escape);
    });
    w.then("the list with its first row", [&] { return list_ready(l); }, [&] {
        ASSERT_EQ(l->Grd1->row_count(), 1u);
        // The import wrote 0 here and the detail form replaced it, so the list must read the row
        // again when it comes back to the front.
        EXPECT_EQ(cell(l->Grd1, 0, 7), "266.39");
        press(l, Qt::Key_Escape);
    });
    w.start();
    list.run();
    EXPECT_TRUE(w.finished()) << w.stuck_at();
}

// The list's text export holds the invoices' UTF-8 names as the grid shows them.
TEST_F(Tobrin, TheTextExportHoldsTheNamesAsShown) {
    std::string xml = testsupport::read_file(testsupport::own_fixture("einvoice/ro_factura.xml"));
    const std::string seller = "Bra\xC8\x99oveanu &amp; Fiii SRL";
    // The check comes first because the replacement below uses the position found, and a missing
    // name would give it none.
    ASSERT_NE(xml.find(seller), std::string::npos);
    xml.replace(xml.find(seller), seller.size(), "Telefonitj\xC3\xA4nster AB");
    const fs::path file = dir.path() / "factura.xml";
    testsupport::write_file(file, xml);

    program p(folder);
    tobrin1 list;
    walk w;
    tobrin1* l = nullptr;
    std::string exported;
    w.then("the list", [&] { return list_ready(l); }, [&] { l->import_file(file); });
    w.then("the detail form", [] { return front_form<tobrin2>() != nullptr; },
           [] { press(front_form<tobrin2>(), Qt::Key_Escape); });
    w.then("the list with the invoice", [&] { return list_ready(l); }, [&] {
        EXPECT_EQ(cell(l->Grd1, 0, 2), "Telefonitj\xC3\xA4nster AB");
        // Brings up a modal window with the export in a plain text box, which the next step reads
        // and closes.
        l->Grd1->rk1(2, "efact");
    });
    w.then("the exported text", [] { return modal() && modal()->findChild<QPlainTextEdit*>(); }, [&] {
        exported = modal()->findChild<QPlainTextEdit*>()->toPlainText().toStdString();
        static_cast<QDialog*>(modal())->accept();
    });
    w.then("the list at the end", [&] { return list_ready(l); }, [&] { press(l, Qt::Key_Escape); });
    w.start();
    list.run();
    EXPECT_TRUE(w.finished()) << w.stuck_at();
    // The export puts the text in double quotes. The a with umlaut is not a Romanian letter, so it
    // is not folded and shows whether the UTF-8 bytes were taken for another encoding.
    EXPECT_NE(exported.find("\"Telefonitj\xC3\xA4nster AB\""), std::string::npos) << exported;
}

// Enlarging the list scales its columns with its fonts, so a wide amount stays whole; an amount
// wider than its column shows as asterisks, never cut.
TEST_F(Tobrin, ColumnsScaleWithTheFormAndNumbersAreNeverCut) {
    std::string xml = testsupport::read_file(testsupport::own_fixture("einvoice/ro_factura.xml"));
    const std::regex base_amount(R"(<cbc:TaxExclusiveAmount currencyID="RON">[0-9.]+<)");
    // Checked first because regex_replace returns its input unchanged when nothing matches.
    ASSERT_TRUE(std::regex_search(xml, base_amount));
    xml = std::regex_replace(xml, base_amount, "<cbc:TaxExclusiveAmount currencyID=\"RON\">115000.00<");
    const fs::path file = dir.path() / "factura.xml";
    testsupport::write_file(file, xml);

    program p(folder);
    tobrin1 list;
    walk w;
    tobrin1* l = nullptr;
    w.then("the list", [&] { return list_ready(l); }, [&] { l->import_file(file); });
    w.then("the detail form", [] { return front_form<tobrin2>() != nullptr; },
           [] { press(front_form<tobrin2>(), Qt::Key_Escape); });
    w.then("the list with the invoice", [&] { return list_ready(l); }, [&] {
        // Measured before the resize: the checks below compare with the form's own starting size,
        // not with fixed numbers of pixels.
        const int width = l->Grd1->columnWidth(6);
        const int points = l->Grd1->font().pointSize();
        EXPECT_EQ(l->Grd1->shown_text(0, 6), "115000.00");
        l->resize(l->width() * 2, l->height() * 2);
        // Lets Qt deliver the pending resize events, so that the new fonts and widths are in place
        // before they are read.
        QApplication::processEvents();
        EXPECT_EQ(l->Grd1->font().pointSize(), points * 2);
        EXPECT_EQ(l->Grd1->columnWidth(6), width * 2);
        EXPECT_EQ(l->Grd1->grid_model()->headerData(6, Qt::Horizontal, Qt::FontRole).value<QFont>().pointSize(), points * 2);
        EXPECT_EQ(l->Grd1->shown_text(0, 6), "115000.00");
        // `width` is the width from before the enlargement while the font is now twice as large,
        // so a third of it is far too narrow for nine characters.
        l->Grd1->setColumnWidth(6, width / 3);
        const QString narrow = l->Grd1->shown_text(0, 6);
        // Needed before the comparison below, which an empty text would pass: it would equal a row
        // of no asterisks.
        EXPECT_FALSE(narrow.isEmpty());
        EXPECT_EQ(narrow, QString(narrow.size(), QLatin1Char('*'))) << narrow.toStdString();
        EXPECT_EQ(l->Grd1->shown_text(0, 2), cell(l->Grd1, 0, 2).c_str());  // texts are not starred
        press(l, Qt::Key_Escape);
    });
    w.start();
    list.run();
    EXPECT_TRUE(w.finished()) << w.stuck_at();
}

// One rule for every form of the register: the layouts of the installation root.
TEST_F(Tobrin, EveryFormFindsTheLayoutsOfTheInstallationRoot) {
    const fs::path install = dir.path() / "install";
    fs::create_directories(install / "reports");
    program p(folder, install);
    tobrin1 list;
    tobrin2 detail;
    // The root itself is expected, not its "reports" folder. Both forms are only constructed here
    // and not shown.
    EXPECT_EQ(list.report_root(), install);
    EXPECT_EQ(detail.report_root(), install);
}

// F9's preview prints with Ctrl+P; printing to a file proposes "<invoice number>.pdf" (a "/"
// replaced) in the current folder, and next time in the folder used last.
TEST_F(Tobrin, PrintToFileProposesTheInvoiceNumberInTheFolderUsedLast) {
    const fs::path file = testsupport::own_fixture("einvoice/ro_factura.xml");
    const fs::path out = dir.path() / "facturi";
    fs::create_directories(out);
    program p(folder);
    tobrin1 list;
    walk w;
    tobrin1* l = nullptr;
    std::vector<std::string> proposed;
    // The key goes to the preview widget inside the dialog, found by its type.
    auto ctrl_p = [] {
        auto* dlg = modal_as<QPrintPreviewDialog>();
        QTest::keyClick(dlg->findChild<QPrintPreviewWidget*>(), Qt::Key_P, Qt::ControlModifier);
    };
    // Picks the last entry of Qt's own print dialog and returns the box with the file name. Both
    // are found by the object names Qt gives them, so the callers check for null before using the
    // box.
    auto file_printer = [](QPrintDialog* d) {
        auto* printers = d->findChild<QComboBox*>(QStringLiteral("printers"));
        if (printers) printers->setCurrentIndex(printers->count() - 1);  // "Print to File (PDF)"
        return d->findChild<QLineEdit*>(QStringLiteral("filename"));
    };
    w.then("the list", [&] { return list_ready(l); }, [&] { l->import_file(file); });
    w.then("the detail form", [] { return front_form<tobrin2>() != nullptr; },
           [] { press(front_form<tobrin2>(), Qt::Key_F9); });
    w.then("the preview", [] { return modal_as<QPrintPreviewDialog>() != nullptr; }, ctrl_p);
    w.then("the printer prompt", [] { return modal_as<QPrintDialog>() != nullptr; }, [&] {
        auto* d = modal_as<QPrintDialog>();
        QLineEdit* name = file_printer(d);
        ASSERT_NE(name, nullptr);
        proposed.push_back(name->text().toStdString());
        // Prints into another folder than the proposed one, so that the second proposal can show
        // which folder was remembered.
        name->setText(QString::fromStdString((out / "BV-2024_00017.pdf").string()));
        d->accept();
    });
    // After an accepted print the preview closes by itself and the detail form is in front again;
    // nothing here closes it.
    w.then("the detail form after printing", [] { return front_form<tobrin2>() != nullptr; },
           [] { press(front_form<tobrin2>(), Qt::Key_F9); });
    w.then("the preview again", [] { return modal_as<QPrintPreviewDialog>() != nullptr; }, ctrl_p);
    w.then("the printer prompt again", [] { return modal_as<QPrintDialog>() != nullptr; }, [&] {
        auto* d = modal_as<QPrintDialog>();
        QLineEdit* name = file_printer(d);
        ASSERT_NE(name, nullptr);
        proposed.push_back(name->text().toStdString());
        // Cancelling the prompt leaves the preview open, unlike printing, so the next step has to
        // close it.
        d->reject();
    });
    w.then("the preview after the cancelled prompt", [] { return modal_as<QPrintPreviewDialog>() != nullptr; },
           [] { modal_as<QPrintPreviewDialog>()->reject(); });
    w.then("the detail form at the end", [] { return front_form<tobrin2>() != nullptr; },
           [] { press(front_form<tobrin2>(), Qt::Key_Escape); });
    w.then("the list at the end", [&] { return list_ready(l); }, [&] { press(l, Qt::Key_Escape); });
    w.start();
    list.run();
    EXPECT_TRUE(w.finished()) << w.stuck_at();
    ASSERT_EQ(proposed.size(), 2u);
    // The invoice number is BV-2024/00017. Its "/" would read as a folder in a path, hence the "_"
    // in the proposed name.
    EXPECT_EQ(proposed[0], (fs::current_path() / "BV-2024_00017.pdf").string());
    EXPECT_EQ(proposed[1], (out / "BV-2024_00017.pdf").string());
    const std::string text = testsupport::pdf_text(out / "BV-2024_00017.pdf");
    // The replacement is for the file name alone: the printed page carries the number with its
    // "/".
    EXPECT_NE(text.find("BV-2024/00017"), std::string::npos) << text;
}

TEST_F(Tobrin, ANonUblFileIsRefusedAndStoresNothing) {
    const fs::path file = dir.path() / "comanda.xml";
    // A comment naming the UBL namespace does not make a document UBL.
    testsupport::write_file(file, "<?xml version=\"1.0\"?>\n<!-- urn:oasis:names:specification:ubl -->\n"
                                  "<Order><ID>7</ID></Order>\n");
    program p(folder);
    tobrin1 list;
    walk w;
    tobrin1* l = nullptr;
    w.then("the list", [&] { return list_ready(l); }, [&] { press(l, Qt::Key_F2); });
    w.then("the file dialog", [] { return modal_as<QFileDialog>() != nullptr; },
           [&] { choose_file(modal_as<QFileDialog>(), file); });
    w.then("the refusal", [] { return modal_as<QMessageBox>() != nullptr; }, [] {
        auto* m = modal_as<QMessageBox>();
        EXPECT_EQ(box_text(m), "nu este un document tip UBL");
        EXPECT_EQ(m->windowTitle().toStdString(), "");
        EXPECT_EQ(m->icon(), QMessageBox::Warning);
        answer(m, QMessageBox::Ok);
    });
    w.then("the list after the refusal", [&] { return list_ready(l); }, [&] {
        EXPECT_EQ(l->Grd1->row_count(), 0u);
        // Cancelling the dialog does nothing.
        press(l, Qt::Key_F2);
    });
    w.then("the file dialog again", [] { return modal_as<QFileDialog>() != nullptr; },
           [] { modal_as<QFileDialog>()->reject(); });
    // F9 does nothing in the list; F3 on an empty list opens an empty detail form.
    w.then("the list after cancelling", [&] { return list_ready(l); }, [&] {
        // The two keys go in one step. F9 must open nothing, so that F3 reaches the list and the
        // next step meets the detail form and not a preview.
        press(l, Qt::Key_F9);
        press(l, Qt::Key_F3);
    });
    w.then("the empty detail form", [] { return front_form<tobrin2>() != nullptr; }, [] {
        tobrin2* d = front_form<tobrin2>();
        // With no row to show, the form has the id 0, and its grid, boxes and six section pages
        // are all empty.
        EXPECT_EQ(d->detail.idul, 0);
        EXPECT_EQ(d->Grd1->row_count(), 0u);
        EXPECT_EQ(box(d, "nrf"), "");
        for (int page = 2; page <= 7; ++page) EXPECT_EQ(section(d, page), "");
        press(d, Qt::Key_Escape);
    });
    w.then("the list at the end", [&] { return list_ready(l); }, [&] { press(l, Qt::Key_Escape); });
    w.start();
    list.run();
    EXPECT_TRUE(w.finished()) << w.stuck_at();
    EXPECT_EQ(stored_rows(folder), 0);
    // A document that is not UBL is a normal answer to the user, not an error, so it is not
    // logged.
    EXPECT_FALSE(fs::exists(folder / "err.txt"));
}

// A table the engine refuses to write (its write bits cleared, as a locked folder leaves it):
// the import and the delete say why and are logged in the program folder's "err.txt".
TEST_F(Tobrin, RefusedWritesAreToldAndLogged) {
    REQUIRE_SHARED_FIXTURE(ubl, "ubl");
    const fs::path file = ubl / "cef_Invoice-Min_content_with_VAT.xml";
    {
        // The first run has a writable folder and stores one invoice; without that row there would
        // be nothing for the refused delete to work on.
        program p(folder);
        tobrin1 list;
        walk w;
        tobrin1* l = nullptr;
        w.then("the list", [&] { return list_ready(l); }, [&] { l->import_file(file); });
        w.then("the detail form", [] { return front_form<tobrin2>() != nullptr; },
               [] { press(front_form<tobrin2>(), Qt::Key_Escape); });
        w.then("the list at the end", [&] { return list_ready(l); }, [&] { press(l, Qt::Key_Escape); });
        w.start();
        list.run();
        ASSERT_TRUE(w.finished()) << w.stuck_at();
    }
    ASSERT_EQ(stored_rows(folder), 1);
    // Both files lose their write bits, the table and the memo file with the long texts.
    for (const char* f : {"efact.dbf", "efact.fpt"})
        fs::permissions(folder / f, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);

    program p(folder);
    tobrin1 list;
    walk w;
    tobrin1* l = nullptr;
    std::vector<std::string> told;
    // One handler for the three boxes: it records the text, then answers Yes where there is such a
    // button and OK otherwise. `told` therefore holds the refused import, the delete question and
    // the refused delete, in that order.
    auto note = [&told] {
        auto* m = modal_as<QMessageBox>();
        told.push_back(box_text(m));
        EXPECT_EQ(m->windowTitle().toStdString(), "");
        answer(m, m->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok);
    };
    w.then("the list", [&] { return list_ready(l); }, [&] { l->import_file(file); });
    w.then("the refused import", [] { return modal_as<QMessageBox>() != nullptr; }, note);
    w.then("the list", [&] { return list_ready(l); }, [&] {
        // The refused import leaves no extra row in the list.
        EXPECT_EQ(l->Grd1->row_count(), 1u);
        ASSERT_TRUE(l->Grd1->go_top());
        press(l, Qt::Key_F4);
    });
    w.then("the delete question", [] { return modal_as<QMessageBox>() != nullptr; }, note);
    w.then("the refused delete", [] { return modal_as<QMessageBox>() != nullptr; }, note);
    w.then("the list at the end", [&] { return list_ready(l); }, [&] {
        EXPECT_EQ(l->Grd1->row_count(), 1u);
        press(l, Qt::Key_Escape);
    });
    w.start();
    list.run();
    EXPECT_TRUE(w.finished()) << w.stuck_at();
    EXPECT_EQ(stored_rows(folder), 1);

    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0].rfind("factura nu a putut fi adaugata: ", 0), 0u) << told[0];
    EXPECT_EQ(told[1].rfind("doriti sa stergeti ", 0), 0u);
    EXPECT_FALSE(told[2].empty());
    // Each entry: the method, the date and time on one line, the message on the next.
    const std::string log = testsupport::read_file(folder / "err.txt");
    std::regex entry(R"(tobrin1\.(import|stg1) \d\d/\d\d/\d{4} \d\d:\d\d:\d\d\r\n[^\r\n]+\r\n)");
    // Counts the matching entries by walking the iterator to its end. There are two, one for the
    // import and one for the delete; the question between them is not logged.
    EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), entry), std::sregex_iterator()), 2) << log;
    EXPECT_NE(log.find("tobrin1.import "), std::string::npos);
    EXPECT_NE(log.find("tobrin1.stg1 "), std::string::npos);
    // The user and the log get the same message for the refused delete.
    EXPECT_NE(log.find(told[2]), std::string::npos);
}

TEST_F(Tobrin, AnErrorInsideAStatementIsLoggedAndTheCallerGoesOn) {
    program p(folder);
    tobrin1 list;
    bool ran = false;
    // The callback gets the workspace and the cursor's name and returns an error, yet the call
    // itself still gives true: the error goes to the log and the caller is not stopped.
    EXPECT_TRUE(list.sqe1([&](tables::Workspace&, const std::string& cursor) -> base::Status {
        ran = cursor == "wtemp";
        return base::make_error(12, "Variable 'x' is not found.");
    }, "wtemp"));
    EXPECT_TRUE(ran);
    const std::string log = testsupport::read_file(folder / "err.txt");
    // regex_match has to cover the whole file, so this also proves that there is one entry and
    // nothing else. The error's number, 12, does not appear in it.
    EXPECT_TRUE(std::regex_match(log, std::regex(R"(tobrin1\.sqe1 [0-9/]{10} [0-9:]{8}\r\nVariable 'x' is not found\.\r\n)")))
        << log;
}

// The detail form's labels: the program folder's own `structura` when it has one, else the
// installation root's.
TEST_F(Tobrin, SectionLabelsComeFromTheProgramFolderElseTheInstallation) {
    REQUIRE_SHARED_FIXTURE(ubl, "ubl");
    const fs::path file = ubl / "cef_ubl-tc434-example1.xml";
    const fs::path install = dir.path() / "install";
    fs::create_directories(install);
    auto write_labels = [](const fs::path& dbf, const std::string& label) {
        auto t = tables::Table::create(dbf, einvoice::structura_structure());
        ASSERT_TRUE(t) << t.error().message;
        ASSERT_TRUE((*t)->append_blank());
        const char* path[] = {"AccountingSupplierParty", "Party", "PartyLegalEntity", "RegistrationName"};
        // The first four fields hold the element's path below the root, outermost name first, and
        // `valoarea` holds the label to show for it.
        for (int k = 0; k < 4; ++k) ASSERT_TRUE((*t)->replace(k, tables::Value(path[k])));
        ASSERT_TRUE((*t)->replace("valoarea", tables::Value(label)));
        ASSERT_TRUE((*t)->flush());
    };
    write_labels(install / "structura.dbf", "Nume vanzator");

    // Each call is a full run of the program with an import of its own, so a label table added
    // between two calls is found by the second. The text returned is the one the form built,
    // before its conversion for the screen.
    auto seller_page = [&] {
        program p(folder, install);
        tobrin1 list;
        walk w;
        tobrin1* l = nullptr;
        std::string page;
        w.then("the list", [&] { return list_ready(l); }, [&] { l->import_file(file); });
        w.then("the detail form", [] { return front_form<tobrin2>() != nullptr; }, [&] {
            page = front_form<tobrin2>()->detail.h_vazator;
            EXPECT_EQ(section(front_form<tobrin2>(), 2), forms::qt::display_text(page).toStdString());
            press(front_form<tobrin2>(), Qt::Key_Escape);
        });
        w.then("the list at the end", [&] { return list_ready(l); }, [&] { press(l, Qt::Key_Escape); });
        w.start();
        list.run();
        EXPECT_TRUE(w.finished()) << w.stuck_at();
        return page;
    };
    const std::string from_install = seller_page();
    // A labelled value is written as "label = value" with blanks around the sign; one without a
    // label joins its path with "-" and has no blanks.
    EXPECT_NE(from_install.find("Nume vanzator = De Koksmaat\r\n"), std::string::npos) << from_install;
    // A path without a label shows its parts.
    EXPECT_NE(from_install.find("PostalAddress-StreetName=Postbus 7l\r\n"), std::string::npos) << from_install;

    write_labels(folder / "structura.dbf", "Furnizor");
    const std::string own = seller_page();
    EXPECT_NE(own.find("Furnizor = De Koksmaat\r\n"), std::string::npos) << own;
    // The program folder's table takes the place of the installation's; the two are not merged.
    EXPECT_EQ(own.find("Nume vanzator"), std::string::npos);
}

TEST(TobrinIcon, TheBuildLaysOutTheWindowIcon) {
    // Qt needs its application object before pixmaps can be made from an icon.
    qt_app();
    const fs::path icon = testsupport::runtime_dir() / "media" / "notepad purple.ico";
    ASSERT_TRUE(fs::exists(icon));
    QIcon i(QString::fromStdString(icon.string()));
    ASSERT_FALSE(i.isNull());
    QList<QSize> sizes = i.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    QImage img = i.pixmap(QSize(32, 32)).toImage();
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);            // transparent corner
    EXPECT_GT(img.pixelColor(16, 20).alpha(), 0);          // the pad
}
