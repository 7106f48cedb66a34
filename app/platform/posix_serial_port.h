#pragma once
// Serial ports through termios. Pseudo-terminals work too (the simulated wall is one).
#include "platform/serial_port.h"

namespace tarvo {

class PosixSerialPortOpener : public SerialPortOpener {
public:
    std::unique_ptr<SerialPort> open(const std::string& path, std::string& error) override;
    // Takes the port exclusively: an advisory lock on the device (refused while another
    // program holds one) and TIOCEXCL (refuses further opens by other programs), both let go
    // on close.
    std::unique_ptr<SerialPort> open_reporting_busy(const std::string& path, std::string& error, bool& busy) override;
};

}  // namespace tarvo
