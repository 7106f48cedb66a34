#pragma once
// Serial ports through termios. Pseudo-terminals work too (the simulated wall is one).
#include "platform/serial_port.h"

namespace tarvo {

class PosixSerialPortOpener : public SerialPortOpener {
public:
    std::unique_ptr<SerialPort> open(const std::string& path, std::string& error) override;
};

}  // namespace tarvo
