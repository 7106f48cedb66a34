// The operator program against tarvo-wallsim: start-up order, the automatic first
// connect, the single instance, running without a port, window settings and user levels.
#include "gui_rig.h"

#include "core/wait_form.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

namespace tarvo {
namespace {

using testing::OperatorRig;

// Records a failure when the text is missing but still returns npos, so the caller's comparison
// goes on without crashing.
std::size_t position_of(const std::string& text, const std::string& what) {
    auto at = text.find(what);
    EXPECT_NE(at, std::string::npos) << "missing: " << what;
    return at;
}

TEST(OperatorWindow, StartsInOrderAndConnectsFiveSecondsAfterStart) {
    OperatorRig rig;
    std::string error;
    ASSERT_TRUE(rig.start_wall("3x3", error)) << error;
    OperatorApp app(rig.options());
    ASSERT_EQ(app.start(), 0);

    const std::string& messages = app.core().status.messages();
    // The path line must be logged before the port is initialised.
    EXPECT_LT(position_of(messages, "Actual path: " + rig.folder / "app"),
              position_of(messages, "COM1: initialized for RS232-DSP"));
    EXPECT_EQ(app.main_window().windowTitle().toStdString(),
              "Tarvo  3.10  Setup for Tarvo Series    DIR: " + rig.folder / "app");

    ASSERT_TRUE(testing::run_turns_until(app, [&] { return app.core().connection.wall_connected != 0; }, 40));
    // The connect cannot come sooner than 50 loop timer ticks after start.
    EXPECT_GE(app.core().loop.timer_ticks, 50) << "the first connect waits five seconds";
    EXPECT_NE(messages.find("First Installation => make factory default"), std::string::npos);

    // No wall data: a 4 x 4 wall, of which the simulator's 3 x 3 answer.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(app.core().model.modules.at(x, y).present(), x < 3 && y < 3) << x << "," << y;
    // Pending paint events are handled first so the screenshot shows the drawn window.
    app.core().host.process_events();
    testing::save_screenshot(app.main_window(), "frmmain");
}

TEST(OperatorWindow, SecondInstanceEndsWithoutOpeningAPort) {
    OperatorRig rig;
    std::string error;
    ASSERT_TRUE(rig.start_wall("2x2", error)) << error;
    OperatorApp first(rig.options());
    ASSERT_EQ(first.start(), 0);

    testing::WallsimControl control;
    ASSERT_TRUE(control.connect(rig.wallsim.control_path(), error)) << error;
    // The simulator counts the bytes it receives on the line; an unchanged count afterwards shows
    // the second instance sent nothing.
    const auto bytes_before = control.request({{"cmd", "line"}})["bytes_in"];

    OperatorApp second(rig.options());
    std::string shown;
    // The override takes the message text in place of a modal box, so start() returns without
    // waiting for a click.
    second.host().message_box_override = [&](const std::string& text) { shown = text; };
    EXPECT_EQ(second.start(), 1);
    EXPECT_EQ(shown, "Tarvo.EXE is already running.  Please close the Task with Ctrl/Alt/Del ");
    EXPECT_EQ(control.request({{"cmd", "line"}})["bytes_in"], bytes_before);
}

// With options(false), COM1 maps to a path that does not exist.
TEST(OperatorWindow, RunsWithoutAPort) {
    OperatorRig rig;
    OperatorApp app(rig.options(false));
    ASSERT_EQ(app.start(), 0);
    EXPECT_NE(app.core().status.messages().find("! No RS232-DSP Interface found "), std::string::npos);
    EXPECT_FALSE(app.core().link.has_port());
    // The loop runs on; the automatic connect finds nothing and is not repeated.
    ASSERT_TRUE(testing::run_turns_until(app, [&] { return app.core().connection.wall_connected != 0; }, 20));
    EXPECT_FALSE(app.core().model.modules.at(0, 0).present());
}

TEST(OperatorWindow, WindowPlacementIsStoredAndRestored) {
    OperatorRig rig;
    {
        OperatorApp app(rig.options(false));
        ASSERT_EQ(app.start(), 0);
        app.main_window().setGeometry(30, 40, 1210, 810);
        app.main_window().close();
        EXPECT_FALSE(app.core().loop.running);
    }
    OperatorApp again(rig.options(false));
    ASSERT_EQ(again.start(), 0);
    const QRect g = again.main_window().geometry();
    EXPECT_EQ(g, QRect(30, 40, 1210, 810));
}

// A stored width below the window's minimum makes start() ask whether to reset the placement.
TEST(OperatorWindow, NarrowWindowAsksToResetItsPlacement) {
    OperatorRig rig;
    QtSettingsStore settings;
    settings.set("Settings", "MainWidth", "13500");  // 900 pixels
    OperatorApp app(rig.options(false));
    bool asked = false;
    // Answer Yes once the question is up, and keep its picture.
    QTimer::singleShot(400, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != "wait" || !w->isVisible()) continue;
            asked = w->findChild<QLabel*>("text")->text() == "Reset Window ? ";
            testing::save_screenshot(*w, "wait");
            w->findChild<QPushButton*>("yes")->click();
        }
    });
    ASSERT_EQ(app.start(), 0);
    EXPECT_TRUE(asked);
    // Saying Yes moves the window to the top left corner.
    EXPECT_EQ(app.main_window().pos(), QPoint(0, 0));
}

