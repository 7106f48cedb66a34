#pragma once
// The service window `frm_service` ("Service Test"): screen and sound tests, the continuous
// read tests with their counters, the DSP identification, the broadcast switches, the test
// state and the wall reset, the pixel-data maintenance of the current module, the limits of the
// pixel adjustment and the camera shading measurement. Handlers call the procedures of
// app/service and app/pixeladjust; loops run in the window's thread and let its buttons stop them.
#include "pixeladjust/pixel_adjust_menu.h"
#include "pixeladjust/pixel_service.h"
#include "pixeladjust/pixel_tables.h"
#include "pixeladjust/pixel_transfer.h"
#include "pixeladjust/shading.h"
#include "service/colour_ramp.h"
#include "service/pixel_limits.h"
#include "service/read_test.h"

#include <QWidget>

#include <memory>
#include <random>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollBar;

namespace tarvo {

class MainWindow;
class OperatorCore;
class PictureWindow;

class FrmService : public QWidget, private ColourRampView {
    Q_OBJECT
public:
    FrmService(MainWindow& main_window, OperatorCore& core, PixelAdjustParts parts);
    ~FrmService() override;

    // Opening: the stored placement (unless already shown) and the closing flag cleared.
    void Form_Load();

    // ---- handlers
    void Check_bgr_Click();
    void check1_Click();
    void Command_rgb_blink_Click();
    void Command2_Click();
    void Command5_Click();
    void Command7_Click();
    void read_test_Click();
    void Command9_Click();
    void show_dsp_id_Click();
    void write_dsp_id_Click();
    void update_Click();
    void init_all_Click();
    void Min_data_Change();
    void max_data_Change();
    void Command8_Click();
    void fileAnBoard_Click();
    void Command23_Click();
    void ResetBoard_Click();
    void test_Click();
    void Command20_Click();
    void shading_corr_show_Click();
    void Command21_Click();
    void Command22_Click();

    const PixelLimits& limits() const { return limits_; }
    ColourRamp& colour_ramp() { return ramp_; }
    ReadTest& version_read_test() { return version_test_; }
    ReadTest& pixel_read_test() { return pixel_test_; }
    bool shading_running() const { return shading_running_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QGroupBox* build_screen_and_sound();
    QGroupBox* build_link_tests();
    QGroupBox* build_all_modules();
    QGroupBox* build_pixel_data();
    QGroupBox* build_limits();
    QGroupBox* build_camera_shading();
    QPushButton* button(const char* name, const char* caption, void (FrmService::*handler)());
    QCheckBox* check(const char* name, const char* caption, void (FrmService::*handler)());

    // ColourRampView: frmReference over the screen corner the wall shows.
    void show_reference(bool on) override;
    void set_reference_colour(int red, int green, int blue) override;

    // Runs `work` with `shown` showing `caption` (and the others' buttons kept clickable).
    void with_caption(QPushButton* shown, const QString& caption, const std::function<void()>& work);
    void show_read_counts();
    bool stop_loops() const;
    int current_x() const;
    int current_y() const;

    MainWindow& main_;
    OperatorCore& core_;
    PixelAdjustParts parts_;
    // Without the camera libraries the pixel functions still work, on tables of their own.
    std::unique_ptr<PixelTables> own_tables_;
    std::unique_ptr<PixelTransfer> own_transfer_;
    PixelTransfer* transfer_ = nullptr;
    std::unique_ptr<PixelService> pixels_;
    std::unique_ptr<ShadingCollector> shading_;
    std::unique_ptr<PictureWindow> own_reference_;
    PictureWindow* reference_ = nullptr;
    QImage reference_before_;

    ColourRamp ramp_;
    ReadTest version_test_;
    ReadTest pixel_test_;
    PixelLimits limits_;
    std::mt19937 random_{std::random_device{}()};
    bool shading_running_ = false;

    QPushButton* read_test_ = nullptr;
    QPushButton* command9_ = nullptr;
    QPushButton* rgb_blink_ = nullptr;
    QPushButton* file_to_module_ = nullptr;
    QPushButton* reset_board_ = nullptr;
    QPushButton* command20_ = nullptr;
    QCheckBox* check_bgr_ = nullptr;
    QCheckBox* check1_ = nullptr;
    QCheckBox* shading_on_ = nullptr;
    QCheckBox* shading_corr_show_ = nullptr;
    QLabel* read_counts_ = nullptr;
    QLabel* label4_ = nullptr;
    QLabel* shading_counter_ = nullptr;
    QScrollBar* min_data_ = nullptr;
    QScrollBar* max_data_ = nullptr;
};

}  // namespace tarvo
