#pragma once
// The machine's serial devices for `tarvo-cli ports --list`, and what to tell the operator
// when one cannot be opened.
#include <functional>
#include <string>
#include <vector>

namespace tarvo {

struct SerialDevice {
    std::string path;                  // /dev/ttyUSB0
    std::vector<std::string> aliases;  // /dev/serial/by-id/... names that lead to it
    std::vector<int> com;              // the COM numbers mapped to it
};

// DEV/ttyS*, DEV/ttyUSB*, DEV/ttyACM* in name order (ttyS2 before ttyS10), each with the
// DEV/serial/by-id names that point at it.
std::vector<SerialDevice> list_serial_devices(const std::string& dev = "/dev");

// Marks COM1..COM4 on the device each maps to (through any of its names). `path_of` is the
// port map's look-up. Returns the COM numbers whose path is none of the listed devices.
std::vector<int> map_com_names(std::vector<SerialDevice>& devices, const std::function<std::string(int)>& path_of);

// "PATH: <reason>", and for a refused permission who owns the device and what to do.
std::string open_failure_text(const std::string& path, int error_number);

}  // namespace tarvo
