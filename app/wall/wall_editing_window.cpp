/*
 * Connects the main window's wall editing widgets to a WallEditor and carries out the editor's
 * view calls on those widgets. The constructor gives the editor the core's parts, this object as
 * its view, three callbacks into the window and the core, and its main loop steps. It then fills
 * any empty level hooks and connects the signals. Each widget event runs a lambda that calls one
 * editor handler. The editor calls back through the WallEditingView overrides below, which look a
 * widget up by object name on every call and do nothing when no widget has that name.
 * install_wall_editing makes the main window the QObject parent, so the object lives and dies with
 * the window.
 */
#include "wall/wall_editing_window.h"

#include "wall/value_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace tarvo {
namespace {

const char* const kWallViewTip = "Hold left mouse button and move to change values";

}  // namespace

// pointer_ is declared before editor_, so it is already constructed when the editor takes a
// reference to it here.
WallEditingWindow::WallEditingWindow(MainWindow& main_window, OperatorCore& core)
    : QObject(&main_window),
      window_(main_window),
      core_(core),
      editor_({core.link, core.model, core.loop, core.connection, core.levels, core.wait_window, pointer_}) {
    // set_view hands this object to both the editor and its parameter editor, so calls from either
    // reach the overrides in this file.
    editor_.set_view(this);
    // The editor keeps only a pointer to the wall view's cell layout, so it always reads the
    // view's current cells.
    editor_.layout = &window_.wall_view()->layout();
    editor_.press_connect = [this] { window_.connect_Click(); };
    editor_.load_wall_memory = [this](int number) { core_.change_wall_memory(number); };
    editor_.save_wall_data = [this] { core_.save_wall_data(); };
    // The loop steps are installed only after the view and the three callbacks are in place.
    editor_.install_loop_steps();
    // Each hook is set only while it is empty, so a hook that was installed earlier is kept; the
    // lambdas capture this object.
    LevelHooks& hooks = core_.levels.hooks;
    if (!hooks.show_level_boxes) hooks.show_level_boxes = [this] { show_level_boxes(); };
    if (!hooks.redraw_value) hooks.redraw_value = [this](int entry) { redraw_value(entry); };
    if (!hooks.repaint_wall) hooks.repaint_wall = [this] { repaint_wall(); };

    // The main window keeps these two handlers; the memory handler's return value is the number
    // that goes back into the box.
    window_.enable_adjust_handler = [this](bool ticked) { editor_.Check_enableadjust2_Click(ticked); };
    window_.wall_number_handler = [this](const std::string& text) { return editor_.wall_number0_Change(text); };
    connect_wall_view();
    connect_buttons();
    connect_value_boxes();
}

void WallEditingWindow::connect_wall_view() {
    WallView* view = window_.wall_view();
    connect(view, &WallView::mousePressed, this,
            [this](int button, int x, int y) { editor_.Picture1_MouseDown(button, x, y); });
    connect(view, &WallView::mouseMoved, this, [this](int buttons, int x, int y) {
        editor_.Picture1_MouseMove(buttons, x, y);
    });
    connect(view, &WallView::mouseReleased, this,
            [this](int button, int x, int y) { editor_.Picture1_MouseUp(button, x, y); });
    connect(view, &WallView::focusLost, this, [this] { editor_.Picture1_LostFocus(); });
    // The view is kept as a plain QWidget pointer so that eventFilter can compare against it.
    view->installEventFilter(this);
    filtered_view_ = view;
    // Mouse movement over the main window itself, outside every box.
    window_.setMouseTracking(true);
    if (QWidget* central = window_.centralWidget()) {
        central->setMouseTracking(true);
        central->installEventFilter(this);
        filtered_central_ = central;
    }
}

void WallEditingWindow::connect_buttons() {
    // A button that is not found is skipped without notice; the generic handler lets each call
    // pass its own lambda.
    auto on_click = [this](const char* name, auto handler) {
        if (auto* b = child<QPushButton>(name)) connect(b, &QPushButton::clicked, this, handler);
    };
    on_click("all_modules", [this] { editor_.all_modules_Click(); });
    on_click("clear_modules", [this] { editor_.clear_modules_Click(); });
    on_click("Command_adress_dip_all", [this] { editor_.Command_adress_dip_all_Click(); });
    on_click("Command_adress_dip", [this] { editor_.Command_adress_dip_Click(); });
    on_click("Command_show_xy", [this] { editor_.Command_show_xy_Click(); });
    on_click("Command_unreval", [this] { editor_.Command_unreval_Click(); });
    if (auto* group = child<QCheckBox>("Check_select_group"))
        connect(group, &QCheckBox::toggled, this, [this](bool on) { editor_.Check_select_group_Click(on); });
    if (auto* move = child<QCheckBox>("Check_move"))
        connect(move, &QCheckBox::toggled, this, [this](bool on) { editor_.Check_move_Click(on); });
    if (auto* gamma3 = child<QRadioButton>("gamma3")) {
        // Without auto exclusivity, gamma3 toggles on its own and is not tied to the other radio
        // buttons under the same parent.
        gamma3->setAutoExclusive(false);
        connect(gamma3, &QRadioButton::clicked, this, [this] { editor_.parameters.gamma3_Click(); });
    }
    for (int c = 0; c < 3; ++c)
        if (auto* option = child<QRadioButton>(QString("Option1_%1").arg(c)))
            connect(option, &QRadioButton::clicked, this, [this, c] { core_.loop.level_colour = c; });
    if (auto* name = child<QLineEdit>("wall_name"))
        connect(name, &QLineEdit::textEdited, this,
                [this](const QString& text) { editor_.wall_name_Change(text.toStdString()); });
}

