/*
 * FirmwareMenu connects the main window's firmware menu entries to a FirmwareReader and a
 * FirmwareWriter built on the core's link and model. UpdateMarks keeps the version text printed
 * for each module in the wall view. Every entry runs through run, which refuses a second operation
 * while one is running and disables the entries that are enabled until it ends. Questions from the
 * writer go to the core's wait window; a wall update asks whether to broadcast and shows the
 * writer's wall report in the messages window.
 */
#include "firmware/firmware_menu.h"

#include "core/app_dir.h"
#include "core/operator_core.h"
#include "wall/frmmain.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>

#include <sstream>

namespace tarvo {

namespace {

constexpr int kBroadcastQuestionSeconds = 20;

}  // namespace

std::string wall_report_text(const std::vector<ModuleUpdate>& lines) {
    std::ostringstream out;
    for (const ModuleUpdate& m : lines) {
        // Line form: x, y, old version, new version, outcome word, then the reason if there is
        // one.
        out << m.x << ' ' << m.y << ' ' << m.old_version << ' ' << m.new_version << ' ' << outcome_word(m.outcome);
        if (!m.reason.empty()) out << ' ' << m.reason;
        out << '\n';
    }
    return out.str();
}

void UpdateMarks::redraw_grid() {
    // The view is redrawn blank, so the remembered text is dropped with it.
    printed_.clear();
    view_.redraw_grid();
}

void UpdateMarks::show_version(int x, int y, const std::string& text) {
    std::string& printed = printed_[{x, y}];
    // "__" is appended to text already shown for that module: "1.2" then "__" gives "1.2 __". Any
    // other text replaces what was there, and "__" alone is shown when nothing was.
    printed = text == "__" && !printed.empty() ? printed + " __" : text;
    view_.show_version(x, y, printed);
}

void UpdateMarks::redraw_wall(const char* state) {
    printed_.clear();
    view_.redraw_wall(state);
}

FirmwareMenu::FirmwareMenu(MainWindow& main_window, OperatorCore& core)
    : QObject(&main_window),
      main_window_(main_window),
      core_(core),
      marks_(*main_window.wall_view()),
      reader_(core.link, core.model),
      writer_(core.link, core.model, core.connection, marks_) {
    setObjectName("firmware_menu");
    // The reader's callback resets the main loop's message countdown.
    reader_.clear_message_countdown = [&core] { core.loop.message_countdown = 0; };
    // Questions from the writer use the same timed yes/no window as the broadcast question.
    writer_.ask = [&core](int mode, const std::string& text, int seconds) {
        return core.wait_window.wait_yes_no(mode, text, seconds);
    };
    // The "2H" path brings the restarted module back to defaults with the window's own buttons.
    writer_.reinitialise = {[this] { press("init_all"); },         [this] { press("all_units_default"); },
                            [this] { press("set_rgb100"); },       [this] { press("Command_300hz"); },
                            [this] { press("Command_default_global"); }, [this] { press("Flash"); }};

    const std::pair<const char*, std::function<void()>> handlers[] = {
        {"m_show_firmware", [this] { reader_.firmware_read("SHOW"); }},
        {"m_read_firmware", [this] { reader_.firmware_read("SAVE"); }},
        {"m_compare_firmware", [this] { reader_.firmware_read("COMPARE"); }},
        {"m_erase_flash",
         [this] { writer_.firmware_write(core_.model.cursor_x, core_.model.cursor_y, "ERASE", ""); }},
        {"m_update_firmware", [this] { update_module(); }},
        {"m_update_firmware_wall", [this] { update_wall(); }},
    };
    for (const auto& [name, handler] : handlers) {
        // Entries the main window does not hand over are skipped and never locked.
        QAction* entry = main_window.take_over(name);
        if (!entry) continue;
        entries_.push_back(entry);
        connect(entry, &QAction::triggered, this, [this, handler] { run(handler); });
    }
}

void FirmwareMenu::run(const std::function<void()>& operation) {
    // A trigger that arrives while an operation runs is ignored.
    if (busy_) return;
    busy_ = true;
    // Only entries enabled now are locked and unlocked again: a hidden entry counts as
    // disabled without being set so, and setting it would keep it off once shown.
    std::vector<QAction*> locked;
    for (QAction* entry : entries_)
        if (entry->isEnabled()) locked.push_back(entry);
    for (QAction* entry : locked) entry->setEnabled(false);
    operation();
    // Any progress display is ended after each operation, whatever it did.
    core_.host.progress_end();
    for (QAction* entry : locked) entry->setEnabled(true);
    busy_ = false;
}

std::string FirmwareMenu::choose_file() {
    // The dialog starts at firm_upd.bin in the application directory.
    const QString start = QDir(QString::fromStdString(app_dir())).filePath("firm_upd.bin");
    const QString chosen =
        QFileDialog::getOpenFileName(&main_window_, "open file with the newest updated firmware", start,
                                     "Files like (firm_upd_??.bin) (firm_upd*.bin* FIRM_UPD*.BIN*);;All files (*)");
    // Canceling the dialog gives an empty path.
    return chosen.toStdString();
}

void FirmwareMenu::update_module() {
    writer_.update_module(choose_file());
}

void FirmwareMenu::update_wall() {
    const std::string path = choose_file();
    if (!path.empty()) {
        // Checked here already, so a bad file is refused before any question is asked.
        FirmwareImage image{};
        std::string problem;
        // A nonzero result ends the wall update before any question is asked.
        if (writer_.load_checked(path, image, problem) != 0) return;
    }
    // A 20-second question with the focus on Yes; a timeout or a click without choosing returns
    // kNone, which means no broadcast. An empty path asks nothing.
    const bool broadcast =
        !path.empty() && core_.wait_window.wait_yes_no(1, "Write all Panels at once (broadcast) ? ",
                                                       kBroadcastQuestionSeconds) == WaitWindow::kYes;
    if (!path.empty()) marks_.redraw_grid();
    // The writer is called even with an empty path.
    writer_.update_wall(path, broadcast);
    // The report is shown only when the update produced lines.
    if (!writer_.wall_report().empty()) main_window_.show_messages(wall_report_text(writer_.wall_report()));
}

void FirmwareMenu::press(const QString& name) {
    // The main window is searched first, then every other top-level window; a missing or disabled
    // button is not clicked.
    QAbstractButton* button = main_window_.findChild<QAbstractButton*>(name);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (button) break;
        if (top != &main_window_) button = top->findChild<QAbstractButton*>(name);
    }
    if (button && button->isEnabled()) button->click();
}

// The QObject parent set in the constructor owns the menu, so no pointer is kept.
void install_firmware(MainWindow& main_window, OperatorCore& core) { new FirmwareMenu(main_window, core); }

}  // namespace tarvo
