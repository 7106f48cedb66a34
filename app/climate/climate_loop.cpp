/*
 * Carries out the climate steps of the main loop and maps the dimmer's colour levels onto the
 * wall's values. temperature_step is throttled on the link's clock through last_poll_ms_, reads
 * the temperature round only when a port is open, recomputes the wall figures, then applies
 * protection; dimmer_loop_step chooses the RS232, USB or clock dimmer by mode and passes any
 * formed levels to apply_dimmer_levels.
 */
#include "climate/climate_loop.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace tarvo {

bool apply_dimmer_levels(WallModel& model, const ColourLevels& levels, RequestFlags requests) {
    const double mean = (levels[0] + levels[1] + levels[2]) / 3.0;
    const int max_bright = model.dimmer_para[dimmer_index::max_bright].value();
    // Level 100 is full light: it gives the master brightness "Max Bright".
    const double share = std::clamp(mean, 0.0, 100.0) / 100.0;
    bool changed = false;
    auto set = [&](int index, double v) {
        Cmouseval& entry = model.values[static_cast<std::size_t>(index)];
        const std::int32_t before = entry.value();
        entry.set_value(static_cast<std::int64_t>(std::nearbyint(v)));
        // The comparison reads the stored value back after set_value, so only a real change in the
        // entry counts.
        changed = changed || entry.value() != before;
    };
    set(value_index::master_brightness, max_bright * share);
    for (int c = 0; c < 3; ++c)
        set(value_index::level_red + c, mean > 0.0 ? 100.0 * levels[static_cast<std::size_t>(c)] / mean : 100.0);
    if (changed) requests.level = 2;
    return changed;
}

void ClimateLoop::temperature_step(WallModel& model, Link& link, RequestFlags requests) {
    const double now = link.timing().time_ms();
    // last_poll_ms_ starts at -1e300, so the first call always polls.
    if (now - last_poll_ms_ < poll_interval_ms) return;
    last_poll_ms_ = now;
    if (link.has_port()) {
        LinkTemperatureReader reader(link);
        model.wall.read_inc(model.modules, &reader);
    }
    model.wall.calculate(model.modules);
    if (!protection_applies(model.wall.version_revision_0)) return;
    // Until a whole round has been read the highest and lowest readings mean little.
    if (model.wall.read_counter == 0) return;
    temperature_protection(model, requests);
}

DimmerOutcome ClimateLoop::dimmer_loop_step(WallModel& model, LightSensorBoard* board, long timer_ticks,
                                            int now_minutes, RequestFlags requests) {
    const int mode = model.dimmer_para[dimmer_index::mode].value();
    if (mode == dimmer_mode::kNone || !pacing.due(timer_ticks)) return {};
    DimmerOutcome outcome;
    switch (mode) {
        case dimmer_mode::kRs232:
            outcome = dimmer_step(dimmer, model.dimmer_para, board, kDimmerDivider, "RS232", dimmer_speed);
            break;
        case dimmer_mode::kUsb:
            outcome = dimmer_step(dimmer, model.dimmer_para, board, kDimmerDivider, "USB", dimmer_speed);
            break;
        default:
            // Any mode other than none, RS232 or USB falls through to the clock dimmer.
            outcome = clock_dimmer_step(dimmer, model.dimmer_para, kDimmerDivider, now_minutes);
            break;
    }
    if (outcome.levels_formed) apply_dimmer_levels(model, dimmer.levels, requests);
    return outcome;
}

int local_minutes_now() {
    // localtime_r fills a local struct, so no shared buffer is involved; 14:35 gives 14 * 60 + 35
    // = 875.
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_hour * 60 + local.tm_min;
}

}  // namespace tarvo
