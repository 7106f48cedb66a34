// The service window against tarvo-wallsim: opened from the menu with every control, its
// switches and identification reaching the modules, the limits reaching the pixel adjustment,
// the read test and the colour ramp stopped by their button and by closing, its placement kept.
#include "gui_rig.h"

#include "pixeladjust/pixel_adjust.h"
#include "pixeladjust/pixel_adjust_menu.h"
#include "service/frm_service.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

namespace tarvo {
namespace {

using testing::OperatorRig;

class FrmServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(rig.folder / "app");
        std::ofstream(rig.folder / "app/tar.ini") << "[USER_LEVEL]\nPassword=PELKOR\n";
        std::string error;
        // Here the wall and its control channel come up before the app starts.
        ASSERT_TRUE(rig.start_wall("2x2", error)) << error;
        ASSERT_TRUE(control.connect(rig.wallsim.control_path(), error)) << error;
        app = std::make_unique<OperatorApp>(rig.options());
        ASSERT_EQ(app->start(), 0);
        ASSERT_TRUE(testing::run_turns_until(*app, [&] { return app->core().connection.wall_connected != 0; }, 40));
        // The third user level: the menu entry, the shading frame, the read test and the switches.
        window().findChild<QLineEdit*>("password")->setText("ruma");
        auto* tick = window().findChild<QCheckBox*>("Check_enableadjust2");
        // Clicked only when unticked, since each click toggles the box.
        if (!tick->isChecked()) tick->click();
    }

    MainWindow& window() { return app->main_window(); }

    // Returns null when no visible frm_service window is found or when the widget found is not a
    // FrmService; the tests ASSERT on the result.
    FrmService* open() {
        window().action("m_service_test")->trigger();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "frm_service" && w->isVisible()) return dynamic_cast<FrmService*>(w);
        return nullptr;
    }

    // Records a failure naming the missing widget and returns null; the caption loops skip a null
    // result, and other callers use it directly.
    template <typename T>
    T* child(QWidget* frm, const char* name) {
        auto* w = frm->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    nlohmann::json registers(int x, int y) {
        return control.request({{"cmd", "module"}, {"x", x}, {"y", y}})["registers"];
    }

    OperatorRig rig;
    testing::WallsimControl control;
    std::unique_ptr<OperatorApp> app;
};

