#include "forms/qt/qtui.h"

#include <fstream>
#include <iterator>

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QHeaderView>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "base/codepage.h"
#include "forms/qt/formb.h"

namespace forms::qt {

using platform::Answer;
using platform::Buttons;
using platform::Icon;

QString display_text(const std::string& text) {
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar('\r'), QChar('\n'));
    return s;
}

QWidget* dialog_parent() {
    if (QWidget* m = QApplication::activeModalWidget()) return m;
    if (formb* f = formb::top_form()) return f;
    return QApplication::activeWindow();
}

// Runs a dialog modally, then gives the window under it the focus back: without a window
// manager nothing else would, and that form's function keys would wait for a click.
static int exec_returning_focus(QDialog& dlg) {
    QPointer<QWidget> parent = dlg.parentWidget();
    int result = dlg.exec();
    if (parent && parent->isVisible()) parent->window()->activateWindow();
    return result;
}

qt_ui::qt_ui() = default;
qt_ui::~qt_ui() {
    if (notice_label_) delete notice_label_.data();
}

Answer qt_ui::message(const std::string& text, Icon icon, Buttons buttons, const std::string& title) {
    QMessageBox box(dialog_parent());
    box.setWindowTitle(QString::fromUtf8(title.c_str()));
    box.setText(display_text(text));
    switch (icon) {
        case Icon::Stop: box.setIcon(QMessageBox::Critical); break;
        case Icon::Question: box.setIcon(QMessageBox::Question); break;
        case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
        case Icon::Information: box.setIcon(QMessageBox::Information); break;
        case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    }
    switch (buttons) {
        case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case Buttons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case Buttons::RetryCancel: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
    }
    exec_returning_focus(box);
    auto* clicked = box.clickedButton();
    switch (clicked ? box.standardButton(clicked) : QMessageBox::NoButton) {
        case QMessageBox::Yes: return Answer::Yes;
        case QMessageBox::No: return Answer::No;
        case QMessageBox::Retry: return Answer::Retry;
        case QMessageBox::Cancel: return Answer::Cancel;
        case QMessageBox::Ok: return Answer::Ok;
        default:
            // Closed without a button: the escape answer of the box.
            return buttons == Buttons::YesNo ? Answer::No : buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
    }
}

void qt_ui::notify(const std::string& text) {
    notice_ = text;
    if (text.empty()) {
        if (notice_label_) notice_label_->hide();
        return;
    }
    if (!notice_label_) {
        notice_label_ = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        notice_label_->setMargin(6);
        notice_label_->setStyleSheet(QStringLiteral("background: #ffffe0; border: 1px solid #888;"));
    }
    notice_label_->setText(display_text(text));
    notice_label_->adjustSize();
    if (QWidget* p = dialog_parent()) {
        QPoint at = p->mapToGlobal(QPoint(p->width() - notice_label_->width() - 8, 8));
        notice_label_->move(at);
    }
    notice_label_->show();
    QPointer<QLabel> l = notice_label_;
    QTimer::singleShot(4000, [l] {
        if (l) l->hide();
    });
}

QStatusBar* qt_ui::status_bar() {
    formb* f = formb::top_form();
    return f ? f->status_bar() : nullptr;
}

void qt_ui::status(const std::string& text) {
    status_ = text;
    if (QStatusBar* b = status_bar()) b->showMessage(display_text(text));
}

void qt_ui::progress(const std::string& text, int percent) {
    QStatusBar* b = status_bar();
    if (!b) return;
    auto* bar = b->findChild<QProgressBar*>(QStringLiteral("progress"));
    if (!bar) {
        bar = new QProgressBar(b);
        bar->setObjectName(QStringLiteral("progress"));
        bar->setRange(0, 100);
        bar->setMaximumWidth(200);
        b->addPermanentWidget(bar);
    }
    if (percent < 0) {
        bar->hide();
        return;
    }
    bar->setValue(percent);
    bar->setFormat(display_text(text) + QStringLiteral(" %p%"));
    bar->show();
}

std::filesystem::path qt_ui::open_file(const std::string& extension, const std::string& caption,
                                       const std::filesystem::path& start_dir) {
    QFileDialog dlg(dialog_parent(), QString::fromUtf8(caption.c_str()), QString::fromStdString(start_dir.string()));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (!extension.empty()) {
        QString ext = QString::fromUtf8(extension.c_str());
        dlg.setNameFilter(QStringLiteral("*.%1 *.%2").arg(ext.toLower(), ext.toUpper()));
    }
    if (exec_returning_focus(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return std::filesystem::path(dlg.selectedFiles().first().toStdString());
}

bool qt_ui::show_text_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QDialog dlg(dialog_parent());
    dlg.setObjectName(QStringLiteral("text_viewer"));
    dlg.setWindowTitle(QString::fromStdString(file.filename().string()));
    dlg.resize(760, 520);
    auto* lay = new QVBoxLayout(&dlg);
    auto* text = new QPlainTextEdit(&dlg);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setPlainText(display_text(base::display_utf8(bytes)));
    lay->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    lay->addWidget(buttons);
    exec_returning_focus(dlg);
    return true;
}

void qt_ui::show_list(const std::string& title, const std::vector<std::string>& columns,
                      const std::vector<std::vector<std::string>>& rows) {
    QDialog dlg(dialog_parent());
    dlg.setObjectName(QStringLiteral("read_only_list"));
    dlg.setWindowTitle(display_text(title));
    auto* lay = new QVBoxLayout(&dlg);
    auto* grid = new QTableWidget(static_cast<int>(rows.size()), static_cast<int>(columns.size()), &dlg);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->hide();
    QStringList captions;
    for (const auto& c : columns) captions << display_text(c);
    grid->setHorizontalHeaderLabels(captions);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size() && c < columns.size(); ++c) {
            auto* item = new QTableWidgetItem(display_text(rows[r][c]));
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            grid->setItem(static_cast<int>(r), static_cast<int>(c), item);
        }
    grid->resizeColumnsToContents();
    lay->addWidget(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    lay->addWidget(buttons);
    dlg.resize(520, 360);
    exec_returning_focus(dlg);
}

namespace {
std::function<bool(const std::filesystem::path&)>& opener() {
    static std::function<bool(const std::filesystem::path&)> f = [](const std::filesystem::path& p) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(p.string())));
    };
    return f;
}
}  // namespace

bool open_document(const std::filesystem::path& file) { return opener()(file); }
void set_document_opener(std::function<bool(const std::filesystem::path&)> o) { opener() = std::move(o); }

}  // namespace forms::qt
