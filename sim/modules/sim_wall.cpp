#include "sim_wall.h"

namespace tarvo::sim {

bool parse_wall_config(const std::string&, WallConfig&, std::string& error) {
    error = "wall configuration files are not supported yet";
    return false;
}

SimWall::SimWall(const WallConfig&) {}

Bytes SimWall::receive(const Bytes&, double) { return {}; }

void SimWall::advance(double) {}

nlohmann::json SimWall::control(const nlohmann::json&) {
    return {{"ok", false}, {"error", "not implemented yet"}};
}

double SimWall::led_light(int, int, int, int, int) const { return 0.0; }

}  // namespace tarvo::sim
