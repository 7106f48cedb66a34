// The pixel adjustment dialog against tarvo-wallsim's camera: the menu command opens it on the
// live picture, "Start adjustment" finds the module and measures it with the camera, measure and
// deviation windows showing it, a second click on the menu command aborts the run, and the dialog
// reopens where it was closed.
#include "gui_rig.h"

#include "pixeladjust/frm_cam.h"
#include "pixeladjust/frm_single.h"
#include "pixeladjust/pixel_adjust.h"
#include "pixeladjust/pixel_adjust_menu.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

namespace tarvo {
namespace {

using testing::OperatorRig;
using Clock = std::chrono::steady_clock;

TEST(PixelAdjustWindow, OpensOnTheLivePictureMeasuresTheModuleAndASecondClickAborts) {
    OperatorRig rig;
    const std::string grabber = rig.folder / "grabber";
    std::filesystem::create_directories(grabber);
    std::string error;
    ASSERT_TRUE(rig.wallsim.start({"--wall", "2x2", "--fast", "--grabber-dir", grabber}, error)) << error;
    ::setenv("VICAP_DEVICE_DIR", grabber.c_str(), 1);
    std::filesystem::create_directories(rig.folder / "app");
    std::ofstream(rig.folder / "app/tar.ini") << "[USER_LEVEL]\nPassword=PELKOR\n";
    OperatorApp app(rig.options());
    ASSERT_EQ(app.start(), 0);
    ASSERT_TRUE(testing::run_turns_until(app, [&] { return app.core().connection.wall_connected != 0; }, 40));
    MainWindow& window = app.main_window();
    window.findChild<QLineEdit*>("password")->setText("ruma");
    auto* tick = window.findChild<QCheckBox*>("Check_enableadjust2");
    if (!tick->isChecked()) tick->click();

    const PixelAdjustParts parts = pixel_adjust_parts(window);
    ASSERT_NE(parts.adjust, nullptr) << "the camera libraries did not load";
    FrmSingle& dialog = *parts.dialog;
    QAction* menu = window.action("m_camera_pixel_adjust");
    ASSERT_TRUE(menu->isEnabled());

    // The dialog's loops run inside the menu command; what the operator does meanwhile comes
    // from a timer, step by step.
    enum class Step { kIdle, kRunning, kAborting } step = Step::kIdle;
    bool grid_shown = false, idle_shown = false, measured = false;
    const auto opened = Clock::now();
    Clock::time_point started{};
    QTimer operator_hand;
    operator_hand.setInterval(200);
    QObject::connect(&operator_hand, &QTimer::timeout, [&] {
        if (step == Step::kIdle && dialog.isVisible() && Clock::now() - opened > std::chrono::seconds(2) &&
            !grid_shown) {
            dialog.findChild<QPushButton*>("Command3")->click();  // "Show Testgrid": something to look at
            grid_shown = true;
        } else if (step == Step::kIdle && grid_shown && Clock::now() - opened > std::chrono::seconds(5)) {
            idle_shown = parts.camera_window->isVisible();
            testing::save_screenshot(dialog, "frmSingle");
            testing::save_screenshot(*parts.camera_window, "frm_cam_idle");
            dialog.setGeometry(QRect(QPoint(130, 150), dialog.size()));  // where the operator puts it
            dialog.findChild<QRadioButton*>("x5")->click();
            for (const char* colour : {"red_on", "green_on", "blue_on"}) {
                auto* box = dialog.findChild<QCheckBox*>(colour);
                if (box->isChecked() != (std::string(colour) == "green_on")) box->click();
            }
            dialog.findChild<QPushButton*>("startPixelAdjust")->click();
            started = Clock::now();
            step = Step::kRunning;
        } else if (step == Step::kRunning && Clock::now() - started > std::chrono::seconds(20)) {
            measured = parts.adjust->flags.adjust_running && dialog.measure_window().isVisible();
            testing::save_screenshot(dialog, "frmSingle_running");
            testing::save_screenshot(*parts.camera_window, "frm_cam_running");
            testing::save_screenshot(dialog.measure_window(), "frm_measure");
            step = Step::kAborting;
            menu->trigger();  // the second click
        } else if (Clock::now() - opened > std::chrono::seconds(150)) {
            parts.adjust->flags.abort_request = true;  // never hang the suite
        }
    });
    operator_hand.start();
    menu->trigger();
    operator_hand.stop();

    EXPECT_TRUE(idle_shown) << "the live picture was not shown while the dialog waited";
    EXPECT_TRUE(measured) << "the run never reached its measurement";
    EXPECT_EQ(step, Step::kAborting);
    EXPECT_FALSE(parts.adjust->running());
    EXPECT_FALSE(dialog.isVisible()) << "the finish hides the dialog";
    dialog.setGeometry(QRect(QPoint(0, 0), dialog.size()));
    dialog.show_windows(true);
    EXPECT_EQ(dialog.geometry().topLeft(), QPoint(130, 150)) << "the dialog opens where it was closed";
    dialog.show_windows(false);
    ::unsetenv("VICAP_DEVICE_DIR");
}

}  // namespace
}  // namespace tarvo
