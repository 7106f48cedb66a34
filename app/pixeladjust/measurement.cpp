/*
 * Locates and measures LED light in a camera picture by subtracting a dark picture from a lit one.
 * find_brightest_spot gives a rough spot and its peak, spot_centroid refines that to a
 * difference-weighted centre, measure_window averages the lit pixels around one LED, and
 * grid_interpolate places an LED between four measured corners. Every pixel is reached through
 * picture_index, so callers pass screen coordinates while the buffers hold the bottom line first.
 */
#include "pixeladjust/measurement.h"

#include "pixeladjust/camera_view.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

void find_brightest_spot(const PixstatApi& pixstat, PicturePair pictures, int& x, int& y, std::int32_t& best)
{
    // best carries over from line to line, so a later line only moves x and y when pixstat reports
    // a pixel beyond the best found so far.
    best = 0;
    for (int line = 0; line < kPictureHeight; ++line) {
        // Reset for each line: when the call reports nothing, position stays -1 and x, y keep
        // their earlier values.
        std::int32_t position = -1;
        const std::size_t start = picture_index(0, line);
        pixstat.search_max_pixel(pictures.lit + start, pictures.dark + start, kPictureWidth, &best, &position);
        if (position >= 0) {
            x = position;
            y = line;
        }
    }
}

float spot_centroid(PicturePair pictures, float& x, float& y, int peak, int radius, std::int32_t& min,
                    std::int32_t& max)
{
    // The threshold is a fifth of the peak, rounded: a peak of 100 keeps only pixels whose
    // difference exceeds 20.
    const auto threshold = static_cast<int>(std::nearbyint(peak / 5.0));
    const auto edge = [](double v, int last) { return std::clamp(static_cast<int>(std::nearbyint(v)), 0, last); };
    const double r = radius, cx = x, cy = y;
    // The square is clamped to the picture, so a spot near the border is measured only on the part
    // that lies inside.
    const int x0 = edge(cx - r, kPictureWidth - 1), x1 = edge(cx + r, kPictureWidth - 1);
    const int y0 = edge(cy - r, kPictureHeight - 1), y1 = edge(cy + r, kPictureHeight - 1);
    double sum_x = 0.0, sum_y = 0.0, sum_d = 0.0;
    long count = 0;
    for (int py = y0; py <= y1; ++py) {
        for (int px = x0; px <= x1; ++px) {
            const std::size_t at = picture_index(px, py);
            const int lit = pictures.lit[at];
            const int d = lit - pictures.dark[at];
            if (d > threshold) {
                sum_x += static_cast<double>(px) * d;
                sum_y += static_cast<double>(py) * d;
                sum_d += d;
                ++count;
                // min and max are never reset here; across calls with the same variables they keep
                // the smallest and largest values seen.
                max = std::max(max, lit);
            }
            min = std::min(min, lit);
        }
    }
    if (count == 0) {
        return 0.0F;
    }
    // Pixels at x 10 with difference 30 and at x 12 with difference 10 give (300 + 120) ÷ 40 =
    // 10.5.
    x = static_cast<float>(sum_x / sum_d);
    y = static_cast<float>(sum_y / sum_d);
    return static_cast<float>(sum_d / static_cast<double>(count));
}

float measure_window(const PixstatApi& pixstat, PicturePair pictures, int x, int y, int half_width, int half_height,
                     int peak, std::int32_t& min, std::int32_t& max, std::int32_t& hits, CameraView* view)
{
    const auto threshold = static_cast<std::int32_t>(std::nearbyint(peak / 5.0));
    int x0 = x - half_width;
    int y0 = y - half_height;
    int y1 = y + half_height;
    int width = 2 * half_width;
    if (view != nullptr) {
        // Drawn before clamping, so the outline shows the whole requested window even where it
        // leaves the picture.
        view->draw_outline(x0, y0, x + half_width, y1, 0, 150, 0);
    }
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, kPictureHeight - 1);
    // Past the right border a line would run on into the next one (or off the picture).
    width = std::min(width, kPictureWidth - x0);
    hits = 0;
    std::int32_t sum = 0;
    if (width <= 0) {
        return 0.0F;
    }
    // y0 to y1 inclusive makes the window 2 × half_height + 1 lines tall, while each line is 2 ×
    // half_width pixels wide.
    for (int line = y0; line <= y1; ++line) {
        const std::size_t at = picture_index(x0, line);
        pixstat.sum_pixel(pictures.lit + at, pictures.dark + at, width, &min, &max, threshold, &hits, &sum);
    }
    return hits == 0 ? 0.0F : static_cast<float>(sum) / static_cast<float>(hits);
}

float grid_interpolate(float i, float j, float c00, float c10, float c01, float c11, int nx, int ny)
{
    const float sx = static_cast<float>(nx - 1), sy = static_cast<float>(ny - 1);
    // With nx = 80, c00 = 100 and c10 = 258, point (39.5, 0) gives 100 + 158 × 39.5 ÷ 79 = 179;
    // the i × j term only matters when the four corners do not form a parallelogram.
    return c00 + (c10 - c00) * i / sx + (c01 - c00) * j / sy + (c11 - c10 - c01 + c00) * i * j / (sx * sy);
}

}  // namespace tarvo
