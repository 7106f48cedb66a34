// The firmware menu of the main window against tarvo-wallsim: an update of the current
// module, show and erase, refused files, a broadcast wall update and a Cancel in the middle
// of a wall update.
#include "gui_rig.h"

#include "firmware/firmware_image.h"
#include "flash_memory.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace tarvo {
namespace {

using testing::OperatorRig;

// The six firmware entries compared by entries_enabled; while an update runs the tests expect
// every one of them disabled, and afterwards the same set enabled as before.
const char* const kEntries[] = {"m_show_firmware",   "m_read_firmware",  "m_compare_firmware",
                                "m_erase_flash",     "m_update_firmware", "m_update_firmware_wall"};

// Builds a whole image word by word from the simulator's factory words with the given version
// word; the tests write 0x00C4 over modules that hold 0x00C3, and expect revision 4 and a report
// of 12.3 to 12.4.
FirmwareImage factory_image(std::uint16_t version_word) {
    FirmwareImage image{};
    for (int i = 0; i < kFirmwareWords; ++i)
        image[static_cast<std::size_t>(i)] = sim::factory_image_word(version_word, i);
    return image;
}

// Plays the operator while a menu command runs: picks the file in the open-file dialog and
// answers the wait window's questions, looking every 50 ms.
class OperatorHand {
public:
    // The timer starts in the constructor, so the hand must exist before the menu entry is
    // triggered; trigger() returns only after the command has run, and the hand acts from the
    // event loops the command's windows run in the meantime.
    OperatorHand() {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }

    std::string file;                   // chosen in the dialog; "" cancels it
    std::map<std::string, bool> yes;    // question -> answered Yes
    // Tests use it to inspect the window in the middle of a command, while it is still running.
    std::function<void()> each_look;    // runs at every look
    std::vector<std::string> asked;     // questions in order
    // Each test checks this to count how many dialogs the command opened.
    std::vector<std::string> dialogs;   // "title|directory" of each open-file dialog

private:
    void look() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
                // The queued accept or reject runs only after this look returns, so the dialog can
                // still be visible on the next tick; the property keeps it from being recorded and
                // filled twice.
                if (dialog->property("answered").toBool()) continue;
                dialog->setProperty("answered", true);
                dialogs.push_back(dialog->windowTitle().toStdString() + "|" +
                                  dialog->directory().absolutePath().toStdString());
                // Typed into the name field as the operator would (selectFile leaves a focused
                // field alone); ended from the event loop, since this timer cannot fire again
                // inside its own call should the dialog raise a warning.
                if (!file.empty()) dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(file));
                QMetaObject::invokeMethod(dialog, file.empty() ? "reject" : "accept", Qt::QueuedConnection);
            } else if (w->objectName() == "wait" && w->findChild<QPushButton*>("yes")->isVisible()) {
                const std::string text = w->findChild<QLabel*>("text")->text().toStdString();
                asked.push_back(text);
                auto it = yes.find(text);
                // An unlisted question fails the test and is still answered No, so the command can
                // go on.
                if (it == yes.end()) ADD_FAILURE() << "unexpected question: " << text;
                w->findChild<QPushButton*>(it != yes.end() && it->second ? "yes" : "No")->click();
                // Hidden at once, so the next look does not record the same question a second
                // time.
                w->hide();
            }
        }
        // Runs on every tick after the scan, whether or not a dialog or question was found.
        if (each_look) each_look();
    }

    // Owned by the hand, so answering stops when the hand goes out of scope, as with the scoped
    // hand in the factory-entry test.
    QTimer timer_;
};

