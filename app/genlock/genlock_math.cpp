/*
 * Pure arithmetic with no link or model state: frequencies from summed period counts, the check of
 * a display count, the wanted relation, the phase and the label text.
 */
#include "genlock/genlock_math.h"

#include "climate/number_text.h"

#include <cmath>

namespace tarvo {

double frequency_from_counts(int n, std::int64_t sum) {
    return sum == 0 ? 0.0 : n * kCounterClockHz / static_cast<double>(sum);
}

bool display_count_sound(std::int32_t count) { return count >= kDisplayCountLow && count <= kDisplayCountHigh; }

// Exactly 55 Hz still wants 6.
double wanted_relation(double signal_hz) { return signal_hz > 55.0 ? 5.0 : 6.0; }

std::int32_t phase_percent(std::int64_t phase_count, std::int64_t display_sum) {
    if (display_sum == 0) return 0;
    const double d = static_cast<double>(display_sum);
    // Example: 20 display periods of 1152 ticks sum to 23040, and a phase count of 864 gives 100 ×
    // (17280 − 11520) / 23040 = 25 %.
    return static_cast<std::int32_t>(std::nearbyint(100.0 * (20.0 * static_cast<double>(phase_count) - d / 2.0) / d));
}

std::string genlock_label(double sig, double disp) {
    return format_fixed(sig, 2, 1) + "/" + format_fixed(disp, 3, 1) + "Hz";
}

}  // namespace tarvo
