#pragma once
// The climate's share of the main loop: step 3 (temperature poll and protection) and step 5
// (ambient light), each paced so that the wall's gain, bias and levels move gradually and
// the loop can sleep between them.
#include "climate/dimmer.h"
#include "climate/temperature_poll.h"
#include "climate/temperature_protection.h"
#include "link/link.h"
#include "platform/light_sensor_board.h"
#include "wall/wall_model.h"

namespace tarvo {

// What the dimmer's levels change on the wall: the master brightness (entry 5) follows their
// mean as a share of "Max Bright", and the colour levels (entries 2..4) their balance.
// Raises the level request 2 (store, recompute, send the colour bytes) only when an entry
// changed. true when it did.
bool apply_dimmer_levels(WallModel& model, const ColourLevels& levels, RequestFlags requests);

// The divider the main loop passes to both dimmer steps.
inline constexpr int kDimmerDivider = 10;

class ClimateLoop {
public:
    // Step 3: once per `poll_interval_ms`, one read of the temperature round and, when the
    // firmware of every module knows gain and bias, one protection step.
    void temperature_step(WallModel& model, Link& link, RequestFlags requests);
    // Step 5: one dimmer step of the mode in dimmer parameter 0, when the pacing allows.
    // `now_minutes`: minutes after midnight, for the clock mode.
    DimmerOutcome dimmer_loop_step(WallModel& model, LightSensorBoard* board, long timer_ticks, int now_minutes,
                                   RequestFlags requests);
    // When step 3 next has work (ms on the timing clock), so an idle loop can sleep till then.
    double temperature_due_ms() const { return last_poll_ms_ + poll_interval_ms; }

    double poll_interval_ms = 500.0;
    bool dimmer_speed = false;  // the `dimmer_t1` box ("Speed")
    DimmerState dimmer;
    DimmerPacing pacing;

private:
    double last_poll_ms_ = -1e300;
};

// Minutes after midnight on the local clock, for the clock dimmer.
int local_minutes_now();

}  // namespace tarvo