class FirmwareMenuTest : public ::testing::Test {
protected:
    // The ASSERTs in this helper return only from the helper, not from the test, so a failed start
    // leaves the test body running against an unready rig.
    void start(const std::string& wall_size) {
        std::string error;
        ASSERT_TRUE(rig.wallsim.start({"--fast", "--wall", wall_size}, error)) << error;
        app = std::make_unique<OperatorApp>(rig.options());
        ASSERT_EQ(app->start(), 0);
        // The app gets up to 40 turns to report the wall as connected before the control channel
        // to the simulator is opened.
        ASSERT_TRUE(testing::run_turns_until(*app, [&] { return app->core().connection.wall_connected != 0; }, 40));
        ASSERT_TRUE(control.connect(rig.wallsim.control_path(), error)) << error;
    }
    MainWindow& window() { return app->main_window(); }
    void trigger(const char* entry) { window().action(entry)->trigger(); }
    QProgressBar* progress() { return window().findChild<QProgressBar*>("progress"); }
    // The file goes in the app folder, which is where the update dialog opens (see the dialog
    // check in the first test); the path is returned even if saving failed, and that failure is
    // recorded by the EXPECT.
    std::string app_file(const std::string& name, const FirmwareImage& image) {
        const std::string path = rig.folder / ("app/" + name);
        std::string error;
        EXPECT_EQ(save_firmware_file(path, image, error), 0) << error;
        return path;
    }
    // The flash part of the simulator's reply for the module at x, y.
    nlohmann::json flash(int x, int y) { return module(x, y)["flash"]; }
    nlohmann::json module(int x, int y) { return control.request({{"cmd", "module"}, {"x", x}, {"y", y}}); }
    // The whole status text so far; tests search it from a saved size so that only text added by
    // their own command counts.
    std::string messages() const { return app->core().status.messages(); }
    // The per-module report of a wall update, taken from the visible messages window; empty when
    // that window is not shown.
    std::string messages_window() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "messages" && w->isVisible())
                return w->findChild<QPlainTextEdit*>("Text1")->toPlainText().toStdString();
        return "";
    }
    std::map<std::string, bool> entries_enabled() {
        std::map<std::string, bool> enabled;
        for (const char* name : kEntries) enabled[name] = window().action(name)->isEnabled();
        return enabled;
    }
    // Modules whose cell in the wall view carries the restart mark after their version.
    std::set<std::pair<int, int>> marked_modules() {
        std::set<std::pair<int, int>> marked;
        for (const ViewLabel& label : window().wall_view()->picture().labels) {
            // Every other label must show plain 12.3, so a module shows either the old version or
            // the old version followed by the mark.
            if (label.text == "12.3 __") marked.insert({label.x, label.y});
            else EXPECT_EQ(label.text, "12.3") << label.x << "," << label.y;
        }
        return marked;
    }
    // Waits out the simulator's module restart (4 s).
    static void after_restart() { std::this_thread::sleep_for(std::chrono::milliseconds(4600)); }

    OperatorRig rig;
    std::unique_ptr<OperatorApp> app;
    testing::WallsimControl control;
};

TEST_F(FirmwareMenuTest, UpdatesTheCurrentModuleFromTheChosenFileWithTheEntriesLockedMeanwhile) {
    start("2x1");
    // Kept so the test can check that the command unlocks exactly the entries that were enabled
    // before it.
    const auto enabled_before = entries_enabled();
    EXPECT_TRUE(enabled_before.at("m_update_firmware"));
    EXPECT_TRUE(enabled_before.at("m_update_firmware_wall"));

    OperatorHand hand;
    hand.file = app_file("firm_upd.bin", factory_image(0x00C4));
    hand.yes = {{"Reset this Panel after update ? ", true}};
    bool seen_running = false;
    hand.each_look = [&] {
        // Checks run once, on the first look after the bar has passed 20, when the write is surely
        // under way.
        if (seen_running || !progress()->isVisible() || progress()->value() < 20) return;
        seen_running = true;
        // The bar names the module being written, here the current module 0 0.
        EXPECT_TRUE(progress()->format().startsWith("Write firmware 0 0")) << progress()->format().toStdString();
        EXPECT_TRUE(window().findChild<QPushButton*>("progress_cancel")->isVisible());
        for (const auto& [name, on] : entries_enabled()) EXPECT_FALSE(on) << name << " while an update runs";
        // A disabled QAction ignores trigger(), so this must not open a second dialog; the dialog
        // count checked below proves it.
        trigger("m_update_firmware_wall");  // refused: no second dialog opens
        testing::save_screenshot(window(), "firmware_update_running");
    };
    trigger("m_update_firmware");

    EXPECT_TRUE(seen_running);
    ASSERT_EQ(hand.dialogs.size(), 1u);
    EXPECT_EQ(hand.dialogs[0], "open file with the newest updated firmware|" + rig.folder / "app");
    EXPECT_EQ(hand.asked, std::vector<std::string>{"Reset this Panel after update ? "});
    // Answering Yes to the reset question leads to this restart notice.
    EXPECT_NE(messages().find("Watchdog reboot after max. 15 sek."), std::string::npos) << messages();
    EXPECT_FALSE(progress()->isVisible());
    EXPECT_EQ(entries_enabled(), enabled_before);
    testing::save_screenshot(window(), "firmware_update_done");

    // After the restart, module 0,0 runs block 1 with the new image, while its neighbour keeps the
    // version it had.
    after_restart();
    EXPECT_EQ(flash(0, 0)["block1_version"], 0x00C4);
    EXPECT_EQ(flash(0, 0)["running_block"], 1);
    EXPECT_EQ(module(0, 0)["revision"], 4);
    EXPECT_EQ(flash(1, 0)["block1_version"], 0x00C3) << "only the current module is written";
}

