#pragma once
// frmSingle, the pixel adjust dialog: its buttons and boxes set the run flags and controls
// the procedure polls, its labels show the run; frmReference (the deviation of each LED of the
// last board) and frm_measure (the wall map of measured light) are the passive windows the
// procedure draws into.
#include "pixeladjust/pixel_adjust.h"
#include "platform/qt/qt_host.h"
#include "platform/settings_store.h"
#include "wall/cmouseval.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace tarvo {

class ValueBox;

// A window that shows one picture 1:1 (the deviation and measure windows).
class PictureWindow : public QWidget {
public:
    PictureWindow(const QString& object_name, const QString& caption, QSize size);
    QImage& image() { return image_; }
    void resize_picture(QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

class FrmSingle : public QWidget, public PixelAdjustView {
    Q_OBJECT
public:
    explicit FrmSingle(PixelAdjust& adjust, QWidget* parent = nullptr);

    // ---- what the procedure shows
    void load_scroll_bars(const AdjustControls& controls) override;
    void enable_grid_choices(bool on) override;
    void show_windows(bool on) override;
    void controls_changed(const AdjustControls& controls) override;
    void clear_speed() override;
    void show_rest(const std::string& text) override;
    void show_factor(double factor) override;
    void show_min_max(int min, int max) override;
    void show_deviation(double min, double max) override;
    void release_start() override;
    void draw_deviation(int c, int h, int q, int i, int j, double deviation) override;
    void draw_wall_map(const AdjustTables& tables, const std::vector<GridModule>& modules) override;
    void show_report(const std::string& summary, const std::string& path) override;

    // ---- what the front end supplies
    // The main window's colour boxes: read on activation, written on every click.
    std::function<bool(int c)> main_colour;
    std::function<void(int c, bool on)> set_main_colour;
    // "Start adjustment" and "Polish" stop the live view, freeze the main window and darken the wall.
    std::function<void()> on_start;
    // "Module Coldstart": the main window's part and the current module's levels to 128.
    std::function<void()> on_coldstart;
    // "Camera Shading Correction" ticked: load CAM_SHAD.BIN.
    std::function<void()> on_load_shading;

    // The dialog and the deviation window open where they were last closed.
    void remember_placement(SettingsStore& settings) { settings_ = &settings; }

    PictureWindow& deviation_window() { return *reference_; }
    PictureWindow& measure_window() { return *measure_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPushButton* button(const char* name, const char* caption);
    QCheckBox* check(const char* name, const char* caption, bool* target);
    QLabel* label(const char* name, const char* caption);
    void start(const char* mode);
    void show_factors();
    int chosen_grid() const;
    void restore_placement(QWidget& window, const char* name);
    void store_placements();

    PixelAdjust& adjust_;
    SettingsStore* settings_ = nullptr;
    QtPointer pointer_;
    Cmouseval gain_;
    std::array<Cmouseval, 6> pa_;
    QPushButton* start_ = nullptr;
    std::array<QRadioButton*, 3> grid_{};
    QScrollBar* it_factor_ = nullptr;
    QScrollBar* it_factor_end_ = nullptr;
    QScrollBar* iterations_ = nullptr;
    std::array<QCheckBox*, 3> colours_{};
    QCheckBox* display_ = nullptr;
    QCheckBox* sound_ = nullptr;
    QCheckBox* voltage_ = nullptr;
    QLabel* speed_ = nullptr;
    QLabel* label1_ = nullptr;
    QLabel* label2_ = nullptr;
    QLabel* label3_ = nullptr;
    QLabel* label4_ = nullptr;
    QLabel* label5_ = nullptr;
    QLabel* label6_ = nullptr;
    QLabel* label7_ = nullptr;
    QLabel* label8_ = nullptr;
    QLabel* report_ = nullptr;
    std::unique_ptr<PictureWindow> reference_;
    std::unique_ptr<PictureWindow> measure_;
};

}  // namespace tarvo
