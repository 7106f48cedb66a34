/*
 * Shows one Cmouseval and edits it by vertical drag, wheel, keys or typing. Drags pass through
 * value_.move and value_.up with the shared Pointer. Every other input becomes a step count for
 * step(), which emits pressed, changed and released around apply_steps, so listeners see the same
 * sequence as a drag. Typing opens a QLineEdit over the box.
 */
#include "wall/value_box.h"

#include "wall/value_steps.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

namespace tarvo {

ValueBox::ValueBox(Cmouseval& value, Pointer& pointer, QWidget* parent)
    : QWidget(parent), value_(value), pointer_(pointer) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::SizeVerCursor);
    setMinimumSize(70, 20);
    setFocusPolicy(Qt::StrongFocus);
}

QSize ValueBox::sizeHint() const {
    // Width fits both titles, the digits and two spare characters in '0' widths, never under 70
    // pixels.
    const int chars = static_cast<int>(value_.title.size() + value_.title2.size()) + value_.digits + 2;
    return {std::max(70, fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 8), fontMetrics().height() + 8};
}

void ValueBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), isEnabled() ? QColor(250, 250, 244) : palette().color(QPalette::Window));
    // A disabled value draws only the background.
    if (!value_.enable) return;
    painter.setPen(isEnabled() ? Qt::black : Qt::gray);
    painter.drawText(rect().adjusted(3, 1, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     QString::fromStdString(value_.display_text()));
    // The level bar along the top edge, two pixels high.
    const LevelBar bar = value_.level_bar(width());
    painter.fillRect(QRect(0, 0, bar.width, 2), Qt::black);
    // Black covers the bar's full width first, then the colour covers it up to the position.
    painter.fillRect(QRect(0, 0, bar.position, 2), QColor(bar.colour.r, bar.colour.g, bar.colour.b));
}

void ValueBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A move with the button held starts the drag and remembers the button as held, so the
    // first real move is counted from this anchor instead of starting the drag again.
    value_.move(pointer_, 1);
    emit pressed();
    update();
}

void ValueBox::mouseMoveEvent(QMouseEvent* event) {
    const bool was_down = value_.is_down;
    // The button state decides whether move drags or only tracks; changed is emitted only for a
    // nonzero change.
    value_.move(pointer_, event->buttons() & Qt::LeftButton ? 1 : 0);
    if (value_.change != 0) {
        emit changed(value_.change);
        update();
    }
    // Covers a drag that move itself ended, such as the button being released where no release
    // event arrives here.
    if (was_down && !value_.is_down) emit released();
}

void ValueBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const bool was_down = value_.is_down;
    value_.move(pointer_, 0);
    // A final move without the button settles the value before up() ends the drag.
    value_.up(pointer_);
    update();
    if (was_down) emit released();
}

void ValueBox::end_drag() {
    if (!value_.is_down) return;
    value_.move(pointer_, 0);
    value_.up(pointer_);
    update();
    emit released();
}

void ValueBox::step(int steps) {
    if (steps == 0 || !isEnabled()) return;
    emit pressed();
    const int moved = apply_steps(value_, steps);
    if (moved != 0) emit changed(moved);
    update();
    emit released();
}

void ValueBox::wheelEvent(QWheelEvent* event) {
    // wheel_notches keeps partial wheel deltas in wheel_pending_ until they add up to whole steps.
    step(wheel_notches(wheel_pending_, event->angleDelta().y()));
    event->accept();
}

void ValueBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Right: step(1); break;
        case Qt::Key_Down:
        case Qt::Key_Left: step(-1); break;
        case Qt::Key_PageUp: step(10); break;
        case Qt::Key_PageDown: step(-10); break;
        case Qt::Key_Return:
        case Qt::Key_Enter: open_typing_field(); break;
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void ValueBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) open_typing_field();
}

void ValueBox::open_typing_field() {
    if (typing_ || !isEnabled()) return;
    typing_ = new QLineEdit(this);
    typing_->setObjectName(objectName() + "_typing");
    typing_->setGeometry(rect());
    typing_->setText(QString::number(value_.display_number()));
    // In ".0" mode the number is shown in tenths: 125 becomes "12.5".
    if (value_.disp_mode == ".0") typing_->setText(QString::number(value_.display_number() / 10.0, 'f', 1));
    typing_->selectAll();
    typing_->installEventFilter(this);
    connect(typing_, &QLineEdit::returnPressed, this, [this] { close_typing_field(true); });
    connect(typing_, &QLineEdit::editingFinished, this, [this] { close_typing_field(false); });
    typing_->show();
    typing_->setFocus();
}

void ValueBox::close_typing_field(bool apply) {
    if (!typing_) return;
    QLineEdit* field = typing_;
    // typing_ is cleared first because hiding the field emits editingFinished, and the nested call
    // must return at once instead of closing it twice.
    typing_ = nullptr;
    if (apply) {
        // A typed value is applied as the difference from the current value, so it goes through
        // step and its signals.
        if (auto typed = typed_value(value_, field->text().toStdString())) step(*typed - value_.value());
    }
    field->hide();
    field->deleteLater();
    setFocus();
}

bool ValueBox::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(),
                           QString::fromStdString("Range " + range_text(value_) +
                                                  ": drag, turn the wheel, use the arrow keys or double-click to type"),
                           this);
        return true;
    }
    return QWidget::event(event);
}

bool ValueBox::eventFilter(QObject* watched, QEvent* event) {
    // Escape closes the field without applying, and the key is consumed.
    if (watched == typing_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close_typing_field(false);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tarvo
