/*
 * Turns the 11-bit gamma table into coloured plot dots. For each of the 256 input levels,
 * gamma_plot_points computes one x and two y values per colour. add_level colours each dot by
 * where it coincides with the earlier dots of its kind.
 */
#include "wall/gamma_plot.h"

#include "wall/gamma.h"

#include <array>

namespace tarvo {
namespace {

constexpr int kMargin = 6;
constexpr int kLowEndLift = 10;
constexpr std::array<Rgb, 3> kScaledColours{Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{20, 20, 255}};
constexpr std::array<Rgb, 3> kLowEndColours{Rgb{200, 0, 0}, Rgb{0, 200, 0}, Rgb{20, 20, 200}};

Rgb merged(Rgb a, Rgb b) {
    return {static_cast<std::uint8_t>(a.r | b.r), static_cast<std::uint8_t>(a.g | b.g), static_cast<std::uint8_t>(a.b | b.b)};
}

// One curve kind at one input level: red, green, blue, each taking the colours it meets.
void add_level(std::vector<PlotPoint>& out, int x, const std::array<int, 3>& y, const std::array<Rgb, 3>& colours) {
    out.push_back({x, y[0], colours[0]});
    // Red OR green gives yellow {255, 255, 0} where the green dot lands on the red one.
    out.push_back({x, y[1], y[1] == y[0] ? merged(colours[1], colours[0]) : colours[1]});
    Rgb blue = colours[2];
    if (y[2] == y[0] && y[2] == y[1])
        blue = Rgb{0, 0, 0};
    else if (y[2] == y[1])
        blue = merged(colours[2], colours[1]);
    else if (y[2] == y[0])
        blue = merged(colours[2], colours[0]);
    out.push_back({x, y[2], blue});
}

}  // namespace

std::vector<PlotPoint> gamma_plot_points(const GammaTables& tables, double gain_factor, int width, int height) {
    // With width 266 the usable w is 260, so input 51 maps to x = 52 and input 255 to x = 260.
    const double w = width - kMargin, h = height - kMargin;
    std::vector<PlotPoint> points;
    points.reserve(256 * 6);
    for (std::size_t i = 0; i < 256; ++i) {
        const int x = static_cast<int>(round_half_even(w * static_cast<double>(i) / 255.0));
        std::array<int, 3> scaled{}, low_end{};
        for (std::size_t c = 0; c < 3; ++c) {
            const double v = tables.gamma_table[c][i];
            scaled[c] = static_cast<int>(round_half_even(h - v * h * gain_factor / 2047.0));
            // The low-end curve uses one box unit per table unit, lifted 10 units off the bottom,
            // so only values up to h − 10 after gain fall inside the box.
            low_end[c] = static_cast<int>(round_half_even(h - v * gain_factor - kLowEndLift));
        }
        add_level(points, x, scaled, kScaledColours);
        add_level(points, x, low_end, kLowEndColours);
    }
    return points;
}

}  // namespace tarvo
