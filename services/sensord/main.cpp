// tarvo-sensord: the light sensor's socket served from a comedi data-acquisition board.
#include "comedi_board.h"
#include "options.h"
#include "service_main.h"

int main(int argc, char** argv)
{
    using namespace tarvo::sensord;
    return tarvo::services::service_main<CommandLine>(
        "tarvo-sensord", usage_text, argc, argv, parse_command_line,
        [](const CommandLine& command, std::string& message) {
            const std::string device = command.device;
            // The path is copied into the opener by value, so the opener does not depend on
            // `command`.
            auto service = SensorService::start(
                command.service, [device](std::string& why) { return open_comedi_board(device, why); }, message);
            if (service) {
                // On success the message becomes a status line naming the device and the socket.
                message = device + " scanning; serving " + command.service.socket_path;
            }
            return service;
        });
}