TEST_F(FrmServiceTest, OpensModelessWithEveryControlAndItsSwitchesReachTheWall) {
    ASSERT_TRUE(window().action("m_service_test")->isEnabled());
    FrmService* frm = open();
    ASSERT_NE(frm, nullptr);
    EXPECT_EQ(frm->windowTitle(), "Service Test");
    // The window is modeless: the main window stays enabled beside it.
    EXPECT_FALSE(frm->isModal());
    EXPECT_TRUE(window().isEnabled());

    struct Control {
        const char* name;
        const char* caption;
    };
    const Control buttons[] = {
        {"Command_rgb_blink", "Blinking RGB on PC-Screen"},
        {"Command5", "Beep Test"},
        {"Command7", "Beep Melodie"},
        {"read_test", "Read Test"},
        {"Command9", "read pixel test"},
        {"show_dsp_id", "Show DSP-IDs"},
        {"write_dsp_id", "Generate new ID to DSP"},
        {"update", "Wall- Pixeldatas to File"},
        {"Command8", "Module to File"},
        {"fileAnBoard", "File to Module"},
        {"Command23", "Init Module.  Pixel and board Levels"},
        {"ResetBoard", "Reset Pixel Adjust to Board,  not to File"},
        {"test", "Test:  Destroy Pixel Adjustment"},
        {"Command20", "Camera Shading  on/ off"},
        {"Command21", "Register Black Level"},
        {"Command22", "Calculate / Save to File"},
    };
    for (const Control& c : buttons) {
        if (auto* b = child<QPushButton>(frm, c.name)) {
            EXPECT_EQ(b->text(), c.caption);
        }
    }
    // These two buttons only have to exist; their captions are not checked.
    for (const char* name : {"Command2", "init_all"}) child<QPushButton>(frm, name);
    const Control checks[] = {
        {"Check_bgr", "Leds BGR instead of RGB, send to all units"},
        {"check1", "Hide Pixel-Adjust"},
        {"shading_on", "Peak Detect"},
        {"shading_corr_show", "Show corrected"},
    };
    for (const Control& c : checks) {
        if (auto* b = child<QCheckBox>(frm, c.name)) {
            EXPECT_EQ(b->text(), c.caption);
        }
    }
    EXPECT_EQ(child<QLabel>(frm, "Label4")->text(), "Min Max");
    EXPECT_EQ(child<QLabel>(frm, "shading_counter")->text(), "Counter");
    EXPECT_EQ(child<QGroupBox>(frm, "Frame_camera_shading")->title(), "Camera Shading Correction");

    // The third level: shading, read test and colour order shown; the wall reset and the new
    // ID enabled; the wall's pixel transfer belongs to the second level.
    for (const char* name : {"Frame_camera_shading", "read_test", "Check_bgr"})
        EXPECT_TRUE(child<QWidget>(frm, name)->isVisibleTo(frm)) << name;
    for (const char* name : {"init_all", "write_dsp_id", "ResetBoard", "test"})
        EXPECT_TRUE(child<QWidget>(frm, name)->isEnabled()) << name;
    EXPECT_FALSE(child<QWidget>(frm, "update")->isVisibleTo(frm));

    // Ticking both boxes sets colour_order and pixel_adjust to 1 on all four modules of the 2x2
    // wall.
    child<QCheckBox>(frm, "Check_bgr")->click();
    child<QCheckBox>(frm, "check1")->click();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            const auto regs = registers(x, y);
            EXPECT_EQ(regs["colour_order"], 1);
            EXPECT_EQ(regs["pixel_adjust"], 1);
        }
    // Unticking the colour order box sends 0 again; one module is enough to show it.
    child<QCheckBox>(frm, "Check_bgr")->click();
    EXPECT_EQ(registers(1, 1)["colour_order"], 0);

    // Limits 5 and 250: the label, and the limits the pixel adjustment clamps to.
    child<QScrollBar>(frm, "Min_data")->setValue(5);
    child<QScrollBar>(frm, "max_data")->setValue(250);
    // Both limits are shown with three digits, so 5 appears as 005.
    EXPECT_EQ(child<QLabel>(frm, "Label4")->text(), ">005 <250");
    // The pixel adjustment is missing when the camera libraries are not beside the program, hence
    // the message.
    PixelAdjust* adjust = pixel_adjust_parts(window()).adjust;
    ASSERT_NE(adjust, nullptr) << "the camera libraries beside the program";
    EXPECT_EQ(adjust->controls.level_min, 5);
    EXPECT_EQ(adjust->controls.level_max, 250);
    // Pending paints are processed before the screenshot so it shows the new label.
    app->core().host.process_events();
    testing::save_screenshot(*frm, "frm_service");

    // Tick off: the level-dependent controls close again.
    window().findChild<QCheckBox*>("Check_enableadjust2")->click();
    EXPECT_FALSE(child<QWidget>(frm, "init_all")->isEnabled());
    EXPECT_FALSE(child<QWidget>(frm, "Frame_camera_shading")->isVisibleTo(frm));
}

// Moves the cursor to module 1,0 so that both ID buttons act on that module.
TEST_F(FrmServiceTest, NewDspIdIsShownAsTheModuleHoldsIt) {
    app->core().model.cursor_x = 1;
    app->core().model.cursor_y = 0;
    FrmService* frm = open();
    ASSERT_NE(frm, nullptr);
    child<QPushButton>(frm, "write_dsp_id")->click();
    const auto id = registers(1, 0)["dsp_id"];
    std::string expected = "DSP-ID:";
    // The expected line is "DSP-ID:" followed by the module's numbers, each preceded by a space;
    // for example an ID of 1, 2, 3 gives "DSP-ID: 1 2 3".
    for (const auto& v : id) expected += " " + std::to_string(v.get<int>());
    child<QPushButton>(frm, "show_dsp_id")->click();
    EXPECT_NE(app->core().status.messages().find("\r\n" + expected), std::string::npos)
        << app->core().status.messages();
    // The fifth number of the ID is a month, 1 to 12.
    EXPECT_EQ(id[4].get<int>() >= 1 && id[4].get<int>() <= 12, true) << "month";
}

