/*
 * Decides whether four corner spots found in the camera picture can belong to one module and, from
 * those corners, builds the LED grid: the pitch between LEDs, the half size of each LED's
 * measuring window and each LED's camera position, interpolated bilinearly between the corners.
 */
#include "pixeladjust/module_geometry.h"

#include "pixeladjust/measurement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarvo {
namespace {

// Margins that a corner must keep from the picture's edges; a corner outside them fails
// corners_plausible.
constexpr int kBorderX = 20;
constexpr int kRightLimit = 700;
constexpr int kBorderY = 15;
constexpr int kBottomLimit = 556;
constexpr double kSmallestSide = 20.0;
constexpr int kSmallestPeak = 20;
constexpr int kLedColumns = 80;
constexpr int kLedRows = 60;

enum Corner { kTopLeft = 0, kTopRight = 1, kBottomLeft = 2, kBottomRight = 3 };

// Half the dot spacing in pixels, less one, kept within 2 to 20: pitch 7.5 with grid 4 gives 7.5 ×
// 4 ÷ 2 − 1 = 14; pitch 2 with grid 1 gives 0, which is raised to 2.
int window_half(double pitch, int grid_size)
{
    return std::clamp(static_cast<int>(std::floor(pitch * grid_size / 2.0 - 1.0)), 2, 20);
}

}  // namespace

bool corners_plausible(const ModuleCorners& c)
{
    const auto& s = c.spot;
    // Each border is tested only on the two corners that face it, for example the left margin on
    // the top-left and bottom-left spots.
    if (s[kTopLeft].x < kBorderX || s[kBottomLeft].x < kBorderX) return false;
    if (s[kTopRight].x > kRightLimit || s[kBottomRight].x > kRightLimit) return false;
    if (s[kTopLeft].y < kBorderY || s[kTopRight].y < kBorderY) return false;
    if (s[kBottomLeft].y > kBottomLimit || s[kBottomRight].y > kBottomLimit) return false;
    const double top = s[kTopRight].x - s[kTopLeft].x;
    const double bottom = s[kBottomRight].x - s[kBottomLeft].x;
    const double left = s[kBottomLeft].y - s[kTopLeft].y;
    const double right = s[kBottomRight].y - s[kTopRight].y;
    if (top < kSmallestSide || bottom < kSmallestSide || left < kSmallestSide || right < kSmallestSide) return false;
    // Top 100 and bottom 140 differ by 40, under 240 ÷ 4 = 60, so they pass; 100 and 170 differ by
    // 70, over 67.5, so they fail.
    if (std::abs(top - bottom) > (top + bottom) / 4.0) return false;
    if (std::abs(left - right) > (left + right) / 4.0) return false;
    return c.peak >= kSmallestPeak;
}

LedGrid::LedGrid(const ModuleCorners& corners, int grid_size) : corners_(corners)
{
    const auto& s = corners.spot;
    // The mean width of the top and bottom rows spread over 79 gaps: left corners at x 100 and
    // right corners at x 574 give (1148 − 200) ÷ 79 ÷ 2 = 6.0.
    pitch_x_ = static_cast<double>((s[kTopRight].x + s[kBottomRight].x) - (s[kTopLeft].x + s[kBottomLeft].x)) / (kLedColumns - 1) / 2.0;
    pitch_y_ = static_cast<double>((s[kBottomLeft].y + s[kBottomRight].y) - (s[kTopLeft].y + s[kTopRight].y)) / (kLedRows - 1) / 2.0;
    half_width_ = window_half(pitch_x_, grid_size);
    half_height_ = window_half(pitch_y_, grid_size);
}

SpotPosition LedGrid::led(int x, int y) const
{
    const auto& s = corners_.spot;
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    return {grid_interpolate(fx, fy, s[kTopLeft].x, s[kTopRight].x, s[kBottomLeft].x, s[kBottomRight].x, kLedColumns, kLedRows),
            grid_interpolate(fx, fy, s[kTopLeft].y, s[kTopRight].y, s[kBottomLeft].y, s[kBottomRight].y, kLedColumns, kLedRows)};
}

}  // namespace tarvo
