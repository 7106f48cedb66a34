// What the simulated camera is set to: where it looks on the wall and how its lens and sensor
// behave. Read from the "camera" object of the --config file and of the control request
// {"cmd":"set","camera":{...}}; {"cmd":"camera"} answers describe_camera().
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tarvo::sim {

struct CameraSettings {
    // The part of the wall in view, in LED pitches: wall X = grid column × 80 + LED column,
    // Y = grid row × 60 + LED row, an LED's centre at (X + 0.5, Y + 0.5). The default puts
    // module (0, 0) in the middle with a pitch of 8 camera pixels.
    double region_x = -5.0;
    double region_y = -6.0;
    double region_width = 90.0;
    double region_height = 72.0;
    double tilt = 0.01;          // keystone: the top edge is this fraction of the width shorter on each side
    double rotation_deg = 0.6;   // about the picture's centre
    double vignetting = 0.25;    // the corners see this fraction less light
    double exposure = 225.0;     // grey level above black of a full-level LED (light 1) at sensitivity 1
    std::array<double, 3> sensitivity{0.85, 1.0, 0.7};  // monochrome sensor: red, green, blue
    double spot = 0.3;           // Gaussian spot radius (sigma) in LED pitches
    double dark = 6.0;           // mean dark offset, grey levels
    double dark_spread = 2.0;    // per-pixel dark offsets lie in dark ± spread
    double read_noise = 1.0;     // grey levels (standard deviation)
    double shot_noise = 0.04;    // variance per grey level of signal
    double noise = 1.0;          // scales both noises; 0 = a noiseless camera
    double flicker = 0.2;        // a frame catches each scan line at 1 − flicker … 1 of its light
    bool cover = false;          // lens cover on: nothing but the dark offset and read noise
    std::optional<double> flat;  // an evenly lit target in front of the wall, light 0 … 2
    std::uint64_t seed = 1;      // noise, dark offsets and flicker
};

// Applies the fields present in `fields` to `settings`. false with a one-line reason (and
// `settings` unchanged) when a field is unknown or out of range.
bool read_camera_settings(const nlohmann::json& fields, CameraSettings& settings, std::string& error);

nlohmann::json describe_camera(const CameraSettings& settings);

}  // namespace tarvo::sim
