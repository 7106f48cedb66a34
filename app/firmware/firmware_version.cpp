/*
 * Prints a version: blank for major 0, a digit and a letter for majors 152..159 (152 with minor 7
 * gives "2H"), otherwise "major.minor".
 */
#include "firmware/firmware_version.h"

namespace tarvo {

std::string firmware_version_text(int major, int minor) {
    if (major == 0) return " ";
    if (major >= 152 && major <= 159) return std::string(1, static_cast<char>('0' + (major - 150))) + static_cast<char>('A' + (minor & 15));
    return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace tarvo
