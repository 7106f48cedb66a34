#pragma once
// Picture_gamma: draws the gamma curves of the wall model (gamma_plot.h) on a cleared box,
// except while wall data are being loaded. The main window recomputes the tables and calls
// update() through the plot_gamma hook of the level procedures.
#include "wall/wall_model.h"

#include <QWidget>

namespace tarvo {

class GammaPlotWidget : public QWidget {
    Q_OBJECT
public:
    explicit GammaPlotWidget(const WallModel& model, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const WallModel& model_;
};

}  // namespace tarvo
