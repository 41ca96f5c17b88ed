// The e-invoice register `tobrin`: chooses its folders, makes the program folder the current
// folder, creates `goapp` of class `app1` and opens the list form `tobrin1` modally; the run
// ends when that form closes.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <QIcon>

#include "core/app.h"
#include "core/fatal.h"
#include "einvoice/app1.h"
#include "einvoice/qt/tobrin1.h"
#include "forms/qt/guard.h"
#include "forms/qt/qtui.h"
#include "platform/ui.h"

namespace fs = std::filesystem;

namespace {

int refuse_start(const std::string& text) {
    std::fprintf(stderr, "tobrin: %s\n", text.c_str());
    platform::ui().message(text, platform::Icon::Warning, platform::Buttons::Ok, "");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    forms::qt::guarded_application qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tobrin"));
    // No display name: the desktop would add it to every window title, and the forms' captions
    // stand as they are.
    forms::qt::qt_ui ui;
    platform::ScopedUi scoped_ui(ui);

    // Qt has taken its own options out of the arguments.
    std::vector<std::string> args;
    const QStringList list = QApplication::arguments();
    for (qsizetype i = 1; i < list.size(); ++i) args.push_back(list[i].toStdString());
    const fs::path exe = einvoice::executable_path(argv[0]);
    auto folders = einvoice::choose_folders(args, exe.parent_path());
    if (!folders) return refuse_start(folders.error().message);

    std::error_code ec;
    fs::create_directories(folders->program, ec);
    if (!ec) fs::current_path(folders->program, ec);
    if (ec) return refuse_start("nu pot folosi folderul " + folders->program.string() + ": " + ec.message());

    einvoice::app1 goapp;
    goapp.set_folders(*folders);
    core::scoped_goapp installed(goapp);
    goapp.set_timer1(false);

    // A missing icon is no error: the windows keep the desktop's default.
    if (fs::is_regular_file(goapp.icon_path(), ec))
        QApplication::setWindowIcon(QIcon(QString::fromStdString(goapp.icon_path().string())));

    try {
        einvoice::qt::tobrin1 list;
        list.run();
    } catch (const core::fatal_stop&) {
        // the message has been shown; every form is closed
    }
    return 0;
}
