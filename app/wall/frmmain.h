#pragma once
// The main window `frmmain`: the wall view on the left, the operator's controls on the
// right, the menus, the message box and the status bar. Handlers forward to the core; the
// window holds no protocol or arithmetic. The other areas add their controls' behaviour
// through the named widgets and menu actions it creates.
//
//   menu bar     File | Options (m_options) | Firmware | Adjustments (m_adjustments) | Help
//   left         Picture1 (wall_view.h), Text_Messages, label_messages
//   right        connection, addressing, adjust, levels, values, wall, fan, genlock groups
//   bottom       sbStatusBar: port | wall | status text | progress with Cancel
#include "core/main_loop.h"
#include "core/operator_core.h"
#include "platform/qt/qt_host.h"
#include "wall/value_box.h"
#include "wall/wall_view.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <set>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace tarvo {

class MainWindow : public QMainWindow, public MainLoopView {
    Q_OBJECT
public:
    MainWindow(WallModel& model, QtHost& host, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The core the handlers call; set once, before the window is shown.
    void attach(OperatorCore* core);

    WallView* wall_view() { return wall_view_; }
    QAction* action(const QString& name) const;
    // An area that provides a menu entry's procedure takes it over: the entry is enabled
    // from then on (as far as the user level allows) and returned for connecting.
    QAction* take_over(const QString& name);

    // Start-up step 5: the value editors with their captions.
    void init_value_editors();
    // Redraws every value editor from the model (after loading wall data).
    void reload_editors();
    // Window placement from the settings store, with the "Reset Window ? " question.
    void Form_Load();
    void Timer1_Timer();
    void show_hide();

    // Handlers of the main window's own controls.
    void connect_Click();
    void m_exit_Click();
    void m_manual_hardware_Click();
    void m_manual_software_Click();
    void Check_enableadjust2_Click();
    void wall_number0_Change();
    // What the two do, put in by the wall editing: the tick state, and the box's text to
    // the wall memory number it stands for.
    std::function<void(bool ticked)> enable_adjust_handler;
    std::function<int(const std::string& text)> wall_number_handler;

    // MainLoopView
    bool enable_adjust_ticked() const override;
    void untick_enable_adjust() override;
    void show_adjust_countdown(const std::string& text) override;
    void hide_message_window() override;
    std::string wall_name_text() const override;

    // The messages window of the firmware and calibration messages.
    void show_messages(const std::string& text);

    QTimer* timer1() const { return timer1_; }
    // Set by the unload; the entry procedure ends once the loop sees it.
    bool unloaded() const { return unloaded_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_menus();
    void build_status_bar();
    QWidget* build_controls();
    QWidget* build_connection_group();
    QWidget* build_address_group();
    QWidget* build_adjust_group();
    QWidget* build_values_group();
    QWidget* build_wall_group();
    QWidget* build_fan_and_genlock_group();
    ValueBox* value_box(Cmouseval& value, const QString& name);
    void apply(const ControlState& state);
    // true when the viewer was started.
    bool open_manual(const QString& file);
    // F1 on a control: the manual opened, the caption ready to search for.
    void help_search(const QString& caption);
    void Form_Unload();
    void show_progress(const std::string& what, int done, int total);
    void end_progress();

    WallModel& model_;
    QtHost& host_;
    QtPointer pointer_;
    OperatorCore* core_ = nullptr;
    WallView* wall_view_ = nullptr;
    QPlainTextEdit* text_messages_ = nullptr;
    QLabel* label_messages_ = nullptr;
    QLabel* status_port_ = nullptr;
    QLabel* status_wall_ = nullptr;
    QLabel* status_text_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* connect_ = nullptr;
    QCheckBox* enable_adjust_ = nullptr;
    QLabel* count_label_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* wall_number_ = nullptr;
    QLineEdit* wall_name_ = nullptr;
    QTimer* timer1_ = nullptr;
    std::map<QString, QAction*> actions_;
    std::unique_ptr<class MessagesForm> messages_;
    bool unloaded_ = false;
    std::set<QString> not_yet_built_;
};

}  // namespace tarvo
