#pragma once
// The arithmetic of the genlock measurement: frequencies from the modules' period counters,
// the wanted display/input relation, the phase, and the texts they are shown in.
#include <cstdint>
#include <string>

namespace tarvo {

// The modules count periods with a clock of 1 000 000 / (463 / 160) Hz.
inline constexpr double kCounterOscillator = 463.0 / 160.0;
inline constexpr double kCounterClockHz = 1'000'000.0 / kCounterOscillator;
// A display count inside this range is a sound measurement (about 345 Hz down to 247 Hz).
inline constexpr std::int32_t kDisplayCountLow = 1001;
inline constexpr std::int32_t kDisplayCountHigh = 1399;

// N periods counted S ticks in all: N * clock / S Hz (0 for S = 0).
double frequency_from_counts(int n, std::int64_t sum);
bool display_count_sound(std::int32_t count);
// 6 display frames an input frame, 5 for an input above 55 Hz.
double wanted_relation(double signal_hz);
// Where the phase counter b lies in the display period, -50..+50 %, from the sum of 20
// display periods.
std::int32_t phase_percent(std::int64_t phase_count, std::int64_t display_sum);

// `Label_genlock` after a measurement: "50.0/300.0Hz".
std::string genlock_label(double sig, double disp);

}  // namespace tarvo
