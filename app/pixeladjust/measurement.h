#pragma once
// Measuring LED light in a lit picture against a dark one: the brightest new spot, the
// weighted centre of a spot, the mean of a window, and the camera position of an LED between
// four measured corners. Coordinates are screen coordinates (y = 0 at the top).
#include "pixeladjust/camera_libraries.h"
#include "pixeladjust/picture.h"

#include <cstdint>

namespace tarvo {

class CameraView;

struct PicturePair {
    const std::uint8_t* lit;
    const std::uint8_t* dark;
};

// The first pixel (top to bottom, left to right) with the greatest positive lit − dark
// difference: x, y and best. Nothing brighter: x and y unchanged, best 0.
void find_brightest_spot(const PixstatApi& pixstat, PicturePair pictures, int& x, int& y, std::int32_t& best);

// Moves (x, y) to the difference-weighted centre of the pixels within `radius` whose
// difference is above peak ÷ 5; keeps the largest lit value of those in `max` and the
// smallest lit value of the window in `min`. Returns their mean difference; 0 (x, y
// unchanged) when none is above the threshold.
float spot_centroid(PicturePair pictures, float& x, float& y, int peak, int radius, std::int32_t& min,
                    std::int32_t& max);

// The mean lit − dark difference of the pixels above peak ÷ 5 in the window of width
// 2 × half_width from x − half_width and lines y ± half_height; `hits` counts them. A window
// past the left or top border is cut at 0 with its width kept; past the right border it is
// cut at the picture's edge. `view` (optional) gets the window's outline.
float measure_window(const PixstatApi& pixstat, PicturePair pictures, int x, int y, int half_width, int half_height,
                     int peak, std::int32_t& min, std::int32_t& max, std::int32_t& hits, CameraView* view = nullptr);

// Bilinear value at grid point (i, j) of a coordinate measured at the corners (0, 0),
// (nx − 1, 0), (0, ny − 1), (nx − 1, ny − 1).
float grid_interpolate(float i, float j, float c00, float c10, float c01, float c11, int nx, int ny);

}  // namespace tarvo
