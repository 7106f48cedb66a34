// The temperature window against tarvo-wallsim: opened from the menu, its edits stored in the
// wall data file, the user level reaching its controls, its placement kept, and `Default`
// with new and old firmware on the wall.
#include "gui_rig.h"

#include "climate/fan_control.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>

namespace tarvo {
namespace {

using testing::OperatorRig;

class FrmTempTest : public ::testing::Test {
protected:
    // A 2 x 2 wall whose modules run firmware `version`.`revision`, except module 1,0 when
    // `old_version` is given.
    void start(int version, int old_version = 0) {
        std::filesystem::create_directories(rig.folder / "app");
        std::ofstream(rig.folder / "app/tar.ini") << "[USER_LEVEL]\nPassword=PELKOR\n";
        // For start(80, 47) the file reads {"wall": "2x2", "defaults": {"version": 80, "revision":
        // 1}, "modules": [{"x": 1, "y": 0, "version": 47, "revision": 15}]}; with no old version
        // the module list stays empty.
        const std::string config = rig.folder / "wall.json";
        std::ofstream(config) << R"({"wall": "2x2", "defaults": {"version": )" << version
                              << R"(, "revision": 1}, "modules": [)"
                              << (old_version ? R"({"x": 1, "y": 0, "version": )" + std::to_string(old_version) +
                                                    R"(, "revision": 15})"
                                              : std::string())
                              << "]}";
        std::string error;
        // --config takes the wall size and versions from the file instead of --wall.
        ASSERT_TRUE(rig.wallsim.start({"--fast", "--config", config}, error)) << error;
        app = std::make_unique<OperatorApp>(rig.options());
        ASSERT_EQ(app->start(), 0);
        ASSERT_TRUE(testing::run_turns_until(*app, [&] { return app->core().connection.wall_connected != 0; }, 40));
    }

    MainWindow& window() { return app->main_window(); }

    // The third user level with its tick: the menu entry, `Default` and the boxes are open.
    void tick_levels(bool on) {
        window().findChild<QLineEdit*>("password")->setText("ruma");
        auto* tick = window().findChild<QCheckBox*>("Check_enableadjust2");
        // Clicked only when the tick differs from the wanted state, since each click toggles it.
        if (tick->isChecked() != on) tick->click();
    }

    // Returns null when no visible frm_temp window appeared after the menu entry.
    QWidget* open() {
        window().action("m_temperature_control")->trigger();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "frm_temp" && w->isVisible()) return w;
        return nullptr;
    }

