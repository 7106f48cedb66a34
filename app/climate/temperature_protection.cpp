/*
 * Turns the wall's temperature statistics into protection targets and moves the wall's gain and
 * gamma bias one step toward them on each call. highest_reading and lowest_reading pick the valid
 * extremes. protection_targets maps them through the temperature parameters to a gain in
 * hundredths and a bias in percent. temperature_protection then applies one step to the Cwall and
 * raises the level and gamma requests when anything moved. The model overload ties these together
 * and passes neutral targets while temperature control is off, so an active reduction or bias
 * ramps back to 1.00 and 0.
 */
#include "climate/temperature_protection.h"

#include "climate/number_text.h"

#include <algorithm>
#include <cmath>

namespace tarvo {
namespace {

// Parameter i's value as an int; the cast exists because the temp_index constants are int.
int para(const TempParameters& p, int i) { return p[static_cast<std::size_t>(i)].value(); }

// Halves to the even neighbour, as every conversion of a real number.
int round_even(double v) { return static_cast<int>(std::nearbyint(v)); }

// Moves one unit toward the target and stays there once reached, so repeated calls ramp without
// overshooting: step_toward(98, 95) gives 97, and step_toward(95, 95) gives 95.
int step_toward(int value, int target) { return value < target ? value + 1 : value > target ? value - 1 : value; }

}  // namespace

std::optional<std::int16_t> highest_reading(const Cwall& wall) {
    std::optional<std::int16_t> best;
    // Only the board and LED maxima are compared. A reading that fails Cwall::check_temp is
    // skipped, so the result stays empty when neither is valid.
    for (std::int16_t t : {wall.temperature_1, wall.temperature_led1})
        if (Cwall::check_temp(t) && (!best || t > *best)) best = t;
    return best;
}

std::optional<std::int16_t> lowest_reading(const Cwall& wall) {
    std::optional<std::int16_t> best;
    for (std::int16_t t : {wall.temperature_0, wall.temperature_led0})
        if (Cwall::check_temp(t) && (!best || t < *best)) best = t;
    return best;
}

ProtectionTargets protection_targets(const TempParameters& p, std::optional<std::int16_t> highest,
                                     std::optional<std::int16_t> lowest) {
    ProtectionTargets t;
    if (highest) {
        // Readings are in half degrees, so 131 becomes 65.5 degrees before the comparison with w5.
        const double degrees = *highest / 2.0;
        const int w5 = para(p, temp_index::hot_max_temperature);
        if (degrees > w5) {
            // The reduction grows linearly above w5 and is capped at y5. With w5 60, kp5 2 and
            // 65.5 degrees it is 2 × 5.5 = 11, so the target gain is 89 hundredths.
            const double reduction = std::min<double>(para(p, temp_index::hot_factor) * (degrees - w5),
                                                      para(p, temp_index::hot_max_reduction));
            // The gain moves in hundredths; a target between two of them would make it hunt.
            t.gain_hundredths = round_even(100.0 - reduction);
        }
    }
    if (lowest) {
        const double degrees = *lowest / 2.0;
        const int w4 = para(p, temp_index::cold_min_temperature);
        if (degrees < w4) {
            // The bias grows linearly below w4 and is capped at b4, then also at g4 when g4 is
            // non-zero. With w4 5, kp4 3, b4 20 and -1 degree, 3 × 6 = 18; a g4 of 10 would cut it
            // to 10.
            double bias = std::min<double>(para(p, temp_index::cold_factor) * (w4 - degrees),
                                           para(p, temp_index::cold_max_bias));
            const int g4 = para(p, temp_index::cold_max_gamma_bias);
            if (g4 != 0) bias = std::min<double>(bias, g4);
            t.bias = round_even(bias);
        }
    }
    return t;
}

ProtectionStep temperature_protection(Cwall& wall, const ProtectionTargets& targets, RequestFlags requests) {
    ProtectionStep step;
    // The bias moves at most one percent per call.
    const int bias = step_toward(wall.gamma_bias, targets.bias);
    if (bias != wall.gamma_bias) {
        wall.gamma_bias = static_cast<std::int16_t>(bias);
        step.bias_changed = true;
    }
    // Kept in whole hundredths so that a ramp lands exactly on its target.
    const int gain = round_even(wall.gain_factor * 100.0);
    const int next = step_toward(gain, targets.gain_hundredths);
    // The second test also rewrites a gain that sits off the hundredths grid, snapping it onto a
    // whole hundredth even when the target is already reached. Only a real step sets gain_changed.
    if (next != gain || std::abs(wall.gain_factor * 100.0 - gain) > 1e-9) {
        wall.gain_factor = next / 100.0;
        step.gain_changed = next != gain;
    }
    // The bias lifts the gamma tables, so it needs the gamma request as much as the gain.
    if (step.bias_changed || step.gain_changed) {
        // RequestFlags holds references to the loop's fields, so these writes reach the caller
        // even though the struct is passed by value.
        requests.level = 3;
        requests.gamma = 2;
    }
    return step;
}

ProtectionStep temperature_protection(WallModel& model, RequestFlags requests) {
    ProtectionTargets targets;
    // With control off, the targets keep their defaults of gain 100 and bias 0.
    if (model.temp_control_enabled)
        targets = protection_targets(model.temp_para, highest_reading(model.wall), lowest_reading(model.wall));
    return temperature_protection(model.wall, targets, requests);
}

bool protection_applies(std::int16_t lowest_version_code) {
    return lowest_version_code > 7605 && lowest_version_code != 20200;
}

std::string gain_text(double gain) { return format_fixed(gain, 1, 2); }

// Highlighted whenever the gain differs from 1.00 by more than a rounding error, that is, while
// the protection holds it away from neutral.
bool gain_highlighted(double gain) { return std::abs(gain - 1.0) > 1e-9; }

}  // namespace tarvo
