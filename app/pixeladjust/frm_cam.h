#pragma once
// frm_cam: the camera picture, drawn 1:1 (720 × 576) with the palette of the capture, and the
// outlines the measurement draws over it. A CameraView for the core's Camera.
#include "pixeladjust/camera_view.h"

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <vector>

namespace tarvo {

class FrmCam : public QWidget, public CameraView {
public:
    explicit FrmCam(QWidget* parent = nullptr);

    bool show_picture(const std::uint8_t* picture, const PictureInfo& info) override;
    void draw_outline(int x0, int y0, int x1, int y1, int red, int green, int blue) override;
    void draw_circle(float x, float y, float radius, int red, int green, int blue) override;
    void draw_dot(float x, float y, int red, int green, int blue) override;
    void refresh() override;

    // Closing the window: the front end ends the live camera and sets the calibration's abort.
    std::function<void()> on_close;
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Outline {
        QRect rect;
        QColor colour;
        bool circle = false;
    };
    struct Dot {
        QPointF at;
        QColor colour;
    };
    std::vector<Dot> dots_;
    QImage image_;
    std::vector<Outline> outlines_;
};

}  // namespace tarvo
