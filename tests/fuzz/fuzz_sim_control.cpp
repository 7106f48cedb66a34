// The simulator's control socket: JSON request lines, answered one by one.
#include "control_router.h"
#include "fuzz_input.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarvo::sim::WallConfig config;
    config.columns = 2;
    config.rows = 2;
    tarvo::sim::SimWall wall(config);
    tarvo::sim::LineFaults faults(1);
    tarvo::sim::LightSensor sensor;
    tarvo::sim::ControlRouter router(wall, faults, sensor);
    std::string input = tarvo::fuzz::as_text(data, size);
    input += '\n';
    const std::string answers = router.handle_lines(input);
    // Every answer is one JSON object with "ok".
    std::size_t start = 0;
    for (std::size_t end; (end = answers.find('\n', start)) != std::string::npos; start = end + 1) {
        const auto answer = nlohmann::json::parse(answers.substr(start, end - start), nullptr, false);
        if (!answer.is_object() || !answer.contains("ok")) __builtin_trap();
    }
    return 0;
}
