#pragma once
// The wall view `Picture1`: paints what WallViewLayout computes and serves the scans as
// their drawing observer. Mouse events go out as signals in the box's own coordinates.
#include "link/connect_scan.h"
#include "wall/wall_view_layout.h"

#include <QWidget>

namespace tarvo {

class WallView : public QWidget, public ConnectObserver {
    Q_OBJECT
public:
    WallView(WallModel& model, QWidget* parent = nullptr);

    // Full redraw with labels of `mode` ("", "TEMP", "CONNECT").
    void picture1_paint2(const std::string& mode);
    void Picture1_Paint() { picture1_paint2(kLabelNone); }
    // The grid alone, as the background of long work on the wall.
    void Picture1_Paint_modules();

    void redraw_grid() override { Picture1_Paint_modules(); }
    void show_version(int x, int y, const std::string& text) override;
    void redraw_wall(const char* state) override { picture1_paint2(state ? state : kLabelNone); }

    // Takes the box's current size as the new reference (Arrange Windows).
    void retake_reference();

    WallViewLayout& layout() { return layout_; }
    const ViewPicture& picture() const { return picture_; }
    WallViewLayout::TemperatureRead read_temperature;

signals:
    void mousePressed(int button, int x, int y);
    void mouseMoved(int buttons, int x, int y);
    void mouseReleased(int button, int x, int y);
    void focusLost();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void apply_size();

    WallModel& model_;
    WallViewLayout layout_;
    ViewPicture picture_;
};

}  // namespace tarvo
