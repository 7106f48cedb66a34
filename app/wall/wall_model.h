#pragma once
// All of one wall's state in one object: the wall, its module grid, the current module,
// the adjustable values and the settings kept in its wall data file. Each front end (and
// each test) holds its own.
#include "wall/cwall.h"
#include "wall/gamma_tables.h"
#include "wall/module_grid.h"
#include "wall/wall_values.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tarvo {

struct WallModel {
    WallModel();

    Cwall wall;
    ModuleGrid modules;
    std::int16_t cursor_x = 0;
    std::int16_t cursor_y = 0;

    ValueTable values;
    LevelValues level_values;
    GammaTables gamma;

    Cmouseval fan_level;          // the "Ventilators: " level
    TempParameters temp_para;
    DimmerParameters dimmer_para;
    bool temp_control_enabled = false;
    std::string wall_name;
    std::int16_t genlock_target = 0;  // kept equal to values entry 16

    int wall_memory = 1;           // 0..9, the wall data file in use
    bool first_install = false;    // no wall data file was found on load
    bool loading_wall_data = false;
    bool wall_data_busy = false;   // re-entry guard of wall_data
    // Runs at the end of a load, still inside it, so that a front end can refresh its
    // editors; a save its handlers ask for meanwhile is ignored by the guard.
    std::function<void()> on_wall_data_loaded;

    // Copies entries 10, 11, 19 and 20 into the wall's Xn, Yn, x0 and y0.
    void apply_wall_geometry();
};

}  // namespace tarvo
