// The main window's control groups: each documented control is created here with its
// object name, caption and tool tip.
#include "wall/frmmain.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarvo {

namespace {

// Sets the object name, which the other areas use to find the widget, and sets a tool tip only
// when one is given. It returns the same pointer with the type passed in, so a QRadioButton stays
// a QRadioButton for connect().
template <typename W>
W* named(W* widget, const QString& name, const QString& tip = {}) {
    widget->setObjectName(name);
    if (!tip.isEmpty()) widget->setToolTip(tip);
    return widget;
}

// Creates a push button without a parent. Like every widget here, it becomes owned by its group
// box once that box's layout takes it in.
QPushButton* button(const QString& name, const QString& caption, const QString& tip = {}) {
    return named(new QPushButton(caption), name, tip);
}

// Creates a titled QGroupBox. The layout built on it becomes its layout, so widgets added to that
// layout later are reparented to the box.
QGroupBox* frame(const QString& name, const QString& title) { return named(new QGroupBox(title), name); }

}  // namespace

// Binds the editor by reference to the model's Cmouseval and to the window's shared pointer, so
// the box edits that model entry directly. The object name is how the other areas reach it.
ValueBox* MainWindow::value_box(Cmouseval& value, const QString& name) {
    auto* box = new ValueBox(value, pointer_);
    box->setObjectName(name);
    return box;
}

// Each lambda checks core_, which stays null until attach(), so a click before then does nothing.
QWidget* MainWindow::build_connection_group() {
    auto* group = frame("Frame_connect", "Wall");
    auto* grid = new QGridLayout(group);
    connect_ = button("connect", "Connect", "Scan the wall for modules that answer");
    connect(connect_, &QPushButton::clicked, this, &MainWindow::connect_Click);
    auto* all = button("enable_wr_all", "Enable All", "All modules accept writes");
    connect(all, &QPushButton::clicked, this, [this] {
        if (core_) core_->connection.enable_wr_all_Click();
    });
    auto* selected = button("enable_wr", "Only Selected", "Only the selected modules accept writes");
    connect(selected, &QPushButton::clicked, this, [this] {
        if (core_) core_->connection.enable_wr_Click();
    });
    auto* freeze = named(new QRadioButton("Freeze"), "freeze", "Stop the picture");
    auto* run = named(new QRadioButton("Run"), "run", "Run the picture");
    // Run starts ticked. Freeze and Run have the group box as their common parent, so Qt's
    // auto-exclusive radio buttons keep only one of them ticked.
    run->setChecked(true);
    connect(freeze, &QRadioButton::clicked, this, [this] {
        if (core_) core_->connection.freeze_Click();
    });
    connect(run, &QRadioButton::clicked, this, [this] {
        if (core_) core_->connection.run_Click();
    });
    // Connect spans both columns of row 0, and the write buttons and the radio buttons pair up in
    // rows 1 and 2.
    grid->addWidget(connect_, 0, 0, 1, 2);
    grid->addWidget(all, 1, 0);
    grid->addWidget(selected, 1, 1);
    grid->addWidget(freeze, 2, 0);
    grid->addWidget(run, 2, 1);
    return group;
}

// None of these controls is connected here. Their behaviour is added through the object names, so
// the names must stay as they are.
QWidget* MainWindow::build_address_group() {
    auto* group = frame("Frame_address", "Addresses");
    auto* grid = new QGridLayout(group);
    grid->addWidget(named(new QCheckBox("Group"), "Check_select_group"), 0, 0);
    grid->addWidget(button("all_modules", "all", "Select every module"), 0, 1);
    grid->addWidget(button("clear_modules", "clear"), 0, 2);
    grid->addWidget(named(new QCheckBox("Enable Move"), "Check_move", "Push the right mouse button at the new position"),
                    1, 0, 1, 3);
    grid->addWidget(button("Command_adress_dip_all", "DIP to Wall"), 2, 0);
    grid->addWidget(button("Command_adress_dip", "DIP Switch"), 2, 1);
    grid->addWidget(button("Command_show_xy", "Show Addresses"), 3, 0);
    grid->addWidget(button("Command_unreval", "Split Addresses", "Will set the Wall Size Origin to 0,0"), 3, 1);
    return group;
}

