/*
 * Paints the model's gamma curves as single dots on a white box. The dots come from
 * gamma_plot_points, computed for the widget's current size and the wall's gain factor.
 */
#include "wall/gamma_plot_widget.h"

#include "wall/gamma_plot.h"

#include <QPainter>

namespace tarvo {

GammaPlotWidget::GammaPlotWidget(const WallModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("Picture_gamma");
    setAutoFillBackground(false);
}

void GammaPlotWidget::paintEvent(QPaintEvent*) {
    // While loading, it returns before clearing, so nothing is painted.
    if (model_.loading_wall_data) return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    for (const PlotPoint& p : gamma_plot_points(model_.gamma, model_.wall.gain_factor, width(), height())) {
        painter.setPen(QColor(p.colour.r, p.colour.g, p.colour.b));
        painter.drawPoint(p.x, p.y);
    }
}

}  // namespace tarvo
