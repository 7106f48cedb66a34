#pragma once
// The PC's own hot and cold protection: the wall's brightness gain falls when the LEDs run
// hot, and its gamma bias rises when the modules run cold, one small step per call.
#include "wall/wall_model.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo {

// Indexes of the temperature parameters the protection reads.
namespace temp_index {
inline constexpr int cold_min_temperature = 10;  // w4, degrees
inline constexpr int cold_factor = 11;           // kp4, percent per degree
inline constexpr int cold_max_bias = 12;         // b4, percent
inline constexpr int cold_max_gamma_bias = 13;   // g4, percent; 0 = no further limit
inline constexpr int hot_max_temperature = 14;   // w5, degrees
inline constexpr int hot_factor = 15;            // kp5, percent per degree
inline constexpr int hot_max_reduction = 16;     // y5, percent
}  // namespace temp_index

// The main loop's level and gamma request flags, wherever the loop keeps them: a change of
// the wall's brightness raises them.
struct RequestFlags {
    std::int16_t& level;
    std::int16_t& gamma;
};

// Where the protection wants the wall: gain in hundredths (100 = 1.00), bias in percent.
struct ProtectionTargets {
    int gain_hundredths = 100;
    int bias = 0;
};

// The hottest and coldest valid readings of the wall in half degrees, from the wall's
// statistics (both board and LED sensors); empty when no module gave a valid one.
std::optional<std::int16_t> highest_reading(const Cwall& wall);
std::optional<std::int16_t> lowest_reading(const Cwall& wall);

// Targets for the given readings (half degrees); a missing reading asks for no protection.
ProtectionTargets protection_targets(const TempParameters& para, std::optional<std::int16_t> highest,
                                     std::optional<std::int16_t> lowest);

struct ProtectionStep {
    bool gain_changed = false;
    bool bias_changed = false;
};

// One step: gain by 0.01 and bias by one percent toward their targets. A change raises the
// level request 3 and the gamma request 2, so the loop stores, recomputes and sends.
ProtectionStep temperature_protection(Cwall& wall, const ProtectionTargets& targets, RequestFlags requests);

// The main loop's step: targets from the wall's readings while temperature control over
// the PC is enabled (neutral targets otherwise, so a switched-off protection lets go
// gradually), then one step.
ProtectionStep temperature_protection(WallModel& model, RequestFlags requests);

// The main loop runs the protection only for firmware that knows the gain and bias.
bool protection_applies(std::int16_t lowest_version_code);

// The gain box: its text and whether it shows the protection at work.
std::string gain_text(double gain);
bool gain_highlighted(double gain);
inline constexpr std::uint32_t kGainHighlightColour = 0x4040FF;  // 0xBBGGRR: red

}  // namespace tarvo
