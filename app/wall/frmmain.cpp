/*
 * Builds the main window: menus, wall view, message area, scrolling controls and a status bar with
 * progress and cancel. The constructor wires host_ callbacks to these widgets, and the destructor
 * clears them. Work is done through core_, which attach sets; most handlers return early while it
 * is null. Timer1 forwards its ticks to the main loop. Menu entries in kProvidedByAreas stay
 * disabled until take_over, and apply keeps them disabled until then.
 */
#include "wall/frmmain.h"

#include "core/app_dir.h"
#include "core/settings.h"
#include "platform/qt/window_placement.h"
#include "core/wait_form.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <set>

namespace tarvo {

namespace {

// Menu entries whose procedures another area provides. They stay disabled until that area
// takes them over (MainWindow::take_over).
const std::set<QString> kProvidedByAreas = {
    "m_temperature_control", "m_show_firmware",    "m_read_firmware", "m_compare_firmware", "m_erase_flash",
    "m_update_firmware",     "m_update_firmware_wall", "m_camera_pixel_adjust", "m_livecam", "m_service_test",
};

}  // namespace

// not_yet_built_ is filled in the initializer list because build_menus reads it to disable those
// entries.
MainWindow::MainWindow(WallModel& model, QtHost& host, QWidget* parent)
    : QMainWindow(parent),
      model_(model),
      host_(host),
      messages_(std::make_unique<MessagesForm>()),
      not_yet_built_(kProvidedByAreas) {
    setObjectName("frmmain");
    build_menus();

    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    auto* left = new QVBoxLayout;
    // Picture1 keeps the size it was first drawn at (its reference), placed in this area.
    auto* wall_area = new QWidget;
    wall_area->setObjectName("wall_area");
    wall_area->setMinimumSize(480, 360);
    wall_view_ = new WallView(model_, wall_area);
    wall_view_->move(0, 0);
    // This filter lets eventFilter resize the wall view along with its area while the view has no
    // reference size.
    wall_area->installEventFilter(this);
    left->addWidget(wall_area, 1);
    text_messages_ = new QPlainTextEdit;
    text_messages_->setObjectName("Text_Messages");
    text_messages_->setReadOnly(true);
    text_messages_->setMaximumHeight(150);
    left->addWidget(text_messages_);
    label_messages_ = new QLabel("-");
    label_messages_->setObjectName("label_messages");
    left->addWidget(label_messages_);
    row->addLayout(left, 1);
    // The controls scroll when the window is narrower or lower than they are.
    auto* controls = new QScrollArea;
    controls->setObjectName("controls_area");
    controls->setWidget(build_controls());
    controls->setWidgetResizable(true);
    controls->setFrameShape(QFrame::NoFrame);
    controls->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The minimum width is the controls' width plus a vertical scroll bar, so with horizontal
    // scrolling off the scroll bar never covers the controls.
    controls->setMinimumWidth(controls->widget()->sizeHint().width() + controls->verticalScrollBar()->sizeHint().width());
    row->addWidget(controls, 0);
    setCentralWidget(central);
    build_status_bar();

    timer1_ = new QTimer(this);
    timer1_->setObjectName("Timer1");
    // Each 100 ms timeout calls Timer1_Timer.
    timer1_->setInterval(100);
    connect(timer1_, &QTimer::timeout, this, &MainWindow::Timer1_Timer);

    host_.on_status_panel = [this](const std::string& text) { status_text_->setText(QString::fromStdString(text)); };
    host_.on_message = [this](const std::string& text, bool new_line) {
        QString piece = QString::fromStdString(text);
        text_messages_->moveCursor(QTextCursor::End);
        // A line break is put before the piece only when the box already has text, so the first
        // message does not start with an empty line.
        text_messages_->insertPlainText(new_line && !text_messages_->document()->isEmpty() ? "\n" + piece : piece);
        // Past 22000 characters, the box is refilled from core_'s status messages, with CR LF
        // turned into LF and trimmed. Without core_ it keeps growing.
        if (text_messages_->document()->characterCount() > 22000 && core_)
            text_messages_->setPlainText(QString::fromStdString(core_->status.messages()).replace("\r\n", "\n").trimmed());
        text_messages_->moveCursor(QTextCursor::End);
    };
    host_.on_spinner = [this](char spinner) {
        // spinner & 3 picks one of four characters: 5 gives the backslash.
        static const char kSpin[] = "-\\|/";
        label_messages_->setText(QString(QChar(kSpin[spinner & 3])));
    };
    host_.on_progress = [this](const std::string& what, int done, int total) { show_progress(what, done, total); };
    host_.on_progress_end = [this] { end_progress(); };
    // An application-wide filter, so eventFilter sees F1 on update_wall and mouse moves over any
    // widget.
    qApp->installEventFilter(this);
    resize(1440, 900);
}

// The callbacks capture this, so they are cleared before the window's widgets are destroyed.
MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
    host_.on_status_panel = nullptr;
    host_.on_message = nullptr;
    host_.on_spinner = nullptr;
    host_.on_progress = nullptr;
    host_.on_progress_end = nullptr;
}

