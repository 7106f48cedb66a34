// tarvo-grabberd's command line.
#pragma once

#include "grabber_service.h"

#include <string>
#include <vector>

namespace tarvo::grabberd {

struct CommandLine {
    ServiceOptions service;
    std::string device;
    bool help = false;
};

extern const char* const usage_text;

// False and a one-line message on bad usage.
bool parse_command_line(const std::vector<std::string>& args, CommandLine& out, std::string& error);

}  // namespace tarvo::grabberd
