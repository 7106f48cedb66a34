/*
 * Keeps the ViewPicture that its WallViewLayout last computed and paints it. Each redraw has the
 * layout compute a new picture, resizes the widget to it and schedules a repaint; paintEvent then
 * draws lines, boxes and labels in that order. show_version adds a label to the current picture,
 * so it lasts only until the next redraw replaces `picture_`. Mouse presses, moves and releases go
 * out as signals, with a button code of 1 or 2 and the point in widget pixels.
 */
#include "wall/wall_view.h"

#include <QMouseEvent>
#include <QPainter>

namespace tarvo {

namespace {
QColor to_qcolor(Rgb c) { return {c.r, c.g, c.b}; }
const QColor kBackground(48, 52, 58);
}  // namespace

WallView::WallView(WallModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("Picture1");
    // paintEvent fills the whole rect with the background before anything else, so Qt need not
    // clear the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // With tracking on, mouseMoved is emitted with no button held too; `buttons` is then 0.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
}

void WallView::apply_size() {
    // Before the first redraw the picture's size is 0, so nothing is resized; after that the
    // widget only resizes when its size differs from the picture's.
    if (picture_.width > 0 && picture_.height > 0 && size() != QSize(picture_.width, picture_.height))
        resize(picture_.width, picture_.height);
}

void WallView::picture1_paint2(const std::string& mode) {
    picture_ = layout_.paint(model_, width(), height(), mode, read_temperature);
    apply_size();
    update();
}

void WallView::Picture1_Paint_modules() {
    picture_ = layout_.paint_modules(model_, width(), height());
    apply_size();
    update();
}

void WallView::show_version(int x, int y, const std::string& text) {
    const double c = x - model_.wall.x0;
    const double r = y - model_.wall.y0;
    // Placed like the labels of a full redraw: 0.1 cell in from the cell's corner, counted from
    // the wall's origin. With x0 = 2, x = 4 and cell_w = 30, left is 63.
    picture_.labels.push_back({x, y, (c + 0.1) * picture_.cell_w, (r + 0.1) * picture_.cell_h, text});
    update();
}

void WallView::retake_reference() {
    // A fresh layout has no reference, so the next redraw takes the current width() and height()
    // as the new reference size.
    layout_ = WallViewLayout{};
    Picture1_Paint();
}

void WallView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    for (const ViewLine& line : picture_.lines) {
        painter.setPen(to_qcolor(line.colour));
        painter.drawLine(line.x1, line.y1, line.x2, line.y2);
    }
    painter.setPen(Qt::NoPen);
    for (const ViewBox& box : picture_.boxes)
        painter.fillRect(QRectF(box.left, box.top, box.width, box.height), to_qcolor(box.colour));
    if (picture_.labels.empty()) return;
    QFont font = painter.font();
    // A third of the cell height, kept within 7 to 16 pixels: a cell_h of 40 gives 12, and one of
    // 10 gives 3, raised to 7.
    font.setPixelSize(std::clamp(static_cast<int>(picture_.cell_h * 0.3), 7, 16));
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (const ViewLabel& label : picture_.labels) {
        const QRectF area(label.left + 1, label.top, picture_.cell_w * 0.8 - 1, picture_.cell_h * 0.8);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(label.text));
    }
}

void WallView::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // Any button other than the right one reports 1.
    emit mousePressed(event->button() == Qt::RightButton ? 2 : 1, p.x(), p.y());
}

void WallView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // Reports 1 whenever the left button is among those held, whatever else is pressed.
    emit mouseMoved(event->buttons() & Qt::LeftButton ? 1 : 0, p.x(), p.y());
}

void WallView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit mouseReleased(event->button() == Qt::RightButton ? 2 : 1, p.x(), p.y());
}

void WallView::focusOutEvent(QFocusEvent* event) {
    emit focusLost();
    QWidget::focusOutEvent(event);
}

}  // namespace tarvo