QWidget* MainWindow::build_adjust_group() {
    // A plain container with no margins holds the enable frame above the levels frame, so
    // build_controls places both as one entry.
    auto* outer = new QWidget;
    auto* column = new QVBoxLayout(outer);
    column->setContentsMargins(0, 0, 0, 0);

    auto* enable_frame = frame("Frame_enable_adjust", "Adjust");
    auto* row = new QHBoxLayout(enable_frame);
    enable_adjust_ = named(new QCheckBox("Enable"), "Check_enableadjust2");
    connect(enable_adjust_, &QCheckBox::clicked, this, &MainWindow::Check_enableadjust2_Click);
    count_label_ = named(new QLabel, "Label_count_ena_adj2");
    count_label_->setMinimumWidth(40);
    // The service code field hides its text. textChanged fires on every keystroke and also when
    // the text is set from code, and each time it reruns show_hide().
    password_ = named(new QLineEdit, "password", "Service code");
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaximumWidth(90);
    connect(password_, &QLineEdit::textChanged, this, [this] { show_hide(); });
    row->addWidget(enable_adjust_);
    row->addWidget(count_label_);
    row->addStretch();
    row->addWidget(password_);
    column->addWidget(enable_frame);

    auto* levels = frame("Frame_adjust", "Module Levels");
    auto* grid = new QGridLayout(levels);
    grid->addWidget(named(new QLabel("Unit Level Adjust"), "Label_unit_level_adjust"), 0, 0, 1, 3);
    const char* colours[] = {"R", "G", "B"};
    // For c = 0, 1 and 2, the radio Option1_c in row 1 stands above the editor Picture6_c of
    // model_.level_values[c] in row 2, so each column is one colour. The three radios share the
    // frame and so exclude one another.
    for (int c = 0; c < 3; ++c) {
        grid->addWidget(named(new QRadioButton(colours[c]), QString("Option1_%1").arg(c)), 1, c);
        grid->addWidget(value_box(model_.level_values[static_cast<std::size_t>(c)], QString("Picture6_%1").arg(c)), 2,
                        c);
    }
    grid->addWidget(named(new QLabel("active:"), "Label_active_color"), 3, 0);
    auto* on_row = new QHBoxLayout;
    on_row->addWidget(named(new QCheckBox("red"), "red_on"));
    on_row->addWidget(named(new QCheckBox("green"), "green_on"));
    on_row->addWidget(named(new QCheckBox("blue"), "blue_on"));
    // The red, green and blue ticks are independent check boxes in one sub-layout that spans
    // columns 1 and 2 of row 3.
    grid->addLayout(on_row, 3, 1, 1, 2);
    grid->addWidget(button("set_rgb100", "Default to 100%", "Set all Level for this Panel to 100"), 4, 0);
    grid->addWidget(named(new QCheckBox("Factory Setup"), "Check_factory"), 4, 1);
    grid->addWidget(button("Volt_to_pc", "All Levels  -> PC", "Read board level values  from wall and save on PC"), 5,
                    0);
    grid->addWidget(button("Flash", "Save Parameters"), 5, 1);
    column->addWidget(levels);
    return outer;
}

QWidget* MainWindow::build_values_group() {
    auto* group = frame("Frame_values", "Picture");
    auto* grid = new QGridLayout(group);
    // Entry n of model_.values becomes the editor Picture5_n, so a box's name matches the value
    // index it edits.
    auto box = [&](int entry) {
        return value_box(model_.values[static_cast<std::size_t>(entry)], QString("Picture5_%1").arg(entry));
    };
    // One row a line: its label, then its value boxes.
    auto line = [&](int row, QLabel* label, std::initializer_list<int> entries) {
        // Boxes fill the columns from 1 on, in the order given: line(1, …, {2, 3, 4}) puts
        // Picture5_2, Picture5_3 and Picture5_4 in columns 1, 2 and 3.
        grid->addWidget(label, row, 0);
        int column = 1;
        for (int entry : entries) grid->addWidget(box(entry), row, column++);
    };
    line(0, named(new QLabel("Position"), "Label_hv"), {0, 1});
    line(1, named(new QLabel("Levels"), "Label_levels"), {2, 3, 4});
    line(2, named(new QLabel("Brightness"), "Label_brightness"), {5});
    line(3, named(new QLabel("Gamma"), "Label_gamma"), {6, 7, 8});
    line(4, named(new QLabel("Offset"), "Label_gamma_offset"), {9});
    // Offset has a single box in column 1, so the one-gamma radio takes the free columns 2 and 3
    // of the same row.
    grid->addWidget(named(new QRadioButton("one gamma"), "gamma3", "One gamma for all colours"), 4, 2, 1, 2);
    line(5, named(new QLabel("Wall Size"), "Label_size"), {10, 11});
    // Origin uses entries 19 and 20, not the numbers that follow the wall size. Entries 16 and 17
    // are placed in the genlock frame.
    line(6, named(new QLabel("Origin"), "Label_origin"), {19, 20});
    line(7, named(new QLabel("Test Display"), "Label_fill_color"), {12});
    // An unnamed, empty label fills column 0, so entries 13, 14 and 15 line up in columns 1 to 3
    // under the test display's box.
    line(8, new QLabel, {13, 14, 15});

    auto* gamma_plot = named(new QLabel, "Picture_gamma", "Gamma curves");
    gamma_plot->setMinimumSize(260, 90);
    gamma_plot->setFrameShape(QFrame::StyledPanel);
    grid->addWidget(gamma_plot, 9, 0, 1, 4);

    grid->addWidget(button("update_wall", "Refresh Wall", "send actual brightness, gamma and position to wall  (F1)"), 10,
                    0, 1, 2);
    grid->addWidget(button("Command_default_global", "Factory Default", "Set global wall datas like brightness to default"),
                    10, 2, 1, 2);
    grid->addWidget(button("all_units_default", "Set all Panels to  Default Calibration"), 11, 0, 1, 4);
    return group;
}

