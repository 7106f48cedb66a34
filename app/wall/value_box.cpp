#include "wall/value_box.h"

#include <QMouseEvent>
#include <QPainter>

namespace tarvo {

ValueBox::ValueBox(Cmouseval& value, Pointer& pointer, QWidget* parent)
    : QWidget(parent), value_(value), pointer_(pointer) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::SizeVerCursor);
    setMinimumSize(70, 20);
}

QSize ValueBox::sizeHint() const {
    const int chars = static_cast<int>(value_.title.size() + value_.title2.size()) + value_.digits + 2;
    return {std::max(70, fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 8), fontMetrics().height() + 8};
}

void ValueBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), isEnabled() ? QColor(250, 250, 244) : palette().color(QPalette::Window));
    if (!value_.enable) return;
    painter.setPen(isEnabled() ? Qt::black : Qt::gray);
    painter.drawText(rect().adjusted(3, 1, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     QString::fromStdString(value_.display_text()));
    // The level bar along the top edge, two pixels high.
    const LevelBar bar = value_.level_bar(width());
    painter.fillRect(QRect(0, 0, bar.width, 2), Qt::black);
    painter.fillRect(QRect(0, 0, bar.position, 2), QColor(bar.colour.r, bar.colour.g, bar.colour.b));
}

void ValueBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    value_.down(pointer_);
    emit pressed();
    update();
}

void ValueBox::mouseMoveEvent(QMouseEvent* event) {
    const bool was_down = value_.is_down;
    value_.move(pointer_, event->buttons() & Qt::LeftButton ? 1 : 0);
    if (value_.change != 0) {
        emit changed(value_.change);
        update();
    }
    if (was_down && !value_.is_down) emit released();
}

void ValueBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const bool was_down = value_.is_down;
    value_.move(pointer_, 0);
    value_.up(pointer_);
    update();
    if (was_down) emit released();
}

}  // namespace tarvo
