/*
 * Builds the per-colour gamma tables and the brightness bytes from integer wall parameters.
 * GammaInputs::from reads the parameters, GammaCurve gives each colour's curve, and
 * compute_gamma_tables samples that curve at 256 points into the 11-bit and 16-bit tables. Every
 * real-to-integer step goes through round_half_even.
 */
#include "wall/gamma.h"

#include <algorithm>
#include <cmath>

namespace tarvo {
namespace {

constexpr double kTable11Top = 2047.0;
constexpr double kTable16Top = 65535.0;

// Clamps to the int16 range before narrowing, so an out-of-range value saturates instead of
// wrapping.
std::int16_t to_int16(std::int64_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX));
}

}  // namespace

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and −0.5 gives 0.
std::int64_t round_half_even(double v) {
    // The default rounding mode of the floating-point unit rounds halves to even.
    return static_cast<std::int64_t>(std::nearbyint(v));
}

GammaCurve::GammaCurve(int gamma_tenths, int offset_thousandths)
    : g(gamma_tenths / 10.0), a(offset_thousandths / 1000.0) {
    // Below t a line through the origin touches the curve; a gamma of about 1 has no knee.
    t = g - 1.0 > 0.01 ? std::pow(a / (g - 1.0), 1.0 / g) : 1.0;
    // With g = 2.2 and a = 0.01, t = (0.01/1.2)^(1/2.2) ≈ 0.1135 and s ≈ 0.160. With g ≤ 1.01, t =
    // 1 and s = 1, so y(x) = x below 1.
    s = t > 0.0 ? ((std::pow(t, g) + a) / (1.0 + a)) / t : 0.0;
}

double GammaCurve::y(double x) const {
    if (x < t) return s * x;
    return (std::pow(x, g) + a) / (1.0 + a);
}

GammaInputs GammaInputs::from(const ValueTable& values, const Cwall& wall) {
    GammaInputs in;
    for (std::size_t c = 0; c < 3; ++c) {
        in.gamma_tenths[c] = values[value_index::gamma_red + c].value();
        in.level_percent[c] = values[value_index::level_red + c].value();
    }
    in.offset_thousandths = values[value_index::gamma_offset].value();
    in.master_percent = values[value_index::master_brightness].value();
    in.bias_percent = wall.gamma_bias;
    return in;
}

void compute_gamma_tables(const GammaInputs& in, GammaTables& tables) {
    const double p = in.bias_percent;
    const double scale = (100.0 - p) / 100.0;
    // 2048 and 65536 for the lift, 2047 and 65535 for the curve, as the modules expect.
    const double off11 = static_cast<double>(round_half_even(2048.0 * p / 100.0));
    const double off16 = static_cast<double>(round_half_even(65536.0 * p / 100.0));
    for (std::size_t c = 0; c < 3; ++c) {
        const GammaCurve curve(in.gamma_tenths[c], in.offset_thousandths);
        // k is level times master, each taken as a fraction, and amplitude = k·2047/1.5. The
        // defaults of 100 % and 150 % give k = 1.5, so the curve tops out at exactly 2047.
        const double k = in.level_percent[c] / 100.0 * (in.master_percent / 100.0);
        const double amplitude = k * kTable11Top / 1.5;
        for (std::size_t i = 0; i < 256; ++i) {
            const double y = curve.y(static_cast<double>(i) / 255.0);
            // With a 10 % lift, off11 = 205 and scale = 0.9, so input 255 gives 2047·0.9 + 205 =
            // 2047.3, which is cut to 2047. The 16-bit table gives 65535.5, which is cut to 65535.
            const double v11 = std::min(y * amplitude * scale + off11, kTable11Top);
            tables.gamma_table[c][i] = to_int16(round_half_even(v11));
            const double v16 = std::min(y * kTable16Top * scale + off16, kTable16Top);
            tables.gamma_table_long[c][i] = static_cast<std::int32_t>(round_half_even(v16));
        }
    }
}

void compute_gamma_tables(const ValueTable& values, const Cwall& wall, GammaTables& tables) {
    compute_gamma_tables(GammaInputs::from(values, wall), tables);
}

std::array<std::int16_t, 3> colour_bytes(const ValueTable& values, double gain_factor, bool pixel_adjust) {
    std::array<std::int16_t, 3> bytes{255, 255, 255};
    if (pixel_adjust) return bytes;
    const double master = values[value_index::master_brightness].value();
    for (std::size_t c = 0; c < 3; ++c) {
        const double level = values[value_index::level_red + c].value();
        // Level 80 and master 100 give 255·8000/15000 = 136. A gain of 0.5 then gives 68, and the
        // clamp keeps the result within 0..255.
        auto b = round_half_even(255.0 * level * master / 15000.0);
        b = round_half_even(gain_factor * static_cast<double>(b));
        bytes[c] = static_cast<std::int16_t>(std::clamp<std::int64_t>(b, 0, 255));
    }
    return bytes;
}

}  // namespace tarvo
