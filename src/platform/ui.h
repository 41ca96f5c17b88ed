#pragma once
// The seam through which business code talks to the user. The Qt side lives with the forms;
// tests install the scripted side, which queues answers and records every message.
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class Icon { None, Stop, Question, Warning, Information };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class Answer { Ok, Cancel, Yes, No, Retry };

// What the main window shows besides the forms: its caption, the status lines written at its
// top left (red in a locked month) and its background picture (empty: none).
struct MainWindowText {
    std::string caption;
    std::vector<std::string> lines;
    bool red = false;
    std::filesystem::path background;
};

// Texts are UTF-8.
class Ui {
public:
    virtual ~Ui() = default;
    virtual Answer message(const std::string& text, Icon icon = Icon::None, Buttons buttons = Buttons::Ok,
                           const std::string& title = {}) = 0;
    // Yes/No question; true on Yes.
    bool ask(const std::string& text, const std::string& title = {}, Icon icon = Icon::Question) {
        return message(text, icon, Buttons::YesNo, title) == Answer::Yes;
    }
    // A transient message that does not wait for the user.
    virtual void notify(const std::string& text) = 0;
    virtual void status(const std::string& text) = 0;
    // Progress meter: percent 0..100; a negative value hides it.
    virtual void progress(const std::string& text, int percent) = 0;
    // File-open dialog for files with the extension (without dot; empty for any); empty path on cancel.
    virtual std::filesystem::path open_file(const std::string& extension, const std::string& caption = {},
                                            const std::filesystem::path& start_dir = {}) = 0;
    // Shows a text file to the user (the check report); false when it cannot.
    virtual bool show_text_file(const std::filesystem::path& file) = 0;
    // The main window's caption, status lines and background (nothing without a main window).
    virtual void main_window(const MainWindowText&) {}
    // A line printed on the main window's surface (notices, upgrade failures).
    virtual void print_line(const std::string&) {}
    // A read-only list of rows under column captions, shown until the user closes it.
    virtual void show_list(const std::string& /*title*/, const std::vector<std::string>& /*columns*/,
                           const std::vector<std::vector<std::string>>& /*rows*/) {}
};

// The installed implementation (the scripted one by default, so code without a display never blocks).
Ui& ui();
// Installs an implementation; returns the previous one. The caller keeps ownership.
Ui* set_ui(Ui* u);

// Scripted implementation for tests and batch runs.
class ScriptedUi : public Ui {
public:
    struct Shown {
        // "message", "notify", "status", "progress", "open_file", "show_text_file", "list" (its
        // captions "|"-joined in `text`) followed by one "list_row" per row (cells "|"-joined)
        std::string kind;
        std::string text;
        std::string title;
        Icon icon = Icon::None;
        Buttons buttons = Buttons::Ok;
    };

    Answer message(const std::string& text, Icon icon, Buttons buttons, const std::string& title) override;
    void notify(const std::string& text) override;
    void status(const std::string& text) override;
    void progress(const std::string& text, int percent) override;
    std::filesystem::path open_file(const std::string& extension, const std::string& caption,
                                    const std::filesystem::path& start_dir) override;
    bool show_text_file(const std::filesystem::path& file) override;
    void main_window(const MainWindowText& w) override;
    void print_line(const std::string& text) override;
    void show_list(const std::string& title, const std::vector<std::string>& columns,
                   const std::vector<std::vector<std::string>>& rows) override;

    // Queued answers, taken in order; with none queued a message answers its first button
    // (Ok, or Yes for questions) and a file dialog is cancelled.
    std::deque<Answer> answers;
    std::deque<std::filesystem::path> files;
    std::vector<Shown> shown;

    // Texts of the messages shown (message boxes only), in order.
    std::vector<std::string> messages() const;
    std::string last_status;
    MainWindowText window;               // the last main_window call
    std::vector<std::string> printed;    // print_line texts, in order
};

// Installs a ScriptedUi for the lifetime of the guard (tests).
class ScopedUi {
public:
    explicit ScopedUi(Ui& u) : prev_(set_ui(&u)) {}
    ~ScopedUi() { set_ui(prev_); }

private:
    Ui* prev_;
};

}  // namespace platform