QWidget* MainWindow::build_wall_group() {
    auto* group = frame("Frame_wall", "Wall Data");
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel("Wall Memory:"), 0, 0);
    wall_number_ = named(new QLineEdit, "wall_number0");
    wall_number_->setMaximumWidth(40);
    // textEdited fires only when the user types, not for setText, so setting the text from code
    // does not call wall_number0_Change.
    connect(wall_number_, &QLineEdit::textEdited, this, [this] { wall_number0_Change(); });
    grid->addWidget(wall_number_, 0, 1);
    grid->addWidget(new QLabel("Wall Name"), 1, 0);
    wall_name_ = named(new QLineEdit, "wall_name");
    wall_name_->setMaxLength(20);
    grid->addWidget(wall_name_, 1, 1, 1, 2);
    auto* logo = named(new QLabel("TARVO"), "Picture_logo");
    // The logo font is the label's own, made bold and 1.6 times larger. The hidden second label
    // gets the same font and the same grid cell, so it can be shown in place of the first without
    // a layout change.
    QFont bold = logo->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.6);
    logo->setFont(bold);
    logo->setStyleSheet("color: #2a6fb0");
    auto* logo_zev = named(new QLabel("ZEV"), "Picture_logo_zev");
    logo_zev->setFont(bold);
    logo_zev->hide();
    grid->addWidget(logo, 0, 2, Qt::AlignRight);
    grid->addWidget(logo_zev, 0, 2, Qt::AlignRight);
    return group;
}

QWidget* MainWindow::build_fan_and_genlock_group() {
    auto* outer = new QWidget;
    // The fan frame is stacked above the genlock frame, with no outer margins.
    auto* row = new QVBoxLayout(outer);
    row->setContentsMargins(0, 0, 0, 0);

    auto* fan = frame("Frame_fan", "Fans");
    auto* fan_grid = new QGridLayout(fan);
    const char* modes[] = {"off", "auto", "on"};
    // Option_fan_0 to Option_fan_2 are off, auto and on. The genlock mode radios have another
    // frame as parent, so each set excludes only within itself.
    for (int i = 0; i < 3; ++i)
        fan_grid->addWidget(named(new QRadioButton(modes[i]), QString("Option_fan_%1").arg(i)), 0, i);
    fan_grid->addWidget(value_box(model_.fan_level, "Picture_fan"), 1, 0, 1, 3);
    fan_grid->addWidget(button("temperature", "Show Temperatures", "Read and show every module's temperature"), 2, 0,
                        1, 2);
    fan_grid->addWidget(named(new QLabel("gain: 100%"), "gain", "Brightness gain of the temperature protection"), 2, 2);
    row->addWidget(fan);

    auto* genlock = frame("Frame_genlock", "Genlock");
    auto* genlock_grid = new QGridLayout(genlock);
    // The genlock editors are entries 16 and 17 of the same values table that the Picture frame
    // uses.
    genlock_grid->addWidget(value_box(model_.values[16], "Picture5_16"), 0, 0);
    genlock_grid->addWidget(value_box(model_.values[17], "Picture5_17"), 0, 1);
    genlock_grid->addWidget(button("genlock", "Genlock  50/60Hz  => 300Hz", "Set Relationship to 6.000"), 1, 0, 1, 2);
    genlock_grid->addWidget(button("Command_300hz", "300Hz"), 2, 0);
    genlock_grid->addWidget(button("Command_Genlock_tune", "Tune"), 2, 1);
    genlock_grid->addWidget(button("genlock_show", "Show", "please wait 5sec"), 3, 0);
    genlock_grid->addWidget(named(new QLabel("Mode:"), "Label_genlock_mode"), 4, 0);
    genlock_grid->addWidget(named(new QRadioButton("Internal"), "Option_genlock_mode_0"), 5, 0);
    genlock_grid->addWidget(named(new QRadioButton("External Vsync"), "Option_genlock_mode_1"), 5, 1);
    auto* reading = named(new QLabel, "Label_genlock");
    reading->setWordWrap(true);
    genlock_grid->addWidget(reading, 6, 0, 1, 2);
    row->addWidget(genlock);
    return outer;
}

QWidget* MainWindow::build_controls() {
    // The panel has two columns: connection, addresses, adjust and wall data on the left, and
    // picture values, fans and genlock on the right. Each addStretch keeps its groups packed at
    // the top.
    auto* panel = new QWidget;
    auto* columns = new QHBoxLayout(panel);
    columns->setContentsMargins(0, 0, 0, 0);
    auto* first = new QVBoxLayout;
    first->addWidget(build_connection_group());
    first->addWidget(build_address_group());
    first->addWidget(build_adjust_group());
    first->addWidget(build_wall_group());
    first->addStretch();
    auto* second = new QVBoxLayout;
    second->addWidget(build_values_group());
    second->addWidget(build_fan_and_genlock_group());
    second->addStretch();
    columns->addLayout(first);
    columns->addLayout(second);
    return panel;
}

}  // namespace tarvo
