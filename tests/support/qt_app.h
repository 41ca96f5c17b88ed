#pragma once
// The one Qt application object of a test program, made on first use.
#include <string>

namespace testsupport {

// `App` is QGuiApplication, QApplication or a class derived from one; `name` is the program's
// name (argv[0]). Never destroyed: Qt's own clean-up at exit must not run after the test's
// statics are gone.
template <class App>
App& qt_app(const char* name) {
    static int argc = 1;
    static std::string program = name;
    static char* argv[] = {program.data(), nullptr};
    static App* app = new App(argc, argv);
    return *app;
}

}  // namespace testsupport
