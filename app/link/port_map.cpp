/*
 * Turns a port number into a device path, preferring option overrides, then the ini lookup, then a
 * serial device, and parses "COMn=PATH" option text.
 */
#include "link/port_map.h"

#include <cctype>

namespace tarvo {

std::string PortMap::path_of(int n) const {
    if (auto it = overrides_.find(n); it != overrides_.end()) return it->second;
    if (ini_) {
        std::string from_ini = ini_("COM" + std::to_string(n));
        if (!from_ini.empty()) return from_ini;
    }
    // Fallback numbering is shifted by one: COM1 gives /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(n - 1);
}

bool PortMap::parse_option(const std::string& text, int& n, std::string& path) {
    auto eq = text.find('=');
    // Rejects names under four characters and an empty path.
    if (eq == std::string::npos || eq < 4 || eq + 1 >= text.size()) return false;
    std::string name = text.substr(0, eq);
    for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Case is folded first, so "com2=/dev/x" is accepted as port 2.
    if (name.rfind("COM", 0) != 0 || name.size() != 4) return false;
    int digit = name[3] - '0';
    // A non-digit fourth character also lands outside 1..4 here.
    if (digit < kFirstPort || digit > kLastPort) return false;
    n = digit;
    path = text.substr(eq + 1);
    return true;
}

}  // namespace tarvo
