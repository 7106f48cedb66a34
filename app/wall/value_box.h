#pragma once
// A value editor box (`Picture5_i`, `Picture6_i`, the slider): draws an adjustable value
// as text and level bar, and drives its drag with the pinned pointer.
#include "platform/pointer.h"
#include "wall/cmouseval.h"

#include <QWidget>

namespace tarvo {

class ValueBox : public QWidget {
    Q_OBJECT
public:
    ValueBox(Cmouseval& value, Pointer& pointer, QWidget* parent = nullptr);
    Cmouseval& value() { return value_; }
    // Redraw after the value changed elsewhere.
    void refresh() { update(); }
    QSize sizeHint() const override;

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

private:
    Cmouseval& value_;
    Pointer& pointer_;
};

}  // namespace tarvo
