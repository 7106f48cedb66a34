#pragma once
// Where a module's LEDs are in the camera picture: the four corner spots found by the corner
// search, whether they make a plausible module, and the LED grid between them with the size
// of the measuring window.
#include <array>
#include <utility>

namespace tarvo {

struct SpotPosition {
    float x = 0.0F;
    float y = 0.0F;
};

// The LEDs whose 2 × 2 squares the corner search lights, in search order.
inline constexpr std::array<std::pair<int, int>, 4> kCornerLeds{{{0, 0}, {78, 0}, {0, 58}, {78, 58}}};

// The spots of the corner squares (top left, top right, bottom left, bottom right, screen
// coordinates) and the peak difference of the last one.
struct ModuleCorners {
    std::array<SpotPosition, 4> spot{};
    int peak = 0;
};

// False when a corner lies too near the picture's border, the module looks smaller than 20
// pixels, opposite sides differ by more than a quarter of their sum, or the last spot's peak
// difference is below 20.
bool corners_plausible(const ModuleCorners& corners);

class LedGrid {
public:
    // The corner spots taken as LEDs (0, 0), (79, 0), (0, 59), (79, 59); `grid_size` is the
    // dot spacing N that sets the measuring window.
    LedGrid(const ModuleCorners& corners, int grid_size);

    SpotPosition led(int x, int y) const;
    double pitch_x() const { return pitch_x_; }
    double pitch_y() const { return pitch_y_; }
    int half_width() const { return half_width_; }
    int half_height() const { return half_height_; }
    const ModuleCorners& corners() const { return corners_; }

private:
    ModuleCorners corners_;
    double pitch_x_ = 0.0, pitch_y_ = 0.0;
    int half_width_ = 2, half_height_ = 2;
};

}  // namespace tarvo