TEST_F(FrmServiceTest, ReadTestRunsUntilPressedAgainAndClearsTheSelection) {
    FrmService* frm = open();
    ASSERT_NE(frm, nullptr);
    auto* button = child<QPushButton>(frm, "read_test");
    // The second click comes from the timer while the first click's loop is still running, and it
    // is what ends the loop.
    QTimer::singleShot(400, frm, [button] { button->click(); });
    button->click();  // returns when the loop has ended
    const ReadCounts& counts = frm->version_read_test().counts;
    EXPECT_GT(counts.good, 0);
    EXPECT_FALSE(frm->version_read_test().running());
    // Stopping leaves the flag at zero and module 0,0 no longer selected.
    EXPECT_EQ(frm->version_read_test().flag, 0);
    EXPECT_EQ(control.request({{"cmd", "module"}, {"x", 0}, {"y", 0}})["selected"], false);
    EXPECT_EQ(child<QLabel>(frm, "read_counts")->text(), QString("good %1   checksum %2   timeout %3")
                                                             .arg(counts.good)
                                                             .arg(counts.bad_checksum)
                                                             .arg(counts.timeout));
}

TEST_F(FrmServiceTest, FileToModuleShowsSendingWhileItRunsAndComparesTheStamps) {
    FrmService* frm = open();
    ASSERT_NE(frm, nullptr);
    auto* button = child<QPushButton>(frm, "fileAnBoard");
    QString caption_while_running;
    // The file's stamp (none yet) against the module's (never saved): both zero, nothing to send.
    auto shown = app->host().on_message;
    // Chains to the handler already set so messages still reach the status text, and records the
    // button caption at the first message, while the transfer is still running.
    app->host().on_message = [&, shown](const std::string& text, bool new_line) {
        if (caption_while_running.isEmpty()) caption_while_running = button->text();
        if (shown) shown(text, new_line);
    };
    button->click();
    EXPECT_EQ(caption_while_running, "Sending ");
    EXPECT_EQ(button->text(), "File to Module");
    EXPECT_NE(app->core().status.messages().find(" || File equal Module Data ||        "), std::string::npos);
}

// Answers the wait window's question, looking every 50 ms; records what was asked.
class QuestionHand {
public:
    explicit QuestionHand(bool yes) : yes_(yes) {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    std::vector<std::string> asked;

private:
    // Unlike OperatorHand, this hand handles no file dialogs and answers every question the same
    // way, without checking its text.
    void look() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* yes = w->findChild<QPushButton*>("yes");
            // Widgets without a yes button are skipped as well, so the lookups below always find
            // the wait window's children.
            if (w->objectName() != "wait" || !w->isVisible() || !yes || !yes->isVisible()) continue;
            asked.push_back(w->findChild<QLabel*>("text")->text().toStdString());
            w->findChild<QPushButton*>(yes_ ? "yes" : "No")->click();
            // Hidden at once so the same question is not recorded twice.
            w->hide();
        }
    }
    bool yes_;
    QTimer timer_;
};

