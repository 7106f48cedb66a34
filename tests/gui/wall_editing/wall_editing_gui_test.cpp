// The wall view and the value boxes of the main window driven with mouse events against
// tarvo-wallsim: picking, group selection, a move under "Enable Move" that re-addresses the
// module, and a drag of the brightness box that reaches the wall data file and the modules.
#include "gui_rig.h"

#include "file_bytes.h"
#include "wall/gamma.h"
#include "wall/value_box.h"
#include "wall/wall_data.h"

#include <QCheckBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using testing::OperatorRig;

// A mouse event as the window system delivers it, with the buttons held during it.
void send_mouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    // The event carries both the local point and its global position from mapToGlobal, so a
    // handler reading either sees the same spot. QApplication::sendEvent delivers it
    // synchronously, so the model can be checked right after the call.
    QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// Wraps an OperatorApp built from the rig's options. It adds helpers to reach the wall view, turn
// grid cells into view pixels, click them, and ask the simulator's control socket about a module.
struct EditingApp {
    explicit EditingApp(OperatorRig& rig) : app(rig.options()) {}
    bool start() {
        // A non-zero result from app.start() means failure. In that case the window is never shown
        // and no turns are run.
        if (app.start() != 0) return false;
        app.main_window().show();
        // Gives the app at most 60 turns to report a connected wall. start() returns false if that
        // never happens.
        return testing::run_turns_until(app, [this] { return app.core().connection.wall_connected != 0; }, 60);
    }
    WallView& view() { return *app.main_window().wall_view(); }
    // Maps grid cell (x, y) to a view pixel: the cell's horizontal centre, and a quarter of the
    // way down, or three quarters with lower. For example, with cell_w 20 and cell_h 16, (2, 1)
    // gives (50, 20), and the lower variant gives (50, 28).
    QPoint cell(int x, int y, bool lower = false) {
        const ViewPicture& p = view().picture();
        return {x * p.cell_w + p.cell_w / 2, y * p.cell_h + (lower ? p.cell_h * 3 / 4 : p.cell_h / 4)};
    }
    void click(int x, int y, Qt::MouseButton button = Qt::LeftButton) {
        // The press reports the button as held and the release reports none held, matching what
        // the window system sends.
        send_mouse(view(), QEvent::MouseButtonPress, cell(x, y), button, button);
        send_mouse(view(), QEvent::MouseButtonRelease, cell(x, y), button, Qt::NoButton);
    }
    QCheckBox& check(const char* name) { return *app.main_window().findChild<QCheckBox*>(name); }
    Cmodule& module(int x, int y) { return app.core().model.modules.at(x, y); }
    // Opens a new control connection on each call and asks for the module at grid place (x, y). If
    // the connection fails it returns an empty json, which is why callers check is_object before
    // reading fields.
    nlohmann::json sim_module_at_grid(OperatorRig& rig, int x, int y) {
        testing::WallsimControl control;
        std::string error;
        if (!control.connect(rig.wallsim.control_path(), error)) return {};
        return control.request({{"cmd", "module"}, {"x", x}, {"y", y}, {"grid", true}});
    }

    OperatorApp app;
};

