/*
 * The constructor fills every value set with its ranges and titles. apply_wall_geometry narrows
 * four parameter table entries to 16 bits and writes them into the wall.
 */
#include "wall/wall_model.h"

namespace tarvo {

WallModel::WallModel() {
    setup_values(values);
    setup_level_values(level_values);
    setup_fan_level(fan_level);
    setup_temp_para(temp_para);
    setup_dimmer_para(dimmer_para);
}

void WallModel::apply_wall_geometry() {
    auto entry = [this](int i) { return static_cast<std::int16_t>(values[static_cast<std::size_t>(i)].value()); };
    wall.Xn = entry(value_index::columns);
    wall.Yn = entry(value_index::rows);
    wall.x0 = entry(value_index::origin_x);
    wall.y0 = entry(value_index::origin_y);
}

}  // namespace tarvo
