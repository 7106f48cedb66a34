/*
 * The Service Test window: buttons whose handlers run service operations on the module under the
 * wall cursor or on every module, through the OperatorCore's link, model, levels, timing and host.
 * Some handlers (the colour ramp, both read tests and camera shading) loop inside the click, so a
 * later click reaches a handler while the earlier one is still running. A second click, closing
 * this window or unloading the main window ends those loops, through stop_loops(), the tests'
 * flags, ramp_.closing and shading_running_. Missing pixel-adjust parts are replaced by ones the
 * window owns, or their controls are disabled.
 */
#include "service/frm_service.h"

#include "core/operator_core.h"
#include "pixeladjust/camera.h"
#include "pixeladjust/frm_cam.h"
#include "pixeladjust/frm_single.h"
#include "pixeladjust/pixel_adjust.h"
#include "platform/qt/window_placement.h"
#include "service/dsp_id.h"
#include "service/service_switches.h"
#include "service/tones.h"
#include "wall/frmmain.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <array>

namespace tarvo {
namespace {

// frmReference goes to left and top -1000 twips: over the corner of the screen the wall shows.
constexpr float kReferenceCornerTwips = -1000;
// Seconds that each yes/no question offers for an answer.
constexpr int kQuestionSeconds = 20;
// Frames per shading pass when no adjust dialog gives the count.
constexpr int kShadingFramesWithoutDialog = 3;
const char* const kLitStyle = "background-color: rgb(180, 255, 180)";

}  // namespace

FrmService::FrmService(MainWindow& main_window, OperatorCore& core, PixelAdjustParts parts)
    : QWidget(&main_window, Qt::Window),
      main_(main_window),
      core_(core),
      parts_(parts),
      ramp_(core.timing),
      version_test_(core.link, ReadTestKind::kVersion),
      pixel_test_(core.link, ReadTestKind::kPixels) {
    setObjectName("frm_service");
    setWindowTitle("Service Test");

    // The transfer shared through parts_ is used when given. Otherwise the window makes its own
    // tables and transfer, which live as long as it does.
    transfer_ = parts_.transfer;
    if (!transfer_) {
        own_tables_ = std::make_unique<PixelTables>();
        own_transfer_ = std::make_unique<PixelTransfer>(core_.link, core_.model, *own_tables_);
        transfer_ = own_transfer_.get();
    }
    // "Wall- Pixeldatas to File" reads both level sets of each module with its pixels.
    if (!transfer_->read_brightness)
        transfer_->read_brightness = [this](int x, int y) {
            // Bitwise | rather than ||: both level sets are read even when the first read fails,
            // and the result is nonzero if either failed.
            return core_.levels.transfer_level_set(x, y, 0, "R") | core_.levels.transfer_level_set(x, y, 1, "R");
        };
    pixels_ = std::make_unique<PixelService>(*transfer_);
    // Without a camera there is no ShadingCollector. The shading group is then disabled and the
    // shading handlers return at once.
    if (parts_.camera) shading_ = std::make_unique<ShadingCollector>(*parts_.camera);
    if (parts_.dialog) {
        // The adjust dialog's deviation window serves as the colour ramp's reference window.
        // Without a dialog, a private 500 x 130 window is made instead.
        reference_ = &parts_.dialog->deviation_window();
    } else {
        own_reference_ = std::make_unique<PictureWindow>(
            "frmReference", "Measurement before Adjustment:    Red   Green   Blue", QSize(500, 130));
        reference_ = own_reference_.get();
    }
    // The limit bars start from the adjust controls when there are any; otherwise limits_ keeps
    // its defaults.
    if (parts_.adjust) limits_ = {parts_.adjust->controls.level_min, parts_.adjust->controls.level_max};

    // After each pass the counts are redrawn, and clearing the flag once the window closed or the
    // main window unloaded lets the test's loop end.
    version_test_.on_pass = [this](const ReadCounts&) {
        show_read_counts();
        if (stop_loops()) version_test_.flag = 0;
    };
    pixel_test_.on_pass = [this](const ReadCounts&) {
        show_read_counts();
        if (stop_loops()) pixel_test_.flag = 0;
    };

    // Two columns: screen, sound and module tests on the left, pixel data, limits and shading on
    // the right.
    auto* left = new QVBoxLayout;
    left->addWidget(build_screen_and_sound());
    left->addWidget(build_link_tests());
    left->addWidget(build_all_modules());
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(build_pixel_data());
    right->addWidget(build_limits());
    right->addWidget(build_camera_shading());
    right->addStretch();
    auto* columns = new QHBoxLayout(this);
    columns->addLayout(left);
    columns->addLayout(right);
}

FrmService::~FrmService() {
    // A loop still on the stack (the program is ending) stops at its next check.
    ramp_.closing = true;
    version_test_.flag = pixel_test_.flag = 0;
    shading_running_ = false;
}

QPushButton* FrmService::button(const char* name, const char* caption, void (FrmService::*handler)()) {
    // The button is made without a parent. The layout it is added to gives it to this window,
    // which then owns it.
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this, handler);
    return b;
}

