// tarvo-wallsim: a simulated Tarvo wall on a pseudo-terminal.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "program/line_priority.h"
#include "program/options.h"
#include "program/simulator.h"

int main(int argc, char** argv) {
    using namespace tarvo::sim;
    block_stop_signals();
    std::vector<std::string> args(argv + 1, argv + argc);
    Options options;
    std::string error;
    // Bad options or a bad config file exit with 2, a failed start exits with 1, and otherwise the
    // exit code is whatever run returns.
    if (!parse_options(args, options, error)) {
        std::cerr << "tarvo-wallsim: " << error << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << usage_text();
        return 0;
    }
    WallConfig config;
    if (!load_wall_config(options, config, error)) {
        std::cerr << "tarvo-wallsim: " << error << "\n";
        return 2;
    }
    // Before any thread starts, so that the grabber's thread shares the priority.
    request_line_priority();
    auto simulator = Simulator::start(options, config, error);
    if (!simulator) {
        std::cerr << "tarvo-wallsim: " << error << "\n";
        return 1;
    }
    // std::endl flushes at once, so a process watching stdout sees the ready line as soon as the
    // simulator has started, even when output is piped.
    std::cout << "tarvo-wallsim: ready" << std::endl;
    int result = simulator->run(error);
    if (result != 0) std::cerr << "tarvo-wallsim: " << error << "\n";
    return result;
}
