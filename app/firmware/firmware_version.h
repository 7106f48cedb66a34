#pragma once
// The printed form of a firmware version: "12.3"; majors 152..159 are the lettered
// releases ("2H"); major 0 is a single blank.
#include <string>

namespace tarvo {

std::string firmware_version_text(int major, int minor);

}  // namespace tarvo