QCheckBox* FrmService::check(const char* name, const char* caption, void (FrmService::*handler)()) {
    auto* c = new QCheckBox(caption);
    c->setObjectName(name);
    connect(c, &QCheckBox::clicked, this, handler);
    return c;
}

QGroupBox* FrmService::build_screen_and_sound() {
    auto* group = new QGroupBox("Screen and Sound");
    group->setObjectName("Frame_screen_sound");
    auto* box = new QVBoxLayout(group);
    rgb_blink_ = button("Command_rgb_blink", "Blinking RGB on PC-Screen", &FrmService::Command_rgb_blink_Click);
    box->addWidget(rgb_blink_);
    auto* tones = new QHBoxLayout;
    tones->addWidget(button("Command5", "Beep Test", &FrmService::Command5_Click));
    tones->addWidget(button("Command7", "Beep Melodie", &FrmService::Command7_Click));
    box->addLayout(tones);
    return group;
}

QGroupBox* FrmService::build_link_tests() {
    auto* group = new QGroupBox("Current Module");
    group->setObjectName("Frame_module_tests");
    auto* grid = new QGridLayout(group);
    read_test_ = button("read_test", "Read Test", &FrmService::read_test_Click);
    command9_ = button("Command9", "read pixel test", &FrmService::Command9_Click);
    grid->addWidget(read_test_, 0, 0);
    grid->addWidget(command9_, 0, 1);
    read_counts_ = new QLabel;
    read_counts_->setObjectName("read_counts");
    grid->addWidget(read_counts_, 1, 0, 1, 2);
    // Fills the label at once from the tests' current counts.
    show_read_counts();
    grid->addWidget(button("show_dsp_id", "Show DSP-IDs", &FrmService::show_dsp_id_Click), 2, 0);
    grid->addWidget(button("write_dsp_id", "Generate new ID to DSP", &FrmService::write_dsp_id_Click), 2, 1);
    return group;
}

QGroupBox* FrmService::build_all_modules() {
    auto* group = new QGroupBox("All Modules");
    group->setObjectName("Frame_all_modules");
    auto* box = new QVBoxLayout(group);
    box->addWidget(button("Command2", "Test Init  (Default values)", &FrmService::Command2_Click));
    check_bgr_ = check("Check_bgr", "Leds BGR instead of RGB, send to all units", &FrmService::Check_bgr_Click);
    box->addWidget(check_bgr_);
    check1_ = check("check1", "Hide Pixel-Adjust", &FrmService::check1_Click);
    box->addWidget(check1_);
    auto* init = button("init_all", "Init all Modules:  Levels 100 %, Pixel 128", &FrmService::init_all_Click);
    init->setToolTip("Brightness levels of every module to 100 % and every pixel level to 128; the pixel files are kept");
    box->addWidget(init);
    return group;
}

QGroupBox* FrmService::build_pixel_data() {
    auto* group = new QGroupBox("Pixel Adjust Datas");
    group->setObjectName("Frame_pixel_data");
    auto* box = new QVBoxLayout(group);
    box->addWidget(button("update", "Wall- Pixeldatas to File", &FrmService::update_Click));
    auto* module = new QGridLayout;
    module->addWidget(button("Command8", "Module to File", &FrmService::Command8_Click), 0, 0);
    file_to_module_ = button("fileAnBoard", "File to Module", &FrmService::fileAnBoard_Click);
    module->addWidget(file_to_module_, 0, 1);
    box->addLayout(module);
    box->addWidget(button("Command23", "Init Module.  Pixel and board Levels", &FrmService::Command23_Click));
    reset_board_ = button("ResetBoard", "Reset Pixel Adjust to Board,  not to File", &FrmService::ResetBoard_Click);
    box->addWidget(reset_board_);
    box->addWidget(button("test", "Test:  Destroy Pixel Adjustment", &FrmService::test_Click));
    return group;
}

