#pragma once
// Routes the control socket's JSON requests: line faults and the ambient light are the
// program's own, everything about the modules goes to the wall model.
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "light_sensor.h"
#include "line_faults.h"
#include "sim_wall.h"

namespace tarvo::sim {

class ControlRouter {
public:
    ControlRouter(SimWall& wall, LineFaults& faults, LightSensor& sensor);

    // One request line in, one answer line out (without the newline). Never throws.
    std::string handle_line(const std::string& line);
    nlohmann::json handle(const nlohmann::json& request);
    // Answers every complete line of `input` and removes it; a partial line stays for later.
    // Once the answers reach `room` bytes the remaining lines wait too.
    std::string handle_lines(std::string& input, std::size_t room = SIZE_MAX);

    // Answers {"cmd":"line"}: the line model's counters, supplied by the program.
    std::function<nlohmann::json()> line_status;

private:
    nlohmann::json handle_fault(const nlohmann::json& request);
    nlohmann::json handle_set(const nlohmann::json& request);
    nlohmann::json forward(const nlohmann::json& request);

    SimWall& wall_;
    LineFaults& faults_;
    LightSensor& sensor_;
};

nlohmann::json control_error(const std::string& text);

}  // namespace tarvo::sim