void MainWindow::attach(OperatorCore* core) {
    core_ = core;
    // attach must run before handlers that need core_. It also lets the main loop press the
    // connect button.
    core_->loop.steps.press_connect = [this] { connect_Click(); };
}

QAction* MainWindow::take_over(const QString& name) {
    // The name leaves not_yet_built_ even when no action has it; show_hide then re-applies the
    // states without the veto.
    not_yet_built_.erase(name);
    QAction* a = action(name);
    if (a) a->setEnabled(true);
    show_hide();
    return a;
}

QAction* MainWindow::action(const QString& name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

void MainWindow::build_menus() {
    auto add = [this](QMenu* menu, const QString& name, const QString& caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        actions_[name] = a;
        // Entries still provided by another area start disabled.
        if (not_yet_built_.count(name)) a->setEnabled(false);
        return a;
    };
    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("m_file");
    connect(add(file, "m_exit", "Exit"), &QAction::triggered, this, &MainWindow::m_exit_Click);

    QMenu* options = menuBar()->addMenu("&Options");
    options->setObjectName("m_options");
    // The menu's own action is registered by name, so apply can show or hide the whole menu.
    actions_["m_options"] = options->menuAction();
    connect(add(options, "m_reset_wall", "Reset Wall"), &QAction::triggered, this, [this] {
        if (core_) core_->connection.m_reset_wall_Click();
    });
    connect(add(options, "m_reset_module", "Reset Module"), &QAction::triggered, this, [this] {
        if (core_) core_->connection.m_reset_module_Click();
    });
    connect(add(options, "m_reset_windows", "Arrange Windows"), &QAction::triggered, this, [this] {
        // Brings the window back on screen and lets the wall view take its area anew.
        move(0, 0);
        // The view first takes its area's size, then adopts it as its new reference.
        wall_view_->resize(wall_view_->parentWidget()->size());
        wall_view_->retake_reference();
    });
    add(options, "m_temperature_control", "Temperature Control");

    QMenu* firmware = menuBar()->addMenu("F&irmware");
    firmware->setObjectName("m_firmware");
    add(firmware, "m_show_firmware", "Show Firmware");
    add(firmware, "m_read_firmware", "Read Firmware");
    add(firmware, "m_compare_firmware", "Compare Firmware");
    firmware->addSeparator();
    add(firmware, "m_erase_flash", "Erase Flash");
    add(firmware, "m_update_firmware", "Update Firmware");
    add(firmware, "m_update_firmware_wall", "Update Firmware Wall");

    QMenu* adjustments = menuBar()->addMenu("&Adjustments");
    adjustments->setObjectName("m_adjustments");
    actions_["m_adjustments"] = adjustments->menuAction();
    add(adjustments, "m_camera_pixel_adjust", "Camera Pixel Adjust");
    add(adjustments, "m_livecam", "Live Camera");
    add(adjustments, "m_service_test", "Service Test");

    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("m_help");
    connect(add(help, "m_manual_hardware", "Hardware Manual"), &QAction::triggered, this,
            &MainWindow::m_manual_hardware_Click);
    connect(add(help, "m_manual_software", "Software Manual"), &QAction::triggered, this,
            &MainWindow::m_manual_software_Click);
}

void MainWindow::build_status_bar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("sbStatusBar");
    status_port_ = new QLabel("no port");
    status_port_->setObjectName("sbStatusBar_1");
    status_wall_ = new QLabel;
    status_wall_->setObjectName("sbStatusBar_2");
    status_text_ = new QLabel;
    status_text_->setObjectName("sbStatusBar_3");
    status_text_->setMinimumWidth(300);
    progress_ = new QProgressBar;
    progress_->setObjectName("progress");
    progress_->setMaximumWidth(220);
    progress_->setMinimumWidth(200);  // the status text is long while work runs; keep the bar readable
    progress_->setTextVisible(true);
    cancel_ = new QPushButton("Cancel");
    cancel_->setObjectName("progress_cancel");
    connect(cancel_, &QPushButton::clicked, this, [this] {
        host_.request_cancel();
        cancel_->setEnabled(false);
    });
    progress_->hide();
    cancel_->hide();
    bar->addWidget(status_port_);
    bar->addWidget(status_wall_);
    bar->addWidget(status_text_, 1);
    bar->addPermanentWidget(progress_);
    bar->addPermanentWidget(cancel_);
}

