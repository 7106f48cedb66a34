/*
 * Wires WallLevels, MainLoop and WallConnection together with lambdas that capture all three by
 * reference, so these objects must outlive the functions installed in loop.steps, levels.hooks and
 * connection.
 */
#include "wall/level_steps.h"

namespace tarvo {

void connect_level_steps(WallLevels& levels, MainLoop& loop, WallConnection& connection,
                         std::function<void()> save_wall_data) {
    LoopSteps& steps = loop.steps;
    steps.send_picture_position = [&levels] { levels.send_picture_position(); };
    steps.refresh_wall_data = [&levels] { levels.refresh_wall_data(); };
    steps.recompute_gamma = [&levels] { levels.recompute_gamma(); };
    steps.send_gamma = [&levels](const std::string& mode) { levels.send_gamma(mode); };
    steps.send_changed_levels = [&levels] { levels.send_changed_levels(); };
    // An already installed save step is kept. The step copies save_wall_data here, before the hook
    // below takes it by move.
    if (!steps.save_wall_data) steps.save_wall_data = save_wall_data;

    LevelHooks& h = levels.hooks;
    h.request_picture_position = [&loop] { loop.requests.picture_position = 1; };
    // Request values are narrowed to the int16 fields of loop.requests.
    h.request_level = [&loop](int value) { loop.requests.level = static_cast<std::int16_t>(value); };
    h.request_gamma = [&loop](int value) { loop.requests.gamma = static_cast<std::int16_t>(value); };
    h.save_wall_data = std::move(save_wall_data);
    h.mark_wall_updated = [&connection] { connection.wall_updated = 1; };
    h.levels_enabled = [&connection] { return connection.levels_enabled != 0; };
    connection.read_levels_from_wall = [&levels] { levels.wall_to_pc("L"); };
}

}  // namespace tarvo