QGroupBox* FrmService::build_limits() {
    auto* group = new QGroupBox("Values limited:");
    group->setObjectName("Frame_limits");
    auto* grid = new QGridLayout(group);
    // Each limit bar covers 0 … 255 and moves 16 per page step.
    auto bar = [](const char* name, int value) {
        auto* b = new QScrollBar(Qt::Horizontal);
        b->setObjectName(name);
        b->setRange(0, 255);
        b->setPageStep(16);
        b->setValue(value);
        b->setMinimumWidth(160);
        return b;
    };
    min_data_ = bar("Min_data", limits_.min);
    max_data_ = bar("max_data", limits_.max);
    // The handlers are connected after setValue because they write to label4_, which does not
    // exist yet; an earlier connection would run them with a null label.
    connect(min_data_, &QScrollBar::valueChanged, this, &FrmService::Min_data_Change);
    connect(max_data_, &QScrollBar::valueChanged, this, &FrmService::max_data_Change);
    grid->addWidget(new QLabel("Min"), 0, 0);
    grid->addWidget(min_data_, 0, 1);
    grid->addWidget(new QLabel("Max"), 1, 0);
    grid->addWidget(max_data_, 1, 1);
    label4_ = new QLabel("Min Max");
    label4_->setObjectName("Label4");
    grid->addWidget(label4_, 0, 2, 2, 1);
    return group;
}

QGroupBox* FrmService::build_camera_shading() {
    auto* group = new QGroupBox("Camera Shading Correction");
    group->setObjectName("Frame_camera_shading");
    auto* grid = new QGridLayout(group);
    command20_ = button("Command20", "Camera Shading  on/ off", &FrmService::Command20_Click);
    grid->addWidget(command20_, 0, 0);
    shading_counter_ = new QLabel("Counter");
    shading_counter_->setObjectName("shading_counter");
    grid->addWidget(shading_counter_, 0, 1);
    shading_on_ = new QCheckBox("Peak Detect");
    shading_on_->setObjectName("shading_on");
    grid->addWidget(shading_on_, 1, 0);
    shading_corr_show_ = check("shading_corr_show", "Show corrected", &FrmService::shading_corr_show_Click);
    grid->addWidget(shading_corr_show_, 1, 1);
    grid->addWidget(button("Command21", "Register Black Level", &FrmService::Command21_Click), 2, 0);
    grid->addWidget(button("Command22", "Calculate / Save to File", &FrmService::Command22_Click), 2, 1);
    // The whole group is greyed out, with a tool tip naming the libraries it needs.
    if (!shading_) {
        group->setEnabled(false);
        group->setToolTip("Needs the camera libraries (libvicap, libpixstat)");
    }
    return group;
}

void FrmService::Form_Load() {
    // Placement is restored only on the first show, so a window that is already open keeps its
    // position.
    if (!isVisible()) {
        adjustSize();
        // geometry() after adjustSize() is the fallback when no placement is stored yet.
        const QRect stored = stored_placement(core_.settings, "frm_service", geometry());
        // Never smaller than the controls need.
        setGeometry(QRect(stored.topLeft(), stored.size().expandedTo(sizeHint())));
    }
    // Clearing closing lets the colour ramp run again after the window was closed once.
    ramp_.closing = false;
}

void FrmService::closeEvent(QCloseEvent* event) {
    // Saved on every close, so the next Form_Load finds it.
    store_placement(core_.settings, "frm_service", geometry());
    ramp_.closing = true;
    // Nothing in a hidden window could stop them any more.
    version_test_.flag = pixel_test_.flag = 0;
    shading_running_ = false;
    event->accept();
}

// The single test every service loop uses to stop.
bool FrmService::stop_loops() const { return ramp_.closing || main_.unloaded(); }
int FrmService::current_x() const { return core_.model.cursor_x; }
int FrmService::current_y() const { return core_.model.cursor_y; }

// Shows a caption and a progress of 0 of 1 while the work runs inside this call, then puts back
// the old caption and ends the progress. trimmed() drops the trailing blank of "Sending " from the
// progress text.
void FrmService::with_caption(QPushButton* shown, const QString& caption, const std::function<void()>& work) {
    const QString before = shown->text();
    shown->setText(caption);
    core_.host.progress(caption.trimmed().toStdString(), 0, 1);
    work();
    core_.host.progress_end();
    shown->setText(before);
}

// ---- screen and sound

