#pragma once
// next_module: visits the clicked module, and with "Group" ticked then every other
// selected module of the 12 x 12 corner in reading order. The caller owns the state
// (0 to start, 3 = finished); each call makes the module to visit the current one.
#include "wall/wall_model.h"

#include <cstdint>

namespace tarvo {

class ModuleWalk {
public:
    static constexpr std::int16_t kStart = 0;
    static constexpr std::int16_t kFinished = 3;
    static constexpr int kCorner = 12;  // x, y = 0..11

    // One step; returns the new state.
    std::int16_t next_module(WallModel& model, std::int16_t state, bool group, int click_x, int click_y);

private:
    std::int16_t last_returned_ = 0;
    // The scan's own position: -1 is "before the first position", which is never made the
    // current module.
    int scan_x_ = -1;
    int scan_y_ = 0;
};

}  // namespace tarvo
