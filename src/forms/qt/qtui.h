#pragma once
// The Qt side of the ui seam: real message boxes, questions, a transient notice, the status bar
// with its progress meter, file-open dialogs and a text viewer that waits until it is closed.
#include <functional>

#include <QPointer>

#include "platform/ui.h"

class QLabel;
class QStatusBar;
class QWidget;

namespace forms::qt {

class qt_ui : public platform::Ui {
public:
    qt_ui();
    ~qt_ui() override;

    platform::Answer message(const std::string& text, platform::Icon icon, platform::Buttons buttons,
                             const std::string& title) override;
    // An empty text removes the notice.
    void notify(const std::string& text) override;
    void status(const std::string& text) override;
    void progress(const std::string& text, int percent) override;
    std::filesystem::path open_file(const std::string& extension, const std::string& caption,
                                    const std::filesystem::path& start_dir) override;
    bool show_text_file(const std::filesystem::path& file) override;
    // A modal browse window ("read_only_list") whose cells cannot be edited; Ok or Escape closes it.
    void show_list(const std::string& title, const std::vector<std::string>& columns,
                   const std::vector<std::vector<std::string>>& rows) override;

    const std::string& last_status() const { return status_; }
    const std::string& last_notice() const { return notice_; }

private:
    QStatusBar* status_bar();

    std::string status_, notice_;
    QPointer<QLabel> notice_label_;
};

// The window dialogs and notices stand over: the active modal dialog, else the top open form.
QWidget* dialog_parent();

// Text of the system (line breaks CR, LF or CR LF) as Qt shows it.
QString display_text(const std::string& text);

// Opens a document with the desktop's default program without waiting; false when it cannot.
// Tests replace the opener.
bool open_document(const std::filesystem::path& file);
void set_document_opener(std::function<bool(const std::filesystem::path&)> opener);

}  // namespace forms::qt