void MainWindow::show_progress(const std::string& what, int done, int total) {
    // A range of at least 1 keeps total 0 valid. done is clamped: 7 of 5 shows 5.
    progress_->setRange(0, std::max(total, 1));
    progress_->setValue(std::clamp(done, 0, std::max(total, 1)));
    progress_->setFormat(QString::fromStdString(what) + " %p%");
    // Cancel disables itself when clicked, and is enabled again only when a run starts at 0.
    if (done == 0) cancel_->setEnabled(true);
    progress_->show();
    cancel_->show();
}

void MainWindow::end_progress() {
    progress_->hide();
    cancel_->hide();
}

void MainWindow::init_value_editors() {
    for (ValueBox* box : findChildren<ValueBox*>()) {
        box->value().init();
        box->refresh();
    }
}

void MainWindow::reload_editors() {
    wall_number_->setText(QString::number(model_.wall_memory));
    // Keeps setText from firing wall_name_'s signals until the end of this function.
    QSignalBlocker block(wall_name_);
    wall_name_->setText(QString::fromStdString(model_.wall_name).trimmed());
    init_value_editors();
    status_wall_->setText(QString("Wall %1: %2 x %3").arg(model_.wall_memory).arg(model_.wall.Xn).arg(model_.wall.Yn));
    // Without a port above 0, the previous port text stays.
    if (core_ && core_->link.com_port() > 0)
        status_port_->setText(QString("COM%1").arg(core_->link.com_port()));
}

void MainWindow::Form_Load() {
    if (!core_) return;
    const QRect stored = stored_placement(core_->settings, "Main", geometry());
    setGeometry(stored);
    // A stored width below 1000 offers to reset; a yes moves the window to the origin and keeps
    // its size.
    if (stored.width() < 1000) {
        const int answer = core_->wait_window.wait_yes_no(WaitWindow::kNoLinkPolling | 2, "Reset Window ? ", 2);
        if (answer == WaitWindow::kYes) move(0, 0);
    }
}

void MainWindow::Timer1_Timer() {
    if (core_) core_->loop.timer1_tick();
}

void MainWindow::apply(const ControlState& state) {
    // Menu actions are found first. Enabling is vetoed for entries not yet taken over, and no
    // widget is searched.
    if (QAction* a = action(QString::fromStdString(state.name))) {
        if (state.visible) a->setVisible(*state.visible);
        if (state.enabled) a->setEnabled(*state.enabled && !not_yet_built_.count(a->objectName()));
        return;
    }
    const QString name = QString::fromStdString(state.name);
    // A control array goes by its name alone: Picture6 is Picture6_0..2.
    QList<QWidget*> targets;
    // Searches every top-level window. Exact names, including a top window's own name, come first.
    // The "name_<digits>" pattern is tried only while nothing has been found, so once one window
    // matches, later windows give exact matches only.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name) targets.append(top);
        for (QWidget* w : top->findChildren<QWidget*>(name)) targets.append(w);
        if (targets.isEmpty())
            for (QWidget* w : top->findChildren<QWidget*>(QRegularExpression("^" + name + "_\\d+$")))
                targets.append(w);
    }
    for (QWidget* w : targets) {
        if (state.visible) w->setVisible(*state.visible);
        if (state.enabled) w->setEnabled(*state.enabled);
        if (state.checked)
            if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                // Auto-exclusive buttons cannot be unchecked directly, so exclusivity is lifted
                // around setChecked.
                button->setAutoExclusive(false);
                button->setChecked(*state.checked);
                button->setAutoExclusive(true);
            }
    }
}

void MainWindow::show_hide() {
    if (!core_) return;
    // Which controls show and which are enabled follow from the password box, levels_enabled,
    // ini_password and service_codes.
    for (const ControlState& state : tarvo::show_hide(password_->text().toStdString(),
                                                      core_->connection.levels_enabled, core_->ini_password,
                                                      core_->service_codes))
        apply(state);
    // The line labels of the value boxes follow their first box.
    const std::pair<const char*, const char*> lines[] = {
        {"Label_levels", "Picture5_2"}, {"Label_brightness", "Picture5_5"}, {"Label_gamma_offset", "Picture5_9"},
        {"Label_size", "Picture5_10"},  {"Label_origin", "Picture5_19"},
    };
    // A label takes the visibility its box has relative to this window, whether or not the window
    // itself is shown.
    for (auto [label, box] : lines)
        if (auto* w = findChild<QWidget*>(box)) findChild<QWidget*>(label)->setVisible(w->isVisibleTo(this));
}

