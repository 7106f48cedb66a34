/*
 * Builds the temperature window. The 23 temperature boxes go into six groups in three columns, and
 * the 13 dimmer boxes into a grid beneath them. Each ValueBox edits its Cmouseval in the wall
 * model directly, and releasing one saves the wall data. refresh_from_model redraws every box and
 * check box from the model and the ClimateLoop, and Form_Load and Default_Click both end with it.
 * The placement is read from the settings when the window opens and written back when it closes.
 */
#include "climate/frm_temp.h"

#include "climate/climate_loop.h"
#include "climate/fan_control.h"
#include "core/operator_core.h"
#include "core/settings.h"
#include "platform/qt/window_placement.h"
#include "wall/value_box.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tarvo {

// The window's counts must match the model's tables, since the captions and the box loops index
// them by these counts.
static_assert(FrmTemp::kTempParaCount == tarvo::kTempParaCount);
static_assert(FrmTemp::kDimmerParaCount == tarvo::kDimmerParaCount);

namespace {

// The caption of each temperature parameter, in index order.
const char* const kTempCaptions[FrmTemp::kTempParaCount] = {
    "Maximal  Temperature (w1)",   "Proportional Factor (kp1)",     "Minimal  Temperature  (w1b)",
    "Proportional Factor  (kp1b)", "Offset  (y2)",                  "Delay  for in to out fans  (t)",
    "Maximal Temperature   (w2)",  "Proportional Factor  (kp2)",    "Minimal Temperature   (w2b)",
    "Proportional Factor   (kp2b)", "Minimal  Temperature (w4)",    "Proportional Factor (kp4)",
    "Maximal Bias (b4)",           "Maximal Gamma Bias (g4)",       "Maximal Temperature (w5)",
    "Proportional Factor (kp5)",   "Maximal Reduction (y5)",        "Minimal  Temperature",
    "Proportional Factor",         "Maximal  Bias",                 "Maximal  Temperature",
    "Proportional Factor",         "Maximal Reduction",
};


}  // namespace

// The group ranges 0-3, 4-9, 10-13, 14-16, 17-19 and 20-22 cover each of the 23 temperature
// parameters exactly once.
FrmTemp::FrmTemp(OperatorCore& core, ClimateLoop& climate, QWidget* parent)
    : QWidget(parent, Qt::Window), core_(core), climate_(climate) {
    setObjectName("frm_temp");
    setWindowTitle("Temperature Control");

    auto* columns = new QHBoxLayout;
    auto* firmware_fans = new QVBoxLayout;
    firmware_fans->addWidget(temp_group("Ventilator Led Boards   (Firmware)", 0, 3));
    firmware_fans->addWidget(temp_group("Ventilator Case   (Firmware)", 4, 9));
    firmware_fans->addStretch();
    auto* pc = new QVBoxLayout;
    pc->addWidget(temp_group("Cold Protection controlled by Brigthness   (PC)", 10, 13));
    pc->addWidget(temp_group("Hot Protection controlled by Brigthness Reduction  (PC)", 14, 16));
    enable_ = new QCheckBox("Enable Temperature Control over PC");
    enable_->setObjectName("Enable_temp_ctrl");
    // clicked comes with the release, after the tick changed.
    connect(enable_, &QCheckBox::clicked, this, [this](bool on) {
        // The click writes the flag and saves at once; no apply step follows.
        core_.model.temp_control_enabled = on;
        core_.save_wall_data();
    });
    pc->addWidget(enable_);
    auto* defaults = new QPushButton("Default");
    defaults->setObjectName("Default");
    defaults->setToolTip("Default values for temperature control");
    connect(defaults, &QPushButton::clicked, this, &FrmTemp::Default_Click);
    pc->addWidget(defaults, 0, Qt::AlignLeft);
    pc->addStretch();
    auto* firmware_protection = new QVBoxLayout;
    firmware_protection->addWidget(temp_group("Cold Protection controlled by Firmware", 17, 19));
    firmware_protection->addWidget(temp_group("Hot Protection controlled by Firmware", 20, 22));
    firmware_protection->addStretch();
    columns->addLayout(firmware_fans);
    columns->addLayout(pc);
    columns->addLayout(firmware_protection);

    auto* all = new QVBoxLayout(this);
    all->addLayout(columns);
    all->addWidget(build_dimmer_group());
    // The child widgets exist by now, so the first redraw finds all of them.
    refresh_from_model();
}

// Every box shares the window's pointer object, and each release stores the whole wall data,
// dimmer table included.
ValueBox* FrmTemp::box(Cmouseval& value, const QString& name) {
    auto* b = new ValueBox(value, pointer_);
    b->setObjectName(name);
    // Both tables are part of the wall data: the end of an edit stores them.
    connect(b, &ValueBox::released, this, [this] { core_.save_wall_data(); });
    return b;
}

