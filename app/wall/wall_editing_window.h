#pragma once
// The wall editing controls of the main window: the wall view's mouse and keys, the
// selection and addressing buttons, the value boxes, wall memory and name. Events go to
// the WallEditor; this object only finds the widgets and redraws them.
#include "core/operator_core.h"
#include "platform/qt/qt_host.h"
#include "wall/frmmain.h"
#include "wall/wall_editing.h"

#include <QObject>

namespace tarvo {

class WallEditingWindow : public QObject, public WallEditingView {
    Q_OBJECT
public:
    WallEditingWindow(MainWindow& main_window, OperatorCore& core);
    WallEditor& editor() { return editor_; }

    // WallEditingView
    void redraw_value(int entry) override;
    void repaint_wall() override;
    void show_gamma3(bool on) override;
    void clear_wall_tool_tip() override;
    void show_level_boxes() override;
    void clear_level_boxes() override;
    void untick_group() override;
    void show_logo(bool zev) override;
    bool select_colour_option(int colour) override;
    void select_freeze() override;
    void refresh_wait_window() override;
    void blank_adjust_countdown() override;
    void show_hide() override;
    void end_value_drags() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connect_wall_view();
    void connect_buttons();
    void connect_value_boxes();
    template <typename W>
    W* child(const QString& name) const {
        return window_.findChild<W*>(name);
    }

    MainWindow& window_;
    QWidget* filtered_view_ = nullptr;
    QWidget* filtered_central_ = nullptr;
    OperatorCore& core_;
    QtPointer pointer_;
    WallEditor editor_;
};

// Puts the wall editing into the main window and the main loop.
void install_wall_editing(MainWindow& main_window, OperatorCore& core);

}  // namespace tarvo