TEST_F(FirmwareMenuTest, FactoryEntriesShownAfterAnotherRunWorkOnTheCurrentModule) {
    std::filesystem::create_directories(rig.folder / "app");
    // The password file that opens the factory entries once the tick is set and the password is
    // typed.
    std::ofstream(rig.folder / "app/tar.ini") << "[USER_LEVEL]\nPassword=PELKOR\n";
    start("2x1");
    {
        // With no file set the hand cancels the dialog, so this run ends before the factory
        // entries are shown.
        OperatorHand hand;  // a run while the factory entries are hidden
        trigger("m_update_firmware");
    }
    window().findChild<QCheckBox*>("Check_enableadjust2")->click();
    window().findChild<QLineEdit*>("password")->setText("PELKOR");
    for (const char* name : {"m_show_firmware", "m_erase_flash"}) {
        EXPECT_TRUE(window().action(name)->isVisible()) << name;
        EXPECT_TRUE(window().action(name)->isEnabled()) << name;
    }

    // Moves the current module to 1,0, the one that show and erase then act on.
    app->core().model.cursor_x = 1;
    trigger("m_show_firmware");
    EXPECT_NE(messages().find("Firmware running in the RAM : 12.3"), std::string::npos) << messages();
    trigger("m_erase_flash");
    EXPECT_NE(messages().find("Erased"), std::string::npos) << messages();
    // Erase clears block 1 only on the current module; module 0,0 keeps a valid block.
    EXPECT_FALSE(flash(1, 0)["block1_valid"]);
    EXPECT_TRUE(flash(0, 0)["block1_valid"]);
    EXPECT_FALSE(module(1, 0)["restarting"]) << "an erased module runs on until it is restarted";
}

TEST_F(FirmwareMenuTest, RefusedFileOrCancelledDialogSendsNothingAndAsksNothing) {
    start("2x1");
    FirmwareImage bad_sum = factory_image(0x00C4);
    // Flips one bit of word 1234 so that the image's checksum no longer matches.
    bad_sum[1234] ^= 1;
    FirmwareImage beyond = factory_image(0x00C4);
    // A length word of 16000, which the file check must refuse.
    beyond[kLengthWordIndex] = 16000;
    const std::string short_file = rig.folder / "app/firm_upd_short.bin";
    // A 32000-byte file of 0x11 bytes, which is also expected to be refused.
    std::ofstream(short_file, std::ios::binary) << std::string(32000, '\x11');
    struct Case {
        std::string file;
        std::string shown;
    };
    const Case cases[] = {
        {app_file("firm_upd_sum.bin", bad_sum), "Firmware file refused: "},
        {app_file("firm_upd_beyond.bin", beyond), "Firmware file refused: "},
        {short_file, "Firmware file refused: "},
        {"", "Canceled"},
    };
    // The simulator's byte count on the line; it must not change over all eight runs, four cases
    // times two entries.
    const auto bytes_in = control.request({{"cmd", "line"}})["bytes_in"];
    for (const Case& c : cases) {
        for (const char* entry : {"m_update_firmware", "m_update_firmware_wall"}) {
            // Searching from here means a message left by an earlier run cannot satisfy this one.
            const std::size_t before = messages().size();
            OperatorHand hand;
            hand.file = c.file;
            trigger(entry);
            EXPECT_EQ(hand.dialogs.size(), 1u);
            // gtest evaluates the streamed message only when the expectation fails, that is when
            // asked is not empty, so front() then has an element.
            EXPECT_TRUE(hand.asked.empty()) << entry << " " << c.file << ": " << hand.asked.front();
            EXPECT_NE(messages().find(c.shown, before), std::string::npos) << entry << " " << c.file;
        }
    }
    EXPECT_EQ(control.request({{"cmd", "line"}})["bytes_in"], bytes_in);
    for (int x = 0; x < 2; ++x) EXPECT_TRUE(flash(x, 0)["block1_valid"]);
}

