/*
 * Turns light-sensor samples or the time of day into three colour levels held in a DimmerState
 * that persists between calls. dimmer_step gets a four-channel group through acquire_analog,
 * limits and smooths each colour, mixes the colours by sensitivity and writes the display text.
 * When its output divider runs out, it moves `levels` toward sensor_target_levels.
 * clock_dimmer_step instead takes a ramp fraction from clock_fraction and sets the levels from
 * clock_levels, bounded per colour. DimmerPacing tells the caller when a step is due.
 */
#include "climate/dimmer.h"

#include "climate/number_text.h"

#include <algorithm>
#include <cmath>

namespace tarvo {
namespace {

constexpr std::int32_t kBufferSamples = 2048;
constexpr int kBoard = 1;
constexpr int kChannels = 4;
constexpr std::int32_t kScanCount = 512;
constexpr int kRangeCode = 4;
constexpr int kScanOptions = 0x8003;     // background, continuous
constexpr int kStatusFunction = 1;       // analog input
constexpr int kNoBuffer = 1000;
constexpr double kSlowDivisor = 60.0;
constexpr double kQuickDivisor = 0.5;
constexpr double kLevelSum = 300.0;
constexpr int kDay = 24 * 60;

// Reads the parameter at index i. The indices come from dimmer_index, and no range check is made
// here.
std::int32_t para(const DimmerParameters& p, int i) { return p[static_cast<std::size_t>(i)].value(); }

// std::nearbyint follows the current rounding mode; under the default mode halves go to the even
// neighbour, so 480.5 gives 480 and 481.5 gives 482.
std::int32_t round_even(double v) { return static_cast<std::int32_t>(std::nearbyint(v)); }

// Keeps the result in 0..m-1 for negative a as well: positive_mod(-90, 1440) is 1350, where plain
// % would give -90.
int positive_mod(int a, int m) { return ((a % m) + m) % m; }

// The output divider: counts down between outputs and reloads with the caller's divider.
bool divider_ran_out(std::int16_t& counter, int divider) {
    // With divider 3 the first call fires and reloads 3, the next three calls count 3→0, and the
    // fifth fires again: one output every divider + 1 calls. A negative divider reloads 0, so
    // every call fires.
    if (counter >= 1) {
        --counter;
        return false;
    }
    counter = static_cast<std::int16_t>(std::max(divider, 0));
    return true;
}

}  // namespace

std::int32_t clamp_value(std::int32_t value, std::int32_t lower, std::int32_t upper) {
    // Lower wins over upper: with 50..20 the result is always 50, and std::clamp never gets a
    // reversed range.
    if (lower > upper) upper = lower;
    return std::clamp(value, lower, upper);
}

std::int16_t limited_reading(std::int16_t raw, std::int32_t offset) {
    // Raw 1001 with offset 20 gives 500.5 - 20 = 480.5, which rounds to 480; results below 0 or
    // above 999 stop at the bounds.
    return static_cast<std::int16_t>(std::clamp(round_even(raw / 2.0 - offset), 0, 999));
}

// With divisor 60, s = 100 and r = 40 gives 99, while s = 40 and r = 100 gives 40.5. With divisor
// 0.5 a rise lands exactly on r.
double smooth_value(double s, double r, double divisor) {
    if (s > r) return s + (r - s) / divisor;
    if (s < r) return s + 0.5 * (r - s) / divisor;
    return s;
}

// The mean of the three values is unchanged. At 50 percent, {90, 60, 30} with mean 60 becomes {75,
// 60, 45}; 100 leaves them as they are and 0 makes all three equal.
void apply_colour_sensitivity(std::array<double, 3>& s, std::int32_t sensitivity_percent) {
    const double k = sensitivity_percent / 100.0;
    const double mean = (s[0] + s[1] + s[2]) / 3.0;
    for (double& v : s) v = k * v + (1.0 - k) * mean;
}

int hhmm_to_minutes(std::int32_t hhmm) { return hhmm / 100 * 60 + hhmm % 100; }

double clock_fraction(int now_minutes, std::int32_t on_hhmm, std::int32_t off_hhmm, std::int32_t ramp_minutes) {
    const int on = hhmm_to_minutes(on_hhmm);
    const int off = hhmm_to_minutes(off_hhmm);
    const double ramp = std::max<std::int32_t>(ramp_minutes, 1);
    // Minutes since "on" and since "off", both counted forward across midnight, so a
    // schedule from 20:00 to 6:00 is as good as one from 7:00 to 20:00.
    const int since_on = positive_mod(now_minutes - on, kDay);
    const int since_off = positive_mod(now_minutes - off, kDay);
    // The length of the "on" stretch. With on 20:00 and off 6:00 it is positive_mod(360 - 1200,
    // 1440) = 600 minutes.
    const int on_length = positive_mod(off - on, kDay);
    // Inside the on stretch the light ramps up; after it, it ramps down from "off". Ramp 30, on
    // 20:00, off 6:00: 20:15 gives 0.5, 21:00 gives 2 (clamped to 1), 6:15 gives 1 - 15/30 = 0.5,
    // and 7:00 gives 0.
    const double f = since_on < on_length ? since_on / ramp : 1.0 - since_off / ramp;
    return std::clamp(f, 0.0, 1.0);
}

ColourLevels sensor_target_levels(const DimmerParameters& p, const std::array<double, 3>& smoothed) {
    const double exponent = para(p, dimmer_index::exponent) / 10.0;
    std::array<double, 3> level{};
    double sum = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double full = para(p, dimmer_index::full_red + c) * 4.0;
        // Negative smoothed values count as 0. Full 200 means 800; smoothed 400 with exponent 10
        // (1.0) gives 0.5, so level 50 plus the night level.
        const double x = std::pow(std::max(smoothed[static_cast<std::size_t>(c)], 0.0) / full, exponent);
        level[static_cast<std::size_t>(c)] = x * 100.0 + para(p, dimmer_index::night_red + c);
        sum += level[static_cast<std::size_t>(c)];
    }
    // All three shrink by one factor, so their ratios are kept: 150, 150, 100 (sum 400) become
    // 112.5, 112.5, 75, which round to 112, 112, 75.
    if (sum > kLevelSum)
        for (double& l : level) l *= kLevelSum / sum;
    return {round_even(level[0]), round_even(level[1]), round_even(level[2])};
}

