// What both services' main() do: read the command line, answer --help, start serving, say
// so in one line on standard error (tarvo waits for the socket, an operator reads the line),
// and run until SIGTERM or SIGINT.
#pragma once

#include "run_until_stopped.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tarvo::services {

// `parse(args, command, error)` reads the command line; `start(command, message)` returns the
// running service (anything that serves while it lives) with a description in `message`, or
// nullptr with the reason. Exit codes: 0, 1 when the service cannot start, 2 on bad usage.
template <typename CommandLine, typename Parse, typename Start>
int service_main(const char* name, const char* usage, int argc, char** argv, Parse parse, Start start)
{
    CommandLine command;
    std::string message;
    if (!parse(std::vector<std::string>(argv + 1, argv + argc), command, message)) {
        std::fprintf(stderr, "%s: %s\n", name, message.c_str());
        return 2;
    }
    if (command.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    const sigset_t stop = block_stop_signals();
    const auto service = start(command, message);
    std::fprintf(stderr, "%s: %s\n", name, message.c_str());
    if (!service) {
        return 1;
    }
    wait_for_stop(stop);
    return 0;
}

}  // namespace tarvo::services
