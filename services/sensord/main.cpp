// tarvo-sensord: the light sensor's socket served from a comedi data-acquisition board.
#include "comedi_board.h"
#include "options.h"
#include "run_until_stopped.h"

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace tarvo::sensord;
    CommandLine command;
    std::string error;
    if (!parse_command_line({argv + 1, argv + argc}, command, error)) {
        std::fprintf(stderr, "tarvo-sensord: %s\n", error.c_str());
        return 2;
    }
    if (command.help) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    const sigset_t stop = tarvo::services::block_stop_signals();
    const std::string device = command.device;
    auto service = SensorService::start(
        command.service, [device](std::string& why) { return open_comedi_board(device, why); }, error);
    if (!service) {
        std::fprintf(stderr, "tarvo-sensord: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "tarvo-sensord: %s scanning; serving %s\n", device.c_str(),
                 command.service.socket_path.c_str());
    tarvo::services::wait_for_stop(stop);
    return 0;
}
