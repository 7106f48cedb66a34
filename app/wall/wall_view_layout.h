#pragma once
// What the wall view draws: one cell per module position of the wall rectangle, coloured
// by the module's state, with optional labels. Computed here as plain shapes so that the
// window only paints them and the rules are tested without one.
#include "wall/cmouseval.h"
#include "wall/wall_model.h"

#include <functional>
#include <string>
#include <vector>

namespace tarvo {

namespace view_colour {
inline constexpr Rgb kEmpty{0, 0, 0};
inline constexpr Rgb kEmptyCurrent{70, 70, 70};
inline constexpr Rgb kPresent{200, 200, 200};
inline constexpr Rgb kCurrent{120, 255, 120};
inline constexpr Rgb kSelected{255, 255, 100};
inline constexpr Rgb kDisabled{110, 110, 50};
inline constexpr Rgb kOddGridLine{150, 150, 150};
inline constexpr Rgb kGridLine{0, 0, 0};
}  // namespace view_colour

struct ViewLine {
    int x1, y1, x2, y2;
    Rgb colour;
};

struct ViewBox {
    int x, y;  // module position
    double left, top, width, height;
    Rgb colour;
    bool tall = false;
};

struct ViewLabel {
    int x, y;  // module position
    double left, top;
    std::string text;
};

struct ViewPicture {
    int width = 0;  // the box's size after the redraw
    int height = 0;
    int cell_w = 1;
    int cell_h = 1;
    std::vector<ViewLine> lines;
    std::vector<ViewBox> boxes;
    std::vector<ViewLabel> labels;
};

// Label modes of a full redraw.
inline constexpr const char* kLabelNone = "";
inline constexpr const char* kLabelTemperature = "TEMP";
inline constexpr const char* kLabelConnect = "CONNECT";

class WallViewLayout {
public:
    // Reads a module's board temperature now (half degrees); false when the read failed.
    using TemperatureRead = std::function<bool(int x, int y, std::int16_t& reading)>;

    // The grid only (the background of the scans). `box_width` and `box_height` are the
    // box's current size; the first call takes them as the reference for good.
    ViewPicture paint_modules(const WallModel& model, int box_width, int box_height);
    // Full redraw with labels of `mode` ("", "TEMP" or "CONNECT").
    ViewPicture paint(WallModel& model, int box_width, int box_height, const std::string& mode,
                      const TemperatureRead& read_temperature = {});

    // The module position under the mouse point (X, Y) of the box, clamped to the grid.
    void position_under(const WallModel& model, int X, int Y, int& x, int& y) const;

    bool has_reference() const { return ref_width_ > 0; }
    int ref_width() const { return ref_width_; }
    int ref_height() const { return ref_height_; }

private:
    ViewPicture grid(const WallModel& model, int box_width, int box_height);
    int cell_w_ = 1;
    int cell_h_ = 1;
    int ref_width_ = 0;
    int ref_height_ = 0;
};

// The colour of a cell by the module's state; the later rules win.
Rgb cell_colour(const Cmodule& module, bool current);

// "07", "-03", "25": a board temperature in half degrees as whole degrees, two digits.
std::string temperature_label(std::int16_t reading_half_degrees);
// The firmware label of a module; only its first character on walls over 30 columns.
std::string connect_label(const Cmodule& module, int wall_columns);

}  // namespace tarvo
