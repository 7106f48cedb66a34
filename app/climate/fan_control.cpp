#include "climate/fan_control.h"

#include "link/commands.h"

#include <algorithm>

namespace tarvo {

std::array<std::int32_t, 3> fan_mode_words(int mode) {
    switch (mode) {
        case 1: return {70, 100, 1100};
        case 2: return {80, 80, 520};
        default: return {0, 0, 0};
    }
}

void fan_mode_select(WallModel& model, Link& link, int mode) {
    Cmouseval& entry = model.values[value_index::fan_mode];
    entry.set_value(std::clamp(mode, 0, kFanModeCount - 1));
    const auto words = fan_mode_words(entry.value());
    link.send_words(kAllModulesX, kAllModulesY, cmd::kParameter, cmd1::kFanParameters, 3, words, "WAIT");
}

const std::array<std::int32_t, kTempParaCount>& default_temp_parameters() {
    // Firmware fans: LED boards from 45 degrees, case fans from 40; the PC lowers the
    // brightness above 60 degrees and lifts the gamma below 10.
    static constexpr std::array<std::int32_t, kTempParaCount> kDefaults = {
        45, 10, 35, 5,             // LED board fans: w1, kp1, w1b, kp1b
        30, 60, 40, 10, 30, 5,     // case fans: y2, t, w2, kp2, w2b, kp2b
        10, 2, 8, 0,               // PC cold protection: w4, kp4, b4, g4
        60, 4, 15,                 // PC hot protection: w5, kp5, y5
        5, 2, 10,                  // firmware cold protection
        65, 4, 20,                 // firmware hot protection
    };
    return kDefaults;
}

std::vector<std::string> temperature_defaults(WallModel& model) {
    model.wall.calculate(model.modules);
    if (model.wall.version_revision_0 < 4800)
        return {"Ein Modul 5mm mit V47 Firmware  ", "verhindert die Ausgabe "};
    const auto& defaults = default_temp_parameters();
    for (std::size_t i = 0; i < defaults.size(); ++i) model.temp_para[i].set_value(defaults[i]);
    return {"Default values for temperature control"};
}

}  // namespace tarvo
