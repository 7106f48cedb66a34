#pragma once
// A value editor box (`Picture5_i`, `Picture6_i`, the slider): draws an adjustable value
// as text and level bar, and drives its drag with the pinned pointer. The wheel (one step a
// notch), the arrow keys (Page keys ten steps) and a double-click that opens a field to type
// the value change it too; each of them is reported as a press, a change and a release, so
// the box's owner treats it like a short drag.
#include "platform/pointer.h"
#include "wall/cmouseval.h"

#include <QWidget>

class QLineEdit;

class QLineEdit;

namespace tarvo {

class ValueBox : public QWidget {
    Q_OBJECT
public:
    ValueBox(Cmouseval& value, Pointer& pointer, QWidget* parent = nullptr);
    Cmouseval& value() { return value_; }
    // Redraw after the value changed elsewhere.
    void refresh() { update(); }
    QSize sizeHint() const override;
    // Lets go of a drag in progress (the mouse left for the main window).
    void end_drag();

signals:
    void pressed();
    // A drag step changed the value by `steps`.
    void changed(int steps);
    void released();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A press, the steps and a release, as a drag of `steps` would give.
    void step(int steps);
    void open_typing_field();
    void close_typing_field(bool apply);

    QLineEdit* typing_ = nullptr;
    int wheel_pending_ = 0;
    Cmouseval& value_;
    Pointer& pointer_;
};

}  // namespace tarvo