// A linear blend: f = 0.5 with night 10 and full 200 (800) gives 5 + 400 = 405.
ColourLevels clock_levels(const DimmerParameters& p, double f) {
    ColourLevels out{};
    for (int c = 0; c < 3; ++c)
        out[static_cast<std::size_t>(c)] = round_even((1.0 - f) * para(p, dimmer_index::night_red + c) +
                                                      f * para(p, dimmer_index::full_red + c) * 4.0);
    return out;
}

std::string dimmer_text(const std::array<std::int16_t, 3>& limited, const std::array<double, 3>& smoothed) {
    static constexpr const char* kNames[3] = {" R:", " G:", " B:"};
    std::string text;
    for (std::size_t c = 0; c < 3; ++c)
        text += kNames[c] + format_fixed(limited[c], 4, 0) + "=>" + format_fixed(smoothed[c], 4, 1) + "  ";
    return text;
}

// Start and read happen in the same call: after a successful start, control falls through to the
// status read below.
int acquire_analog(LightSensorBoard& board, DimmerState& state, AnalogReading& out, std::int32_t& index) {
    if (!state.acquisition_running) {
        state.buffer_handle = board.cbWinBufAlloc(kBufferSamples);
        if (state.buffer_handle == 0) return kNoBuffer;
        std::int32_t rate = 100;
        const int code =
            board.cbAInScan(kBoard, 0, kChannels - 1, kScanCount, rate, kRangeCode, state.buffer_handle, kScanOptions);
        if (code != 0) {
            // A scan that never started leaves no buffer behind for the next try.
            board.cbWinBufFree(state.buffer_handle);
            state.buffer_handle = 0;
            return code;
        }
        // A scan that started is read at once, so that no step works on readings it has not had.
        state.acquisition_running = true;
    }
    std::int16_t status = 0;
    std::int32_t count = 0, current = 0;
    if (board.cbGetIOStatus(kBoard, status, count, current, kStatusFunction) != 0) {
        state.acquisition_running = false;
        const int code = board.cbWinBufFree(state.buffer_handle);
        state.buffer_handle = 0;
        // A failed status read ends the scan and frees the buffer. It returns 1 if freeing worked,
        // so the failure is never reported as 0.
        return code == 0 ? 1 : code;
    }
    // The whole group of four channels the position lies in, so red is always channel 0.
    const std::int32_t first = std::clamp(current, 0, kBufferSamples - kChannels) / kChannels * kChannels;
    // Example: position 1027 gives first 1024, and position -1 gives 0. The clamp keeps the four
    // samples inside the 2048-sample buffer.
    std::int16_t samples[kChannels] = {};
    const int code = board.cbWinBufToArray(state.buffer_handle, samples, first, kChannels);
    if (code != 0) return code;
    out = {samples[0], samples[1], samples[2], samples[3]};
    index = first;
    return 0;
}