void MainWindow::connect_Click() {
    // A press is ignored while the connection lights its button, so a second press during
    // connecting does nothing.
    if (!core_ || core_->connection.connect_button_lit) return;
    const QString before = connect_->styleSheet();
    // The button is green and disabled while the connection runs; its old style sheet is restored
    // afterwards.
    connect_->setStyleSheet("background-color: rgb(180, 255, 180)");
    connect_->setEnabled(false);
    core_->connection.connect_Click();
    connect_->setEnabled(true);
    connect_->setStyleSheet(before);
    // The editors then show the model as it stands after connecting.
    reload_editors();
}

void MainWindow::Check_enableadjust2_Click() {
    if (!core_) return;
    // A handler, when set, decides; otherwise only the visibility is re-applied.
    if (enable_adjust_handler) enable_adjust_handler(enable_adjust_->isChecked());
    else show_hide();
}

void MainWindow::wall_number0_Change() {
    if (!core_ || !wall_number_handler) return;
    // The handler returns the number actually used, which is written back into the box.
    const int number = wall_number_handler(wall_number_->text().toStdString());
    wall_number_->setText(QString::number(number));
    reload_editors();
    wall_view_->Picture1_Paint();
}

bool MainWindow::enable_adjust_ticked() const { return enable_adjust_->isChecked(); }

void MainWindow::untick_enable_adjust() {
    enable_adjust_->setChecked(false);
    Check_enableadjust2_Click();
}

void MainWindow::show_adjust_countdown(const std::string& text) { count_label_->setText(QString::fromStdString(text)); }

void MainWindow::hide_message_window() { messages_->clear_and_hide(); }

std::string MainWindow::wall_name_text() const { return wall_name_->text().toStdString(); }

bool MainWindow::open_manual(const QString& file) {
    const QString path = QString::fromStdString(app_dir()) + "/" + file;
    const std::string message = "The manual " + file.toStdString() + " is not in " + app_dir() +
                                ". Copy it there to open it from here.";
    // A missing file and a failed open each show a message and return false, so help_search then
    // shows no search hint.
    if (!QFileInfo::exists(path)) {
        host_.message_box(message);
        return false;
    }
    // The desktop's own viewer, started without a command interpreter.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        host_.message_box("No program to show " + path.toStdString() + " was found. Open it with a PDF viewer.");
        return false;
    }
    return true;
}

// Keystrokes are not sent into the viewer: which window has the focus is not ours to know,
// and they could land in another program. The caption waits on the clipboard instead.
void MainWindow::help_search(const QString& caption) {
    // The caption is put on the clipboard before the manual is opened, even when that fails.
    QGuiApplication::clipboard()->setText(caption);
    if (!open_manual("tarvo.pdf") || !core_) return;
    core_->status.show_status("Search the manual for \"" + caption.toStdString() + "\": Ctrl+F, then paste ", "C");
}

void MainWindow::m_manual_hardware_Click() { open_manual("tarvo_doc_hw.pdf"); }
void MainWindow::m_manual_software_Click() { open_manual("tarvo_doc_sw.pdf"); }

void MainWindow::m_exit_Click() { close(); }

void MainWindow::Form_Unload() {
    // unloaded_ makes the shutdown run once, however many times closing is triggered.
    if (unloaded_) return;
    unloaded_ = true;
    if (!core_) return;
    // Wall data is saved first. Then the other windows close, the placement is stored, and the
    // loop and timer stop before a final 20 ms wait on the link.
    core_->save_wall_data();
    messages_->close();
    // Every other visible top-level window is closed along with this one.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != this && top->isVisible()) top->close();
    store_placement(core_->settings, "Main", geometry());
    core_->loop.running = false;
    timer1_->stop();
    core_->timing.wait_link_ms(20);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (core_) core_->loop.reload_adjust_countdown();
    QMainWindow::mouseMoveEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // F1 on the widget named update_wall opens the manual with a search hint, and the key goes no
    // further.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
        watched->objectName() == "update_wall") {
        help_search("Update wall");
        return true;
    }
    if (event->type() == QEvent::MouseMove && core_) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Only mouse moves over widgets in this window reload the adjust countdown.
        if (widget && widget->window() == this) core_->loop.reload_adjust_countdown();
    }
    // Until the view has a reference, it follows its area's size; afterwards it keeps its own
    // size.
    if (watched == wall_view_->parentWidget() && event->type() == QEvent::Resize && !wall_view_->layout().has_reference())
        wall_view_->resize(wall_view_->parentWidget()->size());
    // Events pass on unchanged, including the handled mouse moves and resizes.
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::show_messages(const std::string& text) { messages_->show_text(text); }

}  // namespace tarvo
