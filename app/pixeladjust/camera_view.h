#pragma once
// Where the camera's pictures are shown (frm_cam). The window implements it; the console and
// tests use none or a recording one.
#include "pixeladjust/picture.h"

namespace tarvo {

class CameraView {
public:
    virtual ~CameraView() = default;
    // Draws the picture 1:1 with the palette of `info`; false when drawing failed.
    virtual bool show_picture(const std::uint8_t* picture, const PictureInfo& info) = 0;
    // An outline in screen coordinates (measurement windows), colour as red, green, blue.
    virtual void draw_outline(int x0, int y0, int x1, int y1, int red, int green, int blue)
    {
        (void)x0, (void)y0, (void)x1, (void)y1, (void)red, (void)green, (void)blue;
    }
    // A circle around a corner spot and a dot at an LED position (screen coordinates).
    virtual void draw_circle(float x, float y, float radius, int red, int green, int blue)
    {
        (void)x, (void)y, (void)radius, (void)red, (void)green, (void)blue;
    }
    virtual void draw_dot(float x, float y, int red, int green, int blue)
    {
        (void)x, (void)y, (void)red, (void)green, (void)blue;
    }
    virtual void refresh() {}
};

}  // namespace tarvo
