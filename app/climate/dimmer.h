#pragma once
// Following the ambient light: the colour light sensor read through the data-acquisition
// board, or a time-of-day schedule, turned into dimmed brightness levels for the wall.
#include "platform/light_sensor_board.h"
#include "wall/wall_values.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

namespace dimmer_index {
inline constexpr int mode = 0;            // 0 none, 1 RS232, 2 USB, 3 clock
inline constexpr int max_bright = 1;      // percent of the master brightness at full light
inline constexpr int exponent = 2;        // curve exponent x 10
inline constexpr int night_red = 3;       // 3..5 night level per colour
inline constexpr int full_red = 6;        // 6..8 full level per colour, used x 4
inline constexpr int offset_red = 9;      // 9..11 sensor offsets; clock: on, off, ramp
inline constexpr int clock_on = 9;        // hours x 100 + minutes
inline constexpr int clock_off = 10;
inline constexpr int clock_ramp = 11;     // minutes
inline constexpr int colour_sense = 12;   // percent
}  // namespace dimmer_index

namespace dimmer_mode {
inline constexpr int kNone = 0;
inline constexpr int kRs232 = 1;
inline constexpr int kUsb = 2;
inline constexpr int kClock = 3;
}  // namespace dimmer_mode

using ColourLevels = std::array<std::int32_t, 3>;

struct DimmerState {
    // The board's background scan.
    bool acquisition_running = false;
    std::int32_t buffer_handle = 0;
    // Smoothed readings per colour, set on the first step.
    std::array<double, 3> smoothed{};
    bool smoothed_set = false;
    std::array<std::int16_t, 3> limited{};  // last limited reading per colour
    std::int16_t sensor_divider = 0;
    std::int16_t clock_divider = 0;
    bool clock_started = false;
    ColourLevels levels{};                  // levels formed so far (sensor: moved a unit a step)
    bool levels_set = false;
    std::string dimmer_val;                 // the text of the `dimmer_val` box
};

// ---- arithmetic ----

// `value` limited to lower..upper; when lower exceeds upper both become lower.
std::int32_t clamp_value(std::int32_t value, std::int32_t lower, std::int32_t upper);
// A raw sample halved, less its offset, rounded and limited to 0..999.
std::int16_t limited_reading(std::int16_t raw, std::int32_t offset);
// The smoothed value moves toward a lower reading by (r - s) / divisor, toward a higher one
// half as fast.
double smooth_value(double s, double r, double divisor);
// k = sensitivity / 100: each value becomes k * s + (1 - k) * mean.
void apply_colour_sensitivity(std::array<double, 3>& s, std::int32_t sensitivity_percent);
// The clock's share of full light, 0..1, at `now` minutes after midnight; on and off as
// hours x 100 + minutes; ramp in minutes. A schedule whose "on" comes after its "off" runs
// across midnight.
double clock_fraction(int now_minutes, std::int32_t on_hhmm, std::int32_t off_hhmm, std::int32_t ramp_minutes);
int hhmm_to_minutes(std::int32_t hhmm);
// The sensor's target levels from the smoothed values: the brightness curve over night
// level to night + 100, all three scaled down together to a sum of 300.
ColourLevels sensor_target_levels(const DimmerParameters& para, const std::array<double, 3>& smoothed);
// The clock's levels for a fraction f: night level to full level x 4, rounded.
ColourLevels clock_levels(const DimmerParameters& para, double f);
// The text of the `dimmer_val` box for one sensor step.
std::string dimmer_text(const std::array<std::int16_t, 3>& limited, const std::array<double, 3>& smoothed);

// ---- the board ----

struct AnalogReading {
    std::int16_t red = 0, green = 0, blue = 0, fourth = 0;
};

// Starts the background scan when none runs (return 1000 when no buffer could be had, else
// the scan's code); otherwise reads the scan's current position and copies that whole group
// of four channels out. 0 when `out` and `index` hold a new reading.
int acquire_analog(LightSensorBoard& board, DimmerState& state, AnalogReading& out, std::int32_t& index);

// ---- the steps ----

struct DimmerOutcome {
    bool ran = false;            // false: the step ended early (no sensor, other mode)
    bool levels_formed = false;  // the output divider ran out: `state.levels` are new
};

// One sensor step ("USB" or "RS232"); pacing is the caller's (see DimmerPacing). `speed` is
// the `dimmer_t1` box: quick smoothing and levels that jump to their targets.
DimmerOutcome dimmer_step(DimmerState& state, const DimmerParameters& para, LightSensorBoard* board, int divider,
                          std::string_view mode, bool speed);
// One clock step at `now_minutes` after midnight.
DimmerOutcome clock_dimmer_step(DimmerState& state, const DimmerParameters& para, int divider, int now_minutes);

// A dimmer step runs when the 100 ms ticks have moved at least 11 since the last one
// counted, and then counts 10 of them.
class DimmerPacing {
public:
    bool due(long timer_ticks);

private:
    long counted_ = -1;
};

}  // namespace tarvo