TEST(WallEditingWindow, PickGroupSelectAndMoveWithTheRightButton) {
    OperatorRig rig;
    std::string error;
    ASSERT_TRUE(rig.start_wall("4x3", error)) << error;
    EditingApp e(rig);
    ASSERT_TRUE(e.start());
    ASSERT_TRUE(e.module(1, 1).present());
    // The rig starts a "4x3" wall, so row 3 has no module. That empty place is the target for the
    // move further down.
    ASSERT_FALSE(e.module(1, 3).present()) << "a 4 x 4 wall of which 4 x 3 answer";

    e.click(1, 1);
    EXPECT_EQ(e.app.core().model.cursor_x, 1);
    EXPECT_EQ(e.app.core().model.cursor_y, 1);
    // This click lands in the lower part of cell (2, 2), not the upper quarter that click() uses.
    // The cursor must still land on row 2.
    send_mouse(e.view(), QEvent::MouseButtonPress, e.cell(2, 2, true), Qt::LeftButton, Qt::LeftButton);
    send_mouse(e.view(), QEvent::MouseButtonRelease, e.cell(2, 2, true), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(e.app.core().model.cursor_y, 2) << "the lower half of the tall box on the last row";

    // Once group select is ticked, each click toggles a module's selection. That is why (2, 0),
    // clicked twice, ends up unselected.
    e.check("Check_select_group").click();
    e.click(0, 0);
    e.click(3, 1);
    e.click(2, 0);
    e.click(2, 0);
    EXPECT_EQ(e.module(0, 0).selected, 1);
    EXPECT_EQ(e.module(3, 1).selected, 1);
    EXPECT_EQ(e.module(2, 0).selected, 0) << "clicked twice";
    // Makes (1, 2) the current module, which is the one the right-button move acts on.
    // process_events lets pending work run before the screenshot is taken.
    e.click(1, 2);
    e.app.core().host.process_events();
    testing::save_screenshot(e.app.main_window(), "frmmain_selection");

    // Enable Move (open while "Enable" is ticked): the right button at the empty (1, 3) moves
    // the current module (1, 2) there.
    e.check("Check_enableadjust2").click();
    // Check_move is only enabled after Check_enableadjust2 has been ticked, so this order of
    // clicks is required.
    ASSERT_TRUE(e.check("Check_move").isEnabled());
    e.check("Check_move").click();
    // The version identifies the same module once it sits at (1, 3) in the model.
    const std::int16_t version = e.module(1, 2).version;
    send_mouse(e.view(), QEvent::MouseButtonPress, e.cell(1, 3), Qt::RightButton, Qt::RightButton);
    send_mouse(e.view(), QEvent::MouseButtonRelease, e.cell(1, 3), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(e.module(1, 3).version, version);
    EXPECT_FALSE(e.module(1, 2).present());
    // The simulator still finds the module at grid place (1, 2), but its address is now (1, 3).
    // The move changed the module's address, not its grid place.
    const auto moved = e.sim_module_at_grid(rig, 1, 2);
    ASSERT_TRUE(moved.is_object()) << "control socket";
    EXPECT_EQ(moved["x"], 1);
    EXPECT_EQ(moved["y"], 3);

    // A second right click on the now occupied (1, 3) from another module moves nothing.
    e.click(0, 1);
    // Only a press is sent here. The target is already occupied, so (0, 1) stays where it is and
    // the status messages report "Not moved".
    send_mouse(e.view(), QEvent::MouseButtonPress, e.cell(1, 3), Qt::RightButton, Qt::RightButton);
    EXPECT_TRUE(e.module(0, 1).present());
    EXPECT_EQ(e.sim_module_at_grid(rig, 0, 1)["x"], 0);
    EXPECT_NE(e.app.core().status.messages().find("Not moved"), std::string::npos);

    // connect_Click scans the wall again. The model is rebuilt from the addresses the modules
    // answer on.
    e.app.core().connection.connect_Click();
    EXPECT_TRUE(e.module(1, 3).present()) << "the scan finds the module at its new address";
    EXPECT_FALSE(e.module(1, 2).present());
}

TEST(WallEditingWindow, DraggingTheBrightnessBoxStoresTheWallDataAndSendsTheColourLevels) {
    OperatorRig rig;
    std::string error;
    ASSERT_TRUE(rig.start_wall("2x2", error)) << error;
    EditingApp e(rig);
    ASSERT_TRUE(e.start());
    OperatorCore& core = e.app.core();
    // With the post-connect refresh marked done and no startup hold-off, the loop can drain its
    // level and gamma requests. After that, the count checked at the end comes only from the drag.
    core.model.wall.enable_mul = 1;  // the refresh after connecting is done
    core.loop.startup_hold_off = 0;
    ASSERT_TRUE(testing::run_turns_until(e.app, [&] { return core.loop.requests.level == 0 && core.loop.requests.gamma == 0; }, 30));

    auto* box = e.app.main_window().findChild<ValueBox*>("Picture5_5");
    ASSERT_NE(box, nullptr);
    Cmouseval& brightness = core.model.values[value_index::master_brightness];
    brightness.set_value(100);
    const QPoint centre = box->rect().center();
    // The real cursor must start at the box centre, because the box measures each move from the
    // pointer's actual position.
    QCursor::setPos(box->mapToGlobal(centre));
    send_mouse(*box, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    // The box pins the pointer: each move is counted from where it was put back.
    for (int i = 0; i < 3; ++i) {
        // Moves the cursor up by twice brightness.steps pixels, which is two steps. Three moves
        // take the value from 100 to 106, while the event itself always reports the centre.
        QCursor::setPos(QCursor::pos() + QPoint(0, -brightness.steps * 2));
        send_mouse(*box, QEvent::MouseMove, centre, Qt::NoButton, Qt::LeftButton);
    }
    send_mouse(*box, QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(brightness.value(), 106) << "three moves of two steps up";
    // Once the release is handled, two level requests are pending. The turns further down drain
    // them.
    EXPECT_EQ(core.loop.requests.level, 2);

    // The wall data file holds the new brightness.
    const std::string file = rig.folder / ("app/DATA/F" + std::to_string(core.model.wall_memory) + "DATA.BIN");
    const std::string bytes = testing::slurp(file);
    ASSERT_EQ(bytes.size(), kWallDataBytes) << file;
    WallModel stored;
    // Decoding into a new WallModel checks the saved bytes on their own, apart from the running
    // model.
    apply_wall_record(stored, decode_wall_record(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
    EXPECT_EQ(stored.values[value_index::master_brightness].value(), 106);

    // The next turns send the gamma tables and the colour bytes of the new brightness.
    ASSERT_TRUE(testing::run_turns_until(e.app, [&] { return core.loop.requests.level == 0; }, 30));
    // The expected bytes come from the same function and inputs the app uses. Only the first three
    // colour_levels of module (1, 1) are compared.
    const auto expected = colour_bytes(core.model.values, core.model.wall.gain_factor, false);
    const auto module = e.sim_module_at_grid(rig, 1, 1);
    ASSERT_TRUE(module.is_object());
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(module["registers"]["colour_levels"][static_cast<std::size_t>(c)], expected[static_cast<std::size_t>(c)]);
}

TEST(WallEditingWindow, ValueBoxesTakeTheWheelTheArrowKeysAndATypedValue) {
    OperatorRig rig;
    // No wall is started in this test, so only the box's own handling of input is checked.
    OperatorApp app(rig.options(false));
    ASSERT_EQ(app.start(), 0);
    auto* box = app.main_window().findChild<ValueBox*>("Picture5_12");
    ASSERT_NE(box, nullptr);
    Cmouseval& value = app.core().model.values[12];
    value.set_value(100);

    auto wheel = [&](int delta) {
        // Only the vertical angle delta is set. With Qt's 120 units per notch, 240 is two notches,
        // and the value moves one step per notch: 100 → 102.
        QWheelEvent event(QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &event);
    };
    auto key = [](QWidget* target, int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    };
    wheel(240);
    EXPECT_EQ(value.value(), 102) << "one step a notch";
    EXPECT_EQ(app.core().loop.requests.test_display, 1) << "applied like a drag: change_opara5";
    // Two 60-unit half notches add up to one notch, so the value moves once: 102 → 103.
    wheel(60);
    wheel(60);
    EXPECT_EQ(value.value(), 103) << "two half notches make one";
    key(box, Qt::Key_Down);
    // Down followed by PageUp takes the value from 103 to 112.
    key(box, Qt::Key_PageUp);
    EXPECT_EQ(value.value(), 112);

    // A double-click opens the field; Return takes the typed value, clamped; Escape cancels.
    send_mouse(*box, QEvent::MouseButtonDblClick, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    auto* field = box->findChild<QLineEdit*>("Picture5_12_typing");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "112");
    field->setText("300");
    key(field, Qt::Key_Return);
    // The typed 300 is clamped to 255.
    EXPECT_EQ(value.value(), 255);
    send_mouse(*box, QEvent::MouseButtonDblClick, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    // The field is looked up again after the second double-click instead of reusing the pointer
    // from before Return.
    field = box->findChild<QLineEdit*>("Picture5_12_typing");
    ASSERT_NE(field, nullptr);
    field->setText("7");
    key(field, Qt::Key_Escape);
    // Escape discards the typed 7, so the value stays 255.
    EXPECT_EQ(value.value(), 255);
}

}  // namespace
}  // namespace tarvo
