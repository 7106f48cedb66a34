#pragma once
#include "cli/cli.h"
#include "wall/wall_model.h"

namespace tarvo::cli {

// Enters the app directory and loads the wall data of --wall N, else of the "Wall"
// setting. 0 on success; 1 after one clear line on the error stream.
int load_wall_model(Context& ctx, WallModel& model);

}  // namespace tarvo::cli