QGroupBox* FrmTemp::temp_group(const char* title, int first, int last) {
    auto* group = new QGroupBox(title);
    auto* grid = new QGridLayout(group);
    for (int i = first; i <= last; ++i) {
        const int row = i - first;
        // Captions are looked up by parameter index, so `first` and `last` must lie in 0..22.
        grid->addWidget(new QLabel(kTempCaptions[i]), row, 0);
        grid->addWidget(box(core_.model.temp_para[static_cast<std::size_t>(i)], QString("temp_para_%1").arg(i)), row, 1);
    }
    grid->setColumnStretch(0, 1);
    return group;
}

QWidget* FrmTemp::build_dimmer_group() {
    auto* group = new QGroupBox("Dimmer");
    group->setObjectName("Picture4");
    auto* grid = new QGridLayout(group);
    auto dimmer = [this](int i) {
        return box(core_.model.dimmer_para[static_cast<std::size_t>(i)], QString("dimmer_para_%1").arg(i));
    };
    struct Row {
        const char* caption;
        int first;
        int count;
    };
    // The rows cover dimmer parameters 0..12 with no gap: 1 + 1 + 1 + 3 + 3 + 3 + 1 = 13.
    static constexpr Row kRows[] = {
        {"Dimmermode: RS232/USB/CLOCK", 0, 1}, {"Max Bright 50-150", 1, 1}, {"x^n/10", 2, 1},
        {"Night: RGB  1-150", 3, 3},           {"full RGB  20-999", 6, 3},  {"Offset/Clock:", 9, 3},
        {"Colorsens:", 12, 1},
    };
    int row = 0;
    for (const Row& r : kRows) {
        grid->addWidget(new QLabel(r.caption), row, 0);
        for (int k = 0; k < r.count; ++k) grid->addWidget(dimmer(r.first + k), row, 1 + k);
        // Only the mode row has one box, so its hint label fills columns 2 to 4, where the other
        // rows have their second and third boxes.
        if (r.first == 0) grid->addWidget(new QLabel("1= RS232 2=USB 3=Clock"), row, 2, 1, 3);
        ++row;
    }
    dimmer_val_ = new QLineEdit;
    dimmer_val_->setObjectName("dimmer_val");
    dimmer_val_->setReadOnly(true);
    // Wide enough for sixty zeros, which fits the three colour groups that dimmer_text writes.
    dimmer_val_->setMinimumWidth(dimmer_val_->fontMetrics().horizontalAdvance(QString(60, QLatin1Char('0'))));
    grid->addWidget(dimmer_val_, row, 0, 1, 3);
    speed_ = new QCheckBox("Speed");
    speed_->setObjectName("dimmer_t1");
    speed_->setToolTip("Temporary speed up of dimmer reaction");
    // Writes straight into the ClimateLoop; toggled also fires on setChecked in
    // refresh_from_model, which writes back the value it just read.
    connect(speed_, &QCheckBox::toggled, this, [this](bool on) { climate_.dimmer_speed = on; });
    grid->addWidget(speed_, row, 3);
    grid->setColumnStretch(4, 1);  // the boxes keep their own width; the room is left over at the right
    return group;
}

void FrmTemp::refresh_from_model() {
    // findChildren reaches every ValueBox in the window, temperature and dimmer boxes alike; each
    // is re-read from its value before it is redrawn.
    for (ValueBox* b : findChildren<ValueBox*>()) {
        b->value().init();
        b->refresh();
    }
    // setChecked does not emit clicked, so the redraw does not save the wall data.
    enable_->setChecked(core_.model.temp_control_enabled);
    speed_->setChecked(climate_.dimmer_speed);
    show_dimmer_val();
}

void FrmTemp::Form_Load() {
    // The stored placement applies only while the window is hidden; a window already open keeps
    // where the user put it.
    if (!isVisible()) {
        adjustSize();
        const QRect stored = stored_placement(core_.settings, "frm_temp", geometry());
        // Never smaller than the controls need.
        setGeometry(QRect(stored.topLeft(), stored.size().expandedTo(sizeHint())));
    }
    refresh_from_model();
}

void FrmTemp::show_dimmer_val() { dimmer_val_->setText(QString::fromStdString(climate_.dimmer.dimmer_val)); }

void FrmTemp::Default_Click() {
    // Each returned line goes to the status line in order. When defaults are refused the model is
    // unchanged, and the redraw below shows the same values.
    for (const std::string& line : temperature_defaults(core_.model)) core_.status.show_status(line, "C");
    refresh_from_model();
}

void FrmTemp::closeEvent(QCloseEvent* event) {
    store_placement(core_.settings, "frm_temp", geometry());
    event->accept();
}

}  // namespace tarvo
