/*
 * Shows camera pictures in a fixed-size window. show_picture copies the 8-bit picture into an
 * indexed QImage whose colour table comes from the capture's palette. paintEvent then draws that
 * image together with the outlines and dots the measurement has added since.
 */
#include "pixeladjust/frm_cam.h"

#include <QCloseEvent>
#include <QPainter>

#include <cstring>

namespace tarvo {

FrmCam::FrmCam(QWidget* parent) : QWidget(parent, Qt::Window), image_(kPictureWidth, kPictureHeight, QImage::Format_Indexed8)
{
    setObjectName("frm_cam");
    setWindowTitle("Camera");
    setFixedSize(kPictureWidth, kPictureHeight);
    image_.fill(0);
}

bool FrmCam::show_picture(const std::uint8_t* picture, const PictureInfo& info)
{
    // Only a full-size picture is accepted; anything else reports a drawing failure to the camera.
    if (picture == nullptr || info.width != kPictureWidth || info.height != kPictureHeight) {
        return false;
    }
    QList<QRgb> colours;
    colours.reserve(256);
    // Each palette entry becomes one colour-table entry in order, so grey level k is drawn with
    // colour k.
    for (const PaletteEntry& e : info.colours) {
        colours.push_back(qRgb(e.red, e.green, e.blue));
    }
    image_.setColorTable(colours);
    // The buffer is bottom-up: its line 0 is the picture's bottom line.
    for (int y = 0; y < kPictureHeight; ++y) {
        std::memcpy(image_.scanLine(y), picture + picture_index(0, y), kPictureWidth);
    }
    // A new picture drops the previous overlays, so outlines and dots must be drawn after the
    // picture they belong to.
    outlines_.clear();
    dots_.clear();
    // The window appears with its first picture.
    if (!isVisible()) {
        show();
    }
    update();
    return true;
}

void FrmCam::draw_outline(int x0, int y0, int x1, int y1, int red, int green, int blue)
{
    outlines_.push_back({QRect(QPoint(x0, y0), QPoint(x1, y1)), QColor(red, green, blue)});
    update();
}

void FrmCam::draw_circle(float x, float y, float radius, int red, int green, int blue)
{
    const QPointF centre(static_cast<double>(x), static_cast<double>(y));
    const double r = static_cast<double>(radius);
    outlines_.push_back({QRectF(centre - QPointF(r, r), centre + QPointF(r, r)).toRect(), QColor(red, green, blue), true});
    update();
}

void FrmCam::draw_dot(float x, float y, int red, int green, int blue)
{
    dots_.push_back({QPointF(static_cast<double>(x), static_cast<double>(y)), QColor(red, green, blue)});
    update();
}

void FrmCam::refresh()
{
    // repaint draws at once rather than later from the event loop, so each picture is on screen
    // before the capture loop goes on.
    repaint();
}

void FrmCam::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, image_);
    for (const Outline& o : outlines_) {
        painter.setPen(o.colour);
        if (o.circle) {
            painter.drawEllipse(o.rect);
        } else {
            painter.drawRect(o.rect);
        }
    }
    for (const Dot& d : dots_) {
        painter.setPen(d.colour);
        painter.drawPoint(d.at);
    }
}

void FrmCam::closeEvent(QCloseEvent* event)
{
    // on_close runs before the close is accepted; the window closes in every case.
    if (on_close) {
        on_close();
    }
    event->accept();
}

}  // namespace tarvo
