/*
 * Installs the pixel adjust procedure behind the main window's camera pixel adjust action. A
 * QObject child of the main window builds the camera, its window, the pixel transfer over the
 * shared tables, the procedure and its dialog, in dependency order. It then wires the dialog's and
 * the procedure's callbacks to checkboxes and buttons of the main window, found by object name.
 * When the camera libraries fail to load, the action is disabled and every part stays null.
 * pixel_adjust_parts finds the installed object again by its object name, so the service window
 * reaches the same parts.
 */
#include "pixeladjust/pixel_adjust_menu.h"

#include "core/operator_core.h"
#include "link/commands.h"
#include "pixeladjust/camera.h"
#include "pixeladjust/camera_libraries.h"
#include "pixeladjust/dot_patterns.h"
#include "pixeladjust/frm_cam.h"
#include "pixeladjust/frm_single.h"
#include "pixeladjust/pixel_adjust.h"
#include "pixeladjust/pixel_transfer.h"
#include "pixeladjust/shading.h"
#include "wall/frmmain.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>

#include <memory>

namespace tarvo {
namespace {

class PixelAdjustMenu : public QObject {
public:
    // With the main window as Qt parent, this object is deleted together with it. On a library
    // load failure the status line shows the error, the action is disabled and the constructor
    // returns early, leaving all five parts null.
    PixelAdjustMenu(MainWindow& main_window, OperatorCore& core) : QObject(&main_window), main_(main_window), core_(core)
    {
        setObjectName(kObjectName);
        action_ = main_window.take_over("m_camera_pixel_adjust");
        std::string error;
        if (libraries_.load("", error) != 0) {
            core.status.show_status(error, "C");
            action_->setEnabled(false);
            return;
        }
        // Each part is built after the ones it references: the procedure holds the camera and the
        // transfer, the dialog holds the procedure, and the procedure's view is set only once the
        // dialog exists.
        camera_ = std::make_unique<Camera>(libraries_.vicap(), libraries_.pixstat(), core.timing, core.status);
        frm_cam_ = std::make_unique<FrmCam>();
        camera_->set_view(frm_cam_.get());
        transfer_ = std::make_unique<PixelTransfer>(core.link, core.model, tables_);
        adjust_ = std::make_unique<PixelAdjust>(*camera_, *transfer_, core.levels);
        dialog_ = std::make_unique<FrmSingle>(*adjust_);
        dialog_->remember_placement(core.settings);
        adjust_->view = dialog_.get();
        wire();
        connect(action_, &QAction::triggered, this, [this] { triggered(); });
    }

    // The camera is flagged before any member is destroyed. Members then go in reverse declaration
    // order, dialog first, so libraries_ and tables_ outlive everything that uses them.
    ~PixelAdjustMenu() override
    {
        if (camera_) camera_->shutting_down = true;
    }

    static constexpr const char* kObjectName = "pixel_adjust_menu";

    PixelAdjustParts parts() const
    {
        return {camera_.get(), frm_cam_.get(), transfer_.get(), adjust_.get(), dialog_.get()};
    }

private:
    QCheckBox* main_box(const char* name) const { return main_.findChild<QCheckBox*>(name); }

    void wire()
    {
        frm_cam_->on_close = [this] {
            camera_->do_live_cam = 0;
            adjust_->flags.abort_request = true;
        };
        // A colour counts as enabled when its main window checkbox is missing; c indexes red,
        // green and blue as 0, 1 and 2.
        dialog_->main_colour = [this](int c) {
            const char* names[3] = {"red_on", "green_on", "blue_on"};
            QCheckBox* box = main_box(names[c]);
            return box == nullptr || box->isChecked();
        };
        dialog_->set_main_colour = [this](int c, bool on) {
            const char* names[3] = {"red_on", "green_on", "blue_on"};
            if (QCheckBox* box = main_box(names[c])) box->setChecked(on);
        };
        dialog_->on_start = [this] {
            camera_->do_live_cam = 0;
            darken_wall(core_.link);
        };
        dialog_->on_load_shading = [this] { shading_file("G", camera_->shading, core_.status); };
        // Cold start: single-module selection, all three colours on and the set_rgb100 button
        // clicked. Then the cursor module's file is reset to 128, and it is sent to the module
        // only when that file was written.
        dialog_->on_coldstart = [this] {
            camera_->do_live_cam = 0;
            if (QCheckBox* group = main_box("Check_select_group")) group->setChecked(false);
            for (const char* name : {"red_on", "green_on", "blue_on"})
                if (QCheckBox* box = main_box(name)) box->setChecked(true);
            if (auto* rgb = main_.findChild<QPushButton*>("set_rgb100")) rgb->click();
            const int x = core_.model.cursor_x, y = core_.model.cursor_y;
            if (transfer_->pixel_file("reset", core_.model.wall_memory, x, y) == 0) transfer_->send_pixels(x, y);
        };
        PixelAdjustHooks& h = adjust_->hooks;
        // Group mode follows the Check_select_group checkbox; a missing checkbox means no group.
        h.modules = [this] {
            QCheckBox* group = main_box("Check_select_group");
            return pass_modules(core_.model, {core_.model.cursor_x, core_.model.cursor_y}, group && group->isChecked());
        };
        h.ask_yes_no = [this](const std::string& text, int seconds) { return core_.wait_window.wait_yes_no(1, text, seconds); };
        h.notice = [this](const std::string& text) { core_.wait_window.display("", text, 5); };
        h.hide_notice = [this] { core_.wait_window.display_timer = 1; };
    }

    void triggered()
    {
        // When the action fires again while the procedure is still running, it only requests an
        // abort and returns, so pixel_adjust is never entered twice.
        if (adjust_->running()) {
            adjust_->flags.abort_request = true;  // a second click
            return;
        }
        if (auto* hide = main_.findChild<QCheckBox*>("check1")) hide->setChecked(false);
        // Before the run, check1 is cleared, every module gets the pixel adjust control command
        // and the wall is darkened. A fatal camera state after the run closes the main window.
        core_.link.send_byte(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kPixelAdjust, 0, "WAIT");
        darken_wall(core_.link);
        adjust_->pixel_adjust();
        if (camera_->fatal()) main_.close();
    }

    MainWindow& main_;
    OperatorCore& core_;
    QAction* action_ = nullptr;
    CameraLibraries libraries_;
    PixelTables tables_;
    std::unique_ptr<Camera> camera_;
    std::unique_ptr<FrmCam> frm_cam_;
    std::unique_ptr<PixelTransfer> transfer_;
    std::unique_ptr<PixelAdjust> adjust_;
    std::unique_ptr<FrmSingle> dialog_;
};

}  // namespace

// Ownership passes to the main window as Qt parent, so no pointer is kept.
void install_pixel_adjust(MainWindow& main_window, OperatorCore& core) { new PixelAdjustMenu(main_window, core); }

PixelAdjustParts pixel_adjust_parts(MainWindow& main_window)
{
    // Only a direct child with this object name is looked at, and dynamic_cast rejects any other
    // object that shares the name; without a match, every part is null.
    auto* menu = dynamic_cast<PixelAdjustMenu*>(
        main_window.findChild<QObject*>(PixelAdjustMenu::kObjectName, Qt::FindDirectChildrenOnly));
    return menu ? menu->parts() : PixelAdjustParts{};
}

}  // namespace tarvo