TEST(OperatorWindow, ServiceCodesShowTheirControlsOnlyWhileEnabled) {
    OperatorRig rig;
    std::filesystem::create_directories(rig.folder / "app");
    // Only with this initialisation file is the adjust frame shown at all.
    std::ofstream(rig.folder / "app/tar.ini") << "[USER_LEVEL]\nPassword=PELKOR\n";
    OperatorApp app(rig.options(false));
    ASSERT_EQ(app.start(), 0);
    MainWindow& window = app.main_window();
    auto* enable = window.findChild<QCheckBox*>("Check_enableadjust2");
    auto* password = window.findChild<QLineEdit*>("password");
    ASSERT_TRUE(enable && password);
    EXPECT_TRUE(window.findChild<QWidget*>("Frame_enable_adjust")->isVisibleTo(&window));

    // A code typed without the enable tick shows nothing; the tick and the code together show the
    // service entries, a different code swaps which ones are visible, and clearing the code hides
    // them again.
    password->setText("ruma");
    EXPECT_FALSE(window.action("m_livecam")->isVisible()) << "the code alone is not enough";
    enable->click();
    EXPECT_TRUE(window.action("m_livecam")->isVisible());
    EXPECT_TRUE(window.findChild<QWidget*>("genlock")->isVisibleTo(&window));
    EXPECT_FALSE(window.action("m_erase_flash")->isVisible());
    password->setText("PELKOR");
    EXPECT_TRUE(window.action("m_erase_flash")->isVisible());
    EXPECT_FALSE(window.action("m_livecam")->isVisible());
    password->clear();
    EXPECT_FALSE(window.action("m_erase_flash")->isVisible());
    EXPECT_FALSE(window.findChild<QWidget*>("genlock")->isVisibleTo(&window));
}

// With no tar.ini in the app folder the adjust frame is never shown.
TEST(OperatorWindow, WithoutTheFactoryCodeInTheInitialisationFileTheAdjustFrameIsHidden) {
    OperatorRig rig;
    OperatorApp app(rig.options(false));
    ASSERT_EQ(app.start(), 0);
    EXPECT_FALSE(app.main_window().findChild<QWidget*>("Frame_enable_adjust")->isVisibleTo(&app.main_window()));
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

TEST(OperatorWindow, StatusLinesGoToTheLogWithTimeStamps) {
    testing::OperatorRig rig;
    {
        OperatorApp app(rig.options(false));
        ASSERT_EQ(app.start(), 0);
        app.main_window().close();
        app.run_loop();
    }
    std::ifstream log(rig.folder / "app/tarvo.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    const auto line = text.find("Actual path: " + rig.folder / "app");
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_NE(text.find("! No RS232-DSP Interface found"), std::string::npos);
    // Each line starts with its date and time.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[0])));
}

TEST(OperatorWindow, AMissingManualIsNamedWithItsFolder) {
    testing::OperatorRig rig;
    OperatorApp app(rig.options(false));
    ASSERT_EQ(app.start(), 0);
    std::string shown;
    app.host().message_box_override = [&](const std::string& text) { shown = text; };
    // The hardware manual is not in the app folder, so the message names the file and the folder
    // it looked in.
    app.main_window().action("m_manual_hardware")->trigger();
    EXPECT_NE(shown.find("tarvo_doc_hw.pdf"), std::string::npos);
    EXPECT_NE(shown.find(rig.folder / "app"), std::string::npos);

    // F1 on "Refresh Wall" searches the manual for its caption: the caption waits on the clipboard.
    shown.clear();
    auto* refresh = app.main_window().findChild<QWidget*>("update_wall");
    ASSERT_NE(refresh, nullptr);
    // F1 is sent straight to the button, without focus; the program names the main manual and
    // leaves the button's caption on the clipboard.
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(refresh, &f1);
    EXPECT_NE(shown.find("tarvo.pdf"), std::string::npos) << shown;
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Update wall");
}

}  // namespace
}  // namespace tarvo