void FrmService::show_reference(bool on) {
    if (on) {
        // A copy of the picture is kept so that hiding the reference window undoes the ramp's
        // fills.
        reference_before_ = reference_->image().copy();
        // -1000 twips is -66.67 pixels, which rounds to -67. The window's corner therefore lies 67
        // pixels left of and above the screen's origin.
        reference_->move(placement_in_pixels({kReferenceCornerTwips, kReferenceCornerTwips, 0, 0}).topLeft());
        reference_->show();
        reference_->raise();
    } else {
        // A null copy means there was no picture to keep, and the last ramp colour stays.
        if (!reference_before_.isNull()) reference_->image() = reference_before_;
        reference_->hide();
    }
}

void FrmService::set_reference_colour(int red, int green, int blue) {
    reference_->image().fill(QColor(red, green, blue));
    reference_->update();
}

void FrmService::Command_rgb_blink_Click() {
    // While the ramp runs, a click only flips its flag, so the running loop ends after its pass.
    // The outer call, still on the stack, then restores the style.
    if (ramp_.running()) {
        ramp_.press(*this);
        return;
    }
    const QString before = rgb_blink_->styleSheet();
    rgb_blink_->setStyleSheet(kLitStyle);
    // press() returns only when the loop ends, so the button stays lit for the whole ramp.
    ramp_.press(*this);
    rgb_blink_->setStyleSheet(before);
}

void FrmService::Command5_Click() { beep_test(core_.timing); }

void FrmService::Command7_Click() {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // The melody draws its random values from random_ through a uniform distribution over [0, 1).
    play(core_.timing, random_melody([&] { return uniform(random_); }));
}

// ---- the current module

void FrmService::show_read_counts() {
    const ReadCounts& v = version_test_.counts;
    const ReadCounts& p = pixel_test_.counts;
    // The label sums both tests, so it shows whichever of the two has run.
    read_counts_->setText(QString("good %1   checksum %2   timeout %3")
                              .arg(v.good + p.good)
                              .arg(v.bad_checksum + p.bad_checksum)
                              .arg(v.timeout + p.timeout));
}

void FrmService::read_test_Click() {
    if (version_test_.running()) {
        version_test_.press(current_x(), current_y());
        return;
    }
    // Both tests' counts are cleared only when a new run starts, not when a click stops one.
    version_test_.counts = {};
    pixel_test_.counts = {};
    const QString before = read_test_->styleSheet();
    read_test_->setStyleSheet(kLitStyle);
    version_test_.press(current_x(), current_y());
    read_test_->setStyleSheet(before);
}

void FrmService::Command9_Click() {
    if (pixel_test_.running()) {
        pixel_test_.press(current_x(), current_y());
        return;
    }
    version_test_.counts = {};
    pixel_test_.counts = {};
    const QString before = command9_->styleSheet();
    command9_->setStyleSheet(kLitStyle);
    pixel_test_.press(current_x(), current_y());
    command9_->setStyleSheet(before);
}

void FrmService::show_dsp_id_Click() {
    DspId id{};
    // show_dsp_id writes the IDs or "Error" to the message box itself.
    show_dsp_id(core_.link, current_x(), current_y(), id);
}

void FrmService::write_dsp_id_Click() {
    // The new ID comes from the current local time: at 23:59:58 on 31 December 2007 it is 58 59 23
    // 31 12 7.
    write_dsp_id(core_.link, current_x(), current_y(), dsp_id_from_time(local_time_now()));
}

// ---- all modules

void FrmService::Check_bgr_Click() { send_colour_order(core_.link, check_bgr_->isChecked()); }

void FrmService::check1_Click() { send_hide_pixel_adjust(core_.link, check1_->isChecked()); }

void FrmService::Command2_Click() {
    // The callback sets the main loop's request for picture position 1.
    send_test_state(core_.link, core_.model, [this] { core_.loop.requests.picture_position = 1; });
}

void FrmService::init_all_Click() {
    // Refuses, with a hint in the message box, unless levels_enabled is exactly 1 and the cursor
    // is on a present module.
    const bool enabled = core_.connection.levels_enabled == 1;
    if (!enabled || !core_.model.modules.at(core_.model.cursor_x, core_.model.cursor_y).present()) {
        core_.status.show_status("Init all Modules: tick Enable and click a module of the wall first", "C");
        return;
    }
    // Any answer but kYes leaves the wall untouched.
    if (core_.wait_window.wait_yes_no(1, "Init all Modules: Levels 100 %, Pixel 128  Continue?", kQuestionSeconds) !=
        WaitWindow::kYes)
        return;
    reset_wall(core_.link, core_.levels, core_.model, *pixels_, enabled);
    // The levels and the main window's editors are redrawn so they show the reset values.
    core_.levels.show_levels();
    main_.reload_editors();
}