    static void press(QWidget* w, int key) {
        // sendEvent delivers the key press synchronously, so the box has handled it before press
        // returns.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }

    // Elements of DATA/F1DATA.BIN, the wall data of wall memory 1.
    std::array<std::int16_t, 200> wall_data() {
        std::array<std::int16_t, 200> elements{};
        std::ifstream file(rig.folder / "app/DATA/F1DATA.BIN", std::ios::binary);
        EXPECT_TRUE(file) << "no wall data file";
        // Elements are little-endian 16-bit pairs, so bytes 0x3D 0x00 give 61; a short or missing
        // file leaves the elements past its end at zero, because each pair starts at zero.
        for (auto& e : elements) {
            unsigned char b[2] = {};
            file.read(reinterpret_cast<char*>(b), 2);
            e = static_cast<std::int16_t>(b[0] | b[1] << 8);
        }
        return elements;
    }

    std::vector<std::int32_t> temp_values() {
        std::vector<std::int32_t> v;
        for (const auto& p : app->core().model.temp_para) v.push_back(p.value());
        return v;
    }

    void press_default(int old_version, const std::vector<std::string>& lines, bool takes_defaults);

    OperatorRig rig;
    std::unique_ptr<OperatorApp> app;
};

TEST_F(FrmTempTest, EditsAreStoredInTheWallDataOnRelease) {
    start(80);
    tick_levels(true);
    QWidget* frm = open();
    ASSERT_NE(frm, nullptr);
    // The 23 parameter boxes temp_para_0 to temp_para_22 must all exist.
    for (int i = 0; i < 23; ++i) ASSERT_NE(frm->findChild<ValueBox*>(QString("temp_para_%1").arg(i)), nullptr) << i;
    for (const char* name : {"Picture4", "dimmer_val", "dimmer_t1", "Enable_temp_ctrl", "Default"})
        EXPECT_NE(frm->findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(frm->findChild<QCheckBox*>("dimmer_t1")->toolTip(), "Temporary speed up of dimmer reaction");

    struct Case {
        const char* box;
        int element;
        int start;
        int key;
        int stored;  // the parameter's range applies
    };
    // Box parameter i is stored at element 43 plus i, and dimmer_para_12 at 73; 595 plus a PageUp
    // stops at 600, and 20 minus one stays 20, each held to its parameter's range.
    const Case cases[] = {
        {"temp_para_14", 43 + 14, 60, Qt::Key_Up, 61},
        {"temp_para_5", 43 + 5, 595, Qt::Key_PageUp, 600},
        {"temp_para_0", 43, 20, Qt::Key_Down, 20},
        {"temp_para_22", 43 + 22, 50, Qt::Key_Down, 49},
        {"dimmer_para_12", 73, 40, Qt::Key_Up, 41},
    };
    for (const Case& c : cases) {
        auto* box = frm->findChild<ValueBox*>(c.box);
        ASSERT_NE(box, nullptr) << c.box;
        box->value().set_value(c.start);
        press(box, c.key);  // one step, reported as a press, a change and a release
        EXPECT_EQ(box->value().value(), c.stored) << c.box;
        // The file is read back after the key, so the value must already have been written on the
        // release.
        EXPECT_EQ(wall_data()[static_cast<std::size_t>(c.element)], c.stored) << c.box;
    }

    auto* enable = frm->findChild<QCheckBox*>("Enable_temp_ctrl");
    EXPECT_EQ(enable->text(), "Enable Temperature Control over PC");
    enable->click();
    EXPECT_TRUE(app->core().model.temp_control_enabled);
    // Element 66 holds the enable flag: 1 when on, 0 when off.
    EXPECT_EQ(wall_data()[66], 1);
    // Pending paints are processed before the screenshot so it shows the ticked box.
    app->core().host.process_events();
    testing::save_screenshot(*frm, "frm_temp");
    enable->click();
    EXPECT_FALSE(app->core().model.temp_control_enabled);
    EXPECT_EQ(wall_data()[66], 0);
}

TEST_F(FrmTempTest, TheUserLevelReachesTheWindowAndItsPlacementIsKept) {
    start(80);
    tick_levels(true);
    QWidget* frm = open();
    ASSERT_NE(frm, nullptr);
    auto* box = frm->findChild<ValueBox*>("temp_para_10");
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(frm->findChild<QWidget*>("Picture4")->isEnabled());

    // Unticked, the boxes, the picture and Default close, and a key press leaves the value as it
    // was.
    tick_levels(false);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(frm->findChild<QWidget*>("Picture4")->isEnabled());
    EXPECT_FALSE(frm->findChild<QPushButton*>("Default")->isEnabled());
    const int before = box->value().value();
    press(box, Qt::Key_Up);
    EXPECT_EQ(box->value().value(), before) << "a closed box takes no edit";

    tick_levels(true);
    const QRect placed(70, 80, frm->width() + 40, frm->height() + 30);
    frm->setGeometry(placed);
    frm->close();
    frm->setGeometry(0, 0, 10, 10);  // what the next opening must replace
    ASSERT_EQ(open(), frm);
    EXPECT_EQ(frm->geometry(), placed);
}

// `Default` on a wall whose module 1,0 runs firmware `old_version`.15 (0: like the others,
// 80.01): the message lines in order, and whether the parameters took their defaults.
void FrmTempTest::press_default(int old_version, const std::vector<std::string>& lines, bool takes_defaults) {
    start(80, old_version);
    tick_levels(true);
    QWidget* frm = open();
    ASSERT_NE(frm, nullptr);
    // One parameter is changed before the press, so the before-and-after comparison also covers an
    // edited value.
    frm->findChild<ValueBox*>("temp_para_16")->value().set_value(7);
    const auto before = temp_values();
    const std::size_t shown_from = app->core().status.messages().size();

    frm->findChild<QPushButton*>("Default")->click();

    const std::string shown = app->core().status.messages().substr(shown_from);
    std::size_t at = 0;
    for (const std::string& line : lines) {
        // Each search starts at the previous match, so the lines must appear in the given order.
        at = shown.find(line, at);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << " in " << shown;
    }
    if (takes_defaults) {
        const auto& defaults = default_temp_parameters();
        EXPECT_EQ(temp_values(), std::vector<std::int32_t>(defaults.begin(), defaults.end()));
    } else {
        EXPECT_EQ(temp_values(), before);
    }
}

TEST_F(FrmTempTest, DefaultButtonSetsTheDefaultsWhenEveryModuleRunsNewFirmware) {
    press_default(0, {"Default values for temperature control"}, true);
}

TEST_F(FrmTempTest, DefaultButtonRefusesWhenAModuleRunsOldFirmware) {
    // Module 1,0 runs 47.15 here, and that refusal is shown instead of the defaults.
    press_default(47, {"Ein Modul 5mm mit V47 Firmware  ", "verhindert die Ausgabe "}, false);
}

}  // namespace
}  // namespace tarvo