void WallEditingWindow::connect_value_boxes() {
    // The parameter table boxes have their tooltips cleared; the changed signal's value is dropped
    // and only the box index reaches the editor.
    for (int i = 0; i < kValueCount; ++i) {
        auto* box = child<ValueBox>(QString("Picture5_%1").arg(i));
        if (!box) continue;
        box->setToolTip({});
        connect(box, &ValueBox::pressed, this, [this, i] { editor_.Picture5_MouseDown(i); });
        connect(box, &ValueBox::changed, this, [this, i](int) { editor_.Picture5_Changed(i); });
        connect(box, &ValueBox::released, this, [this, i] { editor_.Picture5_MouseUp(i); });
    }
    for (int i = 0; i < 3; ++i) {
        auto* box = child<ValueBox>(QString("Picture6_%1").arg(i));
        if (!box) continue;
        connect(box, &ValueBox::pressed, this, [this, i] { editor_.Picture6_MouseDown(i); });
        connect(box, &ValueBox::changed, this, [this, i](int) { editor_.Picture6_Changed(i); });
        connect(box, &ValueBox::released, this, [this, i] { editor_.Picture6_MouseUp(i); });
    }
}

bool WallEditingWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only the plain QWidget pointers kept at installation: events also arrive while the main
    // window is being torn down, when it and the view are no longer their own types.
    QWidget* view = filtered_view_;
    if (watched == view) {
        // The drag hint is shown only while the wall view has focus and is removed when focus
        // leaves.
        if (event->type() == QEvent::FocusIn) view->setToolTip(kWallViewTip);
        if (event->type() == QEvent::FocusOut) view->setToolTip({});
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
                // Arrow keys and Space are consumed even when move_cursor refuses the step at the
                // wall's edge, so the view never handles them itself.
                case Qt::Key_Left: editor_.move_cursor(-1, 0); return true;
                case Qt::Key_Right: editor_.move_cursor(1, 0); return true;
                case Qt::Key_Up: editor_.move_cursor(0, -1); return true;
                case Qt::Key_Down: editor_.move_cursor(0, 1); return true;
                case Qt::Key_Space: editor_.toggle_current_selection(); return true;
                default: break;
            }
        }
    } else if (event->type() == QEvent::MouseMove && watched == filtered_central_) {
        editor_.Form_MouseMove();
    }
    // Every event not consumed above goes on to the base filter, which lets it reach the widget.
    return QObject::eventFilter(watched, event);
}

// ---- WallEditingView -------------------------------------------------------------------

void WallEditingWindow::redraw_value(int entry) {
    if (auto* box = child<ValueBox>(QString("Picture5_%1").arg(entry))) box->refresh();
}

void WallEditingWindow::repaint_wall() { window_.wall_view()->Picture1_Paint(); }

void WallEditingWindow::show_gamma3(bool on) {
    if (auto* gamma3 = child<QRadioButton>("gamma3")) gamma3->setChecked(on);
}

void WallEditingWindow::clear_wall_tool_tip() { window_.wall_view()->setToolTip({}); }

void WallEditingWindow::show_level_boxes() {
    for (int c = 0; c < 3; ++c) {
        // The enable flag is kept in the model's level values and is set before each refresh, so
        // the box draws with the new flag; clear_level_boxes does the reverse.
        core_.model.level_values[static_cast<std::size_t>(c)].enable = true;
        if (auto* box = child<ValueBox>(QString("Picture6_%1").arg(c))) box->refresh();
    }
}

void WallEditingWindow::clear_level_boxes() {
    for (int c = 0; c < 3; ++c) {
        core_.model.level_values[static_cast<std::size_t>(c)].enable = false;
        if (auto* box = child<ValueBox>(QString("Picture6_%1").arg(c))) box->refresh();
    }
}

void WallEditingWindow::untick_group() {
    if (auto* group = child<QCheckBox>("Check_select_group")) group->setChecked(false);
}

void WallEditingWindow::show_logo(bool zev) {
    // With both logo widgets present, only one of the two is visible.
    if (auto* logo = child<QWidget>("Picture_logo")) logo->setVisible(!zev);
    if (auto* logo = child<QWidget>("Picture_logo_zev")) logo->setVisible(zev);
}

bool WallEditingWindow::select_colour_option(int colour) {
    auto* option = child<QRadioButton>(QString("Option1_%1").arg(colour));
    // A missing or disabled option returns false and leaves the current choice unchanged.
    if (!option || !option->isEnabled()) return false;
    option->setChecked(true);
    return true;
}

void WallEditingWindow::select_freeze() {
    if (auto* freeze = child<QRadioButton>("freeze")) freeze->setChecked(true);
}

void WallEditingWindow::refresh_wait_window() {
    // Every visible top level widget named "wait" is brought to the front.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "wait" && top->isVisible()) top->raise();
}

void WallEditingWindow::blank_adjust_countdown() {
    if (auto* label = child<QLabel>("Label_count_ena_adj2")) label->clear();
}

void WallEditingWindow::show_hide() { window_.show_hide(); }

void WallEditingWindow::end_value_drags() {
    // This reaches every ValueBox under the main window, not only the boxes connected in this
    // file.
    for (ValueBox* box : window_.findChildren<ValueBox*>()) box->end_drag();
}

// No pointer is kept; the main window, as the QObject parent, deletes the object.
void install_wall_editing(MainWindow& main_window, OperatorCore& core) { new WallEditingWindow(main_window, core); }

}  // namespace tarvo
