#pragma once
// Puts the level procedures into the main loop and the connect scan: the loop's steps 8, 9
// (refresh and gamma), 10 and 12 call WallLevels, and the level procedures raise the loop's
// request flags. The window adds its redraws through levels.hooks (plot_gamma,
// show_level_boxes, redraw_value, repaint_wall) and its option buttons.
#include "core/main_loop.h"
#include "link/connect_scan.h"
#include "wall/levels.h"

#include <functional>

namespace tarvo {

void connect_level_steps(WallLevels& levels, MainLoop& loop, WallConnection& connection,
                         std::function<void()> save_wall_data);

}  // namespace tarvo
