#include "wall/levels_window.h"

#include "genlock/genlock.h"
#include "wall/gamma_plot_widget.h"
#include "wall/value_box.h"
#include "wall/wall_editing_window.h"
#include "wall/wall_view.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace tarvo {

LevelsWindow::LevelsWindow(MainWindow& main_window, OperatorCore& core)
    : QObject(&main_window), window_(main_window), core_(core) {
    install_gamma_plot();
    install_hooks();
    connect_buttons();
}

void LevelsWindow::connect_buttons() {
    WallLevels& levels = core_.levels;
    auto on_click = [this](const char* name, auto handler) {
        if (auto* b = window_.findChild<QPushButton*>(name)) connect(b, &QPushButton::clicked, this, handler);
    };
    on_click("update_wall", [&levels] { levels.update_wall_Click(); });
    on_click("set_rgb100", [&levels] { levels.set_rgb100_Click(); });
    on_click("Flash", [&levels] { levels.Flash_Click(); });
    on_click("Volt_to_pc", [&levels] { levels.Volt_to_pc_Click(); });
    on_click("Command_default_global", [&levels] { levels.Command_default_global_Click(); });
    on_click("all_units_default", [&levels] { levels.all_units_default_Click(); });

    // The first installation of a wall presses "Factory Default" from the main loop.
    core_.loop.steps.press_Command_default_global = [this] {
        if (auto* b = window_.findChild<QPushButton*>("Command_default_global")) b->click();
    };

    // The tick chooses which level set the boxes show; the wall editor calls show_levels()
    // itself whenever the current module changes.
    if (auto* factory = window_.findChild<QCheckBox*>("Check_factory")) {
        connect(factory, &QCheckBox::toggled, this, [&levels](bool on) {
            levels.shown_set = on ? 1 : 0;
            levels.show_levels();
        });
    }
}

// The main window holds a placeholder label; the plot takes its name and its cell.
void LevelsWindow::install_gamma_plot() {
    gamma_plot_ = new GammaPlotWidget(core_.model);
    gamma_plot_->setObjectName("Picture_gamma");
    auto* placeholder = window_.findChild<QLabel*>("Picture_gamma");
    QWidget* parent = placeholder ? placeholder->parentWidget() : nullptr;
    auto* grid = parent ? qobject_cast<QGridLayout*>(parent->layout()) : nullptr;
    const int index = grid ? grid->indexOf(placeholder) : -1;
    if (index < 0) {
        // No placeholder to take the place of: the plot still draws for the hooks, unseen.
        gamma_plot_->setParent(&window_);
        gamma_plot_->hide();
        return;
    }
    int row = 0, column = 0, row_span = 1, column_span = 1;
    grid->getItemPosition(index, &row, &column, &row_span, &column_span);
    gamma_plot_->setMinimumSize(placeholder->minimumSize());
    gamma_plot_->setToolTip(placeholder->toolTip());
    grid->removeWidget(placeholder);
    placeholder->hide();
    placeholder->setObjectName({});  // so that findChild finds the plot only
    placeholder->deleteLater();
    grid->addWidget(gamma_plot_, row, column, row_span, column_span);
}

void LevelsWindow::install_hooks() {
    LevelHooks& hooks = core_.levels.hooks;
    GammaPlotWidget* plot = gamma_plot_;
    hooks.plot_gamma = [plot] { plot->update(); };

    // The wall editing area installs the same redraws first; these stand in without it.
    if (!hooks.show_level_boxes) {
        hooks.show_level_boxes = [this] {
            for (int c = 0; c < 3; ++c) {
                core_.model.level_values[static_cast<std::size_t>(c)].enable = true;
                if (auto* box = window_.findChild<ValueBox*>(QString("Picture6_%1").arg(c))) box->refresh();
            }
        };
    }
    if (!hooks.redraw_value) {
        hooks.redraw_value = [this](int entry) {
            if (auto* box = window_.findChild<ValueBox*>(QString("Picture5_%1").arg(entry))) box->refresh();
        };
    }
    if (!hooks.repaint_wall) hooks.repaint_wall = [this] { window_.wall_view()->Picture1_Paint(); };

    hooks.select_fan_option = [this](int index) {
        if (auto* option = window_.findChild<QRadioButton*>(QString("Option_fan_%1").arg(index))) option->click();
    };
    hooks.select_run_option = [this] {
        if (auto* run = window_.findChild<QRadioButton*>("run")) run->click();
    };
    hooks.genlock_defaults = [this] { genlock_default(core_.model, core_.link); };
    hooks.genlock_send = [this](int x, int y, int target) {
        genlock_request(core_.model, core_.link, "SEND", x, y, target);
    };

    // Parameter changes go through the wall editor's change_opara5 when that area is installed,
    // so that "one gamma" and the redraws follow; otherwise the level procedures' own rule holds.
    if (auto* editing = window_.findChild<WallEditingWindow*>()) {
        ParameterEditor& parameters = editing->editor().parameters;
        hooks.change_opara5 = [&parameters](int entry, int value) { parameters.change_opara5(entry, value); };
    }
}

void install_levels(MainWindow& main_window, OperatorCore& core) { new LevelsWindow(main_window, core); }

}  // namespace tarvo
