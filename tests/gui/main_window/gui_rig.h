#pragma once
// What the window tests share: one QApplication for the program, screenshots into
// build/screenshots/, and the operator program started on a simulated wall.
#include "core/operator_app.h"
#include "platform/qt_settings_store.h"
#include "temp_folder.h"
#include "wallsim_fixture.h"
#include "wall/frmmain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tarvo::testing {

inline QApplication& gui_application() {
    static int argc = 1;
    static char name[] = "tarvo-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return a;
    }();
    return *app;
}

// Saves the widget's picture as build/screenshots/<name>.png; returns the path.
inline std::string save_screenshot(QWidget& widget, const std::string& name) {
    const char* bin = std::getenv("TARVO_BIN_DIR");
    std::filesystem::path dir = std::filesystem::path(bin ? bin : ".") / ".." / "screenshots";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / (name + ".png")).string();
    widget.grab().save(QString::fromStdString(path));
    return path;
}

// Runs main-loop turns until `done` or `seconds` have passed; true when done.
inline bool run_turns_until(OperatorApp& app, const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        app.core().loop.turn();
    }
    return true;
}

// A temporary app directory and settings folder, and the options that map COM1 to the
// simulator (or to nothing) and the other names to paths that do not exist.
struct OperatorRig {
    OperatorRig() {
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        gui_application();
    }

    // Unpaced: these tests check what the window does with the answers, not the line's
    // timing, which a busy machine could push past a reply's time-out.
    bool start_wall(const std::string& size, std::string& error) {
        return wallsim.start({"--wall", size, "--fast"}, error);
    }

    ProgramOptions options(bool with_wall = true) const {
        ProgramOptions o;
        o.dir = folder / "app";
        o.ports = {{1, with_wall ? wallsim.port_path() : folder / "no-com1"},
                   {2, folder / "no-com2"},
                   {3, folder / "no-com3"},
                   {4, folder / "no-com4"}};
        return o;
    }

    TempFolder folder;
    WallsimProcess wallsim;
};

}  // namespace tarvo::testing
