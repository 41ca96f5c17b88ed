/*
 * Hands out the current Ui and provides one that needs no display: it records each call and
 * answers from queues filled beforehand. Callers go through ui(), which falls back to a shared
 * ScriptedUi until set_ui installs another. The scripted calls append to shown in call order, so a
 * test fills answers and files first and inspects the record afterwards.
 */
#include "platform/ui.h"

namespace platform {
namespace {
ScriptedUi& default_ui() {
    static ScriptedUi u;
    return u;
}
Ui* current = nullptr;
}  // namespace

Ui& ui() { return current ? *current : default_ui(); }

// A null u brings the default back, and null is also what is returned while the default is in
// force, so passing the result in again restores the earlier state.
Ui* set_ui(Ui* u) {
    Ui* prev = current;
    current = u;
    return prev;
}

Answer ScriptedUi::message(const std::string& text, Icon icon, Buttons buttons, const std::string& title) {
    shown.push_back({"message", text, title, icon, buttons});
    if (!answers.empty()) {
        // A queued answer is given as it is, even one the buttons do not offer.
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    switch (buttons) {
        case Buttons::YesNo:
        case Buttons::YesNoCancel: return Answer::Yes;
        case Buttons::RetryCancel: return Answer::Retry;
        default: return Answer::Ok;
    }
}

void ScriptedUi::notify(const std::string& text) { shown.push_back({"notify", text, {}, Icon::None, Buttons::Ok}); }

void ScriptedUi::main_window(const MainWindowText& w) {
    window = w;
    shown.push_back({"main_window", w.caption, {}, Icon::None, Buttons::Ok});
}

void ScriptedUi::print_line(const std::string& text) {
    printed.push_back(text);
    shown.push_back({"print_line", text, {}, Icon::None, Buttons::Ok});
}

void ScriptedUi::status(const std::string& text) {
    last_status = text;
    shown.push_back({"status", text, {}, Icon::None, Buttons::Ok});
}

void ScriptedUi::progress(const std::string& text, int percent) {
    shown.push_back({"progress", text + " " + std::to_string(percent), {}, Icon::None, Buttons::Ok});
}

std::filesystem::path ScriptedUi::open_file(const std::string& extension, const std::string& caption,
                                            const std::filesystem::path&) {
    shown.push_back({"open_file", extension, caption, Icon::None, Buttons::Ok});
    if (files.empty()) return {};
    auto p = files.front();
    files.pop_front();
    return p;
}

// Reports success without opening the file, so a missing one goes unnoticed here.
bool ScriptedUi::show_text_file(const std::filesystem::path& file) {
    shown.push_back({"show_text_file", file.string(), {}, Icon::None, Buttons::Ok});
    return true;
}

void ScriptedUi::show_list(const std::string& title, const std::vector<std::string>& columns,
                           const std::vector<std::vector<std::string>>& rows) {
    auto joined = [](const std::vector<std::string>& cells) {
        std::string s;
        // Cells a and b give "a|b"; the first cell gets no separator.
        for (size_t i = 0; i < cells.size(); ++i) s += (i ? "|" : "") + cells[i];
        return s;
    };
    shown.push_back({"list", joined(columns), title, Icon::None, Buttons::Ok});
    for (const auto& r : rows) shown.push_back({"list_row", joined(r), title, Icon::None, Buttons::Ok});
}

std::vector<std::string> ScriptedUi::messages() const {
    std::vector<std::string> r;
    for (auto& s : shown)
        if (s.kind == "message") r.push_back(s.text);
    return r;
}

}  // namespace platform
