// tarvo-grabberd: the frame grabber's driver socket served from a video4linux device.
#include "options.h"
#include "run_until_stopped.h"
#include "v4l2_device.h"

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace tarvo::grabberd;
    CommandLine command;
    std::string error;
    if (!parse_command_line({argv + 1, argv + argc}, command, error)) {
        std::fprintf(stderr, "tarvo-grabberd: %s\n", error.c_str());
        return 2;
    }
    if (command.help) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    const sigset_t stop = tarvo::services::block_stop_signals();
    const std::string device = command.device;
    auto service = GrabberService::start(
        command.service, [device](std::string& why) { return open_v4l2_device(device, why); }, error);
    if (!service) {
        std::fprintf(stderr, "tarvo-grabberd: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "tarvo-grabberd: %s\n", service->describe().c_str());
    tarvo::services::wait_for_stop(stop);
    return 0;
}
