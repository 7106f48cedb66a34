// The brightness, gamma and level controls of the main window against tarvo-wallsim: the
// buttons reach the modules, Picture_gamma is the curve plot in the values group, and the
// "Factory Setup" tick chooses the level set the boxes show.
#include "gui_rig.h"

#include "wall/gamma.h"
#include "wall/gamma_plot_widget.h"

#include <QCheckBox>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using testing::OperatorRig;

// Each test starts a 2x2 simulated wall and the operator program on it, waits for the first
// connect, then opens the simulator's control channel so the tests can read what each module's
// registers hold.
class LevelsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(rig.start_wall("2x2", error)) << error;
        app = std::make_unique<OperatorApp>(rig.options());
        ASSERT_EQ(app->start(), 0);
        // The automatic first connect comes only after loop turns, so the fixture drives the loop
        // for up to 40 seconds; tests that read registers before the wall is connected would find
        // nothing written.
        ASSERT_TRUE(testing::run_turns_until(*app, [&] { return core().connection.wall_connected != 0; }, 40));
        ASSERT_TRUE(control.connect(rig.wallsim.control_path(), error)) << error;
    }
    OperatorCore& core() { return app->core(); }
    MainWindow& window() { return app->main_window(); }
    // Looks the button up by object name and fails the test if no such button exists.
    void click(const char* button) {
        auto* b = window().findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        b->click();
    }
    // Asks the simulator for module (x, y) and keeps only its register dump.
    nlohmann::json registers(int x, int y) {
        return control.request({{"cmd", "module"}, {"x", x}, {"y", y}})["registers"];
    }
    // Each pair is an index into the model's values and the value to set; the window is not
    // touched.
    void set_values(std::initializer_list<std::pair<int, int>> entries) {
        for (auto [e, v] : entries) core().model.values[static_cast<std::size_t>(e)].set_value(v);
    }
    // Every module holds the colour bytes, and the gamma tables the model's values give.
    void expect_wall_holds(const nlohmann::json& colour_bytes) {
        // A fresh model with the same values and wall geometry gives the gamma tables the program
        // should have sent, so the check follows the program's own computation and needs no fixed
        // table numbers.
        WallModel expected;
        expected.values = core().model.values;
        expected.wall = core().model.wall;
        compute_gamma_tables(expected.values, expected.wall, expected.gamma);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                const auto reg = registers(x, y);
                EXPECT_EQ(reg["colour_levels"], colour_bytes) << x << "," << y;
                // Samples every 15th entry of each colour's table, i = 0, 15, … 255, which is 18
                // entries per colour and includes both ends.
                for (std::size_t c = 0; c < 3; ++c)
                    for (std::size_t i = 0; i < 256; i += 15)
                        ASSERT_EQ(reg["gamma"][c][i], expected.gamma.gamma_table_long[c][i]) << x << "," << y;
            }
    }

    OperatorRig rig;
    std::unique_ptr<OperatorApp> app;
    testing::WallsimControl control;
};

TEST_F(LevelsWindowTest, PictureGammaIsThePlotInTheValuesGroup) {
    const auto named = window().findChildren<QWidget*>("Picture_gamma");
    ASSERT_EQ(named.size(), 1);
    // qobject_cast gives null when the widget carrying that name is some other type.
    auto* plot = qobject_cast<GammaPlotWidget*>(named.front());
    ASSERT_NE(plot, nullptr) << "Picture_gamma is still the placeholder";
    auto* update_wall = window().findChild<QPushButton*>("update_wall");
    ASSERT_NE(update_wall, nullptr);
    // The window is shown and events processed so visibility and geometry are real before they are
    // compared.
    window().show();
    QApplication::processEvents();
    // In the place of the placeholder: visible, in the same group, above the buttons.
    EXPECT_TRUE(plot->isVisible());
    EXPECT_EQ(plot->parentWidget(), update_wall->parentWidget());
    EXPECT_LT(plot->geometry().bottom(), update_wall->geometry().top());
    EXPECT_GE(plot->width(), 260);

    // The curves are drawn: more than the box's background colour.
    set_values({{6, 22}, {7, 18}, {8, 26}});
    core().levels.recompute_gamma();
    const QImage image = plot->grab().toImage();
    // Row 1 in the middle column is taken as the background; with more than 100 pixels differing
    // from it, the curves are counted as drawn.
    const QRgb background = image.pixel(image.width() / 2, 1);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) drawn += image.pixel(x, y) != background;
    EXPECT_GT(drawn, 100);
}

TEST_F(LevelsWindowTest, RefreshWallAndFactoryDefaultReachTheModules) {
    window().show();
    // Levels 100 100 80 and brightness 100: colour bytes 170 170 136.
    set_values({{2, 100}, {3, 100}, {4, 80}, {5, 100}, {6, 30}, {7, 18}, {8, 26}, {9, 10}, {0, 100}, {1, 20}});
    // Values 0 and 1 (100 and 20) are the picture position the modules should report; it arrives
    // later than the colour bytes, hence the polling below.
    click("update_wall");
    expect_wall_holds({170, 170, 136});
    ASSERT_TRUE(testing::run_turns_until(
        *app, [&] { return registers(1, 1)["picture_position"] == nlohmann::json{100, 20}; }, 20));

    // The factory default rewrites the values: brightness (value 5) becomes 150 and value 6
    // becomes 22, which changes the colour bytes and the picture position the modules report.
    click("Command_default_global");
    EXPECT_EQ(core().model.values[5].value(), 150);
    EXPECT_EQ(core().model.values[6].value(), 22);
    expect_wall_holds({255, 255, 255});  // levels 100, brightness 150
    ASSERT_TRUE(testing::run_turns_until(
        *app, [&] { return registers(0, 1)["picture_position"] == nlohmann::json{160, 34}; }, 20));
    EXPECT_EQ(registers(1, 0)["colour_order"], 255);
    // The run option was chosen by the defaults.
    EXPECT_TRUE(window().findChild<QWidget*>("run")->property("checked").toBool());
    testing::save_screenshot(window(), "frmmain_levels");
}

TEST_F(LevelsWindowTest, FactorySetupTickShowsTheFactoryLevelSet) {
    core().model.cursor_x = 0;
    core().model.cursor_y = 0;
    // The two level sets get different numbers per colour (1000+c and 700+c) so the boxes show
    // which set they were filled from.
    Cmodule& m = core().model.modules.at(0, 0);
    for (int c = 0; c < 3; ++c) {
        m.set_mul(0, c, 1000 + c);
        m.set_mul(1, c, 700 + c);
    }
    auto* factory = window().findChild<QCheckBox*>("Check_factory");
    ASSERT_NE(factory, nullptr);
    auto shown = [&] {
        std::vector<int> v;
        for (int c = 0; c < 3; ++c) v.push_back(core().model.level_values[static_cast<std::size_t>(c)].value());
        return v;
    };
    factory->setChecked(true);
    EXPECT_EQ(core().levels.shown_set, 1);
    EXPECT_EQ(shown(), (std::vector<int>{700, 701, 702}));
    factory->setChecked(false);
    EXPECT_EQ(core().levels.shown_set, 0);
    EXPECT_EQ(shown(), (std::vector<int>{1000, 1001, 1002}));
}

}  // namespace
}  // namespace tarvo
