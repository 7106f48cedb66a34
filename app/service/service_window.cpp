/*
 * Adds the service entry to the main window's menu. The first click creates the service window,
 * and later clicks bring the same window to the front again.
 */
#include "service/service_window.h"

#include "pixeladjust/pixel_adjust_menu.h"
#include "service/frm_service.h"
#include "wall/frmmain.h"

#include <QAction>

namespace tarvo {
namespace {

class ServiceMenu : public QObject {
public:
    ServiceMenu(MainWindow& main_window, OperatorCore& core)
        : QObject(&main_window), main_(main_window), core_(core) {
        // take_over can return no action, and then the menu entry stays unconnected.
        if (QAction* entry = main_.take_over("m_service_test"))
            connect(entry, &QAction::triggered, this, [this] { m_service_test_Click(); });
    }

private:
    void m_service_test_Click() {
        // The window is created only once, with the pixel-adjust parts of the main window.
        if (!frm_service_) frm_service_ = new FrmService(main_, core_, pixel_adjust_parts(main_));
        frm_service_->Form_Load();
        frm_service_->show();
        frm_service_->raise();
        frm_service_->activateWindow();
        // The user level is applied only after the window has been shown.
        main_.show_hide();  // the user level reaches the new window's controls
    }

    MainWindow& main_;
    OperatorCore& core_;
    FrmService* frm_service_ = nullptr;
};

}  // namespace

void install_service(MainWindow& main_window, OperatorCore& core) { new ServiceMenu(main_window, core); }

}  // namespace tarvo