// ---- pixel data of the current module

void FrmService::update_Click() {
    core_.host.progress("Wall- Pixeldatas to File", 0, 1);
    transfer_->wall_to_pc("P");
    core_.host.progress_end();
}

void FrmService::Command8_Click() {
    core_.host.progress("Module to File", 0, 1);
    pixels_->module_to_file(current_x(), current_y());
    core_.host.progress_end();
}

void FrmService::fileAnBoard_Click() {
    with_caption(file_to_module_, "Sending ", [this] { pixels_->file_to_module(current_x(), current_y()); });
}

void FrmService::Command23_Click() {
    core_.host.progress("Init Module", 0, 1);
    pixels_->init_module(current_x(), current_y());
    core_.host.progress_end();
}

void FrmService::ResetBoard_Click() {
    with_caption(reset_board_, "Sending", [this] { pixels_->reset_board(current_x(), current_y()); });
}

void FrmService::test_Click() {
    if (core_.wait_window.wait_yes_no(1, "Be carefull: Adjustment will be deleted  Continue?", kQuestionSeconds) !=
        WaitWindow::kYes)
        return;
    std::array<bool, 3> colours{true, true, true};
    const char* names[3] = {"red_on", "green_on", "blue_on"};
    // The colours follow the main window's red_on, green_on and blue_on boxes. A box that is not
    // found leaves its colour on.
    for (std::size_t c = 0; c < colours.size(); ++c)
        if (auto* box = main_.findChild<QCheckBox*>(names[c])) colours[c] = box->isChecked();
    with_caption(file_to_module_, "Sending",
                 [this, colours] { pixels_->destroy_adjustment(current_x(), current_y(), colours); });
}

// ---- limits of the pixel adjustment

void FrmService::Min_data_Change() {
    // Each change copies both limits into the adjust controls, so a change to either bar sends the
    // pair.
    limits_.min = min_data_->value();
    label4_->setText(QString::fromStdString(pixel_limits_text(limits_)));
    if (parts_.adjust) {
        parts_.adjust->controls.level_min = limits_.min;
        parts_.adjust->controls.level_max = limits_.max;
    }
}

void FrmService::max_data_Change() {
    limits_.max = max_data_->value();
    // Reuses Min_data_Change for the label and the copy; it rereads min from its own bar.
    Min_data_Change();
}

// ---- camera shading

void FrmService::Command20_Click() {
    if (shading_running_) {
        // This click has come in while the loop below is still running inside the first click.
        shading_running_ = false;  // a second click: the loop ends after its pass
        return;
    }
    if (!shading_) return;
    shading_running_ = true;
    const QString before = command20_->styleSheet();
    command20_->setStyleSheet(kLitStyle);
    parts_.camera->do_live_cam = 0;
    shading_counter_->setText("0");
    if (parts_.dialog) parts_.dialog->hide();
    // A grabber that does not start is reported, and clearing the flag skips the loop while the
    // clean-up below still runs.
    if (shading_->start() != 0) {
        core_.status.show_status(" Camera Shading: the grabber does not start ", "C");
        shading_running_ = false;
    }
    if (shading_running_ && parts_.camera_window) parts_.camera_window->show();
    const int frames = parts_.adjust ? parts_.adjust->controls.frames : kShadingFramesWithoutDialog;
    // Ends on a second click, on a closed or unloaded window, on the camera shutting down or on a
    // failed pass.
    while (shading_running_ && !stop_loops() && !parts_.camera->shutting_down) {
        if (shading_->collect_pass(frames, shading_on_->isChecked(), shading_corr_show_->isChecked()) != 0) break;
        shading_counter_->setText(QString::number(shading_->counter));
        // Handling events between passes is what lets the second click and the close event reach
        // this window.
        core_.host.process_events();
    }
    // The clean-up runs however the loop ended: the flag is cleared, the camera window hidden and
    // the style restored.
    shading_running_ = false;
    if (parts_.camera_window) parts_.camera_window->hide();
    command20_->setStyleSheet(before);
}

void FrmService::shading_corr_show_Click() {
    // Only when the box is being ticked: shading_file runs with "G" on the camera's shading data.
    if (shading_ && shading_corr_show_->isChecked()) shading_file("G", parts_.camera->shading, core_.status);
}

void FrmService::Command21_Click() {
    if (shading_) shading_->register_black_level();
}

void FrmService::Command22_Click() {
    if (shading_) shading_->calculate_and_save();
}

}  // namespace tarvo