TEST_F(FirmwareMenuTest, BroadcastWallUpdateMarksTheModulesAndReportsEachOne) {
    start("2x2");
    OperatorHand hand;
    hand.file = app_file("firm_upd.bin", factory_image(0x00C4));
    // Yes to both questions: one broadcast to every module, overwriting all of them.
    hand.yes = {{"Write all Panels at once (broadcast) ? ", true}, {"Overwrite all, or only older Versions ?", true}};
    std::set<std::string> shown;
    hand.each_look = [&] {
        // section drops the last space-separated word, so a changing tail does not count as a new
        // text; for example "Write firmware 0 0 35%" becomes "Write firmware 0 0".
        if (progress()->isVisible()) shown.insert(progress()->format().section(' ', 0, -2).toStdString());
    };
    trigger("m_update_firmware_wall");

    EXPECT_EQ(hand.asked.size(), 2u);
    EXPECT_EQ(shown, std::set<std::string>{"Write firmware to all panels"}) << "one broadcast, no module alone";
    // One line per module in row order: x, y, old version, new version and result.
    EXPECT_EQ(messages_window(), "0 0 12.3 12.4 ok\n1 0 12.3 12.4 ok\n0 1 12.3 12.4 ok\n1 1 12.3 12.4 ok\n");
    // Each module's place shows its old version, then the mark of its restart after it.
    EXPECT_EQ(marked_modules(), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    testing::save_screenshot(window(), "firmware_wall_broadcast_done");
    // Saves the report window even after the checks, whether or not it is still visible.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "messages") testing::save_screenshot(*w, "firmware_wall_report");

    after_restart();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(flash(x, y)["block1_version"], 0x00C4) << x << "," << y;
            EXPECT_EQ(module(x, y)["revision"], 4) << x << "," << y;
        }
}

TEST_F(FirmwareMenuTest, CancelDuringAWallUpdateLeavesEveryModuleUpdatedOrRunningItsOldProgram) {
    start("3x1");
    const auto enabled_before = entries_enabled();
    OperatorHand hand;
    hand.file = app_file("firm_upd.bin", factory_image(0x00C4));
    // No to broadcast writes the modules one after another, which is what lets the Cancel land
    // between modules.
    hand.yes = {{"Write all Panels at once (broadcast) ? ", false}, {"Overwrite all, or only older Versions ?", true}};
    bool pressed = false;
    // Cancel is pressed once module 1,0 is at least 10 along, so 0,0 is finished, 1,0 is
    // part-written and 2,0 has not been started.
    hand.each_look = [&] {
        if (pressed || !progress()->isVisible() || !progress()->format().startsWith("Write firmware 1 0") ||
            progress()->value() < 10)
            return;
        pressed = true;
        testing::save_screenshot(window(), "firmware_wall_cancel");
        window().findChild<QPushButton*>("progress_cancel")->click();
    };
    trigger("m_update_firmware_wall");

    ASSERT_TRUE(pressed);
    const std::string report = messages_window();
    // rfind with position 0 tests only for a match at the start, so the report must begin with
    // these lines.
    EXPECT_EQ(report.rfind("0 0 12.3 12.4 ok\n1 0 12.3 12.4 failed canceled at page ", 0), 0u) << report;
    // The module that was never started is reported cancelled with no page.
    EXPECT_NE(report.find("\n2 0 12.3 12.4 failed canceled\n"), std::string::npos) << report;
    EXPECT_EQ(entries_enabled(), enabled_before);
    EXPECT_EQ(marked_modules(), (std::set<std::pair<int, int>>{{0, 0}}));

    after_restart();
    EXPECT_EQ(flash(0, 0)["running_block"], 1);
    EXPECT_EQ(module(0, 0)["revision"], 4);
    EXPECT_FALSE(module(1, 0)["restarting"]) << "a cancelled module gets no restart";
    EXPECT_EQ(flash(2, 0)["block1_version"], 0x00C3) << "untouched";
    EXPECT_TRUE(flash(2, 0)["block1_valid"]);
    // Restarted by hand, the cancelled module starts its old program from block 0.
    control.request({{"cmd", "fault"}, {"restart", {{"x", 1}, {"y", 0}}}});
    after_restart();
    EXPECT_EQ(flash(1, 0)["running_block"], 0);
    EXPECT_EQ(module(1, 0)["revision"], 3);
}

}  // namespace
}  // namespace tarvo
