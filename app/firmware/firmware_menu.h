#pragma once
// The main window's firmware menu: show, save and compare the current module's firmware,
// erase its flash, update it, or update every connected module. The work is the core's
// (FirmwareReader, FirmwareWriter); this file chooses the file, asks the window's
// questions, and keeps a second firmware operation from starting while one runs.
#include "firmware/firmware_read.h"
#include "firmware/firmware_write.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QAction;

namespace tarvo {

class MainWindow;
class OperatorCore;

// The wall view as the wall update sees it: the "__" of an updated module goes after the
// version already printed in its cell, where it reads as a mark instead of overwriting it.
class UpdateMarks : public ConnectObserver {
public:
    explicit UpdateMarks(ConnectObserver& view) : view_(view) {}
    void redraw_grid() override;
    void show_version(int x, int y, const std::string& text) override;
    void redraw_wall(const char* state) override;

private:
    ConnectObserver& view_;
    std::map<std::pair<int, int>, std::string> printed_;
};

class FirmwareMenu : public QObject {
    Q_OBJECT
public:
    FirmwareMenu(MainWindow& main_window, OperatorCore& core);

    // True while a firmware operation runs (its menu entries are disabled meanwhile).
    bool busy() const { return busy_; }

    FirmwareReader& reader() { return reader_; }
    FirmwareWriter& writer() { return writer_; }

private:
    // Runs one operation with every firmware entry disabled; a second trigger meanwhile
    // (from a wait inside the first) is ignored.
    void run(const std::function<void()>& operation);
    void update_module();
    void update_wall();
    // The open-file dialog in the app directory; "" when the operator cancelled it.
    std::string choose_file();
    // Clicks the named button of the main window or of another open window, when it
    // exists and is enabled.
    void press(const QString& name);

    MainWindow& main_window_;
    OperatorCore& core_;
    UpdateMarks marks_;
    FirmwareReader reader_;
    FirmwareWriter writer_;
    std::vector<QAction*> entries_;
    bool busy_ = false;
};

// The wall update's per-module lines, "X Y OLD NEW ok|failed|skipped REASON", one a line.
std::string wall_report_text(const std::vector<ModuleUpdate>& lines);

void install_firmware(MainWindow& main_window, OperatorCore& core);

}  // namespace tarvo