TEST_F(FrmServiceTest, DestroyTestAsksFirstThenWritesTheTestLevelsOfTheTickedColours) {
    FrmService* frm = open();
    ASSERT_NE(frm, nullptr);
    auto* green = window().findChild<QCheckBox*>("green_on");
    ASSERT_NE(green, nullptr);
    // Green off while red and blue are on, so the test pattern must reach only two colours.
    green->setChecked(false);
    window().findChild<QCheckBox*>("red_on")->setChecked(true);
    window().findChild<QCheckBox*>("blue_on")->setChecked(true);
    auto pixel_levels = [&] { return control.request({{"cmd", "pixels"}, {"x", 0}, {"y", 0}})["levels"]; };

    {
        // The No hand lives only in this block, so its timer has stopped before the Yes hand
        // starts and the two never race for the same question.
        QuestionHand no(false);
        child<QPushButton>(frm, "test")->click();
        ASSERT_EQ(no.asked, std::vector<std::string>{"Be carefull: Adjustment will be deleted  Continue?"});
    }
    auto levels = pixel_levels();
    // Level 128 is the module's untouched level.
    EXPECT_EQ(levels[0][0], 128) << "No leaves the module alone";

    QuestionHand yes(true);
    child<QPushButton>(frm, "test")->click();
    ASSERT_EQ(yes.asked.size(), 1u);
    levels = pixel_levels();
    // Levels are stored per colour as rows of 80 pixels; at(0, 7, 20) reads index 7 times 80 plus
    // 20, which is 580.
    auto at = [&](int c, int row, int column) {
        return levels[static_cast<std::size_t>(c)][static_cast<std::size_t>(row * 80 + column)].get<int>();
    };
    // Channels 0 and 2 are the ticked colours; channel 1, green, is checked below.
    for (int c : {0, 2}) {
        // Inside the top-left board the pattern holds 70 and 180 at the points checked; rows from
        // 15 and columns from 40 keep 128.
        EXPECT_EQ(at(c, 0, 0), 70) << c;
        EXPECT_EQ(at(c, 14, 39), 70) << c;
        EXPECT_EQ(at(c, 7, 20), 180) << c;
        EXPECT_EQ(at(c, 6, 11), 180) << c;
        EXPECT_EQ(at(c, 9, 30), 70) << c;
        EXPECT_EQ(at(c, 15, 0), 128) << "only the top-left board";
        EXPECT_EQ(at(c, 0, 40), 128) << "only the top-left board";
    }
    EXPECT_EQ(at(1, 7, 20), 128) << "green was not ticked";
    // The destroy test also writes 255 into element 5 of the module's date stamp.
    EXPECT_EQ(registers(0, 0)["date_stamp"][5], 255);
    // Once the test has ended, the button shows its normal caption again.
    EXPECT_EQ(child<QPushButton>(frm, "fileAnBoard")->text(), "File to Module");
}

TEST_F(FrmServiceTest, ColourRampEndsAfterItsPassWhenTheWindowCloses) {
    FrmService* frm = open();
    ASSERT_NE(frm, nullptr);
    QWidget* reference = nullptr;
    QColor seen;
    // Runs while the ramp is running: it reads one pixel of the reference window, then closes the
    // service window, which is what ends the ramp.
    QTimer::singleShot(300, frm, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmReference" && w->isVisible()) reference = w;
        if (reference) seen = reference->grab().toImage().pixelColor(10, 10);
        frm->close();
    });
    child<QPushButton>(frm, "Command_rgb_blink")->click();  // returns when the ramp has ended
    // Closing lets the current pass finish, so exactly one pass is counted, and the ramp starts
    // with red.
    EXPECT_EQ(frm->colour_ramp().passes(), 1);
    EXPECT_FALSE(frm->colour_ramp().running());
    ASSERT_NE(reference, nullptr) << "frmReference shown";
    EXPECT_GT(seen.red(), 0) << "red ramp first";
    EXPECT_EQ(seen.green(), 0);
    EXPECT_EQ(seen.blue(), 0);
    EXPECT_FALSE(reference->isVisible());

    // Reopened, the window stands where it was closed.
    const QRect placed(60, 70, frm->width() + 30, frm->height() + 20);
    // Reopening returns the same widget, so its placement can be compared.
    ASSERT_EQ(open(), frm);
    frm->setGeometry(placed);
    frm->close();
    // Shrunk after closing, so only the next opening can restore the placed geometry.
    frm->setGeometry(0, 0, 10, 10);
    ASSERT_EQ(open(), frm);
    EXPECT_EQ(frm->geometry(), placed);
}

TEST(QtHostBeep, TheWindowKeepsRunningWhileATonePlays) {
    testing::gui_application();
    QtHost host;
    bool timer_ran = false;
    // A zero-delay timer can run during the beep only if the event loop keeps turning while the
    // tone plays.
    QTimer::singleShot(0, [&] { timer_ran = true; });
    host.beep(440, 120);
    EXPECT_TRUE(timer_ran);
    host.beep(0, 100);  // no tone at all: nothing to play or wait for
}

}  // namespace
}  // namespace tarvo
