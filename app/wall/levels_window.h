#pragma once
// The brightness, gamma and level controls of the main window: the buttons and the
// "Factory Setup" tick go to core.levels, Picture_gamma becomes the curve plot, and the
// level procedures' hooks reach the window's redraws, options and the genlock.
#include "core/operator_core.h"
#include "wall/frmmain.h"

#include <QObject>

namespace tarvo {

class GammaPlotWidget;

class LevelsWindow : public QObject {
    Q_OBJECT
public:
    LevelsWindow(MainWindow& main_window, OperatorCore& core);

    GammaPlotWidget* gamma_plot() const { return gamma_plot_; }

private:
    void connect_buttons();
    void install_gamma_plot();
    void install_hooks();

    MainWindow& window_;
    OperatorCore& core_;
    GammaPlotWidget* gamma_plot_ = nullptr;
};

void install_levels(MainWindow& main_window, OperatorCore& core);

}  // namespace tarvo
