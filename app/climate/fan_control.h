#pragma once
// Fan cooling of the modules ("40grd", "Automatic", "Constant") and the defaults of the
// temperature window.
#include "link/link.h"
#include "wall/wall_model.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvo {

inline constexpr int kFanModeCount = 3;

// The three fan words every module gets for a mode 0..2 (threshold, drive, delay).
std::array<std::int32_t, 3> fan_mode_words(int mode);

// `Option_fan_Click`: stores the mode as values entry 18 (clamped to 0..2, as the editors
// clamp) and broadcasts its words to all modules with the link wait. The caller then saves
// the wall data.
void fan_mode_select(WallModel& model, Link& link, int mode);

// The `Default` button of the temperature window: with every module on firmware 48.00 or
// later the parameters get their defaults; otherwise nothing changes. Returns the lines for
// the message line, in order.
std::vector<std::string> temperature_defaults(WallModel& model);

// The default temperature parameters 0..22.
const std::array<std::int32_t, kTempParaCount>& default_temp_parameters();

}  // namespace tarvo
