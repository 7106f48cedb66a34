// The simulator's --config file.
#include "fuzz_input.h"
#include "sim_wall.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarvo::sim::WallConfig config;
    std::string error;
    if (tarvo::sim::parse_wall_config(tarvo::fuzz::as_text(data, size), config, error)) {
        // A config that parses must give a wall of 1 to 41 columns and 1 to 31 rows; any size
        // outside those bounds stops the fuzzer.
        if (config.columns < 1 || config.columns > 41 || config.rows < 1 || config.rows > 31) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();  // a refusal always says why
    }
    return 0;
}