DimmerOutcome dimmer_step(DimmerState& state, const DimmerParameters& p, LightSensorBoard* board, int divider,
                          std::string_view mode, bool speed) {
    DimmerOutcome outcome;
    // Seeds each smoothed value at 80 percent of the full level (full 200: 640). This runs before
    // the mode check, so it happens in any mode.
    if (!state.smoothed_set) {
        for (int c = 0; c < 3; ++c)
            state.smoothed[static_cast<std::size_t>(c)] = para(p, dimmer_index::full_red + c) * 4 * 0.8;
        state.smoothed_set = true;
    }
    const double divisor = speed ? kQuickDivisor : kSlowDivisor;
    // Only mode "USB" with a board goes on to read; otherwise `ran` stays false and nothing else
    // in the state changes.
    if (mode != "USB" || board == nullptr) return outcome;
    AnalogReading raw;
    std::int32_t index = 0;
    if (acquire_analog(*board, state, raw, index) != 0) return outcome;
    outcome.ran = true;

    const std::int16_t samples[3] = {raw.red, raw.green, raw.blue};
    for (std::size_t c = 0; c < 3; ++c) {
        state.limited[c] = limited_reading(samples[c], para(p, dimmer_index::offset_red + static_cast<int>(c)));
        state.smoothed[c] = smooth_value(state.smoothed[c], state.limited[c], divisor);
    }
    apply_colour_sensitivity(state.smoothed, para(p, dimmer_index::colour_sense));
    state.dimmer_val = dimmer_text(state.limited, state.smoothed);

    if (!divider_ran_out(state.sensor_divider, divider)) return outcome;
    const ColourLevels target = sensor_target_levels(p, state.smoothed);
    // Without speed, levels after the first set move at most one unit for each output: level 40
    // toward target 43 needs three outputs.
    for (std::size_t c = 0; c < 3; ++c) {
        std::int32_t& level = state.levels[c];
        if (speed || !state.levels_set)
            level = target[c];
        else
            level += level < target[c] ? 1 : level > target[c] ? -1 : 0;
    }
    state.levels_set = true;
    outcome.levels_formed = true;
    return outcome;
}

DimmerOutcome clock_dimmer_step(DimmerState& state, const DimmerParameters& p, int divider, int now_minutes) {
    DimmerOutcome outcome;
    outcome.ran = true;
    if (!state.clock_started) {
        state.clock_started = true;
        state.dimmer_val = "3= Dimmer over Clock";
    }
    // A ramp of 0 means 30 minutes; clock_fraction itself lifts anything below 1 to 1.
    std::int32_t ramp = para(p, dimmer_index::clock_ramp);
    if (ramp == 0) ramp = 30;
    const double f = clock_fraction(now_minutes, para(p, dimmer_index::clock_on), para(p, dimmer_index::clock_off), ramp);
    const ColourLevels levels = clock_levels(p, f);
    // The fraction is computed on every call, but the levels change only when the divider runs
    // out.
    if (!divider_ran_out(state.clock_divider, divider)) return outcome;
    // Each clock level is bounded to the night level..full x 4 of its colour.
    for (int c = 0; c < 3; ++c) {
        const auto i = static_cast<std::size_t>(c);
        state.levels[i] = clamp_value(levels[i], para(p, dimmer_index::night_red + c), para(p, dimmer_index::full_red + c) * 4);
    }
    state.levels_set = true;
    outcome.levels_formed = true;
    return outcome;
}

// Catches up when ticks jump: from counted 0, ticks 50 make the step due, counted becomes 10, and
// the next calls stay due until counted reaches 40. With steady ticks it is due at 11, 21, 31 and
// so on.
bool DimmerPacing::due(long timer_ticks) {
    // The first call moves the start mark from -1 to 0.
    if (counted_ < 0) counted_ = 0;
    if (timer_ticks - counted_ < 11) return false;
    counted_ += 10;
    return true;
}

}  // namespace tarvo
