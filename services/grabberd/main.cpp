// tarvo-grabberd: the frame grabber's driver socket served from a video4linux device.
#include "options.h"
#include "service_main.h"
#include "v4l2_device.h"

int main(int argc, char** argv)
{
    using namespace tarvo::grabberd;
    return tarvo::services::service_main<CommandLine>(
        "tarvo-grabberd", usage_text, argc, argv, parse_command_line,
        [](const CommandLine& command, std::string& message) {
            // The opener captures its own copy of the path, so the bridge can reopen the device
            // after command is gone.
            const std::string device = command.device;
            auto service = GrabberService::start(
                command.service, [device](std::string& why) { return open_v4l2_device(device, why); }, message);
            // On success the message becomes describe's summary; otherwise start has already set
            // it.
            if (service) {
                message = service->describe();
            }
            return service;
        });
}
