// The simulated camera: a lens with a mild projective tilt and vignetting in front of a
// monochrome sensor with dark offsets, shot and read noise, looking at the LEDs of the wall.
// Pure model: the wall's light comes in through a function, a picture goes out.
#pragma once

#include "camera_settings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tarvo::sim {

inline constexpr int kCameraWidth = 720;
inline constexpr int kCameraHeight = 576;
inline constexpr int kModuleLedColumns = 80;
inline constexpr int kModuleLedRows = 60;

// Fills the light of every LED of the module at grid (x, y): colour-major rows of 80,
// 3 × 4800 values (1 = a full-level LED of efficiency 1). false when there is no module.
using ModuleLightFn = std::function<bool(int grid_x, int grid_y, std::span<float> light)>;

struct CameraPoint {
    double x = 0.0;  // camera pixels, pixel centres at whole numbers
    double y = 0.0;  // y = 0 at the top
};

class CameraModel {
public:
    explicit CameraModel(const CameraSettings& settings);

    const CameraSettings& settings() const { return settings_; }

    // Where a point of the wall (in LED pitches, see CameraSettings) appears in the picture.
    CameraPoint to_camera(double wall_x, double wall_y) const;
    // The camera position of the centre of LED (column, row) of module (grid_x, grid_y).
    CameraPoint led_centre(int grid_x, int grid_y, int column, int row) const;

    // Renders picture number `frame`: 720 × 576 bytes, line 0 = the bottom line.
    void render(const ModuleLightFn& light, std::uint64_t frame, std::uint8_t* picture);

private:
    using Matrix = std::array<double, 9>;
    void add_module(int grid_x, int grid_y, std::span<const float> light, std::uint64_t frame);

    CameraSettings settings_;
    Matrix wall_to_camera_{};
    Matrix camera_to_wall_{};
    double spot_px_ = 2.4;
    std::vector<float> vignette_;  // per pixel, screen order
    std::vector<float> dark_;      // per pixel, screen order
    std::vector<float> signal_;    // light of the current picture, grey levels before vignetting
    std::vector<float> gauss_;     // standard normal samples, drawn once
    std::vector<float> module_light_;
};

}  // namespace tarvo::sim
